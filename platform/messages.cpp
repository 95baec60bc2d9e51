/*
 * Builds the two-line texts for failed opens and writes, a headline and a system reason joined by
 * a CR, and sends every message through ShowMessage. ShowMessage gives the text to the handler in
 * gHandler when one is set. Otherwise it prints the text to standard error and picks an answer
 * from the style. ScriptedMessages installs a recording handler when constructed and reinstalls
 * the previous handler when destroyed, so nested instances restore correctly only when destroyed
 * in reverse order of creation.
 */
#include "platform/messages.h"

#include "platform/handlerslot.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

HandlerSlot<MessageHandler> gHandler;

int DefaultAnswer(int style)
{
    // Only the low three bits decide. kMsgQuestion gives 36 & 7 = 4 and answers No, while 0, 16,
    // 48 and 64 all give 0 and answer OK.
    return (style & 0x7) == 4 ? kAnsNo : kAnsOk;
}

} // namespace

int ShowMessage(const std::string& text, int style, const std::string& title)
{
    // An installed handler takes the message entirely, so nothing is printed then.
    if (const MessageHandler handler = gHandler.get()) return handler(text, style, title);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return DefaultAnswer(style);
}

std::string CannotOpenMessage(const std::string& path)
{
    // An empty path gives no message, as a file that opens does.
    if (path.empty()) return {};
    RegularFile file;
    if (file.open(path)) return {};
    return "The file cannot be opened.\r" + file.error();
}

std::string CannotOpenFolderMessage(const std::string& folder)
{
    struct stat st {};
    // The cause is ENOENT for an empty name, stat's errno when stat fails, ENOTDIR for a
    // non-folder and 0 for a folder. Only 0 gives no message.
    const int cause = folder.empty() ? ENOENT : ::stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (cause == 0) return {};
    return "The folder cannot be opened.\rCannot open " + folder + ": " + std::strerror(cause) + ".";
}

std::string CannotWriteMessage(const std::string& path, const std::string& reason)
{
    std::string why = reason;
    if (why.empty()) {
        // The folder itself: gone, not a folder, or closed to this user.
        struct stat st {};
        std::string folder = path.empty() ? std::string(".") : path;
        // A path naming an existing non-folder is checked through its parent: "/r/a.dat" gives
        // "/r", "/a.dat" gives "/", and "a.dat" gives ".".
        if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            const size_t slash = folder.rfind('/');
            folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        }
        // An existing folder still fails when this user lacks write or search permission, and
        // access's errno then gives the reason.
        const int cause = ::stat(folder.c_str(), &st) != 0 ? errno
                          : !S_ISDIR(st.st_mode)            ? ENOTDIR
                          : ::access(folder.c_str(), W_OK | X_OK) != 0 ? errno
                                                                      : 0;
        why = cause ? std::string(std::strerror(cause)) + "." : "The system gave no reason.";
    }
    // A reason that already contains the path is used as it is, so the path is not named twice.
    return "Cannot write to the specified folder.\r" + (why.find(path) != std::string::npos ? why : path + ": " + why);
}

std::string NoPhaseImagesMessage(const std::string& folder)
{
    const std::string named = folder.empty() ? std::string(".") : folder;
    std::string line = named;
    // The folder is opened only to learn whether it can be read. A readable one keeps the bare
    // name as the second line.
    if (DIR* d = ::opendir(named.c_str()))
        ::closedir(d);
    else
        line += std::string(": ") + std::strerror(errno) + ".";
    return "No phase images found in this folder.\r" + line;
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    return gHandler.exchange(std::move(handler));
}

ScriptedMessages::ScriptedMessages()
{
    // The lambda captures this, so it must not be called after destruction. The destructor
    // reinstalls previous_ for that reason.
    previous_ = SetMessageHandler([this](const std::string& text, int style, const std::string& title) {
        records.push_back({text, style, title});
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        if (defaultAnswer) return defaultAnswer;
        // With no queued or default answer, a question answers Yes here, unlike DefaultAnswer's
        // No.
        return (style & 0x7) == 4 ? int(kAnsYes) : int(kAnsOk);
    });
}

ScriptedMessages::~ScriptedMessages()
{
    SetMessageHandler(std::move(previous_));
}

} // namespace platform
