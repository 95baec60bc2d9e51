// Start-up, units dialog, loading phase images and leaving the program.
#include "gui_fixture.h"

#include "app/core/gui/windows.h"
#include "sorvanta_versions.h"
#include "testsupport/windows/standin_windows.h"
#include "app/core/loader.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/picturebuffer.h"
#include "platform/regular_file.h"
#include "testsupport/accessible_names.h"
#include "testsupport/peak_memory.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalBlocker>

using namespace guitest;

namespace {

// Carriage return that joins the two lines of a multi-line message, so an expected text reads as
// first line + CR + second line. It is a std::string so that a string literal + CR compiles.
std::string CR = "\r";

} // namespace

// On a fresh start with no settings file, RunStartup returns Running while the units dialog is
// still open. Only confirming that dialog shows the main window and asks for a phase image.
TEST_F(GuiTest, StartupEndsInUnitsDialogThenOpenDialog)
{
    // An empty command line names no image. Running means start-up has not ended and is waiting on
    // the units dialog.
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup("", hooks));
    EXPECT_TRUE(gui::frmUnits().isVisible());
    EXPECT_EQ("Sorvanta Setup", gui::frmUnits().windowTitle());
    // Both of these flags stay set until the dialog is confirmed, and they read false after the OK
    // click below.
    EXPECT_TRUE(model::files.UnitsDialogPending);
    EXPECT_TRUE(model::state.StartupInProgress);
    // Missing settings file: warned about and written with defaults.
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Sorvanta Settings.txt is missing." + CR + "A new file with default settings will be created.",
              messages.records[0].text);
    // The default settings file already exists once the warning is given, before the units dialog
    // is confirmed.
    EXPECT_TRUE(platform::FileExists(core::SettingsFilePath()));
    EXPECT_EQ("Sorvanta " SORVANTA_PROGRAM_VERSION, gui::frmSplash().lblSorvanta->text().toStdString());

    // Millimetres laterally and microns for Z. The checks below show these choices reaching the
    // main and batch labels, ZFormat and UnitScaleFactor, which the test expects to be 0.1 for
    // this pair.
    gui::frmUnits().optMetricmm->setChecked(true);
    gui::frmUnits().optMetricMicrons->setChecked(true);
    // Answers in advance the Load Phase Image request that confirming makes. The request is still
    // recorded in fileRequests even though it is cancelled.
    dialogs.queueFileCancel();
    // OK hides the units dialog, clears both start-up flags and shows the main window.
    gui::frmUnits().cmdOK->click();
    auto& main = gui::frmAnalysis();
    EXPECT_FALSE(gui::frmUnits().isVisible());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(model::state.StartupInProgress);
    EXPECT_FALSE(model::files.UnitsDialogPending);
    EXPECT_EQ("X/Y Dimensions (mm)", main.lblLateralDimensions->text().toStdString());
    EXPECT_EQ("(microns)", main.lblZUnits->text().toStdString());
    EXPECT_EQ("0", model::files.ZFormat);
    EXPECT_DOUBLE_EQ(0.1, model::state.UnitScaleFactor);
    EXPECT_EQ("4 - Data Summary (microns)", gui::frmBatchProcessing().lblDataSummary->text().toStdString());
    // Exactly one file request: with no command-line image, confirming asks once for a phase
    // image, starting in the results folder with a trailing slash.
    ASSERT_EQ(1u, dialogs.fileRequests.size());
    EXPECT_EQ("Load Phase Image", dialogs.fileRequests[0].title);
    // The filter follows the chosen image format. It is TIF here and *_ph.bmp in the bitmap test.
    EXPECT_EQ("Phase Image TIF Files (*_ph.tif)|*_ph.tif", dialogs.fileRequests[0].filter);
    EXPECT_EQ(platform::ResultsFolder() + "/", dialogs.fileRequests[0].initialFolder);
}

namespace {
// Warnings collected while RunStartup runs. It is file-level so that the plain function handler
// can reach it.
QStringList gWarnings;
// Qt message handler that keeps only QtWarningMsg texts. Other message types are dropped rather
// than passed to the earlier handler.
void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) gWarnings << text;
}
} // namespace

// An instance folder whose socket path passes a local socket's limit (a long
// home without a runtime folder): the program runs, and says why a later
// start will not hand its file over.
TEST_F(GuiTest, AStartThatCannotListenSaysWhyNoHandOver)
{
    // A 120-character folder name under the test folder makes the instance socket path longer than
    // a local socket can take.
    const std::string folder = dir.file(std::string(120, 'r'));
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    hooks.instanceFolder = QString::fromStdString(folder);
    gWarnings.clear();
    // The handler is installed only around RunStartup and the earlier one is restored right after.
    // This way only this start's warnings are kept and later Qt warnings go where they did before.
    const QtMessageHandler before = qInstallMessageHandler(KeepWarning);
    const gui::StartupResult result = gui::RunStartup("", hooks);
    qInstallMessageHandler(before);
    ASSERT_EQ(gui::StartupResult::Running, result);
    // Joining all the warnings lets each check find its phrase in whichever warning said it. The
    // joined text is printed when a check fails.
    const QString said = gWarnings.join("\n");
    EXPECT_TRUE(said.contains("will open a window of its own")) << said.toStdString();
    EXPECT_TRUE(said.contains("longer than the 107 bytes a local socket takes")) << said.toStdString();
}

TEST_F(GuiTest, UnitsDialogBitmapFormatAndConfirmationByKeyAndClose)
{
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup("", hooks));
    auto& units = gui::frmUnits();
    EXPECT_EQ("BMP  (Orrindale)", testsupport::Caption(units.optBitmap));
    // Choosing BMP is what hides the compensate boxes and switches both file lists and the open
    // filter to *_ph.bmp.
    units.optBitmap->setChecked(true);
    {
        // Ticked from the settings of an earlier session.
        QSignalBlocker quiet(gui::frmAnalysis().chkCompensate);
        // The signal blockers keep the ticks from running the boxes' handlers, so the state looks
        // as if it came from earlier settings. The blockers end at the closing brace.
        gui::frmAnalysis().chkCompensate->setChecked(true);
        QSignalBlocker quietBatch(gui::frmBatchProcessing().chkCompensate);
        gui::frmBatchProcessing().chkCompensate->setChecked(true);
    }
    dialogs.queueFileCancel();
    // A Return key press sent to the dialog confirms it the same way OK does.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&units, &enter);
    EXPECT_FALSE(model::state.StartupInProgress);
    EXPECT_EQ("BMP", model::files.ImageFileFormat);
    auto& main = gui::frmAnalysis();
    EXPECT_FALSE(main.cmdAutoLoadImagePH->isHidden());
    // With BMP the compensate box is both hidden and unticked in both windows, so a tick from
    // earlier settings does not carry over.
    EXPECT_TRUE(main.chkCompensate->isHidden());
    EXPECT_FALSE(main.chkCompensate->isChecked());
    EXPECT_TRUE(gui::frmBatchProcessing().chkCompensate->isHidden());
    EXPECT_FALSE(gui::frmBatchProcessing().chkCompensate->isChecked());
    // Both file lists take the BMP pattern, and their count labels read 0.
    EXPECT_EQ("*_ph.bmp", gui::frmBatchProcessing().File1->Pattern().toStdString());
    EXPECT_EQ("Phase Image Count: 0", gui::frmBatchProcessing().lblPhaseImageCount->text().toStdString());
    EXPECT_EQ("*_ph.bmp", gui::frmBurnMask().File1->Pattern().toStdString());
    EXPECT_EQ("Phase Image Count: 0", gui::frmBurnMask().lblPhaseImageCount->text().toStdString());
    ASSERT_EQ(1u, dialogs.fileRequests.size());
    EXPECT_EQ("Phase Image BMP Files (*_ph.bmp)|*_ph.bmp", dialogs.fileRequests[0].filter);

    // The fixed acquisition image is missing.
    main.cmdAutoLoadImagePH->click();
    // Auto-load looks for one fixed name, Image_ph.bmp. None exists, so the click ends in a
    // message titled Phase Image Load Error.
    ASSERT_FALSE(messages.records.empty());
    EXPECT_EQ("Image_ph.bmp not found.", messages.records.back().text);
    EXPECT_EQ("Phase Image Load Error", messages.records.back().title);
}

// Closing the units dialog through its close box counts as confirming it: start-up ends and the
// main window shows.
TEST_F(GuiTest, ClosingTheUnitsDialogConfirmsIt)
{
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup("", hooks));
    dialogs.queueFileCancel();
    gui::frmUnits().close();
    EXPECT_FALSE(model::state.StartupInProgress);
    EXPECT_TRUE(gui::frmAnalysis().isVisible());
}

// Three starts that each end at once. Each is followed by ShutdownProgram so the next RunStartup
// begins from nothing.
TEST_F(GuiTest, StartupRefusals)
{
    // A command line that names no phase image.
    EXPECT_EQ(gui::StartupResult::Ended, gui::RunStartup("/tmp/part.bmp", hooks));
    // A command-line path without the phase-image suffix gives a single invalid-format message
    // titled Sorvanta, and start-up ends.
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("The file cannot be opened." + CR + "Invalid file format.", messages.records[0].text);
    EXPECT_EQ("Sorvanta", messages.records[0].title);
    EXPECT_EQ(16, messages.records[0].style);
    gui::ShutdownProgram();

    // The display warning: Quit ends the start-up; the bold line names the conflict.
    hooks.display = [] { return gui::DisplayInfo{1280, 1024, 32, false}; };
    // labelBold starts false and fontBold starts true, so the checks can only pass if the callback
    // actually ran and read the fonts.
    bool labelBold = false, fontBold = true;
    // The callback stands in for the display-conflict dialog. It sees the labels filled from the
    // DisplayInfo above, and returning false plays Quit.
    hooks.runDisplayConflict = [&](gui::FrmDisplayConflict& d) {
        labelBold = d.Label2->font().bold();
        fontBold = d.Label3->font().bold();
        EXPECT_EQ("Display Resolution: 1280x1024 pixels", d.Label2->text().toStdString());
        EXPECT_EQ("Font Size: LARGE Fonts", d.Label3->text().toStdString());
        return false;
    };
    EXPECT_EQ(gui::StartupResult::Ended, gui::RunStartup("", hooks));
    EXPECT_TRUE(labelBold);
    EXPECT_FALSE(fontBold);
    gui::ShutdownProgram();

    // The analysis library is missing.
    hooks.runDisplayConflict = [](gui::FrmDisplayConflict&) { return true; };
    // Points the system folder at a folder with no analysis library, so the version check refuses
    // the start.
    platform::SetSystemFolder(dir.file("nolib"));
    // Cleared so the count below sees only this start's message.
    messages.records.clear();
    EXPECT_EQ(gui::StartupResult::Ended, gui::RunStartup("", hooks));
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Incorrect Analysis DLL Version installed on system." + CR + "Contact Calverdine.",
              messages.records[0].text);
    EXPECT_EQ(0, messages.records[0].style);
    // After this refused start no settings file exists, so the library refusal comes before any
    // default file is written.
    EXPECT_FALSE(platform::FileExists(core::SettingsFilePath()));
}

// An image named on the command line is held until the units dialog is confirmed. It is then
// loaded in place of the open dialog.
TEST_F(GuiTest, CommandLineImageOpensAfterUnitsDialog)
{
    const std::string img = dir.file("part7_ph.tif");
    // A 64 x 48 TIFF whose header carries fringe value 0.5. That value shows as "0.500000 (mils)"
    // and ticks Exclude128.
    WritePhaseTiff(img, 64, 48, 0.5);
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup(img, hooks));
    // Nothing is loaded while the units dialog is still open.
    EXPECT_FALSE(model::state.PhaseInMemory);
    gui::frmUnits().cmdOK->click();
    auto& main = gui::frmAnalysis();
    EXPECT_TRUE(model::state.PhaseInMemory);
    // No open dialog appears, because the command-line image replaces it.
    EXPECT_TRUE(dialogs.fileRequests.empty());
    EXPECT_EQ("Image: part7_ph.tif (64 x 48)", main.lblImageName->text().toStdString());
    EXPECT_EQ("0.500000 (mils)", main.lblFringeValue->text().toStdString());
    // A header fringe value leaves the text-file fringe option unticked but enabled, unlike the
    // header-less load in the next test.
    EXPECT_TRUE(main.chkExclude128->isChecked());
    EXPECT_FALSE(main.chkFringeValuetxt->isChecked());
    EXPECT_TRUE(main.chkFringeValuetxt->isEnabled());
    // The working folder is the image's folder with a trailing slash, and the data set name is the
    // bare file name.
    EXPECT_EQ(dir.path().string() + "/", model::files.WorkingFolder);
    EXPECT_EQ("part7_ph.tif", model::files.DataSetName);
    EXPECT_EQ(64, main.Picbuf1->imageWidth());
    EXPECT_EQ(48, main.Picbuf1->imageHeight());
    // The picture buffer shows the PhaseImage's own buffer (the same pointer), not separate
    // pixels.
    EXPECT_EQ(model::images.PhaseImage.buffer(), main.Picbuf1->pixels());
    EXPECT_FALSE(main.cmdCrop->isHidden());
    EXPECT_FALSE(main.cmdMask->isHidden());
    // The editor shows the same picture.
    EXPECT_FALSE(static_cast<testsupport::standins::PhaseImage&>(gui::frmPhaseImage()).bufDisplay->pixmap().isNull());
}

TEST_F(GuiTest, LoadWithoutHeaderForcesCalibrationFile)
{
    StartAndConfirm();
    const std::string img = dir.file("plain_ph.tif");
    // The final false writes the TIFF without its header, so no fringe value is known.
    WritePhaseTiff(img, 40, 30, 0.5, false);
    dialogs.queueFile(img);
    gui::frmAnalysis().cmdLoadFile->click();
    auto& main = gui::frmAnalysis();
    // Without a header the label reads "None" and HeaderFringeValue is 0. The text-file option is
    // forced on and disabled, so the user cannot turn it off.
    EXPECT_EQ("None", main.lblFringeValue->text().toStdString());
    EXPECT_FALSE(main.chkExclude128->isChecked());
    EXPECT_TRUE(main.chkFringeValuetxt->isChecked());
    EXPECT_FALSE(main.chkFringeValuetxt->isEnabled());
    EXPECT_EQ(0.0f, model::state.HeaderFringeValue);
}

TEST_F(GuiTest, BadFilesAreRefusedAndThePreviousImageStays)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    const std::string good = dir.file("good_ph.tif");
    WritePhaseTiff(good, 32, 24);
    main.LoadPhaseImage(good);
    ASSERT_TRUE(model::state.PhaseInMemory);
    // A copy of the loaded image. Every refused load below must leave the model image equal to it.
    const auto before = model::images.PhaseImage;

    // Not a TIFF; a header that breaks off after its count line; a 24-bit BMP.
    const std::string junk = dir.file("junk_ph.tif");
    // Nine ASCII bytes with no TIFF signature.
    testsupport::WriteBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'});
    const std::string broken = dir.file("broken_ph.tif");
    std::vector<uint8_t> px(32 * 24, 10);
    // The header declares 12 fields but gives only one before it ends. WriteTIFFFile returning 0
    // means the file was written.
    ASSERT_EQ(0, strandel::WriteTIFFFile(broken, 32, 24, "Calverdine Phase\r\nHeader Fields:12\r\nA:1\r\n", px.data()));
    const std::string rgb = dir.file("rgb_ph.bmp");
    // Uses ImageMagick's convert. BMP3 with TrueColor gives a 24-bit bitmap, which is refused as
    // an invalid format.
    testsupport::Shell("convert -size 8x8 xc:red -type TrueColor BMP3:" + testsupport::Quoted(rgb));
    // The wrong kind of file in the open dialog: a message and the dialog again.
    dialogs.queueFile(dir.file("x.png"));
    dialogs.queueFileCancel();
    main.cmdLoadFile->click();

    // Each bad file gets the same invalid-format text and leaves both the image and the
    // good_ph.tif caption as they were.
    for (const std::string& f : {junk, broken, rgb}) {
        messages.records.clear();
        main.LoadPhaseImage(f);
        ASSERT_FALSE(messages.records.empty()) << f;
        EXPECT_EQ("The file cannot be opened." + CR + "Invalid file format.", messages.records.back().text) << f;
        EXPECT_EQ(before, model::images.PhaseImage) << f;
        EXPECT_EQ("Image: good_ph.tif (32 x 24)", main.lblImageName->text().toStdString()) << f;
    }
    EXPECT_EQ(2u, dialogs.fileRequests.size());

    // A TIFF or BMP larger than the analysis may hold, and a path beyond the
    // system's limits, say why; the image in memory stays.
    const std::string bmp = dir.file("grey_ph.bmp");
    // A 40 x 30 palette BMP of at most 200 colours, so it is 8 bits per pixel, the depth that is
    // accepted.
    testsupport::Shell("convert -size 40x30 gradient: -colors 200 -type Palette BMP3:" + testsupport::Quoted(bmp));   // 8 bits
    const std::string tif = dir.file("big_ph.tif");
    WritePhaseTiff(tif, 40, 30);
    // Sets the budget to 4 * 40 * 30 - 1 = 4799 bytes, one below four bytes per pixel for a 40 x
    // 30 image. Both the 40 x 30 TIFF and the BMP are then refused as too large.
    core::SetAnalysisMemoryBudget(4 * 40 * 30 - 1);
    // A single 300-character name goes beyond the system's path limits. The expected text is built
    // by PathLimitText for that same path.
    const std::string longPath = dir.file(std::string(300, 'n') + "_ph.tif");
    const std::pair<std::string, std::string> refused[] = {
        {tif, core::kNotEnoughMemoryToLoad},
        {bmp, core::kNotEnoughMemoryToLoad},
        {longPath, "The file cannot be opened." + CR + platform::PathLimitText(longPath)},
    };
    for (const auto& [f, text] : refused) {
        messages.records.clear();
        main.LoadPhaseImage(f);
        ASSERT_FALSE(messages.records.empty()) << f;
        EXPECT_EQ(text, messages.records.back().text) << f;
        EXPECT_EQ(before, model::images.PhaseImage) << f;
    }
    // With the budget set to 0 the same grey BMP loads, which shows the earlier refusal came from
    // the budget and not from the file.
    core::SetAnalysisMemoryBudget(0);
    main.LoadPhaseImage(bmp);
    EXPECT_EQ("Image: grey_ph.bmp (40 x 30)", main.lblImageName->text().toStdString());
}

TEST_F(GuiTest, SizeQuestionsProtectMaskAndPartition)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    const std::string a = dir.file("a_ph.tif"), b = dir.file("b_ph.tif");
    WritePhaseTiff(a, 40, 30);
    WritePhaseTiff(b, 50, 20);
    main.LoadPhaseImage(a);
    // Sets mask and partition state by hand for the 40 x 30 image: a mask filled with 255 and a
    // partition whose first domain entry is given. The outline checks below read two of its
    // pixels.
    model::state.MaskInMemory = true;
    model::images.MaskImage.create(40, 30, 255);
    model::state.PartitionInMemory = true;
    model::maskPartition.DomainCount = 2;
    model::maskPartition.DomainTable[0] = {2, 3, 10, 8, "D1"};

    // Answers are used in order: Yes to clearing the mask, then No to clearing the partition.
    messages.queue(platform::kAnsYes);
    messages.queue(platform::kAnsNo);
    messages.records.clear();
    // 50 x 20 differs from 40 x 30, so both size questions are asked.
    main.LoadPhaseImage(b);
    ASSERT_EQ(2u, messages.records.size());
    EXPECT_EQ("Selected phase image  50 (X) x  20 (Y) does not match the size of" + CR +
                  "the current mask. Continue and clear current mask from memory?",
              messages.records[0].text);
    EXPECT_EQ("Image Size Mismatch", messages.records[0].title);
    EXPECT_EQ(36, messages.records[0].style);
    EXPECT_EQ("Selected phase image  50 (X) x  20 (Y) does not match the size of" + CR +
                  "the current partition. Continue and clear current partition from memory?",
              messages.records[1].text);
    // Yes cleared the mask, and No kept the partition. The load is then abandoned, so the caption
    // still names a_ph.tif.
    EXPECT_FALSE(model::state.MaskInMemory);
    EXPECT_TRUE(model::state.PartitionInMemory);
    EXPECT_EQ("Image: a_ph.tif (40 x 30)", main.lblImageName->text().toStdString());

    // Same size: no question; the partition outline is drawn white.
    messages.records.clear();
    // Reloading an image of the same size asks nothing and redraws the partition outline at 255.
    main.LoadPhaseImage(a);
    // Messages() prints what was recorded if the check fails.
    EXPECT_TRUE(messages.records.empty()) << Messages();
    EXPECT_EQ(255, model::images.DisplayImage(2, 3));
    EXPECT_EQ(255, model::images.DisplayImage(11, 10));
}

TEST_F(GuiTest, ExitAsksAndRewritesTheSettingsFile)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    main.txtSampleWidth->setText("12.34");
    main.cmbRotation->setCurrentIndex(2);
    main.chkPhaseFilter->setChecked(true);
    // Empties the settings file so that any rewrite can be detected.
    testsupport::WriteBytes(core::SettingsFilePath(), {});

    // Answering No to the quit question calls no exit, writes nothing and leaves the window shown.
    messages.queue(platform::kAnsNo);
    main.close();   // the close box asks too
    EXPECT_EQ("Are you sure you want to quit?", messages.records.back().text);
    EXPECT_EQ(36, messages.records.back().style);
    EXPECT_EQ(0, exitCalls);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(testsupport::ReadText(core::SettingsFilePath()).empty());

    // Answering Yes calls exit once and rewrites the settings from the window.
    messages.queue(platform::kAnsYes);
    main.cmdExit->click();
    EXPECT_EQ(1, exitCalls);
    model::Settings expected;
    // The typed 12.34 is expected back as 12.3f, so the stored width keeps one decimal.
    expected.SettingWidth = 12.3f;
    // Rotation index 2, "4 Pt Rotation" in the list, is stored as "4Pt". Fields not set here take
    // the Settings defaults.
    expected.SettingRotation = "4Pt";
    expected.SettingPhaseFilter = "On";
    expected.SettingUseFringeValue = "Off";
    EXPECT_EQ(core::SettingsFileText(expected, false), testsupport::ReadText(core::SettingsFilePath()));
}

TEST_F(GuiTest, OptionHandlers)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    // Rotation caption.
    const std::vector<std::pair<int, std::string>> rot = {{0, "Maximum Deflection"}, {1, "Coplanarity"},
                                                          {2, "Maximum Deflection"}, {3, "Maximum Deflection"},
                                                          {4, "Coplanarity"},        {5, "Coplanarity"}};
    for (const auto& [i, caption] : rot) {
        main.cmbRotation->setCurrentIndex(i);
        EXPECT_EQ(caption, main.lblCoplanarity->text().toStdString()) << i;
    }
    // Sample boxes: "." stays, "-1" is emptied, "0" stays until focus leaves.
    main.txtSampleWidth->setText(".");
    EXPECT_EQ(".", main.txtSampleWidth->text().toStdString());
    main.txtSampleWidth->setText("-1");
    EXPECT_EQ("", main.txtSampleWidth->text().toStdString());
    main.txtSampleWidth->setText("abc");
    EXPECT_EQ("", main.txtSampleWidth->text().toStdString());
    // Reference and relative exclude each other; relative needs a reference.
    main.chkReference->setChecked(true);
    messages.records.clear();
    main.chkRelative->setChecked(true);
    EXPECT_FALSE(main.chkReference->isChecked());
    EXPECT_FALSE(main.chkRelative->isChecked());
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("No reference data in memory.", messages.records[0].text);
    // Fake reference data with width 10 and the current height, so the dimension check refuses
    // relative.
    model::state.ReferenceInMemory = true;
    model::state.RefXMax = 10;
    model::state.RefYMax = model::images.YMax;
    main.chkRelative->setChecked(true);
    EXPECT_EQ("Current and Reference images have different dimensions.", messages.records.back().text);
    EXPECT_FALSE(main.chkRelative->isChecked());
    // Hide minimises.
    main.cmdClose->click();
    EXPECT_TRUE(main.isMinimized());
}

TEST_F(GuiTest, PlotAndWindowCommands)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    // Equal Z limits are refused before any plot is set up.
    main.txtZmax->setText("5");
    main.txtZmin->setText("5");
    main.cmd3DPlot_Click();
    EXPECT_EQ("Z Max cannot equal Z Min.", messages.records.back().text);
    EXPECT_EQ("Presentation Setup Error", messages.records.back().title);
    // 4 below 5 gives the "greater" message, with the wording exactly as the code has it.
    main.txtZmax->setText("4");
    main.cmdContour_Click();
    EXPECT_EQ("Z Max must be greater then Z Min.", messages.records.back().text);
    // A non-numeric Z max trips neither check, so the 3D plot is built.
    main.txtZmax->setText("abc");
    auto& chart = static_cast<testsupport::standins::Chart3D&>(gui::frm3DChart());
    main.cmd3DPlot_Click();
    EXPECT_EQ(1, chart.setupCalls);
    // The reduced flag is true, so the chart is filled from the 50 x 50 grid.
    EXPECT_TRUE(chart.lastReduced);
    EXPECT_TRUE(chart.isVisible());
    main.cmd3DPlot_Click();   // still valid: not built again
    EXPECT_EQ(1, chart.setupCalls);

    auto& contour = static_cast<testsupport::standins::Contour&>(gui::frmContour());
    // Opens the options panel so the chord plot can be seen closing it: the caption returns to
    // Show Options and Save is disabled.
    contour.cmdCustomize_Click();   // the options are open
    main.cmdChordPlot_Click();
    EXPECT_TRUE(model::state.ChordPickMode);
    // 50 columns with reduce set is the reduced-grid form of SetupContourChart.
    EXPECT_EQ(50, contour.lastCols);
    EXPECT_TRUE(contour.lastReduce);
    EXPECT_EQ("Show Options", testsupport::Caption(contour.cmdCustomize));
    EXPECT_FALSE(contour.cmdSave->isEnabled());
    EXPECT_FALSE(contour.interactive);

    // Mask and crop share the editor window, and each sets its title and buttons. Here Load Mask
    // shows and Clear Mask is hidden.
    main.cmdMask_Click();
    EXPECT_EQ("Sorvanta - Mask", gui::frmPhaseImage().windowTitle().toStdString());
    EXPECT_TRUE(gui::frmPhaseImage().cmdLoadMask->isVisible());
    EXPECT_FALSE(gui::frmPhaseImage().cmdClearMask->isVisible());
    main.cmdCrop_Click();
    EXPECT_EQ("Sorvanta - Crop", gui::frmPhaseImage().windowTitle().toStdString());

    auto& thumbs = static_cast<testsupport::standins::ThumbnailView&>(gui::frmThumbnailView());
    main.cmdViewThumbnails_Click();
    EXPECT_EQ(1, thumbs.displayCalls);
    EXPECT_EQ("", thumbs.FolderPath.toStdString());
    // Result picture patterns joined by semicolons. FolderPath stays empty here.
    EXPECT_EQ("*_3D.bmp;*_3D.jpg;*_ctr.bmp;*_ctr.jpg;*_dia.bmp;*_dia.jpg;*_crd.bmp;*_crd.jpg;*_ph.tif;*_msk.tif;"
              "*Legend*.bmp;*Legend*.jpg",
              thumbs.filter.toStdString());
    main.cmdBatchProcess_Click();
    EXPECT_TRUE(gui::frmBatchProcessing().isVisible());
}

// Runs without RunStartup, so the lists are filled when the windows are created.
TEST_F(GuiTest, GratingAndRotationListsOfMainAndBatchWindows)
{
    const QStringList gratings = {"50", "100", "200", "300", "500", "1000"};
    const QStringList rotations = {"No Rotation",   "Lsf Rotation", "4 Pt Rotation",
                                   "3 Pt Rotation", "Lsf - Low 0",  "Lsf - High 0"};
    // Collects the item texts in order, so both the position and the text of each entry are
    // compared.
    auto items = [](const QComboBox* c) {
        QStringList all;
        for (int i = 0; i < c->count(); ++i) all << c->itemText(i);
        return all;
    };
    EXPECT_EQ(gratings, items(gui::frmAnalysis().cmbGrating));
    EXPECT_EQ(rotations, items(gui::frmAnalysis().cmbRotation));
    EXPECT_EQ(gratings, items(gui::frmBatchProcessing().cmbGrating));
    EXPECT_EQ(rotations, items(gui::frmBatchProcessing().cmbRotation));
}

// A pipe in the splash picture's place ("Utility Files") never holds the start.
TEST_F(GuiTest, ASplashPictureThatIsAPipeNeverHoldsTheStart)
{
    testsupport::HangGuard guard;
    testsupport::Shell("mkdir -p " + testsupport::Quoted(platform::UtilityFolder()));
    // Opening a FIFO for reading waits for a writer. The start must reach the units dialog without
    // waiting on the splash picture.
    testsupport::MakeFifo(platform::JoinPath(platform::UtilityFolder(), "SorvantaSplash.bmp"));
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup("", hooks));
    EXPECT_TRUE(gui::frmUnits().isVisible());
}

// The splash reads its picture as the thumbnail list reads pictures: a
// whole one is shown; one cut short with zeros after it (its end missing)
// is refused without reading the zeros, and the drawn picture stays.
TEST_F(GuiTest, TheSplashPictureIsReadNoFurtherThanItsPicture)
{
    testsupport::HangGuard guard;
    testsupport::TempDir dir("splash");
    QImage picture(120, 50, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(2 * x, 5 * y, (x * y) & 255));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // JPEG bytes are saved under a .bmp name, and the picture is still shown.
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    const std::vector<uint8_t> jpeg(encoded.begin(), encoded.end());
    const std::string path = dir.file("SorvantaSplash.bmp");
    testsupport::WriteBytes(path, jpeg);
    // The whole picture shows at its 120 x 50 size.
    EXPECT_TRUE(gui::frmSplash().ShowPictureFile(path));
    EXPECT_EQ(gui::frmSplash().ImgXCtrl1->pixmap().size(), QSize(120, 50));
    // Keeps the first half of the JPEG followed by zeros up to 48 << 20 bytes, as a sparse file,
    // so the file is large without taking that much disk.
    testsupport::MakeSparseFile(path, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)),
                                int64_t(48) << 20);
    // The lambda is true only when the picture is refused. The test reads a non-negative peak as
    // that refusal having happened.
    const int64_t peak = testsupport::PeakBytes([&] { return !gui::frmSplash().ShowPictureFile(path); });
    EXPECT_GE(peak, 0) << "cut and padded: refused";
    // A peak below 16 << 20 bytes, a third of the padded size, shows the zeros were not read into
    // memory.
    EXPECT_LT(peak, int64_t(16) << 20);
}
