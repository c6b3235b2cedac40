// Shared inner parts of the seam's backends; not for use above the seam.
#pragma once

#include "sys.h"

#include <string>
#include <vector>

namespace sysimpl {

// ---------------------------------------------------------------- paths
// Router path to host path in simulation.  Symbolic links met on the way are
// followed inside the folder (an absolute target starts again at the
// folder), so neither ".." nor a link can lead out of it.  follow_last says
// whether a link in the last component is followed too (stat, open) or
// left as it is (lstat, unlink, rename, readlink).
std::string sim_map(const std::string& router_path, bool follow_last);
// The lexical form: "/", "." and ".." folded, no trailing "/".
std::string normalize(const std::string& path);
// True for a router path below /proc, /sys or /dev, whose writes the
// simulation records.
bool traced_path(const std::string& router_path);
std::string base_name(const std::string& path);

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
void trace(JsonLine& line);

// Host helpers shared by both backends (they act on host paths).
bool read_host_file(const std::string& host_path, std::string* out);
int write_host_file(const std::string& host_path, const std::string& data,
                    mode_t mode, bool append);
int mkdir_host_p(const std::string& host_path, mode_t mode);
int remove_host_tree(const std::string& host_path);

// ---------------------------------------------------------------- backends
int live_exec(const std::vector<std::string>& argv, const ExecOptions& opt,
              pid_t* pid);
int live_exec_output(const std::vector<std::string>& argv, std::string* out);
int live_shell(const std::string& cmd);
std::vector<pid_t> live_pidof_all(const std::string& name);
int live_killall(const std::string& name, int sig);
int live_kill(pid_t pid, int sig);
void live_usleep(unsigned long usec);
int live_mount(const std::string& source, const std::string& target,
               const std::string& fstype, unsigned long flags,
               const std::string& data);
int live_umount(const std::string& target);
int live_mknod(const std::string& path, mode_t mode, dev_t dev);
void live_syslog(int priority, const std::string& tag, const std::string& msg);
void live_debug(int level, const std::string& msg, bool emit);

int sim_exec(const std::vector<std::string>& argv, const ExecOptions& opt,
             pid_t* pid, std::string* out);
int sim_shell(const std::string& cmd);
std::vector<pid_t> sim_pidof_all(const std::string& name);
int sim_killall(const std::string& name, int sig);
int sim_kill(pid_t pid, int sig);
int sim_mount(const std::string& source, const std::string& target,
              const std::string& fstype, unsigned long flags,
              const std::string& data);
int sim_umount(const std::string& target);
int sim_mknod(const std::string& path, mode_t mode, dev_t dev);
void sim_syslog(int priority, const std::string& tag, const std::string& msg);
void sim_debug(int level, const std::string& msg);

}  // namespace sysimpl
