// Masks: rectangles, undo, mask files, the shared save and open dialogs, burn.
#include "app/editor/core/image_files.h"
#include "app/editor/core/mask_ops.h"
#include "app/editor/core/save_dialog.h"
#include "app/core/tests/file_limit.h"
#include "editor_test_util.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

using namespace editor;

namespace {

// Returns the count of zeros inside the rectangle and puts the count of zeros outside it in
// *outside, adding 1000 for any value that is neither 0 nor 255, so one stray grey pixel makes
// *outside at least 1000.
int CountZerosInRect(const std::vector<uint8_t>& px, int cols, int l, int t, int w, int h, int* outside)
{
    int in = 0;
    *outside = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // Row-major index: with 64 columns, i = 330 is x 10, y 5.
        const int x = int(i % size_t(cols)), y = int(i / size_t(cols));
        const bool inside = x >= l && x < l + w && y >= t && y < t + h;
        if (px[i] == 0) (inside ? in : *outside) += 1;
        else if (px[i] != 255) *outside += 1000;
    }
    return in;
}

} // namespace

TEST(Mask, CreateAddFinishWritesTheMaskFile)
{
    testsupport::TempDir dir;
    edtest::MakeCurrentImage(64, 48);
    model::files.WorkingFolder = dir.path().string() + "/";
    // BeginMask starts a new mask for the current image; the rectangle is 20 x 10 at x 10, y 5.
    BeginMask();
    ASSERT_TRUE(AddMaskRect(10, 5, 20, 10));

    platform::ScriptedDialogs dialogs;
    platform::ScriptedMessages messages;
    dialogs.queueFile(dir.file("part3"));        // no extension: refused
    dialogs.queueFile(dir.file("part3.TIF"));    // upper case accepted, ending forced on
    // Dialog title, filter, extension, required ending and error title, followed by two flags.
    SaveName name = AskSaveName({"Save Mask", "Mask TIF Files (*_msk.tif)|*_msk.tif", ".tif", "_msk.tif",
                                 "Save Mask Error", false, true});
    ASSERT_TRUE(name.confirmed);
    // part3.TIF loses its extension and gets _msk.tif in its place.
    EXPECT_EQ(dir.file("part3_msk.tif"), name.path);
    // fileTitle keeps the name as typed.
    EXPECT_EQ("part3.TIF", name.fileTitle);
    ASSERT_EQ(1u, messages.records.size());
    // Only the first answer was refused, so there is one message.
    EXPECT_EQ("The file cannot be saved.\rInvalid filename specified.", messages.records[0].text);
    EXPECT_EQ("Save Mask Error", messages.records[0].title);
    EXPECT_EQ(2u, dialogs.fileRequests.size());
    EXPECT_EQ("Save Mask", dialogs.fileRequests[0].title);
    // The save dialog asks before overwriting.
    EXPECT_TRUE(dialogs.fileRequests[0].promptOverwrite);

    std::string err;
    ASSERT_TRUE(WriteMaskFile(name.path, model::images.MaskImage, &err)) << err;
    strandel::ReadResult r = strandel::ReadImage(name.path);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(64, r.cols);
    EXPECT_EQ(48, r.rows);
    // Mask files carry no header text.
    EXPECT_EQ("", r.header);
    // 3072 = 64 x 48 bytes, one per pixel.
    ASSERT_EQ(3072u, r.pixels.size());
    int outside = 0;
    // 200 = 20 x 10 zeros inside the rectangle, and none anywhere else.
    EXPECT_EQ(200, CountZerosInRect(r.pixels, 64, 10, 5, 20, 10, &outside));
    EXPECT_EQ(0, outside);

    // tiffdump lists the raw tags: width, length and 8 bits per sample, each stored as one SHORT.
    const std::string dump = testsupport::Shell("tiffdump " + testsupport::Quoted(name.path));
    EXPECT_NE(std::string::npos, dump.find("ImageWidth (256) SHORT (3) 1<64>")) << dump;
    EXPECT_NE(std::string::npos, dump.find("ImageLength (257) SHORT (3) 1<48>")) << dump;
    EXPECT_NE(std::string::npos, dump.find("BitsPerSample (258) SHORT (3) 1<8>")) << dump;
    // ImageMagick reads the same bytes.
    EXPECT_EQ(r.pixels, testsupport::MagickPixels(name.path));
    // Display shows the masked pixels white.
    EXPECT_EQ(255, model::images.DisplayImage(10, 5));
    // x 9 lies just outside the rectangle, so it is not forced to white.
    EXPECT_NE(255, model::images.DisplayImage(9, 5));
}

TEST(Mask, MaskDrawnByImageMagickLoadsWithTheSameZeros)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("drawn_msk.tif");
    int code = 0;
    // The corners 10,5 and 29,14 are inclusive, so the black block is 20 x 10, like the program's
    // own mask.
    testsupport::Shell("convert -size 64x48 xc:white -fill black -draw 'rectangle 10,5 29,14' -depth 8 "
                       "-type Grayscale -compress None " + testsupport::Quoted(path),
                       &code);
    ASSERT_EQ(0, code);
    // ReadMaskFile is given the size the mask must have.
    MaskRead r = ReadMaskFile(path, 64, 48);
    ASSERT_EQ(MaskRead::Ok, r.status) << r.message;
    int outside = 0;
    EXPECT_EQ(200, CountZerosInRect(r.mask.buffer(), 64, 10, 5, 20, 10, &outside));
    EXPECT_EQ(0, outside);

    // Another expected size gives SizeMismatch, and width and height report the file's own size
    // for the message.
    MaskRead other = ReadMaskFile(path, 32, 24);
    EXPECT_EQ(MaskRead::SizeMismatch, other.status);
    EXPECT_EQ("Mask dimensions 64 (X) x 48 (Y) do not match current phase image size.",
              MaskSizeMessage(other.width, other.height));
    // A missing file is CannotOpen.
    EXPECT_EQ(MaskRead::CannotOpen, ReadMaskFile(dir.file("none_msk.tif"), 64, 48).status);
}

TEST(Mask, UndoTakesOutTheLastRectangleOnlyAndNeverAfterARefusedAdd)
{
    edtest::MakeCurrentImage(64, 48);
    BeginMask();
    ASSERT_TRUE(AddMaskRect(0, 0, 10, 10));
    ASSERT_TRUE(AddMaskRect(5, 5, 10, 10));
    // Undo sets every pixel of the last rectangle back to 255, overlap included.
    UndoMaskRect();
    // The overlap becomes unmasked although the first rectangle covered it.
    EXPECT_EQ(0, model::images.MaskImage(4, 4));
    EXPECT_EQ(255, model::images.MaskImage(5, 5));
    // An unmasked pixel shows the phase value.
    EXPECT_EQ(model::images.PhaseImage(5, 5), model::images.DisplayImage(5, 5));

    // A refused add (outside) keeps the last accepted rectangle as the one to undo.
    ASSERT_TRUE(AddMaskRect(50, 40, 10, 5));
    // x 60 + 10 runs past the 64 columns: refused.
    EXPECT_FALSE(AddMaskRect(60, 45, 10, 10));
    // Negative corners are refused as well.
    EXPECT_FALSE(AddMaskRect(-3, 0, 5, 5));
    EXPECT_FALSE(AddMaskRect(0, -3, 5, 5));
    // Copy of the mask, to count what the next undo changes.
    const model::ByteMatrix before = model::images.MaskImage;
    UndoMaskRect();
    EXPECT_EQ(255, model::images.MaskImage(55, 42));
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before.buffer()[i] != model::images.MaskImage.buffer()[i];
    // 50 = the 10 x 5 pixels of the last accepted rectangle.
    EXPECT_EQ(50, changed);
    UndoMaskRect();   // nothing left to undo
    // A second undo in a row changes nothing: (0, 0), from the first rectangle, stays 0.
    EXPECT_EQ(0, model::images.MaskImage(0, 0));
}

TEST(Mask, BurnWritesBlankUnderTheMaskAndKeepsTheHeader)
{
    testsupport::TempDir dir;
    const std::string source = dir.file("src_ph.tif");
    edtest::WriteTiff(source, 64, 48, 3);
    strandel::ReadResult src = strandel::ReadImage(source);
    ASSERT_EQ(0, src.status);
    // The current image is the source's pattern, seed 3, with the source's path.
    edtest::MakeCurrentImage(64, 48, 3, source);
    // The header comes from the source file so the saved image can keep it.
    model::files.ImageHeaderText = src.header;
    model::files.WorkingFolder = dir.path().string() + "/";
    BeginMask();
    ASSERT_TRUE(AddMaskRect(10, 5, 20, 10));
    // Burning writes 128 into the phase image under the mask.
    ASSERT_TRUE(BurnMaskIntoPhase());

    platform::ScriptedDialogs dialogs;
    platform::ScriptedMessages messages;
    dialogs.queueFile(source);                    // exists: refused, never overwritten
    dialogs.queueFile(dir.file("burned.tif"));
    SaveName name = AskSaveName({"Save Phase Image", "Phase Image TIF Files (*_ph.tif)|*_ph.tif", ".tif", "_ph.tif",
                                 "Save Image Error", true, false});
    ASSERT_TRUE(name.confirmed);
    ASSERT_EQ(1u, messages.records.size());
    // The first answer named an existing file and was refused with this message.
    EXPECT_EQ("An existing file cannot be overwritten.\rType a new file name.", messages.records[0].text);
    // burned.tif gets _ph.tif in place of .tif.
    EXPECT_EQ(dir.file("burned_ph.tif"), name.path);
    std::string err;
    const auto& im = model::images;
    // FullXMax + 1 and FullYMax + 1 are the column and row counts, 64 and 48 here.
    ASSERT_TRUE(WriteTiffImage(name.path, im.FullXMax + 1, im.FullYMax + 1, model::files.ImageHeaderText,
                               im.PhaseImage.data(), &err))
        << err;

    strandel::ReadResult out = strandel::ReadImage(name.path);
    ASSERT_EQ(0, out.status);
    // The header survives the burn and the save.
    EXPECT_EQ(src.header, out.header);
    EXPECT_EQ(edtest::kHeader, out.header);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const size_t i = size_t(y) * 64 + x;
            const bool masked = x >= 10 && x < 30 && y >= 5 && y < 15;
            // Inside x 10 to 29, y 5 to 14 the output is 128; elsewhere it is the source pixel.
            ASSERT_EQ(masked ? 128 : src.pixels[i], out.pixels[i]) << x << "," << y;
        }
    // The source is untouched.
    EXPECT_EQ(src.pixels, strandel::ReadImage(source).pixels);
}

TEST(Mask, BurnIsRefusedWhenTheMaskHasAnotherSize)
{
    edtest::MakeCurrentImage(64, 48);
    // A 32 x 24 mask against a 64 x 48 image.
    model::images.MaskImage.create(32, 24, 0);
    const auto before = model::images.PhaseImage;
    EXPECT_FALSE(BurnMaskIntoPhase());
    // The refusal leaves the phase image unchanged.
    EXPECT_EQ(before, model::images.PhaseImage);
}

TEST(ImageFiles, FailedWritesAreReportedAndLeaveNothing)
{
    testsupport::TempDir dir;
    std::vector<uint8_t> px(16, 1);
    std::string err;
    // Writing into folders that don't exist fails with a reason, and the folders are not created.
    EXPECT_FALSE(WriteTiffImage(dir.file("no/such/folder/a_ph.tif"), 4, 4, "", px.data(), &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(WriteGreyBmp(dir.file("no/such/folder/a_ph.bmp"), 4, 4, px.data(), &err));
    // Neither writer left a file or folder behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // In these two cases a text starting with a lower-case letter gives no header, while one
    // starting with a capital is kept whole.
    EXPECT_EQ("", DerivedHeader("calverdine lower case"));
    EXPECT_EQ("Calverdine x", DerivedHeader("Calverdine x"));
}

TEST(ImageFiles, SizesOutsideOneTo32767AreRefusedByBothWriters)
{
    testsupport::TempDir dir;
    const std::vector<uint8_t> px(16, 1);   // never read: the size is checked first
    // Zero, negative and 32768 in either dimension.
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {-1, 4}, {32768, 1}, {1, 32768}}) {
        std::string tifErr, bmpErr;
        EXPECT_FALSE(WriteTiffImage(dir.file("a_ph.tif"), cols, rows, "", px.data(), &tifErr)) << cols << "x" << rows;
        EXPECT_FALSE(WriteGreyBmp(dir.file("a_ph.bmp"), cols, rows, px.data(), &bmpErr)) << cols << "x" << rows;
        // Both writers give the same message.
        EXPECT_EQ("The image size is not valid.", tifErr);
        EXPECT_EQ("The image size is not valid.", bmpErr);
    }
    // No file was created for any refused size.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FileDialogs, OpenDialogAsksAgainUntilTheKindsEndingAndGivesNothingOnCancel)
{
    model::files.WorkingFolder = "/data/";
    platform::ScriptedDialogs dialogs;
    platform::ScriptedMessages messages;
    dialogs.queueFile("/data/wafer.txt");        // not a partition file: refused
    dialogs.queueFile("/data/WAFER_PAR.TXT");    // letter case ignored
    EXPECT_EQ("/data/WAFER_PAR.TXT", AskOpenName("Load Partition", "Partition Files (*_par.txt)|*_par.txt",
                                                 "*_par.txt", "Load Partition Error"));
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("The file cannot be opened.\rInvalid file format.", messages.records[0].text);
    EXPECT_EQ("Load Partition Error", messages.records[0].title);
    ASSERT_EQ(2u, dialogs.fileRequests.size());
    // The second request is still an open dialog, with the same title and filter and the working
    // folder as its start.
    EXPECT_EQ(platform::FileDialogRequest::Open, dialogs.fileRequests[1].kind);
    EXPECT_EQ("Load Partition", dialogs.fileRequests[1].title);
    EXPECT_EQ("Partition Files (*_par.txt)|*_par.txt", dialogs.fileRequests[1].filter);
    EXPECT_EQ("/data/", dialogs.fileRequests[1].initialFolder);

    dialogs.queueFileCancel();
    // A cancel returns an empty path.
    EXPECT_EQ("", AskOpenName("Load Mask", "Mask TIF Files (*_msk.tif)|*_msk.tif", "*_msk.tif", "Load Mask Error"));
    // The cancel adds no message.
    EXPECT_EQ(1u, messages.records.size());
}

TEST(GreyBmp, AFullDiskKeepsTheOldPicture)
{
    testsupport::TempDir dir("bmpdisk");
    const std::string path = dir.file("old.bmp");
    const std::vector<uint8_t> small(4 * 3, 9), large(200 * 100, 7);
    // A small picture first, so there is an old file to keep.
    ASSERT_TRUE(editor::WriteGreyBmp(path, 4, 3, small.data()));
    const auto before = testsupport::ReadBytes(path);
    // A 20 KB picture on a disk with room for 2 KB: refused with a reason, the old file whole.
    EXPECT_TRUE(coretest::WithFileSizeLimit(2048, [&] {
        std::string error;
        return !editor::WriteGreyBmp(path, 200, 100, large.data(), &error) && !error.empty();
    }));
    // The old file keeps every byte.
    EXPECT_EQ(testsupport::ReadBytes(path), before);
    // Exactly one entry in the folder: no partial file is left behind.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}
