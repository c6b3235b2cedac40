// Inner parts of the seam: the backend interface, its two implementations
// and the helpers they share.  Not for use above the seam (tests of the seam
// may include it).
//
// sys_init()/sys_select() choose one backend per process (or per folder
// switch); every sys_* call of sys.h forwards to it.  The live backend acts
// on the running system; the simulation backend maps paths into its folder,
// records effects in the folder's trace and models processes and the
// network there.  All the state of a backend is in its object: a switch of
// folder makes a new one, and nothing of the old folder is kept.
#pragma once

#include "sys.h"

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

namespace sysimpl {

// ---------------------------------------------------------------- paths
// The non-empty components of a path, in order.
std::vector<std::string> split_path(const std::string& path);
// The lexical form: "/", "." and ".." folded, no trailing "/".
std::string normalize(const std::string& path);
// True for a router path below /proc, /sys or /dev, whose writes the
// simulation records.
bool traced_path(const std::string& router_path);
std::string base_name(const std::string& path);

// ---------------------------------------------------------------- network names
// A name the kernel could know: 1..15 bytes, no "/" and not "." or "..".
bool plausible_ifname(const std::string& name);
// "00:11:22:33:44:55" (lower case) and back.
std::string mac_text(const unsigned char mac[6]);
bool parse_mac(const std::string& text, unsigned char mac[6]);

// ---------------------------------------------------------------- trace
// Builds one trace line in the order the fields are added ("op" first).
class JsonLine {
public:
    explicit JsonLine(const char* op);
    JsonLine& str(const char* key, const std::string& value);
    JsonLine& num(const char* key, long long value);
    JsonLine& boolean(const char* key, bool value);
    JsonLine& strs(const char* key, const std::vector<std::string>& values);
    JsonLine& raw(const char* key, const std::string& json);
    const std::string& text();

private:
    void key(const char* k);
    std::string s_;
    bool closed_ = false;
};

// ---------------------------------------------------------------- host files
// Helpers shared by both backends; they act on host paths.
bool read_host_file(const std::string& host_path, std::string* out);
// The rest of an open file, read to its end.
bool read_host_fd(int fd, std::string* out);
int write_host_file(const std::string& host_path, const std::string& data, mode_t mode, bool append);
int write_all(int fd, const std::string& data);
int mkdir_host_p(const std::string& host_path, mode_t mode);
// Removes host_path and, for a folder, everything in it.  A link, at the
// top or inside, is removed itself and never followed (folders are opened
// from their parent with O_NOFOLLOW); only the parent path is resolved.
int remove_host_tree(const std::string& host_path);
// Every entry name of an open directory stream ("." and ".." left out).  A
// read error is an error (-1, errno set), never taken for the end of the
// directory.
int read_dir_names(DIR* d, std::vector<std::string>* names);

// ---------------------------------------------------------------- backends
class Backend {
public:
    virtual ~Backend() = default;

    // Paths: the host path of a router path.  follow_last says whether a
    // link in the last component is followed (stat, open) or left as it is
    // (lstat, unlink, rename, readlink); "" when the path cannot be mapped.
    virtual std::string map(const std::string& router_path, bool follow_last) = 0;
    // Whether writes to this router path are recorded in the trace.
    virtual bool records_writes(const std::string& router_path) = 0;
    // Appends one JSON object to the trace (nothing where there is none).
    virtual void trace(const std::string& json_object) = 0;

    // Processes.  argv is not empty and argv[0] not empty; names are not
    // empty (sys.cpp checks both).
    virtual int exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) = 0;
    virtual int exec_output(const std::vector<std::string>& argv, std::string* out) = 0;
    virtual int shell(const std::string& cmd) = 0;
    virtual std::vector<pid_t> pidof_all(const std::string& name) = 0;
    virtual int killall(const std::string& name, int sig) = 0;
    virtual int kill(pid_t pid, int sig) = 0;
    virtual void usleep(unsigned long usec) = 0;

    // Kernel.
    virtual int mount(const std::string& source, const std::string& target, const std::string& fstype,
        unsigned long flags, const std::string& data) = 0;
    virtual int umount(const std::string& target) = 0;
    virtual int mknod(const std::string& path, mode_t mode, dev_t dev) = 0;
    virtual long long time() = 0;
    virtual int clock_settime(long long seconds) = 0;
    virtual int console_loglevel(int level) = 0;
    virtual int sethostname(const std::string& name) = 0;

    // Environment, randomness, local time, detached work.
    virtual std::string getenv(const std::string& name) = 0;
    virtual int setenv(const std::string& name, const std::string& value) = 0;
    virtual int random(void* buf, size_t len) = 0;
    virtual bool localtime(long long t, struct tm* out) = 0;
    virtual int detached(int (*fn)(void*), void* arg) = 0;

    // Logging.  decide is asked only by a backend that filters debug lines.
    virtual void syslog(int priority, const std::string& tag, const std::string& msg) = 0;
    virtual void debug(int level, const std::string& msg, bool emit) = 0;
    virtual void debug_filtered(
        int level, const std::string& msg, bool (*decide)(int, const std::string&)) = 0;

    // Network.
    virtual bool if_exists(const std::string& ifname) = 0;
    virtual int if_up(const std::string& ifname, bool up) = 0;
    virtual int if_get_flags(const std::string& ifname, int* flags) = 0;
    virtual int if_set_flags(const std::string& ifname, int flags) = 0;
    virtual int if_set_addr(
        const std::string& ifname, const std::string& addr, const std::string& netmask) = 0;
    virtual int if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) = 0;
    virtual int if_set_mtu(const std::string& ifname, int mtu) = 0;
    virtual int if_get_mtu(const std::string& ifname) = 0;
    virtual int if_set_txqlen(const std::string& ifname, int len) = 0;
    virtual int if_get_txqlen(const std::string& ifname) = 0;
    virtual int if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) = 0;
    virtual int if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) = 0;
    virtual std::vector<std::string> if_list() = 0;
    virtual int br_add(const std::string& bridge) = 0;
    virtual int br_del(const std::string& bridge) = 0;
    virtual int br_addif(const std::string& bridge, const std::string& ifname) = 0;
    virtual int br_delif(const std::string& bridge, const std::string& ifname) = 0;
    virtual int route(bool add, const std::string& ifname, int metric, const std::string& dest,
        const std::string& gateway, const std::string& netmask) = 0;
    virtual int wiphy_info(const std::string& phy, WiphyInfo* out) = 0;
    virtual int nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) = 0;
    virtual int wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) = 0;
};

// The running system (sys_live.cpp, sys_live_net.cpp, sys_live_nl80211.cpp,
// sys_live_wext.cpp).
class LiveBackend final : public Backend {
public:
    std::string map(const std::string& router_path, bool follow_last) override;
    bool records_writes(const std::string& router_path) override;
    void trace(const std::string& json_object) override;

    int exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) override;
    int exec_output(const std::vector<std::string>& argv, std::string* out) override;
    int shell(const std::string& cmd) override;
    std::vector<pid_t> pidof_all(const std::string& name) override;
    int killall(const std::string& name, int sig) override;
    int kill(pid_t pid, int sig) override;
    void usleep(unsigned long usec) override;

    int mount(const std::string& source, const std::string& target, const std::string& fstype,
        unsigned long flags, const std::string& data) override;
    int umount(const std::string& target) override;
    int mknod(const std::string& path, mode_t mode, dev_t dev) override;
    long long time() override;
    int clock_settime(long long seconds) override;
    int console_loglevel(int level) override;
    int sethostname(const std::string& name) override;

    std::string getenv(const std::string& name) override;
    int setenv(const std::string& name, const std::string& value) override;
    int random(void* buf, size_t len) override;
    bool localtime(long long t, struct tm* out) override;
    int detached(int (*fn)(void*), void* arg) override;

    void syslog(int priority, const std::string& tag, const std::string& msg) override;
    void debug(int level, const std::string& msg, bool emit) override;
    void debug_filtered(int level, const std::string& msg, bool (*decide)(int, const std::string&)) override;

    bool if_exists(const std::string& ifname) override;
    int if_up(const std::string& ifname, bool up) override;
    int if_get_flags(const std::string& ifname, int* flags) override;
    int if_set_flags(const std::string& ifname, int flags) override;
    int if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) override;
    int if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) override;
    int if_set_mtu(const std::string& ifname, int mtu) override;
    int if_get_mtu(const std::string& ifname) override;
    int if_set_txqlen(const std::string& ifname, int len) override;
    int if_get_txqlen(const std::string& ifname) override;
    int if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) override;
    int if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) override;
    std::vector<std::string> if_list() override;
    int br_add(const std::string& bridge) override;
    int br_del(const std::string& bridge) override;
    int br_addif(const std::string& bridge, const std::string& ifname) override;
    int br_delif(const std::string& bridge, const std::string& ifname) override;
    int route(bool add, const std::string& ifname, int metric, const std::string& dest,
        const std::string& gateway, const std::string& netmask) override;
    int wiphy_info(const std::string& phy, WiphyInfo* out) override;
    int nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) override;
    int wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) override;
};

// The simulation folder (sys_sim.cpp, sys_sim_net.cpp, sys_sim_wifi.cpp).
class SimBackend final : public Backend {
public:
    // root: the absolute folder, without a trailing "/".
    explicit SimBackend(std::string root);

    const std::string& root() const { return root_; }
    // $root/.sim, the simulation's own files.
    std::string sim_dir() const { return root_ + "/.sim"; }
    // Appends a built line to the trace.
    void record(JsonLine& line) { trace(line.text()); }

    std::string map(const std::string& router_path, bool follow_last) override;
    bool records_writes(const std::string& router_path) override;
    void trace(const std::string& json_object) override;

    int exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) override;
    int exec_output(const std::vector<std::string>& argv, std::string* out) override;
    int shell(const std::string& cmd) override;
    std::vector<pid_t> pidof_all(const std::string& name) override;
    int killall(const std::string& name, int sig) override;
    int kill(pid_t pid, int sig) override;
    void usleep(unsigned long usec) override;

    int mount(const std::string& source, const std::string& target, const std::string& fstype,
        unsigned long flags, const std::string& data) override;
    int umount(const std::string& target) override;
    int mknod(const std::string& path, mode_t mode, dev_t dev) override;
    long long time() override;
    int clock_settime(long long seconds) override;
    int console_loglevel(int level) override;
    int sethostname(const std::string& name) override;

    std::string getenv(const std::string& name) override;
    int setenv(const std::string& name, const std::string& value) override;
    int random(void* buf, size_t len) override;
    bool localtime(long long t, struct tm* out) override;
    int detached(int (*fn)(void*), void* arg) override;

    void syslog(int priority, const std::string& tag, const std::string& msg) override;
    void debug(int level, const std::string& msg, bool emit) override;
    void debug_filtered(int level, const std::string& msg, bool (*decide)(int, const std::string&)) override;

    bool if_exists(const std::string& ifname) override;
    int if_up(const std::string& ifname, bool up) override;
    int if_get_flags(const std::string& ifname, int* flags) override;
    int if_set_flags(const std::string& ifname, int flags) override;
    int if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) override;
    int if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) override;
    int if_set_mtu(const std::string& ifname, int mtu) override;
    int if_get_mtu(const std::string& ifname) override;
    int if_set_txqlen(const std::string& ifname, int len) override;
    int if_get_txqlen(const std::string& ifname) override;
    int if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) override;
    int if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) override;
    std::vector<std::string> if_list() override;
    int br_add(const std::string& bridge) override;
    int br_del(const std::string& bridge) override;
    int br_addif(const std::string& bridge, const std::string& ifname) override;
    int br_delif(const std::string& bridge, const std::string& ifname) override;
    int route(bool add, const std::string& ifname, int metric, const std::string& dest,
        const std::string& gateway, const std::string& netmask) override;
    int wiphy_info(const std::string& phy, WiphyInfo* out) override;
    int nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) override;
    int wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) override;

private:
    int run(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid, std::string* out);

    std::string root_;
    // Variables set by sys_setenv in this process, the latest last.
    std::vector<std::pair<std::string, std::string>> env_;
    // The random stream: seeded from .sim/seed on first use.
    bool seeded_ = false;
    unsigned long long random_state_ = 0;
    // A trace line could not be written (said once on standard error).
    bool trace_failed_ = false;
};

// The radios' interfaces in the simulation's network model
// (sys_sim_wifi.cpp): what a run of "iw" that returned 0 adds or deletes,
// and the interfaces a radio takes with it when its driver is unloaded.
void sim_wifi_effects(SimBackend& b, const std::vector<std::string>& argv);
void sim_wifi_phy_removed(SimBackend& b, const std::string& phy);

// The backend chosen for this process (chosen on first use when
// sys_init() was not called).
Backend& backend();

}  // namespace sysimpl
