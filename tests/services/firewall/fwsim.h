// The simulated router of the firewall tests and their case files.
//
// A case file (cases/<name>.case) holds one scenario: the board, the store
// and the expected build files side by side, in sections:
//
//   # what the scenario shows (comment lines before the first section)
//   == board            optional; the defaults are below
//   interfaces lo=127.0.0.1/255.0.0.0 br0/bridge=192.168.1.1/255.255.255.0 ixp0 ...
//   clock 1797948300    seconds since the epoch (.sim/now)
//   store whole         the store is exactly the keys below (default: the
//                       keys are set over the factory values)
//   extensions stock    no firmware extensions in /usr/lib/xtables
//   == store
//   key=value           one key a line; \n \r \t \\ and \xNN stand for bytes
//   == ipt              expected /tmp/.ipt
//   == rule             expected /tmp/.rule
//   == crontab          expected /tmp/crontab
//
// An expected section holds the file's bytes, each line ended by LF; a last
// line without LF is followed by the line "\ no newline at end".  An
// absent file reads as empty.  UPDATE_GOLDEN=1 rewrites the expected
// sections from what the program writes (read the difference before
// keeping it).
//
// The default board: the LAN bridge br0 (ports ixp0, wlan0), the WAN port
// ixp1 with 10.0.0.2/24, a second radio wlan1 kept outside the bridge,
// loopback, the firmware's iptables extensions in /usr/lib/xtables, and the
// clock at Tuesday 2026-12-22 14:05 UTC.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ext_grammar.h"
#include "scenario.h"
#include "testkit.h"

namespace fwsim {

using Words = std::vector<std::string>;
using Store = std::vector<std::pair<std::string, std::string>>;

// Tuesday 2026-12-22 14:05 UTC and Monday 2026-12-21 05:00 UTC.
constexpr long long kTuesday1405 = 1797948300;
constexpr long long kMonday0500 = 1797829200;

struct Board {
    Words interfaces = {"lo=127.0.0.1/255.0.0.0", "br0/bridge=192.168.1.1/255.255.255.0", "ixp0",
        "ixp1=10.0.0.2/255.255.255.0", "wlan0", "wlan1"};
    long long clock = kTuesday1405;
    bool whole_store = false;  // the store is exactly the case's keys
    bool extensions = true;    // the firmware's iptables extensions
};

struct Case {
    std::string name;
    std::string path;
    std::string head;  // the comment, board and store sections as written
    Board board;
    Store store;
    Words parts;  // the expected sections, in file order
    std::map<std::string, std::string> expected;

    // A value of the store ("" when the case does not set it).
    std::string get(const std::string& key) const {
        for (const auto& kv : store)
            if (kv.first == key) return kv.second;
        return "";
    }
    // Sets a key (replacing the case's value, or adding it).
    void set(const std::string& key, const std::string& value) {
        for (auto& kv : store)
            if (kv.first == key) {
                kv.second = value;
                return;
            }
        store.emplace_back(key, value);
    }
};

inline std::string cases_dir() { return CASES_DIR; }

inline std::string read_file(const std::string& path, bool* ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (ok) *ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline Words lines(const std::string& text) { return testkit::lines_of(text); }

inline std::string unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < v.size() + 0) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

inline const char* const kNoEol = "\\ no newline at end";

// The text of an expected section from its lines.
inline std::string join_section(const Words& body) {
    std::string text;
    for (size_t i = 0; i < body.size(); i++) {
        if (body[i] == kNoEol && i + 1 == body.size()) {
            if (!text.empty()) text.pop_back();
            break;
        }
        text += body[i] + "\n";
    }
    return text;
}

inline std::string format_section(const std::string& name, const std::string& text) {
    std::string out = "== " + name + "\n" + text;
    if (!text.empty() && text.back() != '\n') out += std::string("\n") + kNoEol + "\n";
    return out;
}

inline void read_board(const Words& body, Board* b) {
    for (const auto& l : body) {
        std::istringstream in(l);
        std::string word;
        in >> word;
        if (word == "interfaces") {
            b->interfaces.clear();
            for (std::string i; in >> i;) b->interfaces.push_back(i);
        } else if (word == "clock") {
            in >> b->clock;
        } else if (word == "store") {
            in >> word;
            b->whole_store = word == "whole";
        } else if (word == "extensions") {
            in >> word;
            b->extensions = word != "stock";
        } else if (!word.empty()) {
            ADD_FAILURE() << "unknown board line: " << l;
        }
    }
}

inline Case parse_case(const std::string& path, const std::string& name) {
    Case c;
    c.name = name;
    c.path = path;
    bool ok;
    std::string text = read_file(path, &ok);
    EXPECT_TRUE(ok) << "missing " << path;
    std::string section;
    Words body;
    auto finish = [&]() {
        if (section == "board") read_board(body, &c.board);
        else if (section == "store") {
            for (const auto& l : body) {
                size_t eq = l.find('=');
                if (l.empty()) continue;
                EXPECT_NE(eq, std::string::npos) << path << ": " << l;
                c.store.emplace_back(l.substr(0, eq), unescape(l.substr(eq + 1)));
            }
        } else if (!section.empty()) {
            c.parts.push_back(section);
            c.expected[section] = join_section(body);
        }
        body.clear();
    };
    size_t pos = 0, head_end = std::string::npos;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(pos, end - pos);
        if (l.rfind("== ", 0) == 0) {
            finish();
            section = l.substr(3);
            if (section != "board" && section != "store" && head_end == std::string::npos) head_end = pos;
        } else if (!section.empty()) {
            body.push_back(l);
        }
        pos = end + 1;
    }
    finish();
    c.head = text.substr(0, head_end == std::string::npos ? text.size() : head_end);
    return c;
}

inline Case load_case(const std::string& name) {
    return parse_case(cases_dir() + "/" + name + ".case", name);
}

// The names of every case file, sorted.
inline Words case_names() {
    Words names;
    std::string out;
    FILE* p = popen(("ls '" + cases_dir() + "'").c_str(), "r");
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    for (const auto& f : lines(out))
        if (f.size() > 5 && f.compare(f.size() - 5, 5, ".case") == 0)
            names.push_back(f.substr(0, f.size() - 5));
    return names;
}

// ---------------------------------------------------------------- the board

inline void add_interface(const testkit::SimDir& sim, const std::string& entry) {
    std::string name = entry, addr;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
        addr = name.substr(eq + 1);
        name.resize(eq);
    }
    bool bridge = false;
    size_t slash = name.find('/');
    if (slash != std::string::npos) {
        bridge = name.substr(slash + 1) == "bridge";
        name.resize(slash);
    }
    std::string d = "/sys/class/net/" + name + "/";
    sim.write(d + "address", "00:90:4c:00:00:0" + std::to_string(name.size() % 10) + "\n");
    sim.write(d + "mtu", "1500\n");
    sim.write(d + "tx_queue_len", "1000\n");
    sim.write(d + "flags", name == "lo" ? "0x9\n" : "0x1003\n");
    sim.write(d + "operstate", "up\n");
    if (!addr.empty()) {
        size_t s = addr.find('/');
        sim.write(d + "ipv4", addr.substr(0, s) + " " + addr.substr(s + 1) + "\n");
    }
    if (bridge) sim.write(d + "bridge/stp_state", "0\n");
}

inline void make_board(const testkit::SimDir& sim, const Board& board = Board()) {
    for (const auto& i : board.interfaces) add_interface(sim, i);
    sim.write("/proc/sys/net/ipv4/ip_forward", "0\n");
    sim.write("/proc/sys/net/ipv4/conf/br0/loop", "0\n");
    sim.write("/proc/sys/net/netfilter/nf_conntrack_helper", "0\n");
    sim.write("/proc/sys/net/core/netdev_max_backlog", "1000\n");
    sim.write("/proc/modules", "");
    sim.write("/tmp/.keep", "");
    sim.write("/.sim/now", std::to_string(board.clock) + "\n");
    for (const char* n : {"state", "conntrack", "tcp", "udp", "icmp", "string", "limit", "recent", "pkttype",
             "TCPMSS", "LOG", "REJECT", "MARK", "CLASSIFY", "TOS", "DNAT", "SNAT", "MASQUERADE"})
        sim.write(std::string("/usr/lib/xtables/libxt_") + n + ".so", "x");
    if (!board.extensions) {
        sim.write("/usr/lib/xtables/libxt_mac.so", "mac-source\n");
        return;
    }
    for (const char* n :
        {"libipt_TRIGGER", "libxt_webstr", "libxt_layer7", "libxt_ipp2p", "libxt_ndpi", "libxt_IMQ"})
        sim.write(std::string("/usr/lib/xtables/") + n + ".so", "extension\n");
    // The firmware's mac match knows --mac-destination.
    sim.write("/usr/lib/xtables/libxt_mac.so", std::string("mac-source\0mac-destination\0", 27));
}

// Puts the store of a case into the folder.
inline void put_store(const testkit::SimDir& sim, const Store& store, bool whole) {
    if (whole) {
        nlohmann::json j = nlohmann::json::object();
        for (const auto& [k, v] : store) j[k] = v;
        sim.write("/.sim/store.json", j.dump());
        auto r = testkit::nvram(sim, {"import", "/.sim/store.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        return;
    }
    Words args = {"set"};
    for (const auto& kv : store) args.push_back(kv.first + "=" + kv.second);
    auto r = testkit::nvram(sim, args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The board and the store of a case, ready for a run.
inline void prepare(const testkit::SimDir& sim, const Case& c) {
    make_board(sim, c.board);
    put_store(sim, c.store, c.board.whole_store);
}

// The store of a case as a map, for tests that change a few keys.
using StoreMap = std::map<std::string, std::string>;
inline StoreMap store_map(const std::string& name) {
    StoreMap m;
    for (const auto& [k, v] : load_case(name).store) m[k] = v;
    return m;
}

// The board of a case with another store (whole when the case's is).
inline void prepare_with(const testkit::SimDir& sim, const std::string& name, const StoreMap& store) {
    Case c = load_case(name);
    c.store.assign(store.begin(), store.end());
    prepare(sim, c);
}

struct Build {
    int status = -1;
    std::string ipt, rule, crontab, err;
    Words log;
    std::string file(const std::string& part) const {
        if (part == "ipt") return ipt;
        if (part == "rule") return rule;
        if (part == "crontab") return crontab;
        ADD_FAILURE() << "unknown section " << part;
        return "";
    }
};

using scenario::log_lines;

inline bool logged(const testkit::SimDir& sim, const std::string& part) {
    for (const auto& l : log_lines(sim))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

inline std::vector<Words> execs(const testkit::SimDir& sim, const std::string& program = "") {
    std::vector<Words> out;
    for (auto& argv : scenario::execs(sim))
        if (program.empty() || argv[0] == program) out.push_back(argv);
    return out;
}

inline std::string read_or_empty(const testkit::SimDir& sim, const std::string& path) {
    return sim.exists(path) ? sim.read(path) : "";
}

// "service firewall start" in a prepared folder.
inline Build start(const testkit::SimDir& sim) {
    Build b;
    auto r = testkit::service(sim, {"firewall", "start"});
    b.status = r.status;
    b.err = r.err;
    b.ipt = read_or_empty(sim, "/tmp/.ipt");
    b.rule = read_or_empty(sim, "/tmp/.rule");
    b.crontab = read_or_empty(sim, "/tmp/crontab");
    b.log = log_lines(sim);
    return b;
}

// The whole run of a case in a fresh folder.
inline Build build(const Case& c) {
    testkit::SimDir sim;
    prepare(sim, c);
    return start(sim);
}

// Compares the build with the expected sections of the case, or rewrites
// them (UPDATE_GOLDEN=1).
inline void expect_case(const Case& c, const Build& b) {
    if (getenv("UPDATE_GOLDEN")) {
        std::string text = c.head;
        for (const auto& part : c.parts) text += format_section(part, b.file(part));
        std::ofstream(c.path, std::ios::binary) << text;
        return;
    }
    for (const auto& part : c.parts)
        EXPECT_EQ(b.file(part), c.expected.at(part)) << "/tmp/"
                                                     << (part == "ipt"       ? ".ipt"
                                                            : part == "rule" ? ".rule"
                                                                             : "crontab")
                                                     << " differs from " << c.path;
}

// ---------------------------------------------------------------- the lock

// Whether the firewall lock of a folder is there and free: the file stays
// (it is never removed), a regular file of mode 0600 that no process holds
// an flock on.
inline bool lock_free(const testkit::SimDir& sim) {
    std::string p = sim.path("/tmp/.fw_lock");
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0600) return false;
    int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// The firewall lock of a folder held as another build holds it, until
// released or destroyed.
class HeldLock {
public:
    explicit HeldLock(const testkit::SimDir& sim) {
        sim.write("/tmp/.keep", "");
        fd_ = open(sim.path("/tmp/.fw_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Runs every argv of runs at once, each as its own `service` invocation in
// the folder, and gives their exit statuses in order.
inline std::vector<int> run_at_once(const testkit::SimDir& sim, const std::vector<Words>& runs) {
    std::string script = "cd '" + sim.root() + "' || exit 1\n";
    for (size_t i = 0; i < runs.size(); i++) {
        std::string cmd = "SERVICE_SIM='" + sim.root() + "' '" + testkit::service_bin() + "'";
        for (const auto& a : runs[i]) cmd += " '" + a + "'";
        script += "(" + cmd + " >/dev/null 2>&1; echo $? >.status." + std::to_string(i) + ") &\n";
    }
    script += "wait\n";
    std::string file = sim.path("/.run_at_once.sh");
    std::ofstream(file) << script;
    EXPECT_EQ(system(("sh '" + file + "'").c_str()), 0);
    std::vector<int> out;
    for (size_t i = 0; i < runs.size(); i++) {
        std::string st = sim.read("/.status." + std::to_string(i));
        out.push_back(st.empty() ? -1 : atoi(st.c_str()));
    }
    return out;
}

// The rule text without the lines that need the firmware's own iptables
// extensions (their grammar is checked in simulation).
inline std::string strip_extensions(const std::string& text) {
    std::string out;
    for (const auto& l : lines(text))
        if (!extgrammar::uses_extension(l)) out += l + "\n";
    return out;
}

}  // namespace fwsim
