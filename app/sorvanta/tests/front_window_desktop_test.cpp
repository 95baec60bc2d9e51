// The window in front on a desktop with a window manager (Xvfb and openbox),
// through real keys, clicks and real second starts of the program:
// - a second start that ends while the running instance asks the hand-over's
//   question leaves the program running and the answer acted on;
// - the window a command brings to the front (a plot shown again, the editor
//   kept by "No" to a hand-over's question, the batch configuration window
//   shown again from the batch window) takes the keyboard;
// - a hand-over closes an open popup (the main window's list, the batch
//   window's), choosing nothing.
#include "app/core/gui/tests/gui_fixture.h"

#include "app/browser/frm_thumbnail_view.h"
#include "app/core/model/model.h"
#include "app/plots/windows/tests/plot_test_support.h"
#include "plots/windows/frm_chordplot.h"
#include "plots/windows/frm_contour.h"
#include "plots/windows/frm_3dchart.h"
#include "app/sorvanta/program_windows.h"
#include "testsupport/accessible_names.h"
#include "platform/guiservices.h"
#include "platform/singleinstance.h"
#include "testsupport/desktop_session.h"
#include "testsupport/desktop_windows.h"
#include "thumbctl/control/host/registry.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

testsupport::DesktopSession& Desktop()
{
    static testsupport::DesktopSession desktop(1024, 768);
    return desktop;
}

class FrontWindowOnDesktop : public guitest::GuiTest {
protected:
    void SetUp() override
    {
        Desktop();   // ends the program, naming why, when there is no desktop
        GuiTest::SetUp();
        gui::SetWindowFactories(sorvanta::ProgramWindows());
    }

    // The running program with `image` loaded and its main window in front.
    gui::FrmAnalysis& StartWith(const std::string& image)
    {
        StartAndConfirm(image);
        gui::FrmAnalysis& main = gui::frmAnalysis();
        main.ShowWindow();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(main); }))
            << testsupport::Placement(main);
        return main;
    }

    // A second start of the real program handing `image` over, with a home
    // and registry of its own and this program's instance folder.
    std::unique_ptr<QProcess> SecondStart(const std::string& image)
    {
        const std::string home = dir.file("second home " + std::to_string(++starts_));
        std::filesystem::create_directories(home);
        auto second = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
        env.insert("HOME", QString::fromStdString(home));
        env.insert("SORVANTA_CLASS_REGISTRY", QString::fromStdString(home + "/classes.reg"));
        second->setProcessEnvironment(env);
        second->start(QString::fromStdString(testsupport::BinDir() + "/Sorvanta"), {QString::fromStdString(image)});
        EXPECT_TRUE(second->waitForStarted(testsupport::kHangMs)) << second->errorString().toStdString();
        return second;
    }

    static bool Ended(const QProcess& p) { return p.state() == QProcess::NotRunning; }

    // Makes `window` the active window as the user does through the window
    // manager (a click on its task, a pager).
    static void ActivateByUser(const QWidget& window)
    {
        // Until the server's focus is on it too, keys typed next may still
        // reach the window the manager is moving the focus away from.
        ASSERT_TRUE(testsupport::ActivateUntilItHasKeyboard(window));
    }

    int starts_ = 0;
};

// The window Qt counts active, by name, for a failure's message.
std::string ActiveWindowName()
{
    return QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none";
}

// Runs `step` from the event loop once `ready` holds (looked at from the
// event loop each time, so that it also runs inside a question's loop).
void WhenReady(std::function<bool()> ready, std::function<void()> step)
{
    if (ready()) {
        step();
        return;
    }
    QTimer::singleShot(10, qApp, [ready = std::move(ready), step = std::move(step)]() mutable {
        WhenReady(std::move(ready), std::move(step));
    });
}

} // namespace

// A mask in memory and a second start handing over an image of another
// size: the question "clear current mask?" is open when the second start is
// ended. Its connection is gone once it has ended; the user's answer is
// acted on all the same and the program runs on. Yes loads the new image,
// No keeps the old one, both with the question answered by a real key.
TEST_F(FrontWindowOnDesktop, ASecondStartEndedUnderTheHandOversQuestionLeavesTheProgramRunning)
{
    const std::string first = dir.file("first_ph.tif");
    guitest::WritePhaseTiff(first, 40, 30);
    gui::FrmAnalysis& main = StartWith(first);
    struct Case {
        const char* key;
        int cols, rows;
        bool loads;
    };
    for (const Case& c : {Case{"alt+y", 50, 20, true}, Case{"alt+n", 36, 44, false}}) {
        SCOPED_TRACE(c.key);
        const std::string before = main.lblImageName->text().toStdString();
        const std::string image = dir.file(std::string("sample_") + (c.loads ? "yes" : "no") + "_ph.tif");
        guitest::WritePhaseTiff(image, c.cols, c.rows);
        model::state.MaskInMemory = true;
        model::images.MaskImage.create(model::images.FullXMax + 1, model::images.FullYMax + 1, 255);

        // The question is a real message box; while it is open the second
        // start is ended, and the box is answered once its connection is gone.
        std::unique_ptr<QProcess> second;
        bool asked = false;
        QPointer<QLocalSocket> sender;
        const platform::MessageHandler scripted = platform::SetMessageHandler(
            [&](const std::string& text, int style, const std::string& title) {
                if (title != "Image Size Mismatch") return platform::ShowMessageBox(text, style, title);
                asked = true;
                const QList<QLocalSocket*> open = gui::Instance()->findChildren<QLocalSocket*>();
                EXPECT_EQ(1, open.size());
                if (!open.isEmpty()) sender = open.front();
                QTimer::singleShot(0, qApp, [&] {
                    second->kill();
                    WhenReady([&] { return Ended(*second) && !sender; },
                              [&] {
                                  QWidget* box = QApplication::activeModalWidget();
                                  ASSERT_TRUE(qobject_cast<QMessageBox*>(box));
                                  testsupport::TypeInto(*box, c.key);
                              });
                });
                return platform::ShowMessageBox(text, style, title);
            });
        second = SecondStart(image);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return asked && Ended(*second) && !QApplication::activeModalWidget(); }))
            << "asked " << asked;
        platform::SetMessageHandler(scripted);
        EXPECT_TRUE(main.isVisible());
        const std::string shown = main.lblImageName->text().toStdString();
        if (c.loads) {
            EXPECT_EQ(image, model::files.PhaseImageFile);
            EXPECT_NE(before, shown);
            EXPECT_FALSE(model::state.MaskInMemory);
        } else {
            EXPECT_EQ(before, shown);
            EXPECT_TRUE(model::state.MaskInMemory);
        }
        // The program still takes hand-overs.
        std::unique_ptr<QProcess> third = SecondStart(first);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*third); }));
        EXPECT_EQ(0, third->exitCode()) << third->readAllStandardError().toStdString();
        EXPECT_EQ(first, model::files.PhaseImageFile) << Messages();
    }
}

// A plot window already open, the main window clicked: the command's key
// shows the plot again and the plot takes the keyboard, so that the next key
// goes to the window in front.
TEST_F(FrontWindowOnDesktop, APlotShownAgainTakesTheKeyboard)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmd3DPlot->isEnabled(); })) << Messages();

    struct Case {
        const char* key;
        std::function<QWidget&()> window;
    };
    const std::vector<Case> cases = {
        {"alt+3", [] () -> QWidget& { return gui::frm3DChart(); }},
        {"alt+t", [] () -> QWidget& { return gui::frmContour(); }},
        {"alt+d", [] () -> QWidget& { return gui::frmDiagonal(); }},
        // Chord Plot shows the contour window again, to pick the chord on.
        {"alt+o", [] () -> QWidget& { return gui::frmContour(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testsupport::TypeInto(main, c.key);
        QWidget& plot = c.window();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return plot.isVisible() && plot.isActiveWindow(); }));
        ActivateByUser(main);
        testsupport::Type(c.key);   // to the main window, which holds the keyboard
        EXPECT_TRUE(testsupport::WaitUntil([&] { return plot.isActiveWindow(); }))
            << "active: " << ActiveWindowName();
        plot.hide();
    }
}

// A plot shown again while the window manager is too busy to act: the
// program counts it active only once the manager has given it the keyboard.
// Hidden before that, the main window, which kept the keyboard throughout,
// still takes its keys.
TEST_F(FrontWindowOnDesktop, AWindowCountsActiveOnlyOnceTheWindowManagerHasGivenItTheKeyboard)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmd3DPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+3");
    QWidget& plot = gui::frm3DChart();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(plot); }));
    ActivateByUser(main);

    std::optional<testsupport::DesktopSession::WindowManagerPause> paused(std::in_place, Desktop());
    bool asked = false;   // the command has run: the plot is asked to the front
    const QMetaObject::Connection once =
        QObject::connect(main.cmd3DPlot, &QAbstractButton::clicked, [&] { asked = true; });
    testsupport::Type("alt+3");   // to the main window, which holds the keyboard
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asked; }));
    QObject::disconnect(once);
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    EXPECT_EQ("frmAnalysis", ActiveWindowName());
    plot.hide();
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    paused.reset();

    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    testsupport::Type("alt+3");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(plot); }))
        << "active: " << ActiveWindowName();
}

// The editor drawing a mask, the main window clicked, then a second start
// hands an image over: "No" to "Cancel it and load the new image?" keeps
// the drawing, and the editor comes to the front with the keyboard.
TEST_F(FrontWindowOnDesktop, NoToTheHandOversQuestionBringsTheEditorToTheFront)
{
    const std::string sample = dir.file("Sample_ph.tif"), other = dir.file("other_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(other, 80, 60, 0.5, true, "saddle:0.0006");
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+m");
    gui::PhaseImageWindow& editor = gui::frmPhaseImage();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(editor); }));
    testsupport::ClickAt(testsupport::CentreOf(*editor.cmdCreateMask));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.OperationOpen(); }));
    ActivateByUser(main);

    messages.queue(platform::kAnsNo);
    messages.records.clear();
    std::unique_ptr<QProcess> second = SecondStart(other);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    ASSERT_EQ(1u, messages.records.size()) << Messages();
    EXPECT_EQ("Load Phase Image", messages.records[0].title);
    EXPECT_EQ(sample, model::files.PhaseImageFile);
    EXPECT_TRUE(editor.OperationOpen());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return editor.isActiveWindow(); }))
        << "active: " << ActiveWindowName();
}

// The rotation list open on the main window, another rotation highlighted:
// a hand-over closes the list choosing nothing, and the Return given after
// it picks nothing either.
TEST_F(FrontWindowOnDesktop, AHandOverClosesAnOpenListChoosingNothing)
{
    const std::string sample = dir.file("Sample_ph.tif"), other = dir.file("bow_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(other, 60, 50, 0.5, true, "saddle:0.0006");
    gui::FrmAnalysis& main = StartWith(sample);
    QComboBox& rotation = *main.cmbRotation;
    ASSERT_TRUE(rotation.isEnabled());
    const int chosen = rotation.currentIndex();
    testsupport::ClickAt(testsupport::CentreOf(rotation));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    testsupport::Type(chosen == 0 ? "Down" : "Up");

    std::unique_ptr<QProcess> second = SecondStart(other);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_EQ(other, model::files.PhaseImageFile) << Messages();
    EXPECT_EQ(nullptr, QApplication::activePopupWidget()) << "the list stays open over the new image";
    testsupport::Type("Return");
    // The key has been taken once a key typed after it has.
    testsupport::Type("alt+w");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.txtSampleWidth->hasFocus(); }));
    EXPECT_EQ(chosen, rotation.currentIndex());
}

// Windows the batch window shows, shown again after the user has clicked
// another window: the one shown comes to the front with the keyboard.
TEST_F(FrontWindowOnDesktop, ABatchWindowShownAgainTakesTheKeyboard)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+b");
    QWidget& batch = gui::frmBatchProcessing();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(batch) && batch.isActiveWindow(); }));

    // Configure... shows the batch configuration window, again and again.
    QWidget& config = gui::frmBatchConfiguration();
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        ActivateByUser(batch);
        testsupport::Type("alt+i");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return config.isVisible() && config.isActiveWindow(); }))
            << "active: " << ActiveWindowName();
    }
    config.hide();
}

// The batch window's rotation list open, another rotation highlighted, when
// a second start hands an image over: the list closes choosing nothing.
TEST_F(FrontWindowOnDesktop, AHandOverClosesTheBatchWindowsOpenList)
{
    const std::string sample = dir.file("Sample_ph.tif"), other = dir.file("bow_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(other, 60, 50, 0.5, true, "saddle:0.0006");
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+b");
    gui::BatchProcessingWindow& batch = gui::frmBatchProcessing();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(batch) && batch.isActiveWindow(); }));
    QComboBox& rotation = *batch.cmbRotation;
    ASSERT_TRUE(rotation.isEnabled());
    const int chosen = rotation.currentIndex();
    testsupport::ClickAt(testsupport::CentreOf(rotation));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    testsupport::Type(chosen == 0 ? "Down" : "Up");

    std::unique_ptr<QProcess> second = SecondStart(other);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_EQ(nullptr, QApplication::activePopupWidget()) << "the list stays open after the hand-over";
    EXPECT_EQ(chosen, rotation.currentIndex());
    batch.hide();
}

// The editor holding the image (a mask being drawn, then a mask made, Burn
// Mask offered) when a second start hands "x_NoPhase.tif" over: the user is
// asked about the drawing first, and No keeps the image; once nothing is
// being drawn the image ends, and with it the editor: it closes, the main
// window comes forward, and Burn Mask, given all the same, writes nothing.
TEST_F(FrontWindowOnDesktop, AClearingHandOverEndsTheEditorThatHeldTheImage)
{
    const std::string sample = dir.file("Sample_ph.tif"), none = dir.file("x_NoPhase.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+m");
    gui::PhaseImageWindow& editor = gui::frmPhaseImage();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(editor); }));
    testsupport::ClickAt(testsupport::CentreOf(*editor.cmdCreateMask));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.OperationOpen(); }));

    messages.queue(platform::kAnsNo);
    messages.records.clear();
    std::unique_ptr<QProcess> second = SecondStart(none);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    ASSERT_EQ(1u, messages.records.size()) << "cleared without a word: " << main.lblImageName->text().toStdString();
    EXPECT_EQ("The MASK operation of the phase image window is not complete.\rCancel it and close the current image?",
              messages.records[0].text);
    EXPECT_EQ(sample, model::files.PhaseImageFile);
    EXPECT_TRUE(model::state.PhaseInMemory);
    EXPECT_TRUE(editor.OperationOpen());

    // The mask made: the editor offers Burn Mask on the image. The hand-over
    // brought the main window forward; the user comes back to the editor.
    ActivateByUser(editor);
    auto* addRegion = editor.findChild<QPushButton*>("cmdAddMaskRegion");
    auto* done = editor.findChild<QPushButton*>("cmdMaskDone");
    ASSERT_TRUE(addRegion && done);
    // The commands by their keys: those beside them are still being laid
    // out while the window manager settles the window, so a click could be
    // aimed where a button is about to leave.
    testsupport::TypeInto(editor, "alt+e");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return done->isVisible(); }));
    dialogs.queueFileCancel();
    testsupport::TypeInto(editor, "alt+f");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.cmdBurnMask->isVisible(); }));
    ActivateByUser(editor);

    messages.records.clear();
    second = SecondStart(none);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_TRUE(messages.records.empty()) << Messages();
    EXPECT_EQ("Image: None", main.lblImageName->text().toStdString());
    EXPECT_FALSE(model::state.PhaseInMemory);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !editor.isVisible(); })) << "the editor still shows the old image";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    dialogs.fileRequests.clear();
    editor.cmdBurnMask->click();
    EXPECT_TRUE(dialogs.fileRequests.empty()) << "Burn Mask acted on an image that is gone";
}

// The Load Phase Image dialog open when a second start hands bow_ph.tif
// over; the user then chooses twist_ph.tif in the dialog. The user's choice
// is the image shown: the hand-over that waited on the dialog does not
// replace it afterwards.
TEST_F(FrontWindowOnDesktop, AHandOverWaitingOnTheLoadDialogLeavesTheUsersChoice)
{
    const std::string sample = dir.file("Sample_ph.tif"), bow = dir.file("bow_ph.tif"),
                      twist = dir.file("twist_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(bow, 60, 50, 0.5, true, "saddle:0.0006");
    guitest::WritePhaseTiff(twist, 70, 40, 0.5, true, "plane:0.002,0.001,0");
    gui::FrmAnalysis& main = StartWith(sample);

    // The dialog stands open, a real modal window, until the second start
    // has handed its file over and ended; then the user's choice is twist.
    std::unique_ptr<QProcess> second;
    bool shown = false;
    const platform::FileDialogHandler scripted = platform::SetFileDialogHandler(
        [&](const platform::FileDialogRequest& request) {
            shown = true;
            QDialog dialog(&main);
            dialog.setWindowTitle(QString::fromStdString(request.title));
            dialog.setModal(true);
            QTimer::singleShot(0, &dialog, [&] {
                second = SecondStart(bow);
                WhenReady([&] { return Ended(*second); }, [&] { dialog.accept(); });
            });
            dialog.exec();
            platform::FileDialogResult chosen;
            chosen.confirmed = true;
            chosen.path = twist;
            chosen.filterIndex = 1;
            return chosen;
        });
    testsupport::TypeInto(main, "alt+l");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return shown && second && Ended(*second) && !QApplication::activeModalWidget(); }));
    platform::SetFileDialogHandler(scripted);
    // A later start without a file is handled after whatever waited.
    std::unique_ptr<QProcess> third = SecondStart("");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*third); }));
    EXPECT_EQ(twist, model::files.PhaseImageFile) << Messages();
    EXPECT_EQ("Image: twist_ph.tif (70 x 40)", main.lblImageName->text().toStdString());
}

// The editor asking a question ("Complete MASK operation.") when a second
// start hands an image over: the hand-over waits for the answer, and when it
// is carried out (the drawing ended, the image loaded) the main window comes
// forward with the keyboard; the answer's return of activation to the
// editor does not leave the main window behind it.
TEST_F(FrontWindowOnDesktop, AHandOverWaitingOnAQuestionComesForwardWhenCarriedOut)
{
    const std::string sample = dir.file("Sample_ph.tif"), other = dir.file("twist_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(other, 80, 60, 0.5, true, "saddle:0.0006");
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+m");
    gui::PhaseImageWindow& editor = gui::frmPhaseImage();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(editor); }));
    testsupport::ClickAt(testsupport::CentreOf(*editor.cmdCreateMask));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.OperationOpen() && testsupport::HasKeyboard(editor); }));

    std::unique_ptr<QProcess> second;
    const platform::MessageHandler scripted = platform::SetMessageHandler(
        [&](const std::string& text, int style, const std::string& title) -> int {
            if (title != "Cannot Exit") return scripted(text, style, title);   // Yes, queued below
            QTimer::singleShot(0, qApp, [&] {
                second = SecondStart(other);
                WhenReady([&] { return Ended(*second); },
                          [&] {
                              QWidget* box = QApplication::activeModalWidget();
                              ASSERT_TRUE(qobject_cast<QMessageBox*>(box));
                              testsupport::TypeInto(*box, "Return");
                          });
            });
            return platform::ShowMessageBox(text, style, title);
        });
    messages.records.clear();
    messages.queue(platform::kAnsYes);        // to "Cancel it and load the new image?"
    testsupport::TypeInto(editor, "alt+r");   // Return: the drawing is not complete
    ASSERT_TRUE(testsupport::WaitUntil([&] { return second && Ended(*second) && model::files.PhaseImageFile == other; }))
        << Messages();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    platform::SetMessageHandler(scripted);
    EXPECT_FALSE(editor.OperationOpen());
}

// The batch window's rotation list open when a second start without a file
// brings the program forward: the list closes, choosing nothing, as the
// main window comes forward, and the Return given next picks nothing.
TEST_F(FrontWindowOnDesktop, AStartWithoutAFileClosesAnotherWindowsOpenList)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+b");
    gui::BatchProcessingWindow& batch = gui::frmBatchProcessing();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(batch) && batch.isActiveWindow(); }));
    QComboBox& rotation = *batch.cmbRotation;
    const int chosen = rotation.currentIndex();
    testsupport::ClickAt(testsupport::CentreOf(rotation));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    testsupport::Type(chosen == 0 ? "Down" : "Up");

    std::unique_ptr<QProcess> second = SecondStart("");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_EQ(nullptr, QApplication::activePopupWidget()) << "the list stays open over the window in front";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    testsupport::Type("Return");
    testsupport::Type("alt+w");   // the Return has been taken once this key has
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.txtSampleWidth->hasFocus(); }));
    EXPECT_EQ(chosen, rotation.currentIndex());
    batch.hide();
}

// A chord being picked (the button held on the contour plot, the Start
// marker shown) when a second start hands another image over: the pick ends
// with the image. The release that follows picks nothing, and the next
// image's chord plot shows no Start marker.
TEST_F(FrontWindowOnDesktop, AChordBeingPickedEndsWithTheImage)
{
    const std::string sample = dir.file("Sample_ph.tif"), other = dir.file("bow_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    guitest::WritePhaseTiff(other, 80, 60, 0.5, true, "saddle:0.0006");
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmdChordPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+o");
    auto& contour = plots::frmContour();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(contour) && contour.isActiveWindow(); }));
    charts::Chart3D& chart = contour.chart();
    const QPoint start = contour.Chart3D2->mapToGlobal(plottest::NodePixel(chart, 10, 10));
    testsupport::Shell("xdotool mousemove " + std::to_string(start.x()) + " " + std::to_string(start.y()) +
                       " mousedown 1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return contour.ChordStartPicked; }));
    ASSERT_EQ(1, chart.chartLabelCount());

    std::unique_ptr<QProcess> second = SecondStart(other);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    ASSERT_EQ(other, model::files.PhaseImageFile) << Messages();
    const QPoint end = contour.Chart3D2->mapToGlobal(plottest::NodePixel(chart, 30, 30));
    testsupport::Shell("xdotool mousemove " + std::to_string(end.x()) + " " + std::to_string(end.y()) + " mouseup 1");
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    EXPECT_FALSE(plots::frmChordPlot().isVisible()) << "the release picked a chord on an image that is gone";
    EXPECT_EQ(0, chart.chartLabelCount());

    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmdChordPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+o");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return contour.isVisible(); }));
    EXPECT_FALSE(contour.ChordStartPicked);
    EXPECT_EQ(0, chart.chartLabelCount()) << "the Start marker of the old image's chord";
    contour.hide();
}

// The 3D plot being turned (the button held on the chart) when a second
// start without a file brings the main window forward: the turn ends there.
// The moves and the release that follow leave the plot's view as it was.
TEST_F(FrontWindowOnDesktop, ATurnOfAPlotBehindEndsWhenAHandOverComesForward)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmd3DPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+3");
    auto& plot = plots::frm3DChart();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(plot) && testsupport::HasKeyboard(plot); }));
    const QPoint at = testsupport::CentreOf(*plot.Chart3D1);
    const double before = plot.ViewRotation();
    testsupport::Shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                       " mousedown 1 mousemove " + std::to_string(at.x() + 20) + " " + std::to_string(at.y()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return plot.ViewRotation() != before; })) << "the turn never began";

    std::unique_ptr<QProcess> second = SecondStart("");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    const double turned = plot.ViewRotation();
    testsupport::Shell("xdotool mousemove " + std::to_string(at.x() + 120) + " " + std::to_string(at.y() + 40) +
                       " mouseup 1");
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    EXPECT_EQ(turned, plot.ViewRotation()) << "the plot behind the main window went on turning";
    plot.hide();
}

namespace {

// The browser, opened from the main window with View Thumbnails on the
// folder of the image shown, with `picture` selected and its menu ("Load
// Phase Image") open, from the keyboard.
browser::FrmThumbnailView& BrowserMenuOpenOn(gui::FrmAnalysis& main, const std::string& picture)
{
    testsupport::TypeInto(main, "alt+v");   // View Thumbnails
    browser::FrmThumbnailView& browser = browser::frmThumbnailView();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(browser); }));
    const long index = browser.GetThumbIndexForFilename(picture);
    EXPECT_GE(index, 0);
    browser.Thumbnail1()->SetSelected(index, true);
    browser.Thumbnail1_SelChange(index);
    browser.Thumbnail1()->widget()->setFocus();
    testsupport::TypeInto(browser, "shift+F10");
    EXPECT_TRUE(testsupport::WaitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    return browser;
}

// The thumbnail control registered for this desktop's user, as an
// installation does, for as long as the object lives.
struct ThumbnailControlRegistered {
    ThumbnailControlRegistered()
    {
        int rc = -1;
        const std::string out =
            testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/norvikel-regsvr") + " register " +
                                   testsupport::Quoted(testsupport::BinDir() + "/libNorvikel.so"),
                               &rc);
        EXPECT_EQ(0, rc) << out;
        host::SetRegistryPath(Desktop().folder() + "/classes.reg");
    }
    ~ThumbnailControlRegistered() { host::SetRegistryPath(""); }
};

} // namespace

// The editor drawing a mask when the browser's Load Phase Image is given on
// another image: "No" to "Cancel it and load the new image?" keeps the
// drawing and the image. The browser, where the user gave the command,
// stays open and in front; the main window does not come over the editor.
TEST_F(FrontWindowOnDesktop, NoToTheBrowsersLoadKeepsTheBrowserInFront)
{
    const std::string folder = dir.file("Results");
    std::filesystem::create_directories(folder);
    const std::string sample = folder + "/a_ph.tif", other = folder + "/b_ph.tif";
    guitest::WritePhaseTiff(sample, 64, 48);
    guitest::WritePhaseTiff(other, 64, 48, 0.5, true, "saddle:0.0006");
    const ThumbnailControlRegistered registered;
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+m");
    gui::PhaseImageWindow& editor = gui::frmPhaseImage();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(editor); }));
    testsupport::ClickAt(testsupport::CentreOf(*editor.cmdCreateMask));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.OperationOpen(); }));

    browser::FrmThumbnailView& browser = BrowserMenuOpenOn(main, other);
    messages.records.clear();
    messages.queue(platform::kAnsNo);
    testsupport::Type("Return");   // the offered Load Phase Image
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages.records.empty(); })) << "never asked";
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    EXPECT_EQ(sample, model::files.PhaseImageFile);
    EXPECT_TRUE(editor.OperationOpen());
    EXPECT_TRUE(browser.isVisible()) << "the browser closed on a load that did not happen";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(browser); }))
        << "active: " << ActiveWindowName();
    browser.hide();
}

// The browser's menu open on another image when a second start without a
// file brings the main window forward: the menu closes choosing nothing,
// and the Return given next loads nothing.
TEST_F(FrontWindowOnDesktop, AStartWithoutAFileClosesTheBrowsersMenu)
{
    const std::string folder = dir.file("Results");
    std::filesystem::create_directories(folder);
    const std::string sample = folder + "/a_ph.tif", other = folder + "/b_ph.tif";
    guitest::WritePhaseTiff(sample, 64, 48);
    guitest::WritePhaseTiff(other, 64, 48, 0.5, true, "saddle:0.0006");
    const ThumbnailControlRegistered registered;
    gui::FrmAnalysis& main = StartWith(sample);
    browser::FrmThumbnailView& browser = BrowserMenuOpenOn(main, other);

    std::unique_ptr<QProcess> second = SecondStart("");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_EQ(nullptr, QApplication::activePopupWidget()) << "the menu stays open over the window in front";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    testsupport::Type("Return");
    testsupport::Type("alt+w");   // the Return has been taken once this key has
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.txtSampleWidth->hasFocus(); }));
    EXPECT_EQ(sample, model::files.PhaseImageFile) << Messages();
    browser.hide();
}

// The 3D plot's Save dialog open (a real modal window over the plot) when a
// second start without a file comes: nothing comes over the dialog while it
// is open, which keeps the keyboard; the main window comes forward once the
// dialog has closed, as the start asked.
TEST_F(FrontWindowOnDesktop, AStartWithoutAFileWaitsForTheOpenDialogToComeForward)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmd3DPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+3");
    auto& plot = plots::frm3DChart();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(plot) && testsupport::HasKeyboard(plot); }));

    std::unique_ptr<QProcess> second;
    bool dialogKept = false;
    const platform::FileDialogHandler scripted = platform::SetFileDialogHandler(
        [&](const platform::FileDialogRequest& request) {
            QDialog dialog(&plot);
            dialog.setWindowTitle(QString::fromStdString(request.title));
            dialog.setModal(true);
            QTimer::singleShot(0, &dialog, [&] {
                WhenReady([&] { return testsupport::HasKeyboard(dialog); },
                          [&] {
                              second = SecondStart("");
                              WhenReady([&] { return Ended(*second); },
                                        [&] {
                                            dialogKept = testsupport::ServerEventsHandled(dialog) &&
                                                         testsupport::HasKeyboard(dialog);
                                            dialog.reject();
                                        });
                          });
            });
            dialog.exec();
            return platform::FileDialogResult{};
        });
    testsupport::TypeInto(plot, "alt+s");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return second && Ended(*second) && !QApplication::activeModalWidget(); }));
    platform::SetFileDialogHandler(scripted);
    EXPECT_TRUE(dialogKept) << "active: " << ActiveWindowName();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    plot.hide();
}

// A chord being picked on the contour plot (the button held, the Start
// marker shown) when a second start without a file brings the main window
// forward: the pick ends choosing nothing, without a word, and the release
// the user gives afterwards picks no chord either.
TEST_F(FrontWindowOnDesktop, AChordBeingPickedEndsWithoutAWordWhenAHandOverComesForward)
{
    const std::string sample = dir.file("Sample_ph.tif");
    guitest::WritePhaseTiff(sample, 80, 60);
    gui::FrmAnalysis& main = StartWith(sample);
    testsupport::TypeInto(main, "alt+c");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main.cmdChordPlot->isEnabled(); })) << Messages();
    testsupport::TypeInto(main, "alt+o");
    auto& contour = plots::frmContour();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadyForInput(contour) && contour.isActiveWindow(); }));
    charts::Chart3D& chart = contour.chart();
    const QPoint start = contour.Chart3D2->mapToGlobal(plottest::NodePixel(chart, 10, 10));
    testsupport::Shell("xdotool mousemove " + std::to_string(start.x()) + " " + std::to_string(start.y()) +
                       " mousedown 1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return contour.ChordStartPicked; }));

    messages.records.clear();
    std::unique_ptr<QProcess> second = SecondStart("");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Ended(*second); }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::HasKeyboard(main); }))
        << "active: " << ActiveWindowName();
    const QPoint end = contour.Chart3D2->mapToGlobal(plottest::NodePixel(chart, 30, 30));
    testsupport::Shell("xdotool mousemove " + std::to_string(end.x()) + " " + std::to_string(end.y()) + " mouseup 1");
    ASSERT_TRUE(testsupport::ServerEventsHandled(main));
    EXPECT_TRUE(messages.records.empty()) << Messages();
    EXPECT_FALSE(plots::frmChordPlot().isVisible()) << "a chord was picked after the hand-over";
    contour.hide();
}
