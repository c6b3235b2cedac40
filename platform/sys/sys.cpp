// The seam's common part: the choice of the backend, the path helpers, the
// file calls (plain POSIX calls on the path the backend maps, in both modes),
// the calls that are the same in both modes (fatal signal handlers,
// formatting, address texts) and the forwarding of every other call to the
// chosen backend.
#include "sys_backend.h"
#include "sys_mode.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace sysimpl;

namespace {

// The folder of a simulation, made when missing, as an absolute path
// without links; "" with the reason in *why when it cannot be the folder.
// Every path of the simulation is taken below this one, again and again:
// it must be a directory that only this user can change, below folders
// that no other user can replace, or another user could lead the
// simulation onto the real system.  The root itself is never a folder.
std::string sim_folder(const std::string& dir, std::string* why) {
    struct stat st;
    // lstat sees a dangling link as present, so no folder is made through it; realpath below then
    // refuses it.
    if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT && mkdir_host_p(dir, 0755) != 0) {
        *why = std::string("cannot be made: ") + strerror(errno);
        return "";
    }
    char buf[PATH_MAX];
    // From here on the checks look at the path without links, so they judge the folder that will
    // really be used and not a link that leads to it.
    if (!realpath(dir.c_str(), buf)) {
        *why = strerror(errno);
        return "";
    }
    std::string root = buf;
    struct stat top;
    // Both are read because the root is recognized by device and inode, not by its name alone.
    if (stat(root.c_str(), &st) != 0 || stat("/", &top) != 0) {
        *why = strerror(errno);
        return "";
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = "is not a directory";
        return "";
    }
    // A bind mount of the root is the root too.
    if (root == "/" || (st.st_dev == top.st_dev && st.st_ino == top.st_ino)) {
        *why = "is the root of the system";
        return "";
    }
    uid_t me = geteuid();
    if (st.st_uid != me) {
        *why = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return "";
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = "is writable by other users";
        return "";
    }
    // Each folder above: this user's or root's, and writable by others only
    // when sticky (as /tmp), so nobody else can rename a part of the path.
    for (std::string up = root; up.size() > 1;) {
        // Cuts one part per turn: /home/u/sim gives /home/u, /home and then the empty string,
        // which stands for "/". The loop ends once "/" itself has been checked.
        up.resize(up.rfind('/'));
        if (up.empty()) up = "/";
        if (stat(up.c_str(), &st) != 0) {
            *why = up + ": " + strerror(errno);
            return "";
        }
        if (st.st_uid != me && st.st_uid != 0) {
            *why = "lies below " + up + ", which belongs to another user (uid " + std::to_string(st.st_uid) +
                   ")";
            return "";
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
            *why = "lies below " + up + ", which other users may change";
            return "";
        }
    }
    return root;
}

// The search path of programs run by name when the caller left none.
const char kFixedPath[] = "/sbin:/bin:/usr/sbin:/usr/bin";

// PATH for exec: only absolute folders.  An empty element (an empty PATH,
// a leading, doubled or trailing ":") or a relative one makes execvp search
// the current folder, where anyone may have left an "iptables-restore".
std::string safe_search_path(const char* path) {
    // Keeps the order of the folders it accepts: ":/bin:sbin:/usr/bin:" becomes "/bin:/usr/bin".
    // If none is left, kFixedPath is used, so the result is never empty.
    std::string kept;
    std::string p = path ? path : "";
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(':', i);
        if (j == std::string::npos) j = p.size();
        std::string dir = p.substr(i, j - i);
        if (!dir.empty() && dir[0] == '/') kept += (kept.empty() ? "" : ":") + dir;
        i = j + 1;
    }
    return kept.empty() ? kFixedPath : kept;
}

}  // namespace

// ---------------------------------------------------------------- backend

namespace {

// The chosen backend and, for the simulation, its folder.
struct Choice {
    std::unique_ptr<Backend> backend;
    // Empty for the live system; sys_simulated tells the two modes apart by this alone.
    std::string root;
};

// Never destroyed: streams and descriptors closed by destructors at exit
// (a File in a static) still reach the backend.
Choice& choice() {
    // Made at the first call, so code that runs in a static constructor of another file finds it
    // ready too.
    static Choice* c = new Choice;
    return *c;
}

// Sets the backend and the root together, replacing an earlier choice. A folder that sim_folder
// refuses ends the program instead of falling back to the live system.
void choose(const std::string& sim_root) {
    Choice& c = choice();
    if (sim_root.empty()) {
        c.root.clear();
        c.backend = std::make_unique<LiveBackend>();
        return;
    }
    std::string why;
    std::string root = sim_folder(sim_root, &why);
    if (root.empty()) {
        // Nothing has been done yet, and nothing may be: neither the real
        // system nor a folder someone else could point elsewhere.
        fprintf(stderr, "simulation: %s: %s; refused\n", sim_root.c_str(), why.c_str());
        exit(1);
    }
    c.root = root;
    c.backend = std::make_unique<SimBackend>(c.root);
}

}  // namespace

// Prepares the process and then chooses the backend. Once a backend is there, it returns at once,
// so repeated calls do no harm. The umask must be set before choose(), which may make the
// simulation folder.
void sys_init() {
    Choice& c = choice();
    if (c.backend) return;
    // Files and folders get the modes the program asks for, less group and
    // other write, whatever umask the caller had; folders meant for every
    // user (/tmp) are made so explicitly.
    umask(022);
    // Programs are run by name through PATH: never from the current folder.
    const char* path = getenv("PATH");
    std::string search = safe_search_path(path);
    // The variable is written when it was missing or when filtering changed it; an acceptable PATH
    // stays untouched.
    if (!path || search != path) setenv("PATH", search.c_str(), 1);
    // Hotplug and cron may start the program with standard descriptors
    // closed: the store's files would then take them, and the next printf
    // would write into the store.  Hold them on /dev/null instead.
    for (int fd = 0; fd <= 2; fd++) {
        // F_GETFD fails with EBADF just for a closed descriptor; an open one, whatever it leads
        // to, is left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int nul = open("/dev/null", O_RDWR);
        // open takes the lowest free number, which is normally fd itself since the lower ones are
        // already held; dup2 covers the other case. O_CLOEXEC is left out on purpose of use:
        // started programs need these descriptors as well.
        if (nul >= 0 && nul != fd) {
            dup2(nul, fd);
            close(nul);
        }
    }
    const char* env = getenv("SERVICE_SIM");
    // An empty variable counts like a missing one and selects the live system.
    choose(env && *env ? env : "");
}

// Switches on the spot, even after an earlier choice. The process setup in sys_init is not part of
// it.
void sys_select(const std::string& sim_root) { choose(sim_root); }

namespace sysimpl {

// The first call that needs a backend sets everything up, so callers need not call sys_init
// themselves.
Backend& backend() {
    Choice& c = choice();
    if (!c.backend) sys_init();
    return *c.backend;
}

}  // namespace sysimpl

bool sys_simulated() {
    // Called for its effect: it forces the choice, without which the root would be empty and look
    // like the live system.
    backend();
    return !choice().root.empty();
}

const std::string& sys_sim_root() {
    backend();
    return choice().root;
}

std::string sys_path(const std::string& router_path) { return backend().map(router_path, true); }

namespace sysimpl {

// Empty parts vanish, so "/a//b/" gives "a" and "b", and "/" gives nothing. Whether the path was
// absolute is lost; callers that care look at its first character.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Works on the text alone and follows no links. A ".." at the top is dropped, so "/a/../../b"
// becomes "/b"; a relative path comes out absolute.
std::string normalize(const std::string& path) {
    std::vector<std::string> out;
    for (auto& part : split_path(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    std::string s;
    for (auto& part : out) s += "/" + part;
    return s.empty() ? "/" : s;
}

bool traced_path(const std::string& router_path) {
    if (router_path.empty() || router_path[0] != '/') return false;
    // Normalizing first makes "/tmp/../proc/x" count as a path below /proc.
    std::string p = normalize(router_path);
    for (const char* top : {"/proc", "/sys", "/dev"}) {
        size_t n = strlen(top);
        // The character after the prefix must be a slash or the end, or "/devices" would pass for
        // a path below /dev.
        if (p.compare(0, n, top) == 0 && (p.size() == n || p[n] == '/')) return true;
    }
    return false;
}

// IFNAMSIZ includes the terminating NUL, so a name has at most 15 characters on Linux. Without
// slashes, "." and "..", the name can serve as one part of a path and stay in its folder.
bool plausible_ifname(const std::string& name) {
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string mac_text(const unsigned char mac[6]) {
    // Six pairs of digits and five colons make 17 characters, plus the NUL.
    char buf[18];
    snprintf(
        buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

bool parse_mac(const std::string& text, unsigned char mac[6]) {
    unsigned v[6];
    char extra;
    // The seventh conversion catches text after the address: "00:11:22:33:44:55x" yields 7 and is
    // refused. Single digits such as "0:1:2:3:4:5" are accepted. The caller's array is written
    // only after a full match.
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra) !=
        6)
        return false;
    for (int i = 0; i < 6; i++) mac[i] = static_cast<unsigned char>(v[i]);
    return true;
}

// Trailing slashes do not count: "/a/b//" gives "b". The root "/" has no last part and gives an
// empty string.
std::string base_name(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// ---------------------------------------------------------------- trace

bool read_host_file(const std::string& host_path, std::string* out) {
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    UniqueFd guard(fd);
    return read_host_fd(fd, out);
}

// Reads from the current position to the end and leaves the descriptor open. It does not rely on a
// file size, since files in /proc report 0. The caller's string is replaced only after a complete
// read, so it keeps its old value on an error.
bool read_host_fd(int fd, std::string* out) {
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    if (out) *out = std::move(data);
    return true;
}

int write_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        // After an error, a first part of the data may already be written.
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        off += static_cast<size_t>(n);
    }
    return 0;
}

// The mode counts just for a file made here, and the umask still reduces it; an existing file
// keeps its mode.
int write_host_file(const std::string& host_path, const std::string& data, mode_t mode, bool append) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(host_path.c_str(), flags, mode);
    if (fd < 0) return -1;
    UniqueFd guard(fd);
    if (write_all(fd, data) != 0) return -1;
    // Some file systems report a failed write only at close, so its result counts. release() keeps
    // the guard from closing the same number again.
    return close(guard.release()) == 0 ? 0 : -1;
}

int mkdir_host_p(const std::string& host_path, mode_t mode) {
    if (host_path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A relative path is built up from ".": "a/b" makes "./a" and then "./a/b".
    std::string cur = host_path[0] == '/' ? "" : ".";
    for (auto& part : split_path(host_path)) {
        cur += "/" + part;
        // EEXIST also comes back for a plain file of that name. In the middle of the path the next
        // mkdir then fails, and at the end the stat below finds it.
        if (mkdir(cur.c_str(), mode) == 0 || errno == EEXIST) continue;
        return -1;
    }
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// Gives the names without "." and "..", in the order the file system returns them, not sorted. On
// an error the caller's list is unchanged; closing the folder stays with the caller.
int read_dir_names(DIR* d, std::vector<std::string>* names) {
    std::vector<std::string> found;
    for (;;) {
        // readdir returns null both at the end and on an error: only errno
        // tells them apart.
        errno = 0;
        struct dirent* e = readdir(d);
        if (!e) {
            if (errno != 0) return -1;
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        found.emplace_back(e->d_name);
    }
    if (names) *names = std::move(found);
    return 0;
}

namespace {

// Removes the entry `name` of the open folder dfd and, for a folder,
// everything in it.  A link is removed itself, never followed: the walk
// opens each folder with O_NOFOLLOW relative to its parent, so a link put
// in place of a folder while the walk runs stops it rather than leading it
// elsewhere.
int remove_tree_at(int dfd, const std::string& name) {
    // Unlinking first removes files and links in one step, without asking for the type. A folder
    // answers EISDIR on Linux and EPERM under POSIX; other errors are final.
    if (unlinkat(dfd, name.c_str(), 0) == 0) return 0;
    if (errno != EISDIR && errno != EPERM) return -1;
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // After success the stream owns fd and closedir closes it; only when fdopendir fails must it
    // be closed here.
    DIR* d = fdopendir(fd);
    if (!d) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    std::vector<std::string> names;
    // The names are collected before anything is removed, so the folder does not change while it
    // is being read.
    int r = read_dir_names(d, &names);
    // An entry that has vanished in the meantime (ENOENT) is as good as removed; another failure
    // stops the loop and leaves the rest in place.
    for (size_t i = 0; r == 0 && i < names.size(); i++)
        if (remove_tree_at(dirfd(d), names[i]) != 0 && errno != ENOENT) r = -1;
    // closedir may change errno, so the cause of a failure is kept across it.
    int e = errno;
    closedir(d);
    if (r != 0) {
        errno = e;
        return -1;
    }
    return unlinkat(dfd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

int remove_host_tree(const std::string& host_path) {
    std::vector<std::string> parts = split_path(host_path);
    // The root, "." and ".." are refused, because they have no entry in a parent folder that could
    // be removed by name.
    if (host_path.empty() || parts.empty() || parts.back() == "." || parts.back() == "..") {
        errno = EINVAL;
        return -1;
    }
    // Finds the slash before the last part, ignoring trailing ones: "/a/b/" has the parent "/a",
    // "/a" has "/", and a bare "a" has ".".
    size_t slash = host_path.find_last_not_of('/');
    slash = host_path.rfind('/', slash);
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
    int dfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -1;
    UniqueFd guard(dfd);
    return remove_tree_at(dfd, parts.back());
}

}  // namespace sysimpl

void sys_trace(const std::string& json_object) { backend().trace(json_object); }

// ---------------------------------------------------------------- files

namespace {

// Picks the mapping to match the system call: this one for calls that act on what a link points
// to, map_nofollow for calls that act on the entry itself, such as unlink and rename.
std::string map_follow(const std::string& path) { return backend().map(path, true); }

std::string map_nofollow(const std::string& path) { return backend().map(path, false); }

// Records a write once it is done; a write that failed is recorded with
// its cause, so the trace never shows a file that was not written.  errno
// is left as the write left it.
void trace_write(const std::string& path, const std::string& data, bool append, int result = 0) {
    Backend& b = backend();
    if (!b.records_writes(path)) return;
    int saved = errno;
    JsonLine line("write");
    // The trace holds the path as the caller gave it, not the mapped one, so the simulation's
    // folder does not appear in it.
    line.str("path", path).str("data", data);
    if (append) line.boolean("append", true);
    if (result != 0) line.str("error", strerror(saved));
    b.trace(line.text());
    errno = saved;
}

}  // namespace

bool sys_read_file(const std::string& path, std::string* out) {
    return read_host_file(map_follow(path), out);
}

int sys_write_file(const std::string& path, const std::string& data, mode_t mode, bool append) {
    int r = write_host_file(map_follow(path), data, mode, append);
    trace_write(path, data, append, r);
    return r;
}

namespace {

int write_host_file_atomic(const std::string& host, const std::string& data, mode_t mode) {
    // A path that maps to nothing (a link loop in a simulation folder)
    // must not become a temporary file in the current folder.
    if (host.empty()) {
        // sys_write_file_atomic clears errno before mapping, so a cause left by the mapping is
        // kept and ENOENT fills in only when there is none.
        if (errno == 0) errno = ENOENT;
        return -1;
    }
    size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0               ? std::string("/")
                                                 : host.substr(0, slash);
    // The temporary file lies beside the target because rename cannot cross file systems. mkostemp
    // replaces the X characters in place, hence the writable copy below.
    std::string tmpl = host + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    UniqueFd guard(fd);
    // Removes the temporary file after a failure; errno is saved first because unlink may
    // overwrite the cause.
    auto fail = [&]() {
        int e = errno;
        unlink(name.data());
        errno = e;
        return -1;
    };
    // mkostemp makes the file with mode 0600, and fchmod sets the requested mode exactly, without
    // the umask. fsync must come before the rename, or a power loss could leave the new name on a
    // file whose data never reached the disk.
    if (fchmod(fd, mode) != 0 || write_all(fd, data) != 0 || fsync(fd) != 0) return fail();
    if (close(guard.release()) != 0) return fail();
    // The rename swaps the files in one step: a reader finds either the old content or the new,
    // never a part of it.
    if (rename(name.data(), host.c_str()) != 0) return fail();
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself last. Its result is ignored because the new file
    // is already in place by then.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

}  // namespace

// A link at the path is replaced by a plain file and its target stays as it was, unlike
// sys_write_file, which writes through the link.
int sys_write_file_atomic(const std::string& path, const std::string& data, mode_t mode) {
    errno = 0;
    int r = write_host_file_atomic(map_nofollow(path), data, mode);
    trace_write(path, data, false, r);
    return r;
}

// Looks at the entry itself, so a dangling link exists here although sys_stat fails on it.
bool sys_exists(const std::string& path) {
    struct stat st;
    return lstat(map_nofollow(path).c_str(), &st) == 0;
}

int sys_stat(const std::string& path, struct stat* st) { return stat(map_follow(path).c_str(), st); }

int sys_lstat(const std::string& path, struct stat* st) { return lstat(map_nofollow(path).c_str(), st); }

int sys_access(const std::string& path, int amode) { return access(map_follow(path).c_str(), amode); }

int sys_unlink(const std::string& path) { return unlink(map_nofollow(path).c_str()); }

int sys_rename(const std::string& from, const std::string& to) {
    return rename(map_nofollow(from).c_str(), map_nofollow(to).c_str());
}

int sys_link(const std::string& from, const std::string& to) {
    return link(map_nofollow(from).c_str(), map_nofollow(to).c_str());
}

int sys_mkdir(const std::string& path, mode_t mode) { return mkdir(map_nofollow(path).c_str(), mode); }

int sys_mkdir_p(const std::string& path, mode_t mode) { return mkdir_host_p(map_follow(path), mode); }

int sys_rmdir(const std::string& path) { return rmdir(map_nofollow(path).c_str()); }

int sys_chmod(const std::string& path, mode_t mode) { return chmod(map_follow(path).c_str(), mode); }

int sys_chown(const std::string& path, uid_t uid, gid_t gid) {
    return chown(map_follow(path).c_str(), uid, gid);
}

// The target is stored as given and not mapped; sys_readlink hands it back in the same form.
int sys_symlink(const std::string& target, const std::string& linkpath) {
    return symlink(target.c_str(), map_nofollow(linkpath).c_str());
}

bool sys_readlink(const std::string& path, std::string* target) {
    std::string host = map_nofollow(path);
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink(host.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        // readlink cuts a long target without an error and adds no NUL. A result that fills the
        // buffer may therefore be cut, and is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) {
            if (target) target->assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

int sys_list_dir(const std::string& path, std::vector<std::string>* names) {
    DIR* d = opendir(map_follow(path).c_str());
    if (!d) return -1;
    int r = read_dir_names(d, names);
    int e = errno;
    closedir(d);
    errno = e;
    return r;
}

int sys_open(const std::string& path, int flags, mode_t mode) {
    // With O_CREAT and O_EXCL together, open must fail on an existing link. Mapping through the
    // link would hide it, so the entry itself is mapped, as for O_NOFOLLOW.
    bool follow = !(flags & O_NOFOLLOW) && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    std::string host = follow ? map_follow(path) : map_nofollow(path);
    return open(host.c_str(), flags | O_CLOEXEC, mode);
}

// Repeats a read that a signal interrupted. It may still return fewer bytes than asked for, and 0
// at the end.
long sys_read(int fd, void* buf, size_t len) {
    for (;;) {
        ssize_t n = read(fd, buf, len);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

int sys_write_fd(int fd, const std::string& data) { return write_all(fd, data); }

int sys_fsync(int fd) { return fsync(fd); }

int sys_close(int fd) { return close(fd); }

int sys_flock(int fd, int operation) {
    for (;;) {
        int r = flock(fd, operation);
        if (r == 0 || errno != EINTR) return r;
    }
}

int sys_flock_wait(int fd, unsigned timeout_ms) {
    // Polled rather than blocking so that the wait is bounded; 20 ms steps
    // keep a waiter close behind the holder.
    const unsigned step_ms = 20;
    // Tries once before looking at the time, so a timeout of 0 means a single attempt. With 50 ms
    // it tries at 0, 20, 40 and 60 ms and then gives up with EWOULDBLOCK.
    for (unsigned waited = 0;; waited += step_ms) {
        if (sys_flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK) return -1;
        if (waited >= timeout_ms) {
            errno = EWOULDBLOCK;
            return -1;
        }
        struct timespec ts = {0, static_cast<long>(step_ms) * 1000000L};
        // nanosleep writes the remaining time back, so after a signal it sleeps just the rest of
        // the step.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
}

uid_t sys_geteuid() { return geteuid(); }

// Reads at the given offset and leaves the descriptor's own position where it was.
long sys_pread(int fd, void* buf, size_t len, long long offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        ssize_t n = pread(fd, buf, len, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

// ---------------------------------------------------------------- File

File::File(FILE* f, std::string path, bool writing) : f_(f), path_(std::move(path)), writing_(writing) {}

File::File(File&& other) noexcept
    : f_(other.f_),
      path_(std::move(other.path_)),
      writing_(other.writing_),
      append_(other.append_),
      start_(other.start_) {
    // The source gives up the stream, so its destructor closes nothing and the write is traced
    // once.
    other.f_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The stream held so far is closed first, which flushes it and records its write before
        // path_ and the flags are overwritten.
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

// The result of the close is lost here; a caller that must know whether the data was written calls
// close() itself.
File::~File() { close(); }

int File::close() {
    if (!f_) return 0;
    // Asked before fclose, because a write that failed earlier need not make fclose fail, and the
    // stream is gone afterwards.
    bool failed = ferror(f_) != 0;
    if (fclose(f_) != 0) failed = true;
    int saved = errno;  // the cause of a failed close, for the caller
    // Cleared so that a second close, such as the one in the destructor, returns 0 and does
    // nothing.
    f_ = nullptr;
    if (writing_ && backend().records_writes(path_)) {
        std::string data;
        // What was written went through stdio and is not known here, so the file is read back.
        // This works only after fclose has flushed the buffer.
        read_host_file(map_follow(path_), &data);
        // Leaves just the appended part: if the file had 100 bytes at opening and has 120 now, the
        // last 20 are recorded. The min covers a file that has become shorter.
        if (append_) data.erase(0, std::min(data.size(), static_cast<size_t>(start_)));
        // Reading back may have changed errno, and trace_write takes the cause of a failure from
        // it.
        errno = saved;
        trace_write(path_, data, append_, failed ? -1 : 0);
    }
    errno = saved;
    return failed ? -1 : 0;
}

File sys_fopen(const std::string& path, const char* mode) {
    std::string m = mode ? mode : "r";
    // "r+" counts as writing too, since the plus allows it.
    bool writing = m.find_first_of("wa+") != std::string::npos;
    bool append = m.find('a') != std::string::npos;
    std::string host = map_follow(path);
    long start = 0;
    // The size must be taken before the file is opened and written, as it marks where the appended
    // data begins. A missing file starts at 0.
    if (append && backend().records_writes(path)) {
        struct stat st;
        if (stat(host.c_str(), &st) == 0) start = static_cast<long>(st.st_size);
    }
    // The "e" flag closes the stream in programs started later, as O_CLOEXEC does in sys_open.
    if (m.find('e') == std::string::npos) m += 'e';
    FILE* f = fopen(host.c_str(), m.c_str());
    if (!f) return File();
    File file(f, path, writing);
    file.append_ = append;
    file.start_ = start;
    return file;
}

// ---------------------------------------------------------------- UniqueFd

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

// ---------------------------------------------------------------- forwarding

int sys_exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    return backend().exec(argv, opt, pid);
}

int sys_exec_output(const std::vector<std::string>& argv, std::string* out) {
    // Emptied before the check, so output of an earlier call is not taken for this one's when the
    // arguments are refused.
    if (out) out->clear();
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    return backend().exec_output(argv, out);
}

int sys_shell(const std::string& cmd) { return backend().shell(cmd); }

// Returns the first process found, or -1 for none. Test for -1 before using it as a target:
// kill(2) takes that value as every process the caller may signal.
pid_t sys_pidof(const std::string& name) {
    auto pids = sys_pidof_all(name);
    return pids.empty() ? -1 : pids.front();
}

std::vector<pid_t> sys_pidof_all(const std::string& name) {
    if (name.empty()) return {};
    return backend().pidof_all(name);
}

int sys_killall(const std::string& name, int sig) {
    if (name.empty()) {
        errno = ESRCH;
        return -1;
    }
    return backend().killall(name, sig);
}

int sys_kill(pid_t pid, int sig) { return backend().kill(pid, sig); }

void sys_usleep(unsigned long usec) { backend().usleep(usec); }

int sys_mount(const std::string& source, const std::string& target, const std::string& fstype,
    unsigned long flags, const std::string& data) {
    return backend().mount(source, target, fstype, flags, data);
}

int sys_umount(const std::string& target) { return backend().umount(target); }

int sys_mknod(const std::string& path, mode_t mode, dev_t dev) { return backend().mknod(path, mode, dev); }

long long sys_time() { return backend().time(); }

int sys_clock_settime(long long seconds) { return backend().clock_settime(seconds); }

int sys_console_loglevel(int level) { return backend().console_loglevel(level); }

int sys_sethostname(const std::string& name) { return backend().sethostname(name); }

std::string sys_getenv(const std::string& name) { return backend().getenv(name); }

int sys_setenv(const std::string& name, const std::string& value) {
    // The environment stores "name=value" strings ended by a NUL, so an '=' in the name or a NUL
    // in either part would be read back as something else.
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    return backend().setenv(name, value);
}

int sys_random(void* buf, size_t len) {
    if (len > 0 && !buf) {
        errno = EINVAL;
        return -1;
    }
    return backend().random(buf, len);
}

bool sys_localtime(long long t, struct tm* out) { return out && backend().localtime(t, out); }

int sys_detached(int (*fn)(void*), void* arg) {
    if (!fn) {
        errno = EINVAL;
        return -1;
    }
    return backend().detached(fn, arg);
}

void sys_syslog(int priority, const std::string& tag, const std::string& msg) {
    backend().syslog(priority, tag, msg);
}

void sys_debug(int level, const std::string& msg, bool emit) { backend().debug(level, msg, emit); }

void sys_debug(int level, const std::string& msg, bool (*decide)(int level, const std::string& msg)) {
    backend().debug_filtered(level, msg, decide);
}

bool sys_if_exists(const std::string& ifname) { return backend().if_exists(ifname); }

int sys_if_up(const std::string& ifname, bool up) { return backend().if_up(ifname, up); }

int sys_if_get_flags(const std::string& ifname, int* flags) {
    int f = 0;
    int r = backend().if_get_flags(ifname, &f);
    // The caller's flags are written on success only; after a failure they keep their old value.
    if (r == 0 && flags) *flags = f;
    return r;
}

int sys_if_set_flags(const std::string& ifname, int flags) { return backend().if_set_flags(ifname, flags); }

int sys_if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) {
    return backend().if_set_addr(ifname, addr, netmask);
}

int sys_if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) {
    return backend().if_get_addr(ifname, addr, netmask);
}

int sys_if_set_mtu(const std::string& ifname, int mtu) { return backend().if_set_mtu(ifname, mtu); }

int sys_if_get_mtu(const std::string& ifname) { return backend().if_get_mtu(ifname); }

int sys_if_set_txqlen(const std::string& ifname, int len) { return backend().if_set_txqlen(ifname, len); }

int sys_if_get_txqlen(const std::string& ifname) { return backend().if_get_txqlen(ifname); }

int sys_if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) {
    return backend().if_set_hwaddr(ifname, mac);
}

int sys_if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) {
    return backend().if_get_hwaddr(ifname, mac);
}

std::vector<std::string> sys_if_list() { return backend().if_list(); }

int sys_br_add(const std::string& bridge) { return backend().br_add(bridge); }

int sys_br_del(const std::string& bridge) { return backend().br_del(bridge); }

int sys_br_addif(const std::string& bridge, const std::string& ifname) {
    return backend().br_addif(bridge, ifname);
}

int sys_br_delif(const std::string& bridge, const std::string& ifname) {
    return backend().br_delif(bridge, ifname);
}

// Adding and deleting share one backend call; its first argument is true here and false in
// sys_route_del.
int sys_route_add(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask) {
    return backend().route(true, ifname, metric, dest, gateway, netmask);
}

int sys_route_del(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask) {
    return backend().route(false, ifname, metric, dest, gateway, netmask);
}

int sys_wiphy_info(const std::string& phy, WiphyInfo* out) {
    *out = WiphyInfo{};
    return backend().wiphy_info(phy, out);
}

int sys_nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) {
    // Replies of an earlier call must not mix with the new ones. The pointer is used unchecked, so
    // it must not be null.
    replies->clear();
    return backend().nl80211_dump(cmd, ifname, replies);
}

int sys_wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) {
    out->clear();
    return backend().wext_private(ifname, request, size, out);
}

// ---------------------------------------------------------------- fatal signals

int sys_fatal_handler(
    const int* sigs, size_t count, void (*fn)(int, siginfo_t*, void*), void* stack, size_t stack_size) {
    if ((count > 0 && !sigs) || !fn) {
        errno = EINVAL;
        return -1;
    }
    // A failure is remembered but does not stop the work: the remaining signals still get their
    // handler, and the caller learns of it through -1.
    int result = 0;
    // A stack of its own lets the handler run even when the normal stack has overflowed. The
    // memory belongs to the caller and must stay valid as long as the handlers are installed.
    if (stack && stack_size > 0) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = stack;
        ss.ss_size = stack_size;
        if (sigaltstack(&ss, nullptr) != 0) result = -1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fn;
    sa.sa_flags = SA_SIGINFO | (stack ? SA_ONSTACK : 0);
    sigemptyset(&sa.sa_mask);
    // Blocks the whole group while the handler runs, so another of these signals sent from outside
    // does not interrupt it.
    for (size_t i = 0; i < count; i++) sigaddset(&sa.sa_mask, sigs[i]);
    for (size_t i = 0; i < count; i++)
        if (sigaction(sigs[i], &sa, nullptr) != 0) result = -1;
    return result;
}

// ---------------------------------------------------------------- text

std::string sys_vformat(const char* fmt, va_list ap) {
    if (!fmt) return {};
    va_list copy;
    // Formatting uses up the argument list. The first pass works on a copy, so that ap is still
    // fresh for the second one.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // Up to 255 characters fit beside the NUL. A text of 300 is formatted again into 301 bytes and
    // then trimmed to 300.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---------------------------------------------------------------- addresses

bool sys_parse_ipv4(const std::string& text, uint32_t* host_order) {
    if (text.find('\0') != std::string::npos) return false;
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if (host_order) *host_order = ntohl(a.s_addr);
    return true;
}

bool sys_parse_ipv6(const std::string& text, unsigned char out[16]) {
    if (text.find('\0') != std::string::npos) return false;
    in6_addr a;
    if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return false;
    // The 16 bytes stay in network order, the most significant first. With a null out the text is
    // just checked.
    if (out) memcpy(out, a.s6_addr, 16);
    return true;
}
