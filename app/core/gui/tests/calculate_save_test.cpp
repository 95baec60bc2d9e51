// A whole single-image session: calculation, figures, data files, hand-over.
#include "gui_fixture.h"

#include "app/core/figures.h"
#include "testsupport/accessible_names.h"
#include "app/core/runtime.h"
#include "platform/picturebuffer.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <fstream>
#include <sstream>

using namespace guitest;

namespace {

// Reads a text data file back: header lines, then tab-separated rows.
std::vector<float> ReadTextData(const std::string& path, int* rows, int* cols)
{
    std::ifstream in(path);
    std::string line, key;
    std::vector<float> values;
    *rows = *cols = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream ls(line);
        if (line.rfind("Rows\t", 0) == 0) ls >> key >> *rows;
        else if (line.rfind("Columns\t", 0) == 0) ls >> key >> *cols;
        else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) {
            float v;
            while (ls >> v) values.push_back(v);
        }
    }
    return values;
}

} // namespace

TEST_F(GuiTest, CalculateShowsFiguresAndSavesData)
{
    const std::string img = dir.file("Part1_ph.tif");
    // The image is 80 columns by 60 rows; the data file read back later must report Rows 60 and
    // Columns 80 to match.
    WritePhaseTiff(img, 80, 60, 0.5);
    // The image path is the command line, so it is loaded at start-up; the open dialog shown after
    // the units OK is cancelled by the fixture.
    StartAndConfirm(img);
    auto& main = gui::frmAnalysis();
    ASSERT_TRUE(model::state.PhaseInMemory);
    main.cmbRotation->setCurrentIndex(1);
    // Before any calculation there is nothing to save, so the command starts disabled.
    EXPECT_FALSE(main.cmdSaveData->isEnabled());

    main.cmdUnwrap->click();
    EXPECT_EQ("Displacement Calculated", testsupport::Caption(main.cmdUnwrap)) << Messages();
    const auto& st = model::state;
    // Each label must show the model's figure formatted with the "0.0" pattern, so label and model
    // cannot drift apart.
    EXPECT_EQ(core::FormatNumber(st.MaxZ, "0.0"), main.lblMaxZValue->text().toStdString());
    EXPECT_EQ(core::FormatNumber(st.MinZ, "0.0"), main.lblMinZValue->text().toStdString());
    EXPECT_EQ(core::FormatNumber(st.ZRange, "0.0"), main.lblCoplanarityData->text().toStdString());
    // Guards against both sides of the checks above being empty strings.
    EXPECT_FALSE(main.lblMaxZValue->text().isEmpty());
    EXPECT_GT(st.ZRange, 0.0f);
    EXPECT_TRUE(main.lblZUnits->isVisible());
    for (QPushButton* b : {main.cmdSaveData, main.cmd3DPlot, main.cmdContour, main.cmdDiagonal, main.cmdChordPlot,
                           main.cmdParameters})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    // The command-line tool prints the same figures for the same file and options.
    const std::string tool = testsupport::BinDir() + "/sorvanta-analyze";
    // This check runs only when the command-line tool is built beside the tests. Its standard
    // error is merged into the captured output, and each of the three label texts must appear
    // somewhere in that output.
    if (platform::FileExists(tool)) {
        const std::string out = testsupport::Shell(testsupport::Quoted(tool) + " " + testsupport::Quoted(img) + " 2>&1");
        for (QLabel* l : {main.lblMaxZValue, main.lblMinZValue, main.lblCoplanarityData})
            EXPECT_NE(std::string::npos, out.find(l->text().toStdString())) << out;
    }

    // Parameters: the figures' text in an information box.
    main.txtSampleWidth->setText("2");
    main.txtSampleHeight->setText("1.5");
    main.cmdUnwrap->click();   // the size change made the result stale
    // Cleared so the one record checked below comes from the Parameters command alone.
    messages.records.clear();
    main.cmdParameters->click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("Parameter Values", messages.records[0].title);
    EXPECT_EQ(64, messages.records[0].style);
    // The expected text is built from the same width and height strings typed above. The
    // dereference means CalculateParametersText must return a value for these inputs.
    EXPECT_EQ(*core::CalculateParametersText("2", "1.5"), messages.records[0].text);
    // rfind with position 0 is a starts-with test: the text must open with "IPC Twist: ".
    EXPECT_EQ(0u, messages.records[0].text.rfind("IPC Twist: ", 0));

    // Save Data: a wrong ending asks again; the suffix is added; the file round-trips.
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    // Both answers pick filter index 2, the text filter. The first ends in .bin, which draws the
    // invalid-filename message and a second dialog. The second answer, part1.dat, gets _ab added,
    // giving part1_ab.dat.
    dialogs.queueFile(out + "/part1.bin", 2);
    dialogs.queueFile(out + "/part1.dat", 2);
    messages.records.clear();
    main.cmdSaveData->click();
    // Exactly one message, the rejection of the .bin name. The dialog count and the button state
    // are streamed to help diagnose a failure.
    ASSERT_EQ(1u, messages.records.size()) << Messages() << dialogs.fileRequests.size() << main.cmdSaveData->isEnabled();
    EXPECT_EQ("The file cannot be saved.\rInvalid filename specified.", messages.records[0].text);
    EXPECT_EQ("Save Data File", messages.records[0].title);
    // One file request per queued answer; the second one is the request checked below.
    ASSERT_EQ(2u, dialogs.fileRequests.size());
    EXPECT_EQ("Absolute Binary Data File (*_ab.bin)|*_ab.bin|Absolute Text Data File (*_ab.dat)|*_ab.dat",
              dialogs.fileRequests[1].filter);
    EXPECT_EQ("Save Data File", dialogs.fileRequests[1].title);
    // The repeated dialog opens with an empty name rather than the rejected one.
    EXPECT_TRUE(dialogs.fileRequests[1].fileName.empty());
    EXPECT_EQ("Data File Saved", testsupport::Caption(main.cmdSaveData));
    const std::string written = out + "/part1_ab.dat";
    ASSERT_TRUE(platform::FileExists(written));
    EXPECT_EQ(written, model::files.OutputFileName);
    // The working folder is remembered with a trailing slash.
    EXPECT_EQ(out + "/", model::files.WorkingFolder);
    // Matches the filter index given in the dialog answer.
    EXPECT_EQ(2, model::files.DataFormatIndex);
    int rows = 0, cols = 0;
    const std::vector<float> back = ReadTextData(written, &rows, &cols);
    EXPECT_EQ(60, rows);
    EXPECT_EQ(80, cols);
    // One value per displacement element; for 80 x 60 that is 4800.
    ASSERT_EQ(model::images.Displacement.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(model::images.Displacement.buffer()[i], back[i], 1e-3) << i;
    // After the save, no entry in the folder may have a name containing ".part".
    for (const auto& e : std::filesystem::directory_iterator(out))
        EXPECT_EQ(std::string::npos, e.path().string().find(".part")) << e.path();

    // The suffixed name exists: replacing it is asked for; No leaves it alone.
    testsupport::WriteBytes(written, {'k', 'e', 'e', 'p'});
    // part1.dat again resolves to the existing part1_ab.dat, so the replace question is asked and
    // answered No. The queued cancel answers any file dialog that follows the No.
    dialogs.queueFile(out + "/part1.dat", 2);
    dialogs.queueFileCancel();
    messages.queue(platform::kAnsNo);
    messages.records.clear();
    main.cmdSaveData->click();
    // Only the replace question is recorded; declining it produces no further message.
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ(36, messages.records[0].style);
    // The four bytes written just above must be untouched.
    EXPECT_EQ("keep", testsupport::ReadText(written));

    // A write that fails is reported with the file and the system's reason,
    // not announced as saved.
    main.cmdUnwrap->click();
    // The folder chain under the scratch folder is never created, so opening the file fails with
    // ENOENT. The message must carry the path and that error's system text.
    const std::string unwritable = dir.file("no/such/folder/x_ab.dat");
    dialogs.queueFile(unwritable, 2);
    messages.records.clear();
    main.cmdSaveData->click();
    ASSERT_EQ(1u, messages.records.size());
    const std::string& text = messages.records[0].text;
    // The message must begin with its heading line; "\r" separates the lines of message text.
    EXPECT_EQ(0u, text.find("The file cannot be saved.\r")) << text;
    EXPECT_NE(std::string::npos, text.find(unwritable)) << text;
    EXPECT_NE(std::string::npos, text.find("No such file or directory")) << text;
    // The caption stays "Save Data File", so the failed write was not announced as saved.
    EXPECT_EQ("Save Data File", testsupport::Caption(main.cmdSaveData));

    // Without an image: only the phase message.
    model::state.PhaseInMemory = false;
    messages.records.clear();
    // The handler is called directly. With the flag cleared by hand, it stops at the phase check
    // and records that single message.
    main.cmdUnwrap_Click();
    ASSERT_EQ(1u, messages.records.size());
    EXPECT_EQ("No Phase Data in Memory", messages.records[0].text);
}

TEST_F(GuiTest, SecondStartHandsItsImageOver)
{
    StartAndConfirm();
    const std::string img = dir.file("Handed_ph.tif");
    // 30 x 20 is the size the image label must report after the hand-over.
    WritePhaseTiff(img, 30, 20, 0.5);

    // The second start shares this one's instance folder; its own home and
    // class registry.
    std::filesystem::create_directories(dir.file("second home"));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The same folder is given to this process as hooks.instanceFolder in SetUp, so the second
    // start finds this instance there.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
    env.insert("HOME", QString::fromStdString(dir.file("second home")));
    // A registry file of its own, so the child does not use this process's class registry.
    env.insert("SORVANTA_CLASS_REGISTRY", QString::fromStdString(dir.file("second.reg")));
    second.setProcessEnvironment(env);
    // This program's events answer the hand-over: they run until the second
    // start has ended (the guard only ends a hang).
    QEventLoop untilEnded;
    // The loop ends when the child finishes; the single-shot timer is only a guard, so a hung
    // child cannot stall the test.
    QObject::connect(&second, &QProcess::finished, &untilEnded, &QEventLoop::quit);
    QTimer::singleShot(testsupport::kHangMs, &untilEnded, &QEventLoop::quit);
    second.start(QString::fromStdString(testsupport::BinDir() + "/Sorvanta"), {QString::fromStdString(img)});
    ASSERT_TRUE(second.waitForStarted(testsupport::kHangMs)) << second.errorString().toStdString();
    // The loop runs only if the child is still running. If it has already ended, finished was
    // emitted earlier, and exec would wait for the guard timer instead.
    if (second.state() != QProcess::NotRunning) untilEnded.exec();
    // If the child is still running, its standard error is shown with the failure.
    ASSERT_EQ(QProcess::NotRunning, second.state()) << second.readAllStandardError().toStdString();
    EXPECT_EQ(0, second.exitCode());
    // The image reached this process through the hand-over, not through its own command line.
    EXPECT_TRUE(model::state.PhaseInMemory);
    EXPECT_EQ(img, model::files.PhaseImageFile);
    EXPECT_EQ("Image: Handed_ph.tif (30 x 20)", gui::frmAnalysis().lblImageName->text().toStdString());

    // A "*NoPhase.tif" name clears the image.
    gui::ReceiveCommandLine(dir.file("Clear NoPhase.tif"));
    EXPECT_FALSE(model::state.PhaseInMemory);
    EXPECT_EQ("Image: None", gui::frmAnalysis().lblImageName->text().toStdString());
    // Clearing leaves a picture buffer 640 wide, not the 30 columns of the handed image.
    EXPECT_EQ(640, gui::frmAnalysis().Picbuf1->imageWidth());
}

TEST_F(GuiTest, HandOverDuringUnitsDialogWaitsForOk)
{
    const std::string a = dir.file("A_ph.tif"), b = dir.file("B_ph.tif");
    WritePhaseTiff(a, 20, 10);
    WritePhaseTiff(b, 24, 12);
    // Start-up without the fixture's confirmation, so the units dialog is still waiting for OK.
    ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup("", hooks));
    gui::ReceiveCommandLine(a);
    gui::ReceiveCommandLine(b);
    // Neither handed-over file is loaded while the units dialog is open.
    EXPECT_FALSE(model::state.PhaseInMemory);
    gui::frmUnits().cmdOK->click();
    // No open dialog is requested, because a handed-over file is pending; StartAndConfirm queues a
    // cancel for exactly that dialog.
    EXPECT_TRUE(dialogs.fileRequests.empty());
    // Of the two hand-overs, the later one, b, is the file that loads.
    EXPECT_EQ(b, model::files.PhaseImageFile);
}

TEST_F(GuiTest, AResultWithoutDataShowsNoFiguresAndEnablesNothing)
{
    // Every pixel blank: a header and a fringe value, but nothing to measure.
    const std::string img = dir.file("Blank_ph.tif");
    // 40 x 30 = 1200 pixels, all set to the blank value.
    const std::vector<uint8_t> px(40 * 30, model::BlankPhaseValue);
    // Written directly, so the image keeps a valid header with no measurable pixel; a return of 0
    // is taken as success.
    ASSERT_EQ(0, strandel::WriteTIFFFile(img, 40, 30, synth::MakeHeader(0.5, 40, 30), px.data()));
    StartAndConfirm(img);
    auto& main = gui::frmAnalysis();
    ASSERT_TRUE(model::state.PhaseInMemory);
    messages.records.clear();
    main.cmdUnwrap->click();
    ASSERT_EQ(1u, messages.records.size()) << Messages();
    EXPECT_EQ("Analysis Error", messages.records[0].title);
    // The text must start with "The result holds no data".
    EXPECT_EQ(0u, messages.records[0].text.rfind("The result holds no data", 0)) << Messages();
    EXPECT_NE("Displacement Calculated", testsupport::Caption(main.cmdUnwrap));
    EXPECT_TRUE(main.lblMaxZValue->text().isEmpty());
    EXPECT_TRUE(main.lblCoplanarityData->text().isEmpty());
    for (QPushButton* b : {main.cmdSaveData, main.cmd3DPlot, main.cmdContour, main.cmdDiagonal, main.cmdChordPlot,
                           main.cmdParameters})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(GuiTest, AFileHandedOverWhileTheDisplayWarningIsUpIsThePendingFile)
{
    const std::string a = dir.file("A_ph.tif"), b = dir.file("B_ph.tif");
    WritePhaseTiff(a, 40, 30);
    WritePhaseTiff(b, 48, 36);
    // The first pass starts with an empty command line, the second with a. In both passes the file
    // handed over during the warning must win.
    for (const std::string& commandLine : {std::string(), a}) {
        SCOPED_TRACE("command line \"" + commandLine + "\"");
        // Each pass ends the previous program and resets the model, so both passes start clean.
        gui::ShutdownProgram();
        model::ResetModel();
        // A screen the windows were not laid out for: the warning waits for
        // the user, and a second start hands its file over meanwhile.
        hooks.display = [] { return gui::DisplayInfo{1280, 1024, 32, false}; };
        bool warned = false;
        hooks.runDisplayConflict = [&](gui::FrmDisplayConflict&) {
            warned = true;
            gui::ReceiveCommandLine(b);
            return true;
        };
        ASSERT_EQ(gui::StartupResult::Running, gui::RunStartup(commandLine, hooks));
        // The hook must have run, so the hand-over came while the warning was up.
        ASSERT_TRUE(warned);
        // Nothing is loaded until the units dialog's OK.
        EXPECT_FALSE(model::state.PhaseInMemory);
        gui::frmUnits().cmdOK->click();
        gui::FrmAnalysis& main = gui::frmAnalysis();
        EXPECT_EQ(b, model::files.PhaseImageFile);
        EXPECT_TRUE(model::state.PhaseInMemory);
        // 48 columns are b's, so a's 40 were not loaded.
        EXPECT_EQ(48, model::images.ImageCols);
        EXPECT_NE(std::string::npos, main.lblImageName->text().toStdString().find("B_ph.tif"));
        messages.records.clear();
        // A real mouse click through the event system, not a direct click() call.
        QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
        EXPECT_TRUE(main.cmdSaveData->isEnabled()) << Messages();
        EXPECT_FALSE(main.lblMaxZValue->text().isEmpty());
    }
}
