// The crop-domains and burn-mask folder jobs.
#include "app/editor/core/folder_jobs.h"
#include "app/editor/core/image_files.h"
#include "editor_test_util.h"
#include "platform/folderjobs.h"

#include <filesystem>

using namespace editor;
namespace fs = std::filesystem;

namespace {

// Lists every regular file under the folder, subfolders included, as a path relative to it, so an
// expected list can be written as "Left/a_Left_ph.tif"; folders themselves are left out, so an
// empty subfolder never shows.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration order is unspecified, so the list is sorted before any comparison.
    std::sort(out.begin(), out.end());
    return out;
}

// The domain's pixels cut from a pattern image, with 128 where the mask is 0.
std::vector<uint8_t> Expected(int cols, int rows, int seed, const model::Domain& d, const model::ByteMatrix* mask)
{
    // Rebuilds the source pixels from the same pattern and seed that wrote the file, instead of
    // reading the file back, so the expectation doesn't depend on the reader being tested.
    const auto px = edtest::Pattern(cols, rows, seed);
    std::vector<uint8_t> out;
    for (int y = d.Top; y < d.Top + d.Height; ++y)
        for (int x = d.Left; x < d.Left + d.Width; ++x) {
            // Pixels are row-major: in a 64-column image, x 5, y 4 is index 4 * 64 + 5 = 261.
            uint8_t v = px[size_t(y) * cols + x];
            // A null mask means no blanking; otherwise each pixel the mask holds at 0 is expected
            // as 128.
            if (mask && (*mask)(x, y) == 0) v = 128;
            out.push_back(v);
        }
    return out;
}

// Two named domains, both inside the 64 x 48 images most tests make; the mask pixel at (5, 4) set
// in the first crop test falls in the first domain only.
const std::vector<model::Domain> kDomains = {{2, 3, 20, 10, "Left"}, {30, 8, 16, 12, "Right"}};

} // namespace

TEST(CropNames, TheThreeNamingRules)
{
    // AppendDomainToOriginal puts the domain name before the "_ph" ending, AppendOriginalToDomain
    // puts it in front of the whole original name, and UseDomainName drops the original stem.
    EXPECT_EQ("part7_Left_ph.tif", CroppedFileName(CropNaming::AppendDomainToOriginal, "part7_ph.tif", "Left", "tif"));
    EXPECT_EQ("Left_part7_ph.tif", CroppedFileName(CropNaming::AppendOriginalToDomain, "part7_ph.tif", "Left", "tif"));
    EXPECT_EQ("Left_ph.tif", CroppedFileName(CropNaming::UseDomainName, "part7_ph.tif", "Left", "tif"));
    // The stem keeps its capitals, while the "_ph" ending and the extension taken from the format
    // come out lower case.
    EXPECT_EQ("PART7_Left_ph.bmp", CroppedFileName(CropNaming::AppendDomainToOriginal, "PART7_PH.BMP", "Left", "BMP"));
}

TEST(CropDomainsJob, FolderRunCropsMatchingImagesAndListsTheOthers)
{
    testsupport::TempDir src("src"), dst("dst");
    // a and b match the current image; b carries a header other than the maker header, which the
    // crop output must drop, as the last loop checks.
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2, "not a maker header");
    // c has another size, so it is counted and then listed as skipped.
    edtest::WriteTiff(src.file("c_ph.tif"), 32, 32, 3);
    // other.tif lacks the _ph ending: it is neither counted in the total of 3 nor listed.
    edtest::WriteTiff(src.file("other.tif"), 64, 48, 4);
    // Sets the current image whose size, 64 x 48, each folder image must match.
    edtest::MakeCurrentImage(64, 48);
    // A mask blanks one pixel of the first domain.
    model::images.MaskImage.create(64, 48, 255);
    model::images.MaskImage(5, 4) = 0;
    // With the mask flagged in memory the crop job blanks masked pixels, which is why Expected is
    // given the mask below.
    model::state.MaskInMemory = true;

    CropDomainsOptions o;
    o.sourceFolder = src.path().string();
    o.destination = dst.path().string();
    std::vector<int> progress;
    std::string counter;
    JobCallbacks cb;
    // Each progress call is packed as value * 100 + max so one vector keeps both numbers; 106
    // means 1 of 6.
    cb.progress = [&](int v, int max) { progress.push_back(v * 100 + max); };
    cb.counter = [&](int p, int t) { counter = std::to_string(p) + "/" + std::to_string(t); };
    JobOutcome out = RunCropDomains(o, kDomains, cb);
    ASSERT_TRUE(out.ran) << out.message;
    EXPECT_EQ(2, out.processed);
    EXPECT_EQ(3, out.total);
    // The counter reads processed over counted: c was counted but not processed.
    EXPECT_EQ("2/3", counter);
    // Each skipped entry is "name: reason" ending in a carriage return.
    EXPECT_EQ("c_ph.tif: Its size (32 x 32) is not that of the current image (64 x 48).\r", out.skippedList);
    EXPECT_TRUE(out.failedWrites.empty());
    // Progress over 3 files x 2 domains; the skipped third file adds nothing.
    EXPECT_EQ((std::vector<int>{6, 106, 206, 306, 406}), progress);
    EXPECT_EQ((std::vector<std::string>{"a_Left_ph.tif", "a_Right_ph.tif", "b_Left_ph.tif", "b_Right_ph.tif"}),
              FilesIn(dst.path().string()));

    for (int seed : {1, 2}) {
        for (const model::Domain& d : kDomains) {
            // Seed 1 wrote a_ph.tif and seed 2 wrote b_ph.tif, so the seed picks the output name.
            const std::string path = dst.file(std::string(seed == 1 ? "a" : "b") + "_" + d.Name + "_ph.tif");
            strandel::ReadResult r = strandel::ReadImage(path);
            ASSERT_EQ(0, r.status) << path;
            EXPECT_EQ(d.Width, r.cols);
            EXPECT_EQ(d.Height, r.rows);
            // The mask is passed for both domains; its only zero lies outside Right, so Right is
            // compared with the plain cut.
            EXPECT_EQ(Expected(64, 48, seed, d, &model::images.MaskImage), r.pixels) << path;
            // The maker header is kept, any other header dropped.
            EXPECT_EQ(seed == 1 ? edtest::kHeader : "", r.header) << path;
        }
    }
}

TEST(CropDomainsJob, SubfoldersAndNamesOfEveryLayout)
{
    testsupport::TempDir src("src");
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2);
    // Each layout gives the folder options, the naming rule and the sorted file list they must
    // produce.
    const struct {
        bool domainSubfolders, imageSubfolders;
        CropNaming naming;
        std::vector<std::string> files;
    } layouts[] = {
        {true, false, CropNaming::AppendDomainToOriginal,
         {"Left/a_Left_ph.tif", "Left/b_Left_ph.tif", "Right/a_Right_ph.tif", "Right/b_Right_ph.tif"}},
        {false, true, CropNaming::UseDomainName, {"a/Left_ph.tif", "a/Right_ph.tif", "b/Left_ph.tif", "b/Right_ph.tif"}},
        {false, false, CropNaming::AppendOriginalToDomain,
         {"Left_a_ph.tif", "Left_b_ph.tif", "Right_a_ph.tif", "Right_b_ph.tif"}},
    };
    for (const auto& l : layouts) {
        // A fresh destination per layout, so one layout's files never count in the next one's
        // list.
        testsupport::TempDir dst("dst");
        edtest::MakeCurrentImage(64, 48);
        CropDomainsOptions o;
        o.sourceFolder = src.path().string();
        o.destination = dst.path().string();
        o.domainSubfolders = l.domainSubfolders;
        o.imageSubfolders = l.imageSubfolders;
        o.naming = l.naming;
        std::vector<int> progress;
        JobCallbacks cb;
        cb.progress = [&](int v, int max) { progress.push_back(v * 100 + max); };
        const JobOutcome out = RunCropDomains(o, kDomains, cb);
        ASSERT_TRUE(out.ran) << out.message;
        EXPECT_EQ(2, out.processed);
        EXPECT_EQ("", out.skippedList);
        EXPECT_EQ(l.files, FilesIn(dst.path().string()));
        // Max 4 = 2 files x 2 domains: value 0 first, then one step per cut.
        EXPECT_EQ((std::vector<int>{4, 104, 204, 304, 404}), progress);
        // files[1] is the second sorted name: Left/b_Left_ph.tif, a/Right_ph.tif or Left_b_ph.tif;
        // so the source is b (seed 2) with domain Left, except with image subfolders, where it is
        // a (seed 1) with Right, and the check below picks seed and domain that way.
        const strandel::ReadResult r = strandel::ReadImage(dst.path().string() + "/" + l.files[1]);
        ASSERT_EQ(0, r.status);
        // Compared without a mask: nothing in this test sets one up.
        EXPECT_EQ(Expected(64, 48, l.imageSubfolders ? 1 : 2, kDomains[l.imageSubfolders ? 1 : 0], nullptr), r.pixels);
    }
}

TEST(CropDomainsJob, BmpOutputsAreEightBitGreyWithTheSamePixels)
{
    testsupport::TempDir src("src"), dst("dst");
    // Phase-image BMPs carry the grey level as the palette index (identity grey palette).
    const auto srcPx = edtest::Pattern(64, 48, 5);
    // The source is written with the program's own BMP writer and checked through ImageMagick
    // first, so a later mismatch lies in the crop and not in the source.
    ASSERT_TRUE(WriteGreyBmp(src.file("p_ph.bmp"), 64, 48, srcPx.data()));
    ASSERT_EQ(edtest::Pattern(64, 48, 5), testsupport::MagickPixels(src.file("p_ph.bmp")));
    edtest::MakeCurrentImage(64, 48);

    CropDomainsOptions o;
    o.sourceFolder = src.path().string();
    o.destination = dst.path().string();
    // Format bmp with domain subfolders and the domain name in front gives Left/Left_p_ph.bmp and
    // Right/Right_p_ph.bmp.
    o.format = "bmp";
    o.domainSubfolders = true;
    o.naming = CropNaming::AppendOriginalToDomain;
    // Called without callbacks, so the job must run with none set.
    JobOutcome out = RunCropDomains(o, kDomains);
    ASSERT_TRUE(out.ran) << out.message;
    EXPECT_EQ(1, out.processed);
    EXPECT_EQ((std::vector<std::string>{"Left/Left_p_ph.bmp", "Right/Right_p_ph.bmp"}), FilesIn(dst.path().string()));
    for (const model::Domain& d : kDomains) {
        const std::string path = dst.file(d.Name + "/" + d.Name + "_p_ph.bmp");
        EXPECT_EQ(Expected(64, 48, 5, d, nullptr), testsupport::MagickPixels(path)) << path;
        // identify reports width, height, bit depth and type; the cut must come out 8-bit
        // Grayscale at the domain's size.
        const std::string info = testsupport::Shell("identify -format '%w %h %[bit-depth] %[type]' " + testsupport::Quoted(path));
        EXPECT_EQ(std::to_string(d.Width) + " " + std::to_string(d.Height) + " 8 Grayscale", info);
        // The program's own grey reader must give the same pixels as ImageMagick.
        GreyImage g = ReadGreyImage(path, "bmp");
        ASSERT_TRUE(g.ok) << g.message;
        EXPECT_EQ(Expected(64, 48, 5, d, nullptr), g.pixels);
    }
}

TEST(CropDomainsJob, CurrentImageWithEllipseAndImageSubfoldersIgnored)
{
    testsupport::TempDir dst("dst");
    // The current image's file name supplies the stem; with UseDomainName the output becomes
    // Left_ph.tif.
    edtest::MakeCurrentImage(64, 48, 9, "/somewhere/part7_ph.tif");
    // The header comes from the header text in memory, not from a file, and must reach the output.
    model::files.ImageHeaderText = edtest::kHeader;
    CropDomainsOptions o;
    // In current-image mode no source folder is set; the image in memory is the only one, so the
    // counter reads 1/1.
    o.currentImage = true;
    o.destination = dst.path().string();
    // With ellipse set, pixel 0, the corner of the 5 x 5 cut, comes out 128, while pixel 2, the
    // middle of the top row, keeps the source value.
    o.ellipse = true;
    // Image subfolders are set but ignored for the current image: the file lands at the top of the
    // destination.
    o.imageSubfolders = true;
    o.naming = CropNaming::UseDomainName;
    std::string counter;
    JobCallbacks cb;
    cb.counter = [&](int p, int t) { counter = std::to_string(p) + "/" + std::to_string(t); };
    JobOutcome out = RunCropDomains(o, {{0, 0, 5, 5, "Left"}}, cb);
    ASSERT_TRUE(out.ran);
    EXPECT_EQ("1/1", counter);
    strandel::ReadResult r = strandel::ReadImage(dst.file("Left_ph.tif"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(128, r.pixels[0]);
    EXPECT_EQ(edtest::Pattern(64, 48, 9)[2], r.pixels[2]);
    EXPECT_EQ(edtest::kHeader, r.header);
}

TEST(CropDomainsJob, RefusalsAndSourcesNeverReplaced)
{
    testsupport::TempDir src("src");
    edtest::MakeCurrentImage(64, 48);
    CropDomainsOptions o;
    o.sourceFolder = src.path().string();
    // Source and destination are the same folder, empty at first.
    o.destination = src.path().string();
    JobOutcome none = RunCropDomains(o, kDomains);
    EXPECT_FALSE(none.ran);
    // The refusal names the folder after a carriage return.
    EXPECT_EQ("No phase images found in this folder.\r" + src.path().string(), none.message);
    EXPECT_EQ("Folder Selection Error", none.title);

    // Domain-name-only output in the source folder would replace Left_ph.tif.
    edtest::WriteTiff(src.file("Left_ph.tif"), 64, 48, 1);
    // Snapshot of the source bytes to compare after the run.
    const auto before = testsupport::ReadBytes(src.file("Left_ph.tif"));
    o.naming = CropNaming::UseDomainName;
    JobOutcome out = RunCropDomains(o, {{0, 0, 4, 4, "Left"}});
    ASSERT_TRUE(out.ran);
    // The run goes ahead, but the clashing write counts as failed and nothing counts as processed.
    EXPECT_EQ(0, out.processed);
    EXPECT_EQ(1u, out.failedWrites.size());
    EXPECT_EQ(before, testsupport::ReadBytes(src.file("Left_ph.tif")));

    // A name that would leave the destination is refused before anything is written.
    EXPECT_FALSE(RunCropDomains(o, {{0, 0, 4, 4, ".."}}).ran);

    // A second run while one is going on is refused.
    platform::JobGuard running("Crop Domains");
    EXPECT_FALSE(RunCropDomains(o, kDomains).ran);
}

TEST(BurnMaskJob, MaskedBytesBecomeBlankTheRestIsKept)
{
    testsupport::TempDir src("src"), dst("dst");
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 32, 32, 2);
    edtest::MakeCurrentImage(64, 48);
    model::images.MaskImage.create(64, 48, 255);
    // Blanks a 20 x 10 block: x 10 to 29, y 5 to 14.
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x) model::images.MaskImage(x, y) = 0;
    model::state.MaskInMemory = true;

    BurnMaskOptions o;
    o.sourceFolder = src.path().string();
    o.destination = dst.path().string();
    // The masked subfolder puts output in Masked/ and tagging inserts _msk before _ph, so a_ph.tif
    // becomes Masked/a_msk_ph.tif.
    o.maskedSubfolder = true;
    o.tagFilenames = true;
    JobOutcome out = RunBurnMask(o);
    ASSERT_TRUE(out.ran) << out.message;
    EXPECT_EQ(1, out.processed);
    // b has another size: counted in the total of 2, skipped and listed.
    EXPECT_EQ(2, out.total);
    EXPECT_EQ("b_ph.tif: Its size (32 x 32) is not that of the current image (64 x 48).\r", out.skippedList);
    EXPECT_EQ((std::vector<std::string>{"Masked/a_msk_ph.tif"}), FilesIn(dst.path().string()));
    strandel::ReadResult r = strandel::ReadImage(dst.file("Masked/a_msk_ph.tif"));
    ASSERT_EQ(0, r.status);
    const auto px = edtest::Pattern(64, 48, 1);
    // The mask buffer and the read pixels share one row-major, 64-wide order, so index i is the
    // same pixel in both.
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(model::images.MaskImage.buffer()[i] == 0 ? 128 : px[i], r.pixels[i]) << i;
    EXPECT_EQ(edtest::kHeader, r.header);
}

TEST(BurnMaskJob, SourceEqualToDestinationIsRefusedHoweverWritten)
{
    testsupport::TempDir src("src");
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2);
    const auto a = testsupport::ReadBytes(src.file("a_ph.tif"));
    const auto b = testsupport::ReadBytes(src.file("b_ph.tif"));
    edtest::MakeCurrentImage(64, 48);
    // An all-zero mask makes every output pixel 128, so a replaced source would differ from its
    // snapshot.
    model::images.MaskImage.create(64, 48, 0);
    model::state.MaskInMemory = true;
    // The link sits beside src, giving a second path to the same folder.
    fs::create_symlink(src.path(), src.path().string() + "-link");

    const std::string dir = src.path().string();
    // Five spellings of one folder: plain, trailing slash, trailing "/.", through the link, and
    // the link with a slash; each must be refused.
    for (const std::string& dest : {dir, dir + "/", dir + "/.", dir + "-link", dir + "-link/"}) {
        BurnMaskOptions o;
        o.sourceFolder = dir;
        o.destination = dest;
        JobOutcome out = RunBurnMask(o);
        EXPECT_FALSE(out.ran) << dest;
        // The message repeats the destination as typed, not its resolved path.
        EXPECT_EQ("Select a different destination directory\r" + dest +
                      ": it is the source folder, and the masked images would replace the images read.\r"
                      "Or choose a filename output option.",
                  out.message);
        EXPECT_EQ("Output Path Error", out.title);
    }
    // Sources listed through the link, written into the real folder: refused too.
    BurnMaskOptions o;
    // Reversed: sources read through the link, output aimed at the real folder.
    o.sourceFolder = dir + "-link/";
    o.destination = dir;
    EXPECT_FALSE(RunBurnMask(o).ran);
    EXPECT_EQ(a, testsupport::ReadBytes(src.file("a_ph.tif")));
    EXPECT_EQ(b, testsupport::ReadBytes(src.file("b_ph.tif")));
    // The link lies outside src, so it is removed here.
    fs::remove(src.path().string() + "-link");

    // With tagged names the outputs go beside the sources.
    o.sourceFolder = dir;
    // Tagged names differ from the sources' names, so the source folder is allowed as destination.
    o.tagFilenames = true;
    JobOutcome tagged = RunBurnMask(o);
    ASSERT_TRUE(tagged.ran);
    EXPECT_EQ(2, tagged.processed);
    EXPECT_TRUE(fs::exists(src.file("a_msk_ph.tif")));
    // The source keeps its bytes beside the new a_msk_ph.tif.
    EXPECT_EQ(a, testsupport::ReadBytes(src.file("a_ph.tif")));
}

// The folder jobs take the loader's decision on each image: one whose
// measurement header breaks off (the fringe value is not a number) is a file
// of the wrong kind, skipped and listed, never cropped or masked as an image
// without a header.
TEST(FolderJobs, AnImageWhoseHeaderBreaksOffIsSkipped)
{
    testsupport::TempDir src("src"), crop("crop"), burn("burn");
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    std::string broken = edtest::kHeader;
    // The three characters at the first "0.5" become "ten".
    broken.replace(broken.find("0.5"), 3, "ten");
    edtest::WriteTiff(src.file("broken_ph.tif"), 64, 48, 2, broken);
    edtest::MakeCurrentImage(64, 48);
    model::images.MaskImage.create(64, 48, 255);
    model::images.MaskImage(5, 4) = 0;
    model::state.MaskInMemory = true;

    CropDomainsOptions c;
    c.sourceFolder = src.path().string();
    c.destination = crop.path().string();
    // Empty callbacks: the job runs with none set.
    JobOutcome out = RunCropDomains(c, kDomains, {});
    ASSERT_TRUE(out.ran) << out.message;
    EXPECT_EQ(1, out.processed);
    // The loader's refusal is listed with the reason it gave.
    EXPECT_EQ("broken_ph.tif: The file cannot be opened. Invalid file format.\r", out.skippedList);
    EXPECT_EQ((std::vector<std::string>{"a_Left_ph.tif", "a_Right_ph.tif"}), FilesIn(crop.path().string()));

    BurnMaskOptions b;
    b.sourceFolder = src.path().string();
    b.destination = burn.path().string();
    out = RunBurnMask(b);
    ASSERT_TRUE(out.ran) << out.message;
    EXPECT_EQ(1, out.processed);
    EXPECT_EQ("broken_ph.tif: The file cannot be opened. Invalid file format.\r", out.skippedList);
    // Only a's masked copy is written.
    EXPECT_EQ(1u, FilesIn(burn.path().string()).size());
}
