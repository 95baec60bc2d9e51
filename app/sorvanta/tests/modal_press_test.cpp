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
#include <QMessageBox>
#include <QTest>
#include <QTimer>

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
