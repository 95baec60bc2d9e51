// A second start's hand-over that arrives while a plot window's Save or
// Print dialog is open waits for the dialog and for the write: the picture
// written is the one the window showed when the dialog opened (the first
// image's, whole), and only then does the window close for the new image.
// The same for the legend maker a plot window opens.
#include "plot_test_support.h"

#include "plots/builders/plot_state.h"
#include "plots/windows/frm_3dchart.h"
#include "plots/windows/frm_createlegend.h"
#include "plots/windows/frm_diagonal.h"
#include "plots/windows/plot_print.h"
#include "plots/windows/plot_windows.h"

#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QTest>
#include <QTimer>

using namespace guitest;

namespace {

class PlotDialogTiming : public plottest::PlotWindowTest {};

// A modal window open while `during` runs from its event loop, as the
// system's file and print dialogs are.
void WhileModalOpen(const std::function<void()>& during)
{
    QDialog dialog;
    dialog.setModal(true);
    QTimer::singleShot(0, &dialog, [&] {
        during();
        dialog.accept();
    });
    dialog.exec();
}

QByteArray Bytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(PlotDialogTiming, AHandOverDuringSaveOrPrintWaitsAndThePictureIsTheFirstImages)
{
    StartAndConfirm(Image("Sample_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0"));
    auto& main = gui::frmAnalysis();
    const std::string other = Image("Other_ph.tif", 70, 52, "saddle:0.0006");
    for (const char* output : {"save", "print"}) {
        SCOPED_TRACE(output);
        main.LoadPhaseImage(dir.file("Sample_ph.tif"));
        QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
        auto& w = plots::frm3DChart();
        QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
        ASSERT_TRUE(w.isVisible()) << Messages();
        w.resize(1000, 700);
        QApplication::processEvents();
        const QString header = w.chart().headerText();
        ASSERT_EQ("Sample_ph.tif", header.toStdString());
        // The picture as the window shows it before any dialog.
        const std::string before = dir.file(std::string("before_") + output + "_3D.bmp");
        ASSERT_TRUE(w.chart().exportBmp(QString::fromStdString(before), nullptr));

        bool closedDuring = true;
        const std::string written = dir.file(std::string("during_") + output + (output[0] == 's' ? "_3D.bmp" : ".pdf"));
        auto handOver = [&] {
            gui::ReceiveCommandLine(other);
            closedDuring = !w.isVisible();
        };
        if (output[0] == 's') {
            auto previous = platform::SetFileDialogHandler([&](const platform::FileDialogRequest&) {
                WhileModalOpen(handOver);
                return platform::FileDialogResult{true, written, 1};
            });
            QTest::mouseClick(w.cmdSave3DChart, Qt::LeftButton);
            platform::SetFileDialogHandler(previous);
        } else {
            auto previous = plots::SetPrinterProvider([&](QWidget*) {
                WhileModalOpen(handOver);
                auto p = std::make_unique<QPrinter>();
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(QString::fromStdString(written));
                return p;
            });
            QTest::mouseClick(w.cmdPrint3D, Qt::LeftButton);
            plots::SetPrinterProvider(previous);
        }
        EXPECT_FALSE(closedDuring) << "the window closed while its dialog was open";
        ASSERT_TRUE(std::filesystem::exists(written)) << Messages();
        if (output[0] == 's') EXPECT_EQ(Bytes(before), Bytes(written)) << "the saved picture is not the one shown";
        // The hand-over, once the write is done (the guard only ends a hung test).
        ASSERT_TRUE(QTest::qWaitFor([] { return model::files.ImageFileTitle == "Other_ph.tif"; }, testsupport::kHangMs));
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(main.cmd3DPlot->isEnabled());
    }
}

// The legend maker open when a hand-over arrives: the image stays while the
// maker is open, the legend it saves bears the result's units, and the
// hand-over acts once the maker is closed.
TEST_F(PlotDialogTiming, AHandOverWaitsForTheLegendMaker)
{
    StartAndConfirm(Image("Sample_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0"));
    auto& main = gui::frmAnalysis();
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    auto& w = plots::frm3DChart();
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    ASSERT_TRUE(w.isVisible()) << Messages();
    QTest::mouseClick(w.cmdCustomize, Qt::LeftButton);
    QTest::mouseClick(w.cmdCreateLegend, Qt::LeftButton);
    QPointer<plots::FrmCreateLegend> legend;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<plots::FrmCreateLegend*>(t); l && l->isVisible()) legend = l;
    ASSERT_TRUE(legend);

    gui::ReceiveCommandLine(Image("Other_ph.tif", 70, 52, "saddle:0.0006"));
    EXPECT_EQ("Sample_ph.tif", model::files.ImageFileTitle);
    EXPECT_TRUE(w.isVisible());
    legend->txtZmin->setText("-1");
    legend->txtZmax->setText("3");
    const std::string file = dir.file("legend.bmp");
    dialogs.queueFile(file, 1);
    QTest::mouseClick(legend->cmdSaveAs, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(file)) << Messages();
    ASSERT_FALSE(dialogs.fileRequests.empty());
    EXPECT_EQ("3D Legend (-1.0 to 3.0 mils)", dialogs.fileRequests.back().fileName);
    EXPECT_EQ("Sample_ph.tif", model::files.ImageFileTitle);

    legend->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return model::files.ImageFileTitle == "Other_ph.tif"; }, testsupport::kHangMs));
    EXPECT_FALSE(w.isVisible());
}
