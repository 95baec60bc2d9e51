// Shared libraries loaded by path, once their files are found trustworthy.
#include "platform/dynlib.h"

#include "platform/folders.h"

#include <cerrno>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

void* OpenTrustedLibrary(const std::string& path, std::string* why)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) {
            *why = path + ": the current folder cannot be found";
            return nullptr;
        }
        full = JoinPath(cwd.data(), path);
    }
    // The file is opened through the descriptors its check was made on and
    // loaded through its own descriptor: a folder renamed in or out after
    // the check changes nothing of what is loaded.
    std::string problem;
    const int fd = OpenTrusted(full, O_RDONLY | O_NONBLOCK, &problem);
    if (fd < 0) {
        const int err = errno;
        // A missing file is named as the loader names it.
        *why = problem.empty() ? path + ": cannot open shared object file: " + std::strerror(err)
                               : path + " is not loaded: " + problem;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = path + " is not loaded: not a regular file";
        return nullptr;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    dlerror();
    void* handle = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loader knows the library by the descriptor's name: it stays open
    // as long as the library (for ever), so that the name keeps leading to
    // the library's file (a library that asks where it lies finds its file).
    link_map* map = nullptr;
    if (handle && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && self != map->l_name)
        ::close(fd);   // loaded before, under the name of an earlier descriptor
    if (!handle) {
        ::close(fd);
        const char* text = dlerror();
        std::string said = text ? std::string(text) : self + ": cannot be loaded";
        // The loader names the descriptor; the user knows the file.
        for (size_t at; (at = said.find(self)) != std::string::npos;) said.replace(at, self.size(), path);
        *why = said;
    }
    return handle;
}

DynamicLibrary::DynamicLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

std::string DynamicLibrary::path() const
{
    return JoinPath(SystemFolder(), fileName_);
}

bool DynamicLibrary::load()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) return true;
    if (tried_) return false;
    tried_ = true;
    const std::string full = path();
    std::string why;
    handle_ = OpenTrustedLibrary(full, &why);
    if (!handle_) {
        error_ = "Cannot load " + full + ": " + why;
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name)
{
    if (!load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    dlerror();
    void* p = dlsym(handle_, name);
    if (!p) error_ = "Function " + std::string(name) + " not found in " + fileName_;
    return p;
}

std::string DynamicLibrary::lastError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

} // namespace platform
