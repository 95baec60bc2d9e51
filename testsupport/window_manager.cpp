// The window manager requests of window_manager.h, sent on a connection of
// their own to the X server.
#include "testsupport/window_manager.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace testsupport {

bool AskManagerToClose(unsigned long window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    bool sent = false;
    if (atom && screen) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        event.type = atom->atom;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2;   // a pager's request
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // A round trip: the server has the request before the connection ends.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        sent = !xcb_connection_has_error(c);
    }
    std::free(atom);
    xcb_disconnect(c);
    return sent;
}

} // namespace testsupport
