// The crash reporter's signal handler.
//
// It runs in a broken process: it uses only async-signal-safe calls and the
// memory airbag_init prepared (g_airbag), on a stack of its own.  This is
// the one place above the seam that calls the system itself: nothing of the
// seam may be called from a signal handler.
#include "airbag_handler.h"

#include <unwind.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Start of the program's own mapping (provided by the linker).
extern "C" char __executable_start;
extern "C" char _end;

AirbagState g_airbag;

namespace {

constexpr int kMaxFrames = 64;

// ---- the call chain, from the unwinder linked into the program (glibc's
// backtrace() would load libgcc_s at start-up or, worse, in the handler)
struct Frames {
    unsigned long pc[kMaxFrames];
    int depth = 0;
};

_Unwind_Reason_Code collect_frame(struct _Unwind_Context* ctx, void* arg) {
    Frames* f = static_cast<Frames*>(arg);
    if (f->depth >= kMaxFrames) return _URC_END_OF_STACK;
    f->pc[f->depth++] = static_cast<unsigned long>(_Unwind_GetIP(ctx));
    return _URC_NO_REASON;
}

// ---- async-signal-safe formatting into a fixed line buffer
struct Line {
    char buf[512];
    size_t len = 0;
    void add(const char* s) {
        while (s && *s && len < sizeof buf - 1) buf[len++] = *s++;
    }
    void add_dec(long long v) {
        char tmp[24];
        int n = 0;
        unsigned long long u =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 23);
        if (v < 0) add("-");
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
    void add_hex(unsigned long v) {
        static const char digits[] = "0123456789abcdef";
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = digits[v & 15];
            v >>= 4;
        } while (v && n < 19);
        add("0x");
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
};

void write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

void send_syslog(const Line& notice) {
    struct sockaddr_un addr;
    size_t path_len = std::strlen(g_airbag.log_socket);
    if (path_len == 0 || path_len >= sizeof addr.sun_path) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, g_airbag.log_socket, path_len + 1);
    Line msg;
    msg.add("<");
    msg.add_dec(LOG_USER | LOG_CRIT);
    msg.add(">");
    msg.add(g_airbag.program);
    msg.add(": ");
    for (size_t i = 0; i < notice.len && notice.buf[i] != '\n'; i++) {
        char c[2] = {notice.buf[i], '\0'};
        msg.add(c);
    }
    sendto(fd, msg.buf, msg.len, MSG_DONTWAIT, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    close(fd);
}

// The report file, opened for appending; -1 (with the reason) when there is
// none to write to.  /tmp is world-writable, so whatever stands at the name
// may have been planted: the last component is not followed, the open does
// not wait (a FIFO without a reader fails at once instead of blocking the
// dying process forever), and only a regular file of this user with no
// other name is written to (a FIFO with a reader, a device, a hard link to
// someone else's file are left alone).
int open_report(const char** why, int* err) {
    if (!g_airbag.report_path[0]) {
        *why = "/tmp/crash.log has no folder";
        return -1;
    }
    int fd = open(g_airbag.report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *err = errno;
        *why = "/tmp/crash.log cannot be opened";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        *why = "/tmp/crash.log is not a regular file of this user";
        return -1;
    }
    return fd;
}

}  // namespace

void airbag_on_fatal_signal(int sig, siginfo_t* info, void* /*context*/) {
    int saved_errno = errno;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);

    Line head;
    head.add("=== crash: ");
    head.add(g_airbag.program);
    head.add(" pid ");
    head.add_dec(getpid());
    head.add(" time ");
    head.add_dec(now.tv_sec);
    head.add("\nservice: ");
    head.add(g_airbag.postinfo[0] ? g_airbag.postinfo : "-");
    head.add("\nsignal: ");
    head.add_dec(sig);
    head.add(" (");
    head.add(signal_name(sig));
    head.add(") code ");
    head.add_dec(info ? info->si_code : 0);
    // A fault carries its address; a signal sent by a process (abort(),
    // kill) carries the sender instead.
    bool fault = info && info->si_code > 0;
    head.add("\naddress: ");
    if (fault) {
        head.add_hex(reinterpret_cast<unsigned long>(info->si_addr));
    } else {
        head.add("none, sent by pid ");
        head.add_dec(info ? info->si_pid : 0);
    }
    head.add("\nbacktrace:\n");

    Frames frames;
    _Unwind_Backtrace(collect_frame, &frames);

    const char* no_report = nullptr;
    int open_errno = 0;
    int fd = open_report(&no_report, &open_errno);
    if (fd >= 0) {
        write_all(fd, head.buf, head.len);
        // Addresses as offsets into the program, for addr2line -e.
        for (int i = 0; i < frames.depth; i++) {
            Line frame;
            frame.add("  #");
            frame.add_dec(i);
            frame.add(" ");
            frame.add_hex(frames.pc[i]);
            unsigned long base = reinterpret_cast<unsigned long>(&__executable_start);
            if (frames.pc[i] >= base && frames.pc[i] < reinterpret_cast<unsigned long>(&_end)) {
                frame.add(" program+");
                frame.add_hex(frames.pc[i] - base);
            }
            frame.add("\n");
            write_all(fd, frame.buf, frame.len);
        }
        write_all(fd, "===\n", 4);
        close(fd);
    }

    Line notice;
    notice.add(g_airbag.program);
    notice.add(": ");
    notice.add(g_airbag.postinfo[0] ? g_airbag.postinfo : "-");
    notice.add(" crashed with ");
    notice.add(signal_name(sig));
    if (fault) {
        notice.add(" at ");
        notice.add_hex(reinterpret_cast<unsigned long>(info->si_addr));
    }
    if (fd >= 0) {
        notice.add(", report in /tmp/crash.log");
    } else if (no_report) {
        notice.add(", no report: ");
        notice.add(no_report);
        if (open_errno) {
            notice.add(" (errno ");
            notice.add_dec(open_errno);
            notice.add(")");
        }
    }
    notice.add("\n");
    write_all(STDERR_FILENO, notice.buf, notice.len);
    send_syslog(notice);

    // Die of the same signal: the default action, then the signal again
    // with it unblocked.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved_errno;
    raise(sig);
    // A fault that raise() did not end (it cannot be blocked now) is ended
    // by returning: the faulting instruction runs again under SIG_DFL.
}
