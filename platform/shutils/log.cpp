// System log lines and the debug trace.
#include "shutils.h"

#include "nvram.h"

namespace {

// The store's debug setting, read once per process: every invocation is
// short-lived, and a trace line must not cost a store read.
int debug_setting() {
    static int setting = -1;
    if (setting < 0) {
        int v = nvram_geti("service_debug");
        setting = v > 0 ? v : 0;
    }
    return setting;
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
    // The backend asks for the setting only when it filters lines: the
    // simulation records every line, with no store read in its trace.
    sys_debug(level, text, debug_setting);
}

void kx_logstart(const char* tag, int status) {
    if (!tag || !*tag) tag = "service";
    if (status == 0)
        kx_loginfo(tag, "%s : daemon successfully started", tag);
    else
        kx_loginfo(tag, "%s : error while starting daemon (%d)", tag, status);
}
