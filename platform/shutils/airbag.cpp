// Crash reporter.
//
// A fatal signal appends a report to /tmp/crash.log (which survives the
// process on the RAM disk, for the support page), writes a notice to
// standard error and the system log, then lets the process die of the same
// signal so that its caller sees the real cause.  Anyone may plant a file at
// that name: the handler writes only to a regular file of its own user.  The handler
// (airbag_handler.cpp) runs in a broken process: it uses only
// async-signal-safe calls and the memory prepared here, on a stack of its
// own so that a stack overflow can be reported too.  The seam decides where
// the report and the notice go (sys_path at init) and installs the handler.
#include "shutils.h"

#include "airbag_handler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

alignas(16) char g_altstack[64 * 1024];

// Copies with truncation; control bytes become '?' so that the report
// stays one line per item.
void copy_text(char* dst, size_t size, const char* src) {
    size_t i = 0;
    for (; src && src[i] && i < size - 1; i++) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        dst[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    dst[i] = '\0';
}

// A host path into a fixed buffer; "" when it does not fit.
void copy_path(char* dst, size_t size, const std::string& path) {
    if (path.size() < size) std::memcpy(dst, path.c_str(), path.size() + 1);
    else dst[0] = '\0';
}

}  // namespace

void airbag_init(int argc, char** argv) {
    if (argc > 0 && argv && argv[0]) {
        const char* base = std::strrchr(argv[0], '/');
        copy_text(g_airbag.program, sizeof g_airbag.program, base ? base + 1 : argv[0]);
    }
    // The folder is mapped, the name is not: the handler must meet a link
    // planted at the name itself, not the file it leads to.
    // A folder that maps to nothing (a link loop) gives no report file.
    std::string folder = sys_path("/tmp");
    copy_path(g_airbag.report_path, sizeof g_airbag.report_path, folder.empty() ? "" : folder + "/crash.log");
    copy_path(g_airbag.log_socket, sizeof g_airbag.log_socket, sys_path("/dev/log"));
    if (sys_fatal_handler(kFatalSignals, sizeof kFatalSignals / sizeof kFatalSignals[0],
            airbag_on_fatal_signal, g_altstack, sizeof g_altstack) != 0)
        std::fprintf(
            stderr, "%s: crash reporter not installed: %s\n", g_airbag.program, std::strerror(errno));
}

void airbag_setpostinfo(const char* text) {
    copy_text(g_airbag.postinfo, sizeof g_airbag.postinfo, text ? text : "");
}
