// Simulation backend: the mapping of paths into the folder, the trace, and
// programs, shell lines, signals, mounts, device nodes, clock, environment,
// randomness, local time and log lines.  Effects are recorded in the trace,
// and processes are modelled by a table in the simulation folder
// ($SERVICE_SIM/.sim/processes).  The network model is in sys_sim_net.cpp.
#include "sys_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>

namespace sysimpl {

namespace {

using nlohmann::json;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The simulation's own files (.sim/NAME, the trace, the model's files) are
// found as the program's paths are: through the folder's mapping, so a link
// planted in their place is followed inside the folder, never out of it.
std::string own(SimBackend& b, const std::string& router_path) { return b.map(router_path, true); }

// Opens one of them.  The folders on the way are mapped; the file itself is
// opened without following a link, and only when it is one (ELOOP) is the
// link resolved, inside the folder, and the target opened the same way.  So
// a file that is no link costs no more than its folders' mapping, and a link
// put in place after the mapping is never followed.
int open_own(SimBackend& b, const std::string& router_path, int flags, mode_t mode = 0644) {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    std::string host = b.map(router_path, false);
    int fd = host.empty() ? -1 : open(host.c_str(), flags, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    host = b.map(router_path, true);
    if (host.empty()) return -1;
    return open(host.c_str(), flags, mode);
}

bool read_own(SimBackend& b, const std::string& router_path, std::string* out) {
    UniqueFd fd(open_own(b, router_path, O_RDONLY));
    return fd && read_host_fd(fd.get(), out);
}

// Writes one of them whole (made with mode 0644 when missing).
int write_own(SimBackend& b, const std::string& router_path, const std::string& text, bool append = false) {
    UniqueFd fd(open_own(b, router_path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)));
    if (!fd || write_all(fd.get(), text) != 0) return -1;
    return close(fd.release()) == 0 ? 0 : -1;
}

// A list of names, one per line; blank lines and "#" comments skipped.
std::vector<std::string> name_list(SimBackend& b, const std::string& file) {
    std::vector<std::string> names;
    std::string text;
    if (!read_own(b, "/.sim/" + file, &text)) return names;
    for (auto& l : lines_of(text)) {
        std::string t = trim(l);
        if (!t.empty() && t[0] != '#') names.push_back(t);
    }
    return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ---------------------------------------------------------------- exit rules

struct Outcome {
    int status = 0;
    std::string stdout_text;
};

// First matching line of .sim/exits.jsonl, for a program run (argv) or a
// shell line (shell != nullptr).
Outcome find_outcome(SimBackend& b, const std::vector<std::string>* argv, const std::string* shell) {
    Outcome res;
    std::string text;
    if (!read_own(b, "/.sim/exits.jsonl", &text)) return res;
    std::vector<std::string> enc;
    if (argv)
        for (auto& a : *argv) enc.push_back(json_bytes_encode(a));
    for (auto& l : lines_of(text)) {
        if (trim(l).empty()) continue;
        json rule = json::parse(l, nullptr, false);
        if (!rule.is_object()) continue;
        if (shell) {
            auto it = rule.find("shell");
            if (it == rule.end() || !it->is_string() || it->get<std::string>() != json_bytes_encode(*shell))
                continue;
        } else {
            auto it = rule.find("program");
            if (it == rule.end() || !it->is_string()) continue;
            std::string prog = it->get<std::string>();
            if (prog != enc[0] && prog != base_name(enc[0])) continue;
            auto args = rule.find("args");
            if (args != rule.end()) {
                if (!args->is_array() || args->size() != enc.size() - 1) continue;
                bool same = true;
                for (size_t i = 0; i < args->size() && same; i++)
                    same = (*args)[i].is_string() && (*args)[i].get<std::string>() == enc[i + 1];
                if (!same) continue;
            }
        }
        auto st = rule.find("status");
        if (st != rule.end() && st->is_number_integer()) res.status = st->get<int>();
        auto so = rule.find("stdout");
        if (so != rule.end() && so->is_string()) res.stdout_text = json_bytes_decode(so->get<std::string>());
        return res;
    }
    return res;
}

// ---------------------------------------------------------------- daemons

// Programs that put themselves in the background when run and waited for:
// always, only with a given option (only), or unless one of the listed
// foreground options is given.
struct Daemonizer {
    const char* name;
    const char* only;
    const char* fg[4];
};

const Daemonizer kDaemonizers[] = {
    {"dnsmasq", nullptr, {"-d", "-k", "--keep-in-foreground", "--no-daemon"}},
    {"syslogd", nullptr, {"-n", nullptr, nullptr, nullptr}},
    {"klogd", nullptr, {"-n", nullptr, nullptr, nullptr}},
    {"dropbear", nullptr, {"-F", nullptr, nullptr, nullptr}},
    {"httpd", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"telnetd", nullptr, {"-F", nullptr, nullptr, nullptr}},
    {"cron", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"crond", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"radvd", nullptr, {"-n", "--nodaemon", nullptr, nullptr}},
    {"inadyn", nullptr, {"-n", "--foreground", nullptr, nullptr}},
    {"pppd", nullptr, {"nodetach", "-detach", nullptr, nullptr}},
    {"xl2tpd", nullptr, {"-D", nullptr, nullptr, nullptr}},
    {"pptpd", nullptr, {"-f", "--fg", nullptr, nullptr}},
    {"pppoe-server", nullptr, {"-F", nullptr, nullptr, nullptr}},
    {"snmpd", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"dhcp6c", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"dhcp6s", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"dhcpfwd", nullptr, {"-n", nullptr, nullptr, nullptr}},
    {"igmpproxy", nullptr, {"-d", "-n", nullptr, nullptr}},
    {"olsrd", nullptr, {"-nofork", nullptr, nullptr, nullptr}},
    {"chilli", nullptr, {"-f", "--fg", nullptr, nullptr}},
    {"wifidog", nullptr, {"-f", nullptr, nullptr, nullptr}},
    {"miniupnpd", nullptr, {"-d", nullptr, nullptr, nullptr}},
    {"udhcpc", nullptr, {"-f", "-q", "--foreground", "--quit"}},
    {"hostapd", "-B", {nullptr, nullptr, nullptr, nullptr}},
    {"wpa_supplicant", "-B", {nullptr, nullptr, nullptr, nullptr}},
    {"openvpn", "--daemon", {nullptr, nullptr, nullptr, nullptr}},
    {"zebra", "-d", {nullptr, nullptr, nullptr, nullptr}},
    {"ripd", "-d", {nullptr, nullptr, nullptr, nullptr}},
    {"ripngd", "-d", {nullptr, nullptr, nullptr, nullptr}},
    {"ospfd", "-d", {nullptr, nullptr, nullptr, nullptr}},
    {"ospf6d", "-d", {nullptr, nullptr, nullptr, nullptr}},
    {"bgpd", "-d", {nullptr, nullptr, nullptr, nullptr}},
};

bool has_arg(const std::vector<std::string>& argv, const char* word) {
    for (size_t i = 1; i < argv.size(); i++)
        if (argv[i] == word) return true;
    return false;
}

bool self_daemonizing(SimBackend& b, const std::vector<std::string>& argv) {
    std::string name = base_name(argv[0]);
    if (listed(name_list(b, "daemons"), name)) return true;
    for (auto& d : kDaemonizers) {
        if (name != d.name) continue;
        if (d.only) return has_arg(argv, d.only);
        for (const char* f : d.fg)
            if (f && has_arg(argv, f)) return false;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- processes

struct Proc {
    pid_t pid = 0;
    std::string name;
    std::string argv_json;
};

// The process table under an flock of the table file, read on open and
// written back (in place, so the lock stays on the same file) by save().
class Table {
public:
    Table(SimBackend& b, bool write) : b_(b), write_(write) {
        if (write) {
            mkdir_host_p(own(b_, "/.sim"), 0755);
            fd_ = UniqueFd(open_own(b_, "/.sim/processes", O_RDWR | O_CREAT));
        } else {
            fd_ = UniqueFd(open_own(b_, "/.sim/processes", O_RDONLY));
        }
        if (!fd_) return;
        while (flock(fd_.get(), write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = pread(fd_.get(), buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
            text.append(buf, static_cast<size_t>(n));
        for (auto& l : lines_of(text)) {
            size_t t1 = l.find('\t');
            std::string pid_text = trim(l.substr(0, t1));
            if (pid_text.empty() || t1 == std::string::npos) continue;
            char* end = nullptr;
            long pid = strtol(pid_text.c_str(), &end, 10);
            if (*end || pid <= 0) continue;
            size_t t2 = l.find('\t', t1 + 1);
            Proc p;
            p.pid = static_cast<pid_t>(pid);
            p.name = trim(l.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1));
            p.argv_json = t2 == std::string::npos ? "[]" : trim(l.substr(t2 + 1));
            procs.push_back(p);
        }
    }

    // Next free pid: above every pid in the table and every pid given
    // before (.sim/last_pid), from 1000 up.
    pid_t new_pid() {
        long last = 999;
        std::string text;
        if (read_own(b_, "/.sim/last_pid", &text)) {
            long v = strtol(text.c_str(), nullptr, 10);
            last = std::max(last, v);
        }
        for (auto& p : procs) last = std::max(last, static_cast<long>(p.pid));
        pid_t pid = static_cast<pid_t>(last + 1);
        write_own(b_, "/.sim/last_pid", std::to_string(pid) + "\n");
        return pid;
    }

    void save() {
        if (!fd_ || !write_) return;
        std::string text;
        for (auto& p : procs) text += std::to_string(p.pid) + "\t" + p.name + "\t" + p.argv_json + "\n";
        if (ftruncate(fd_.get(), 0) != 0) return;
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = pwrite(fd_.get(), text.data() + off, text.size() - off, static_cast<off_t>(off));
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }

    std::vector<Proc> procs;

private:
    SimBackend& b_;
    bool write_;
    UniqueFd fd_;
};

std::string argv_json(const std::vector<std::string>& argv) {
    std::string s = "[";
    for (size_t i = 0; i < argv.size(); i++) {
        if (i) s += ',';
        s += json_quote(argv[i]);
    }
    return s + "]";
}

pid_t add_process(SimBackend& b, const std::vector<std::string>& argv) {
    Table table(b, true);
    pid_t pid = table.new_pid();
    // Names with a tab or line break could not be stored in one line.
    std::string name = base_name(argv[0]);
    for (char& c : name)
        if (c == '\t' || c == '\n') c = ' ';
    table.procs.push_back({pid, name, argv_json(argv)});
    table.save();
    return pid;
}

// Whether sig ends a process of this name.
bool ends(const std::string& name, int sig, const std::vector<std::string>& ignoring) {
    if (sig == SIGKILL) return true;
    if (sig == SIGTERM || sig == SIGINT || sig == SIGQUIT) return !listed(ignoring, name);
    return false;
}

const char* priority_name(int priority) {
    static const char* const names[] = {
        "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return names[LOG_PRI(priority)];
}

std::string without_line_end(const std::string& msg) {
    std::string m = msg;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return m;
}

// ---------------------------------------------------------------- kernel modules
//
// The loaders (modprobe, insmod, rmmod) keep /proc/modules of the folder up
// to date when the folder has /proc, and a load applies what the test table
// .sim/module_effects says the module makes: Ethernet interfaces in the
// network model and radios below /sys/class/ieee80211.  An unload removes
// what the table gives the module.  Lines of the table:
//
//   <module> net <ifname> [<mac>]
//   <module> phy <phyN> [<mac>]
//
// Names are compared as the kernel lists them ("-" read as "_").

std::string module_canonical(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// "/lib/modules/x/e1000e.ko.xz" and "e1000e" both name e1000e.
std::string module_of_arg(const std::string& arg) {
    std::string name = base_name(arg);
    for (const char* ext : {".xz", ".gz", ".zst"})
        if (name.size() > strlen(ext) && name.compare(name.size() - strlen(ext), strlen(ext), ext) == 0)
            name.resize(name.size() - strlen(ext));
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0) name.resize(name.size() - 3);
    return module_canonical(name);
}

// The modules a loader run loads (*unload false) or unloads (true).
bool module_run(const std::vector<std::string>& argv, std::vector<std::string>* names, bool* unload) {
    const std::string prog = base_name(argv[0]);
    if (prog != "modprobe" && prog != "insmod" && prog != "rmmod") return false;
    std::vector<std::string> words;
    bool remove = prog == "rmmod", all = false;
    for (size_t i = 1; i < argv.size(); i++) {
        const std::string& a = argv[i];
        if (a.empty()) continue;
        if (a[0] == '-') {
            if (prog == "modprobe" && (a == "-r" || a == "--remove")) remove = true;
            if (prog == "modprobe" && (a == "-a" || a == "--all")) all = true;
            continue;
        }
        words.push_back(a);
    }
    if (words.empty()) return false;
    // Without -r or -a, modprobe and insmod take one module and then its
    // parameters.
    if (!remove && !all) words.resize(1);
    for (auto& w : words) names->push_back(module_of_arg(w));
    *unload = remove;
    return true;
}

struct ModuleEffect {
    std::string module;
    std::string kind;  // "net" or "phy"
    std::string name;
    std::string mac;
};

bool plain_sim_name(const std::string& n) {
    return !n.empty() && n.size() <= 15 && n != "." && n != ".." &&
           n.find_first_of("/ \t\n") == std::string::npos;
}

std::vector<ModuleEffect> module_effects(SimBackend& b) {
    std::vector<ModuleEffect> effects;
    std::string text;
    if (!read_own(b, "/.sim/module_effects", &text)) return effects;
    for (auto& l : lines_of(text)) {
        std::string t = trim(l);
        if (t.empty() || t[0] == '#') continue;
        std::vector<std::string> w;
        size_t i = 0;
        while (i < t.size()) {
            size_t b = t.find_first_not_of(" \t", i);
            if (b == std::string::npos) break;
            size_t e = t.find_first_of(" \t", b);
            if (e == std::string::npos) e = t.size();
            w.push_back(t.substr(b, e - b));
            i = e;
        }
        if (w.size() < 3 || (w[1] != "net" && w[1] != "phy") || !plain_sim_name(w[2])) continue;
        effects.push_back({module_canonical(w[0]), w[1], w[2], w.size() > 3 ? w[3] : ""});
    }
    return effects;
}

// A stable made-up MAC for an interface a module makes (locally
// administered, unicast).
std::string module_mac(const std::string& ifname) {
    uint32_t h = 2166136261u;
    for (unsigned char c : ifname) h = (h ^ c) * 16777619u;
    char buf[18];
    snprintf(buf, sizeof buf, "02:00:%02x:%02x:%02x:%02x", (h >> 24) & 0xff, (h >> 16) & 0xff,
        (h >> 8) & 0xff, h & 0xff);
    return buf;
}

// Removes what the model made at a router path: a link there goes, not
// what it leads to.
void remove_own(SimBackend& b, const std::string& router_path) {
    std::string host = b.map(router_path, false);
    if (!host.empty()) remove_host_tree(host);
}

void module_apply(SimBackend& b, const ModuleEffect& e, bool unload) {
    if (e.kind == "net") {
        const std::string dir = "/sys/class/net/" + e.name;
        if (unload) {
            remove_own(b, dir);
            return;
        }
        struct stat st;
        if (stat(own(b, dir).c_str(), &st) == 0) return;
        mkdir_host_p(own(b, dir), 0755);
        write_own(b, dir + "/address", (e.mac.empty() ? module_mac(e.name) : e.mac) + "\n");
        write_own(b, dir + "/mtu", "1500\n");
        write_own(b, dir + "/tx_queue_len", "1000\n");
        write_own(b, dir + "/flags", "0x1002\n");
        write_own(b, dir + "/operstate", "down\n");
        return;
    }
    const std::string dir = "/sys/class/ieee80211/" + e.name;
    if (unload) {
        sim_wifi_phy_removed(b, e.name);
        remove_own(b, dir);
        return;
    }
    std::string index = e.name.substr(e.name.find_first_of("0123456789") == std::string::npos
                                          ? e.name.size()
                                          : e.name.find_first_of("0123456789"));
    mkdir_host_p(own(b, dir), 0755);
    write_own(b, dir + "/index", (index.empty() ? "0" : index) + "\n");
    write_own(b, dir + "/name", e.name + "\n");
    write_own(b, dir + "/macaddress", (e.mac.empty() ? module_mac(e.name) : e.mac) + "\n");
}

void module_model(SimBackend& b, const std::vector<std::string>& argv) {
    std::vector<std::string> names;
    bool unload = false;
    if (argv.empty() || !module_run(argv, &names, &unload)) return;

    struct stat st;
    if (stat(own(b, "/proc").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // One loader at a time rewrites the list.
        mkdir_host_p(own(b, "/.sim"), 0755);
        UniqueFd lock(open_own(b, "/.sim/modules.lock", O_RDWR | O_CREAT));
        if (lock)
            while (flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        std::string text;
        read_own(b, "/proc/modules", &text);
        std::vector<std::string> lines;
        for (auto& l : lines_of(text))
            if (!trim(l).empty()) lines.push_back(l);
        for (const auto& name : names) {
            auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return module_canonical(l.substr(0, l.find_first_of(" \t"))) == name;
            });
            if (unload && it != lines.end()) lines.erase(it);
            else if (!unload && it == lines.end()) lines.push_back(name + " 16384 0 - Live 0x00000000");
        }
        std::string out;
        for (auto& l : lines) out += l + "\n";
        write_own(b, "/proc/modules", out);
    }

    const auto effects = module_effects(b);
    for (const auto& name : names)
        for (const auto& e : effects)
            if (e.module == name) module_apply(b, e, unload);
}

}  // namespace

int SimBackend::run(
    const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid, std::string* out) {
    JsonLine line("exec");
    line.strs("argv", argv).boolean("wait", opt.wait || out != nullptr);
    if (!opt.output.empty()) {
        line.str("output", opt.output);
        if (opt.append) line.boolean("append", true);
    }
    record(line);

    Outcome oc = find_outcome(*this, &argv, nullptr);
    if (oc.status == 0) {
        module_model(*this, argv);
        sim_wifi_effects(*this, argv);
    }
    // The output file is opened before the program runs: one that cannot
    // be written fails the run, as it does live.
    if (!opt.output.empty() && write_host_file(map(opt.output, true), oc.stdout_text, 0644, opt.append) != 0)
        return -1;
    if (out) *out = oc.stdout_text;
    if (!opt.wait && !out) {
        // A launch succeeds; a chosen non-zero status means the program
        // ended at once and so never shows in the table.
        pid_t p = oc.status == 0 ? add_process(*this, argv) : Table(*this, true).new_pid();
        if (pid) *pid = p;
        return 0;
    }
    if (oc.status == 0 && self_daemonizing(*this, argv)) {
        pid_t p = add_process(*this, argv);
        if (pid) *pid = p;
    }
    return oc.status;
}

int SimBackend::shell(const std::string& cmd) {
    JsonLine line("shell");
    line.str("cmd", cmd);
    record(line);
    Outcome oc = find_outcome(*this, nullptr, &cmd);
    std::string t = trim(cmd);
    if (oc.status == 0 && t.size() > 1 && t.back() == '&' && t[t.size() - 2] != '&') {
        t.pop_back();
        std::vector<std::string> words;
        size_t i = 0;
        while (i < t.size()) {
            size_t b = t.find_first_not_of(" \t\n", i);
            if (b == std::string::npos) break;
            size_t e = t.find_first_of(" \t\n", b);
            if (e == std::string::npos) e = t.size();
            words.push_back(t.substr(b, e - b));
            i = e;
        }
        // Leading variable assignments ("A=1 prog &") are not the program.
        size_t first = 0;
        while (first < words.size() && words[first].find('=') != std::string::npos && words[first][0] != '=')
            first++;
        if (first < words.size())
            add_process(
                *this, std::vector<std::string>(words.begin() + static_cast<long>(first), words.end()));
    }
    return oc.status;
}

std::vector<pid_t> SimBackend::pidof_all(const std::string& name) {
    std::string want = base_name(name);
    std::vector<pid_t> pids;
    Table table(*this, false);
    // The table holds simulated processes only: their pids are not the
    // host's, so the calling process (a real one) is never among them and
    // a simulated pid that happens to equal its real pid is still reported.
    for (auto& p : table.procs)
        if (p.name == want) pids.push_back(p.pid);
    return pids;
}

int SimBackend::killall(const std::string& name, int sig) {
    JsonLine line("killall");
    line.str("name", name).num("signal", sig);
    record(line);
    std::string want = base_name(name);
    auto ignoring = name_list(*this, "ignore_sigterm");
    Table table(*this, true);
    int count = 0;
    std::vector<Proc> kept;
    for (auto& p : table.procs) {
        if (p.name != want) {
            kept.push_back(p);
            continue;
        }
        count++;
        if (!ends(p.name, sig, ignoring)) kept.push_back(p);
    }
    if (count == 0) {
        errno = ESRCH;
        return -1;
    }
    table.procs = std::move(kept);
    table.save();
    return count;
}

int SimBackend::kill(pid_t pid, int sig) {
    JsonLine line("kill");
    line.num("pid", pid).num("signal", sig);
    record(line);
    // Process groups, every process, and init: nothing to model.
    if (pid <= 1) return 0;
    auto ignoring = name_list(*this, "ignore_sigterm");
    Table table(*this, true);
    for (auto it = table.procs.begin(); it != table.procs.end(); ++it) {
        if (it->pid != pid) continue;
        if (ends(it->name, sig, ignoring)) {
            table.procs.erase(it);
            table.save();
        }
        return 0;
    }
    errno = ESRCH;
    return -1;
}

int SimBackend::mount(const std::string& source, const std::string& target, const std::string& fstype,
    unsigned long flags, const std::string& data) {
    JsonLine line("mount");
    line.str("source", source)
        .str("target", target)
        .str("fstype", fstype)
        .num("flags", static_cast<long long>(flags))
        .str("data", data);
    record(line);
    return 0;
}

int SimBackend::umount(const std::string& target) {
    JsonLine line("umount");
    line.str("target", target);
    record(line);
    return 0;
}

int SimBackend::mknod(const std::string& path, mode_t mode, dev_t dev) {
    JsonLine line("mknod");
    line.str("path", path).num("mode", mode).num("major", major(dev)).num("minor", minor(dev));
    record(line);
    // An empty file stands for the node, so later file calls on it work.
    std::string host = map(path, false);
    size_t slash = host.rfind('/');
    if (slash != std::string::npos && slash > 0) mkdir_host_p(host.substr(0, slash), 0755);
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}

void SimBackend::syslog(int priority, const std::string& tag, const std::string& msg) {
    JsonLine line("syslog");
    line.str("priority", priority_name(priority)).str("tag", tag).str("msg", without_line_end(msg));
    record(line);
}

void SimBackend::debug(int level, const std::string& msg, bool /*emit*/) {
    JsonLine line("debug");
    line.num("level", level).str("msg", without_line_end(msg));
    record(line);
}

void SimBackend::debug_filtered(int level, const std::string& msg, bool (*)(int, const std::string&)) {
    debug(level, msg, true);
}

// ---------------------------------------------------------------- folder and trace

SimBackend::SimBackend(std::string root) : root_(std::move(root)) {}

// Follows at most this many links in one mapping, as the kernel does.
constexpr int kMaxLinks = 40;

std::string SimBackend::map(const std::string& router_path, bool follow_last) {
    if (router_path.empty()) return router_path;
    // The simulated router runs from its root: a relative path is taken
    // below the folder too, never from the host's current folder.
    std::vector<std::string> parts = split_path(router_path);
    std::vector<std::string> done;
    int links = 0;
    // Components still to walk, the next one at the back.
    std::vector<std::string> todo(parts.rbegin(), parts.rend());
    auto host_of = [&](const std::vector<std::string>& parts) {
        std::string h = root_;
        for (auto& p : parts) h += "/" + p;
        return h;
    };
    while (!todo.empty()) {
        std::string part = todo.back();
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(part);
        if (todo.empty() && !follow_last) break;
        std::string cand = host_of(done);
        struct stat st;
        if (lstat(cand.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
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
        if (target[0] == '/') done.clear();
        auto tparts = split_path(target);
        for (auto it = tparts.rbegin(); it != tparts.rend(); ++it) todo.push_back(*it);
    }
    return host_of(done);
}

bool SimBackend::records_writes(const std::string& router_path) { return traced_path(router_path); }

void SimBackend::trace(const std::string& json_object) {
    int saved = errno;  // recording an effect leaves the effect's errno alone
    std::string file = root_ + "/trace.jsonl";
    // Found like any path of the folder: a link there leads inside it.  A
    // path that cannot be mapped (a loop) leaves errno ELOOP.
    int fd = open_own(*this, "/trace.jsonl", O_WRONLY | O_CREAT | O_APPEND);
    ssize_t n = -1;
    std::string line = json_object + "\n";
    if (fd >= 0) {
        // One write(2) per line: concurrent invocations never interleave.
        do {
            n = write(fd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n >= 0 && static_cast<size_t>(n) != line.size()) errno = EIO;
        close(fd);
    }
    if (n < 0 || static_cast<size_t>(n) != line.size()) {
        // A lost line would make the scenario lie: say so, once.
        if (!trace_failed_) fprintf(stderr, "simulation: %s: %s\n", file.c_str(), strerror(errno));
        trace_failed_ = true;
    }
    errno = saved;
}

// ---------------------------------------------------------------- programs

int SimBackend::exec(const std::vector<std::string>& argv, const ExecOptions& opt, pid_t* pid) {
    return run(argv, opt, pid, nullptr);
}

int SimBackend::exec_output(const std::vector<std::string>& argv, std::string* out) {
    std::string text;
    int status = run(argv, ExecOptions{}, nullptr, &text);
    if (out) *out = std::move(text);
    return status;
}

void SimBackend::usleep(unsigned long usec) {
    JsonLine line("sleep");
    line.num("usec", static_cast<long long>(usec));
    record(line);
}

// ---------------------------------------------------------------- kernel

long long SimBackend::time() {
    std::string text;
    if (read_own(*this, "/.sim/now", &text)) {
        char* end = nullptr;
        long long v = strtoll(text.c_str(), &end, 10);
        if (end != text.c_str()) return v;
    }
    return static_cast<long long>(::time(nullptr));
}

int SimBackend::clock_settime(long long seconds) {
    JsonLine line("clock");
    line.num("seconds", seconds);
    record(line);
    return 0;
}

int SimBackend::console_loglevel(int level) {
    JsonLine line("console_loglevel");
    line.num("level", level);
    record(line);
    return 0;
}

int SimBackend::sethostname(const std::string& name) {
    JsonLine line("hostname");
    line.str("name", name);
    record(line);
    struct stat st;
    if (stat(map("/proc/sys/kernel", true).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        write_own(*this, "/proc/sys/kernel/hostname", name + "\n");
    return 0;
}

// ---------------------------------------------------------------- environment

std::string SimBackend::getenv(const std::string& name) {
    for (auto it = env_.rbegin(); it != env_.rend(); ++it)
        if (it->first == name) return it->second;
    std::string text;
    if (!read_own(*this, "/.sim/env", &text)) return "";
    for (auto& line : lines_of(text))
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return line.substr(name.size() + 1);
    return "";
}

int SimBackend::setenv(const std::string& name, const std::string& value) {
    JsonLine line("setenv");
    line.str("name", name).str("value", value);
    record(line);
    env_.emplace_back(name, value);
    return 0;
}

int SimBackend::random(void* buf, size_t len) {
    if (!seeded_) {
        std::string text;
        if (read_own(*this, "/.sim/seed", &text)) random_state_ = strtoull(text.c_str(), nullptr, 10);
        seeded_ = true;
    }
    unsigned char* out = static_cast<unsigned char*>(buf);
    for (size_t i = 0; i < len; i++) {
        // splitmix64
        unsigned long long z = (random_state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        out[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
    return 0;
}

bool SimBackend::localtime(long long t, struct tm* out) {
    std::string tz = getenv("TZ");
    if (tz.empty()) {
        read_host_file(map("/etc/TZ", true), &tz);
        tz = trim(tz);
    }
    if (tz.empty()) tz = "UTC0";
    // The C library reads the zone from the process's TZ: set it for this
    // one conversion, then give the host's back.
    const char* old = ::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", tz.c_str(), 1);
    tzset();
    time_t tt = static_cast<time_t>(t);
    bool ok = localtime_r(&tt, out) != nullptr;
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    return ok;
}

int SimBackend::detached(int (*fn)(void*), void* arg) {
    // Nothing runs behind the scenario's back: the work is done here, and
    // its result returned.
    return fn(arg);
}

}  // namespace sysimpl
