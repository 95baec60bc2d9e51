#pragma once
// A desktop of its own for the tests whose faults depend on a window manager:
// a virtual X server (Xvfb) with the openbox window manager on it, and a home,
// runtime folder and class registry of the test's own. Construct it before
// the test program's QApplication: it points DISPLAY there, chooses Qt's xcb
// platform and sets HOME, XDG_RUNTIME_DIR and SORVANTA_CLASS_REGISTRY.
//
//     static testsupport::DesktopSession desktop(1024, 768);
//
// A desktop that cannot be made ends the test program at once with status 1
// and the reason on standard error ("desktop tests cannot run: Xvfb is not
// installed ..."): a desktop test never passes or skips without its desktop.
// Both programs end with the test program (they are told to when their parent
// ends); nothing waits a fixed time: the server names its display when it is
// ready and openbox runs a start-up command once it manages the screen. Only
// a start that hangs for testsupport::kHangMs is taken as failed.
#include <memory>
#include <string>
#include <sys/types.h>

namespace testsupport {

class TempDir;

class DesktopSession {
public:
    // A screen of width x height pixels at 96 dots per inch.
    DesktopSession(int width, int height);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // ":N", the display the windows go to.
    const std::string& display() const { return display_; }
    // The scratch folder holding home/, run/ and classes.reg.
    const std::string& folder() const { return folder_; }

    // Stops the window manager where it stands for the life of the object
    // (a manager too busy to act yet on what it has been asked) and lets it
    // go on when the object ends, on every way out of the test (a failed
    // ASSERT included): no later test, nor the end of the program, finds it
    // stopped.
    class WindowManagerPause {
    public:
        explicit WindowManagerPause(DesktopSession& desktop);
        ~WindowManagerPause();
        WindowManagerPause(const WindowManagerPause&) = delete;
        WindowManagerPause& operator=(const WindowManagerPause&) = delete;

    private:
        DesktopSession& desktop_;
    };

private:
    void PauseWindowManager(bool paused);
    bool StartServer(int width, int height);
    bool StartWindowManager();
    bool Start(int width, int height);
    // The last line one of the programs wrote on its way out, for why_.
    std::string LastWords(const std::string& program) const;

    // Why the desktop could not be made ("Xvfb is not installed", ...); the
    // tests also need xdotool, which gives them the real mouse and keys.
    std::string why_;
    std::string display_;
    std::string folder_;
    std::unique_ptr<TempDir> scratch_;   // folder_, removed with the session
    pid_t server_ = -1;
    pid_t manager_ = -1;
};

} // namespace testsupport
