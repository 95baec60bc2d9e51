// Window roles and caption texts as assistive technology reads them.
#include "platform/accessibility.h"
#include "platform/dialogs_readable.h"
#include "platform/guiservices.h"
#include "platform/messages.h"
#include "platform/picturebuffer.h"
#include "testsupport/accessible_names.h"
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
#include <QAccessibleWidget>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>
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

namespace {

// A control whose interface comes from a factory of its own, installed after
// the program's, with items that press as a library's own control's do.
class CountingItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CountingItem(QWidget* control, int* presses) : control_(control), presses_(presses) {}
    bool isValid() const override { return control_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return "Item"; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString&) override { ++*presses_; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> control_;
    int* presses_;
};

int itemPresses = 0;

class CountingControl : public QAccessibleWidget {
public:
    explicit CountingControl(QWidget* w) : QAccessibleWidget(w, QAccessible::List) {}
    ~CountingControl() override
    {
        if (item_) QAccessible::deleteAccessibleInterface(item_);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0) return nullptr;
        if (!item_) item_ = QAccessible::registerAccessibleInterface(new CountingItem(widget(), &itemPresses));
        return QAccessible::accessibleInterface(item_);
    }

private:
    mutable QAccessible::Id item_ = 0;
};

QAccessibleInterface* CountingControlFactory(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    return w && w->objectName() == "counting control" ? new CountingControl(w) : nullptr;
}

// The interface assistive technology reaches walking down from `from` to
// the one that stands for `object`.
QAccessibleInterface* Reach(QAccessibleInterface* from, QObject* object)
{
    if (!from || from->object() == object) return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface* found = Reach(from->child(i), object)) return found;
    return nullptr;
}

// What assistive technology reaches below a window's controls acts no more
// than the controls do while an application-modal dialog blocks the window:
// a table's and a list's cells (selected, their text set), a menu bar's
// item, a tab, the item of a control whose interfaces a factory installed
// after the program's makes (made before the program's was asked again, as
// such a control's library does). Once the dialog has closed each acts.
TEST(Accessibility, ItemsOfABlockedWindowRefuseEveryChange)
{
    testsupport::OffscreenApp();
    platform::InstallAccessibility();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar;
    int commands = 0;
    QObject::connect(bar->addAction("&Calculate"), &QAction::triggered, [&] { ++commands; });
    layout->setMenuBar(bar);
    auto* table = new QTableWidget(2, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem("12.5"));
    auto* list = new QListWidget;
    list->addItems({"tilt_ph.tif", "bow_ph.tif"});
    list->item(1)->setFlags(list->item(1)->flags() | Qt::ItemIsEditable);
    auto* tabs = new QTabBar;
    tabs->addTab("Max Z");
    tabs->addTab("Min Z");
    auto* control = new QWidget;
    control->setObjectName("counting control");
    for (QWidget* w : {static_cast<QWidget*>(table), static_cast<QWidget*>(list), static_cast<QWidget*>(tabs), control})
        layout->addWidget(w);
    QAccessible::installFactory(CountingControlFactory);
    const QAccessible::Id early = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(control));
    window.show();
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(Reach(top, control));
    // Made by its own factory before the program's was asked again, it is
    // handed out no more, not by the id it may have been handed out with either.
    EXPECT_EQ(nullptr, QAccessible::accessibleInterface(early));

    struct Case {
        const char* what;
        std::function<void()> act;           // through the interfaces a screen reader reaches
        std::function<std::string()> state;  // what the change would show
    };
    auto cell = [&](QWidget* view, int row, int column) {
        QAccessibleInterface* v = Reach(top, view);
        return v->tableInterface() ? v->tableInterface()->cellAt(row, column) : v->child(row);
    };
    auto act = [](QAccessibleInterface* a, const QString& action) {
        ASSERT_TRUE(a && a->actionInterface() && a->actionInterface()->actionNames().contains(action));
        a->actionInterface()->doAction(action);
    };
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const std::vector<Case> cases = {
        {"a table cell's toggle", [&] { act(cell(table, 1, 1), toggle); },
         [&] { return std::to_string(table->item(1, 1)->isSelected()); }},
        {"a table cell's text set", [&] { cell(table, 0, 1)->setText(QAccessible::Value, "99"); },
         [&] { return table->item(0, 1)->text().toStdString(); }},
        {"a list item's toggle", [&] { act(cell(list, 0, 0), toggle); },
         [&] { return std::to_string(list->item(0)->isSelected()); }},
        {"a list item's text set", [&] { cell(list, 1, 0)->setText(QAccessible::Value, "x_ph.tif"); },
         [&] { return list->item(1)->text().toStdString(); }},
        {"a menu bar item's press", [&] { act(Reach(top, bar)->child(0), press); },
         [&] { return std::to_string(commands); }},
        {"a tab's press", [&] { act(Reach(top, tabs)->child(1 - tabs->currentIndex()), press); },
         [&] { return std::to_string(tabs->currentIndex()); }},
        {"the own control's item's press", [&] { act(Reach(top, control)->child(0), press); },
         [&] { return std::to_string(itemPresses); }},
    };

    QDialog dialog(&window);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string was = c.state();
        c.act();
        EXPECT_EQ(was, c.state()) << "acted past the dialog";
    }
    dialog.close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QApplication::activeModalWidget(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string was = c.state();
        c.act();
        EXPECT_NE(was, c.state()) << "does nothing even unblocked";
    }
    QAccessible::removeFactory(CountingControlFactory);
}

} // namespace
