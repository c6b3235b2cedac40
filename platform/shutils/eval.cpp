// Program runners, shell lines and process calls.
//
// A program runs from its argument vector: every word reaches it as one
// argument, whatever it holds.  Only sysprintf/kx_system go through the
// shell, and their callers quote every foreign value with sh_quote.
#include "shutils.h"

#include <cerrno>
#include <cstring>

namespace {

// The command line as one readable log line.  Words that the shell would
// take apart are shown quoted; control bytes are escaped so that a word
// cannot start a new log line.
std::string command_line(const std::vector<std::string>& argv) {
    static const char plain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=@%+,-";
    std::string line;
    for (const auto& word : argv) {
        if (!line.empty()) line.push_back(' ');
        bool is_plain = !word.empty() && word.find_first_not_of(plain) == std::string::npos;
        line += is_plain ? word : sh_quote(log_safe(word, 256));
    }
    return line;
}

// Fills the output settings from a redirection: ">file" truncates,
// ">>file" appends, a plain name truncates.
void set_output(ExecOptions* opt, const char* path) {
    if (!path) return;
    const char* p = path;
    if (std::strncmp(p, ">>", 2) == 0) {
        opt->append = true;
        p += 2;
    } else if (*p == '>') {
        p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    opt->output = p;
    if (opt->output.empty()) opt->append = false;
}

}  // namespace

int _evalpid(const std::vector<std::string>& argv, const char* path, int timeout, int* ppid) {
    if (argv.empty() || argv[0].empty()) return -1;
    ExecOptions opt;
    set_output(&opt, path);
    if (ppid) {
        opt.wait = false;
        pid_t pid = -1;
        int rc = sys_exec(argv, opt, &pid);
        *ppid = rc == 0 ? static_cast<int>(pid) : -1;
        return rc;
    }
    opt.timeout = timeout > 0 ? timeout : 0;
    return sys_exec(argv, opt);
}

int _log_evalpid(const std::vector<std::string>& argv, const char* path, int timeout, int* ppid) {
    (void)timeout;  // a launch is not waited for, so there is nothing to time
    if (argv.empty() || argv[0].empty()) return -1;
    // Command lines may carry secrets: they go to the debug trace only.
    kx_debug(1, "%s", command_line(argv).c_str());
    ExecOptions opt;
    set_output(&opt, path);
    opt.wait = false;
    pid_t pid = -1;
    int rc = sys_exec(argv, opt, &pid);
    if (ppid) *ppid = rc == 0 ? static_cast<int>(pid) : -1;
    if (rc != 0) {
        kx_loginfo(log_safe(argv[0]).c_str(), "could not be started: %s", std::strerror(errno));
        return -1;
    }
    return 0;
}

int eval_argv(const std::vector<std::string>& argv) { return _evalpid(argv, nullptr, 0, nullptr); }

int eval_argv_silence(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    ExecOptions opt;
    opt.silence = true;
    return sys_exec(argv, opt);
}

int log_eval_argv(const std::vector<std::string>& argv) { return _log_evalpid(argv, nullptr, 0, nullptr); }

int sysprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string cmd = kx_vsprintf(fmt, ap);
    va_end(ap);
    return kx_system(cmd);
}

int kx_system(const std::string& command) { return sys_shell(command); }

std::string sh_quote(const std::string& word) {
    // A shell word ends at a NUL as every C consumer would; cutting there
    // keeps the closing quote in the line.
    size_t len = word.find('\0');
    if (len == std::string::npos) len = word.size();
    std::string out;
    out.reserve(len + 2);
    out.push_back('\'');
    for (size_t i = 0; i < len; i++) {
        if (word[i] == '\'') out += "'\\''";
        else out.push_back(word[i]);
    }
    out.push_back('\'');
    return out;
}

pid_t pidof(const std::string& name) {
    if (name.empty()) return -1;
    pid_t pid = sys_pidof(name);
    return pid > 0 ? pid : -1;
}

int killall(const std::string& name, int sig) {
    if (name.empty()) return -1;
    return sys_killall(name, sig) > 0 ? 0 : -1;
}

bool pidfile_pid(const std::string& path, pid_t* pid, std::string* text) {
    std::string t;
    if (!sys_read_file(path, &t)) return false;
    chomp(&t);
    if (text) *text = t;
    long v = 0;
    if (!decimal_value(t, 2, 4194304, &v)) return false;
    *pid = static_cast<pid_t>(v);
    return true;
}

bool pid_is(pid_t pid, const std::string& name) {
    for (pid_t p : sys_pidof_all(name))
        if (p == pid) return true;
    return false;
}
