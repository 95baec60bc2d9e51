// An assistive technology's press on a window that a modal window blocks:
// the press is refused as the user's click would be. The main window's Load
// Phase Image, pressed while the application-modal Burn Mask window is open,
// and again while an error box is open over it, opens no file dialog and
// leaves the button released; once they have closed the same press acts.
#include "app/core/gui/tests/gui_fixture.h"

#include "app/editor/gui/frm_jobs.h"
#include "app/sorvanta/program_windows.h"
#include "testsupport/accessible_names.h"
#include "platform/accessibility.h"
#include "platform/guiservices.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

using namespace guitest;

namespace {

class ModalPress : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        gui::SetWindowFactories(sorvanta::ProgramWindows());
    }
    void TearDown() override
    {
        editor::DestroyJobWindows();
        GuiTest::TearDown();
    }
};

// The press assistive technology gives `button`, followed until it has ended.
void Press(QAbstractButton* button)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(a && a->actionInterface()) << button->objectName().toStdString();
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Taken (the button shows pressed), or refused at once on a blocked window.
    ASSERT_TRUE(button->isDown() || !button->isEnabled() || platform::BlockingModal(*button->window()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !button->isDown(); }));
}

} // namespace

TEST_F(ModalPress, APressOnAWindowAModalWindowBlocksIsRefused)
{
    const std::string sample = dir.file("Sample_ph.tif");
    WritePhaseTiff(sample, 80, 60);
    StartAndConfirm(sample);
    gui::FrmAnalysis& main = gui::frmAnalysis();
    main.ShowWindow();
    QCheckBox* reference = main.chkReference;
    const bool referenceBefore = reference->isChecked();

    editor::ShowBurnMaskWindow();
    QWidget& burn = editor::frmBurnMask();
    ASSERT_TRUE(burn.isVisible() && QApplication::activeModalWidget() == &burn);
    Press(main.cmdLoadFile);
    Press(reference);
    EXPECT_TRUE(dialogs.fileRequests.empty()) << "Load Phase Image opened its dialog past Burn Mask";
    EXPECT_EQ(referenceBefore, reference->isChecked());

    // An error box over the Burn Mask window: the main window stays blocked,
    // and so does the Burn Mask window's own close.
    bool boxWasOpen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxWasOpen = box != nullptr;
        Press(main.cmdLoadFile);
        if (box) QTest::keyClick(box, Qt::Key_Return);
    });
    platform::ShowMessageBox("The folder cannot be opened.", platform::kMsgCritical, "Burn Mask");
    EXPECT_TRUE(boxWasOpen);
    EXPECT_TRUE(dialogs.fileRequests.empty()) << "Load Phase Image opened its dialog past the error box";
    EXPECT_TRUE(burn.isVisible());

    // Closed, the window takes the same press.
    burn.close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QApplication::activeModalWidget(); }));
    dialogs.queueFileCancel();
    Press(main.cmdLoadFile);
    EXPECT_EQ(1u, dialogs.fileRequests.size());
    Press(reference);
    EXPECT_NE(referenceBefore, reference->isChecked());
}

// The other actions assistive technology gives a control: a check box's
// toggle, a list's "show menu". While the Burn Mask window is open they act
// no more than the user's click would; once it has closed they act.
TEST_F(ModalPress, TogglesAndListsOfAWindowAModalWindowBlocksAreRefused)
{
    const std::string sample = dir.file("Sample_ph.tif");
    WritePhaseTiff(sample, 64, 48);
    StartAndConfirm(sample);
    gui::FrmAnalysis& main = gui::frmAnalysis();
    main.ShowWindow();

    struct Case {
        QWidget* control;
        QString action;
        std::function<std::string()> state;   // what the action would change
    };
    QCheckBox* phaseFilter = main.chkPhaseFilter;
    QComboBox* rotation = main.cmbRotation;
    const std::vector<Case> cases = {
        {main.chkReference, QAccessibleActionInterface::toggleAction(),
         [&] { return std::to_string(main.chkReference->isChecked()); }},
        {phaseFilter, QAccessibleActionInterface::toggleAction(),
         [&] { return std::to_string(phaseFilter->isChecked()); }},
        {rotation, QAccessibleActionInterface::showMenuAction(),
         [&] { return std::to_string(QApplication::activePopupWidget() != nullptr); }},
    };
    auto act = [](const Case& c) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_TRUE(a && a->actionInterface()) << c.control->objectName().toStdString();
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(c.action))
            << c.control->objectName().toStdString() << " has no " << c.action.toStdString();
        a->actionInterface()->doAction(c.action);
    };

    editor::ShowBurnMaskWindow();
    QWidget& burn = editor::frmBurnMask();
    ASSERT_TRUE(burn.isVisible() && QApplication::activeModalWidget() == &burn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        if (!c.control->isEnabled()) continue;
        const std::string was = c.state();
        act(c);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return c.state() == was; })) << "acted past Burn Mask";
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    burn.close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QApplication::activeModalWidget(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        if (!c.control->isEnabled()) continue;
        const std::string was = c.state();
        act(c);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return c.state() != was; })) << "the action does nothing even unblocked";
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }
}

// Every other change assistive technology gives a control reaches it through
// the same interfaces a screen reader's bridge uses: a text set, inserted,
// deleted or replaced, the caret and the text's selection, a value set, a
// table's selection, the focus. Under the Burn Mask window, and again under
// an error box over it, none of them changes the main window; once both have
// closed each does.
TEST_F(ModalPress, TextValueSelectionAndFocusOfABlockedWindowAreRefused)
{
    const std::string sample = dir.file("Sample_ph.tif");
    WritePhaseTiff(sample, 1600, 1200);   // larger than the screen: the picture scrolls
    StartAndConfirm(sample);
    gui::FrmAnalysis& main = gui::frmAnalysis();
    main.ShowWindow();
    main.txtZmax->setText("25");
    main.txtZmin->setFocus();
    QScrollBar* bar = main.findChild<QScrollArea*>("Picbuf1Area")->horizontalScrollBar();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(0);

    struct Case {
        const char* what;
        std::function<void()> act;           // through the control's accessible interface
        std::function<std::string()> state;  // what the change would show
    };
    auto iface = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    QLineEdit* width = main.txtSampleWidth;
    QLineEdit* zmax = main.txtZmax;
    const std::vector<Case> cases = {
        {"Text.setSelection on Z Max", [&] { iface(zmax)->textInterface()->setSelection(0, 0, 1); },
         [&] { return std::to_string(zmax->selectionLength()); }},
        {"Text.setCursorPosition on Z Max",
         [&] { iface(zmax)->textInterface()->setCursorPosition(zmax->cursorPosition() == 0 ? 1 : 0); },
         [&] { return std::to_string(zmax->cursorPosition()); }},
        {"EditableText.replaceText (setTextContents) on Width (X)",
         [&] { iface(width)->editableTextInterface()->replaceText(0, int(width->text().size()), "7"); },
         [&] { return width->text().toStdString(); }},
        {"Value text set on Width (X)", [&] { iface(width)->setText(QAccessible::Value, "9"); },
         [&] { return width->text().toStdString(); }},
        {"EditableText.insertText on Z Max", [&] { iface(zmax)->editableTextInterface()->insertText(0, "1"); },
         [&] { return zmax->text().toStdString(); }},
        {"EditableText.deleteText on Z Max",
         [&] { iface(zmax)->editableTextInterface()->deleteText(0, int(zmax->text().size())); },
         [&] { return zmax->text().toStdString(); }},
        {"Value.currentValue on the picture's scroll bar",
         [&] { iface(bar)->valueInterface()->setCurrentValue(bar->maximum() / 2); },
         [&] { return std::to_string(bar->value()); }},
        {"Action setFocus on Width (X)",
         [&] { iface(width)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction()); },
         [&] { return std::to_string(main.focusWidget() == width); }},
    };

    editor::ShowBurnMaskWindow();
    QWidget& burn = editor::frmBurnMask();
    ASSERT_TRUE(burn.isVisible() && QApplication::activeModalWidget() == &burn);
    auto refusedAll = [&](const char* under) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " under " + under);
            const std::string was = c.state();
            c.act();
            EXPECT_EQ(was, c.state()) << "acted past " << under;
        }
    };
    refusedAll("Burn Mask");

    // An error box over the Burn Mask window, as a folder the window cannot use gives.
    bool boxWasOpen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxWasOpen = box != nullptr;
        refusedAll("the error box");
        if (box) QTest::keyClick(box, Qt::Key_Return);
    });
    platform::ShowMessageBox("Select a different destination directory.", platform::kMsgCritical,
                             "Folder Selection Error");
    EXPECT_TRUE(boxWasOpen);

    burn.close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QApplication::activeModalWidget(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string was = c.state();
        c.act();
        EXPECT_NE(was, c.state()) << "does nothing even unblocked";
    }
}
