/*
 * Text helpers for the plot windows' Save dialogs, the typed sizes and angles, and point labels.
 * Each one turns strings or numbers into a string or an optional value and changes no window. An
 * empty optional means the entry is refused. Save filters pair a description with a pattern,
 * separated by "|".
 */
#include "plot_rules.h"

#include "platform/messages.h"

#include "app/core/model/model.h"
#include "app/core/pipeline.h"
#include "app/core/runtime.h"
#include "plots/builders/chart_builders.h"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace plots {

const char* const kLegendSaveFilter = "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg";

std::string GraphSaveFilter(const std::string& suffix)
{
    // Any suffix other than "_ctr", "_3D" or "_dia" is described as Chord.
    std::string kind = suffix == "_ctr" ? "Contour" : suffix == "_3D" ? "3D" : suffix == "_dia" ? "Diagonal" : "Chord";
    return kind + " Bitmap Files (*" + suffix + ".bmp)|*" + suffix + ".bmp|" + kind + " JPEG Files (*" + suffix +
           ".jpg)|*" + suffix + ".jpg";
}

// Filter index 2 means JPEG and any other index means BMP. With suffix "_ctr": "a.bmp" becomes
// "a_ctr.bmp", "a_ctr.bmp" stays as it is, and "a.jpg" with index 1 gives nullopt.
std::optional<std::string> GraphSaveTarget(const std::string& chosen, int filterIndex, const std::string& suffix)
{
    const std::string ext = filterIndex == 2 ? ".jpg" : ".bmp";
    if (!core::MatchesPattern(chosen, "*" + ext)) return std::nullopt;
    if (core::MatchesPattern(chosen, "*" + suffix + ext)) return chosen;
    // Both extensions are four characters long, so this cuts exactly the extension.
    return chosen.substr(0, chosen.size() - 4) + suffix + ext;
}

std::string InvalidFileNameMessage()
{
    return std::string(platform::kMsgCannotSaveInvalidName);
}

std::string CannotSaveMessage(const std::string& path, const std::string& reason)
{
    return platform::CannotSaveMessage(path, reason);
}

std::string FolderWithSeparator(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    // The folder keeps its trailing separator; a bare file name gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<int> SizeEntry(const std::string& text, double lo, double hi)
{
    double v = 0;
    // The bounds are inclusive and are checked before rounding.
    if (!core::ParseNumber(text, &v) || v < lo || v > hi) return std::nullopt;
    return int(core::RoundHalfEven(v));
}

std::string AltitudeText(double elevation)
{
    // Elevations above 180 are shown as negative, so 270 gives "-90"; exactly 180 stays "180".
    return core::FormatNumber(elevation > 180 ? elevation - 360 : elevation, "0");
}

std::string RotationText(double rotation) { return core::FormatNumber(rotation, "0"); }

std::optional<int> TypedAngle(const std::string& text)
{
    double v = 0;
    int16_t out = 0;
    if (!core::ParseNumber(text, &v) || !core::RoundToInt16(v, &out)) return std::nullopt;
    return out;
}

std::string GeneralNumber(double v)
{
    std::ostringstream s;
    // Up to 15 significant digits, in the stream's default format.
    s.precision(15);
    s << v;
    return s.str();
}

std::string PositionPattern(const std::string& widthText, const std::string& heightText, const std::string& xyUnits)
{
    // "in" matches in any case.
    if (!core::IsNumeric(widthText) || !core::IsNumeric(heightText)) return "0";
    return core::EqualsNoCase(xyUnits, "in") ? "0.00" : "0.0";
}

std::string PointLabelText(double z, double x, double y, const std::string& zFormat, const std::string& zUnits,
                           const std::string& pattern)
{
    return core::FormatNumber(z, zFormat) + " " + zUnits + model::CR + "(x,y) = (" + core::FormatNumber(x, pattern) +
           "," + core::FormatNumber(y, pattern) + ")";
}

int GridToImageX(int gridX, int xMax) { return core::ReducedColumn(gridX, xMax); }
int GridToImageY(int gridY, int yMax) { return core::ReducedRow(gridY, yMax); }

std::string LegendDefaultName(bool threeD, double zmin, double zmax, const std::string& zFormat,
                              const std::string& zUnits)
{
    return LegendName(threeD, zmin, zmax, zFormat, zUnits);
}

bool LegendNameMatches(const std::string& path, int filterIndex)
{
    const std::string ext = filterIndex == 2 ? ".jpg" : ".bmp";
    // The comparison is case-sensitive, so "A.JPG" does not match index 2.
    return path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

} // namespace plots
