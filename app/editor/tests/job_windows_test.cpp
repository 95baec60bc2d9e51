// The crop-domains and burn-mask windows driven through their controls.
#include "app/core/gui/frm_analysis.h"
#include "app/core/gui/windows.h"
#include "app/editor/core/partition_file.h"
#include "app/editor/gui/frm_jobs.h"
#include "app/editor/gui/frm_phase_image.h"
#include "editor_test_util.h"
#include "platform/dialogs.h"
#include "platform/folderjobs.h"
#include "platform/listboxes.h"
#include "platform/messages.h"

#include "testsupport/accessible_names.h"
#include "testsupport/offscreen_app.h"
#include "testsupport/windows/standin_windows.h"

#include <cerrno>
#include <cstring>
#include <QTest>

#include <filesystem>
#include <functional>
#include <set>

using namespace editor;

namespace {

// Each test gets an offscreen application, fresh base, source and destination folders, and a
// message recorder, so message boxes become records instead of waiting for a click.
class JobWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object; the offscreen one lets tests show windows without a
        // display.
        testsupport::OffscreenApp();
        // The base folder is set first; the results folder asked for next is created so it exists
        // before any window opens.
        platform::SetBaseFolder(base.path().string());
        std::filesystem::create_directories(platform::ResultsFolder());
        testsupport::standins::InstallStandinWindows();
        InstallEditorWindows();
        // The current image is 64 x 48, the size each folder image must match to be processed.
        edtest::MakeCurrentImage(64, 48);
        model::files.ImageFileFormat = "TIF";
    }
    void TearDown() override
    {
        // Job windows go first, then the analysis window if one was made, then the rest.
        DestroyJobWindows();
        if (gui::frmAnalysisExists()) delete &gui::frmAnalysis();
        gui::DestroyWindows();
    }
    // Three temporary folders per test: base for the platform's folders, src and dst for the jobs.
    testsupport::TempDir base{"base"}, src{"src"}, dst{"dst"};
    // Records each message box with its text and title; tests read the last record.
    platform::ScriptedMessages messages;
};

} // namespace

TEST_F(JobWindows, CropDomainsFolderRunShowsTheCountAndTheSkippedList)
{
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2);
    edtest::WriteTiff(src.file("c_ph.tif"), 32, 32, 3);
    FrmPhaseImage& editor = frmPhaseImage();
    // The two domains are stored in the partition for a 64 x 48 image and listed in the editor's
    // combo box.
    StorePartition(model::maskPartition, {{2, 3, 20, 10, "Left"}, {30, 8, 16, 12, "Right"}}, 64, 48);
    editor.cmbDomains->addItems({"Left", "Right"});

    FrmCropDomains& w = frmCropDomains();
    w.DirSource->setPath(QString::fromStdString(src.path().string()));
    // Choosing a source also sets the destination to it.
    EXPECT_EQ(w.DirSource->path(), w.DirDestination->path());   // the destination follows
    // The count covers every phase image found, c included, although its size will get it skipped.
    EXPECT_EQ("Phase Image Count: 3", w.lblPhaseImageCount->text().toStdString());
    // A destination apart from the source, so the outputs don't mix with the images read.
    w.DirDestination->setPath(QString::fromStdString(dst.path().string()));
    w.cmdProcess->click();
    // Processed over found: c was skipped.
    EXPECT_EQ("Number of Images Processed: 2/3", w.lblNumberOfImagesProcessed->text().toStdString());
    // After the run the view button shows because a file was skipped, the progress bar is hidden
    // and Process is enabled again.
    EXPECT_TRUE(w.cmdViewUnprocessedFiles->isVisibleTo(&w));
    EXPECT_FALSE(w.ProgressBar1->isVisibleTo(&w));
    EXPECT_TRUE(w.cmdProcess->isEnabled());
    // The view button shows the skipped list in a message box.
    w.cmdViewUnprocessedFiles->click();
    ASSERT_FALSE(messages.records.empty());
    EXPECT_EQ("c_ph.tif: Its size (32 x 32) is not that of the current image (64 x 48).\r",
              messages.records.back().text);
    EXPECT_EQ("Unprocessed File List", messages.records.back().title);
    for (const char* f : {"a_Left_ph.tif", "a_Right_ph.tif", "b_Left_ph.tif", "b_Right_ph.tif"})
        EXPECT_TRUE(std::filesystem::exists(dst.file(f))) << f;

    // Changing an output option resets the result.
    w.chkCreateDomainSubfolders->setChecked(true);
    // The counter drops back to 0 with no total, and the view button hides.
    EXPECT_EQ("Number of Images Processed: 0", w.lblNumberOfImagesProcessed->text().toStdString());
    EXPECT_FALSE(w.cmdViewUnprocessedFiles->isVisibleTo(&w));
    // Phase-image subfolders clear domain subfolders and allow the domain-name-only rule.
    w.chkCreatePhaseImageSubfolders->setChecked(true);
    EXPECT_FALSE(w.chkCreateDomainSubfolders->isChecked());
    // With per-image folders each image's cut can keep the plain domain name without clashing.
    EXPECT_TRUE(w.optUseDomainName->isEnabled());
    w.optUseDomainName->setChecked(true);
    // Clearing image subfolders moves the naming back to AppendDomainName and disables
    // UseDomainName: without per-image folders, every image's cut of one domain would get the same
    // name.
    w.chkCreatePhaseImageSubfolders->setChecked(false);
    EXPECT_TRUE(w.optAppendDomainName->isChecked());
    EXPECT_FALSE(w.optUseDomainName->isEnabled());
    // Current image mode.
    w.chkCurrentPhaseImage->setChecked(true);
    EXPECT_EQ("Phase Image Count: n/a", w.lblPhaseImageCount->text().toStdString());
    // The source folder control is disabled in current-image mode.
    EXPECT_FALSE(w.DirSource->isEnabled());
}

// A folder run that processed none of its images has no list to view: its
// message names the folder and says why each image was not processed.
TEST_F(JobWindows, CropDomainsThatProcessedNoImageSaysWhyForEach)
{
    // a has another size and b a header that breaks off, so neither one is processed.
    edtest::WriteTiff(src.file("a_ph.tif"), 40, 30, 1);
    std::string broken = edtest::kHeader;
    broken.replace(broken.find("0.5"), 3, "ten");
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2, broken);
    StorePartition(model::maskPartition, {{2, 3, 20, 10, "Left"}}, 64, 48);
    frmPhaseImage().cmbDomains->addItems({"Left"});

    FrmCropDomains& w = frmCropDomains();
    w.DirSource->setPath(QString::fromStdString(src.path().string()));
    w.DirDestination->setPath(QString::fromStdString(dst.path().string()));
    // With no image processed, the reasons come straight in a message box that names the folder.
    w.cmdProcess->click();
    ASSERT_FALSE(messages.records.empty());
    EXPECT_EQ("Unprocessed File List", messages.records.back().title);
    EXPECT_EQ("None of the phase images in this folder were processed.\r" + src.path().string() +
                  "\ra_ph.tif: Its size (40 x 30) is not that of the current image (64 x 48).\r"
                  "b_ph.tif: The file cannot be opened. Invalid file format.\r",
              messages.records.back().text);
    // No list is left to view afterwards.
    EXPECT_FALSE(w.cmdViewUnprocessedFiles->isVisibleTo(&w));
}

TEST_F(JobWindows, BurnMaskRefusesTheSourceFolderAsDestination)
{
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    const auto before = testsupport::ReadBytes(src.file("a_ph.tif"));
    model::images.MaskImage.create(64, 48, 0);
    model::state.MaskInMemory = true;
    FrmBurnMask& w = frmBurnMask();
    // Only the source is set; the destination follows it, so Process aims at the source folder.
    w.DirSource->setPath(QString::fromStdString(src.path().string()));
    // Refused with the output path error, and the source stays byte for byte.
    w.cmdProcess->click();
    ASSERT_FALSE(messages.records.empty());
    EXPECT_EQ("Output Path Error", messages.records.back().title);
    EXPECT_EQ(before, testsupport::ReadBytes(src.file("a_ph.tif")));

    // With the masked subfolder the output goes to src/Masked/a_ph.tif, which does not replace the
    // source.
    w.chkCreateMaskedSubfolder->setChecked(true);
    w.cmdProcess->click();
    EXPECT_EQ("Number of Images Processed: 1/1", w.lblNumberOfImagesProcessed->text().toStdString());
    strandel::ReadResult r = strandel::ReadImage(src.file("Masked/a_ph.tif"));
    ASSERT_EQ(0, r.status);
    // The mask is all zero, so every output pixel is 128.
    for (uint8_t v : r.pixels) ASSERT_EQ(128, v);
    EXPECT_EQ(before, testsupport::ReadBytes(src.file("a_ph.tif")));
}

TEST_F(JobWindows, BrowseButtonsTakeAnExistingFolderOnly)
{
    // Scripted dialogs answer with queued folders and record each request.
    platform::ScriptedDialogs dialogs;
    FrmBurnMask& w = frmBurnMask();
    w.DirSource->setPath(QString::fromStdString(src.path().string()));
    const QString source = w.DirSource->path();

    // The next folder dialog answers with dst.
    dialogs.queueFolder(dst.path().string());
    w.cmdBrowseDestinationPath->click();
    ASSERT_EQ(1u, dialogs.folderRequests.size());
    // The destination browse opens at the source folder with its own prompt.
    EXPECT_EQ(source.toStdString(), dialogs.folderRequests[0].initialFolder);
    EXPECT_EQ("Select the destination folder for the burned phase images:", dialogs.folderRequests[0].prompt);
    // The chosen folder is stored in canonical form.
    EXPECT_EQ(QString::fromStdString(platform::CanonicalPath(dst.path().string())), w.DirDestination->path());

    // A folder that is gone is refused and the source stays; a cancel changes nothing.
    const std::string gone = dst.file("gone");
    dialogs.queueFolder(gone);
    w.cmdBrowseSourcePath->click();
    ASSERT_FALSE(messages.records.empty());
    // The refusal quotes the system's text for a missing entry.
    EXPECT_EQ("The folder cannot be opened.\rCannot open " + gone + ": " + std::strerror(ENOENT) + ".",
              messages.records.back().text);
    EXPECT_EQ("Folder Access Error", messages.records.back().title);
    EXPECT_EQ(source, w.DirSource->path());
    // Nothing is queued, so this click is a cancel and the source stays.
    w.cmdBrowseSourcePath->click();
    EXPECT_EQ(source, w.DirSource->path());
    // Three dialogs in all: the destination, the refused folder and the cancel.
    EXPECT_EQ(3u, dialogs.folderRequests.size());
}

TEST_F(JobWindows, BothWindowsFitTheScreenAndNameBothFolders)
{
    platform::ScriptedDialogs dialogs;
    // A folder with a space in its name.
    std::filesystem::create_directories(src.path() / "Lot 7");
    for (QWidget* w : std::initializer_list<QWidget*>{&frmCropDomains(), &frmBurnMask()}) {
        w->show();
        // 1024 x 768 less the title bar and the taskbar.
        EXPECT_LE(w->frameGeometry().height(), 700) << w->objectName().toStdString();
        EXPECT_LE(w->frameGeometry().width(), 1024) << w->objectName().toStdString();
        // The browse buttons and path labels are found by object name, so renaming them breaks
        // this test.
        auto* browseSource = w->findChild<QPushButton*>("cmdBrowseSourcePath");
        auto* browseDestination = w->findChild<QPushButton*>("cmdBrowseDestinationPath");
        auto* source = w->findChild<QLabel*>("lblSourcePath");
        auto* destination = w->findChild<QLabel*>("lblDestinationPath");
        ASSERT_TRUE(browseSource && browseDestination && source && destination);
        dialogs.queueFolder(src.file("Lot 7"));
        // Clicked through mouse events on the shown window.
        QTest::mouseClick(browseSource, Qt::LeftButton);
        // The label ends with the chosen folder's name and stays visible.
        EXPECT_TRUE(source->text().endsWith("Lot 7")) << source->text().toStdString();
        EXPECT_TRUE(source->isVisibleTo(w));
        dialogs.queueFolder(dst.path().string());
        QTest::mouseClick(browseDestination, Qt::LeftButton);
        // The destination label's tooltip carries the full canonical path.
        EXPECT_EQ(QString::fromStdString(platform::CanonicalPath(dst.path().string())), destination->toolTip());
        EXPECT_TRUE(destination->isVisibleTo(w));
        w->hide();
    }
}

TEST_F(JobWindows, LongFolderPathsGiveWayWithAnEllipsis)
{
    platform::ScriptedDialogs dialogs;
    // Three nested levels with long names, long enough that the label has to elide.
    const std::string deep = src.file("A rather long folder name for lot seven/and another long one below it/Lot 7");
    std::filesystem::create_directories(deep);
    const QString full = QString::fromStdString(platform::CanonicalPath(deep));
    for (QWidget* w : std::initializer_list<QWidget*>{&frmCropDomains(), &frmBurnMask()}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        // Lets the window lay out before the label is measured.
        QApplication::processEvents();
        auto* source = w->findChild<QLabel*>("lblSourcePath");
        ASSERT_NE(nullptr, source);
        dialogs.queueFolder(deep);
        QTest::mouseClick(w->findChild<QPushButton*>("cmdBrowseSourcePath"), Qt::LeftButton);
        QApplication::processEvents();
        // Both ends stay; the middle gives way to an ellipsis; nothing is cut at the edge.
        EXPECT_TRUE(source->text().contains(QChar(0x2026))) << source->text().toStdString();
        EXPECT_TRUE(source->text().endsWith("Lot 7")) << source->text().toStdString();
        // The shown text must fit inside the label's contents width.
        EXPECT_LE(source->fontMetrics().horizontalAdvance(source->text()), source->contentsRect().width());
        // The full canonical path stays available in the tooltip.
        EXPECT_EQ(full, source->toolTip());
        // A label given more room shows more of the path.
        const QString narrow = source->text();
        // 400 pixels wider must show more characters, so the label elides anew on resize.
        source->resize(source->width() + 400, source->height());
        EXPECT_GT(source->text().size(), narrow.size());
        EXPECT_LE(source->fontMetrics().horizontalAdvance(source->text()), source->contentsRect().width());
        // A font changed at the same width (the user's larger font, a
        // window held at the screen's width) elides the path anew.
        const QFont before = source->font();
        // 1.5 grows the font and 0.75 shrinks it; after each change the text must equal Qt's
        // middle elision of the full path at the label's current width.
        for (const double scale : {1.5, 0.75}) {
            QFont f = before;
            f.setPointSizeF(before.pointSizeF() * scale);
            source->setFont(f);
            EXPECT_EQ(source->fontMetrics().elidedText(full, Qt::ElideMiddle, source->contentsRect().width()).toStdString(),
                      source->text().toStdString())
                << scale;
        }
        // The original font is restored before the window hides.
        source->setFont(before);
        w->hide();
    }
}

TEST_F(JobWindows, EscapeClosesBothWindowsAsCloseDoes)
{
    // Each case opens a window through its show function and sends Escape to a control inside it
    // rather than to the window itself.
    const struct {
        const char* window;
        std::function<void()> show;
        std::function<QWidget&()> w;
        std::function<QWidget*()> focus;   // where the keyboard stands
    } windows[] = {
        {"Crop Domains", [] { ShowCropDomainsWindow(); }, []() -> QWidget& { return frmCropDomains(); },
         [] { return static_cast<QWidget*>(frmCropDomains().DirDestination); }},
        {"Burn Mask", [] { ShowBurnMaskWindow(); }, []() -> QWidget& { return frmBurnMask(); },
         [] { return static_cast<QWidget*>(frmBurnMask().chkTagFilenames); }},
    };
    for (const auto& c : windows) {
        c.show();
        ASSERT_TRUE(c.w().isVisible()) << c.window;
        // Escape goes to the focused control, and the window must still close.
        QTest::keyClick(c.focus(), Qt::Key_Escape);
        EXPECT_FALSE(c.w().isVisible()) << c.window;
    }
}

// The file lists are named by their caption, not by the count under them
// (a screen reader would read "Phase Image Count: 3" as the list's name).
TEST_F(JobWindows, FileListsAreNamedByTheirCaptionNotByTheCount)
{
    platform::InstallAccessibility();   // as the program reads its windows (its lists' scroll bars)
    edtest::WriteTiff(src.file("a_ph.tif"), 64, 48, 1);
    edtest::WriteTiff(src.file("b_ph.tif"), 64, 48, 2);
    // Each window's file list, the source control that fills it and the count label beneath it.
    const struct {
        const char* window;
        QWidget* list;
        platform::DirListBox* source;
        QLabel* count;
    } cases[] = {
        {"Crop Domains", frmCropDomains().File1, frmCropDomains().DirSource, frmCropDomains().lblPhaseImageCount},
        {"Burn Mask", frmBurnMask().FileList1, frmBurnMask().DirSource, frmBurnMask().lblPhaseImageCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // Two images in src give the count 2.
        c.source->setPath(QString::fromStdString(src.path().string()));
        c.list->window()->show();
        EXPECT_EQ("Phase Image Count: 2", c.count->text().toStdString());
        // The list's accessible name is its caption, not the count text.
        EXPECT_EQ("Phase Images", testsupport::AccessibleName(c.list));
        // An empty string means the accessibility check found nothing to report for the window.
        EXPECT_EQ("", testsupport::AccessibilityFaults(c.list->window()));
        c.list->window()->hide();
    }
}

// A folder whose name is not UTF-8 beside one whose name holds U+FFFD in its
// place (the two show alike): chosen in the browse dialog, it is the folder
// each job reads and writes; the other one is left as it was.
TEST_F(JobWindows, AFolderWhoseNameIsNotUtf8IsTheFolderTheJobsWorkIn)
{
    // chosen and twin are the two folders described above; each gets one image, so a job working
    // in the wrong folder would show.
    const std::string chosen = src.file("Fold\xe9r"), twin = src.file("Fold\xef\xbf\xbdr");
    for (const std::string& f : {chosen, twin}) std::filesystem::create_directories(f);
    edtest::WriteTiff(chosen + "/a_ph.tif", 64, 48, 1);
    edtest::WriteTiff(twin + "/t_ph.tif", 64, 48, 2);
    // Every entry under a folder, files and subfolders, as relative paths.
    auto names = [](const std::string& folder) {
        std::set<std::string> n;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            n.insert(e.path().lexically_relative(folder).string());
        return n;
    };
    // Snapshot of twin, to show that it is never touched.
    const std::set<std::string> twinBefore = names(twin);
    platform::ScriptedDialogs dialogs;

    StorePartition(model::maskPartition, {{2, 3, 20, 10, "Left"}}, 64, 48);
    frmPhaseImage().cmbDomains->addItems({"Left"});
    FrmCropDomains& crop = frmCropDomains();
    dialogs.queueFolder(chosen);
    QTest::mouseClick(crop.cmdBrowseSourcePath, Qt::LeftButton);
    // Both source and destination resolve to chosen itself.
    EXPECT_EQ(crop.DirSource->folder(), platform::CanonicalPath(chosen));
    EXPECT_EQ(crop.DirDestination->folder(), platform::CanonicalPath(chosen));
    EXPECT_EQ("Phase Image Count: 1", crop.lblPhaseImageCount->text().toStdString());
    QTest::mouseClick(crop.cmdProcess, Qt::LeftButton);
    EXPECT_EQ("Number of Images Processed: 1/1", crop.lblNumberOfImagesProcessed->text().toStdString());
    // The cut is written beside its source in chosen.
    EXPECT_EQ(names(chosen), (std::set<std::string>{"a_ph.tif", "a_Left_ph.tif"}));
    EXPECT_EQ(names(twin), twinBefore);

    // An all-zero mask in memory gives the burn job a mask to burn.
    model::images.MaskImage.create(64, 48, 0);
    model::state.MaskInMemory = true;
    FrmBurnMask& burn = frmBurnMask();
    dialogs.queueFolder(chosen);
    QTest::mouseClick(burn.cmdBrowseSourcePath, Qt::LeftButton);
    EXPECT_EQ(burn.DirSource->folder(), platform::CanonicalPath(chosen));
    // Source and destination are the same folder, so the masked subfolder is needed for the run to
    // go ahead.
    burn.chkCreateMaskedSubfolder->setChecked(true);
    QTest::mouseClick(burn.cmdProcess, Qt::LeftButton);
    // The masked copy lands in chosen/Masked.
    EXPECT_TRUE(std::filesystem::exists(chosen + "/Masked/a_ph.tif"));
    EXPECT_EQ(names(twin), twinBefore);
}
