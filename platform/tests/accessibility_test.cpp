// Window roles and caption texts as assistive technology reads them.
#include "platform/accessibility.h"
#include "platform/dialogs_readable.h"
#include "platform/guiservices.h"
#include "platform/messages.h"
#include "platform/picturebuffer.h"
#include "testsupport/offscreen_app.h"
#include "testsupport/testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QAccessible::Role RoleOf(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->role() : QAccessible::NoRole;
}

TEST(Accessibility, TopLevelWindowsAreFramesAndDialogs)
{
    testsupport::OffscreenApp();
    platform::InstallAccessibility();
    platform::InstallAccessibility();   // a second call changes nothing

    QWidget frame;
    frame.setWindowTitle("Sorvanta Phase Image Display");
    auto* child = new QWidget(&frame);
    auto* button = new QPushButton("OK", &frame);
    QWidget dialogType(nullptr, Qt::Dialog);
    QWidget modal;
    modal.setWindowModality(Qt::ApplicationModal);
    QDialog dialog;

    EXPECT_EQ(QAccessible::Window, RoleOf(&frame));
    EXPECT_EQ(QAccessible::Dialog, RoleOf(&dialogType));
    EXPECT_EQ(QAccessible::Dialog, RoleOf(&modal));
    EXPECT_EQ(QAccessible::Dialog, RoleOf(&dialog));
    // Controls and plain child widgets keep Qt's roles.
    EXPECT_EQ(QAccessible::Client, RoleOf(child));
    EXPECT_EQ(QAccessible::Button, RoleOf(button));
    // The window's name is its title.
    EXPECT_EQ("Sorvanta Phase Image Display",
              QAccessible::queryAccessibleInterface(&frame)->text(QAccessible::Name).toStdString());
}

TEST(Accessibility, VisibleCaptionDropsMnemonicMarkersAndBlanks)
{
    const struct {
        const char* caption;
        const char* shown;
    } cases[] = {
        {"&Calculate Displacement ", "Calculate Displacement"},
        {"Displacement &Calculated ", "Displacement Calculated"},
        {"Save && Close", "Save & Close"},
        {"  Plain  ", "Plain"},
        {"Trailing &", "Trailing"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, platform::VisibleCaption(c.caption).toStdString()) << c.caption;
}

// A text box labelled by the check box beside it: read with that relation,
// with no key of its own, and still as a text box (a password box tells none
// of its text); an interface made before the label is made again with it,
// and the relation goes with the check box.
TEST(Accessibility, ABoxLabelledByItsCheckBoxReadsItAndNoKey)
{
    testsupport::OffscreenApp();
    QWidget window;
    auto* check = new QCheckBox("&Header", &window);
    auto* box = new QLineEdit("Part 1", &window);
    auto* secret = new QLineEdit("hidden", &window);
    secret->setEchoMode(QLineEdit::Password);
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(before && before->relations(QAccessible::Label).isEmpty());
    platform::LabelBy(*box, *check);
    platform::LabelBy(*secret, *check);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box);
    const auto labels = read->relations(QAccessible::Label);
    ASSERT_EQ(1, labels.size());
    EXPECT_EQ(check, labels.first().first->object());
    EXPECT_EQ(QAccessible::Label, labels.first().second);
    EXPECT_EQ("Header", read->text(QAccessible::Name).toStdString());   // named by its caption
    EXPECT_EQ("", read->text(QAccessible::Accelerator).toStdString());
    EXPECT_EQ(QAccessible::EditableText, read->role());
    EXPECT_TRUE(read->state().editable);
    EXPECT_EQ("Part 1", read->text(QAccessible::Value).toStdString());
    read->editableTextInterface()->insertText(4, " No.");
    EXPECT_EQ("Part No. 1", box->text().toStdString());
    box->setReadOnly(true);
    read->editableTextInterface()->deleteText(0, 4);
    EXPECT_EQ("Part No. 1", box->text().toStdString());   // nothing typed into a read-only box
    QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(secret);
    EXPECT_TRUE(hidden->state().passwordEdit);
    EXPECT_EQ("******", hidden->text(QAccessible::Value).toStdString());
    EXPECT_EQ("", hidden->textInterface()->text(0, 6).toStdString());
    int start = 0, end = 0;
    EXPECT_EQ("", hidden->textInterface()->textAtOffset(0, QAccessible::WordBoundary, &start, &end).toStdString());
    delete check;
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(box)->relations(QAccessible::Label).isEmpty());
}

} // namespace

namespace {

// What Qt shows as a picture or a box without a caption is read by what it
// is: the area that scrolls a picture view as an image, a message box's icon
// by what it says, the page setup's unit list by the caption "Units:".
TEST(Accessibility, PicturesIconsAndUncaptionedBoxesSayWhatTheyAre)
{
    testsupport::OffscreenApp();
    platform::InstallAccessibility();
    QWidget window;
    auto* area = new QScrollArea(&window);
    area->setAccessibleName("Phase Image");   // read before the picture is in it
    area->setWidget(new platform::PictureBuffer);
    platform::MarkPictureArea(*area);
    EXPECT_EQ(QAccessible::Graphic, RoleOf(area));
    EXPECT_EQ("Phase Image", QAccessible::queryAccessibleInterface(area)->text(QAccessible::Name).toStdString());

    const struct {
        int style;
        const char* name;
    } icons[] = {{platform::kMsgCritical, "Error"},
                 {platform::kMsgQuestion, "Question"},
                 {platform::kMsgWarning, "Warning"},
                 {platform::kMsgInformation, "Information"}};
    for (const auto& c : icons) {
        SCOPED_TRACE(c.name);
        std::string read;
        QTimer::singleShot(0, qApp, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_TRUE(box);
            for (QLabel* l : box->findChildren<QLabel*>())
                if (!l->pixmap().isNull())
                    read = QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name).toStdString();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        platform::ShowMessageBox("The file cannot be opened.", c.style, "Load Phase Image");
        EXPECT_EQ(c.name, read);
    }

    QPrinter printer;
    QPageSetupDialog setup(&printer);
    platform::MakeDialogReadable(setup);
    QList<QComboBox*> units;
    for (QComboBox* box : setup.findChildren<QComboBox*>())
        if (box->currentText().contains("(mm)") || box->currentText().contains("(in)")) units << box;
    ASSERT_EQ(1, units.size());
    const auto labels = QAccessible::queryAccessibleInterface(units.front())->relations(QAccessible::Label);
    ASSERT_EQ(1, labels.size());
    EXPECT_EQ("Units:", platform::VisibleCaption(labels.first().first->text(QAccessible::Name)).toStdString());
}

} // namespace

namespace {

// A program whose windows a screen reader has read, cells and all, ends
// normally when it quits with them still there: the interfaces go in
// whatever order Qt drops them at the end.
TEST(Accessibility, AProgramWhoseWindowsWereReadEndsNormally)
{
    testsupport::TempDir home("home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QString(SORVANTA_BIN_DIR) + "/accessibility_exit_probe", {});
    ASSERT_TRUE(probe.waitForFinished(testsupport::kHangMs)) << "the probe did not end";
    const std::string out = probe.readAllStandardOutput().toStdString();
    EXPECT_NE(std::string::npos, out.find("READ ")) << out;
    EXPECT_EQ(QProcess::NormalExit, probe.exitStatus()) << "ended by a signal: " << out;
    EXPECT_EQ(0, probe.exitCode()) << probe.readAllStandardError().toStdString();
}

} // namespace
