// A program that needs the desktop of desktop_session.h and does nothing
// else: the check below runs it where the desktop cannot be made.
#include "testsupport/desktop_session.h"

int main()
{
    // Without its desktop a test program would have skipped every test and
    // passed: the session itself must end it.
    testsupport::DesktopSession desktop(320, 200);
    return 0;
}
