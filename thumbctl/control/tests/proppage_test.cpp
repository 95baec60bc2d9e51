// The property pages as a user works them: the frame made from the
// control's page list, the general page's captions and lists, a choice
// written back with OK, and a size the page refuses.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "platform/messages.h"
#include "thumbctl/control/host/proppage.h"
#include "thumbctl/control/tests/control_host.h"

namespace {

using namespace ctltest;

// reg is declared before c, so it is constructed before the control and destroyed after it; each
// test gets its own pair.
class PropPageTest : public ::testing::Test {
protected:
    // Asks the control for its page-list interface, collects the page ids it reports, and builds
    // and shows a frame titled "Thumbnail" over the control's object; the caller owns the frame,
    // which is destroyed when the pointer goes.
    std::unique_ptr<host::PropertyPageFrame> openFrame()
    {
        auto pages = c.query<host::SpecifyPropertyPages>(host::kIidSpecifyPropertyPages);
        std::vector<std::string> ids;
        pages->GetPages(&ids);
        auto frame = std::make_unique<host::PropertyPageFrame>("Thumbnail", c.object.get(), ids);
        frame->show();
        return frame;
    }
    static QPushButton* button(QDialog* d, QDialogButtonBox::StandardButton which)
    {
        // The button box is looked up on each call rather than kept, so any standard button of the
        // frame can be reached.
        return d->findChild<QDialogButtonBox*>()->button(which);
    }

    ScratchRegistry reg;
    Control c;
};

TEST_F(PropPageTest, FramePagesAndCaptions)
{
    // Sort type 10 is set before the frame opens, so the combo's current text shows that the page
    // reads the control's value when it opens.
    c.put("SortType", S(10));
    auto frame = openFrame();
    ASSERT_EQ(frame->pageCount(), 3);
    EXPECT_EQ(frame->tabs()->tabText(0), QString::fromUtf8("全般"));
    EXPECT_EQ(frame->tabs()->tabText(1), "Font");
    EXPECT_EQ(frame->tabs()->tabText(2), "Color");
    QWidget* page = frame->page(0);
    auto* sort = page->findChild<QComboBox*>("SortType");
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->count(), 11);
    EXPECT_EQ(sort->currentText(), QString::fromUtf8("ﾗﾍﾞﾙ文字列(降順)"));
    auto* source = page->findChild<QComboBox*>("DataSource");
    EXPECT_EQ(source->currentText(), QString::fromUtf8("ﾌｫﾙﾀﾞ指定"));
    QStringList labels;
    for (QLabel* l : page->findChildren<QLabel*>()) labels << l->text();
    for (const char* want : {"ｷｬﾌﾟｼｮﾝ形式(&T):", "ｿｰﾄ形式(&S):", "ﾃﾞｰﾀ指定方法(&D):", "表示対象ﾊﾟｽ(&P):", "検索条件(&C):",
                             "ｽｸﾛｰﾙ方向(&R):", "選択上限数(&M):", "初期表示番号(&I):", "幅(&W):", "高さ(&H):"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(want))) << want;
    // Opening the frame alone changes nothing, so Apply must start disabled.
    EXPECT_FALSE(button(frame.get(), QDialogButtonBox::Apply)->isEnabled());
}

TEST_F(PropPageTest, ChoosingTheThirdCaptionEntrySetsCaptionType3)
{
    auto frame = openFrame();
    auto* caption = frame->page(0)->findChild<QComboBox*>("CaptionType");
    // CaptionType starts at index 1; one Down key moves to index 2, the third entry, which OK
    // writes back as CaptionType 3.
    ASSERT_EQ(caption->currentIndex(), 1);
    caption->setFocus();
    QTest::keyClick(caption, Qt::Key_Down);
    EXPECT_EQ(caption->currentText(), QString::fromUtf8("ﾌｧｲﾙ名"));
    // The change alone enables Apply, before OK is clicked.
    EXPECT_TRUE(button(frame.get(), QDialogButtonBox::Apply)->isEnabled());
    QTest::mouseClick(button(frame.get(), QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(frame->result(), QDialog::Accepted);
    EXPECT_EQ(c.get("CaptionType").value, S(3));
}

// OK after another choice gives the folder and pattern back as their bytes
// were, though a name that is not UTF-8 shows with U+FFFD in its box (the
// neighbouring folder whose name really holds U+FFFD is never named); text
// the user types is taken as typed.
TEST_F(PropPageTest, APathThatIsNotUtf8StaysItsOwnBytesThroughThePage)
{
    // The lone bytes 0xE9 and 0xFF are not valid UTF-8.
    const std::string folder = "/tmp/Fold\xe9r", pattern = "*\xff_ph.tif";
    ASSERT_EQ(c.put("DataPath", host::Variant::String(folder)).status, host::kOk);
    ASSERT_EQ(c.put("Pattern", host::Variant::String(pattern)).status, host::kOk);
    auto frame = openFrame();
    QLineEdit* path = nullptr;   // the box the path's caption names
    // The path box is found through its caption's buddy rather than by an object name.
    for (QLabel* l : frame->page(0)->findChildren<QLabel*>())
        if (l->text() == QString::fromUtf8("表示対象ﾊﾟｽ(&P):")) path = qobject_cast<QLineEdit*>(l->buddy());
    ASSERT_NE(path, nullptr);
    // The box shows the lone byte as U+FFFD, the UTF-8 bytes EF BF BD.
    EXPECT_EQ(path->text(), QString::fromUtf8("/tmp/Fold\xef\xbf\xbdr"));
    auto* caption = frame->page(0)->findChild<QComboBox*>("CaptionType");
    // Another field is changed so that Apply writes the page back; the unedited path and pattern
    // must still come back with their original bytes.
    caption->setFocus();
    QTest::keyClick(caption, Qt::Key_Down);
    QTest::mouseClick(button(frame.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_EQ(c.get("DataPath").value.text(), folder);
    EXPECT_EQ(c.get("Pattern").value.text(), pattern);

    path->setFocus();
    // The typed text replaces the selection, so the new path is stored exactly as typed while the
    // untouched pattern keeps its bytes.
    path->selectAll();
    QTest::keyClicks(path, "/tmp/Other");
    QTest::mouseClick(button(frame.get(), QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(c.get("DataPath").value.text(), "/tmp/Other");
    EXPECT_EQ(c.get("Pattern").value.text(), pattern);
}

TEST_F(PropPageTest, AWidthOfZeroIsRefusedOnThePage)
{
    platform::ScriptedMessages messages;
    auto frame = openFrame();
    // The first QSpinBox found is taken, and its accessible name checks that it is the width and
    // not the height.
    auto* width = frame->page(0)->findChild<QSpinBox*>();
    ASSERT_NE(width, nullptr);
    ASSERT_EQ(width->accessibleName(), QString::fromUtf8("幅"));
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, "0");
    ASSERT_EQ(width->text(), "0");
    QTest::mouseClick(button(frame.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // A single refusal message naming the range 1 to 32767 is expected; the width stays 80 and the
    // frame stays open.
    ASSERT_EQ(messages.records.size(), 1u);
    EXPECT_NE(messages.records[0].text.find("1 and 32767"), std::string::npos);
    EXPECT_EQ(c.get("ThumbnailWidth").value, S(80));
    EXPECT_TRUE(frame->isVisible());
    // The property itself takes 0.
    EXPECT_EQ(c.put("ThumbnailWidth", S(0)).status, host::kOk);
}

} // namespace
