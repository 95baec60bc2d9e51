// A program whose windows live until it ends, as the program's own do, ends
// without a fault however many of their accessible interfaces were made: the
// application's end deletes every interface it kept, in no set order.
#include "platform/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs an application in a child process: windows with `widgets` widgets of
// each kind, every one's interface asked for, left to the end; the child's
// status when it ends (-1 when killed by a signal).
int EndOfAnApplication(int widgets)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        {
            int argc = 1;
            char name[] = "accessibility_exit";
            char* argv[] = {name, nullptr};
            QApplication app(argc, argv);
            platform::InstallAccessibility();
            auto* window = new QWidget;   // lives to the end, as the program's windows do
            auto* layout = new QVBoxLayout(window);
            for (int i = 0; i < widgets; ++i) {
                auto* caption = new QLabel(QString("&Value %1").arg(i), window);
                auto* box = new QLineEdit(window);
                platform::LabelBy(*box, *caption);
                layout->addWidget(caption);
                layout->addWidget(box);
                layout->addWidget(new QPushButton(QString("Press %1").arg(i), window));
                layout->addWidget(new QCheckBox(QString("Check %1").arg(i), window));
            }
            auto* table = new QTableWidget(4, 3, window);
            layout->addWidget(table);
            window->show();
            for (QWidget* w : window->findChildren<QWidget*>()) QAccessible::queryAccessibleInterface(w);
            QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(table);
            for (int i = 0; cells && i < cells->childCount(); ++i) cells->child(i);
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(AccessibilityAtExit, AnApplicationEndsCleanlyWhateverOrderItsInterfacesGoIn)
{
    for (const int widgets : {1, 8, 40}) EXPECT_EQ(EndOfAnApplication(widgets), 0) << widgets << " widgets of each kind";
}
