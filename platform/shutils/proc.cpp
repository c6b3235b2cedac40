// Kernel settings below /proc and whole-file helpers.
#include "shutils.h"

#include <cerrno>
#include <cstring>

namespace {

// A path below /proc that stays there: interface names and other values are
// formatted into these paths, and a ".." component would leave /proc.
bool proc_path_ok(const std::string& path) {
    // Length 6 is "/proc/" alone, which names no entry below it.
    if (!startswith(path, "/proc/") || path.size() == 6) return false;
    // Components are compared whole: "/proc/sys/../../etc" is refused, while a name such as "a..b"
    // passes.
    for (const auto& part : split_words(path, "/"))
        if (part == "..") return false;
    // A NUL would end the path early in a C call, so the name opened would differ from the one
    // checked.
    return path.find('\0') == std::string::npos;
}

std::string below(const char* base, const std::string& path) {
    // Leading slashes are dropped, so with base "/proc/sys/" both "/net/core" and "net/core" give
    // "/proc/sys/net/core"; an empty or all-slash path gives the base alone.
    size_t skip = path.find_first_not_of('/');
    return base + (skip == std::string::npos ? std::string() : path.substr(skip));
}

}  // namespace

int writeproc(const std::string& path, const std::string& value) {
    if (!proc_path_ok(path)) {
        kx_loginfo("writeproc", "refusing path \"%s\"", log_safe(path).c_str());
        return -1;
    }
    return sys_write_file(path, value) == 0 ? 0 : -1;
}

int writeprocsys(const std::string& path, const std::string& value) {
    return writeproc(below("/proc/sys/", path), value);
}

int writeprocsysnet(const std::string& path, const std::string& value) {
    return writeproc(below("/proc/sys/net/", path), value);
}

int writevaproc(const std::string& value, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // writeproc checks the finished path, so a ".." brought in by an argument is refused too.
    std::string path = kx_vsprintf(fmt, ap);
    va_end(ap);
    return writeproc(path, value);
}

bool f_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && sys_stat(path, &st) == 0;
}

int buf_to_file(const std::string& path, const std::string& text) {
    return sys_write_file(path, text, 0644, false) == 0 ? 0 : -1;
}

int write_file_logged(const char* tag, const std::string& path, const std::string& text, mode_t mode) {
    if (sys_write_file_atomic(path, text, mode) == 0) return 0;
    // Logging may change errno, so the write's cause is kept here and put back for the caller.
    int e = errno;
    kx_loginfo(tag, "cannot write %s: %s", path.c_str(), strerror(e));
    errno = e;
    return -1;
}
