// Test program for the single-instance hand-over: started twice by the tests.
//   instance_probe <folder> <log file> [command line]
// A folder "-" stands for the user's own instance folder of the environment.
// The first instance prints "FIRST" and logs every hand-over it receives as
// "<action> <text>" (the text "quit" ends it). A later instance hands its
// command line over, prints "HANDED" and exits 0, or prints "ALONE" and exits
// 3 when no running instance answered.
// With INSTANCE_PROBE_LISTEN_AFTER_OPENS=N the first instance prints "LOCKED"
// once it holds the lock and begins to listen only after others have opened
// its lock file N times (a later start does so as it looks at the lock).
#include "platform/handover.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

struct LoggingTarget : platform::HandoverTarget {
    QString log;
    void write(const QString& line)
    {
        // Take a moment first, so that a sender that did not wait would be
        // seen gone before the line is there.
        QThread::msleep(300);
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + "\n").toUtf8());
    }
    bool UnitsDialogPending() const override { return false; }
    void SetPendingFile(const std::string& p) override { write("pending " + QString::fromStdString(p)); }
    void ForgetMask() override {}
    void LoadPhaseImage(const std::string& p) override { write("open " + QString::fromStdString(p)); }
    void ClearCurrentImage() override { write("clear"); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    QString folder = QString::fromLocal8Bit(argv[1]);
    if (folder == "-") folder.clear();
    LoggingTarget target;
    target.log = QString::fromLocal8Bit(argv[2]);
    const QString commandLine = argc > 3 ? QString::fromUtf8(argv[3]) : QString();

    platform::SingleInstance instance("SorvantaProbe", folder);
    if (instance.isFirstInstance()) {
        if (const char* opens = std::getenv("INSTANCE_PROBE_LISTEN_AFTER_OPENS")) {
            const int watch = inotify_init1(IN_CLOEXEC);
            inotify_add_watch(watch, instance.lockFilePath().toLocal8Bit().constData(), IN_OPEN);
            std::printf("LOCKED\n");
            std::fflush(stdout);
            char events[4096];
            for (int seen = 0; seen < std::atoi(opens);) {
                const ssize_t n = ::read(watch, events, sizeof events);
                if (n <= 0) return 5;
                for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len))
                    ++seen;
            }
            ::close(watch);
        }
        if (!instance.listen()) {
            std::fprintf(stderr, "cannot listen: %s\n", qPrintable(instance.listenError()));
            return 4;
        }
        instance.setHandler([&](const QString& text) {
            if (text == "quit") {
                app.quit();
                return;
            }
            if (platform::HandleHandover(text.toStdString(), target) == platform::HandoverAction::Ignored)
                target.write("ignored " + text);
        });
        std::printf("FIRST\n");
        std::fflush(stdout);
        return app.exec();
    }
    const bool handed = platform::HandOverToRunningInstance(instance, commandLine);
    std::printf(handed ? "HANDED\n" : "ALONE\n");
    return handed ? 0 : 3;
}
