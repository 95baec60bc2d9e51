#pragma once
// Keeps the program to one running instance per user and display. The first
// instance holds the system's lock (flock) on a lock file named after the
// instance key, the user and the display, and listens on a local socket; a
// later instance on the same display hands its command line over and ends.
// The lock ends with its holder however that ends: no instance is ever
// judged alive or dead by its process number (which means nothing across
// process-number spaces, as between containers).
//
// Hand-over message: a 32-bit little-endian byte count, then the command line
// as UTF-16LE characters without a terminator (an empty command line is sent
// too). The command line's bytes travel as platform::PathText gives them:
// bytes that are not UTF-8 as U+DC80..U+DCFF, so the running instance gets
// the very bytes the second start was given. The receiver answers with one byte once its handler has returned, so
// the sender waits until the running instance has dealt with the text.
#include <QObject>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;


namespace platform {

inline constexpr const char* kInstanceKey = "Sorvanta_APPLICATION_MUTEX";

// The display part of the instance name, from the values of WAYLAND_DISPLAY
// and DISPLAY: "wayland:<socket>" when a Wayland socket is named, else
// "x11:[<host>:]<number>" for an X display (the screen number dropped: one
// display, one instance; "unix" and no host are the same local host), else
// "nodisplay". Characters other than letters, digits and ".:_-" are written
// as %XX; a token longer than 48 characters is replaced by a digest of it.
// The longest path a local socket can be bound to: the 108 bytes of a Unix
// socket address's path less its terminating NUL.
inline constexpr int kLocalSocketPathMax = 107;

QString DisplayToken(const QString& waylandDisplay, const QString& x11Display);
// The token of this process's environment.
QString CurrentDisplayToken();

// The folder of the lock file and the socket. `runtimeDir` (XDG_RUNTIME_DIR)
// is used when it is an absolute path to a folder of this user that nobody
// else may write to, reached through folders only this user or root may
// change. Otherwise a private folder "Sorvanta-runtime" under `cacheHome`
// (XDG_CACHE_HOME, when absolute and a folder this user may trust:
// platform::TrustProblem) or "<home>/.cache" is made with
// mode 0700; an existing one must be a real folder (no link) owned by the
// user and has its mode narrowed to 0700. Returns "" with `error` set when
// no such folder can be had.
QString InstanceFolder(const QString& runtimeDir, const QString& cacheHome, const QString& home,
                       QString* error = nullptr);
// The folder for this process's environment: XDG_RUNTIME_DIR, else the
// user's cache folder (platform::UserCacheFolder), each taken only when Qt's
// file classes name it by its very bytes ("" with *error when the cache
// folder's name is not valid in the file-name encoding).
QString CurrentInstanceFolder(QString* error = nullptr);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock file and the socket live; empty = the folder
    // of CurrentInstanceFolder(). `display`: the display token; empty = that
    // of CurrentDisplayToken().
    explicit SingleInstance(const QString& key = kInstanceKey, const QString& folder = QString(),
                            QObject* parent = nullptr, const QString& display = QString());
    ~SingleInstance() override;

    // Takes the instance lock; true for the first instance. The lock of an
    // instance that no longer runs is free (the system let it go when that
    // instance ended). The lock is held for the life of this object. Without a usable folder there is no lock: the
    // program runs on its own (true, and listen() fails).
    bool isFirstInstance();
    bool ownsLock() const { return owned_; }

    // First instance: listen for hand-overs. Every text received goes to the
    // handler (then to the signal commandLineReceived), after which the main
    // window, when one is set, comes to the front. False when the socket
    // cannot be opened; listenError() then says why (no instance folder, a
    // socket path longer than a local socket takes, the system's reason).
    bool listen();
    QString listenError() const { return listenError_; }
    void setHandler(std::function<void(const QString&)> handler) { handler_ = std::move(handler); }
    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    // The window that comes to the front after a hand-over instead of the
    // main window, looked up afresh each time (null: none).
    void setFrontWindow(std::function<QWidget*()> front) { frontWindow_ = std::move(front); }

    // Second instance: hands the command line to the running instance and
    // waits until it was handled (timeoutMs < 0: as long as the running
    // instance stays reachable). False when no running instance answered;
    // the caller then goes on with a start-up of its own.
    bool sendCommandLine(const QString& commandLine, int timeoutMs = -1);

    QString lockFilePath() const;
    QString serverPath() const;

    // Brings a window to the front: a minimised window is shown maximised.
    static void RaiseWindow(QWidget* window);

signals:
    void commandLineReceived(const QString& commandLine);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void Handle(const QString& text, const QPointer<QLocalSocket>& sender);
    static void Answer(const QPointer<QLocalSocket>& sender);
    // Whether another holds the lock on the lock file (this object does not).
    bool lockHeldByAnother() const;
    // Connects to the running instance, waiting while the lock's holder has
    // not begun to listen yet; false when none answers.
    bool ConnectToHolder(QLocalSocket& socket, int timeoutMs) const;

    QString key_;
    QString folder_;
    QString display_;
    int lockFd_ = -1;   // holds the instance lock
    QLocalServer* server_ = nullptr;
    QString listenError_;
    bool owned_ = false;
    std::function<void(const QString&)> handler_;
    QPointer<QWidget> mainWindow_;
    std::function<QWidget*()> frontWindow_;
};

// The second instance's part of the start-up: hands `commandLine` (its
// PathText) over and,
// when it does not name a phase image, shows "The file cannot be opened." /
// "Invalid file format." titled "Open Phase Image" (the running instance got
// the text all the same). Returns whether the running instance was reached.
bool HandOverToRunningInstance(SingleInstance& instance, const QString& commandLine);

} // namespace platform
