// System log lines and the debug trace.
#include "shutils.h"

#include <string>
#include <utility>
#include <vector>

#include "nvram.h"

namespace {

// The store's debug setting, read once per process (every invocation is
// short-lived, and a trace line must not cost a store read), and never by
// opening the store: an invocation that reads no key does not open it.
// Lines traced before the store is opened wait here (the first
// kMaxWaiting of them) and are decided when the invocation opens it; the
// lines of one that never does are not written.
constexpr size_t kMaxWaiting = 256;

struct DebugSetting {
    int level = -1;  // -1: not read yet
    bool hooked = false;
    std::vector<std::pair<int, std::string>> waiting;
};

DebugSetting& debug_setting() {
    static DebugSetting setting;
    return setting;
}

// The store is open: read the setting, decide the waiting lines.
void read_debug_setting() {
    DebugSetting& d = debug_setting();
    if (d.level < 0) {
        int v = nvram_geti("service_debug");
        d.level = v > 0 ? v : 0;
    }
    for (auto& [level, text] : d.waiting) sys_debug(level, text, level <= d.level);
    d.waiting.clear();
}

// Whether a line is written now; a line traced before the store is open
// waits instead (and false is returned).
bool decide_debug_line(int level, const std::string& text) {
    DebugSetting& d = debug_setting();
    if (d.level < 0 && !d.hooked) {
        d.hooked = true;
        nvram_set_open_hook(read_debug_setting);
        if (nvram_is_open()) read_debug_setting();
    }
    if (d.level < 0) {
        if (d.waiting.size() < kMaxWaiting) d.waiting.emplace_back(level, text);
        return false;
    }
    return level <= d.level;
}

}  // namespace

void kx_loginfo(const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = kx_vsprintf(fmt, ap);
    va_end(ap);
    chomp(&text);
    sys_syslog(LOG_INFO, tag && *tag ? tag : "service", text);
}

void kx_debug(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = kx_vsprintf(fmt, ap);
    va_end(ap);
    chomp(&text);
    // The backend asks only when it filters lines: the simulation records
    // every line, with no store read in its trace.
    sys_debug(level, text, decide_debug_line);
}

void kx_logstart(const char* tag, int status) {
    if (!tag || !*tag) tag = "service";
    if (status == 0) kx_loginfo(tag, "%s : daemon successfully started", tag);
    else kx_loginfo(tag, "%s : error while starting daemon (%d)", tag, status);
}
