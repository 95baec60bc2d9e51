#pragma once
// What the desktop tests (desktop_session.h) ask of a window placed by the
// window manager, and the real input they give it through xdotool. Header
// only, like offscreen_app.h, so the testsupport library stays free of Qt.
#include "testsupport/testsupport.h"
#include "testsupport/window_manager.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace testsupport {

// The window with the frame the window manager has put around it, as the X
// server has it (_NET_FRAME_EXTENTS). Qt's frameGeometry() adds the margins
// it read last: a manager that changes them (maximising takes the bottom
// handle away) without moving the window's own area can leave them stale
// for good.
inline QRect Frame(const QWidget& w)
{
    const std::string said =
        Shell("xprop -id " + std::to_string(w.winId()) + " _NET_FRAME_EXTENTS 2>/dev/null");
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t at = said.find(" = ");
    if (at == std::string::npos ||
        std::sscanf(said.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return w.frameGeometry();
    return w.geometry().adjusted(-left, -top, right, bottom);
}

// "frame 0,0 1024x768, client 0,19 1024x749, maximised" for failure messages.
inline std::string Placement(const QWidget& w)
{
    const QRect f = Frame(w), g = w.geometry();
    return "frame " + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) + "x" +
           std::to_string(f.height()) + ", client " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
           std::to_string(g.width()) + "x" + std::to_string(g.height()) +
           (w.isMaximized() ? ", maximised" : ", not maximised") + (w.isVisible() ? "" : ", hidden");
}

// The window has taken in its size: every layout shown in it has been given
// the room its control now has. A layout that waits for its posted request
// does not follow a resize, so for a moment a window can be placed by the
// manager with its controls where its former size put them.
inline bool LaidOut(const QWidget& w)
{
    std::vector<const QWidget*> all{&w};
    for (const QWidget* c : w.findChildren<QWidget*>()) all.push_back(c);
    for (const QWidget* c : all) {
        if (!c->isVisible() || !c->layout() || c->window() != &w) continue;
        QRect room = c->testAttribute(Qt::WA_LayoutOnEntireRect) ? c->rect() : c->contentsRect();
        // A layout's menu bar takes the top of the room.
        if (const QWidget* bar = c->layout()->menuBar(); bar && !bar->isHidden()) room.setTop(room.top() + bar->height());
        if (c->layout()->geometry() != room) return false;
    }
    return true;
}

// Maximised by the window manager: the frame, title bar included, fills the
// work area, the window's own area lies inside it and its controls have
// been laid out in that area.
inline bool PlacedByWindowManager(const QWidget& w)
{
    const QRect area = w.screen()->availableGeometry();
    return w.isVisible() && w.isMaximized() && Frame(w) == area && area.contains(w.geometry()) &&
           w.geometry() != area && LaidOut(w);
}

// Ready for a real click: placed by the window manager, drawn on the server
// (exposed) and the window the keyboard and pointer go to (active). A click
// given before the server has shown the window lands on what lay there.
inline bool ReadyForInput(const QWidget& w)
{
    return PlacedByWindowManager(w) && w.windowHandle() && w.windowHandle()->isExposed() && w.isActiveWindow();
}

// The state the window manager has set on the window on the X server, as
// xprop reads it: "withdrawn" (unmapped, or never managed), "iconic" or
// "normal", then " maximised" when both maximised states are set.
inline std::string ManagerState(const QWidget& w)
{
    const std::string said =
        Shell("xprop -id " + std::to_string(w.winId()) + " WM_STATE _NET_WM_STATE 2>/dev/null");
    std::string state = said.find("window state: Iconic") != std::string::npos   ? "iconic"
                        : said.find("window state: Normal") != std::string::npos ? "normal"
                                                                                 : "withdrawn";
    if (said.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
        said.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos)
        state += " maximised";
    return state;
}

// Waits until the window manager reports `state` (ManagerState) and the
// window has taken it in: a step that changes a window through the manager
// (hide, minimise, restore) is over only then, never after a fixed number of
// event rounds; the manager may apply it after the program's next request.
inline bool WaitForManager(const QWidget& w, const std::string& state)
{
    // Taken in means the program has also handled the server's map or unmap
    // (the window's exposure follows it): a request the program makes before
    // that (an activation it keeps for the mapping) reaches the manager after
    // the test's next step and can undo it, as a late activation undoes a
    // minimise.
    const auto takenIn = [&] {
        const bool exposed = w.windowHandle() && w.windowHandle()->isExposed();
        if (state == "withdrawn") return !w.isVisible() && !exposed;
        if (state == "iconic") return w.isMinimized() && !exposed;
        return !w.isMinimized() && w.isMaximized() == (state == "normal maximised") && exposed;
    };
    // A hidden or minimised window may keep its maximised state for later.
    const auto says = [&] {
        const std::string now = ManagerState(w);
        return state.rfind("normal", 0) == 0 ? now == state : now.rfind(state, 0) == 0;
    };
    const QDeadlineTimer guard(kHangMs);
    while (!(says() && takenIn()) && !guard.hasExpired()) QTest::qWait(10);
    return says() && takenIn();
}

// Qt has the window where the X server shows it: a click computed from Qt's
// geometry lands on the control meant. A window the manager has just placed
// (a dialog centred on its parent) can still carry the place it asked for.
inline bool WhereTheServerHasIt(const QWidget& w)
{
    const std::string said = Shell("xwininfo -id " + std::to_string(w.winId()) + " 2>/dev/null");
    const auto field = [&](const char* label) {
        const size_t at = said.find(label);
        return at == std::string::npos ? -1 : std::atoi(said.c_str() + at + std::strlen(label));
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")) ==
           w.geometry();
}

// "893,718 110x22": where `control` lies on the screen, for failure messages.
inline std::string Where(const QWidget& control)
{
    const QPoint at = control.mapToGlobal(QPoint(0, 0));
    return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(control.width()) + "x" +
           std::to_string(control.height());
}

// The whole of `control` lies on the screen, inside its window's own area.
inline bool WhollyShown(const QWidget& control)
{
    const QRect on(control.mapToGlobal(QPoint(0, 0)), control.size());
    const QWidget* w = control.window();
    return control.isVisible() && w->screen()->geometry().contains(on) && w->geometry().contains(on);
}

// The window the window manager counts active (_NET_ACTIVE_WINDOW on the
// root window), 0 for none, for failure messages.
inline unsigned long long ManagerActive()
{
    const std::string said = Shell("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    const size_t at = said.find("# ");
    return at == std::string::npos ? 0 : std::strtoull(said.c_str() + at + 2, nullptr, 16);
}

// The keys typed now reach `window`: Qt counts it active and shown, and the
// X server's input focus is on it (Qt takes the activation in from the
// server's focus change, but a manager that moves the focus on after that,
// to a window it is still mapping, leaves Qt's word behind for a moment).
inline bool HasKeyboard(const QWidget& window)
{
    if (!window.isActiveWindow() || !window.windowHandle() || !window.windowHandle()->isExposed()) return false;
    const unsigned long long focus = std::strtoull(Shell("xdotool getwindowfocus -f 2>/dev/null").c_str(), nullptr, 10);
    if (focus == static_cast<unsigned long long>(window.winId())) return true;
    // A control with a window of its own on the server can hold the focus.
    for (const QWidget* c : window.findChildren<QWidget*>())
        if (c->internalWinId() && focus == static_cast<unsigned long long>(c->internalWinId())) return true;
    return false;
}

// Makes `window` active through the window manager, as a user does (a click
// on its task, a pager), and waits until it has the keyboard (HasKeyboard).
// The request is made again while the window has not got it: the manager
// moves the focus by its own rules too (a window just hidden hands it on),
// and may have done so just after granting this request, leaving the focus
// on none of the program's windows. False, saying why, when the window has
// not got the keyboard within the guard.
inline bool ActivateUntilItHasKeyboard(const QWidget& window)
{
    constexpr int kAskAgainMs = 2000;
    const QDeadlineTimer guard(kHangMs);
    while (!guard.hasExpired()) {
        Shell("timeout 10 xdotool windowactivate --sync " + std::to_string(window.winId()) + " 2>/dev/null");
        const QDeadlineTimer askAgain(kAskAgainMs);
        while (!HasKeyboard(window) && !askAgain.hasExpired() && !guard.hasExpired()) QTest::qWait(10);
        if (HasKeyboard(window)) return true;
    }
    // Said, so that a test that then waits in vain shows why.
    const QWidget* active = QApplication::activeWindow();
    const QWidget* modal = QApplication::activeModalWidget();
    std::fprintf(stderr,
                 "%s (%llu) never had the keyboard (Qt's active window: %s, modal: %s, X focus: %s, manager's "
                 "active window: %llu)\n",
                 window.objectName().toUtf8().constData(), static_cast<unsigned long long>(window.winId()),
                 active ? active->objectName().toUtf8().constData() : "none",
                 modal ? modal->objectName().toUtf8().constData() : "none",
                 std::to_string(std::strtoull(Shell("xdotool getwindowfocus -f 2>&1").c_str(), nullptr, 10)).c_str(),
                 ManagerActive());
    return false;
}

// Real key presses: xdotool types `keys` ("alt+r", "Escape", "shift+F10") on
// the X server once the window has been made active and has the keyboard
// (ActivateUntilItHasKeyboard). Until the program has taken the activation
// in it still counts the window it had before as active, and a test that
// waits for that window after the keys would find it at once, before the
// keys have done anything.
inline void TypeInto(const QWidget& window, const std::string& keys)
{
    ActivateUntilItHasKeyboard(window);
    Shell("xdotool key " + keys);
}

// Waits until the program has handled every event the X server had sent it
// when this was called, and those that answer what the program asked of the
// server while handling them (its requests to the window manager reach it
// back too): a mark sent to the program's own window through its own
// connection comes back after all of them, twice. False at the guard.
inline bool ServerEventsHandled(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const char name[] = "SORVANTA_TEST_MARK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    struct Mark : QAbstractNativeEventFilter {
        xcb_atom_t type = 0;
        uint32_t serial = 0;
        bool back = false;
        bool nativeEventFilter(const QByteArray& kind, void* message, qintptr*) override
        {
            if (kind != "xcb_generic_event_t") return false;
            const auto* e = static_cast<const xcb_client_message_event_t*>(message);
            if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE || e->type != type) return false;
            back = back || e->data.data32[0] == serial;
            return true;
        }
    } mark;
    mark.type = atom->atom;
    std::free(atom);
    static uint32_t serial = 0;
    qApp->installNativeEventFilter(&mark);
    bool handled = true;
    for (int round = 0; round < 2 && handled; ++round) {
        mark.serial = ++serial;
        mark.back = false;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.winId());
        event.type = mark.type;
        event.data.data32[0] = mark.serial;
        // No event mask: the event goes to the window's own program.
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        const QDeadlineTimer guard(kHangMs);
        while (!mark.back && !guard.hasExpired()) QTest::qWait(10);
        handled = mark.back;
    }
    qApp->removeNativeEventFilter(&mark);
    return handled;
}

// Real key presses to whatever holds the keyboard now (an open pop-up menu).
inline void Type(const std::string& keys) { Shell("xdotool key " + keys); }

// Types `keys` over the whole of `field` (which holds the keyboard) and
// reads the field back once the program has handled every key: true when it
// holds `text`. A busy desktop can repeat or drop a key; the caller types
// again until the field holds its text.
inline bool TypeUntilItHolds(const QLineEdit& field, const std::string& keys, const std::string& text)
{
    Type("ctrl+a " + keys);
    return ServerEventsHandled(*field.window()) && field.text().toStdString() == text;
}

// The window manager's close of `window`, as a task bar's Close gives it:
// the manager asks the program to close the window, as for its close button
// or Alt+F4. Asked by the window's id, it reaches that window whatever holds
// the keyboard: Alt+F4 typed reaches the manager only while its key grab
// takes it, and a busy desktop can hand the keys to the program instead.
inline bool CloseByWindowManager(const QWidget& window) { return AskManagerToClose(window.winId()); }

// A real click of the left button at `at` (global screen pixels);
// `clicks` 2 gives a double click.
inline void ClickAt(QPoint at, int clicks = 1)
{
    Shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click --repeat " +
          std::to_string(clicks) + " 1");
}

// The centre of `control` on the screen, where its window's layout puts it:
// a control just shown (or beside one just shown or hidden) is placed by a
// layout request still waiting in the event queue, which is carried out
// first, so that a click goes where the user sees the control.
inline QPoint CentreOf(const QWidget& control)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return control.mapToGlobal(control.rect().center());
}

} // namespace testsupport
