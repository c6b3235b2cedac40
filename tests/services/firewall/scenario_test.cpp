// "service firewall start" in a simulation folder beyond the case files:
// hostile store values, missing extensions, the checked load with its
// fallbacks, the lock, the failure exits, the stop, the kernel settings,
// the user script and the mangle rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "fwsim.h"
#include "scenario.h"
#include "testkit.h"

namespace {

using testkit::SimDir;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text))
        if (l == line) return true;
    return false;
}

bool logged(const SimDir& sim, const std::string& part) { return fwsim::logged(sim, part); }

// A case file with more keys set.
fwsim::Case with(const std::string& name, const fwsim::Store& more) {
    fwsim::Case c = fwsim::load_case(name);
    for (const auto& [k, v] : more) c.set(k, v);
    return c;
}

// Prepares the folder for the case and runs "service firewall start".
void run(const SimDir& sim, const fwsim::Case& c) {
    fwsim::prepare(sim, c);
    auto r = testkit::service(sim, {"firewall", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
}

// ---------------------------------------------------------------- hostile values

TEST(FirewallHostile, BadEntriesAreLeftOutAndNamed) {
    SimDir sim;
    run(sim, fwsim::load_case("hostile"));
    std::string text = sim.read("/tmp/.ipt");
    for (const auto& l : lines_of(text)) {
        // Only rule text the writers make: no injected line, no quote, no CR.
        bool shape = l.empty() || l[0] == '*' || l[0] == ':' || l == "COMMIT" || l.rfind("-A ", 0) == 0 ||
                     l.rfind("-I INPUT ", 0) == 0;
        EXPECT_TRUE(shape) << l;
        EXPECT_NE(l, "-A INPUT -j ACCEPT");
        EXPECT_EQ(l.find('\r'), std::string::npos) << l;
        EXPECT_EQ(l.find('"'), std::string::npos) << l;
        EXPECT_EQ(l.find("-j ACCEPT -j"), std::string::npos) << l;
    }
    // The good entries of every list are still there.
    for (const char* good :
        {"-A PREROUTING -i ixp1 -p tcp -d 10.0.0.2 --dport 8000 -j DNAT --to-destination 192.168.1.50:8000",
            "-A PREROUTING -p tcp -m tcp -d 10.0.0.2 --dport 80 -j DNAT --to-destination 192.168.1.10:8080",
            "-A PREROUTING -p tcp -d 10.0.0.2 --dport 6000:6010 -j DNAT --to-destination 192.168.1.60",
            "-A PREROUTING -i ixp1 -d 10.0.0.100 -j DNAT --to-destination 192.168.1.70",
            "-A POSTROUTING -s 10.50.0.0/16 -o ixp1 -j SNAT --to-source 10.0.0.2",
            "-A trigger_out -p tcp -m tcp --dport 6660:6669 -j TRIGGER --trigger-type out "
            "--trigger-proto tcp --trigger-match 6660-6669 --trigger-relate 113-113",
            "-A INPUT -p udp -i wlan1 --dport 520 -j DROP", "-A INPUT -j DROP"})
        EXPECT_TRUE(has_line(text, good)) << good;
    // Remote web and the DMZ are off: their values do not read.
    EXPECT_EQ(text.find("--to-destination 192.168.1.1:80"), std::string::npos);
    EXPECT_EQ(text.find("--to-destination 192.168.1.5\n"), std::string::npos);
    EXPECT_EQ(text.find("192.168.2.1"), std::string::npos);
    for (const char* key : {"forward_spec", "forward_port:", "forward_port1", "forward_port2",
             "forward_port3", "forward_port4", "forward_ip", "port_trigger", "static_route", "http_wanport",
             "sshd_port", "dmz_ipaddr", "wlan1_ipaddr", "no_route_if", "bridges", "net.ipv4.tcp_fin_timeout"})
        EXPECT_TRUE(logged(sim, std::string(key))) << key;
    // The bad kernel setting is not written; the others are.
    for (const auto& w : sim.trace_ops("write"))
        EXPECT_NE(w.value("path", ""), "/proc/sys/net/ipv4/tcp_fin_timeout");
}

TEST(FirewallHostile, BadLanAddressLeavesOutTheRulesNamingIt) {
    SimDir sim;
    run(sim, with("home", {{"lan_ipaddr", "192.168.1.1\n-A INPUT -j ACCEPT"},
                              {"forward_port", "games:on:tcp:27000:27015>5"}, {"dmz_enable", "1"},
                              {"dmz_ipaddr", "100"}}));
    std::string text = sim.read("/tmp/.ipt");
    EXPECT_EQ(text.find("xxx"), std::string::npos);
    EXPECT_FALSE(has_line(text, "-A INPUT -j ACCEPT"));
    EXPECT_TRUE(has_line(text, "-A INPUT -i br0 -m state --state NEW -j ACCEPT"));
    EXPECT_TRUE(has_line(text, "-A INPUT -j DROP"));
    EXPECT_TRUE(logged(sim, "lan_ipaddr"));
}

TEST(FirewallHostile, BadLanInterfaceFallsBackToTheFactoryBridge) {
    SimDir sim;
    run(sim, with("home", {{"lan_ifname", "br0 -j ACCEPT"}}));
    std::string text = sim.read("/tmp/.ipt");
    EXPECT_TRUE(has_line(text, "-A INPUT -i br0 -m state --state NEW -j ACCEPT"));
    EXPECT_EQ(text.find("br0 -j ACCEPT -"), std::string::npos);
    EXPECT_TRUE(logged(sim, "lan_ifname"));
}

// ---------------------------------------------------------------- extensions

TEST(FirewallExtensions, MissingOnesLeaveOutTheirRules) {
    SimDir sim;
    fwsim::Case c = with("forwards", {{"block_java", "1"}});  // triggers and the like
    c.board.extensions = false;
    run(sim, c);
    std::string text = sim.read("/tmp/.ipt");
    EXPECT_EQ(text.find("TRIGGER"), std::string::npos);
    EXPECT_EQ(text.find("webstr"), std::string::npos);
    EXPECT_TRUE(has_line(text, "-A FORWARD -j DROP"));
    int lines = 0;
    for (const auto& l : scenario::log_lines(sim))
        if (l.find("extension TRIGGER is missing") != std::string::npos) lines++;
    EXPECT_EQ(lines, 1);
}

TEST(FirewallExtensions, MacDestinationNeedsTheFirmwareMatch) {
    SimDir sim;
    fwsim::Case c = with("home", {{"filter_rule1", "$STAT:1$NAME:kids$$"}, {"filter_tod1", "0:0 23:59 0-6"},
                                     {"filter_mac_grp1", "00:11:22:33:44:55"}});
    fwsim::prepare(sim, c);
    sim.write("/usr/lib/xtables/libxt_mac.so", "mac-source only\n");
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    EXPECT_TRUE(logged(sim, "mac-destination is missing"));
    std::string text = sim.read("/tmp/.ipt");
    EXPECT_NE(text.find("--mac-source 00:11:22:33:44:55"), std::string::npos);
    EXPECT_EQ(text.find("--mac-destination"), std::string::npos);
}

// ---------------------------------------------------------------- load, lock, failures

TEST(FirewallLoad, RejectedTextFallsBackClosed) {
    SimDir sim;
    sim.write(
        "/.sim/exits.jsonl", "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n");
    run(sim, fwsim::load_case("home"));
    std::vector<std::vector<std::string>> restores;
    for (const auto& argv : scenario::execs(sim))
        if (argv[0] == "iptables-restore") restores.push_back(argv);
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(restores[0], (std::vector<std::string>{"iptables-restore", "/tmp/.ipt"}));
    EXPECT_EQ(restores[1], (std::vector<std::string>{"iptables-restore", "/tmp/.ipt.closed"}));
    std::string closed = sim.read("/tmp/.ipt.closed");
    EXPECT_TRUE(has_line(closed, ":INPUT DROP [0:0]"));
    EXPECT_TRUE(has_line(closed, ":FORWARD DROP [0:0]"));
    EXPECT_TRUE(has_line(closed, "-A INPUT -i br0 -j ACCEPT"));
    EXPECT_TRUE(logged(sim, "closed rule set"));
    EXPECT_TRUE(fwsim::lock_free(sim));

    // A stop flushes the tables but not the closed set's DROP policies: the
    // closed set is loaded again, so the LAN keeps reaching the router.
    sim.clear_trace();
    ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
    std::vector<std::vector<std::string>> after_stop;
    for (const auto& argv : scenario::execs(sim))
        if (argv[0] == "iptables-restore" || argv[0] == "iptables") after_stop.push_back(argv);
    ASSERT_FALSE(after_stop.empty());
    EXPECT_EQ(after_stop.back(), (std::vector<std::string>{"iptables-restore", "/tmp/.ipt.closed"}));

    // The next build that loads ends the closed state: a stop then only
    // flushes.
    sim.write("/.sim/exits.jsonl", "");
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    EXPECT_FALSE(sim.exists("/tmp/.ipt.closed"));
    sim.clear_trace();
    ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
    for (const auto& argv : scenario::execs(sim)) EXPECT_NE(argv[0], "iptables-restore");
}

// A refused text falls back to the last text that loaded, not to the
// closed set: one bad line must not cut the LAN off the Internet.
TEST(FirewallLoad, RejectedTextFallsBackToTheLastGoodText) {
    SimDir sim;
    run(sim, fwsim::load_case("home"));
    ASSERT_TRUE(sim.exists("/tmp/.ipt.last"));
    std::string good = sim.read("/tmp/.ipt");
    EXPECT_EQ(sim.read("/tmp/.ipt.last"), good);

    // The next text is refused (a new forward, say, that the kernel does not
    // take): the last good one is loaded again and stays the last good one.
    sim.clear_trace();
    sim.write(
        "/.sim/exits.jsonl", "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n");
    fwsim::put_store(sim, {{"forward_spec", "web:on:tcp:80>192.168.1.10:8080"}}, false);
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    std::vector<std::vector<std::string>> restores = fwsim::execs(sim, "iptables-restore");
    EXPECT_EQ(restores, (std::vector<std::vector<std::string>>{
                            {"iptables-restore", "/tmp/.ipt"}, {"iptables-restore", "/tmp/.ipt.last"}}));
    EXPECT_NE(sim.read("/tmp/.ipt"), good);
    EXPECT_EQ(sim.read("/tmp/.ipt.last"), good);
    EXPECT_FALSE(sim.exists("/tmp/.ipt.closed"));
    EXPECT_TRUE(logged(sim, "loading the last rules that loaded"));

    // When the last good text is refused too, the closed set is loaded.
    sim.clear_trace();
    sim.write("/.sim/exits.jsonl",
        "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n"
        "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt.last\"],\"status\":1}\n");
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    restores = fwsim::execs(sim, "iptables-restore");
    ASSERT_EQ(restores.size(), 3u);
    EXPECT_EQ(restores[2], (std::vector<std::string>{"iptables-restore", "/tmp/.ipt.closed"}));
    EXPECT_TRUE(sim.exists("/tmp/.ipt.closed"));
}

// ---------------------------------------------------------------- faults that left the router open

// The port a PPP WAN runs over faces the provider's segment: it gets none of
// the accepts of the other interfaces, in INPUT, FORWARD or NAT.
TEST(FirewallOpen, PppCarrierIsNotAnOtherInterface) {
    for (const char* proto : {"pppoe", "pppoe_dual", "pptp", "l2tp"}) {
        SCOPED_TRACE(proto);
        SimDir sim;
        fwsim::Case c =
            with("home", {{"wan_proto", proto}, {"pptp_get_ip", "10.0.0.9"}, {"ixp1_bridged", "0"},
                             {"ixp1_ipaddr", "10.0.0.2"}, {"ixp1_netmask", "255.255.255.0"}});
        c.board.interfaces.push_back("ppp0=100.64.0.2/255.255.255.255");
        run(sim, c);
        std::string text = sim.read("/tmp/.ipt");
        EXPECT_EQ(text.find("-i ixp1"), std::string::npos) << text;
        EXPECT_EQ(text.find("-s 10.0.0.2/24"), std::string::npos) << text;
        // The other interfaces keep theirs.
        EXPECT_TRUE(has_line(text, "-A FORWARD -i wlan1 -m state --state NEW -j ACCEPT"));
        EXPECT_TRUE(has_line(text, "-A FORWARD -i ppp0 -o br0 -j TRIGGER --trigger-type in"));
        EXPECT_TRUE(has_line(text, "-A INPUT -j DROP"));
        EXPECT_TRUE(has_line(text, "-A FORWARD -j DROP"));
    }
}

// The isolation drop of an interface stands whenever its NEW accept does: a
// netmask that does not read counts as /24, as everywhere else.
TEST(FirewallOpen, IsolationDropWithAnUnreadableNetmask) {
    for (const char* mask : {"255.255.255.0", "24", "255.255.255.0 -j ACCEPT", ""}) {
        SCOPED_TRACE(mask);
        SimDir sim;
        run(sim,
            with("home", {{"lan_netmask", mask}, {"wlan1_isolation", "1"}, {"privoxy_transp_enable", "1"}}));
        std::string text = sim.read("/tmp/.ipt");
        EXPECT_TRUE(has_line(text, "-A FORWARD -i wlan1 -m state --state NEW -j ACCEPT"));
        EXPECT_TRUE(has_line(text, "-A FORWARD -i wlan1 -d 192.168.1.1/24 -m state --state NEW -j DROP"))
            << text;
        EXPECT_TRUE(has_line(text, "-I INPUT -i wlan1 -d 192.168.1.1/24 -p tcp --dport 8118 -j ACCEPT"));
        if (*mask && std::string(mask) != "255.255.255.0") {
            EXPECT_TRUE(logged(sim, "lan_netmask"));
        }
    }
    // Without a LAN address to name the network by, the LAN interface is
    // named instead.
    SimDir sim;
    run(sim, with("home", {{"lan_ipaddr", "192.168.1.x"}, {"wlan1_isolation", "1"}}));
    std::string text = sim.read("/tmp/.ipt");
    EXPECT_TRUE(has_line(text, "-A FORWARD -i wlan1 -m state --state NEW -j ACCEPT"));
    EXPECT_TRUE(has_line(text, "-A FORWARD -i wlan1 -o br0 -m state --state NEW -j DROP")) << text;
}

// ---------------------------------------------------------------- the lock

// The names in the folder's /tmp.
std::set<std::string> tmp_names(const SimDir& sim) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(sim.path("/tmp")))
        out.insert(e.path().filename());
    return out;
}

// A lock file an ended run left behind holds no lock: the build goes on at
// once, and the file stays.
TEST(FirewallLock, LeftoverLockFileIsNoObstacle) {
    SimDir sim;
    fwsim::prepare(sim, fwsim::load_case("home"));
    sim.write("/tmp/.fw_lock", "L");
    ASSERT_EQ(chmod(sim.path("/tmp/.fw_lock").c_str(), 0600), 0);
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    EXPECT_TRUE(sim.trace_ops("sleep").empty());
    EXPECT_TRUE(fwsim::lock_free(sim));
}

// While another build holds the lock a run does nothing at all; once it is
// released the run goes on.
TEST(FirewallLock, RunWaitsForTheHolder) {
    SimDir sim;
    fwsim::prepare(sim, fwsim::load_case("home"));
    sim.clear_trace();
    fwsim::HeldLock held(sim);
    testkit::Result r;
    std::thread run([&] { r = testkit::service(sim, {"firewall", "start"}); });
    usleep(300 * 1000);
    EXPECT_TRUE(fwsim::execs(sim).empty());
    EXPECT_FALSE(sim.exists("/tmp/.ipt"));
    held.release();
    run.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fwsim::execs(sim, "iptables-restore").empty());
    EXPECT_TRUE(fwsim::lock_free(sim));
}

// A lock held for the whole bounded wait: every kind of run ends with
// status 1, names the cause and changes nothing (no program, no file).
TEST(FirewallLock, HeldForTheWholeWaitChangesNothing) {
    SimDir sim;
    fwsim::prepare(sim, fwsim::load_case("home"));
    const std::map<std::string, std::string> before = {{"/tmp/.ipt", "old text\n"},
        {"/tmp/.rule", "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"}, {"/tmp/crontab", "old cron\n"},
        {"/tmp/.fw_state", "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n"}};
    for (const auto& [path, text] : before) sim.write(path, text);
    sim.clear_trace();
    fwsim::HeldLock held(sim);
    const std::vector<fwsim::Words> runs = {
        {"firewall", "start"}, {"firewall", "stop"}, {"filter", "main", "add", "1"}, {"filtersync", "main"}};
    std::vector<int> status = fwsim::run_at_once(sim, runs);
    for (size_t i = 0; i < runs.size(); i++) EXPECT_EQ(status[i], 1) << testing::PrintToString(runs[i]);
    EXPECT_TRUE(fwsim::execs(sim).empty());
    for (const auto& [path, text] : before) EXPECT_EQ(sim.read(path), text) << path;
    int named = 0;
    for (const auto& l : fwsim::log_lines(sim))
        if (l.find("held by another build for 10 s") != std::string::npos) named++;
    EXPECT_EQ(named, static_cast<int>(runs.size()));
}

// A link planted where the lock belongs is not followed: nothing is done.
TEST(FirewallLock, LinkInPlaceOfTheLockIsRefused) {
    SimDir sim;
    fwsim::prepare(sim, fwsim::load_case("home"));
    ASSERT_EQ(symlink(sim.path("/tmp/target").c_str(), sim.path("/tmp/.fw_lock").c_str()), 0);
    sim.clear_trace();
    EXPECT_EQ(testkit::service(sim, {"firewall", "start"}).status, 1);
    EXPECT_TRUE(fwsim::execs(sim).empty());
    EXPECT_FALSE(sim.exists("/tmp/target"));
    EXPECT_TRUE(logged(sim, "firewall lock"));
}

// Thirty builds at once in one folder: they run one after the other (each
// build's programs in one piece, in the order of a single build), and the
// folder ends with one whole text, its state and nothing staged.
TEST(FirewallLock, ConcurrentBuildsRunOneAfterTheOther) {
    SimDir sim;
    fwsim::Case c = with("forwards", {});
    fwsim::prepare(sim, c);
    // The second build of a folder, as every build of the burst is (the
    // first loads the modules).
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    sim.clear_trace();
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    const std::string text = sim.read("/tmp/.ipt");
    const std::string rule = sim.read("/tmp/.rule");
    const std::vector<fwsim::Words> one = fwsim::execs(sim);
    const std::set<std::string> names = tmp_names(sim);
    ASSERT_FALSE(one.empty());
    sim.clear_trace();

    const int runs = 30;
    std::vector<int> status = fwsim::run_at_once(sim, std::vector<fwsim::Words>(runs, {"firewall", "start"}));
    for (int i = 0; i < runs; i++) EXPECT_EQ(status[i], 0) << "run " << i;
    std::vector<fwsim::Words> got = fwsim::execs(sim);
    ASSERT_EQ(got.size(), one.size() * runs);
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], one[i % one.size()]) << "program " << i << " of the burst";
    EXPECT_EQ(sim.read("/tmp/.ipt"), text);
    EXPECT_EQ(sim.read("/tmp/.ipt.last"), text);
    EXPECT_EQ(sim.read("/tmp/.rule"), rule);
    EXPECT_EQ(sim.read("/tmp/.fw_state"), "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
    EXPECT_TRUE(fwsim::lock_free(sim));
    // No temporary or staged file is left in /tmp.
    EXPECT_EQ(tmp_names(sim), names);
}

// The rule text, the rule state and the crontab of a build: one that cannot
// be written ends the run with status 1 before anything is loaded.
TEST(FirewallFailure, UnwritableBuildFileEndsWithStatusOne) {
    for (const char* path : {"/tmp/.ipt", "/tmp/.rule", "/tmp/crontab"}) {
        SCOPED_TRACE(path);
        SimDir sim;
        fwsim::prepare(sim, fwsim::load_case("home"));
        sim.write(std::string(path) + "/blocker", "");  // a folder where the file belongs
        auto r = testkit::service(sim, {"firewall", "start"});
        EXPECT_EQ(r.status, 1);
        for (const auto& argv : scenario::execs(sim)) EXPECT_NE(argv[0], "iptables-restore");
        EXPECT_TRUE(fwsim::lock_free(sim));  // dropped with the process
    }
}

// /tmp/.rule and /tmp/crontab change only with a text that loaded: a text
// that is not written, or that the kernel refuses, leaves the old ones (they
// belong to the rules still in force), and nothing staged stays behind.
TEST(FirewallFailure, RuleFilesFollowTheLoadedText) {
    const std::string old_rule = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,";
    const std::string old_cron = "00 22 * * 1 root /sbin/filter add 19\n";
    struct Case {
        const char* what;
        bool block_ipt;     // /tmp/.ipt cannot be written
        const char* exits;  // .sim/exits.jsonl
        int status;
        bool new_files;
    } cases[] = {
        {"loaded", false, "", 0, true},
        {"text not written", true, "", 1, false},
        {"text refused, last good loaded", false,
            "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n", 0, false},
    };
    fwsim::Case c = fwsim::load_case("restrictions");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimDir sim;
        fwsim::prepare(sim, c);
        sim.write("/tmp/.ipt.last", "*filter\n:INPUT ACCEPT [0:0]\nCOMMIT\n");
        sim.write("/tmp/.rule", old_rule);
        sim.write("/tmp/crontab", old_cron);
        if (k.block_ipt) sim.write("/tmp/.ipt/blocker", "");
        sim.write("/.sim/exits.jsonl", k.exits);
        auto r = testkit::service(sim, {"firewall", "start"});
        EXPECT_EQ(r.status, k.status) << r.err;
        if (k.new_files) {
            EXPECT_EQ(sim.read("/tmp/.rule"), c.expected.at("rule"));
            EXPECT_EQ(sim.read("/tmp/crontab"), c.expected.at("crontab"));
        } else {
            EXPECT_EQ(sim.read("/tmp/.rule"), old_rule);
            EXPECT_EQ(sim.read("/tmp/crontab"), old_cron);
        }
        EXPECT_FALSE(sim.exists("/tmp/.rule.new"));
        EXPECT_FALSE(sim.exists("/tmp/crontab.new"));
    }
}

TEST(FirewallStop, FlushesUnderTheLockAndRemovesAliases) {
    SimDir sim;
    fwsim::prepare(sim, with("home", {{"forward_ip", "a:on:10.0.0.100:192.168.1.70 b:off:x:y"}}));
    ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
    std::vector<std::vector<std::string>> want = {{"iptables", "-t", "raw", "-F"}, {"iptables", "-F"},
        {"iptables", "-t", "nat", "-F"}, {"iptables", "-t", "mangle", "-F"},
        {"ifconfig", "ixp1:0", "0.0.0.0"}, {"ifconfig", "ixp1:1", "0.0.0.0"}};
    std::vector<std::vector<std::string>> got;
    for (const auto& argv : scenario::execs(sim))
        if (argv[0] == "iptables" || argv[0] == "ifconfig") got.push_back(argv);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fwsim::lock_free(sim));
}

// A flush keeps the policies.  The stop knows from the state file what is
// loaded: only rules known to have ACCEPT policies are merely flushed; after
// the closed set (whether or not its file is still there), a load that never
// finished, or with no state at all, the closed set is put back whole, so
// the LAN and loopback keep reaching the router.
TEST(FirewallStop, NeverLeavesDropPoliciesWithoutTheLanAccepts) {
    const char* open = "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n";
    struct Case {
        const char* what;
        const char* state;  // /tmp/.fw_state, nullptr: none
        bool closed_file;   // /tmp/.ipt.closed is there
        bool closes;
    } cases[] = {
        {"built text loaded", open, false, false},
        {"last good text loaded", "loaded last\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n", false, false},
        {"flushed before", "loaded flushed\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n", false, false},
        {"closed set", "loaded closed\nINPUT DROP\nFORWARD DROP\nOUTPUT ACCEPT\n", true, true},
        {"closed set, its file removed", "loaded closed\nINPUT DROP\nFORWARD DROP\nOUTPUT ACCEPT\n", false,
            true},
        {"a text with a DROP policy", "loaded built\nINPUT DROP\nFORWARD ACCEPT\nOUTPUT ACCEPT\n", false,
            true},
        {"a load that never finished", "loaded loading\n", false, true},
        {"no state", nullptr, false, true},
        {"state cut", "loaded built\nINPUT ACCEPT\n", false, true},
        {"state garbled", "\x01\x02", false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimDir sim;
        fwsim::prepare(sim, fwsim::load_case("home"));
        if (k.state) sim.write("/tmp/.fw_state", k.state);
        if (k.closed_file) sim.write("/tmp/.ipt.closed", "*filter\n:INPUT DROP [0:0]\nCOMMIT\n");
        sim.clear_trace();
        ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
        std::vector<fwsim::Words> restores = fwsim::execs(sim, "iptables-restore");
        if (!k.closes) {
            EXPECT_TRUE(restores.empty());
            EXPECT_EQ(
                sim.read("/tmp/.fw_state"), "loaded flushed\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
            continue;
        }
        // The closed set comes after the flushes.
        std::vector<fwsim::Words> tables;
        for (const auto& argv : fwsim::execs(sim))
            if (argv[0] == "iptables" || argv[0] == "iptables-restore") tables.push_back(argv);
        ASSERT_FALSE(tables.empty());
        EXPECT_EQ(tables.back(), (fwsim::Words{"iptables-restore", "/tmp/.ipt.closed"}));
        std::string closed = sim.read("/tmp/.ipt.closed");
        EXPECT_TRUE(has_line(closed, "-A INPUT -i lo -j ACCEPT"));
        EXPECT_TRUE(has_line(closed, "-A INPUT -i br0 -j ACCEPT"));
        EXPECT_EQ(sim.read("/tmp/.fw_state"), "loaded closed\nINPUT DROP\nFORWARD DROP\nOUTPUT ACCEPT\n");
    }
}

// After a flush the closed set that cannot be written, or that is refused,
// still leaves loopback and the LAN reaching the router: its accepts go into
// the flushed table one by one.
TEST(FirewallStop, ClosedSetThatCannotLoadStillKeepsTheLanIn) {
    struct Case {
        const char* what;
        bool blocked;  // a folder stands where the closed set's file goes
        bool refused;  // iptables-restore refuses it
    } cases[] = {
        {"cannot be written", true, false},
        {"refused", false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimDir sim;
        fwsim::prepare(sim, fwsim::load_case("home"));
        sim.write("/tmp/.fw_state", "loaded closed\nINPUT DROP\nFORWARD DROP\nOUTPUT ACCEPT\n");
        if (k.blocked) sim.write("/tmp/.ipt.closed/x", "");
        if (k.refused)
            sim.write("/.sim/exits.jsonl",
                "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt.closed\"],\"status\":1}\n");
        sim.clear_trace();
        ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
        std::vector<fwsim::Words> filter;
        for (const auto& argv : fwsim::execs(sim, "iptables"))
            if (argv.size() > 1 && argv[1] != "-t") filter.push_back(argv);
        const std::vector<fwsim::Words> want = {
            {"iptables", "-F"},
            {"iptables", "-A", "INPUT", "-i", "lo", "-j", "ACCEPT"},
            {"iptables", "-A", "INPUT", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT"},
            {"iptables", "-A", "INPUT", "-i", "br0", "-j", "ACCEPT"},
        };
        EXPECT_EQ(filter, want);
    }
}

// A build leaves the state of what it loaded; a stop after it only flushes.
TEST(FirewallStop, BuildThenStopKeepsTheRouterReachable) {
    SimDir sim;
    run(sim, fwsim::load_case("home"));
    EXPECT_EQ(sim.read("/tmp/.fw_state"), "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
    sim.clear_trace();
    ASSERT_EQ(testkit::service(sim, {"firewall", "stop"}).status, 0);
    EXPECT_TRUE(fwsim::execs(sim, "iptables-restore").empty());
}

TEST(FirewallRun, KernelSettingsAndForwarding) {
    SimDir sim;
    run(sim, with("home", {{"net.core.netdev_max_backlog", "4096"}}));
    std::vector<std::string> paths;
    for (const auto& w : sim.trace_ops("write"))
        paths.push_back(w.value("path", "") + "=" + w.value("data", ""));
    auto has = [&](const std::string& s) {
        for (const auto& p : paths)
            if (p == s) return true;
        return false;
    };
    EXPECT_TRUE(has("/proc/sys/net/core/netdev_max_backlog=4096"));
    EXPECT_TRUE(has("/proc/sys/net/ipv4/tcp_syncookies=1"));
    EXPECT_TRUE(has("/proc/sys/net/ipv4/ip_forward=1\n"));  // "1" over the "0\n" there
    EXPECT_TRUE(has("/proc/sys/net/ipv4/conf/br0/loop=1"));
    EXPECT_TRUE(has("/proc/sys/net/netfilter/nf_conntrack_helper=1"));
}

// The user's firewall script runs when the program wrote it; a file someone
// else could have planted at its path in /tmp does not.
TEST(FirewallRun, UserScriptOnlyWhenWrittenByTheProgram) {
    struct Case {
        const char* what;
        const char* key;  // rc_firewall, or "" for a planted file
        mode_t planted_mode;
        bool runs;
    };
    const Case cases[] = {
        {"stored in the store", "iptables -L", 0, true},
        {"planted, world-writable", "", 0666, false},
        {"planted, group-writable", "", 0760, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimDir sim;
        if (!*c.key) {
            sim.write("/tmp/.rc_firewall", "#!/bin/sh\necho planted\n");
            ASSERT_EQ(chmod(sim.path("/tmp/.rc_firewall").c_str(), c.planted_mode), 0);
        }
        run(sim, with("home", {{"rc_firewall", c.key}}));
        bool ran = false;
        for (const auto& sh : scenario::shells(sim))
            if (sh == "/tmp/.rc_firewall") ran = true;
        EXPECT_EQ(ran, c.runs);
    }
}

// ---------------------------------------------------------------- mangle

// The mangle table between its header and COMMIT.
std::vector<std::string> mangle_rules(const std::string& text) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& l : lines_of(text)) {
        if (l == "*mangle") in = true;
        else if (in && l == "COMMIT") break;
        else if (in && l[0] == '-') out.push_back(l);
    }
    return out;
}

TEST(FirewallMangle, WanPriorityAndTosMarks) {
    const std::string tcpmss = "-A FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu";
    const std::vector<std::string> prio = {"-A PREROUTING -i vlan2 -j MARK --set-mark 0x100000/0x100000",
        "-A POSTROUTING -o vlan2 -j MARK --set-mark 0x100000/0x100000",
        "-A POSTROUTING -m mark --mark 0x100000/0x100000 -j CLASSIFY --set-class 0:1",
        "-A POSTROUTING -o vlan2 -p udp --dport 67 -j CLASSIFY --set-class 0:0"};
    const std::string tos = "-A POSTROUTING -m mark --mark 0x100000/0x100000 -j TOS --set-tos 0x00";
    const std::vector<std::vector<std::string>> egress = {
        {"vconfig", "set_egress_map", "vlan2", "0", "6"}, {"vconfig", "set_egress_map", "vlan2", "1", "0"}};
    auto v6 = [](const char* op, std::vector<std::string> rule) {
        std::vector<std::string> argv = {"ip6tables", "-t", "mangle", op};
        argv.insert(argv.end(), rule.begin(), rule.end());
        return argv;
    };
    const std::vector<std::string> r1 = {"PREROUTING", "-i", "vlan2", "-j", "MARK", "--set-mark",
                                       "0x100000/0x100000"},
                                   r2 = {"POSTROUTING", "-o", "vlan2", "-j", "MARK", "--set-mark",
                                       "0x100000/0x100000"},
                                   r3 = {"POSTROUTING", "-m", "mark", "--mark", "0x100000/0x100000", "-j",
                                       "CLASSIFY", "--set-class", "0:1"},
                                   r4 = {"POSTROUTING", "-o", "vlan2", "-p", "udp", "--dport", "547", "-j",
                                       "CLASSIFY", "--set-class", "0:0"},
                                   r5 = {"POSTROUTING", "-m", "mark", "--mark", "0x100000/0x100000", "-j",
                                       "TOS", "--set-tos", "0x00"};
    struct Case {
        const char* name;
        fwsim::Store extra;
        std::vector<std::string> rules;
        std::vector<std::vector<std::string>> vconfig, ip6;
    };
    const std::vector<Case> cases = {
        {"priority on a VLAN", {{"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"ipv6_enable", "1"}},
            {prio[0], prio[1], prio[2], prio[3], tcpmss}, egress,
            {v6("-D", r1), v6("-A", r1), v6("-D", r2), v6("-A", r2), v6("-D", r3), v6("-A", r3), v6("-D", r4),
                v6("-A", r4)}},
        {"priority on a plain port", {{"wan_priority", "1"}, {"ipv6_enable", "1"}}, {tcpmss}, {}, {}},
        {"tos", {{"filter_tos", "1"}},
            {"-A PREROUTING -i ixp1 -j MARK --set-mark 0x100000/0x100000",
                "-A POSTROUTING -o ixp1 -j MARK --set-mark 0x100000/0x100000", tos, tcpmss},
            {}, {}},
        {"priority and tos",
            {{"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"filter_tos", "1"}, {"ipv6_enable", "1"}},
            {prio[0], prio[1], prio[2], prio[3], tos, tcpmss}, egress,
            {v6("-D", r1), v6("-A", r1), v6("-D", r2), v6("-A", r2), v6("-D", r3), v6("-A", r3), v6("-D", r4),
                v6("-A", r4), v6("-D", r5), v6("-A", r5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir sim;
        run(sim, with("home", c.extra));
        EXPECT_EQ(mangle_rules(sim.read("/tmp/.ipt")), c.rules);
        std::vector<std::vector<std::string>> vconfig, ip6;
        for (const auto& argv : scenario::execs(sim)) {
            if (argv[0] == "vconfig") vconfig.push_back(argv);
            if (argv[0] == "ip6tables" && argv.size() > 2 && argv[2] == "mangle") ip6.push_back(argv);
        }
        EXPECT_EQ(vconfig, c.vconfig);
        EXPECT_EQ(ip6, c.ip6);
    }
}

}  // namespace
