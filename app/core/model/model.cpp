/*
 * Defines the one instance of each model record and the operations that keep them consistent.
 * SetImageSize changes the image geometry only after ImageSizeFits accepts the size, then resets
 * the analysed region with RestoreFullSize. SetRegionSize bounds a region by the full image.
 * ShowMsg hands the message record to platform::ShowMessage and keeps the answer in it, and
 * ResetModel returns every record to its defaults.
 */
#include "app/core/model/model.h"

#include "platform/messages.h"

#include <cstdlib>

namespace model {

ImageMatrices images;
AnalysisState state;
FileContext files;
MaskAndPartition maskPartition;
Settings settings;
BatchState batch;
MessageBox msg;

bool ImageSizeFits(int cols, int rows)
{
    // The upper bound of 32767 is what lets callers cast each side to int16_t without overflow; a
    // side of 32768 is refused.
    return cols >= 1 && rows >= 1 && cols <= MaxImageSide && rows <= MaxImageSide;
}

bool ImageMatrices::SetImageSize(int cols, int rows)
{
    if (!ImageSizeFits(cols, rows))
        return false;
    // A 640 x 480 image gives FullXMax 639 and FullYMax 479.
    FullXMax = int16_t(cols - 1);
    FullYMax = int16_t(rows - 1);
    // Resetting the region here keeps a domain region from an earlier, larger image from outliving
    // it.
    RestoreFullSize();
    return true;
}

bool ImageMatrices::SetRegionSize(int cols, int rows)
{
    // The bound is the whole image: with FullXMax 639, a region of up to 640 columns passes, and
    // one of 641 fails with the geometry unchanged.
    if (cols < 1 || rows < 1 || cols > FullXMax + 1 || rows > FullYMax + 1)
        return false;
    ImageCols = int16_t(cols);
    ImageRows = int16_t(rows);
    XMax = cols - 1;
    YMax = rows - 1;
    return true;
}

void ImageMatrices::RestoreFullSize()
{
    ImageCols = int16_t(FullXMax + 1);
    ImageRows = int16_t(FullYMax + 1);
    XMax = FullXMax;
    YMax = FullYMax;
}

bool Settings::operator==(const Settings& o) const
{
    // Compares field by field over all 37 settings, and the float fields are compared exactly.
    return SettingXYDimensions == o.SettingXYDimensions && SettingZDisplacement == o.SettingZDisplacement &&
           SettingImageFormat == o.SettingImageFormat && SettingGrating == o.SettingGrating &&
           SettingRotation == o.SettingRotation && SettingUseFringeValue == o.SettingUseFringeValue &&
           SettingExclude128 == o.SettingExclude128 && SettingPhaseFilter == o.SettingPhaseFilter &&
           SettingCompensate == o.SettingCompensate && SettingDataFormat == o.SettingDataFormat &&
           SettingWidth == o.SettingWidth && SettingHeight == o.SettingHeight && SettingZMin == o.SettingZMin &&
           SettingZMax == o.SettingZMax && SettingPlotAltitude == o.SettingPlotAltitude &&
           SettingPlotRotation == o.SettingPlotRotation && SettingContourStyle == o.SettingContourStyle &&
           SettingGraphFormat == o.SettingGraphFormat && SettingBatchGrating == o.SettingBatchGrating &&
           SettingBatchRotation == o.SettingBatchRotation &&
           SettingBatchUseFringeValue == o.SettingBatchUseFringeValue &&
           SettingBatchExclude128 == o.SettingBatchExclude128 &&
           SettingBatchPhaseFilter == o.SettingBatchPhaseFilter &&
           SettingBatchCompensate == o.SettingBatchCompensate &&
           SettingBatchNormalizeDiagonal == o.SettingBatchNormalizeDiagonal &&
           SettingBatchDataFormat == o.SettingBatchDataFormat && SettingBatchWidth == o.SettingBatchWidth &&
           SettingBatchHeight == o.SettingBatchHeight && SettingBatch3DOutput == o.SettingBatch3DOutput &&
           SettingBatchContourOutput == o.SettingBatchContourOutput &&
           SettingBatchDiagonalOutput == o.SettingBatchDiagonalOutput &&
           SettingBatchDataOutput == o.SettingBatchDataOutput &&
           SettingBatchReduceData == o.SettingBatchReduceData &&
           SettingBatchPlotAltitude == o.SettingBatchPlotAltitude &&
           SettingBatchPlotRotation == o.SettingBatchPlotRotation &&
           SettingBatchContourStyle == o.SettingBatchContourStyle &&
           SettingBatchGraphFormat == o.SettingBatchGraphFormat;
}

int ShowMsg()
{
    // The style is held as text, and atoi turns a non-numeric style into 0.
    int style = std::atoi(msg.MsgStyle.c_str());
    msg.MsgResponse = static_cast<int16_t>(platform::ShowMessage(msg.MsgText, style, msg.MsgTitle));
    return msg.MsgResponse;
}

int ShowMsg(const std::string& text, int style, const std::string& title)
{
    msg.MsgText = text;
    // The style is stored as text so that the no-argument ShowMsg reads it back the same way it
    // reads a record filled by a caller.
    msg.MsgStyle = std::to_string(style);
    msg.MsgTitle = title;
    return ShowMsg();
}

void ResetModel()
{
    // Each record takes its in-class defaults again, so ReducedData is a fresh 50 x 50 matrix and
    // StartupInProgress is true once more.
    images = ImageMatrices{};
    state = AnalysisState{};
    files = FileContext{};
    maskPartition = MaskAndPartition{};
    settings = Settings{};
    batch = BatchState{};
    msg = MessageBox{};
}

} // namespace model
