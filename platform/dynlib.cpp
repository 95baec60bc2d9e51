// Shared libraries loaded by path, once their files are found trustworthy.
#include "platform/dynlib.h"

#include "platform/folders.h"

#include <cerrno>
#include <dlfcn.h>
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
    if (const std::string problem = TrustProblem(full); !problem.empty()) {
        *why = path + " is not loaded: " + problem;
        return nullptr;
    }
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A missing file is the loader's to name; a pipe or device would be waited on.
        if (errno != ENOENT) {
            *why = path + " is not loaded: not a regular file";
            return nullptr;
        }
    }
    dlerror();
    void* handle = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        *why = text ? std::string(text) : path + ": cannot be loaded";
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
