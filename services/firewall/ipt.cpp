// The pieces every part of the IPv4 firewall build writes through: the rule
// text (/tmp/.ipt), the forward-rule buffer, the verdict targets, the
// refusal of bad store entries, the probe for iptables extensions, the
// checked load with its fallbacks, the state of what is loaded, the lock
// and /tmp/.rule.  All of it works on the FirewallBuild of the run.
#include "firewall/fw_build.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firewall/firewall.h"
#include "services.h"

namespace {

const char* const kIptPath = "/tmp/.ipt";
const char* const kLastGoodPath = "/tmp/.ipt.last";
const char* const kClosedPath = "/tmp/.ipt.closed";
const char* const kLockPath = "/tmp/.fw_lock";
const char* const kStatePath = "/tmp/.fw_state";
const char* const kRulePath = "/tmp/.rule";
const char* const kCronPath = "/tmp/crontab";
// How long a build waits for the lock another build holds.
const unsigned kLockWaitMs = 10000;

void append_number(std::string& t, unsigned long long v, bool negative, bool zero, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    int len = n + (negative ? 1 : 0);
    if (!zero)
        for (; len < width; len++) t += ' ';
    if (negative) t += '-';
    if (zero)
        for (; len < width; len++) t += '0';
    while (n) t += digits[--n];
}

// printf for the conversions the rule writers use, %s, %d, %u and %zu with
// an optional 0 flag and width, and %%, appending to t.  False (t then
// holds a part) at any other conversion: the caller formats with
// vsnprintf instead.  The writers format tens of thousands of lines per
// build; this keeps the cost of one line near that of copying it.
bool format_simple(std::string& t, const char* fmt, va_list ap) {
    for (const char* p = fmt; *p; p++) {
        const char* lit = p;
        while (*p && *p != '%') p++;
        t.append(lit, static_cast<size_t>(p - lit));
        if (!*p) break;
        p++;
        if (*p == '%') {
            t += '%';
            continue;
        }
        bool zero = false;
        int width = 0;
        if (*p == '0') {
            zero = true;
            p++;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        if (p[0] == 'z' && p[1] == 'u') {
            p++;
            append_number(t, va_arg(ap, size_t), false, zero, width);
        } else if (*p == 'u') {
            append_number(t, va_arg(ap, unsigned), false, zero, width);
        } else if (*p == 'd') {
            int v = va_arg(ap, int);
            unsigned long long m =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            append_number(t, m, v < 0, zero, width);
        } else if (*p == 's') {
            const char* str = va_arg(ap, const char*);
            if (!str) str = "(null)";
            size_t len = strlen(str);
            for (size_t i = len; static_cast<int>(i) < width; i++) t += ' ';
            t.append(str, len);
        } else {
            return false;
        }
    }
    return true;
}

// Appends fmt formatted with ap to t.
void append_format(std::string& t, const char* fmt, va_list ap) {
    const size_t start = t.size();
    va_list aq;
    va_copy(aq, ap);
    bool done = format_simple(t, fmt, aq);
    va_end(aq);
    if (done) return;
    t.resize(start);
    va_copy(aq, ap);
    t += kx_vsprintf(fmt, aq);
    va_end(aq);
}

// The first CR or LF of t at or after from, or npos.
size_t line_break(const std::string& t, size_t from) {
    if (from >= t.size()) return std::string::npos;
    const char* p = t.data() + from;
    size_t n = t.size() - from;
    const void* lf = memchr(p, '\n', n);
    const void* cr = memchr(p, '\r', n);
    if (!lf && !cr) return std::string::npos;
    const char* first = static_cast<const char*>(!lf ? cr : !cr ? lf : (lf < cr ? lf : cr));
    return static_cast<size_t>(first - t.data());
}

// Formats one item (the prefix, a blank, the text, LF) straight onto the end
// of the rule text.
void ipt_vemit(FirewallBuild& b, const char* prefix, const char* fmt, va_list ap) {
    if (!b.text_open) {
        kx_loginfo(
            "firewall", "rule text written outside of a build: %s", log_safe(kx_vsprintf(fmt, ap)).c_str());
        return;
    }
    std::string& t = b.text;
    const size_t line_start = t.size();
    if (prefix) {
        t += prefix;
        t += ' ';
    }
    const size_t body = t.size();
    append_format(t, fmt, ap);
    // A prefixed rule is one line; a line break inside it could only come
    // from a value that escaped its check, so the rule is not written.
    if (prefix && line_break(t, body) != std::string::npos) {
        kx_loginfo("firewall", "rule with a line break left out: %s", log_safe(t.substr(body)).c_str());
        t.resize(line_start);
        return;
    }
    t += '\n';
}

}  // namespace

std::string fw_sprintf(const char* fmt, ...) {
    std::string out;
    out.reserve(160);
    va_list ap;
    va_start(ap, fmt);
    append_format(out, fmt, ap);
    va_end(ap);
    return out;
}

// ---------------------------------------------------------------- targets

void fw_set_targets(FirewallBuild& b) {
    int level = nvram_geti("log_level");
    b.accept = level >= 2 ? "logaccept" : "ACCEPT";
    b.drop = level >= 1 ? "logdrop" : "DROP";
    b.reject = level >= 1 ? "logreject" : "REJECT --reject-with tcp-reset";
}

// A remote-access port must be a port the rules can name; a flag whose
// port does not read as one stays off.
static bool remote_port_on(FirewallBuild& b, const char* key) {
    std::string port = nvram_safe_get(key);
    if (port.empty() || port == "0") return false;
    if (!valid_port(port)) {
        fw_refuse(b, key, port, "not a port");
        return false;
    }
    return true;
}

void fw_remote_flags(FirewallBuild& b, bool* web, bool* ssh, bool* telnet) {
    *web = nvram_matchi("remote_management", 1) && remote_port_on(b, "http_wanport");
    *ssh = nvram_matchi("remote_mgt_ssh", 1) && nvram_matchi("sshd_enable", 1) &&
           remote_port_on(b, "sshd_wanport");
    *telnet = nvram_matchi("remote_mgt_telnet", 1) && nvram_matchi("telnetd_enable", 1) &&
              remote_port_on(b, "telnet_wanport");
}

// ---------------------------------------------------------------- rule text

void ipt_begin(FirewallBuild& b) {
    b.text.clear();
    b.text.reserve(1024 * 1024);
    b.text_open = true;
}

// The name a build file is staged under until the load.
static std::string staged_name(const char* path) { return std::string(path) + ".new"; }

static void drop_staged(FirewallBuild& b) {
    if (!b.staged) return;
    for (const char* path : {kRulePath, kCronPath}) sys_unlink(staged_name(path));
    b.staged = false;
}

// Writes text whole beside path, to be renamed over it after the load.  A
// folder where the file belongs fails here, before anything is loaded.
static bool stage_file(const char* path, const std::string& text) {
    struct stat st;
    if (sys_lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        kx_loginfo("firewall", "cannot write %s: %s", path, strerror(EISDIR));
        return false;
    }
    std::string staged = staged_name(path);
    return write_file_logged("firewall", staged, text) == 0;
}

// Puts the staged files in place once the text they belong to has loaded.
static void commit_staged(FirewallBuild& b) {
    if (!b.staged) return;
    for (const char* path : {kRulePath, kCronPath}) {
        std::string staged = staged_name(path);
        if (sys_rename(staged, path) != 0) {
            kx_loginfo("firewall", "cannot put %s in place: %s", path, strerror(errno));
            sys_unlink(staged);
            b.failed = true;
        }
    }
    b.staged = false;
}

int ipt_end(FirewallBuild& b) {
    if (!b.text_open) return b.failed ? -1 : 0;
    b.text_open = false;
    if (b.failed) return -1;  // the build is incomplete: nothing to load
    if (b.rule_files) {
        b.staged = true;
        if (!stage_file(kRulePath, b.rule_text) || !stage_file(kCronPath, b.cron_text)) {
            drop_staged(b);
            b.failed = true;
            return -1;
        }
    }
    if (write_file_logged("firewall", kIptPath, b.text) != 0) {
        // Nothing is loaded: the tables, /tmp/.rule and /tmp/crontab keep
        // their content.
        drop_staged(b);
        b.failed = true;
        return -1;
    }
    return 0;
}

void ipt_write(FirewallBuild& b, const char* prefix, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, prefix, fmt, ap);
    va_end(ap);
}

void ipt_line(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, nullptr, fmt, ap);
    va_end(ap);
}

void ipt_prerouting(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, "-A PREROUTING", fmt, ap);
    va_end(ap);
}

void ipt_postrouting(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, "-A POSTROUTING", fmt, ap);
    va_end(ap);
}

void ipt_forward(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, "-A FORWARD", fmt, ap);
    va_end(ap);
}

void ipt_input(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, "-A INPUT", fmt, ap);
    va_end(ap);
}

void ipt_chain(FirewallBuild& b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ipt_vemit(b, "-A", fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------- forward-rule buffer

void forward_buffer_create(FirewallBuild& b) {
    b.forward.clear();
    b.forward_open = true;
}

void forward_buffer_add(FirewallBuild& b, const std::string& line) {
    if (!b.forward_open) {
        kx_loginfo("firewall", "forward rule outside of a build: %s", log_safe(line).c_str());
        return;
    }
    // One whole line, ended by its LF, and nothing after it.
    size_t brk = line_break(line, 0);
    if (line.empty() || brk != line.size() - 1 || line.back() != '\n') {
        kx_loginfo("firewall", "malformed forward rule left out: %s", log_safe(line).c_str());
        return;
    }
    b.forward += line;
}

void forward_buffer_write(FirewallBuild& b) {
    // One item: the collected lines and the LF that ends every item.
    if (b.forward_open && !b.forward.empty()) {
        if (b.text_open) {
            b.text += b.forward;
            b.text += '\n';
        } else {
            kx_loginfo("firewall", "forward rules written outside of a build");
        }
    }
    b.forward.clear();
    b.forward.shrink_to_fit();
    b.forward_open = false;
}

// ---------------------------------------------------------------- modules

void fw_insmod(FirewallBuild& b, const std::string& names) {
    for (const std::string& name : split_words(names)) {
        if (!b.modules.insert(name).second) continue;
        if (!b.modules_pending.empty()) b.modules_pending += ' ';
        b.modules_pending += name;
    }
}

void fw_insmod_now(FirewallBuild& b, const std::string& names) {
    fw_insmod(b, names);
    if (b.modules_pending.empty()) return;
    insmod(b.modules_pending);
    b.modules_pending.clear();
}

// ---------------------------------------------------------------- checks

void fw_refuse(FirewallBuild& b, const char* key, const std::string& entry, const char* why) {
    // One line per key and entry and run: a value read twice (the IPv4 and
    // IPv6 rules) is named once.
    std::string id = std::string(key) + '\0' + entry;
    if (!b.refused.insert(id).second) return;
    kx_loginfo("firewall", "%s: entry \"%s\" left out: %s", key, log_safe(entry).c_str(), why);
}

// The extension libraries of the iptables userspace: libxt_<name>.so or
// libipt_<name>.so in the xtables directory.  The router keeps them in
// /usr/lib/xtables; distributions put them in a multiarch folder.
// "mac-destination" stands for the option of that name of the mac match,
// which only the firmware's libxt_mac.so knows.
static std::vector<std::string> xtables_dirs() {
    std::vector<std::string> dirs;
    std::string env = sys_getenv("XTABLES_LIBDIR");
    for (const std::string& d : split_words(env, ":"))
        if (!d.empty() && d[0] == '/') dirs.push_back(d);
    for (const char* d :
        {"/usr/lib/xtables", "/lib/xtables", "/usr/local/lib/xtables", "/usr/lib/iptables", "/lib/iptables"})
        dirs.emplace_back(d);
    std::vector<std::string> names;
    if (sys_list_dir("/usr/lib", &names) == 0) {
        for (const std::string& n : names)
            if (n.find("-linux-") != std::string::npos) dirs.push_back("/usr/lib/" + n + "/xtables");
    }
    return dirs;
}

static bool probe_extension(FirewallBuild& b, const std::string& name) {
    if (!b.xtables_read) {
        b.xtables_dirs = xtables_dirs();
        b.xtables_read = true;
    }
    std::string lib = name, option;
    if (name == "mac-destination") {
        lib = "mac";
        option = "mac-destination";
    }
    for (const std::string& d : b.xtables_dirs) {
        for (const char* family : {"libxt_", "libipt_"}) {
            std::string path = d + "/" + family + lib + ".so";
            if (!sys_exists(path)) continue;
            if (option.empty()) return true;
            std::string body;
            if (sys_read_file(path, &body) && memmem(body.data(), body.size(), option.data(), option.size()))
                return true;
        }
    }
    return false;
}

bool ipt_has_extension(FirewallBuild& b, const char* name) {
    auto it = b.extensions.find(name);
    if (it != b.extensions.end()) return it->second;
    bool has = probe_extension(b, name);
    b.extensions.emplace(name, has);
    if (!has) kx_loginfo("firewall", "iptables extension %s is missing: its rules are left out", name);
    return has;
}

// ---------------------------------------------------------------- load

bool fw_text_complete(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    bool open = false, in_filter = false, filter = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        const char* line = text.data() + pos;
        size_t len = end - pos;
        if (len > 0 && line[0] == '*') {
            if (open) return false;  // a table opened before the last one ended
            open = true;
            in_filter = len == 7 && memcmp(line, "*filter", 7) == 0;
        } else if (len == 6 && memcmp(line, "COMMIT", 6) == 0) {
            if (!open) return false;
            open = false;
            if (in_filter) filter = true;
        }
        pos = end + 1;
    }
    return !open && filter;
}

namespace {

// What the kernel has, as the state file records it.
enum class Loaded { unknown, built, last, closed, flushed };

// The word of the state file; a load under way is "loading".
const char* loaded_word(Loaded l) {
    static const char* const words[] = {"loading", "built", "last", "closed", "flushed"};
    return words[static_cast<int>(l)];
}

// The policies of the built-in chains of the filter table of a text, as
// "INPUT ACCEPT" lines (the chain lines follow "*filter").
std::string filter_policies(const std::string& text) {
    std::string out;
    size_t pos = text.compare(0, 8, "*filter\n") == 0 ? 0 : text.find("\n*filter\n");
    if (pos == std::string::npos) return out;
    pos = text.find('\n', pos + 1) + 1;
    while (pos < text.size() && text[pos] == ':') {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos + 1, end - pos - 1);
        size_t blank = line.find(' ');
        std::string chain = line.substr(0, blank);
        if (blank != std::string::npos && (chain == "INPUT" || chain == "FORWARD" || chain == "OUTPUT")) {
            std::string rest = line.substr(blank + 1);
            out += chain + " " + rest.substr(0, rest.find(' ')) + "\n";
        }
        pos = end + 1;
    }
    return out;
}

// Writes the state file whole: "loaded WORD" and the filter policies of
// what is loaded.  0, or -1 (logged).
int write_state(Loaded l, const std::string& policies) {
    std::string text = std::string("loaded ") + loaded_word(l) + "\n" + policies;
    return write_file_logged("firewall", kStatePath, text);
}

// Whether the state file knows that the rules in force let everything in
// by policy: a finished load (or flush) whose INPUT, FORWARD and OUTPUT
// policies are ACCEPT.  A missing or unreadable file, or a load that never
// finished, is not known.
bool state_open() {
    std::string text;
    if (!sys_read_file(kStatePath, &text)) return false;
    std::vector<std::string> lines = split_words(text, "\n");
    if (lines.empty() || lines[0].compare(0, 7, "loaded ") != 0) return false;
    std::string word = lines[0].substr(7);
    if (word != "built" && word != "last" && word != "flushed") return false;
    int accepts = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i] == "INPUT ACCEPT" || lines[i] == "FORWARD ACCEPT" || lines[i] == "OUTPUT ACCEPT")
            accepts++;
        else return false;
    }
    return accepts == 3;
}

}  // namespace

// The rule set loaded when the built text is rejected and no earlier text
// loads: nothing from the outside gets in or through, the router itself
// and the LAN keep working.
static std::string closed_rule_set(const std::string& lan) {
    std::string text =
        "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        "-A INPUT -i lo -j ACCEPT\n"
        "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
    if (valid_ifname(lan)) text += "-A INPUT -i " + lan + " -j ACCEPT\n";
    text += "COMMIT\n";
    return text;
}

// The accepts of the closed rule set added one by one to a flushed filter
// table, for when its text cannot be written or is refused: whatever the
// policies are, loopback and the LAN keep reaching the router.
static void add_closed_accepts(const std::string& lan) {
    eval_va("iptables", "-A", "INPUT", "-i", "lo", "-j", "ACCEPT");
    eval_va("iptables", "-A", "INPUT", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT");
    if (valid_ifname(lan)) eval_va("iptables", "-A", "INPUT", "-i", lan, "-j", "ACCEPT");
}

// The closed rule set is in force from a rejected load until the next load
// that succeeds; /tmp/.ipt.closed holds it, and the state file says so.
// flushed: the tables were flushed just before, so that when the closed set
// cannot be loaded its accepts are added to the flushed table instead.
static void load_closed_rule_set(const std::string& lan, bool flushed) {
    std::string text = closed_rule_set(lan);
    if (write_file_logged("firewall", kClosedPath, text) != 0) {
        if (flushed) add_closed_accepts(lan);
        return;
    }
    int closed = eval_va("iptables-restore", kClosedPath);
    if (closed != 0) {
        // The state stays unknown: a stop tries the closed set again.
        kx_loginfo("firewall", "iptables-restore rejected the closed rule set (status %d)", closed);
        if (flushed) add_closed_accepts(lan);
        return;
    }
    write_state(Loaded::closed, filter_policies(text));
}

static void leave_closed_state() {
    if (sys_exists(kClosedPath) && sys_unlink(kClosedPath) != 0)
        kx_loginfo("firewall", "cannot remove %s: %s", kClosedPath, strerror(errno));
}

// Whether the file at path holds exactly text (its size is looked at first).
static bool same_content(const char* path, const std::string& text) {
    struct stat st;
    if (sys_stat(path, &st) != 0 || static_cast<size_t>(st.st_size) != text.size()) return false;
    std::string old;
    return sys_read_file(path, &old) && old == text;
}

int ipt_load(FirewallBuild& b) {
    if (ipt_end(b) != 0) return -1;
    if (!fw_text_complete(b.text)) {
        kx_loginfo(
            "firewall", "%s is not a whole rule text (%zu bytes): nothing loaded", kIptPath, b.text.size());
        drop_staged(b);
        b.failed = true;
        return -1;
    }
    // From here until the outcome is written the state is unknown: a run
    // that ends during the load leaves a stop that closes.
    if (write_state(Loaded::unknown, "") != 0) {
        kx_loginfo("firewall", "nothing loaded: the state of the rules could not be kept");
        drop_staged(b);
        b.failed = true;
        return -1;
    }
    // The matches and targets of the text, before the text is loaded.
    fw_insmod_now(b, "");
    int status = eval_va("iptables-restore", kIptPath);
    if (status == 0) {
        write_state(Loaded::built, filter_policies(b.text));
        leave_closed_state();
        commit_staged(b);
        // The text that loaded is the one to fall back to next time (a
        // rebuild that changed nothing leaves the file as it is).
        if (!same_content(kLastGoodPath, b.text)) write_file_logged("firewall", kLastGoodPath, b.text);
        return 0;
    }
    // The rule flags and schedules of the refused text do not go in force.
    drop_staged(b);
    // A program that could not run counts as a refusal; -1 stays the answer
    // for a text that was not loaded at all.
    if (status < 0) status = 127;
    std::string last;
    if (sys_read_file(kLastGoodPath, &last)) {
        if (fw_text_complete(last)) {
            kx_loginfo("firewall",
                "iptables-restore rejected %s (status %d): loading the last rules that loaded, %s", kIptPath,
                status, kLastGoodPath);
            int again = eval_va("iptables-restore", kLastGoodPath);
            if (again == 0) {
                write_state(Loaded::last, filter_policies(last));
                leave_closed_state();
                return status;
            }
            kx_loginfo("firewall", "iptables-restore rejected %s (status %d): loading the closed rule set",
                kLastGoodPath, again);
        } else {
            kx_loginfo("firewall",
                "iptables-restore rejected %s (status %d) and %s is not a whole rule text: loading the "
                "closed rule set",
                kIptPath, status, kLastGoodPath);
        }
    } else {
        kx_loginfo("firewall", "iptables-restore rejected %s (status %d): loading the closed rule set",
            kIptPath, status);
    }
    load_closed_rule_set(nvram_safe_get("lan_ifname"), false);
    return status;
}

void fw_before_flush(FirewallBuild& b) {
    b.closed_lan = nvram_safe_get("lan_ifname");
    b.closed_lan_read = true;
}

void fw_after_flush(FirewallBuild& b) {
    // A flush keeps the policies and removes the rules: DROP policies (the
    // closed set's) or policies nobody knows would lock the LAN and
    // loopback out.  Put the closed set in whole.
    if (!state_open()) {
        load_closed_rule_set(b.closed_lan_read ? b.closed_lan : nvram_safe_get("lan_ifname"), true);
        return;
    }
    write_state(Loaded::flushed, "INPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
}

// ---------------------------------------------------------------- lock

int fw_lock(FirewallBuild& b) {
    if (b.lock_held) return 0;
    int fd = sys_open(kLockPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        kx_loginfo(
            "firewall", "cannot open the firewall lock %s: %s: nothing changed", kLockPath, strerror(errno));
        return -1;
    }
    UniqueFd lock(fd);
    if (sys_flock_wait(fd, kLockWaitMs) != 0) {
        if (errno == EWOULDBLOCK)
            kx_loginfo("firewall", "firewall lock %s held by another build for %u s: nothing changed",
                kLockPath, kLockWaitMs / 1000);
        else
            kx_loginfo("firewall", "cannot take the firewall lock %s: %s: nothing changed", kLockPath,
                strerror(errno));
        return -1;
    }
    b.lock = std::move(lock);
    b.lock_held = true;
    return 0;
}

void fw_unlock(FirewallBuild& b) {
    if (!b.lock_held) return;
    // Closing the descriptor drops the flock; the file stays (removing it
    // would let a waiter on the old file and a newcomer on a new one both
    // hold "the" lock).
    int fd = b.lock.release();
    if (sys_close(fd) != 0) kx_loginfo("firewall", "cannot close %s: %s", kLockPath, strerror(errno));
    b.lock_held = false;
}

// ---------------------------------------------------------------- rule state

int rule_state_update(int flag, int n) {
    std::string text;
    if (!sys_read_file(kRulePath, &text)) {
        if (errno != ENOENT) {
            kx_loginfo("firewall", "cannot read %s: %s", kRulePath, strerror(errno));
            return -1;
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
    if (write_file_logged("firewall", kRulePath, out) != 0) return -1;
    return before;
}

bool fw_target_address(const FirewallBuild& b, const std::string& value, std::string* addr) {
    if (sv_valid_ipaddr(value)) {
        *addr = value;
        return true;
    }
    if (b.lan_addr.empty() || !sv_valid_range(value, 1, 254)) return false;
    *addr = b.lan_prefix + value;
    return true;
}
