// Live backend: programs, signals, process lookup, kernel calls, the
// environment, randomness, local time, detached work and the system log on
// the running system.  The interface, bridge and route calls are in
// sys_live_net.cpp.
#include "sys_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sysimpl {

namespace {

// Where the child's standard output goes.
enum class Out { Inherit, Null, File, Pipe };

struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // read end of the pipe for Out::Pipe
};

// Closes every descriptor from 3 up except keep, in the child before exec:
// a daemon must not inherit the caller's files or locks (a held flock on
// the firewall lock would outlive the invocation).
void close_others(int keep) {
    unsigned k = static_cast<unsigned>(keep);
#ifdef SYS_close_range
    bool done = (k <= 3 || syscall(SYS_close_range, 3u, k - 1, 0u) == 0) &&
                syscall(SYS_close_range, k + 1, ~0u, 0u) == 0;
    if (done) return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; fd++)
        if (fd != keep) close(fd);
}

// Signals the child starts with in their default state.
const int kResetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD};

int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// Forks and runs argv.  The parent learns through a close-on-exec pipe
// whether execvp failed, so "could not run" is reported as -1 with the
// child's errno instead of a status 127.
int spawn(const std::vector<std::string>& argv, Out out, const std::string& file, bool append, bool detach,
    Child* child) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int outfd = -1;
    int pipefd[2] = {-1, -1};
    if (out == Out::File) {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        outfd = open(file.c_str(), flags, 0644);
        if (outfd < 0) return -1;
    } else if (out == Out::Null) {
        outfd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (out == Out::Pipe) {
        if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    }
    UniqueFd outguard(outfd);
    int errpipe[2];
    if (pipe2(errpipe, O_CLOEXEC) != 0) {
        if (pipefd[0] >= 0) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(errpipe[0]);
        close(errpipe[1]);
        if (pipefd[0] >= 0) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        errno = e;
        return -1;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : kResetSignals) signal(sig, SIG_DFL);
        if (detach) {
            setsid();
            int in = open("/dev/null", O_RDONLY);
            if (in >= 0 && in != 0) {
                dup2(in, 0);
                close(in);
            }
        }
        if (outfd >= 0) {
            dup2(outfd, 1);
            if (out != Out::Pipe) dup2(outfd, 2);
        } else if (pipefd[1] >= 0) {
            dup2(pipefd[1], 1);
        }
        close_others(errpipe[1]);
        execvp(args[0], args.data());
        int e = errno;
        ssize_t w = write(errpipe[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    close(errpipe[1]);
    if (pipefd[1] >= 0) close(pipefd[1]);
    int child_errno = 0;
    ssize_t n;
    do {
        n = read(errpipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(errpipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        if (pipefd[0] >= 0) close(pipefd[0]);
        errno = child_errno;
        return -1;
    }
    child->pid = pid;
    child->out_fd = pipefd[0];
    return 0;
}

int wait_child(pid_t pid) {
    int st;
    for (;;) {
        if (waitpid(pid, &st, 0) >= 0) return status_of(st);
        if (errno != EINTR) return -1;
    }
}

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits at most timeout seconds; on expiry kills the child and returns -1.
int wait_child_timeout(pid_t pid, int timeout) {
    long long deadline = now_ms() + static_cast<long long>(timeout) * 1000;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    UniqueFd guard(pidfd >= 0 ? pidfd : -1);
    for (;;) {
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return status_of(st);
        if (r < 0 && errno != EINTR) return -1;
        long long left = deadline - now_ms();
        if (left <= 0) break;
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            // Kernels before 5.3 have no pidfd: look again every 10 ms.
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    kill(pid, SIGKILL);
    wait_child(pid);
    errno = ETIMEDOUT;
    return -1;
}

// The kernel's name of a process (comm) is cut to this many bytes.
constexpr size_t kCommLength = 15;

// Whether the /proc entry dir is a live process called want: by the base
// name of argv[0] (what the program was started as), or by the name the
// kernel gives it (comm: the file name it executed, also for a script run
// through its "#!" interpreter, and kept when the program rewrites its
// command line).  A comm cut to 15 bytes names a longer want only when
// argv[0] or argv[1] (the script of an interpreter) confirms the full
// name, so that two long names sharing their first 15 bytes stay apart.
// Zombies and processes that went away match nothing.
bool proc_matches(const std::string& dir, const std::string& want) {
    std::string stat;
    if (!read_host_file(dir + "/stat", &stat)) return false;
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    if (stat[paren + 2] == 'Z') return false;
    std::string cmdline;
    std::string argv0, argv1;
    if (read_host_file(dir + "/cmdline", &cmdline) && !cmdline.empty()) {
        size_t end0 = cmdline.find('\0');
        argv0 = cmdline.substr(0, end0);
        if (end0 != std::string::npos && end0 + 1 < cmdline.size())
            argv1 = cmdline.substr(end0 + 1, cmdline.find('\0', end0 + 1) - end0 - 1);
        if (!argv0.empty() && base_name(argv0) == want) return true;
    }
    std::string comm;
    if (!read_host_file(dir + "/comm", &comm)) return false;
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm.empty()) return false;
    if (want.size() < kCommLength || comm.size() < kCommLength) return comm == want;
    if (want.compare(0, kCommLength, comm) != 0) return false;
    return want.size() == kCommLength || (!argv1.empty() && base_name(argv1) == want);
}

}  // namespace

// ---------------------------------------------------------------- paths and trace

std::string LiveBackend::map(const std::string& router_path, bool /*follow_last*/) { return router_path; }

bool LiveBackend::records_writes(const std::string& /*router_path*/) { return false; }

void LiveBackend::trace(const std::string& /*json_object*/) {}

// ---------------------------------------------------------------- processes

int LiveBackend::exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) {
    Out out = Out::Inherit;
    if (!opt.output.empty()) out = Out::File;
    else if (opt.silence) out = Out::Null;
    Child child;
    if (spawn(argv, out, opt.output, opt.append, !opt.wait, &child) != 0) return -1;
    if (pid) *pid = child.pid;
    if (!opt.wait) return 0;
    if (opt.timeout > 0) return wait_child_timeout(child.pid, opt.timeout);
    return wait_child(child.pid);
}

int LiveBackend::exec_output(const std::vector<std::string>& argv, std::string* out) {
    Child child;
    if (spawn(argv, Out::Pipe, "", false, false, &child) != 0) return -1;
    UniqueFd rd(child.out_fd);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(rd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (out) *out = std::move(text);
    return wait_child(child.pid);
}

int LiveBackend::shell(const std::string& cmd) {
    Child child;
    if (spawn({"/bin/sh", "-c", cmd}, Out::Inherit, "", false, false, &child) != 0) return -1;
    return wait_child(child.pid);
}

namespace {

// The pids of the processes called want, the caller left out: 0, or -1 when
// /proc could not be read to its end (a walk cut short would miss
// processes, and a stop by name would leave them running).
int find_processes(const std::string& want, std::vector<pid_t>* pids) {
    pids->clear();
    DIR* d = opendir("/proc");
    if (!d) return -1;
    std::vector<std::string> entries;
    int r = read_dir_names(d, &entries);
    int e = errno;
    closedir(d);
    if (r != 0) {
        errno = e;
        return -1;
    }
    pid_t self = getpid();
    for (auto& entry : entries) {
        const char* s = entry.c_str();
        if (*s < '0' || *s > '9') continue;
        char* end = nullptr;
        long v = strtol(s, &end, 10);
        if (*end || v <= 0 || v == self) continue;
        if (proc_matches("/proc/" + entry, want)) pids->push_back(static_cast<pid_t>(v));
    }
    return 0;
}

}  // namespace

std::vector<pid_t> LiveBackend::pidof_all(const std::string& name) {
    std::vector<pid_t> pids;
    if (find_processes(base_name(name), &pids) != 0) pids.clear();
    return pids;
}

int LiveBackend::killall(const std::string& name, int sig) {
    std::vector<pid_t> pids;
    if (find_processes(base_name(name), &pids) != 0) return -1;
    int count = 0;
    for (pid_t p : pids)
        if (::kill(p, sig) == 0) count++;
    if (count == 0) {
        errno = ESRCH;
        return -1;
    }
    return count;
}

int LiveBackend::kill(pid_t pid, int sig) { return ::kill(pid, sig); }

void LiveBackend::usleep(unsigned long usec) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(usec / 1000000);
    ts.tv_nsec = static_cast<long>((usec % 1000000) * 1000);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------- kernel

int LiveBackend::mount(const std::string& source, const std::string& target, const std::string& fstype,
    unsigned long flags, const std::string& data) {
    return ::mount(source.c_str(), target.c_str(), fstype.empty() ? nullptr : fstype.c_str(), flags,
        data.empty() ? nullptr : data.c_str());
}

int LiveBackend::umount(const std::string& target) { return ::umount(target.c_str()); }

int LiveBackend::mknod(const std::string& path, mode_t mode, dev_t dev) {
    return ::mknod(path.c_str(), mode, dev);
}

long long LiveBackend::time() { return static_cast<long long>(::time(nullptr)); }

int LiveBackend::clock_settime(long long seconds) {
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(seconds);
    return ::clock_settime(CLOCK_REALTIME, &ts);
}

int LiveBackend::console_loglevel(int level) { return klogctl(8, nullptr, level); }

int LiveBackend::sethostname(const std::string& name) { return ::sethostname(name.data(), name.size()); }

// ---------------------------------------------------------------- environment

std::string LiveBackend::getenv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    return v ? v : "";
}

int LiveBackend::setenv(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1);
}

int LiveBackend::random(void* buf, size_t len) {
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t off = 0;
    while (off < len) {
        ssize_t n = getrandom(out + off, len - off, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

bool LiveBackend::localtime(long long t, struct tm* out) {
    time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, out) != nullptr;
}

int LiveBackend::detached(int (*fn)(void*), void* arg) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The middle child starts a session and leaves at once, so that
        // the worker is reparented to init and nobody waits for it.
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild > 0 ? 0 : 1);
        int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
        }
        _exit(fn(arg) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- logging

void LiveBackend::syslog(int priority, const std::string& tag, const std::string& msg) {
    // openlog keeps the pointer to the tag: close before it goes away.
    openlog(tag.c_str(), 0, LOG_DAEMON);
    ::syslog(priority, "%s", msg.c_str());
    closelog();
}

void LiveBackend::debug(int /*level*/, const std::string& msg, bool emit) {
    if (!emit) return;
    openlog("service", 0, LOG_DAEMON);
    ::syslog(LOG_DEBUG, "%s", msg.c_str());
    closelog();
}

void LiveBackend::debug_filtered(int level, const std::string& msg, bool (*decide)(int, const std::string&)) {
    debug(level, msg, decide && decide(level, msg));
}

}  // namespace sysimpl
