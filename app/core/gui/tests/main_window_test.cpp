// The main window as a user meets it after start-up: values shown from the
// settings file, controls shown or hidden, names read by assistive technology.
#include "gui_fixture.h"

#include "app/core/settings.h"
#include "testsupport/accessible_names.h"

#include <QTest>

#include <cerrno>
#include <cstring>

using namespace guitest;

TEST_F(GuiTest, ZLimitsFromTheSettingsFileShowAsWritten)
{
    // The file the program reads at start-up; defaults are written first, then the two limits are
    // changed and saved over them.
    const std::string path = core::SettingsFilePath();
    ASSERT_TRUE(core::WriteDefaultSettingsFile(path));
    model::settings.SettingZMin = 0.25f;
    model::settings.SettingZMax = 1.25f;
    ASSERT_TRUE(core::SaveSettingsFile(path));
    // Reset so the values shown after start-up come only from the file.
    model::ResetModel();
    StartAndConfirm();
    // Shown as written in the file, with no fixed count of decimals.
    EXPECT_EQ("0.25", gui::frmAnalysis().txtZmin->text().toStdString());
    EXPECT_EQ("1.25", gui::frmAnalysis().txtZmax->text().toStdString());
}

TEST_F(GuiTest, DomainSelectIsHiddenWithoutAPartition)
{
    StartAndConfirm();
    gui::FrmAnalysis& m = gui::frmAnalysis();
    // isVisibleTo checks visibility relative to the window, so it works while the window itself is
    // not shown.
    EXPECT_FALSE(m.lblAnalyze->isVisibleTo(&m));
    EXPECT_FALSE(m.cmbDomain->isVisibleTo(&m));
    const std::string image = dir.file("part_ph.tif");
    WritePhaseTiff(image, 64, 48);
    // The queued answer goes to the open dialog that the Load File click brings up.
    dialogs.queueFile(image);
    QTest::mouseClick(m.cmdLoadFile, Qt::LeftButton);
    ASSERT_TRUE(model::state.PhaseInMemory);
    // A loaded image without a partition leaves the domain controls hidden.
    EXPECT_FALSE(m.lblAnalyze->isVisibleTo(&m));
    EXPECT_FALSE(m.cmbDomain->isVisibleTo(&m));
}

TEST_F(GuiTest, FiguresAndControlsAreReadAsTheyAreShown)
{
    const std::string img = dir.file("Part1_ph.tif");
    WritePhaseTiff(img, 80, 60, 0.5);
    StartAndConfirm(img);
    auto& main = gui::frmAnalysis();
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    ASSERT_FALSE(main.lblMaxZValue->text().isEmpty());
    // Each figure's accessible name must equal its shown text.
    EXPECT_EQ(main.lblMaxZValue->text().toStdString(), testsupport::AccessibleName(main.lblMaxZValue));
    EXPECT_EQ(main.lblMinZValue->text().toStdString(), testsupport::AccessibleName(main.lblMinZValue));
    EXPECT_EQ(main.lblCoplanarityData->text().toStdString(), testsupport::AccessibleName(main.lblCoplanarityData));
    // An empty string means no control lacks a readable name.
    EXPECT_EQ("", testsupport::UnreadableControls(&main));
    EXPECT_EQ("Width (X)", testsupport::AccessibleName(main.txtSampleWidth));

    // A new figure is read at once.
    main.chkPhaseFilter->click();
    // Toggling the filter clears the figure, and its accessible name must go blank with it.
    EXPECT_EQ("", testsupport::AccessibleName(main.lblMaxZValue));
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    EXPECT_EQ(main.lblCoplanarityData->text().toStdString(), testsupport::AccessibleName(main.lblCoplanarityData));
}

TEST_F(GuiTest, WindowTitlesAreTheWindowsOwnTexts)
{
    // A display name of its own would make the platform append " — Sorvanta"
    // to every title; without one it follows the application name.
    StartAndConfirm();
    EXPECT_EQ("Sorvanta", QCoreApplication::applicationName().toStdString());
    // Renaming the application changes the display name, which shows that no display name of its
    // own was set. The name is then restored so the title check below and later tests see
    // "Sorvanta".
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ("probe", QGuiApplication::applicationDisplayName().toStdString());
    QCoreApplication::setApplicationName("Sorvanta");
    EXPECT_EQ("Sorvanta Phase Image Display", gui::frmAnalysis().windowTitle().toStdString());
}

TEST_F(GuiTest, MissingHandedOverFileAndUnreadableFringeFileAreToldPlainly)
{
    StartAndConfirm();
    messages.records.clear();
    gui::ReceiveCommandLine(dir.file("Gone_ph.tif"));
    ASSERT_EQ(1u, messages.records.size()) << Messages();
    // Named, with the reason: the user handed it over from elsewhere.
    EXPECT_EQ("The file cannot be opened.\rCannot open " + dir.file("Gone_ph.tif") + ": " + std::strerror(ENOENT) + ".",
              messages.records[0].text);
    // The style number recorded for this open failure.
    EXPECT_EQ(16, messages.records[0].style);
    EXPECT_FALSE(model::state.PhaseInMemory);

    // No FringeValue.txt: the reason follows the message once.
    const std::string img = dir.file("Part1_ph.tif");
    WritePhaseTiff(img, 40, 30, 0.5);
    gui::ReceiveCommandLine(img);
    ASSERT_TRUE(model::state.PhaseInMemory);
    auto& main = gui::frmAnalysis();
    // The folder holds no FringeValue.txt, so the calculation cannot read it.
    main.chkFringeValuetxt->setChecked(true);
    messages.records.clear();
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    ASSERT_EQ(1u, messages.records.size()) << Messages();
    const std::string& text = messages.records[0].text;
    EXPECT_EQ(0u, text.find("FringeValue.txt cannot be read.\r")) << text;
    // The first and last positions of the phrase are the same, so it appears exactly once.
    EXPECT_EQ(text.find("cannot be read"), text.rfind("cannot be read")) << text;
    EXPECT_NE(std::string::npos, text.find("FringeValue.txt:")) << text;
}

TEST_F(GuiTest, ThePanelStaysInPlaceWhenTheUnitsAppear)
{
    const std::string img = dir.file("Part1_ph.tif");
    WritePhaseTiff(img, 80, 60, 0.5);
    StartAndConfirm(img);
    auto& main = gui::frmAnalysis();
    main.show();
    // Events are processed so the layout is settled before the button's position is measured.
    QCoreApplication::processEvents();
    // The position is taken in window coordinates, so moving the window itself would not change
    // it.
    const QPoint before = main.cmdParameters->mapTo(&main, QPoint(0, 0));
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    ASSERT_TRUE(main.lblZUnits->isVisible());
    // Processes the layout change caused by the units label appearing, before measuring again.
    QCoreApplication::processEvents();
    EXPECT_EQ(before, main.cmdParameters->mapTo(&main, QPoint(0, 0)));
}
