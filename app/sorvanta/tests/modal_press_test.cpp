// An assistive technology's press on a window that a modal window blocks:
// the press is refused as the user's click would be. The main window's Load
// Phase Image, pressed while the application-modal Burn Mask window is open,
// and again while an error box is open over it, opens no file dialog and
// leaves the button released; once they have closed the same press acts.
#include "app/core/gui/tests/gui_fixture.h"

#include "app/editor/gui/frm_jobs.h"
#include "app/sorvanta/program_windows.h"
#include "testsupport/accessible_names.h"
#include "platform/guiservices.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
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
    ASSERT_TRUE(button->isDown() || !button->isEnabled());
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
