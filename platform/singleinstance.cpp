#include "platform/singleinstance.h"

#include "platform/folderjobs.h"
#include "platform/folders.h"
#include "platform/guiservices.h"
#include "platform/handover.h"
#include "platform/messages.h"
#include "platform/pathtext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QFileInfo>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 kMaxPayload = 1u << 20;
constexpr int kMaxTokenLength = 48;

QString Escaped(const QString& text)
{
    QString out;
    for (const char b : text.toUtf8()) {
        const uchar c = uchar(b);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
            c == '_' || c == '-')
            out += QChar(c);
        else
            out += QString("%%1").arg(c, 2, 16, QChar('0')).toUpper();
    }
    return out;
}

QString Shortened(const QString& token)
{
    if (token.size() <= kMaxTokenLength) return token;
    return "h" + QString::fromLatin1(
                     QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A folder of this user that no one else can write to, as found, reached
// through folders no one else may change.
bool IsOwnClosedFolder(const QString& path)
{
    struct stat st {};
    const std::string native = QFile::encodeName(path).toStdString();
    if (::lstat(native.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0 && TrustProblem(native).empty();
}

// Makes `path` (its missing parents with mode 0700 too) with mode 0700, or
// checks and narrows an existing one; never in a folder of another user or
// one others may write.
bool MakePrivateFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    std::string why;
    if (!MakeFolders(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), &why)) {
        if (error) *error = QFile::decodeName(QByteArray::fromStdString(why));
        return false;
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = path + ": " + SystemError();
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (error) *error = path + ": " + SystemError();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        if (error) *error = path + ": owned by another user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error) *error = path + ": " + SystemError();
        return false;
    }
    return true;
}

// Whether an instance listens at `socketPath`: a lock file removed (or
// replaced) under a running instance leaves a free lock beside an instance
// that still holds the old one; its socket still answers. A socket left by
// an instance that has ended refuses the connection at once.
bool InstanceAnswers(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const bool answers = socket.waitForConnected(5000);
    socket.abort();
    return answers;
}

} // namespace

QString DisplayToken(const QString& waylandDisplay, const QString& x11Display)
{
    if (!waylandDisplay.isEmpty()) return Shortened("wayland:" + Escaped(waylandDisplay));
    if (!x11Display.isEmpty()) {
        // [host]:display[.screen]
        const int colon = x11Display.lastIndexOf(':');
        if (colon < 0) return Shortened("x11:" + Escaped(x11Display));
        QString host = x11Display.left(colon);
        if (host == "unix" || host.startsWith("unix/")) host = host.mid(5);
        QString number = x11Display.mid(colon + 1);
        const int dot = number.indexOf('.');
        if (dot >= 0) number.truncate(dot);
        return Shortened("x11:" + (host.isEmpty() ? QString() : Escaped(host) + ":") + Escaped(number));
    }
    return "nodisplay";
}

QString CurrentDisplayToken()
{
    return DisplayToken(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
}

QString InstanceFolder(const QString& runtimeDir, const QString& cacheHome, const QString& home, QString* error)
{
    if (QDir::isAbsolutePath(runtimeDir) && IsOwnClosedFolder(runtimeDir)) return QDir::cleanPath(runtimeDir);
    QString base;
    // A cache folder this user may not trust (another user's, or one others
    // may write) gives way to the one in the home.
    if (QDir::isAbsolutePath(cacheHome) && TrustProblem(QFile::encodeName(cacheHome).toStdString()).empty())
        base = cacheHome;
    else if (QDir::isAbsolutePath(home)) base = QDir(home).filePath(".cache");
    if (base.isEmpty()) {
        if (error) *error = "no runtime folder and no home folder";
        return QString();
    }
    const QString folder = QDir::cleanPath(QDir(base).filePath("Sorvanta-runtime"));
    return MakePrivateFolder(folder, error) ? folder : QString();
}

QString CurrentInstanceFolder(QString* error)
{
    // The folders as the system gives them (bytes), each taken only when
    // Qt's file classes, which make the lock and the socket, name that very
    // folder: a name not valid in the file-name encoding would make another.
    QString runtime, cache;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && !QtFileName(run, &runtime)) runtime.clear();
    const std::string cacheBytes = UserCacheFolder();
    if (!cacheBytes.empty() && !QtFileName(cacheBytes, &cache)) {
        if (runtime.isEmpty() || !IsOwnClosedFolder(runtime)) {
            if (error)
                *error = PathText(cacheBytes) + ": the name is not valid in this system's file-name encoding";
            return QString();
        }
    }
    return InstanceFolder(runtime, cache, QString(), error);
}

SingleInstance::SingleInstance(const QString& key, const QString& folder, QObject* parent, const QString& display)
    : QObject(parent), key_(key), display_(display.isEmpty() ? CurrentDisplayToken() : display)
{
    if (!folder.isEmpty()) {
        folder_ = folder;
    } else {
        QString error;
        folder_ = CurrentInstanceFolder(&error);
        if (folder_.isEmpty()) qWarning("No private folder for the instance lock (%s)", qPrintable(error));
    }
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    // The lock goes with the descriptor; the file stays, so that no later
    // start takes a lock on a file an earlier one is about to lock too.
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::lockFilePath() const
{
    if (folder_.isEmpty()) return QString();
    return QDir(folder_).filePath(QString("%1-%2-%3.lock").arg(key_).arg(::getuid()).arg(display_));
}

QString SingleInstance::serverPath() const
{
    if (folder_.isEmpty()) return QString();
    return QDir(folder_).filePath(QString("%1-%2-%3.sock").arg(key_).arg(::getuid()).arg(display_));
}

bool SingleInstance::isFirstInstance()
{
    if (owned_) return true;
    if (folder_.isEmpty()) return true; // on its own, with no lock to share
    QDir().mkpath(folder_);
    // The system's lock on the lock file: held while this object lives and
    // let go by the system when its holder ends, however it ends. No lock is
    // judged stale by a process number, which means nothing to an instance
    // in another process-number space (a container). The file is opened
    // without following a link and must be a regular file of this user; a
    // lock taken on a file made anew while an instance still answers on its
    // socket (the old file was removed under it) is that instance's.
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || InstanceAnswers(serverPath())) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    owned_ = true;
    return true;
}

bool SingleInstance::listen()
{
    if (server_) return server_->isListening();
    if (folder_.isEmpty()) {
        listenError_ = "there is no private folder for the instance socket";
        return false;
    }
    if (!owned_) {
        listenError_ = "another instance holds the instance lock";
        return false;
    }
    // A local socket's path has a fixed room; a longer one would be cut or
    // refused, so it is refused here with that reason.
    const QByteArray socketPath = QFile::encodeName(serverPath());
    if (socketPath.size() > kLocalSocketPathMax) {
        listenError_ = QString("the socket path %1 is %2 bytes, longer than the %3 bytes a local socket takes")
                           .arg(serverPath())
                           .arg(socketPath.size())
                           .arg(kLocalSocketPathMax);
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    QLocalServer::removeServer(serverPath());
    if (!server_->listen(serverPath())) {
        listenError_ = serverPath() + ": " + server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    if (socket->property("handled").toBool()) return;
    if (socket->bytesAvailable() < 4) return;
    uchar head[4];
    socket->peek(reinterpret_cast<char*>(head), 4);
    const quint32 count = qFromLittleEndian<quint32>(head);
    if (count > kMaxPayload || count % 2 != 0) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + count)) return;
    socket->read(4);
    const QByteArray data = socket->read(count);
    QString text(int(count / 2), Qt::Uninitialized);
    for (quint32 i = 0; i < count / 2; ++i)
        text[int(i)] = QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + 2 * i));
    socket->setProperty("handled", true);

    // Dealt with from the event loop, once the socket has finished telling
    // of what it read: the handler may ask a question, whose event loop runs
    // meanwhile, and the second start may end in it, its socket then being
    // destroyed (under a socket still telling, that would crash).
    QTimer::singleShot(0, this, [this, sender = QPointer<QLocalSocket>(socket), text] { Handle(text, sender); });
}

void SingleInstance::Handle(const QString& text, const QPointer<QLocalSocket>& sender)
{
    // Nothing taken before the handler is used after it without a look
    // whether it is still there: the sender and this object may have ended.
    const QPointer<SingleInstance> self(this);
    if (handler_) handler_(text);
    if (!self) return;
    emit commandLineReceived(text);
    if (!self) return;
    RaiseWindow(frontWindow_ ? frontWindow_() : mainWindow_.data());
    Answer(sender);
}

void SingleInstance::Answer(const QPointer<QLocalSocket>& sender)
{
    // The one place the answer goes out: a sender that has ended meanwhile
    // (its socket destroyed, or no longer connected) is not answered.
    if (!sender || sender->state() != QLocalSocket::ConnectedState) return;
    sender->write("\1", 1);
    sender->flush();
}

bool SingleInstance::lockHeldByAnother() const
{
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 &&
                      errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool SingleInstance::ConnectToHolder(QLocalSocket& socket, int timeoutMs) const
{
    // An instance that has just taken the lock listens a moment later (two
    // starts at once): its socket is waited for while it holds the lock, so
    // that the later start hands over rather than running on its own. A
    // holder that never listens is given up after the caller's time (a
    // guard when the caller gave none).
    constexpr int kListenGuardMs = 30000;
    const int guardMs = timeoutMs < 0 ? kListenGuardMs : timeoutMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(std::min(guardMs, 5000))) return true;
        socket.abort();
        if (clock.elapsed() >= guardMs || !lockHeldByAnother()) return false;
        QThread::msleep(20);
    }
}

bool SingleInstance::sendCommandLine(const QString& commandLine, int timeoutMs)
{
    if (folder_.isEmpty()) return false;
    QLocalSocket socket;
    if (!ConnectToHolder(socket, timeoutMs)) return false;

    QByteArray message(4, '\0');
    const quint32 count = quint32(commandLine.size()) * 2;
    qToLittleEndian<quint32>(count, message.data());
    for (QChar c : commandLine) {
        char two[2];
        qToLittleEndian<quint16>(c.unicode(), two);
        message.append(two, 2);
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs < 0 ? 30000 : timeoutMs)) return false;

    // The running instance answers once it has dealt with the text, which may
    // take a user's answer to a message; wait while the connection stands.
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState) return false;
        int slice = 1000;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) return false;
            slice = int(std::min<qint64>(left, slice));
        }
        socket.waitForReadyRead(slice);
    }
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::RaiseWindow(QWidget* window)
{
    if (!window) return;
    if (window->isMinimized()) window->showMaximized();
    if (window->isVisible()) BringToFront(*window);
}

bool HandOverToRunningInstance(SingleInstance& instance, const QString& commandLine)
{
    const bool delivered = instance.sendCommandLine(commandLine);
    const std::string text = PathBytes(commandLine);
    if (delivered && !text.empty() && !IsPhaseImageCommandLine(text)) {
        YieldToUi();
        ShowMessage(kMsgCannotOpenInvalidFormat, kMsgCritical, "Open Phase Image");
    }
    return delivered;
}

} // namespace platform
