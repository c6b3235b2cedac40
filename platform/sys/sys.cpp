// The seam's common part: the mode, path mapping, the trace, file calls
// (plain POSIX calls on the mapped path in both modes) and the dispatch of
// the other calls to the live or the simulation backend.
#include "sys_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/klog.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

using namespace sysimpl;

namespace {

struct Mode {
    bool ready = false;
    bool sim = false;
    std::string root;
};

Mode& mode()
{
    static Mode m;
    return m;
}

Mode& ready_mode()
{
    Mode& m = mode();
    if (!m.ready)
        sys_init();
    return m;
}

std::string absolute_root(const std::string& dir)
{
    std::string root = dir;
    struct stat st;
    if (stat(root.c_str(), &st) != 0)
        mkdir_host_p(root, 0755);
    char buf[PATH_MAX];
    if (realpath(root.c_str(), buf))
        root = buf;
    else if (root[0] != '/' && getcwd(buf, sizeof buf))
        root = std::string(buf) + "/" + root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Follows at most this many links in one mapping, as the kernel does.
constexpr int kMaxLinks = 40;

}  // namespace

// ---------------------------------------------------------------- mode

void sys_init()
{
    Mode& m = mode();
    if (m.ready)
        return;
    // Hotplug and cron may start the program with standard descriptors
    // closed: the store's files would then take them, and the next printf
    // would write into the store.  Hold them on /dev/null instead.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int nul = open("/dev/null", O_RDWR);
        if (nul >= 0 && nul != fd) {
            dup2(nul, fd);
            close(nul);
        }
    }
    const char* env = getenv("SERVICE_SIM");
    m.ready = true;
    m.sim = env && *env;
    m.root = m.sim ? absolute_root(env) : std::string();
}

bool sys_simulated()
{
    return ready_mode().sim;
}

void sys_select(const std::string& sim_root)
{
    Mode& m = mode();
    m.ready = true;
    m.sim = !sim_root.empty();
    m.root = m.sim ? absolute_root(sim_root) : std::string();
}

const std::string& sys_sim_root()
{
    return ready_mode().root;
}

std::string sys_path(const std::string& router_path)
{
    if (!sys_simulated())
        return router_path;
    return sim_map(router_path, true);
}

namespace sysimpl {

std::string normalize(const std::string& path)
{
    std::vector<std::string> out;
    for (auto& part : split_path(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!out.empty())
                out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    std::string s;
    for (auto& part : out)
        s += "/" + part;
    return s.empty() ? "/" : s;
}

std::string sim_map(const std::string& router_path, bool follow_last)
{
    const std::string& root = sys_sim_root();
    if (router_path.empty() || router_path[0] != '/')
        return router_path;
    std::vector<std::string> parts = split_path(router_path);
    std::vector<std::string> done;
    int links = 0;
    // Components still to walk, the next one at the back.
    std::vector<std::string> todo(parts.rbegin(), parts.rend());
    auto host_of = [&](const std::vector<std::string>& parts) {
        std::string h = root;
        for (auto& p : parts)
            h += "/" + p;
        return h;
    };
    while (!todo.empty()) {
        std::string part = todo.back();
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            if (!done.empty())
                done.pop_back();
            continue;
        }
        done.push_back(part);
        if (todo.empty() && !follow_last)
            break;
        std::string cand = host_of(done);
        struct stat st;
        if (lstat(cand.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        char buf[PATH_MAX];
        ssize_t n = readlink(cand.c_str(), buf, sizeof buf - 1);
        if (n <= 0 || ++links > kMaxLinks) {
            // A link left unresolved would be followed by the host, maybe
            // out of the folder: no path at all, so the call fails.
            errno = ELOOP;
            return "";
        }
        std::string target(buf, static_cast<size_t>(n));
        done.pop_back();
        if (target[0] == '/')
            done.clear();
        auto tparts = split_path(target);
        for (auto it = tparts.rbegin(); it != tparts.rend(); ++it)
            todo.push_back(*it);
    }
    return host_of(done);
}

bool traced_path(const std::string& router_path)
{
    if (router_path.empty() || router_path[0] != '/')
        return false;
    std::string p = normalize(router_path);
    for (const char* top : {"/proc", "/sys", "/dev"}) {
        size_t n = strlen(top);
        if (p.compare(0, n, top) == 0 && (p.size() == n || p[n] == '/'))
            return true;
    }
    return false;
}

std::string base_name(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// ---------------------------------------------------------------- trace

void trace(JsonLine& line)
{
    sys_trace(line.text());
}

bool read_host_file(const std::string& host_path, std::string* out)
{
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    UniqueFd guard(fd);
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    if (out)
        *out = std::move(data);
    return true;
}

static int write_all(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

int write_host_file(const std::string& host_path, const std::string& data,
                    mode_t mode, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(host_path.c_str(), flags, mode);
    if (fd < 0)
        return -1;
    UniqueFd guard(fd);
    if (write_all(fd, data) != 0)
        return -1;
    return close(guard.release()) == 0 ? 0 : -1;
}

int mkdir_host_p(const std::string& host_path, mode_t mode)
{
    if (host_path.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::string cur = host_path[0] == '/' ? "" : ".";
    for (auto& part : split_path(host_path)) {
        cur += "/" + part;
        if (mkdir(cur.c_str(), mode) == 0 || errno == EEXIST)
            continue;
        return -1;
    }
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int remove_host_tree(const std::string& host_path)
{
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        DIR* d = opendir(host_path.c_str());
        if (d) {
            while (struct dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                    continue;
                remove_host_tree(host_path + "/" + e->d_name);
            }
            closedir(d);
        }
        return rmdir(host_path.c_str());
    }
    return unlink(host_path.c_str());
}

}  // namespace sysimpl

void sys_trace(const std::string& json_object)
{
    if (!sys_simulated())
        return;
    std::string file = sys_sim_root() + "/trace.jsonl";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string line = json_object + "\n";
    // One write(2) per line: concurrent invocations never interleave.
    ssize_t n;
    do {
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    close(fd);
}

// ---------------------------------------------------------------- files

namespace {

std::string map_follow(const std::string& path)
{
    return sys_simulated() ? sim_map(path, true) : path;
}

std::string map_nofollow(const std::string& path)
{
    return sys_simulated() ? sim_map(path, false) : path;
}

void trace_write(const std::string& path, const std::string& data, bool append)
{
    if (!sys_simulated() || !traced_path(path))
        return;
    JsonLine line("write");
    line.str("path", path).str("data", data);
    if (append)
        line.boolean("append", true);
    trace(line);
}

}  // namespace

bool sys_read_file(const std::string& path, std::string* out)
{
    return read_host_file(map_follow(path), out);
}

int sys_write_file(const std::string& path, const std::string& data,
                   mode_t mode, bool append)
{
    trace_write(path, data, append);
    return write_host_file(map_follow(path), data, mode, append);
}

int sys_write_file_atomic(const std::string& path, const std::string& data,
                          mode_t mode)
{
    trace_write(path, data, false);
    std::string host = map_nofollow(path);
    size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0                ? std::string("/")
                                                  : host.substr(0, slash);
    std::string tmpl = host + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    UniqueFd guard(fd);
    auto fail = [&]() {
        int e = errno;
        unlink(name.data());
        errno = e;
        return -1;
    };
    if (fchmod(fd, mode) != 0 || write_all(fd, data) != 0 || fsync(fd) != 0)
        return fail();
    if (close(guard.release()) != 0)
        return fail();
    if (rename(name.data(), host.c_str()) != 0)
        return fail();
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

bool sys_exists(const std::string& path)
{
    struct stat st;
    return lstat(map_nofollow(path).c_str(), &st) == 0;
}

int sys_stat(const std::string& path, struct stat* st)
{
    return stat(map_follow(path).c_str(), st);
}

int sys_lstat(const std::string& path, struct stat* st)
{
    return lstat(map_nofollow(path).c_str(), st);
}

int sys_access(const std::string& path, int amode)
{
    return access(map_follow(path).c_str(), amode);
}

int sys_unlink(const std::string& path)
{
    return unlink(map_nofollow(path).c_str());
}

int sys_rename(const std::string& from, const std::string& to)
{
    return rename(map_nofollow(from).c_str(), map_nofollow(to).c_str());
}

int sys_mkdir(const std::string& path, mode_t mode)
{
    return mkdir(map_nofollow(path).c_str(), mode);
}

int sys_mkdir_p(const std::string& path, mode_t mode)
{
    return mkdir_host_p(map_follow(path), mode);
}

int sys_rmdir(const std::string& path)
{
    return rmdir(map_nofollow(path).c_str());
}

int sys_chmod(const std::string& path, mode_t mode)
{
    return chmod(map_follow(path).c_str(), mode);
}

int sys_chown(const std::string& path, uid_t uid, gid_t gid)
{
    return chown(map_follow(path).c_str(), uid, gid);
}

int sys_symlink(const std::string& target, const std::string& linkpath)
{
    return symlink(target.c_str(), map_nofollow(linkpath).c_str());
}

bool sys_readlink(const std::string& path, std::string* target)
{
    std::string host = map_nofollow(path);
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink(host.c_str(), buf.data(), buf.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buf.size()) {
            if (target)
                target->assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

int sys_list_dir(const std::string& path, std::vector<std::string>* names)
{
    DIR* d = opendir(map_follow(path).c_str());
    if (!d)
        return -1;
    std::vector<std::string> found;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        found.emplace_back(e->d_name);
    }
    closedir(d);
    if (names)
        *names = std::move(found);
    return 0;
}

int sys_open(const std::string& path, int flags, mode_t mode)
{
    bool follow = !(flags & O_NOFOLLOW) &&
                  (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    std::string host = follow ? map_follow(path) : map_nofollow(path);
    return open(host.c_str(), flags | O_CLOEXEC, mode);
}

// ---------------------------------------------------------------- File

File::File(FILE* f, std::string path, bool writing)
    : f_(f), path_(std::move(path)), writing_(writing)
{
}

File::File(File&& other) noexcept
    : f_(other.f_), path_(std::move(other.path_)), writing_(other.writing_),
      append_(other.append_), start_(other.start_)
{
    other.f_ = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        f_ = other.f_;
        path_ = std::move(other.path_);
        writing_ = other.writing_;
        append_ = other.append_;
        start_ = other.start_;
        other.f_ = nullptr;
    }
    return *this;
}

File::~File()
{
    close();
}

int File::close()
{
    if (!f_)
        return 0;
    bool failed = ferror(f_) != 0;
    if (fclose(f_) != 0)
        failed = true;
    f_ = nullptr;
    if (writing_ && sys_simulated() && traced_path(path_)) {
        std::string data;
        read_host_file(sim_map(path_, true), &data);
        if (append_)
            data.erase(0, std::min(data.size(), static_cast<size_t>(start_)));
        trace_write(path_, data, append_);
    }
    return failed ? -1 : 0;
}

File sys_fopen(const std::string& path, const char* mode)
{
    std::string m = mode ? mode : "r";
    bool writing = m.find_first_of("wa+") != std::string::npos;
    bool append = m.find('a') != std::string::npos;
    std::string host = map_follow(path);
    long start = 0;
    if (append && sys_simulated() && traced_path(path)) {
        struct stat st;
        if (stat(host.c_str(), &st) == 0)
            start = static_cast<long>(st.st_size);
    }
    if (m.find('e') == std::string::npos)
        m += 'e';
    FILE* f = fopen(host.c_str(), m.c_str());
    if (!f)
        return File();
    File file(f, path, writing);
    file.append_ = append;
    file.start_ = start;
    return file;
}

// ---------------------------------------------------------------- UniqueFd

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ---------------------------------------------------------------- dispatch

int sys_exec(const std::vector<std::string>& argv, const ExecOptions& opt,
             pid_t* pid)
{
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    if (sys_simulated())
        return sim_exec(argv, opt, pid, nullptr);
    return live_exec(argv, opt, pid);
}

int sys_exec_output(const std::vector<std::string>& argv, std::string* out)
{
    if (out)
        out->clear();
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    if (sys_simulated()) {
        std::string text;
        int status = sim_exec(argv, ExecOptions{}, nullptr, &text);
        if (out)
            *out = std::move(text);
        return status;
    }
    return live_exec_output(argv, out);
}

int sys_shell(const std::string& cmd)
{
    return sys_simulated() ? sim_shell(cmd) : live_shell(cmd);
}

pid_t sys_pidof(const std::string& name)
{
    auto pids = sys_pidof_all(name);
    return pids.empty() ? -1 : pids.front();
}

std::vector<pid_t> sys_pidof_all(const std::string& name)
{
    if (name.empty())
        return {};
    return sys_simulated() ? sim_pidof_all(name) : live_pidof_all(name);
}

int sys_killall(const std::string& name, int sig)
{
    if (name.empty()) {
        errno = ESRCH;
        return -1;
    }
    return sys_simulated() ? sim_killall(name, sig) : live_killall(name, sig);
}

int sys_kill(pid_t pid, int sig)
{
    return sys_simulated() ? sim_kill(pid, sig) : live_kill(pid, sig);
}

void sys_usleep(unsigned long usec)
{
    if (sys_simulated()) {
        JsonLine line("sleep");
        line.num("usec", static_cast<long long>(usec));
        trace(line);
        return;
    }
    live_usleep(usec);
}

int sys_mount(const std::string& source, const std::string& target,
              const std::string& fstype, unsigned long flags,
              const std::string& data)
{
    if (sys_simulated())
        return sim_mount(source, target, fstype, flags, data);
    return live_mount(source, target, fstype, flags, data);
}

int sys_umount(const std::string& target)
{
    return sys_simulated() ? sim_umount(target) : live_umount(target);
}

int sys_mknod(const std::string& path, mode_t mode, dev_t dev)
{
    return sys_simulated() ? sim_mknod(path, mode, dev)
                           : live_mknod(path, mode, dev);
}

long long sys_time()
{
    if (sys_simulated()) {
        std::string text;
        if (read_host_file(sys_sim_root() + "/.sim/now", &text)) {
            char* end = nullptr;
            long long v = strtoll(text.c_str(), &end, 10);
            if (end != text.c_str()) return v;
        }
    }
    return static_cast<long long>(time(nullptr));
}

int sys_clock_settime(long long seconds)
{
    if (sys_simulated()) {
        JsonLine line("clock");
        line.num("seconds", seconds);
        trace(line);
        return 0;
    }
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(seconds);
    return clock_settime(CLOCK_REALTIME, &ts);
}

int sys_console_loglevel(int level)
{
    if (sys_simulated()) {
        JsonLine line("console_loglevel");
        line.num("level", level);
        trace(line);
        return 0;
    }
    return klogctl(8, nullptr, level);
}

int sys_sethostname(const std::string& name)
{
    if (sys_simulated()) {
        JsonLine line("hostname");
        line.str("name", name);
        trace(line);
        std::string dir = sim_map("/proc/sys/kernel", true);
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            write_host_file(dir + "/hostname", name + "\n", 0644, false);
        return 0;
    }
    return sethostname(name.data(), name.size());
}

void sys_syslog(int priority, const std::string& tag, const std::string& msg)
{
    if (sys_simulated())
        sim_syslog(priority, tag, msg);
    else
        live_syslog(priority, tag, msg);
}

void sys_debug(int level, const std::string& msg, bool emit)
{
    if (sys_simulated())
        sim_debug(level, msg);
    else
        live_debug(level, msg, emit);
}

// ---------------------------------------------------------------- text

std::string sys_vformat(const char* fmt, va_list ap)
{
    if (!fmt)
        return {};
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---------------------------------------------------------------- environment

namespace {

std::vector<std::pair<std::string, std::string>>& sim_env_set()
{
    static std::vector<std::pair<std::string, std::string>> vars;
    return vars;
}

}  // namespace

std::string sys_getenv(const std::string& name)
{
    if (!sys_simulated()) {
        const char* v = getenv(name.c_str());
        return v ? v : "";
    }
    for (auto it = sim_env_set().rbegin(); it != sim_env_set().rend(); ++it)
        if (it->first == name)
            return it->second;
    std::string text;
    if (!read_host_file(sys_sim_root() + "/.sim/env", &text))
        return "";
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        std::string line = text.substr(i, j - i);
        i = j + 1;
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == '=')
            return line.substr(name.size() + 1);
    }
    return "";
}

int sys_setenv(const std::string& name, const std::string& value)
{
    if (name.empty() || name.find('=') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    if (!sys_simulated())
        return setenv(name.c_str(), value.c_str(), 1);
    JsonLine line("setenv");
    line.str("name", name).str("value", value);
    trace(line);
    sim_env_set().emplace_back(name, value);
    return 0;
}

// ---------------------------------------------------------------- randomness and time

int sys_random(void* buf, size_t len)
{
    unsigned char* out = static_cast<unsigned char*>(buf);
    if (sys_simulated()) {
        static unsigned long long state = 0;
        static bool seeded = false;
        if (!seeded) {
            std::string text;
            if (read_host_file(sys_sim_root() + "/.sim/seed", &text))
                state = strtoull(text.c_str(), nullptr, 10);
            seeded = true;
        }
        for (size_t i = 0; i < len; i++) {
            // splitmix64
            unsigned long long z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            out[i] = static_cast<unsigned char>(z ^ (z >> 31));
        }
        return 0;
    }
    size_t off = 0;
    while (off < len) {
        ssize_t n = getrandom(out + off, len - off, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

bool sys_localtime(long long t, struct tm* out)
{
    time_t tt = static_cast<time_t>(t);
    if (sys_simulated()) {
        std::string tz = sys_getenv("TZ");
        if (tz.empty()) {
            read_host_file(sim_map("/etc/TZ", true), &tz);
            while (!tz.empty() && (tz.back() == '\n' || tz.back() == ' '))
                tz.pop_back();
        }
        if (tz.empty())
            tz = "UTC0";
        const char* old = getenv("TZ");
        std::string saved = old ? old : "";
        setenv("TZ", tz.c_str(), 1);
        tzset();
        bool ok = localtime_r(&tt, out) != nullptr;
        if (old)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        return ok;
    }
    return localtime_r(&tt, out) != nullptr;
}

// ---------------------------------------------------------------- detached work

int sys_detached(int (*fn)(void*), void* arg)
{
    if (sys_simulated())
        return fn(arg);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild > 0 ? 0 : 1);
        int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2)
                close(fd);
        }
        _exit(fn(arg) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}
