#pragma once
// Message boxes. Every window goes through ShowMessage, so tests script the
// answers (ScriptedMessages) and nothing ever blocks on a modal dialog.
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Styles: buttons + icon, as the program uses them.
enum MessageStyle : int {
    kMsgOkOnly = 0,       // OK, no icon
    kMsgCritical = 16,    // OK, critical icon
    kMsgQuestion = 36,    // Yes/No, question icon
    kMsgWarning = 48,     // OK, warning icon
    kMsgInformation = 64, // OK, information icon
};

// Texts the file commands share (CR between the two lines).
inline constexpr const char* kMsgCannotOpenInvalidFormat = "The file cannot be opened.\rInvalid file format.";
inline constexpr const char* kMsgCannotSaveInvalidName = "The file cannot be saved.\rInvalid filename specified.";
// What is wrong with a phase image or mask the reader does not take, when
// it can be opened and is not empty.
inline constexpr const char* kMsgNotGreyTiff = "it is damaged or is not an 8-bit grey TIFF image";

// A failed save names the file and the system's reason in words:
// "The file cannot be saved." CR "/r/part_ab.dat: Permission denied." (a
// reason that names the file already stands alone).
inline std::string CannotSaveMessage(const std::string& path, const std::string& reason)
{
    const std::string why = reason.empty() ? std::string("it could not be written.") : reason;
    return "The file cannot be saved.\r" + (why.find(path) != std::string::npos ? why : path + ": " + why);
}

// A file that cannot be read at all (gone, no permission, a folder or a pipe
// in its place) is refused with the system's reason naming it:
// "The file cannot be opened." CR "Cannot open /r/a_msk.tif: No such file or
// directory.". "" when the file opens, so that what its content lacks is
// said instead.
std::string CannotOpenMessage(const std::string& path);

// A folder chosen in a folder dialog that cannot be opened as a folder (gone
// meanwhile, a file in its place) is refused with the system's reason naming
// it: "The folder cannot be opened." CR "Cannot open /r/parts: No such file
// or directory.". "" when it is a folder.
std::string CannotOpenFolderMessage(const std::string& folder);

// A write refused by the file system names the file or folder and the
// system's reason: "Cannot write to the specified folder." CR "/r/parts:
// Permission denied.". Without a reason (""), the folder of `path` (`path`
// itself when it is a folder) is looked at now for one.
std::string CannotWriteMessage(const std::string& path, const std::string& reason);

// A folder without phase images names the folder, and the system's reason
// when the folder cannot be read at all: "No phase images found in this
// folder." CR "/r/parts" (CR "/r/parts: Permission denied.").
std::string NoPhaseImagesMessage(const std::string& folder);

// Answers.
enum MessageAnswer : int { kAnsOk = 1, kAnsCancel = 2, kAnsYes = 6, kAnsNo = 7 };

using MessageHandler = std::function<int(const std::string& text, int style, const std::string& title)>;

// Shows a message and returns the answer. Without an installed handler the
// message goes to standard error and the answer is OK (No for a question).
int ShowMessage(const std::string& text, int style, const std::string& title);

// Installs a handler; returns the previous one. An empty handler restores the default.
MessageHandler SetMessageHandler(MessageHandler handler);

struct MessageRecord {
    std::string text;
    int style = 0;
    std::string title;
};

// Records every message while alive and answers from a queue (then defaultAnswer:
// 0 means "OK for OK styles, Yes for questions").
class ScriptedMessages {
public:
    ScriptedMessages();
    ~ScriptedMessages();
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    void queue(int answer) { answers.push_back(answer); }
    std::vector<MessageRecord> records;
    std::deque<int> answers;
    int defaultAnswer = 0;

private:
    MessageHandler previous_;
};

} // namespace platform
