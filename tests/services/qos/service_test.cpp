// "service qos start" and "service qos stop" in simulation: when a start
// returns early, the modules and the IMQ devices of the two modes, the
// order of the steps, the stop, and the firewall lock a run on its own
// takes (and the firewall build's run inside its own lock).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "qoskit.h"

namespace {

using qoskit::has;
using qoskit::Store;
using qoskit::Words;
using testkit::SimDir;

bool ran(const SimDir& sim, const std::string& program) { return !qoskit::commands(sim, program).empty(); }

// A call into a service of another subsystem that is still a placeholder
// shows on standard error ("sfe: stop is not built yet").  Once that
// service is built the line is gone, and the call is not looked for here
// (an empty folder tells which it is).
bool called(const testkit::Result& r, const std::string& service, const std::string& op) {
    const std::string line = service + ": " + op + " is not built yet";
    if (r.err.find(line) != std::string::npos) return true;
    SimDir probe;
    return testkit::service(probe, {service, op}).err.find(line) == std::string::npos;
}

// The early returns: what a start did before it stopped, and that nothing
// after it ran (no module, no interface call, no tc, no rule).  A rate the
// class tree cannot be built with ends the start with status 1.
TEST(QosStart, EarlyReturns) {
    struct Case {
        const char* name;
        Store changes;
        bool qdisc_written;
        const char* sfe;  // the sfe operation the start ran
        bool fast_classifier;
        int status = 0;
    };
    const std::vector<Case> cases = {
        {"QoS off", {{"wshaper_enable", "0"}}, true, "start", false},
        {"QoS off with bbr", {{"wshaper_enable", "0"}, {"tcp_congestion_control", "bbr"}}, false, "start",
            false},
        {"WAN disabled", {{"wan_proto", "disabled"}}, true, "stop", false},
        {"a wireless client bridge", {{"wlan0_mode", "wet"}}, true, "stop", false},
        {"no uplink rate", {{"wshaper_uplink", ""}}, true, "stop", true},
        {"no downlink rate", {{"wshaper_downlink", ""}}, true, "stop", true},
        {"a rate that is no number", {{"wshaper_uplink", "1000;reboot"}}, true, "stop", true, 1},
        {"a rate of zero", {{"wshaper_downlink", "0"}}, true, "stop", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir sim;
        qoskit::prepare(sim, qoskit::with(qoskit::base_store(), c.changes));
        sim.write("/sys/fast_classifier/skip_to_bridge_ingress", "0\n");
        auto r = qoskit::run(sim);
        EXPECT_EQ(r.status, c.status) << r.err;
        Words expected;
        if (c.qdisc_written) expected.push_back("write /proc/sys/net/core/default_qdisc sfq");
        if (c.fast_classifier) expected.push_back("write /sys/fast_classifier/skip_to_bridge_ingress 1");
        EXPECT_EQ(qoskit::effects(sim), expected);
        EXPECT_TRUE(called(r, "sfe", c.sfe)) << r.err;
        EXPECT_EQ(r.err.find(std::string("sfe: ") + (std::string(c.sfe) == "start" ? "stop" : "start")),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("set_routes"), std::string::npos) << r.err;
        EXPECT_EQ(scenario::get(sim, "qos_done"), "");
    }
}

// A rate that is no number is named in the log.
TEST(QosStart, RefusedRateIsLogged) {
    SimDir sim;
    qoskit::prepare(sim, qoskit::with(qoskit::base_store(), {{"wshaper_uplink", "1000;reboot"}}));
    qoskit::run(sim);
    EXPECT_TRUE(qoskit::logged(sim, "wshaper_uplink \"1000;reboot\" is not a rate"));
}

// The modules, then the IMQ devices of each mode, then the class tree and
// the rules, then the routes; qos_done is set at the end.
TEST(QosStart, ModulesAndImqDevicesOfEachMode) {
    const Words modules = {
        "imq", "ipt_IMQ", "xt_IMQ", "sch_red", "sch_hfsc", "sch_htb", "sch_sfq", "sch_tbf", "sch_cbq"};
    const Words imq0 = {"if imq0 flags 0", "if imq0 mtu 1500", "if imq0 txqlen 30", "if imq0 flags 4163"};
    struct Case {
        const char* name;
        Store changes;
        Words devices;  // the interface calls on imq0 and imq1
        const char* aqd_module;
    };
    Words lan = imq0;
    for (const char* l : {"if imq1 flags 0", "if imq1 mtu 1500", "if imq1 txqlen 30", "if imq1 flags 4163"})
        lan.push_back(l);
    Words wan = imq0;
    wan.push_back("if imq1 flags 0");
    const std::vector<Case> cases = {
        {"WAN mode", {}, wan, nullptr},
        {"LAN mode", {{"wshaper_dev", "LAN"}}, lan, nullptr},
        {"codel leaves", {{"svqos_aqd", "codel"}}, wan, "sch_codel"},
        {"fq_codel leaves", {{"svqos_aqd", "fq_codel"}}, wan, "sch_fq_codel"},
        {"pie leaves", {{"svqos_aqd", "pie"}}, wan, "sch_pie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir sim;
        qoskit::prepare(sim, qoskit::with(qoskit::base_store(), c.changes));
        auto r = qoskit::run(sim);
        EXPECT_EQ(r.status, 0) << r.err;
        Words loads, devices;
        size_t first_device = 0, first_tc = 0, i = 0;
        const Words effects = qoskit::effects(sim);
        for (const auto& e : effects) {
            i++;
            if (e.rfind("exec modprobe -q ", 0) == 0) loads.push_back(e.substr(17));
            if (e.rfind("if imq", 0) == 0) {
                devices.push_back(e);
                if (!first_device) first_device = i;
            }
            if (e.rfind("exec tc ", 0) == 0 && !first_tc) first_tc = i;
        }
        Words expected_loads = modules;
        if (c.aqd_module) expected_loads.push_back(c.aqd_module);
        ASSERT_GE(loads.size(), expected_loads.size());
        EXPECT_EQ(
            Words(loads.begin(), loads.begin() + static_cast<long>(expected_loads.size())), expected_loads);
        EXPECT_EQ(devices, c.devices);
        EXPECT_LT(first_device, first_tc) << "the devices are ready before the class tree is built";
        EXPECT_TRUE(sim.exists("/sys/class/net/imq0"));
        EXPECT_EQ(scenario::get(sim, "qos_done"), "1");
        EXPECT_TRUE(called(r, "set_routes", "start")) << r.err;
    }
}

// LAN mode shapes both IMQ devices and steers traffic from the LAN into
// imq1 with "! -i W", the form iptables takes; WAN mode only imq0.
TEST(QosStart, SteeringOfEachMode) {
    struct Case {
        const char* name;
        Store changes;
        Words rules;
        bool imq1_filters;
    };
    const Words wan_rules = {"-A INPUT -i ixp1 -j IMQ --todev 0", "-A FORWARD -i ixp1 -j IMQ --todev 0"};
    Words lan_rules = wan_rules;
    lan_rules.push_back("-A INPUT ! -i ixp1 -j IMQ --todev 1");
    lan_rules.push_back("-A FORWARD ! -i ixp1 ! -o ixp1 -j IMQ --todev 1");
    const std::vector<Case> cases = {
        {"WAN mode", {}, wan_rules, false},
        {"LAN mode", {{"wshaper_dev", "LAN"}}, lan_rules, true},
        {"LAN mode, no WAN", {{"wshaper_dev", "LAN"}, {"wan_proto", "disabled"}},
            {"-A INPUT -j IMQ --todev 1", "-A FORWARD -j IMQ --todev 1"}, true},
        {"LAN mode, a client bridge", {{"wshaper_dev", "LAN"}, {"wlan0_mode", "wet"}},
            {"-A INPUT -j IMQ --todev 1", "-A FORWARD -j IMQ --todev 1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDir sim;
        qoskit::prepare(sim, qoskit::with(qoskit::base_store(), c.changes));
        qoskit::run(sim);
        EXPECT_EQ(qoskit::grep(qoskit::mangle(sim), "-j IMQ"), c.rules);
        for (const auto& r : qoskit::mangle(sim)) EXPECT_EQ(r.find("-i !"), std::string::npos) << r;
        EXPECT_EQ(!qoskit::grep(qoskit::commands(sim, "tc"), "filter add dev imq1 ").empty(), c.imq1_filters);
        // Each hook rule is deleted before it is added.
        for (const auto& rule : c.rules)
            EXPECT_TRUE(has(qoskit::commands(sim, "iptables"), "-t mangle -D" + rule.substr(2))) << rule;
    }
}

// The stop: qos_done 0, the root qdisc of every shaped kind of interface
// removed once, bridge filtering off again, the modules unloaded.
TEST(QosStop, RemovesRootsAndModules) {
    SimDir sim;
    qoskit::prepare(sim, qoskit::with(qoskit::base_store(), {{"qos_done", "1"}}));
    qoskit::add_interface(sim, "imq0");
    qoskit::add_interface(sim, "wlan1");
    qoskit::add_interface(sim, "ppp0");
    sim.write("/proc/modules", "imq 16384 0 - Live 0x00000000\nsch_htb 16384 0 - Live 0x00000000\n");
    auto r = qoskit::run(sim, "stop");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scenario::get(sim, "qos_done"), "0");
    Words roots = qoskit::grep(qoskit::commands(sim, "tc"), " root");
    ASSERT_GE(roots.size(), 7u);
    roots.erase(roots.begin(), roots.end() - 7);
    EXPECT_EQ(roots, (Words{"qdisc del dev ixp0 root", "qdisc del dev ixp1 root", "qdisc del dev eth1 root",
                         "qdisc del dev imq0 root", "qdisc del dev ppp0 root", "qdisc del dev wlan0 root",
                         "qdisc del dev wlan1 root"}))
        << "after the library's own deletes";
    Words writes;
    for (const auto& e : qoskit::effects(sim))
        if (e.rfind("write ", 0) == 0) writes.push_back(e);
    EXPECT_EQ(writes, (Words{"write /proc/sys/net/bridge/bridge-nf-call-arptables 0",
                          "write /proc/sys/net/bridge/bridge-nf-call-ip6tables 0",
                          "write /proc/sys/net/bridge/bridge-nf-call-iptables 0"}));
    EXPECT_TRUE(has(qoskit::effects(sim), "exec rmmod imq"));
    EXPECT_TRUE(has(qoskit::effects(sim), "exec rmmod sch_htb"));
    EXPECT_EQ(sim.read("/proc/modules"), "");
}

// A start and a stop on their own take the firewall lock: they wait for a
// build that holds it and go on when it is released.
TEST(QosLock, RunOnItsOwnWaitsForTheBuild) {
    for (const char* op : {"start", "stop"}) {
        SCOPED_TRACE(op);
        SimDir sim;
        qoskit::prepare(sim, qoskit::base_store());
        sim.clear_trace();
        int fd = open(sim.path("/tmp/.fw_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        testkit::Result r;
        std::thread t([&] { r = testkit::service(sim, {"qos", op}); });
        usleep(300 * 1000);
        EXPECT_TRUE(scenario::execs(sim).empty()) << "nothing runs while a build holds the lock";
        close(fd);
        t.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ran(sim, "tc"));
    }
}

// A lock held for the whole wait: the run changes nothing, names the cause
// and ends with status 1.
TEST(QosLock, HeldForTheWholeWaitFails) {
    SimDir sim;
    qoskit::prepare(sim, qoskit::base_store());
    sim.clear_trace();
    int fd = open(sim.path("/tmp/.fw_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    testkit::Result start, stop;
    std::thread t1([&] { start = testkit::service(sim, {"qos", "start"}); });
    std::thread t2([&] { stop = testkit::service(sim, {"qos", "stop"}); });
    t1.join();
    t2.join();
    close(fd);
    EXPECT_EQ(start.status, 1);
    EXPECT_EQ(stop.status, 1);
    EXPECT_TRUE(qoskit::effects(sim).empty());
    EXPECT_TRUE(qoskit::logged(sim, "qos start: the firewall lock was not taken"));
    EXPECT_TRUE(qoskit::logged(sim, "qos stop: the firewall lock was not taken"));
    EXPECT_TRUE(qoskit::logged(sim, "held by another build"));
    EXPECT_EQ(scenario::get(sim, "qos_done"), "");
}

// The firewall build runs QoS inside its own lock: a build with QoS on
// finishes at once, with the shaping rules in place and the lock free.
TEST(QosLock, FirewallBuildRunsQosInItsLock) {
    SimDir sim;
    qoskit::prepare(sim, qoskit::with(qoskit::base_store(), {{"qos_batch", "1"}}));
    auto r = scenario::service(sim, {"firewall", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(qoskit::logged(sim, "held by another build"));
    EXPECT_TRUE(has(qoskit::effects(sim), "exec tc -force -batch /tmp/qos_tc.batch"));
    EXPECT_EQ(scenario::get(sim, "qos_done"), "1");
    int fd = open(sim.path("/tmp/.fw_lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is released";
    close(fd);

    r = scenario::service(sim, {"firewall", "stop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(qoskit::logged(sim, "held by another build"));
    EXPECT_EQ(scenario::get(sim, "qos_done"), "0");
}

// The batched start: the tc commands in one batch, the mangle rules in one
// restore per family.
TEST(QosStart, BatchedRunStartsThreeProcesses) {
    SimDir sim;
    qoskit::prepare(
        sim, qoskit::with(qoskit::base_store(),
                 {{"qos_batch", "1"}, {"ipv6_enable", "1"},
                     {"svqos_macs",
                         "00:11:22:33:44:55 100 200 alice 0 0 | 00:11:22:33:44:66 100 200 bob 0 0 |"}}));
    auto r = qoskit::run(sim);
    EXPECT_EQ(r.status, 0) << r.err;
    Words programs;
    for (const auto& argv : scenario::execs(sim))
        if (argv[0] != "modprobe") programs.push_back(argv[0]);
    EXPECT_EQ(
        programs, (Words{"tc", "iptables-save", "iptables-restore", "ip6tables-save", "ip6tables-restore"}));
}

// The user's firewall additions run again after the QoS rules, as the
// firewall build runs them.
TEST(QosStart, RunsTheFirewallScriptLast) {
    SimDir sim;
    qoskit::prepare(sim, qoskit::with(qoskit::base_store(), {{"rc_firewall", "iptables -t mangle -L"}}));
    qoskit::run(sim);
    const Words effects = qoskit::effects(sim);
    ASSERT_GE(effects.size(), 2u);
    EXPECT_EQ(effects.back(), "shell /tmp/.rc_firewall");
    EXPECT_EQ(effects[effects.size() - 2], "exec iptables -t mangle -A SVQOS_SVCS -j RETURN")
        << "the last rule is in place before the script runs";
}

// A bridged device of a LAN-mode start is down while its rules change and
// up again once they are in place, before the routes; a radio interface is
// left as it is.
TEST(QosStart, TakenDownDevicesComeBackAfterTheRules) {
    SimDir sim;
    qoskit::prepare(
        sim, qoskit::with(qoskit::base_store(),
                 {{"wshaper_dev", "LAN"}, {"svqos_devs", "ixp0 1 2 0 10 none | wlan0 1 2 0 10 none |"},
                     {"ixp0_bridged", "1"}, {"wlan0_bridged", "1"}}));
    sim.write("/sys/class/net/wlan0/phy80211/index", "0\n");
    auto r = qoskit::run(sim);
    EXPECT_EQ(r.status, 0) << r.err;
    Words order;
    for (const auto& e : qoskit::effects(sim)) {
        if (e.rfind("if ixp0 ", 0) == 0 || e.rfind("if wlan0 ", 0) == 0) order.push_back(e);
        else if (e == "exec iptables -t mangle -A SVQOS_SVCS -j RETURN") order.push_back("last rule");
    }
    // Down for its steering rules and again for its chain jumps; up once.
    EXPECT_EQ(order, (Words{"if ixp0 flags 0", "if ixp0 flags 0", "last rule", "if ixp0 flags 4163"}));
    EXPECT_TRUE(called(r, "set_routes", "start")) << r.err;
}

}  // namespace
