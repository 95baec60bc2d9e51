#pragma once
// The environment every library of the program sees. The program judges the
// folders its environment names (platform/folders.h: HOME, XDG_*_HOME,
// TMPDIR) and passes over those this user may not trust (root run with
// another user's environment: `su` without "-", `sudo -E`). The libraries it
// starts (Qt, fontconfig, X and D-Bus clients, the dynamic loader of the
// programs it runs) read the environment themselves, so before any of them
// starts the variables passed over are replaced by the folders the program
// chose, and every other variable that names a place code or settings are
// taken from is checked with the same rule or dropped.
namespace platform {

// Settles the environment as above; call it first in main(), before the Qt
// application object or any other library starts. What is replaced or
// dropped is named once on the standard error. Safe to call again.
void SettleEnvironment();

} // namespace platform
