#pragma once
// Requests a desktop test makes of the window manager on $DISPLAY as a task
// bar or pager makes them: by the window's id, whatever holds the keyboard.
namespace testsupport {

// Asks the manager to close the top-level window `window` (_NET_CLOSE_WINDOW,
// from a pager): the manager asks the program to close it, as for the
// window's close button or Alt+F4. False when the display cannot be reached.
bool AskManagerToClose(unsigned long window);

} // namespace testsupport
