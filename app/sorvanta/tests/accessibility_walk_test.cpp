// An accessibility walk of every window of the program, as assistive
// technology meets them: each window is shown in the states a user sees, and
// nothing interactive may lack a name the window shows, no picture may read
// as a window, and no box may be cut off from its caption (every box a user
// types into or chooses in is labelled by a text shown, on every page).
#include "app/core/gui/tests/gui_fixture.h"

#include "app/batch/config/frm_batch_configuration.h"
#include "app/batch/gui/frm_batch_processing.h"
#include "app/browser/frm_full_size.h"
#include "app/browser/frm_thumbnail_view.h"
#include "app/sorvanta/program_windows.h"
#include "app/editor/gui/frm_domain_name.h"
#include "app/editor/gui/frm_jobs.h"
#include "app/editor/gui/frm_phase_image.h"
#include "platform/accessibility.h"
#include "platform/commandguards.h"
#include "platform/guiservices.h"
#include "plots/windows/frm_chordplot.h"
#include "plots/windows/frm_createlegend.h"
#include "plots/windows/plot_windows.h"
#include "testsupport/accessible_names.h"
#include "testsupport/shown_whole.h"
#include "thumbctl/control/host/registry.h"
#include "upgrade/frm_upgrade.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

using namespace guitest;

namespace {

// The program's own windows, as the program installs them.
void InstallProgramWindows() { gui::SetWindowFactories(sorvanta::ProgramWindows()); }

class AccessibilityWalk : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InstallProgramWindows();
        platform::InstallAccessibility();
        // The thumbnail control in a scratch registry.
        host::SetRegistryPath(RegisterThumbnailControl(dir.file("classes.reg")));
    }
    void TearDown() override
    {
        editor::DestroyDomainNameDialog();
        editor::DestroyJobWindows();
        GuiTest::TearDown();
        host::SetRegistryPath("");
    }
};

// One window in one state: how it is brought up, and which window that is.
struct Row {
    const char* window;
    std::function<QWidget*()> show;
    // A fault another part of the program still has to mend; the row then
    // must fail, and reports when it passes so that it is switched on.
    const char* pendingFix = nullptr;
};

// Runs `act` on the modal dialog that comes up next, once it is up.
template <typename Act>
void WhenModal(Act act)
{
    QTimer::singleShot(10, [act] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) act(w);
        else WhenModal(act);
    });
}

// A plot window opened, with its options panel shown by its own button.
QWidget* WithOptionsShown(QWidget* w, const std::function<void()>& open)
{
    open();
    auto* options = w->findChild<QPushButton*>("cmdCustomize");
    if (options) QTest::mouseClick(options, Qt::LeftButton);
    return w;
}

// The program started on an image of a results folder, its result
// calculated, so that every window can be brought up.
gui::FrmAnalysis& StartWithAResult(testsupport::TempDir& dir, gui::StartupHooks& hooks,
                                   platform::ScriptedDialogs& dialogs, std::string* unitsFaults = nullptr)
{
    const std::string folder = dir.file("Results");
    std::filesystem::create_directories(folder);
    const std::string img = folder + "/Part1_ph.tif";
    WritePhaseTiff(img, 80, 60, 0.5);
    EXPECT_EQ(gui::StartupResult::Running, gui::RunStartup(img, hooks));
    gui::FrmUnits& units = gui::frmUnits();
    if (unitsFaults) *unitsFaults = testsupport::AccessibilityFaults(&units) + testsupport::UnlabelledBoxes(&units);
    dialogs.queueFileCancel();
    units.cmdOK->click();
    gui::FrmAnalysis& main = gui::frmAnalysis();
    main.exitProgram = [] {};
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    EXPECT_TRUE(main.cmd3DPlot->isEnabled());
    model::files.WorkingFolder = folder + "/";
    return main;
}

// Every window of the program in each state a user sees it in, in an order
// that brings each up from the one before.
std::vector<Row> ProgramWindowRows(gui::FrmAnalysis& main)
{
    auto editor = [] { return &editor::frmPhaseImage(); };
    return {
        {"main", [&main] { return &main; }},
        {"splash", [] {
             gui::frmSplash().show();
             return &gui::frmSplash();
         }},
        {"editor, drawing a mask", [&main, editor] {
             main.cmdMask_Click();
             editor()->cmdCreateMask->click();
             return editor();
         }},
        {"editor, drawing a partition", [&main, editor] {
             editor()->cmdMaskCancel->click();
             editor()->cmdReturn->click();
             main.cmdCrop_Click();
             editor()->cmdPartitionAndCrop->click();
             editor()->cmdCreatePartition->click();
             return editor();
         }},
        {"crop domains", [] {
             editor::ShowCropDomainsWindow();
             return &editor::frmCropDomains();
         }},
        {"burn mask", [] {
             editor::ShowBurnMaskWindow();
             return &editor::frmBurnMask();
         }},
        {"domain name", [] {
             editor::frmDomainName().show();
             return &editor::frmDomainName();
         }},
        {"3D surface plot", [&main] {
             main.cmd3DPlot->click();
             return &gui::frm3DChart();
         }},
        {"contour plot", [&main] {
             main.cmdContour->click();
             return &gui::frmContour();
         }},
        {"diagonal plot", [&main] {
             main.cmdDiagonal->click();
             return &gui::frmDiagonal();
         }},
        {"chord plot", [] {
             gui::frmChordPlot().show();
             return &gui::frmChordPlot();
         }},
        // Each plot window again with its options shown.
        {"3D surface plot, options shown", [&main] { return WithOptionsShown(&gui::frm3DChart(), [&main] { main.cmd3DPlot->click(); }); }},
        {"contour plot, options shown", [&main] { return WithOptionsShown(&gui::frmContour(), [&main] { main.cmdContour->click(); }); }},
        {"diagonal plot, options shown", [&main] { return WithOptionsShown(&gui::frmDiagonal(), [&main] { main.cmdDiagonal->click(); }); }},
        {"chord plot, options shown", [] { return WithOptionsShown(&gui::frmChordPlot(), [] { gui::frmChordPlot().show(); }); }},
        {"legend maker", [] { return plots::ShowLegendMaker(plots::LegendType::Surface3D); }},
        {"batch", [&main] {
             main.cmdBatchProcess->click();
             return &gui::frmBatchProcessing();
         }},
        {"batch configuration", [] {
             batchcfg::FrmBatchConfiguration* c = batchcfg::BatchConfiguration();
             c->show();
             return c;
         }},
        {"browser", [&main] {
             main.cmdViewThumbnails->click();
             return &gui::frmThumbnailView();
         }},
        // Loading the thumbnails: the progress takes the count's place.
        // Loading the thumbnails: the progress in the count's place, as the
        // control's start of loading shows it.
        {"browser, loading", [&main] {
             main.cmdViewThumbnails->click();
             browser::FrmThumbnailView& b = browser::frmThumbnailView();
             b.lblNumberOfImages->hide();
             b.ProgressBar1->show();
             b.lblLoading->show();
             return &b;
         }},
        {"viewer", [] {
             browser::FrmThumbnailView& b = browser::frmThumbnailView();
             b.ProgressBar1->hide();
             b.lblLoading->hide();
             b.lblNumberOfImages->show();
             QTest::keyClick(b.Thumbnail1()->widget(), Qt::Key_Return);
             return &b.fullSize();
         }},
        {"units", [] {
             gui::frmUnits().show();
             return &gui::frmUnits();
         }},
        {"upgrade tool", [] {
             static upgrade::frmSorvantaUpgrade* tool = new upgrade::frmSorvantaUpgrade;
             tool->show();
             return tool;
         }},
    };
}

// Each page of a window with pages in turn.
template <typename Check>
std::string OnEveryPage(QWidget* w, Check check)
{
    std::string faults = check(w);
    if (auto* tabs = w->findChild<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            faults += check(w);
        }
    return faults;
}

} // namespace

TEST_F(AccessibilityWalk, EveryWindowReadsWell)
{
    std::string unitsFaults;
    gui::FrmAnalysis& main = StartWithAResult(dir, hooks, dialogs, &unitsFaults);
    ASSERT_TRUE(main.cmd3DPlot->isEnabled()) << Messages();
    EXPECT_EQ("", unitsFaults) << "units";
    for (const Row& r : ProgramWindowRows(main)) {
        SCOPED_TRACE(r.window);
        QWidget* w = r.show();
        ASSERT_TRUE(w && w->isVisible());
        QApplication::processEvents();
        // Every box a user types into or chooses in is labelled by a text
        // the window shows; a window with pages is read page by page.
        const std::string faults = OnEveryPage(w, [](QWidget* w) {
            return testsupport::AccessibilityFaults(w) + testsupport::UnlabelledBoxes(w);
        });
        if (r.pendingFix)
            EXPECT_NE("", faults) << "passes now: switch the row on (" << r.pendingFix << ")";
        else
            EXPECT_EQ("", faults);
        if (w != &main) w->hide();
    }
}

// Every window shows each caption whole (buttons, check boxes, radio
// buttons, labels, group titles) at 100, 125 and 150 percent fonts, in each
// of its states and on each of its pages: its controls take the room their
// text needs in the font of the moment.
TEST_F(AccessibilityWalk, EveryCaptionIsWholeAtEachFontSize)
{
    gui::FrmAnalysis& main = StartWithAResult(dir, hooks, dialogs);
    ASSERT_TRUE(main.cmd3DPlot->isEnabled()) << Messages();
    for (int percent : {100, 125, 150}) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        const testsupport::LargerFont font(percent);
        for (const Row& r : ProgramWindowRows(main)) {
            SCOPED_TRACE(r.window);
            QWidget* w = r.show();
            ASSERT_TRUE(w && w->isVisible());
            const std::string cut = OnEveryPage(w, [](QWidget* w) {
                testsupport::LayOut(w);
                return testsupport::CutCaptions(w);
            });
            EXPECT_EQ("", cut);
            if (w != &main) w->hide();
        }
    }
}

// The dialogs the program opens (the file dialogs to open and save, the
// folder dialog, the print dialog), as the program shows them: every box is
// tied to the caption shown beside it and every button reads a caption a
// user sees, with its key.
TEST_F(AccessibilityWalk, TheProgramsDialogsReadWell)
{
    gui::FrmAnalysis& main = StartWithAResult(dir, hooks, dialogs);
    ASSERT_TRUE(main.cmd3DPlot->isEnabled()) << Messages();
    // The program's real dialogs in place of the scripted ones.
    platform::SetFileDialogHandler(platform::ShowQtFileDialog);
    platform::SetFolderBrowseHandler(platform::ShowQtFolderDialog);
    main.cmd3DPlot->click();
    gui::Chart3DWindow& plot = gui::frm3DChart();
    auto* print = plot.findChild<QPushButton*>("cmdPrint3D");
    auto* save = plot.findChild<QPushButton*>("cmdSave3DChart");
    ASSERT_TRUE(print && save);
    main.cmdBatchProcess->click();
    auto* browse = gui::frmBatchProcessing().findChild<QPushButton*>("cmdBrowse");
    ASSERT_TRUE(browse);
    gui::frmBatchProcessing().hide();
    const struct {
        const char* dialog;
        QAbstractButton* opens;
    } rows[] = {
        {"Load Phase Image", main.cmdLoadFile},
        {"Save Data File", main.cmdSaveData},
        {"Save of a plot", save},
        {"Print of a plot", print},
        {"folder of the batch", browse},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.dialog);
        r.opens->window()->show();
        std::string faults;
        bool seen = false;
        WhenModal([&](QWidget* d) {
            seen = true;
            testsupport::LayOut(d);
            faults = OnEveryPage(d, [](QWidget* d) {
                // Qt names its views of files and places by what they are
                // ("Files", "Sidebar"), with no caption shown to read them by.
                return testsupport::UnreadableControls(d) + testsupport::CodeNamedElements(d) +
                       testsupport::ScrollBarFaults(d) + testsupport::UnlabelledBoxes(d) +
                       testsupport::UnreadableButtons(d);
            });
            static_cast<QDialog*>(d)->reject();
        });
        r.opens->click();
        EXPECT_TRUE(seen);
        EXPECT_EQ("", faults);
    }
    plot.hide();
    platform::SetFileDialogHandler({});
    platform::SetFolderBrowseHandler({});
}

// The context menus of the browser and the viewer, opened from the keyboard
// (Shift+F10, the menu key), are read as pop-up menus whose items are read
// by the texts they show.
TEST_F(AccessibilityWalk, TheContextMenusAreReadWithTheirItems)
{
    const std::string folder = dir.file("Results");
    std::filesystem::create_directories(folder);
    const std::string img = folder + "/Part1_ph.tif";
    WritePhaseTiff(img, 80, 60, 0.5);
    StartAndConfirm(img);
    model::files.WorkingFolder = folder + "/";
    gui::FrmAnalysis& main = gui::frmAnalysis();
    QTest::mouseClick(main.cmdViewThumbnails, Qt::LeftButton);
    browser::FrmThumbnailView& b = browser::frmThumbnailView();
    ASSERT_TRUE(b.isVisible() && b.Thumbnail1());
    QWidget* list = b.Thumbnail1()->widget();
    // The first picture, clicked where the control shows it.
    QAccessibleInterface* listRead = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return listRead && listRead->childCount() > 0; }));
    QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFromGlobal(listRead->child(0)->rect().center()));
    const std::vector<std::string> offered{"Load Phase Image"};
    struct Way {
        const char* what;
        QWidget* target;
        int key;
        Qt::KeyboardModifiers mods;
    };
    for (const Way& way : {Way{"browser, Shift+F10", list, Qt::Key_F10, Qt::ShiftModifier},
                           Way{"browser, menu key", list, Qt::Key_Menu, Qt::NoModifier}}) {
        SCOPED_TRACE(way.what);
        EXPECT_TRUE(testsupport::OpenPopupMenuItems().empty());
        QTest::keyClick(way.target, Qt::Key(way.key), way.mods);
        ASSERT_TRUE(testsupport::WaitUntil([] { return QApplication::activePopupWidget(); }));
        EXPECT_EQ(offered, testsupport::OpenPopupMenuItems());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::WaitUntil([] { return !QApplication::activePopupWidget(); }));
    }
    // The viewer of that picture, and its menu.
    QTest::keyClick(list, Qt::Key_Return);
    browser::FrmFullSize& v = b.fullSize();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return v.isVisible(); }));
    QTest::keyClick(&v, Qt::Key_Menu);
    ASSERT_TRUE(testsupport::WaitUntil([] { return QApplication::activePopupWidget(); }));
    EXPECT_EQ(offered, testsupport::OpenPopupMenuItems());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::WaitUntil([] { return !QApplication::activePopupWidget(); }));
    v.hide();
    b.hide();
}

// While a job holds the windows (a batch run, a folder job) their boxes are
// unavailable and read by interfaces of their own; each box still reads the
// caption it is labelled by (the plot options' Header and Footer boxes).
TEST_F(AccessibilityWalk, BoxesKeepTheirLabelsWhileAJobHoldsTheWindows)
{
    const std::string folder = dir.file("Results");
    std::filesystem::create_directories(folder);
    const std::string img = folder + "/Part1_ph.tif";
    WritePhaseTiff(img, 80, 60, 0.5);
    StartAndConfirm(img);
    gui::FrmAnalysis& main = gui::frmAnalysis();
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    ASSERT_TRUE(main.cmd3DPlot->isEnabled()) << Messages();
    std::vector<QWidget*> windows{
        WithOptionsShown(&gui::frm3DChart(), [&] { QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton); }),
        WithOptionsShown(&gui::frmDiagonal(), [&] { QTest::mouseClick(main.cmdDiagonal, Qt::LeftButton); })};
    for (QWidget* w : windows) ASSERT_EQ("", testsupport::UnlabelledBoxes(w)) << w->objectName().toStdString();
    platform::HoldWindows(true);
    for (QWidget* w : windows) {
        auto* header = w->findChild<QLineEdit*>("txtHeader");
        ASSERT_TRUE(header);
        EXPECT_FALSE(header->isEnabled());   // held
        EXPECT_EQ("", testsupport::UnlabelledBoxes(w)) << w->objectName().toStdString();
        EXPECT_EQ("Header", testsupport::LabelledBy(header));
    }
    platform::HoldWindows(false);
    for (QWidget* w : windows) {
        EXPECT_EQ("", testsupport::UnlabelledBoxes(w)) << w->objectName().toStdString();
        w->hide();
    }
}
