// "service firewall start" in a simulation folder beyond the case files:
// hostile store values, missing extensions, the checked load with its
// fallbacks, the lock, the failure exits, the stop, the kernel settings,
// the user script and the mangle rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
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
    EXPECT_FALSE(sim.exists("/tmp/.fw_lock"));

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

TEST(FirewallLock, StaleLockDelaysTenSecondsAndIsReleased) {
    SimDir sim;
    fwsim::make_board(sim);
    sim.write("/tmp/.fw_lock", "L");
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    auto sleeps = sim.trace_ops("sleep");
    int seconds = 0;
    for (const auto& s : sleeps)
        if (s.value("usec", 0) == 1000000) seconds++;
    EXPECT_EQ(seconds, 10);
    EXPECT_FALSE(sim.exists("/tmp/.fw_lock"));
    // The lock came first: no program ran before the waits ended.
    auto all = sim.trace();
    size_t last_sleep = 0, first_exec = all.size();
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].value("op", "") == "sleep") last_sleep = i;
        if (all[i].value("op", "") == "exec" && first_exec == all.size()) first_exec = i;
    }
    EXPECT_LT(last_sleep, first_exec);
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
        EXPECT_TRUE(sim.exists("/tmp/.fw_lock"));  // left for the stale take-over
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
    EXPECT_FALSE(sim.exists("/tmp/.fw_lock"));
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
    const std::vector<std::string> prio = {"-A PREROUTING -i vlan2 -j MARK --set-mark 0x100000",
        "-A POSTROUTING -o vlan2 -j MARK --set-mark 0x100000",
        "-A POSTROUTING -m mark --mark 0x100000 -j CLASSIFY --set-class 0:1",
        "-A POSTROUTING -o vlan2 -p udp --dport 67 -j CLASSIFY --set-class 0:0"};
    const std::string tos = "-A POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00";
    const std::vector<std::vector<std::string>> egress = {
        {"vconfig", "set_egress_map", "vlan2", "0", "6"}, {"vconfig", "set_egress_map", "vlan2", "1", "0"}};
    auto v6 = [](const char* op, std::vector<std::string> rule) {
        std::vector<std::string> argv = {"ip6tables", "-t", "mangle", op};
        argv.insert(argv.end(), rule.begin(), rule.end());
        return argv;
    };
    const std::vector<std::string> r1 = {"PREROUTING", "-i", "vlan2", "-j", "MARK", "--set-mark", "0x100000"},
                                   r2 = {"POSTROUTING", "-o", "vlan2", "-j", "MARK", "--set-mark",
                                       "0x100000"},
                                   r3 = {"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "CLASSIFY",
                                       "--set-class", "0:1"},
                                   r4 = {"POSTROUTING", "-o", "vlan2", "-p", "udp", "--dport", "547", "-j",
                                       "CLASSIFY", "--set-class", "0:0"},
                                   r5 = {"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "TOS",
                                       "--set-tos", "0x00"};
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
            {"-A PREROUTING -i ixp1 -j MARK --set-mark 0x100000",
                "-A POSTROUTING -o ixp1 -j MARK --set-mark 0x100000", tos, tcpmss},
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
