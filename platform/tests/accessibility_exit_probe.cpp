// Test program: a program whose windows assistive technology has read ends
// normally. It shows a window of many controls and a table, reads every
// interface of it (the table's cells too) as a screen reader walking the
// window does, and returns 0 with the window still there, as the program's
// windows are at its end; it prints "READ <count>" first.
#include "platform/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

int ReadAll(QAccessibleInterface* a, int depth = 0)
{
    if (!a || depth > 20) return 0;
    int count = 1;
    (void)a->text(QAccessible::Name);
    for (int i = 0; i < a->childCount(); ++i) count += ReadAll(a->child(i), depth + 1);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::InstallAccessibility();
    static QWidget* const window = new QWidget;   // lives to the end, as the program's windows do
    auto* layout = new QVBoxLayout(window);
    for (int i = 0; i < 40; ++i) {
        layout->addWidget(new QLineEdit(QString::number(i)));
        layout->addWidget(new QCheckBox(QStringLiteral("Option %1").arg(i)));
        layout->addWidget(new QPushButton(QStringLiteral("Press %1").arg(i)));
    }
    auto* table = new QTableWidget(20, 4);
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c) table->setItem(r, c, new QTableWidgetItem(QString::number(r * c)));
    layout->addWidget(table);
    window->show();
    const int read = ReadAll(QAccessible::queryAccessibleInterface(window));
    std::printf("READ %d\n", read);
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
