/*
 * Tests the desktop services behind dialogs, displays and lists, each test on an offscreen
 * application. The covered ground is: how a numeric style becomes a message box's buttons and
 * icon, and the click becomes a numeric answer; how a filter text becomes file-dialog name
 * filters; how a dialog's shown name is resolved to bytes on disk; screen queries; window
 * activation; and folder and file list boxes. Tests that open a real modal dialog first queue an
 * action with WhenModal, then make the blocking call, so the action runs inside that dialog's own
 * event loop.
 */
#include "testsupport/offscreen_app.h"

#include "platform/folderjobs.h"
#include "platform/guiservices.h"
#include "platform/listboxes.h"
#include "platform/messages.h"
#include "platform/pathtext.h"

#include "testsupport/testsupport.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs `act` on the modal dialog once it is up.
template <typename Act>
void WhenModal(Act act)
{
    // A zero timeout fires on the next event-loop turn, which is the modal dialog's loop once the
    // blocking call below has started; until a modal widget exists the lambda re-queues itself, so
    // it retries every turn and never gives up.
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            WhenModal(act);
            return;
        }
        act(w);
    });
}

} // namespace

TEST(MessageBoxes, StylesGiveButtonsIconsAndAnswers)
{
    testsupport::OffscreenApp();
    // Each row pairs a style number with the buttons and icon it must give, checked separately by
    // MessageButtons and MessageIcon.
    struct {
        int style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    } cases[] = {
        {0, QMessageBox::Ok, QMessageBox::NoIcon},
        {16, QMessageBox::Ok, QMessageBox::Critical},
        {48, QMessageBox::Ok, QMessageBox::Warning},
        {64, QMessageBox::Ok, QMessageBox::Information},
        {36, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
        {1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon},
    };
    for (auto& c : cases) {
        // Streaming the style into the failure message names the row that failed, since the loop
        // has no other case label.
        EXPECT_EQ(platform::MessageButtons(c.style), c.buttons) << c.style;
        EXPECT_EQ(platform::MessageIcon(c.style), c.icon) << c.style;
    }
    EXPECT_EQ(platform::MessageAnswer(QMessageBox::Ok), 1);
    EXPECT_EQ(platform::MessageAnswer(QMessageBox::Cancel), 2);
    EXPECT_EQ(platform::MessageAnswer(QMessageBox::Yes), 6);
    EXPECT_EQ(platform::MessageAnswer(QMessageBox::No), 7);
    // A carriage return in the text becomes a newline, so text written with \r as the line break
    // shows as two lines.
    EXPECT_EQ(platform::MessageText("The file cannot be opened.\rInvalid file format."),
              "The file cannot be opened.\nInvalid file format.");
}

TEST(MessageBoxes, TheInstalledHandlerShowsARealBoxAndReturnsTheClick)
{
    testsupport::OffscreenApp();
    // This routes ShowMessage and the file and folder dialogs through real Qt widgets; the three
    // setters at the end put empty handlers back once the test is done.
    platform::InstallGuiServices();
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    // The captured references stay valid because ShowMessage does not return until the queued
    // click closes the box.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // An ASSERT inside the lambda leaves only the lambda, so the seen values stay empty and
        // the later checks fail instead.
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    const int answer = platform::ShowMessage("Are you sure you want to quit?", 36, "Sorvanta");
    EXPECT_EQ(answer, platform::kAnsNo);
    EXPECT_EQ(seenTitle, "Sorvanta");
    EXPECT_EQ(seenText, "Are you sure you want to quit?");
    EXPECT_EQ(seenIcon, QMessageBox::Question);

    // No check on the cast here, since the first box already proved the modal widget is a
    // QMessageBox.
    WhenModal([](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(platform::ShowMessage("Mask dimensions do not match.", 16, "Mask Load Error"), platform::kAnsOk);
    platform::SetMessageHandler({});
    platform::SetFileDialogHandler({});
    platform::SetFolderBrowseHandler({});
}

TEST(FileDialogs, RealDialogTakesFiltersFolderAndReportsTheChoice)
{
    testsupport::OffscreenApp();
    testsupport::TempDir dir("dlg");
    std::ofstream(dir.file("a_ph.tif")) << "x";
    // Filter text is label|patterns pairs; ';' between patterns becomes a space and the patterns
    // are appended in parentheses, while a label that already shows its pattern is kept as
    // written.
    EXPECT_EQ(platform::QtNameFilters("Bitmap Files (*.bmp)|*.bmp|Phase|*_ph.tif;*_ph.bmp"),
              (QStringList{"Bitmap Files (*.bmp)", "Phase (*_ph.tif *_ph.bmp)"}));

    platform::FileDialogRequest req;
    req.title = "Open Phase Image";
    req.filter = "Bitmap Files (*.bmp)|*.bmp|Phase Images (*_ph.tif)|*_ph.tif";
    // Index 2 selects the second pair, Phase Images; the dialog must show it preselected and
    // report 2 back.
    req.filterIndex = 2;
    req.initialFolder = dir.path().string();
    QString seenFilter, seenFolder;
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        seenFilter = d->selectedNameFilter();
        seenFolder = d->directory().absolutePath();
        // The name is relative to the dialog's folder, set from initialFolder, so the result is
        // that folder's a_ph.tif.
        d->selectFile("a_ph.tif");
        static_cast<QDialog*>(d)->accept();
    });
    auto r = platform::ShowQtFileDialog(req);
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, dir.file("a_ph.tif"));
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(seenFilter, "Phase Images (*_ph.tif)");
    EXPECT_EQ(seenFolder.toStdString(), dir.path().string());

    // Rejecting must give confirmed false, with the same request reused.
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(platform::ShowQtFileDialog(req).confirmed);
}

// The dialog gives its choice as text, as the file-name encoding shows the
// names: two files whose bytes differ only where they are not valid in it
// ("e\xff_ph.tif" and "e\xef\xbf\xbd_ph.tif", U+FFFD) show alike, and the
// choice is refused with the encoding reason, never taken as the other file.
TEST(FileDialogs, RealDialogsChoiceOfTwoNamesThatShowAlikeIsRefused)
{
    testsupport::OffscreenApp();
    testsupport::TempDir dir("dlgbytes");
    std::ofstream(dir.file("e\xff_ph.tif")) << "first";
    std::ofstream(dir.file("e\xef\xbf\xbd_ph.tif")) << "second";
    // While this object lives, messages are recorded in records instead of being shown, so the
    // refusal can be read back without a box.
    platform::ScriptedMessages messages;
    platform::FileDialogRequest open;
    open.title = "Load Phase Image";
    open.filter = "Phase Image TIF Files (*_ph.tif)|*_ph.tif";
    open.initialFolder = dir.path().string();
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        // decodeName turns the invalid byte into the text both files display as, so the accepted
        // text cannot pick one file.
        d->selectFile(QFile::decodeName(QByteArray("e\xff_ph.tif")));
        static_cast<QDialog*>(d)->accept();
    });
    const platform::FileDialogResult r = platform::ShowQtFileDialog(open);
    EXPECT_FALSE(r.confirmed) << r.path;
    ASSERT_EQ(messages.records.size(), 1u);
    EXPECT_EQ(messages.records[0].text, std::string("The file cannot be opened.\r") + platform::kNameEncodingReason);
    // The refusal carries the dialog's own title.
    EXPECT_EQ(messages.records[0].title, "Load Phase Image");
}

TEST(Display, ReportsTheScreen)
{
    testsupport::OffscreenApp();
    EXPECT_GT(platform::ScreenWidth(), 0);
    EXPECT_GT(platform::ScreenHeight(), 0);
    EXPECT_GT(platform::ColorDepth(), 0);
    // Small fonts is defined exactly as a horizontal logical DPI of 96.
    EXPECT_EQ(platform::IsSmallFonts(), platform::LogicalDpiX() == 96);
}

TEST(Activation, AMinimisedWindowBroughtToTheFrontIsRestored)
{
    testsupport::OffscreenApp();
    QWidget w;
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    // Bringing a minimised window forward must also un-minimise and show it.
    platform::BringToFront(w);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

// A window hidden while its dialog was open stays hidden when the dialog
// ends: activation returns only to an opener that is still shown.
TEST(Activation, AnOpenerHiddenMeanwhileIsNotShownAgain)
{
    testsupport::OffscreenApp();
    QWidget opener, dialog;
    opener.show();
    QApplication::setActiveWindow(&opener);
    ASSERT_EQ(QApplication::activeWindow(), &opener);
    {
        // When this guard leaves scope it returns activation to the window active at its creation,
        // but only if that window is still visible.
        const platform::ReturnActivation returnTo;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        opener.hide();
    }
    EXPECT_FALSE(opener.isVisible());
}

TEST(ListBoxes, FolderAndFileListsFollowThePathAndPattern)
{
    testsupport::OffscreenApp();
    testsupport::TempDir dir("lists");
    std::filesystem::create_directory(dir.path() / "run2");
    for (const char* n : {"b_PH.tif", "a_ph.tif", "a_ph.bmp"}) std::ofstream(dir.file(n)) << "x";
    platform::FileListBox files;
    // The pattern matches case-insensitively (b_PH.tif is listed), lists are sorted by name, and
    // a_ph.bmp is left out.
    files.setPattern("*_ph.tif");
    files.setPath(QString::fromStdString(dir.path().string()));
    ASSERT_EQ(files.listCount(), 2);
    EXPECT_EQ(files.fileName(0), "a_ph.tif");
    EXPECT_EQ(files.fileName(1), "b_PH.tif");
    std::ofstream(dir.file("c_ph.tif")) << "x";
    // The list is a snapshot of the folder; a new file shows only after refresh.
    EXPECT_EQ(files.listCount(), 2); // until refreshed
    files.refresh();
    EXPECT_EQ(files.listCount(), 3);

    platform::DirListBox dirs;
    QStringList changes;
    QObject::connect(&dirs, &platform::DirListBox::pathChanged, [&](const QString& p) { changes << p; });
    dirs.setPath(QString::fromStdString(dir.path().string() + "/"));
    // Both spellings canonicalise to one folder, so only the first setPath emits pathChanged.
    dirs.setPath(QString::fromStdString(dir.path().string())); // same folder: no change event
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toStdString(), platform::CanonicalPath(dir.path().string()));
    ASSERT_EQ(dirs.count(), 2);
    EXPECT_EQ(dirs.item(1)->text(), "run2");
    // Activating an entry enters that subfolder.
    emit dirs.itemActivated(dirs.item(1));
    EXPECT_EQ(dirs.path().toStdString(), platform::CanonicalPath(dir.file("run2")));
}
