// The pieces every part of the IPv4 firewall build writes through: the rule
// text stream (/tmp/.ipt), the forward-rule buffer, the verdict targets, the
// refusal of bad store entries, the probe for iptables extensions, the
// checked load with its closed fallback, the lock and /tmp/.rule.
#include "firewall/fw_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "firewall/firewall.h"
#include "services.h"

FirewallContext fw;
std::string fw_accept = "ACCEPT", fw_drop = "DROP",
            fw_reject = "REJECT --reject-with tcp-reset";

namespace {

const char* const kIptPath = "/tmp/.ipt";
const char* const kClosedPath = "/tmp/.ipt.closed";
const char* const kLockPath = "/tmp/.fw_lock";
const char* const kRulePath = "/tmp/.rule";

File ipt_stream;                 // open between ipt_begin and ipt_end
std::string forward_buffer;
bool forward_buffer_open = false;
bool lock_held = false;

// Writes one item (the prefix, a blank, the text, LF) to the open stream.
void ipt_emit(const char* prefix, const std::string& text) {
    if (!ipt_stream) {
        kx_loginfo("firewall", "rule text written outside of a build: %s", log_safe(text).c_str());
        return;
    }
    // A prefixed rule is one line; a line break inside it could only come
    // from a value that escaped its check, so the rule is not written.
    if (prefix && text.find_first_of("\r\n", 0) != std::string::npos) {
        kx_loginfo("firewall", "rule with a line break left out: %s", log_safe(text).c_str());
        return;
    }
    std::string line;
    line.reserve(text.size() + 24);
    if (prefix) {
        line += prefix;
        line += ' ';
    }
    line += text;
    line += '\n';
    if (fwrite(line.data(), 1, line.size(), ipt_stream.get()) != line.size())
        kx_loginfo("firewall", "cannot write %s: %s", kIptPath, strerror(errno));
}

void ipt_vemit(const char* prefix, const char* fmt, va_list ap) {
    ipt_emit(prefix, kx_vsprintf(fmt, ap));
}

}  // namespace

// ---------------------------------------------------------------- targets

void fw_set_targets() {
    int level = nvram_geti("log_level");
    fw_accept = level >= 2 ? "logaccept" : "ACCEPT";
    fw_drop = level >= 1 ? "logdrop" : "DROP";
    fw_reject = level >= 1 ? "logreject" : "REJECT --reject-with tcp-reset";
}

// A remote-access port must be a port the rules can name; a flag whose
// port does not read as one stays off.
static bool remote_port_on(const char* key) {
    std::string port = nvram_safe_get(key);
    if (port.empty() || port == "0") return false;
    if (!valid_port(port)) {
        fw_refuse(key, port, "not a port");
        return false;
    }
    return true;
}

void fw_remote_flags(bool* web, bool* ssh, bool* telnet) {
    *web = nvram_matchi("remote_management", 1) && remote_port_on("http_wanport");
    *ssh = nvram_matchi("remote_mgt_ssh", 1) && nvram_matchi("sshd_enable", 1) &&
           remote_port_on("sshd_wanport");
    *telnet = nvram_matchi("remote_mgt_telnet", 1) && nvram_matchi("telnetd_enable", 1) &&
              remote_port_on("telnet_wanport");
}

// ---------------------------------------------------------------- rule text

void ipt_begin() {
    struct stat st;
    if (sys_stat(kIptPath, &st) == 0) sys_unlink(kIptPath);
    if (ipt_stream) ipt_stream.close();
    ipt_stream = sys_fopen(kIptPath, "a");
    if (!ipt_stream) {
        // Nothing is loaded, the tables keep their content; the lock stays
        // and is taken over by the next run after its bounded wait.
        perror(kIptPath);
        kx_loginfo("firewall", "cannot open %s: %s", kIptPath, strerror(errno));
        std::exit(1);
    }
}

void ipt_end() {
    if (!ipt_stream) return;
    if (ipt_stream.close() != 0)
        kx_loginfo("firewall", "cannot write %s: %s", kIptPath, strerror(errno));
}

void ipt_write(const char* prefix, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(prefix, fmt, ap);
    va_end(ap);
}

void ipt_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(nullptr, fmt, ap);
    va_end(ap);
}

void ipt_prerouting(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit("-A PREROUTING", fmt, ap);
    va_end(ap);
}

void ipt_postrouting(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit("-A POSTROUTING", fmt, ap);
    va_end(ap);
}

void ipt_forward(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit("-A FORWARD", fmt, ap);
    va_end(ap);
}

void ipt_input(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit("-A INPUT", fmt, ap);
    va_end(ap);
}

void ipt_chain(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit("-A", fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------- forward-rule buffer

void forward_buffer_create() {
    forward_buffer.clear();
    forward_buffer_open = true;
}

void forward_buffer_add(const std::string& line) {
    if (!forward_buffer_open) {
        kx_loginfo("firewall", "forward rule outside of a build: %s", log_safe(line).c_str());
        return;
    }
    // One whole line, ended by its LF, and nothing after it.
    size_t brk = line.find_first_of("\r\n");
    if (line.empty() || brk != line.size() - 1 || line.back() != '\n') {
        kx_loginfo("firewall", "malformed forward rule left out: %s", log_safe(line).c_str());
        return;
    }
    forward_buffer += line;
}

void forward_buffer_write() {
    if (forward_buffer_open && !forward_buffer.empty()) ipt_emit(nullptr, forward_buffer);
    forward_buffer.clear();
    forward_buffer.shrink_to_fit();
    forward_buffer_open = false;
}

// ---------------------------------------------------------------- checks

void fw_refuse(const char* key, const std::string& entry, const char* why) {
    // One line per key and entry and run: a value read twice (the IPv4 and
    // IPv6 rules) is named once.
    static std::set<std::string> named;
    std::string id = std::string(key) + '\0' + entry;
    if (!named.insert(id).second) return;
    kx_loginfo("firewall", "%s: entry \"%s\" left out: %s", key, log_safe(entry).c_str(), why);
}

// The extension libraries of the iptables userspace: libxt_<name>.so or
// libipt_<name>.so in the xtables directory.  The router keeps them in
// /usr/lib/xtables; distributions put them in a multiarch folder.
// "mac-destination" stands for the option of that name of the mac match,
// which only the firmware's libxt_mac.so knows.
static std::vector<std::string> xtables_dirs() {
    std::vector<std::string> dirs;
    const char* env = getenv("XTABLES_LIBDIR");
    if (env && *env) {
        for (const std::string& d : split_words(env, ":"))
            if (!d.empty() && d[0] == '/') dirs.push_back(d);
    }
    for (const char* d : {"/usr/lib/xtables", "/lib/xtables", "/usr/local/lib/xtables",
                          "/usr/lib/iptables", "/lib/iptables"})
        dirs.emplace_back(d);
    std::vector<std::string> names;
    if (sys_list_dir("/usr/lib", &names) == 0) {
        for (const std::string& n : names)
            if (n.find("-linux-") != std::string::npos) dirs.push_back("/usr/lib/" + n + "/xtables");
    }
    return dirs;
}

static bool probe_extension(const std::string& name) {
    static std::vector<std::string> dirs = xtables_dirs();
    std::string lib = name, option;
    if (name == "mac-destination") {
        lib = "mac";
        option = "mac-destination";
    }
    for (const std::string& d : dirs) {
        for (const char* family : {"libxt_", "libipt_"}) {
            std::string path = d + "/" + family + lib + ".so";
            if (!sys_exists(path)) continue;
            if (option.empty()) return true;
            std::string body;
            if (sys_read_file(path, &body) &&
                memmem(body.data(), body.size(), option.data(), option.size()))
                return true;
        }
    }
    return false;
}

bool ipt_has_extension(const char* name) {
    static std::map<std::string, bool> known;
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    bool has = probe_extension(name);
    known[name] = has;
    if (!has)
        kx_loginfo("firewall", "iptables extension %s is missing: its rules are left out", name);
    return has;
}

// ---------------------------------------------------------------- load

// The rule set loaded when the built text is rejected: nothing from the
// outside gets in or through, the router itself and the LAN keep working.
static std::string closed_rule_set() {
    std::string text =
        "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        "-A INPUT -i lo -j ACCEPT\n"
        "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
    std::string lan = nvram_safe_get("lan_ifname");
    if (valid_ifname(lan)) text += "-A INPUT -i " + lan + " -j ACCEPT\n";
    text += "COMMIT\n";
    return text;
}

// The closed rule set is in force from a rejected load until the next load
// that succeeds; /tmp/.ipt.closed marks it.
static void load_closed_rule_set() {
    if (sys_write_file(kClosedPath, closed_rule_set()) != 0) {
        kx_loginfo("firewall", "cannot write %s: %s", kClosedPath, strerror(errno));
        return;
    }
    int closed = eval_va("iptables-restore", kClosedPath);
    if (closed != 0)
        kx_loginfo("firewall", "iptables-restore rejected the closed rule set (status %d)", closed);
}

int ipt_load() {
    ipt_end();
    int status = eval_va("iptables-restore", kIptPath);
    if (status == 0) {
        if (sys_exists(kClosedPath)) sys_unlink(kClosedPath);
        return 0;
    }
    kx_loginfo("firewall", "iptables-restore rejected %s (status %d): loading the closed rule set",
               kIptPath, status);
    load_closed_rule_set();
    return status;
}

void fw_keep_closed() {
    // A flush keeps the closed set's DROP policies and removes the rules that
    // let the LAN in: put the closed set back whole.
    if (sys_exists(kClosedPath)) load_closed_rule_set();
}

// ---------------------------------------------------------------- lock

// Takes /tmp/.fw_lock with an exclusive create; while another run holds
// it, tests again once a second, and after ten waits takes it over (a run
// that ended early leaves it behind).
void fw_lock() {
    for (int attempt = 0;; attempt++) {
        UniqueFd fd(sys_open(kLockPath, O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (!fd && errno == EEXIST && attempt >= 10)
            fd = UniqueFd(sys_open(kLockPath, O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (fd) {
            if (write(fd.get(), "L", 1) != 1) { /* the content is never read */ }
            lock_held = true;
            return;
        }
        if (errno != EEXIST) return;     // no /tmp: the run goes on unlocked
        sys_usleep(1000000);
    }
}

void fw_unlock() {
    if (!lock_held) return;
    sys_unlink(kLockPath);
    lock_held = false;
}

// ---------------------------------------------------------------- rule state

int rule_state_update(int flag, int n) {
    std::string text;
    if (!sys_read_file(kRulePath, &text)) {
        if (errno != ENOENT) {
            perror(kRulePath);
            std::exit(1);
        }
        // Lost (a /tmp cleaned by hand): every rule counts as off.
        text.clear();
        for (int i = 0; i < 20; i++) text += "0,";
        kx_loginfo("firewall", "%s was missing: recreated with every rule off", kRulePath);
    }
    size_t eol = text.find('\n');
    if (eol != std::string::npos) text.resize(eol);
    if (text.size() > 99) text.resize(99);

    std::vector<int> flags;
    int before = 0;
    for (const std::string& tok : split_words(text, ",")) {
        if (tok[0] != '0' && tok[0] != '1') break;
        int v = atoi(tok.c_str());
        if (static_cast<int>(flags.size()) + 1 < n) before += v;
        flags.push_back(v);
    }
    if (n >= 1 && n <= static_cast<int>(flags.size())) flags[n - 1] = flag;

    std::string out;
    for (int v : flags) out += std::to_string(v) + ",";
    if (sys_write_file(kRulePath, out) != 0) {
        perror(kRulePath);
        std::exit(1);
    }
    return before;
}

bool fw_target_address(const std::string& value, std::string* addr) {
    if (sv_valid_ipaddr(value)) {
        *addr = value;
        return true;
    }
    if (fw.lan_addr.empty() || !sv_valid_range(value, 1, 254)) return false;
    *addr = fw.lan_prefix + value;
    return true;
}
