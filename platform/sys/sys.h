// The one seam between the program and the operating system.
//
// Every effect on the system goes through these calls: running programs and
// shell lines, signals, process lookup, files, mounts, device nodes, sleeps,
// the system log and the interface, bridge and route calls.  There are two
// backends, chosen once per process by sys_init():
//
//   live        the calls act on the running system;
//   simulation  (environment variable SERVICE_SIM names a folder) every
//               absolute path is taken below that folder, and nothing is
//               executed, signalled, mounted or sent to the kernel: each such
//               effect is appended as one JSON object per line to
//               $SERVICE_SIM/trace.jsonl.  Processes are modelled by a table
//               kept in the folder.  The formats are described in
//               docs/simulation.md.
//
// Everything above this header (store, utilities, services) is the same code
// in both modes, and none of it asks which mode it is in: what differs is
// the backend's business.  Paths given to these calls are always the
// router's own paths ("/tmp/.ipt"); the backend maps them.
//
// Besides its calls this header gives the constants and types of its API,
// so that callers need no system header of their own: O_* flags (sys_open),
// LOCK_* operations (sys_flock), LOG_* priorities (sys_syslog), IFF_* flags
// (sys_if_*), struct stat and the S_* bits and tests, makedev() for
// sys_mknod, and the signal numbers and siginfo_t.
//
// Results follow the system-call convention unless stated otherwise: 0 (or a
// count) on success, -1 with errno set on failure.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <syslog.h>

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------- backend
// Reads SERVICE_SIM once and chooses the backend, and opens /dev/null on any
// of the descriptors 0, 1 and 2 that the caller left closed.  Sets, in both
// modes, the umask 022 and a PATH of absolute folders only (empty and
// relative elements dropped; "/sbin:/bin:/usr/sbin:/usr/bin" when none is
// left), so that a program run by name is never taken from the current
// folder.  Called at the start of main(); every other call initialises
// lazily as well.
//
// A simulation folder that is the root of the system, no directory, another
// user's, writable by others, or below a folder another user could change
// is refused: a line "simulation: FOLDER: REASON; refused" on standard
// error, and the process exits with status 1 before anything is done.
void sys_init();
// Chooses the backend explicitly: "" for live, else the simulation folder
// (checked and refused as by sys_init).  For tests and tools that switch
// folders within one process: the new backend starts afresh (nothing set in
// the old folder is kept).
void sys_select(const std::string& sim_root);
// Host path of a router path: identity in live mode, $SERVICE_SIM + path in
// simulation.  A relative path stays as it is live and is taken below the
// folder in simulation (the simulated router's current folder is its
// root).  ".." components cannot climb out of the simulation folder, and symbolic links in the folder are
// followed inside it (an absolute target starts again at the folder); a
// path with a link loop maps to "" so that calls on it fail.
std::string sys_path(const std::string& router_path);

// ---------------------------------------------------------------- processes
struct ExecOptions {
    bool wait = true;      // false: launch and return without waiting
    bool silence = false;  // discard standard output and error
    std::string output;    // if set: stdout and stderr go to this file
    bool append = false;   // with output: append instead of truncate
    int timeout = 0;       // seconds to wait (0: no limit); on expiry
                           // the child is killed and -1 is returned
};
// Runs argv (argv[0] searched in PATH) without a shell.  Waited: returns the
// exit status (a signal death returns 128 + signal), -1 if it could not run.
// Not waited: returns 0 and stores the pid in *pid when pid is not null.
int sys_exec(const std::vector<std::string>& argv, const ExecOptions& opt = {}, pid_t* pid = nullptr);
// Runs argv, waits, and collects its standard output into *out.
int sys_exec_output(const std::vector<std::string>& argv, std::string* out);
// Runs one line through /bin/sh -c and waits; returns the exit status.
int sys_shell(const std::string& cmd);

// A process id > 0 of a process called `name` (its base name is taken), or
// -1.  Live, a process is called by the base name of its argv[0] and by the
// name the kernel gives it (/proc/PID/comm: the file it executed, also for a
// script run through its "#!" interpreter, and kept when the program
// rewrites its command line); a comm is cut to 15 bytes, so a longer name
// matches it only when argv[0] or argv[1] (the script) confirms the whole
// name.  Zombies and the calling process itself are never reported; a
// /proc that cannot be read whole reports none, errno set.  In simulation
// the table holds only simulated processes, whatever their pids.
pid_t sys_pidof(const std::string& name);
// All such pids (empty when none).
std::vector<pid_t> sys_pidof_all(const std::string& name);
// Sends sig to every process called name; returns how many were signalled,
// or -1 when there was none.
int sys_killall(const std::string& name, int sig);
int sys_kill(pid_t pid, int sig);

// Pauses (recorded, not slept, in simulation).
void sys_usleep(unsigned long usec);

// ---------------------------------------------------------------- files
// Whole-file helpers.  sys_write_file creates the file with `mode` when it
// does not exist (the mode is not changed for an existing file); writes below
// /proc, /sys and /dev are recorded in the trace in simulation.
bool sys_read_file(const std::string& path, std::string* out);
int sys_write_file(const std::string& path, const std::string& data, mode_t mode = 0644, bool append = false);
// Writes to a temporary file beside path, fsyncs it and renames it into
// place, so that readers see the old or the new content, never a part.
// With mode 0600 it is the writer for secrets (keys, passphrases): the
// temporary file is created exclusively, so a planted link is never written
// through, and the rename replaces a link at path instead of following it.
int sys_write_file_atomic(const std::string& path, const std::string& data, mode_t mode = 0644);

bool sys_exists(const std::string& path);  // lstat succeeds
int sys_stat(const std::string& path, struct stat* st);
int sys_lstat(const std::string& path, struct stat* st);
int sys_access(const std::string& path, int amode);
int sys_unlink(const std::string& path);
int sys_rename(const std::string& from, const std::string& to);
// A second name for a file (link(2); a link at from is linked itself, not
// followed).
int sys_link(const std::string& from, const std::string& to);
int sys_mkdir(const std::string& path, mode_t mode);
int sys_mkdir_p(const std::string& path, mode_t mode);  // like mkdir -p
int sys_rmdir(const std::string& path);
int sys_chmod(const std::string& path, mode_t mode);
int sys_chown(const std::string& path, uid_t uid, gid_t gid);
// The target is stored as given (a router path); it is not mapped.
int sys_symlink(const std::string& target, const std::string& linkpath);
bool sys_readlink(const std::string& path, std::string* target);
// Entry names of a directory ("." and ".." left out), in directory order.
int sys_list_dir(const std::string& path, std::vector<std::string>* names);
// open(2) on the mapped path; the caller owns the descriptor (see UniqueFd).
int sys_open(const std::string& path, int flags, mode_t mode = 0644);

// Calls on a descriptor of sys_open (or 0, 1, 2).  They act on the
// descriptor as it is, in both modes, and retry on EINTR.
// read(2): the count read (0 at the end), or -1.
long sys_read(int fd, void* buf, size_t len);
// pread(2): up to len bytes at offset; the count read (0 at the end), or -1.
long sys_pread(int fd, void* buf, size_t len, long long offset);
// Writes all of data (short writes continued); 0, or -1.
int sys_write_fd(int fd, const std::string& data);
int sys_fsync(int fd);
// close(2), once (a close interrupted by a signal has closed the descriptor
// all the same); 0, or -1 when it failed (a delayed write error).
int sys_close(int fd);
// flock(2): LOCK_SH, LOCK_EX, LOCK_UN, with LOCK_NB.
int sys_flock(int fd, int operation);
// Takes an exclusive flock on fd, waiting up to timeout_ms of real time (in
// simulation too: a lock other invocations hold is real in both modes).
// 0 when taken; -1 with errno EWOULDBLOCK when the wait ran out, or the
// error of flock(2).
int sys_flock_wait(int fd, unsigned timeout_ms);
// The effective user id of this process.  The same in both modes: the files
// of a simulation folder belong to the host's users.
uid_t sys_geteuid();

// An open stdio stream on a router path.  Closing (or destruction) flushes
// it; in simulation a stream written below /proc, /sys or /dev is recorded
// in the trace when it is closed.
class File {
public:
    File() = default;
    File(FILE* f, std::string path, bool writing);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    // Flushes and closes; returns 0, or -1 when a write or the close failed.
    int close();

private:
    friend File sys_fopen(const std::string& path, const char* mode);
    FILE* f_ = nullptr;
    std::string path_;
    bool writing_ = false;
    bool append_ = false;  // opened for appending
    long start_ = 0;       // size when opened for appending
};
// fopen(3) on the mapped path; an empty File (false) on failure, errno set.
File sys_fopen(const std::string& path, const char* mode);

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------- kernel
int sys_mount(const std::string& source, const std::string& target, const std::string& fstype,
    unsigned long flags, const std::string& data);
int sys_umount(const std::string& target);
int sys_mknod(const std::string& path, mode_t mode, dev_t dev);
// The current time in seconds since the epoch.  Simulation: the number in
// $SERVICE_SIM/.sim/now when that file exists (so scenarios choose the
// moment), else the real time.
long long sys_time();
// Sets the system clock (CLOCK_REALTIME) to the given seconds since the
// epoch.  Simulation: recorded as {"op":"clock","seconds":N}.
int sys_clock_settime(long long seconds);
// Sets the console log level (klogctl action 8).  Simulation: recorded as
// {"op":"console_loglevel","level":N}.
int sys_console_loglevel(int level);
// Sets the host name.  Simulation: recorded as {"op":"hostname","name":S}
// and stored in /proc/sys/kernel/hostname below the folder when that folder
// exists.
int sys_sethostname(const std::string& name);

// ---------------------------------------------------------------- environment
// A variable of this invocation's environment, "" when it is not set.
// Simulation: read from $SERVICE_SIM/.sim/env ("NAME=value" lines) and
// from what sys_setenv set in this process; the host's environment is
// never seen, so a scenario gives the same result on every machine.
std::string sys_getenv(const std::string& name);
// Sets a variable for this invocation and the programs it runs.
// Simulation: recorded as {"op":"setenv","name":N,"value":V} and kept for
// sys_getenv in this process; the host process is not changed.
int sys_setenv(const std::string& name, const std::string& value);

// ---------------------------------------------------------------- randomness and time
// Fills buf with len random bytes; returns 0, or -1 when the system has
// none to give.  Simulation: a fixed stream from the seed in
// $SERVICE_SIM/.sim/seed (0 when the file is missing), so runs repeat.
int sys_random(void* buf, size_t len);
// The local time of t (seconds since the epoch).  Live: the system's time
// zone.  Simulation: the zone named by TZ in .sim/env or by the folder's
// /etc/TZ, else UTC; never the host's.  False when t cannot be shown.
bool sys_localtime(long long t, struct tm* out);

// ---------------------------------------------------------------- detached work
// Runs fn(arg) in a process detached from the caller (its own session,
// standard descriptors on /dev/null, reparented to init) and returns at
// once: 0 when it was started, -1 when it could not be (the caller may then
// do the work itself).  Simulation: fn runs in the calling process, and its
// result is returned.
int sys_detached(int (*fn)(void*), void* arg);

// ---------------------------------------------------------------- logging
// One line to the system log (priority as in syslog(3), LOG_INFO...).
void sys_syslog(int priority, const std::string& tag, const std::string& msg);
// A debug trace line; `emit` says whether the live backend writes it (the
// debug setting decides); the simulation records every line.
void sys_debug(int level, const std::string& msg, bool emit);
// The same with the decision left to the backend: the live backend writes
// the line when decide(level, msg) says so (and asks only then, so the
// caller's setting is read at most when a line may be written; decide may
// also keep the line and write it later with the form above); the
// simulation records every line and never asks.
void sys_debug(int level, const std::string& msg, bool (*decide)(int level, const std::string& msg));

// ---------------------------------------------------------------- fatal signals
// Installs fn as the handler of each signal of sigs (SA_SIGINFO; the
// others of sigs blocked while it runs), on a stack of its own (stack,
// stack_size) so that a stack overflow is handled too.  The handler runs in
// a broken process: it may use only async-signal-safe calls, nothing of
// this seam.  The same in both modes: a crash is real in simulation too.
// 0, or -1 when a signal could not be handled.
int sys_fatal_handler(
    const int* sigs, size_t count, void (*fn)(int, siginfo_t*, void*), void* stack, size_t stack_size);

// ---------------------------------------------------------------- network
// Interface calls.  Addresses are dotted IPv4 texts; an empty address or
// netmask leaves that setting as it is.
bool sys_if_exists(const std::string& ifname);
int sys_if_up(const std::string& ifname, bool up);
int sys_if_get_flags(const std::string& ifname, int* flags);  // IFF_*
int sys_if_set_flags(const std::string& ifname, int flags);   // IFF_*
int sys_if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask);
int sys_if_set_mtu(const std::string& ifname, int mtu);
int sys_if_get_mtu(const std::string& ifname);  // -1 if none
int sys_if_set_txqlen(const std::string& ifname, int len);
int sys_if_get_txqlen(const std::string& ifname);  // -1 if none
int sys_if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]);
int sys_if_get_hwaddr(const std::string& ifname, unsigned char mac[6]);
// The IPv4 address and netmask of an interface as dotted texts ("" for one
// that is not set).
int sys_if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask);
// Names of the interfaces the kernel knows (/sys/class/net).
std::vector<std::string> sys_if_list();

// Bridge calls.
int sys_br_add(const std::string& bridge);
int sys_br_del(const std::string& bridge);
int sys_br_addif(const std::string& bridge, const std::string& ifname);
int sys_br_delif(const std::string& bridge, const std::string& ifname);

// IPv4 routes; an empty dest means the default route, an empty gateway a
// direct route on the device.
int sys_route_add(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask);
int sys_route_del(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask);

// ---------------------------------------------------------------- radios
// What a radio (a mac80211 "phy") can do, as nl80211 reports it.  Live it
// is read from the kernel; in simulation from $SERVICE_SIM/.sim/wiphy/<phy>
// (docs/simulation.md).
struct WifiChannel {
    int freq = 0;  // MHz
    bool disabled = false;
    bool no_ir = false;  // no initiating radiation: no access point here
    bool radar = false;  // DFS channel
    int max_power_mbm = 0;
};
struct WifiBand {
    int band = 2;  // 2 (2.4 GHz), 5, 6 or 60
    bool ht = false;
    unsigned ht_capa = 0;  // the HT capability field
    bool vht = false;
    unsigned vht_capa = 0;  // the VHT capability field
    std::vector<WifiChannel> channels;
};
struct WiphyInfo {
    std::string driver;  // "ath9k", "ath10k", "mt76", ... ("" when unknown)
    unsigned avail_tx_antennas = 0;
    unsigned avail_rx_antennas = 0;
    bool airtime_fairness = false;
    bool static_smps = false;
    bool dynamic_smps = false;
    bool ap_uapsd = false;
    unsigned beacon_int_min_gcd = 0;  // of its interface combinations; 0 none
    std::vector<WifiBand> bands;
};
// 0, or -1 with errno (ENODEV: no such radio).
int sys_wiphy_info(const std::string& phy, WiphyInfo* out);
// One nl80211 dump request on interface ifname (cmd 32 GET_SCAN, 50
// GET_SURVEY, with the interface's index as its attribute): each reply
// message whole, netlink header included, in replies.  0, or -1 with errno.
// In simulation the replies are the messages kept in
// $SERVICE_SIM/.sim/nl80211/<ifname>.<cmd>, one after another.
int sys_nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies);
// A private request of the older (wireless-extensions) driver on interface
// ifname: an ioctl of number request with a struct iwreq whose data points
// at a buffer of size bytes (at most 65535), which the driver fills and
// whose length it sets.  *out gets exactly the bytes the driver reported,
// never more than size.  0, or -1 with errno (ENODEV: no such interface;
// EINVAL: a size the request cannot carry; the driver's own error).  In
// simulation the bytes are those of $SERVICE_SIM/.sim/wext/<ifname>.<request>
// (read only, not recorded; E2BIG when they are more than size).
int sys_wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out);

// ---------------------------------------------------------------- text
// vsnprintf into a std::string (the libraries' one formatter); "" for a
// null format or a formatting error.
std::string sys_vformat(const char* fmt, va_list ap);
// Address texts as inet_pton(3) reads them: a dotted IPv4 address (four
// decimal parts 0..255) into its value in host order, an IPv6 address into
// its 16 bytes.  False for anything else; out is then unchanged.
bool sys_parse_ipv4(const std::string& text, uint32_t* host_order);
bool sys_parse_ipv6(const std::string& text, unsigned char out[16]);

// ---------------------------------------------------------------- trace
// Appends one raw JSON object (already formatted, no newline) to the trace.
// Exposed so that the store and the helpers can record events of their
// own.  Does nothing in live mode.
void sys_trace(const std::string& json_object);
// JSON string literal of arbitrary bytes (quotes included).  Valid UTF-8 is
// kept; a byte that is not part of valid UTF-8 is written as the code point
// U+10FF00 + byte, which json_bytes_decode() turns back into the byte.
std::string json_quote(const std::string& bytes);
std::string json_bytes_encode(const std::string& bytes);
std::string json_bytes_decode(const std::string& utf8);
