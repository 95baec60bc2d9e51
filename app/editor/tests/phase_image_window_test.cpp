// The phase-image window driven through its controls, with the main window.
#include "app/core/gui/frm_analysis.h"
#include "app/core/gui/startup.h"
#include "app/core/model/model.h"
#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "app/editor/core/partition_file.h"
#include "app/editor/gui/frm_domain_name.h"
#include "app/editor/gui/frm_jobs.h"
#include "app/editor/gui/frm_phase_image.h"
#include "editor_test_util.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/accessibility.h"
#include "platform/picturebuffer.h"
#include "tools/synth/synth.h"

#include "testsupport/accessible_names.h"
#include "testsupport/shown_whole.h"
#include "testsupport/offscreen_app.h"
#include "testsupport/windows/standin_windows.h"

#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

#include <sys/stat.h>

using namespace editor;

namespace {

// Writes a synthetic phase image with a measurement header.
void WriteSynthetic(const std::string& path, int cols, int rows, const std::string& surface, double fringe = 0.5)
{
    // ParseSurface reports a malformed surface description through err. The ASSERT macros in this
    // void helper return from the helper only, so the calling test goes on without the file.
    std::string err;
    // The surface text, such as "plane:0.001,0,0" or "dome:0.0005+plane:0.001,0.002,0", becomes
    // one height per pixel for cols by rows.
    auto z = synth::ParseSurface(surface, cols, rows, &err);
    ASSERT_TRUE(err.empty()) << err;
    // The heights are wrapped into phase pixels with the given fringe, and the same fringe goes
    // into the header written below.
    auto px = synth::WrapToPhase(cols, rows, z, fringe);
    // WriteTIFFFile returns 0 on success. The size is narrowed to uint16_t, so cols and rows must
    // fit in 16 bits; the tests use at most 640 by 480.
    ASSERT_EQ(0, strandel::WriteTIFFFile(path, uint16_t(cols), uint16_t(rows), synth::MakeHeader(fringe, cols, rows),
                                         px.data()));
}

// Each test gets an offscreen application, a reset model and a base folder inside its own
// temporary folder. Message boxes and file dialogs are answered from queues the test fills and are
// recorded for checking.
class EditorWindow : public ::testing::Test {
protected:
    // The steps run in this order: the model is reset before anything reads it, and the results
    // folder is created only after the base folder has been set.
    void SetUp() override
    {
        testsupport::OffscreenApp();
        model::ResetModel();
        platform::SetBaseFolder(dir.file("base"));
        std::filesystem::create_directories(platform::ResultsFolder());
        // The testsupport windows and the editor's windows are installed before any test opens the
        // main window or the phase-image window.
        testsupport::standins::InstallStandinWindows();
        InstallEditorWindows();
        // With StartupInProgress cleared, the windows behave as they do after startup.
        model::state.StartupInProgress = false;
        // WorkingFolder carries a trailing slash and is the test's temporary folder.
        model::files.WorkingFolder = dir.path().string() + "/";
    }
    // The windows are destroyed in turn, the domain-name dialog and the job windows first, then
    // the main window and the rest.
    void TearDown() override
    {
        // The hook is cleared first because the tests' hooks capture their locals by reference,
        // and those locals are gone once the test body ends.
        FrmDomainName::ModalHook() = nullptr;
        DestroyDomainNameDialog();
        DestroyJobWindows();
        // The main window is deleted through the reference its accessor returns, and only when
        // frmAnalysisExists reports one.
        if (gui::frmAnalysisExists()) delete &gui::frmAnalysis();
        gui::DestroyWindows();
    }
    // Loads an image through the main window's loader.
    void Load(const std::string& path)
    {
        // The image is loaded as the main window loads it, so whatever state that load resets is
        // reset here as well.
        gui::frmAnalysis().LoadPhaseImage(path);
        ASSERT_TRUE(model::state.PhaseInMemory);
    }
    // This is a short name for the phase-image window that every test drives.
    FrmPhaseImage& W() { return frmPhaseImage(); }
    // The region is set on the display as left, top, width and height in image pixels, as a drag
    // by the user would set it.
    void SetRegion(int l, int t, int w, int h) { W().bufDisplay->setRoi(l, t, w, h); }

    // Each file a test writes lives here, so no test sees another test's files.
    testsupport::TempDir dir;
    // Each message shown is recorded with its text, title and style, and the answers queued with
    // queue() are handed out in order.
    platform::ScriptedMessages messages;
    // queueFile and queueFileCancel answer the file dialogs in order; fileRequests and fileAnswers
    // keep what was asked and what is still waiting.
    platform::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(EditorWindow, MaskCreateAddFinishedWritesTheMaskFileAndCannotLeaveWhileOpen)
{
    const std::string image = dir.file("part3_ph.tif");
    // At 64 by 48, the default mask region below is easy to work out by hand.
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    // The main window's Mask command opens the editor in mask mode.
    gui::frmAnalysis().cmdMask_Click();
    ASSERT_TRUE(W().cmdCreateMask->isVisibleTo(&W()));
    W().cmdCreateMask->click();
    EXPECT_TRUE(W().hscCenterX->isVisibleTo(&W()));
    // The centre bar runs up to the image width, which is 64.
    EXPECT_EQ(64, W().hscCenterX->maximum());
    // The default size is half the width, 64 / 2 = 32, so the region's left edge is 32 - 32 / 2 =
    // 16.
    EXPECT_EQ(32, W().hscSizeX->value());
    EXPECT_EQ(16, W().bufDisplay->roiLeft());
    EXPECT_EQ(65280u, W().bufDisplay->outlineColor());

    // Return is refused while a mask is open: exactly one message, with its title, and the editor
    // stays.
    W().cmdReturn->click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Complete MASK operation.", messages.records[0].text);
    EXPECT_EQ("Cannot Exit", messages.records[0].title);

    // The region covers columns 10 to 29 and rows 5 to 14.
    SetRegion(10, 5, 20, 10);
    W().cmdAddMaskRegion->click();
    EXPECT_TRUE(W().cmdMaskDone->isVisibleTo(&W()));
    EXPECT_TRUE(W().cmdUndoLastMask->isVisibleTo(&W()));
    EXPECT_FALSE(W().cmdMaskCancel->isVisibleTo(&W()));
    // Back at the image centre with its size kept.
    EXPECT_EQ(32 - 10, W().bufDisplay->roiLeft());
    // After Add, the region is centred again: its left edge is 32 - 20 / 2 = 22, and its width of
    // 20 is kept.
    EXPECT_EQ(20, W().bufDisplay->roiWidth());

    // The name given is part3.tif, and the mask is written as part3_msk.tif in the same folder.
    dialogs.queueFile(dir.file("part3.tif"));
    W().cmdMaskDone->click();
    EXPECT_EQ("Mask: part3_msk.tif", W().lblMask->text().toStdString());
    EXPECT_TRUE(model::state.MaskInMemory);
    strandel::ReadResult r = strandel::ReadImage(dir.file("part3_msk.tif"));
    ASSERT_EQ(0, r.status);
    // 64 * 48 = 3072 pixels, one byte each.
    ASSERT_EQ(3072u, r.pixels.size());
    // Exactly the added region is zero, 20 * 10 = 200 pixels, and each zero lies inside it.
    int zeros = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (r.pixels[size_t(y) * 64 + x] == 0) {
                ++zeros;
                EXPECT_TRUE(x >= 10 && x < 30 && y >= 5 && y < 15);
            }
    EXPECT_EQ(200, zeros);
    // The main window shows the masked pixels white.
    EXPECT_EQ(255, gui::frmAnalysis().Picbuf1->pixels()[5 * 64 + 10]);
    // Clear Mask is offered once a mask is in memory.
    EXPECT_TRUE(W().cmdClearMask->isVisibleTo(&W()));

    // The window is shown first so that Return can be seen to hide it; with the mask finished,
    // Return is allowed.
    W().show();
    W().cmdReturn->click();
    EXPECT_FALSE(W().isVisible());

    // Clear Mask: the display loses the overlay.
    W().cmdClearMask->click();
    // The display pixel at index 5 * 64 + 10 = 330, which is (10, 5), is again the phase value
    // rather than the white of the overlay.
    EXPECT_FALSE(model::state.MaskInMemory);
    EXPECT_EQ(model::images.PhaseImage(10, 5), W().bufDisplay->pixels()[5 * 64 + 10]);
}

TEST_F(EditorWindow, LoadMaskOfAnotherSizeIsRefusedAndKeepsTheState)
{
    const std::string image = dir.file("a_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    // The mask is 640 by 480 with every pixel 255, larger than the 64 by 48 image.
    std::vector<uint8_t> big(640 * 480, 255);
    ASSERT_EQ(0, strandel::WriteTIFFFile(dir.file("big_msk.tif"), 640, 480, "", big.data()));
    gui::frmAnalysis().cmdMask_Click();
    // The first name lacks the _msk ending and is refused as a file of the wrong kind. The dialog
    // opens again and takes the second name, which is read and then refused for its size, so two
    // messages are shown.
    dialogs.queueFile(dir.file("big.tif"));        // wrong kind: refused, dialog again
    dialogs.queueFile(dir.file("big_msk.tif"));
    W().cmdLoadMask->click();
    ASSERT_EQ(2u, messages.records.size());
    EXPECT_EQ("The file cannot be opened.\rInvalid file format.", messages.records[0].text);
    EXPECT_EQ("Mask dimensions 640 (X) x 480 (Y) do not match current phase image size.", messages.records[1].text);
    EXPECT_EQ("Mask Load Error", messages.records[1].title);
    // The refused load leaves no mask in memory and keeps Load Mask offered.
    EXPECT_FALSE(model::state.MaskInMemory);
    EXPECT_TRUE(W().cmdLoadMask->isVisibleTo(&W()));
}

TEST_F(EditorWindow, TwoDomainPartitionIsSavedAsTheFixtureAndListedInBothWindows)
{
    const std::string image = dir.file("wafer_ph.tif");
    // 640 by 480 is the size written into the fixture, so the saved file can match it byte for
    // byte.
    WriteSynthetic(image, 640, 480, "plane:0.001,0,0");
    Load(image);
    // Crop in the main window, then Partition and Crop in the editor, leads to the partition
    // commands.
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    W().cmdCreatePartition->click();
    // The domain list is disabled while a partition is being drawn.
    EXPECT_FALSE(W().cmbDomains->isEnabled());

    // Each opening of the domain-name dialog runs the hook. A non-empty answer is typed in, an
    // empty one keeps the proposed name, and OK is pressed either way.
    std::vector<std::string> answers = {"domain 001", "Domain 001", ""};
    size_t next = 0;
    // The lambda captures answers and next by reference, so the assignment below changes what
    // later calls see.
    FrmDomainName::ModalHook() = [&](FrmDomainName& d) {
        if (next < answers.size() && !answers[next].empty()) d.txtDomainName->setText(QString::fromStdString(answers[next]));
        ++next;
        d.cmdOK_Click();
    };
    // The list is replaced before any dialog opens, so the first two openings keep the automatic
    // names.
    answers = {"", ""};   // the proposed names: Domain 001, then Domain 002
    SetRegion(10, 20, 100, 50);
    W().cmdAddPartitionDomain->click();
    SetRegion(200, 20, 100, 50);
    W().cmdAddPartitionDomain->click();
    // After two domains, both the editor's list and the main window's cmbDomain hold two entries.
    ASSERT_EQ(2, W().cmbDomains->count());
    EXPECT_EQ("Domain 002", W().cmbDomains->itemText(1).toStdString());
    EXPECT_EQ(2, gui::frmAnalysis().cmbDomain->count());

    // A name differing only in letter case is a duplicate; the dialog comes again.
    answers = {"domain 001", ""};
    // The counter restarts for the new hook. That hook first types a name that differs from Domain
    // 001 only in letter case, which is refused, and then types Extra, which is taken.
    next = 0;
    FrmDomainName::ModalHook() = [&](FrmDomainName& d) {
        if (next == 0) d.txtDomainName->setText("domain 001");
        else if (next == 1) d.txtDomainName->setText("Extra");
        ++next;
        d.cmdOK_Click();
    };
    // This third domain covers columns 400 to 429 and rows 300 to 329.
    SetRegion(400, 300, 30, 30);
    W().cmdAddPartitionDomain->click();
    ASSERT_FALSE(messages.records.empty());
    EXPECT_EQ("The given domain name already exists.\rEnter a different domain name.", messages.records.back().text);
    ASSERT_EQ(3, W().cmbDomains->count());
    // Undo removes the last domain, Extra, from both lists, and the Undo command is hidden after
    // this single undo even though two domains remain.
    W().cmdUndoLastDomain->click();
    EXPECT_EQ(2, W().cmbDomains->count());
    EXPECT_EQ(2, gui::frmAnalysis().cmbDomain->count());
    EXPECT_FALSE(W().cmdUndoLastDomain->isVisibleTo(&W()));
    // The outline of the removed domain is gone, the others stay.
    EXPECT_EQ(model::images.PhaseImage(410, 300), model::images.DisplayImage(410, 300));
    EXPECT_EQ(255, model::images.DisplayImage(10, 20));

    // The name's upper-case extension still yields wafer_par.txt.
    dialogs.queueFile(dir.file("wafer.TXT"));
    W().cmdPartitionDone->click();
    EXPECT_EQ(testsupport::ReadBytes(edtest::Fixture("two_domains_par.txt")),
              testsupport::ReadBytes(dir.file("wafer_par.txt")));
    EXPECT_EQ("Partition: wafer_par.txt", W().lblPartition->text().toStdString());
    EXPECT_TRUE(model::state.PartitionInMemory);
    // DomainCount is 3 for two domains because the table also keeps the file's size row; after a
    // load, its Left and Top hold the image width and height.
    EXPECT_EQ(3, model::maskPartition.DomainCount);
    // Grating selection stays disabled while a partition is in memory and is enabled again after
    // Clear Partition.
    EXPECT_FALSE(gui::frmAnalysis().cmbGrating->isEnabled());

    // Leaving selects the same domain in the main window, whose region follows fields 0 to 3.
    W().cmbDomains->setCurrentIndex(1);
    // Index 1 is the second domain, whose fields 200, 20, 100, 50 are checked below as the main
    // window's region.
    W().cmbDomains_Click();
    W().cmdReturn_Click();
    EXPECT_EQ(1, gui::frmAnalysis().cmbDomain->currentIndex());
    EXPECT_EQ(200, gui::frmAnalysis().Picbuf1->roiLeft());
    EXPECT_EQ(20, gui::frmAnalysis().Picbuf1->roiTop());
    EXPECT_EQ(100, gui::frmAnalysis().Picbuf1->roiWidth());
    EXPECT_EQ(50, gui::frmAnalysis().Picbuf1->roiHeight());

    // Clear Partition.
    W().cmdClearPartition_Click();
    // Clear Partition empties the list and takes the partition out of memory.
    EXPECT_FALSE(model::state.PartitionInMemory);
    EXPECT_EQ(0, W().cmbDomains->count());
    EXPECT_TRUE(gui::frmAnalysis().cmbGrating->isEnabled());
}

TEST_F(EditorWindow, MalformedPartitionFilesAreRefusedWithoutChange)
{
    const std::string image = dir.file("wafer_ph.tif");
    WriteSynthetic(image, 640, 480, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    // Each malformed fixture is refused with the Load Partition Error title. Nothing is stored,
    // and the command keeps its Load Partition caption.
    for (const char* bad : {"bad_outside_par.txt", "bad_dotdot_par.txt", "bad_empty_par.txt"}) {
        dialogs.queueFile(edtest::Fixture(bad));
        W().cmdLoadPartition->click();
        EXPECT_FALSE(model::state.PartitionInMemory) << bad;
        EXPECT_EQ(0, W().cmbDomains->count());
        EXPECT_EQ("Load Partition Error", messages.records.back().title);
        EXPECT_EQ("Load Partition", testsupport::Caption(W().cmdLoadPartition));
    }
    // The first domain's stored name is the number 12, so it is listed by position as Domain 1,
    // while the raw name in the table stays "12".
    dialogs.queueFile(edtest::Fixture("numeric_name_par.txt"));
    W().cmdLoadPartition->click();
    ASSERT_TRUE(model::state.PartitionInMemory);
    EXPECT_EQ("Domain 1", W().cmbDomains->itemText(0).toStdString());
    EXPECT_EQ("Left", gui::frmAnalysis().cmbDomain->itemText(1).toStdString());
    EXPECT_EQ("12", model::maskPartition.DomainTable[0].Name);
}

// A partition loaded or made leaves the whole image's result shown until the
// editor is left; a calculation from the main window meanwhile measures a
// domain of it, which is another result (what belongs
// to the whole image's, such as a title typed for its plots, does not pass to
// the domain's), while measuring that domain again is the same result.
TEST_F(EditorWindow, TheDomainOfAPartitionLoadedOrMadeIsAnotherResult)
{
    const std::string image = dir.file("tilt_ph.tif");
    // A dome added to a tilt gives the surface a shape, so a whole-image result and a domain
    // result can differ.
    WriteSynthetic(image, 320, 240, "dome:0.0005+plane:0.001,0.002,0");
    const std::string partition = dir.file("probe_par.txt");
    // One domain, 100 by 50 at (40, 30), in a 320 by 240 image.
    ASSERT_TRUE(WritePartitionFile(partition, {{40, 30, 100, 50, "Probe"}}, 320, 240));
    // Each domain-name dialog is accepted with its proposed name.
    FrmDomainName::ModalHook() = [](FrmDomainName& d) { d.cmdOK_Click(); };
    // The same checks run for a partition loaded from a file and for one drawn and saved in the
    // editor.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"loaded",
         [&] {
             dialogs.queueFile(partition);
             W().cmdLoadPartition->click();
         }},
        {"made",
         [&] {
             // The drawn domain covers 10, 20, 100 by 50, the same size as the loaded one.
             W().cmdCreatePartition->click();
             SetRegion(10, 20, 100, 50);
             W().cmdAddPartitionDomain->click();
             dialogs.queueFile(dir.file("made.txt"));
             W().cmdPartitionDone->click();
         }},
    };
    gui::FrmAnalysis& m = gui::frmAnalysis();
    for (const auto& [name, partitionBy] : ways) {
        SCOPED_TRACE(name);
        // Each pass reloads the image, so the second pass starts with no partition and no domain
        // result.
        Load(image);
        m.cmbRotation->setCurrentIndex(0);
        m.cmdUnwrap_Click();
        ASSERT_TRUE(m.cmd3DPlot->isEnabled());
        // This is the identity of the whole image's result, computed before any partition exists.
        const uint64_t whole = core::ResultIdentity();
        m.cmdCrop_Click();
        W().cmdPartitionAndCrop->click();
        partitionBy();
        ASSERT_TRUE(model::state.PartitionInMemory);
        // Back in the main window with the editor still open (it is not modal).
        ASSERT_EQ(0, m.cmbDomain->currentIndex());
        // With the partition in memory and domain 0 selected, this unwrap measures only the
        // domain; the 100 columns checked next are its width.
        m.cmdUnwrap_Click();
        ASSERT_TRUE(m.cmd3DPlot->isEnabled());
        ASSERT_EQ(100, model::images.ImageCols);
        const uint64_t domain = core::ResultIdentity();
        EXPECT_NE(whole, domain);
        // Measuring the same domain again gives the same identity.
        m.cmdUnwrap_Click();
        EXPECT_EQ(domain, core::ResultIdentity());
        // Clearing the partition and leaving the editor returns to the state the next pass
        // expects.
        W().cmdClearPartition_Click();
        W().cmdReturn_Click();
    }
}

TEST_F(EditorWindow, CropMakesTheRegionTheCurrentImageAndKeepsTheHeader)
{
    const std::string image = dir.file("big_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.003,0.001,0");
    Load(image);
    // A copy of the pixels and the header is taken before the crop, to compare with the file
    // written.
    const model::ByteMatrix before = model::images.PhaseImage;
    const std::string header = model::files.ImageHeaderText;
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdCropImage->click();
    // 60 + 10 = 70 passes the image width of 64, so the region is refused and Crop stays offered.
    SetRegion(60, 10, 10, 10);   // reaches outside
    W().cmdCrop->click();
    EXPECT_EQ("Region Outside Image Limits", messages.records.back().text);
    EXPECT_TRUE(W().cmdCrop->isVisibleTo(&W()));
    // 44 + 20 = 64 ends exactly at the width, and rows 8 to 17 fit in 48, so this region is taken.
    SetRegion(44, 8, 20, 10);    // touches the right edge: accepted
    W().cmdCrop->click();
    EXPECT_TRUE(W().cmdCropFinished->isVisibleTo(&W()));
    // After the crop, the display is only the region, 20 pixels wide.
    EXPECT_EQ(20, W().bufDisplay->imageWidth());

    // An existing name is refused; the dialog comes again.
    dialogs.queueFile(image);
    dialogs.queueFile(dir.file("small.tif"));
    // The first name is the existing image and is refused. The dialog opens again, and small.tif
    // is written as small_ph.tif.
    W().cmdCropFinished->click();
    EXPECT_EQ("An existing file cannot be overwritten.\rType a new file name.", messages.records.back().text);
    EXPECT_EQ(20, model::images.ImageCols);
    EXPECT_EQ(10, model::images.ImageRows);
    // FullXMax is the last column index: 20 columns give 19.
    EXPECT_EQ(19, model::images.FullXMax);
    EXPECT_EQ("Image: small.tif (20 x 10)", gui::frmAnalysis().lblImageName->text().toStdString());
    EXPECT_EQ(dir.file("small_ph.tif"), model::files.PhaseImageFile);
    strandel::ReadResult r = strandel::ReadImage(dir.file("small_ph.tif"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(header, r.header);
    // Crop pixel (x, y) must equal pixel (44 + x, 8 + y) of the image before the crop; the matrix
    // is indexed as (column, row).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(before(44 + x, 8 + y), r.pixels[size_t(y) * 20 + x]);
}

TEST_F(EditorWindow, AFileHandedOverWhileTheCropIsSavedOpensAfterIt)
{
    const std::string image = dir.file("big_ph.tif"), other = dir.file("other_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.003,0.001,0");
    WriteSynthetic(other, 40, 30, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdCropImage->click();
    SetRegion(4, 8, 20, 10);
    W().cmdCrop->click();
    // A second start hands its file over while the saved crop lets the
    // windows repaint.
    bool handed = false;
    // A zero-interval timer fires whenever events are processed, so it can run while the save lets
    // the windows repaint.
    QTimer whileSaving;
    whileSaving.setInterval(0);
    QObject::connect(&whileSaving, &QTimer::timeout, [&] {
        // It waits until the current file names the crop being saved, so the handover lands during
        // the save and not before it, and the handed flag lets it hand over only once.
        if (handed || model::files.PhaseImageFile != dir.file("small_ph.tif")) return;
        handed = true;
        gui::ReceiveCommandLine(other);
    });
    whileSaving.start();
    dialogs.queueFile(dir.file("small.tif"));
    W().cmdCropFinished->click();
    // If the timer never fired, no events were processed during the save and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(handed);
    // The handed file is the current image, and the label names it.
    EXPECT_EQ(other, model::files.PhaseImageFile);
    EXPECT_EQ(40, model::images.ImageCols);
    EXPECT_EQ("Image: other_ph.tif (40 x 30)", gui::frmAnalysis().lblImageName->text().toStdString());
}

TEST_F(EditorWindow, BurnMaskWritesANewImageAndClearsTheMask)
{
    const std::string image = dir.file("src_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    const std::string header = model::files.ImageHeaderText;
    gui::frmAnalysis().cmdMask_Click();
    W().cmdCreateMask->click();
    SetRegion(10, 5, 20, 10);
    W().cmdAddMaskRegion->click();
    // Cancelling the save keeps the mask in memory only, shown as Current.
    dialogs.queueFileCancel();
    W().cmdMaskDone->click();
    EXPECT_EQ("Mask: Current", W().lblMask->text().toStdString());
    // burned.tif is written as burned_ph.tif with the source image's header.
    dialogs.queueFile(dir.file("burned.tif"));
    W().cmdBurnMask->click();
    EXPECT_FALSE(model::state.MaskInMemory);
    strandel::ReadResult r = strandel::ReadImage(dir.file("burned_ph.tif"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(header, r.header);
    // (10, 5) and (29, 14) are the corners of the masked region and become 128, while row 4, just
    // above it, keeps the source value.
    EXPECT_EQ(128, r.pixels[5 * 64 + 10]);
    EXPECT_EQ(128, r.pixels[14 * 64 + 29]);
    EXPECT_EQ(strandel::ReadImage(image).pixels[4 * 64 + 10], r.pixels[4 * 64 + 10]);
    EXPECT_EQ("Image: burned.tif (64 x 48)", gui::frmAnalysis().lblImageName->text().toStdString());
}

TEST_F(EditorWindow, BurnMaskWithoutASaveKeepsTheFileAndNamesTheImageCurrent)
{
    const std::string image = dir.file("src_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdMask_Click();
    W().cmdCreateMask->click();
    SetRegion(10, 5, 20, 10);
    W().cmdAddMaskRegion->click();
    // Both dialogs are cancelled: the mask is never saved, and the burned image is never written
    // to a file.
    dialogs.queueFileCancel();
    W().cmdMaskDone->click();
    dialogs.queueFileCancel();
    W().cmdBurnMask->click();
    EXPECT_FALSE(model::state.MaskInMemory);
    // The burn changes the pixels in memory, while PhaseImageFile still names the source file.
    EXPECT_EQ(128, model::images.PhaseImage(10, 5));   // burned in memory only
    EXPECT_EQ(image, model::files.PhaseImageFile);
    EXPECT_EQ("Current", model::files.DataSetName);
    EXPECT_EQ("Image: Current (64 x 48)", gui::frmAnalysis().lblImageName->text().toStdString());
}

TEST_F(EditorWindow, DomainNameDialogRefusesFileNameCharacters)
{
    FrmDomainName& d = frmDomainName();
    // A slash is refused: one message with that title, and DomainNameText is left as it was.
    d.txtDomainName->setText("a/b");
    model::maskPartition.DomainNameText = "unchanged";
    d.cmdOK_Click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Invalid Domain Name", messages.records[0].title);
    EXPECT_EQ("unchanged", model::maskPartition.DomainNameText);
    // With CurrentDomain at 4, the proposed number is 4 + 1 = 5, padded to three digits as Domain
    // 005. The text box is disabled while automatic numbering is on.
    model::maskPartition.CurrentDomain = 4;
    d.chkAutomaticallyNumberDomains->setChecked(true);
    EXPECT_EQ("Domain 005", d.txtDomainName->text().toStdString());
    EXPECT_FALSE(d.txtDomainName->isEnabled());
    d.cmdOK_Click();
    EXPECT_EQ("Domain 005", model::maskPartition.DomainNameText);
    // After OK had stored Domain 005, closing by the close box leaves DomainNameText empty.
    d.close();   // the close box cancels
    EXPECT_EQ("", model::maskPartition.DomainNameText);
}

TEST_F(EditorWindow, TiltOverOneDomainGivesTheDomainSizeAndRange)
{
    // A plane of 0.002 mils per column and 0.001 per row.
    const std::string image = dir.file("tilt_ph.tif");
    // The surface rises 0.002 per column and 0.001 per row, with a fringe of 0.5.
    WriteSynthetic(image, 320, 240, "plane:0.002,0.001,0", 0.5);
    const std::string partition = dir.file("tilt_par.txt");
    ASSERT_TRUE(WritePartitionFile(partition, {{40, 30, 100, 50, "Probe"}}, 320, 240));
    // Across the 100 by 50 domain, opposite corners are 99 columns and 49 rows apart: 0.002 * 99 +
    // 0.001 * 49 = 0.198 + 0.049 = 0.247.
    const double expected = 0.002 * 99 + 0.001 * 49;

    // Through the command-line analysis: its data file holds the domain's result.
    const std::string out = testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/sorvanta-analyze") + " --rotation None --base " + testsupport::Quoted(dir.file("base")) + " --partition " + testsupport::Quoted(partition) +
                                               " --domain 1 --save " + testsupport::Quoted(dir.file("tilt.dat")) + " " + testsupport::Quoted(image));
    // The file read is tilt_ab.dat, not the name passed with --save.
    const std::string data = testsupport::ReadText(dir.file("tilt_ab.dat"));
    EXPECT_NE(std::string::npos, data.find("Rows\t50")) << out;
    EXPECT_NE(std::string::npos, data.find("Columns\t100")) << out;
    // Header lines such as "Rows\t50" begin with a letter and are skipped. Each number on a line
    // that begins with a digit is counted and widens the range.
    double lo = 1e9, hi = -1e9;
    int values = 0;
    {
        std::istringstream in(data);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            double v;
            if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
            while (ls >> v) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                ++values;
            }
        }
    }
    // 100 * 50 = 5000 values, one for each pixel of the domain.
    EXPECT_EQ(5000, values);
    // The spread of the values must be within 0.01 of 0.247.
    EXPECT_NEAR(expected, hi - lo, 0.01);

    // Through the windows.
    Load(image);
    // The same partition, loaded through the windows and measured from the main window, must give
    // the same size and range.
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    dialogs.queueFile(partition);
    W().cmdLoadPartition->click();
    ASSERT_TRUE(model::state.PartitionInMemory);
    W().cmdReturn_Click();
    gui::FrmAnalysis& m = gui::frmAnalysis();
    m.cmbRotation->setCurrentIndex(0);
    // Index 0 is the file's only domain, Probe.
    m.cmbDomain->setCurrentIndex(0);
    m.cmdUnwrap_Click();
    EXPECT_EQ(100, model::images.ImageCols);
    EXPECT_EQ(50, model::images.ImageRows);
    EXPECT_NEAR(expected, model::state.ZRange, 0.01);
    // The range is printed with the file's ZFormat and looked for in the command-line output,
    // tying the two paths to one figure.
    EXPECT_NE(std::string::npos, out.find(core::FormatNumber(model::state.ZRange, model::files.ZFormat))) << out;
}

TEST_F(EditorWindow, MaskAndPartitionSavesAskBeforeReplacingTheNameWritten)
{
    const std::string image = dir.file("part3_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    // One-byte files already sit at the names the mask and partition saves will write.
    testsupport::WriteBytes(dir.file("part3_msk.tif"), {'k'});
    testsupport::WriteBytes(dir.file("part3_par.txt"), {'k'});

    gui::frmAnalysis().cmdMask_Click();
    W().cmdCreateMask->click();
    SetRegion(10, 5, 20, 10);
    W().cmdAddMaskRegion->click();
    // "part3.tif" is written as part3_msk.tif: asked about; No brings the dialog back, then cancel.
    dialogs.queueFile(dir.file("part3.tif"));
    // The dialog answers part3.tif, the question is answered No, and the dialog opens again and is
    // cancelled. The existing file keeps its byte, and the mask stays Current.
    dialogs.queueFileCancel();
    messages.queue(platform::kAnsNo);
    W().cmdMaskDone->click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("part3_msk.tif already exists.\rDo you want to replace it?", messages.records[0].text);
    EXPECT_EQ(36, messages.records[0].style);
    // Two file requests: the first, and the one repeated after No.
    EXPECT_EQ(2u, dialogs.fileRequests.size());
    EXPECT_EQ("k", testsupport::ReadText(dir.file("part3_msk.tif")));
    EXPECT_EQ("Mask: Current", W().lblMask->text().toStdString());

    // Yes replaces it.
    W().cmdClearMask->click();
    // A new mask is drawn over the same region, and Yes replaces the one-byte file with a readable
    // mask image.
    W().cmdCreateMask->click();
    SetRegion(10, 5, 20, 10);
    W().cmdAddMaskRegion->click();
    dialogs.queueFile(dir.file("part3.tif"));
    messages.queue(platform::kAnsYes);
    W().cmdMaskDone->click();
    EXPECT_EQ("Mask: part3_msk.tif", W().lblMask->text().toStdString());
    EXPECT_EQ(0, strandel::ReadImage(dir.file("part3_msk.tif")).status);
    W().cmdClearMask->click();

    // The partition's Finished asks the same way.
    W().cmdReturn->click();
    // The partition commands are reached the same way as in the other tests, by Crop and then
    // Partition and Crop.
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    W().cmdCreatePartition->click();
    FrmDomainName::ModalHook() = [](FrmDomainName& d) { d.cmdOK_Click(); };
    SetRegion(10, 5, 20, 10);
    W().cmdAddPartitionDomain->click();
    // Earlier records are dropped so that the count below sees only the partition's question.
    messages.records.clear();
    // The answers are taken in order: the file name, No to the question, then a cancelled dialog.
    dialogs.queueFile(dir.file("part3.txt"));
    messages.queue(platform::kAnsNo);
    dialogs.queueFileCancel();
    W().cmdPartitionDone->click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("part3_par.txt already exists.\rDo you want to replace it?", messages.records[0].text);
    EXPECT_EQ("k", testsupport::ReadText(dir.file("part3_par.txt")));
    EXPECT_EQ("Partition: Current", W().lblPartition->text().toStdString());
}

TEST_F(EditorWindow, DomainNameDialogRefusesTheNamesThePartitionLoaderRefuses)
{
    FrmDomainName& d = frmDomainName();
    // The dialog is shown and driven by real key and mouse events, not by calling its handlers.
    d.show();
    model::maskPartition.DomainNameText = "unchanged";
    d.txtDomainName->clear();
    // A pair of dots is refused here just as the partition loader refuses it.
    QTest::keyClicks(d.txtDomainName, "a..b");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Invalid Domain Name", messages.records[0].title);
    EXPECT_EQ("unchanged", model::maskPartition.DomainNameText);
    // After a refusal, the dialog stays open for a new name.
    EXPECT_TRUE(d.isVisible());

    // Dots that are not a pair are a name like any other, and load again.
    d.txtDomainName->clear();
    // Single dots are allowed, so no second message is shown and the name is stored.
    QTest::keyClicks(d.txtDomainName, "v1.2 left");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_EQ(1u, messages.records.size());
    ASSERT_EQ("v1.2 left", model::maskPartition.DomainNameText);
    // The name is written into partition text for a 10 by 10 image and parsed back; it must load
    // again.
    const PartitionRead r =
        ParsePartitionText(FormatPartitionFile({{1, 2, 3, 4, model::maskPartition.DomainNameText}}, 10, 10), 10, 10);
    EXPECT_EQ(PartitionRead::Ok, r.status) << r.reason;
}

TEST_F(EditorWindow, LoadingAnotherImageEndsTheOpenEditorOperation)
{
    const std::string small = dir.file("small_ph.tif"), large = dir.file("large_ph.tif");
    WriteSynthetic(small, 200, 150, "plane:0.001,0,0");
    WriteSynthetic(large, 400, 300, "plane:0.001,0,0");
    Load(small);
    gui::FrmAnalysis& m = gui::frmAnalysis();
    // The main window is shown so that the mouse click reaches its Load command.
    m.show();
    m.cmdMask_Click();
    W().cmdCreateMask->click();
    ASSERT_TRUE(W().cmdAddMaskRegion->isVisibleTo(&W()));

    // The user keeps the operation: the new image is not loaded.
    dialogs.queueFile(large);
    // No keeps the mask operation: the image stays 200 columns wide, and Add is still offered.
    messages.queue(platform::kAnsNo);
    QTest::mouseClick(m.cmdLoadFile, Qt::LeftButton);
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("The MASK operation of the phase image window is not complete.\rCancel it and load the new image?",
              messages.records[0].text);
    EXPECT_EQ(36, messages.records[0].style);
    EXPECT_EQ(200, model::images.ImageCols);
    EXPECT_TRUE(W().cmdAddMaskRegion->isVisibleTo(&W()));

    // Yes ends it and loads the image; a new mask is drawn and written at the new size.
    dialogs.queueFile(large);
    // Yes ends the mask operation and loads the 400 by 300 image, and the editor returns to Create
    // Mask.
    messages.queue(platform::kAnsYes);
    QTest::mouseClick(m.cmdLoadFile, Qt::LeftButton);
    EXPECT_EQ(400, model::images.ImageCols);
    EXPECT_FALSE(W().cmdAddMaskRegion->isVisibleTo(&W()));
    ASSERT_TRUE(W().cmdCreateMask->isVisibleTo(&W()));
    W().cmdCreateMask->click();
    // The centre bar's maximum follows the new width of 400.
    EXPECT_EQ(400, W().hscCenterX->maximum());
    messages.records.clear();
    // Columns 300 to 349 and rows 200 to 249 lie outside the old 200 by 150 image, so no message
    // shows the region is checked against the new size.
    SetRegion(300, 200, 50, 50);   // inside the new picture only
    W().cmdAddMaskRegion->click();
    EXPECT_TRUE(messages.records.empty());
    dialogs.queueFile(dir.file("large.tif"));
    W().cmdMaskDone->click();
    strandel::ReadResult r = strandel::ReadImage(dir.file("large_msk.tif"));
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(400, r.cols);
    EXPECT_EQ(300, r.rows);
    // Pixel (300, 200), at index 200 * 400 + 300, is zero, so the region is written at the new
    // size.
    EXPECT_EQ(0, r.pixels[size_t(200) * 400 + 300]);
}

TEST_F(EditorWindow, LoadingAnotherImageEndsAPartitionOrCropBeingDrawn)
{
    const std::string small = dir.file("small_ph.tif"), large = dir.file("large_ph.tif");
    WriteSynthetic(small, 200, 150, "plane:0.001,0,0");
    WriteSynthetic(large, 400, 300, "plane:0.001,0,0");
    Load(small);
    gui::FrmAnalysis& m = gui::frmAnalysis();
    m.cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    W().cmdCreatePartition->click();
    FrmDomainName::ModalHook() = [](FrmDomainName& d) { d.cmdOK_Click(); };
    SetRegion(10, 10, 20, 20);
    W().cmdAddPartitionDomain->click();
    // While the partition is being drawn, the main window already lists its domain.
    ASSERT_EQ(1, m.cmbDomain->count());
    // Yes is queued for the question the load asks about the unfinished partition.
    messages.queue(platform::kAnsYes);
    Load(large);
    EXPECT_EQ("The PARTITION operation of the phase image window is not complete.\rCancel it and load the new image?",
              messages.records.at(0).text);
    // The drawn domain is gone from both lists, edit mode is off, and the editor is back at the
    // crop choice.
    EXPECT_EQ(0, m.cmbDomain->count());
    EXPECT_EQ(0, W().cmbDomains->count());
    EXPECT_FALSE(model::maskPartition.RoiEditMode);
    EXPECT_FALSE(W().cmdAddPartitionDomain->isVisibleTo(&W()));
    EXPECT_TRUE(W().cmdCropImage->isVisibleTo(&W()));

    // A crop made but not finished is undone.
    W().cmdCropImage->click();
    SetRegion(10, 10, 50, 40);
    W().cmdCrop->click();
    ASSERT_TRUE(W().cmdCropFinished->isVisibleTo(&W()));
    messages.queue(platform::kAnsYes);
    // Loading while a crop awaits Finished undoes the crop: the display is 200 wide again.
    Load(small);
    EXPECT_FALSE(W().cmdCropFinished->isVisibleTo(&W()));
    EXPECT_TRUE(W().cmdCropImage->isVisibleTo(&W()));
    EXPECT_EQ(200, W().bufDisplay->imageWidth());
    EXPECT_EQ(200, model::images.ImageCols);
}

TEST_F(EditorWindow, CtrlHeldOnASizeBarLinksTheTwoSizesFromTheKeyboard)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 200, 150, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdMask_Click();
    W().cmdCreateMask->click();
    W().show();
    W().activateWindow();
    // The window must be active so that the key events below reach the focused bar; kHangMs bounds
    // the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W(), testsupport::kHangMs));
    QScrollBar* bar = W().hscSizeX;
    // A click near the right end of the bar gives it focus. Both values are read after the click,
    // so any step the click made is already counted in x.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 3, bar->height() / 2));
    ASSERT_EQ(bar, QApplication::focusWidget());
    const int x = bar->value(), y = W().hscSizeY->value();
    // The two sizes must differ, or linking them would not show.
    ASSERT_NE(x, y);

    // Without Ctrl the height stays; with Ctrl held it follows the width.
    QTest::keyClick(W().windowHandle(), Qt::Key_Right);
    EXPECT_EQ(x + 1, bar->value());
    EXPECT_EQ(y, W().hscSizeY->value());
    // Control is pressed as its own key and held across the Right key, then released, as a user
    // would do.
    QTest::keyPress(W().windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(W().windowHandle(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(x + 2, bar->value());
    EXPECT_EQ(x + 2, W().hscSizeY->value());
    // The linked height also sets the region's height.
    EXPECT_EQ(x + 2, W().bufDisplay->roiHeight());
    QTest::keyRelease(W().windowHandle(), Qt::Key_Control, Qt::NoModifier);
    QTest::keyClick(W().windowHandle(), Qt::Key_Right);
    EXPECT_EQ(x + 3, bar->value());
    EXPECT_EQ(x + 2, W().hscSizeY->value());
}

TEST_F(EditorWindow, EnterInTheDomainNameBoxRunsOkOnce)
{
    FrmDomainName& d = frmDomainName();
    d.show();
    d.txtDomainName->clear();
    QTest::keyClicks(d.txtDomainName, "a?b");
    // Return on a refused name gives exactly one message and leaves the dialog open.
    QTest::keyClick(d.txtDomainName, Qt::Key_Return);
    EXPECT_EQ(1u, messages.records.size());
    EXPECT_TRUE(d.isVisible());
    d.txtDomainName->clear();
    QTest::keyClicks(d.txtDomainName, "Left");
    // Keypad Enter runs OK once: no new message, the name is stored, and the dialog closes.
    QTest::keyClick(d.txtDomainName, Qt::Key_Enter);
    EXPECT_EQ(1u, messages.records.size());
    EXPECT_EQ("Left", model::maskPartition.DomainNameText);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(EditorWindow, ControlsAreReadByTheirCaptionOrTheLabelBesideThem)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdCrop_Click();
    W().cmdPartitionAndCrop->click();
    W().cmdCreatePartition->click();
    // An empty string means every control in the window could be read by a name.
    EXPECT_EQ("", testsupport::UnreadableControls(&W()));
    EXPECT_EQ("Size X", testsupport::AccessibleName(W().hscSizeX));
    EXPECT_EQ("Domain Select", testsupport::AccessibleName(W().cmbDomains));
    W().hscSizeX->setValue(20);
    // The label's accessible name includes the bar's current value after the caption.
    EXPECT_EQ("Size X  20", testsupport::AccessibleName(W().lblSizeX));
    EXPECT_EQ("", testsupport::UnreadableControls(&frmDomainName()));

    EXPECT_EQ("", testsupport::UnreadableControls(&frmCropDomains()));
    EXPECT_EQ("", testsupport::UnreadableControls(&gui::frmBurnMask()));
}

TEST_F(EditorWindow, EveryCommandHasItsOwnMnemonicAndAltWorksIt)
{
    // Accessibility is installed before any role or name is queried.
    platform::InstallAccessibility();
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    QTest::mouseClick(gui::frmAnalysis().cmdMask, Qt::LeftButton);
    ASSERT_TRUE(W().isVisible());
    EXPECT_EQ(QAccessible::Window, testsupport::AccessibleRole(&W()));
    EXPECT_EQ(QAccessible::Dialog, testsupport::AccessibleRole(&frmDomainName()));
    EXPECT_EQ("", testsupport::CodeNamedElements(&W()));
    // Each mode shows its own buttons; one caption keeps one key in all.
    EXPECT_EQ("", testsupport::MnemonicFaults(&W(), true));
    EXPECT_EQ("", testsupport::MnemonicFaults(&frmDomainName()));
    EXPECT_EQ("", testsupport::MnemonicFaults(&frmCropDomains()));
    EXPECT_EQ("", testsupport::MnemonicFaults(&gui::frmBurnMask(), true));

    // Alt+C starts a mask as the click would.
    W().activateWindow();
    QApplication::setActiveWindow(&W());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W(), testsupport::kHangMs));
    // Alt+C works the Create Mask command, shown by the centre bar appearing.
    QTest::keyClick(&W(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return W().hscCenterX->isVisibleTo(&W()); }));
}

TEST_F(EditorWindow, ClicksOnTheIdlePictureAfterACropSayNothing)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 200, 150, "plane:0.001,0,0");
    Load(image);
    gui::frmAnalysis().cmdCrop_Click();
    W().show();
    W().cmdCropImage->click();
    platform::PictureBuffer* pic = W().bufDisplay;
    // The pointer rests inside the region when Crop is pressed from the keyboard.
    QTest::mouseMove(pic, QPoint(100, 75));
    W().cmdCrop->setFocus();
    QTest::keyClick(W().cmdCrop, Qt::Key_Space);
    ASSERT_TRUE(W().cmdCropFinished->isVisibleTo(&W()));
    const QSize window = W().size();
    // The crop's save is cancelled; the picture stays at the cropped size.
    dialogs.queueFileCancel();
    W().cmdCropFinished->click();
    // The picture control is the cropped picture's size (no blank band) and the window keeps its size.
    EXPECT_EQ(QSize(pic->imageWidth(), pic->imageHeight()), pic->size());
    EXPECT_EQ(window, W().size());
    messages.records.clear();
    // Each click lands inside the cropped picture; none may show a message.
    for (QPoint p : {QPoint(5, 5), QPoint(50, 30), QPoint(90, 70)}) {
        QTest::mouseMove(pic, p);
        QTest::mouseClick(pic, Qt::LeftButton, Qt::NoModifier, p);
    }
    // gtest builds the streamed text only when the check fails, so front() runs only when records
    // holds an entry.
    EXPECT_TRUE(messages.records.empty()) << messages.records.front().text;
}

TEST_F(EditorWindow, OpensMaximisedInBothModes)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 200, 150, "plane:0.001,0,0");
    Load(image);
    QTest::mouseClick(gui::frmAnalysis().cmdCrop, Qt::LeftButton);
    ASSERT_TRUE(W().isVisible());
    // Crop mode opens maximised. After showNormal and hide, Mask mode must open maximised again.
    EXPECT_TRUE(W().isMaximized());
    W().cmdReturn->click();
    W().showNormal();
    W().hide();
    QTest::mouseClick(gui::frmAnalysis().cmdMask, Qt::LeftButton);
    EXPECT_TRUE(W().isMaximized());
}

namespace {

// Counts the changes of a window into the maximised state.
struct MaximiseCounter : QObject {
    // Each change into the maximised state adds one to this count.
    int count = 0;
    // Only window-state changes after which the widget is maximised are counted. Returning false
    // lets each event go on to the window.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::WindowStateChange && static_cast<QWidget*>(o)->isMaximized()) ++count;
        return false;
    }
};

} // namespace

TEST_F(EditorWindow, EveryOpeningAsksForTheMaximisedState)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 200, 150, "plane:0.001,0,0");
    Load(image);
    MaximiseCounter counter;
    // Mask, then Crop, then Mask again, so a repeated opening is checked too.
    QPushButton* open[] = {gui::frmAnalysis().cmdMask, gui::frmAnalysis().cmdCrop, gui::frmAnalysis().cmdMask};
    for (int i = 0; i < 3; ++i) {
        counter.count = 0;
        // The filter is in place only for the duration of each click, and processEvents lets the
        // state change arrive before it is removed.
        W().installEventFilter(&counter);
        QTest::mouseClick(open[i], Qt::LeftButton);
        QApplication::processEvents();
        W().removeEventFilter(&counter);
        ASSERT_TRUE(W().isVisible()) << i;
        // The request goes out with each opening, not only with the first.
        EXPECT_GE(counter.count, 1) << i;
        EXPECT_TRUE(W().isMaximized()) << i;
        // The frame must fit within the screen's available area.
        EXPECT_TRUE(W().screen()->availableGeometry().contains(W().frameGeometry()))
            << i << " " << W().frameGeometry().x() << "," << W().frameGeometry().y() << " "
            << W().frameGeometry().width() << "x" << W().frameGeometry().height();
        QTest::mouseClick(W().cmdReturn, Qt::LeftButton);
        ASSERT_FALSE(W().isVisible()) << i;
    }
}

TEST_F(EditorWindow, ClearPartitionLeavesNoDomainOutlineOnEitherPicture)
{
    const std::string image = dir.file("wafer_ph.tif");
    WriteSynthetic(image, 320, 240, "plane:0.001,0,0");
    const std::string partition = dir.file("wafer_par.txt");
    // Two 100 by 50 domains side by side in a 320 by 240 image.
    ASSERT_TRUE(WritePartitionFile(partition, {{40, 30, 100, 50, "Left"}, {180, 30, 100, 50, "Right"}}, 320, 240));
    Load(image);
    gui::FrmAnalysis& m = gui::frmAnalysis();
    QTest::mouseClick(m.cmdCrop, Qt::LeftButton);
    QTest::mouseClick(W().cmdPartitionAndCrop, Qt::LeftButton);
    dialogs.queueFile(partition);
    QTest::mouseClick(W().cmdLoadPartition, Qt::LeftButton);
    ASSERT_TRUE(model::state.PartitionInMemory);
    // Return shows a domain region in the main window, and reopening the editor shows it there
    // too.
    QTest::mouseClick(W().cmdReturn, Qt::LeftButton);
    ASSERT_TRUE(m.Picbuf1->regionVisible());
    QTest::mouseClick(m.cmdCrop, Qt::LeftButton);
    ASSERT_TRUE(W().bufDisplay->regionVisible());

    QTest::mouseClick(W().cmdClearPartition, Qt::LeftButton);
    EXPECT_FALSE(model::state.PartitionInMemory);
    EXPECT_FALSE(W().bufDisplay->regionVisible());
    EXPECT_FALSE(m.Picbuf1->regionVisible());
    // The outline pixels drawn into the picture are gone too.
    EXPECT_EQ(model::images.PhaseImage(40, 30), W().bufDisplay->pixels()[30 * 320 + 40]);
    EXPECT_EQ(model::images.PhaseImage(40, 30), m.Picbuf1->pixels()[30 * 320 + 40]);
}

TEST_F(EditorWindow, ButtonCaptionsKeepClearOfTheButtonsEdges)
{
    const std::string image = dir.file("part_ph.tif");
    WriteSynthetic(image, 200, 150, "plane:0.001,0,0");
    Load(image);
    QTest::mouseClick(gui::frmAnalysis().cmdMask, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(W().cmdReturn->isVisible());
    // In the program's font, and in fonts the user gives the whole program
    // after the window was made: a bolder one at the same size, a larger one.
    const auto room = [](const QPushButton* b) {
        QString caption = b->text();
        // The pattern removes each & not followed by another &, so "&Load" becomes "Load" and "&&"
        // becomes "&".
        caption.remove(QRegularExpression("&(?!&)"));
        return (b->width() - b->fontMetrics().horizontalAdvance(caption)) / 2;
    };
    // A visible button with less room than one average character on each side is a fault.
    const auto allClear = [&] {
        for (const QPushButton* b : W().findChildren<QPushButton*>())
            if (b->isVisible() && room(b) < b->fontMetrics().averageCharWidth()) return false;
        return true;
    };
    const testsupport::FontsGivenLater later;
    for (const QFont& font : later.fonts()) {
        SCOPED_TRACE(font.toString().toStdString());
        // The font is set for the whole application after the window was made.
        QApplication::setFont(font);
        // The font reaches the window's controls, then the window lays
        // itself out anew.
        testsupport::WaitUntil([&] { return W().cmdReturn->font() == font && allClear(); });
        for (QPushButton* b : W().findChildren<QPushButton*>())
            if (b->isVisible())
                EXPECT_GE(room(b), b->fontMetrics().averageCharWidth()) << b->text().toStdString();
    }
}

// A file that is there but cannot be read at all (a folder or a pipe in its
// place) is refused by each load with the system's reason naming it, not as a
// file of the wrong kind or with no reason; nothing in memory changes.
TEST_F(EditorWindow, ALoadOfAFileThatCannotBeReadNamesItAndWhy)
{
    testsupport::HangGuard guard(300);   // a pipe that would be waited on ends the test, not the run
    const std::string image = dir.file("wafer_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    const std::string folderMask = dir.file("held_msk.tif"), pipePartition = dir.file("held_par.txt"),
                      folderImage = dir.file("held_ph.tif"), pipeImage = dir.file("piped_ph.tif");
    // A folder and a pipe sit at the names the mask, partition and image loads will read.
    std::filesystem::create_directory(folderMask);
    std::filesystem::create_directory(folderImage);
    ASSERT_EQ(0, ::mkfifo(pipePartition.c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(pipeImage.c_str(), 0600));
    gui::FrmAnalysis& main = gui::frmAnalysis();
    // For each case, open puts the windows in the state that offers the command and returns the
    // button to click.
    const struct {
        const char* load;
        std::string file;
        std::function<QPushButton*()> open;   // the command, in the state that offers it
        const char* title;
    } cases[] = {
        {"mask", folderMask, [&] { main.cmdMask_Click(); return W().cmdLoadMask; }, "Load Mask Error"},
        {"partition", pipePartition,
         [&] {
             main.cmdCrop_Click();
             W().cmdPartitionAndCrop->click();
             return W().cmdLoadPartition;
         },
         "Load Partition Error"},
        {"folder as image", folderImage, [&] { return main.cmdLoadFile; }, "Load Phase Image"},
        {"pipe as image", pipeImage, [&] { return main.cmdLoadFile; }, "Load Phase Image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        QPushButton* command = c.open();
        messages.records.clear();
        dialogs.queueFile(c.file);
        QTest::mouseClick(command, Qt::LeftButton);
        ASSERT_EQ(1u, messages.records.size());
        // The message names the file and says it is not a regular file.
        EXPECT_EQ("The file cannot be opened.\r" + c.file + " is not a regular file.", messages.records[0].text);
        EXPECT_EQ(c.title, messages.records[0].title);
        // No load changes what is in memory: no mask, no partition, and the same image.
        EXPECT_FALSE(model::state.MaskInMemory);
        EXPECT_FALSE(model::state.PartitionInMemory);
        EXPECT_EQ(image, model::files.PhaseImageFile);
        // The editor is closed so that the next case starts from the main window.
        if (W().isVisible()) W().cmdReturn_Click();
    }
}

// A file chosen in the dialog that is gone by the time it is read (moved or
// deleted meanwhile) is refused by each load naming it and the system's
// reason, never as a file of the wrong kind or as a file left unnamed;
// nothing in memory changes.
TEST_F(EditorWindow, ALoadOfAFileThatIsGoneNamesItAndWhy)
{
    const std::string image = dir.file("wafer_ph.tif");
    WriteSynthetic(image, 64, 48, "plane:0.001,0,0");
    Load(image);
    gui::FrmAnalysis& main = gui::frmAnalysis();
    const struct {
        const char* load;
        std::string file;
        std::function<QPushButton*()> open;   // the command, in the state that offers it
        const char* title;
    } cases[] = {
        {"mask", dir.file("gone_msk.tif"), [&] { main.cmdMask_Click(); return W().cmdLoadMask; }, "Load Mask Error"},
        {"partition", dir.file("gone_par.txt"),
         [&] {
             main.cmdCrop_Click();
             W().cmdPartitionAndCrop->click();
             return W().cmdLoadPartition;
         },
         "Load Partition Error"},
        {"image", dir.file("gone_ph.tif"), [&] { return main.cmdLoadFile; }, "Load Phase Image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        QPushButton* command = c.open();
        messages.records.clear();
        dialogs.queueFile(c.file);
        // A refused load offers the dialog again, and this cancel ends it.
        dialogs.queueFileCancel();   // a dialog offered again is cancelled
        QTest::mouseClick(command, Qt::LeftButton);
        ASSERT_EQ(1u, messages.records.size());
        EXPECT_NE(std::string::npos, messages.records[0].text.find(c.file)) << messages.records[0].text;
        // The system's own text for a missing file must appear in the message.
        EXPECT_NE(std::string::npos, messages.records[0].text.find(std::strerror(ENOENT))) << messages.records[0].text;
        EXPECT_EQ(c.title, messages.records[0].title);
        EXPECT_FALSE(model::state.MaskInMemory);
        EXPECT_FALSE(model::state.PartitionInMemory);
        EXPECT_EQ(image, model::files.PhaseImageFile);
        // Unused answers are dropped so that they do not reach the next case.
        dialogs.fileAnswers.clear();
        if (W().isVisible()) W().cmdReturn_Click();
    }
}
