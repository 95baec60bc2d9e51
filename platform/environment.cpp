// The environment settled before any library starts (see environment.h).
#include "platform/environment.h"

#include "platform/folders.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Value(const char* variable)
{
    const char* v = std::getenv(variable);
    return v ? v : "";
}

bool IsSet(const char* variable) { return std::getenv(variable) != nullptr; }

// Sets `variable` to `value`, or removes it when value is empty.
void Put(const char* variable, const std::string& value)
{
    if (value.empty()) ::unsetenv(variable);
    else ::setenv(variable, value.c_str(), 1);
}

// A variable the program judged itself: replaced by the folder it chose
// when it was set to another one (the judgement has named it already).
// True when it was replaced.
bool Replace(const char* variable, const std::string& chosen)
{
    if (!IsSet(variable) || Value(variable) == chosen) return false;
    Put(variable, chosen);
    return true;
}

// Why the place `path` a variable names is not used, "" when it is: an
// absolute path this user may trust (TrustProblem).
std::string PlaceProblem(const std::string& path)
{
    if (path.empty() || path[0] != '/') return "not an absolute path";
    return TrustProblem(path);
}

// A variable that names one place: kept only when this user may trust it.
void CheckPlace(const char* variable)
{
    if (!IsSet(variable)) return;
    const std::string value = Value(variable);
    if (const std::string why = PlaceProblem(value); !why.empty()) {
        ::unsetenv(variable);
        NamePassedOver(variable, value, why, kLibraryDefault);
    }
}

// A variable that names a list of places (separated by any of `separators`):
// only the places this user may trust are kept; none left, it is removed.
void CheckPlaces(const char* variable, const char* separators)
{
    if (!IsSet(variable)) return;
    const std::string value = Value(variable);
    std::string kept, passed, why;
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find_first_of(separators, start);
        if (end == std::string::npos) end = value.size();
        const std::string place = value.substr(start, end - start);
        start = end + 1;
        if (place.empty()) continue;
        if (const std::string problem = PlaceProblem(place); problem.empty()) {
            kept += (kept.empty() ? "" : std::string(1, separators[0])) + place;
        } else {
            passed += (passed.empty() ? "" : std::string(1, separators[0])) + place;
            if (why.empty()) why = problem;
        }
    }
    if (passed.empty()) return;
    Put(variable, kept);
    NamePassedOver(variable, passed, why, kept.empty() ? std::string(kLibraryDefault) : kept);
}

// The runtime folder: this user's own, closed to others, reached through
// folders no one else may change; else removed (the libraries then make
// their own in the temporary folder chosen above).
void CheckRuntimeFolder()
{
    if (!IsSet("XDG_RUNTIME_DIR")) return;
    const std::string value = Value("XDG_RUNTIME_DIR");
    std::string why = PlaceProblem(value);
    struct stat st {};
    if (why.empty() && (::stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
                        (st.st_mode & 077) != 0))
        why = "not a folder of this user's own closed to others";
    if (why.empty()) return;
    ::unsetenv("XDG_RUNTIME_DIR");
    NamePassedOver("XDG_RUNTIME_DIR", value, why, kLibraryDefault);
}

// The session bus: a socket path is checked as a place; any other address
// is kept only in the user's own environment.
void CheckSessionBus(bool foreign)
{
    if (!IsSet("DBUS_SESSION_BUS_ADDRESS")) return;
    const std::string value = Value("DBUS_SESSION_BUS_ADDRESS");
    std::string why;
    const auto at = value.find("unix:path=");
    if (at == 0) {
        const std::string path = value.substr(10, value.find_first_of(",;", 10) - 10);
        why = PlaceProblem(path);
    } else if (foreign) {
        why = "an address from an environment whose folders were passed over";
    }
    if (why.empty()) return;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    NamePassedOver("DBUS_SESSION_BUS_ADDRESS", value, why, kLibraryDefault);
}

// The time zone: one given as the path of its file (":/path" or "/path") is
// a place as the others; one given by name is read from the system's zone
// folder, or TZDIR, checked as a place.
void CheckTimeZone()
{
    if (!IsSet("TZ")) return;
    const std::string value = Value("TZ");
    const std::string file = !value.empty() && value[0] == ':' ? value.substr(1) : value;
    if (file.empty() || file[0] != '/') return;
    if (const std::string why = PlaceProblem(file); !why.empty()) {
        ::unsetenv("TZ");
        NamePassedOver("TZ", value, why, kLibraryDefault);
    }
}

// Variables that name one file or folder code or settings are read from.
constexpr const char* kPlaces[] = {
    "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_FONTDIR", "FONTCONFIG_FILE", "FONTCONFIG_SYSROOT", "XKB_CONFIG_ROOT",
    "QT_XKB_CONFIG_ROOT", "XLOCALEDIR", "XAPPLRESDIR", "XENVIRONMENT", "XCOMPOSEFILE", "XCOMPOSECACHE",
    "ICEAUTHORITY", "GTK_RC_FILES", "GTK2_RC_FILES", "GTK_IM_MODULE_FILE", "GTK_EXE_PREFIX", "GTK_DATA_PREFIX",
    "GDK_PIXBUF_MODULE_FILE", "GSETTINGS_SCHEMA_DIR", "GCONV_PATH", "LOCPATH", "OPENSSL_CONF", "OPENSSL_MODULES",
    "SSL_CERT_FILE", "SSL_CERT_DIR", "QT_LOGGING_CONF", "LIBGL_DRIVERS_PATH", "GBM_BACKENDS_PATH",
    "LIBVA_DRIVERS_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "VK_ICD_FILENAMES",
    "BASH_ENV", "ENV", "MAGICK_HOME", "TZDIR", "ICU_DATA", "ICU_TIMEZONE_FILES_DIR", "HOSTALIASES",
    "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "__GL_SHADER_DISK_CACHE_PATH",
};
// Variables that name a list of them, separated by ':'.
constexpr const char* kPlaceLists[] = {
    "QT_PLUGIN_PATH", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "FONTCONFIG_PATH", "XCURSOR_PATH", "GIO_EXTRA_MODULES",
    "GTK_PATH", "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "LD_LIBRARY_PATH", "LD_AUDIT", "PATH",
    "MAGICK_CONFIGURE_PATH", "MAGICK_CODER_MODULE_PATH", "MAGICK_CODER_FILTER_PATH", "VK_LAYER_PATH",
    "VK_ADD_LAYER_PATH", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
};
// Variables that choose code or settings by name, from the places above:
// the user's own choice, kept in the user's own environment only.
constexpr const char* kChoices[] = {
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_IM_MODULE", "QT_QPA_GENERIC_PLUGINS", "GTK_IM_MODULE",
    "XMODIFIERS", "XCURSOR_THEME", "SESSION_MANAGER", "GTK_THEME",
};
// Variables that load code by name or path on their own, always dropped.
constexpr const char* kDropped[] = {"GTK_MODULES", "GTK3_MODULES", "QT_QPA_PLATFORMTHEME_CONFIG"};

} // namespace

void SettleEnvironment()
{
    // The program's own judgement first (each names what it passes over).
    bool foreign = Replace("HOME", HomeFolder());
    const std::string home = HomeFolder();
    foreign = Replace("XDG_DATA_HOME", UserDataFolder()) || foreign;
    foreign = Replace("XDG_CONFIG_HOME", UserConfigFolder()) || foreign;
    foreign = Replace("XDG_CACHE_HOME", UserCacheFolder()) || foreign;
    foreign = Replace("TMPDIR", TempFolder()) || foreign;
    if (IsSet("XDG_STATE_HOME")) {
        const std::string value = Value("XDG_STATE_HOME");
        if (const std::string why = PlaceProblem(value); !why.empty()) {
            const std::string chosen = home.empty() ? std::string() : JoinPath(home, ".local", "state");
            Put("XDG_STATE_HOME", chosen);
            NamePassedOver("XDG_STATE_HOME", value, why, chosen);
            foreign = true;
        }
    }
    CheckRuntimeFolder();
    for (const char* variable : kPlaces) CheckPlace(variable);
    for (const char* variable : kPlaceLists) CheckPlaces(variable, ":");
    CheckPlaces("LD_PRELOAD", ": ");
    CheckTimeZone();
    CheckSessionBus(foreign);
    for (const char* variable : kDropped) ::unsetenv(variable);
    if (!foreign) return;
    for (const char* variable : kChoices) {
        if (!IsSet(variable)) continue;
        const std::string value = Value(variable);
        ::unsetenv(variable);
        NamePassedOver(variable, value, "an environment whose folders were passed over chose it", kLibraryDefault);
    }
}

} // namespace platform
