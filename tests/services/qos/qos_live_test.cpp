// The QoS library against the real tc, iptables-restore and ip6tables-restore
// of this system, inside the namespaces of tests/ns-run: a veth pair stands
// for the WAN device, and the test drives the library the way a WAN-mode
// start does (the class tree, the class filters and the ACK priority, the
// base chains and their hooks, the IMQ steering, MAC, address and device
// clients with their service filters, the global services).
//
// This kernel lacks the IMQ target, the layer7 match and the sfq leaf
// queue (and hfsc): those commands are refused, logged and left out; the
// rest must be in place.  The state is read back with tc -j and
// iptables-save, and compared between a batched start, a second one, and a
// start rule by rule.  Module loading is a no-op (PATH).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../firewall/livenet.h"
#include "qos/qos.h"

namespace {

using livenet::capture;
using livenet::sh;

const char* const kWan = "vwan";

// A WAN-mode start on kWan: what the shaping rules ask of the library.
void start(bool per_rule) {
    QosRun run;
    run.wan = kWan;
    run.v6 = true;
    run.per_rule = per_rule;
    init_qos(run, "htb", 2000, 10000, kWan, 1500, "imq0", "sfq", "");
    const std::string mark0 = qos_nfmark(0);
    struct {
        int cls, prio;
    } filters[] = {{100, 12}, {10, 11}, {20, 10}, {30, 9}, {40, 3}};
    for (const auto& f : filters)
        qos_tc(run, {"filter", "add", "dev", kWan, "protocol", "ip", "parent", "1:", "prio",
                        std::to_string(f.prio), "u32", "match", "mark", get_tcfmark(f.cls, 1),
                        get_tcfmark(f.cls, 2), "flowid", "1:" + std::to_string(f.cls)});
    init_ackprio(run, kWan);

    for (const char* chain : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"}) {
        qos_mangle(run, {"-F", chain});
        qos_mangle(run, {"-X", chain});
        qos_mangle(run, {"-N", chain});
    }
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    qos_mangle_da(run, "-I", {"POSTROUTING", "-j", "FILTER_OUT"});
    qos_mangle_da(run, "-A", {"INPUT", "-i", kWan, "-j", "IMQ", "--todev", "0"});
    qos_mangle_da(run, "-A", {"FORWARD", "-i", kWan, "-j", "IMQ", "--todev", "0"});

    struct Svc {
        const char *name, *kind, *ports;
        int level;
    } svcs[] = {{"www", "tcp", "80:80", 10}, {"dns", "both", "53:53", 20}, {"http", "l7", "0:0", 30}};
    int base = 210;
    for (const char* mac : {"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"}) {
        add_client_classes(run, base, 500, 4000, 0, 10);
        for (const auto& s : svcs) add_client_mac_srvfilter(run, s.name, s.kind, s.ports, s.level, base, mac);
        qos_mangle(run, {"-A", "FILTER_IN", "-m", "mac", "--mac-source", mac, "-m", "mark", "--mark", mark0,
                            "-j", "MARK", "--set-mark", qos_nfmark(base + 3)});
        base += 10;
    }
    for (const char* addr : {"192.168.1.20", "192.168.1.128/25"}) {
        add_client_classes(run, base, 0, 0, 0, 40);
        for (const auto& s : svcs) add_client_ip_srvfilter(run, s.name, s.kind, s.ports, s.level, base, addr);
        for (const char* chain : {"FILTER_OUT", "FILTER_IN"})
            for (const char* dir : {"-s", "-d"})
                qos_mangle(run,
                    {"-A", chain, dir, addr, "-m", "mark", "--mark", mark0, "-j", "MARK", "--set-mark",
                        qos_nfmark(base + 3)},
                    false);
        base += 10;
    }
    // One device client: its chains, the hooks into them, its classes, its
    // service, its default mark and the returns.
    const std::string in = "FILTER_vpeer_IN", out = "FILTER_vpeer_OUT";
    for (const auto& c : {in, out}) {
        qos_mangle(run, {"-F", c});
        qos_mangle(run, {"-X", c});
        qos_mangle(run, {"-N", c});
    }
    qos_mangle_da(run, "-A", {"FILTER_IN", "-i", "vpeer", "-j", in});
    qos_mangle_da(run, "-A", {"FILTER_OUT", "-o", "vpeer", "-j", out});
    add_client_classes(run, base, 1000, 1000, 0, 30);
    for (const auto& c : {in, out}) add_client_dev_srvfilter(run, "ssh", "tcp", "22:22", 100, base, c);
    for (const auto& c : {in, out}) {
        qos_mangle_da(
            run, "-A", {c, "-m", "mark", "--mark", mark0, "-j", "MARK", "--set-mark", qos_nfmark(base + 3)});
        qos_mangle_da(run, "-A", {c, "-j", "RETURN"});
    }

    for (const auto& s : svcs) {
        if (std::string(s.kind) == "l7") {
            qos_mangle(run, {"-A", "SVQOS_SVCS", "-m", "layer7", "--l7proto", s.name, "-j", "MARK",
                                "--set-mark", qos_nfmark(s.level)});
            continue;
        }
        for (const char* dir : {"--dport", "--sport"})
            qos_mangle(run, {"-A", "SVQOS_SVCS", "-p", "tcp", "-m", "tcp", dir, s.ports, "-j", "MARK",
                                "--set-mark", qos_nfmark(s.level)});
    }
    qos_mangle(run, {"-A", "FILTER_IN", "-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "RETURN"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-p", "tcp", "-m", "tcp", "--tcp-flags", "ACK", "ACK", "-m",
                        "length", "--length", "0:64", "-j", "CLASSIFY", "--set-class", "1:100"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "RETURN"});
    qos_mangle(run, {"-A", "SVQOS_SVCS", "-j", "RETURN"});
    ASSERT_EQ(qos_apply(run), 0);
}

void stop() {
    QosRun run;
    deinit_qos(run, kWan, "imq0", "imq1");
    qos_apply(run);
    ASSERT_EQ(sh("iptables -t mangle -F && iptables -t mangle -X && ip6tables -t mangle -F && ip6tables -t "
                 "mangle -X"),
        0);
}

// What the kernel holds: qdiscs, classes and filters of the WAN device, and
// both mangle tables (without iptables-save's dated comments).
std::string state() {
    // The count of packets htb sent past its classes (the kernel's own
    // router solicitations, say) is traffic, not state.
    return capture(
               std::string("tc -j qdisc show dev ") + kWan + " | sed 's/\"direct_packets_stat\":[0-9]*,//'") +
           "\n" + capture(std::string("tc -j class show dev ") + kWan) + "\n" +
           capture(std::string("tc -j filter show dev ") + kWan) + "\n" +
           capture("iptables-save -t mangle | grep -v '^#'") +
           capture("ip6tables-save -t mangle | grep -v '^#'");
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class QosLive : public testing::Test {
protected:
    static void SetUpTestSuite() {
        livenet::stub_module_loaders("/tmp/qosbin");
        ASSERT_EQ(
            sh("ip link add vwan type veth peer name vpeer && ip link set vwan up && ip link set vpeer up"),
            0);
    }
};

TEST_F(QosLive, BatchedStartBuildsTheTreeAndChains) {
    start(false);
    std::string s = state();
    std::string v4 = capture("iptables-save -t mangle");
    // The tree: the htb root and every class the filters point to, the
    // service classes and six per client (its own and five levels).
    EXPECT_NE(s.find("\"kind\":\"htb\",\"handle\":\"1:\",\"root\":true"), std::string::npos) << s;
    EXPECT_EQ(count(capture(std::string("tc class show dev ") + kWan), "class htb"), 1 + 5 + 6 * 6);
    for (const char* cls : {"1:10 ", "1:20 ", "1:30 ", "1:40 ", "1:100 ", "1:213 ", "1:263 "})
        EXPECT_NE(capture(std::string("tc class show dev ") + kWan).find(std::string("class htb ") + cls),
            std::string::npos)
            << cls;
    // Filters: five class filters, the two ACK and ICMP ones, five per client.
    EXPECT_EQ(count(capture(std::string("tc filter show dev ") + kWan), "flowid"), 5 + 2 + 5 * 6);
    EXPECT_NE(capture(std::string("tc filter show dev ") + kWan).find("flowid 1:213 "), std::string::npos);
    // The leaf queue the kernel lacks (sfq) is refused: the classes keep
    // htb's own default queue.
    EXPECT_EQ(count(s, "\"kind\":\"sfq\""), 0);
    // The chains, their hooks once each, the marks in their field, and
    // nothing of the missing extensions.
    EXPECT_EQ(count(v4, "-A PREROUTING -j FILTER_IN\n"), 1);
    EXPECT_EQ(count(v4, "-A POSTROUTING -j FILTER_OUT\n"), 1);
    EXPECT_EQ(count(v4, "-A FILTER_IN -i vpeer -j FILTER_vpeer_IN\n"), 1);
    EXPECT_NE(
        v4.find("-A FILTER_IN -p tcp -m mac --mac-source 00:11:22:33:44:01 -m mark --mark 0x0/0xfffff -m tcp "
                "--dport 80 -j MARK --set-xmark 0xd3/0xfffff"),
        std::string::npos)
        << v4;
    EXPECT_NE(v4.find("-A FILTER_vpeer_IN -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0x107/0xfffff"),
        std::string::npos);
    EXPECT_EQ(count(v4, "IMQ"), 0);
    EXPECT_EQ(count(v4, "layer7"), 0);
    std::string v6 = capture("ip6tables-save -t mangle");
    EXPECT_EQ(count(v6, "-A PREROUTING -j FILTER_IN\n"), 1);
    EXPECT_NE(v6.find("--mac-source 00:11:22:33:44:03"), std::string::npos);
    EXPECT_EQ(count(v6, "192.168.1.20"), 0);  // address clients are IPv4 only

    // A second start leaves the same state: the tree rebuilt from its
    // root, each hook rule once.
    start(false);
    EXPECT_EQ(state(), s);

    // Rule by rule, from a clean table, the same state.
    stop();
    start(true);
    EXPECT_EQ(state(), s);
    // ... and a second rule-by-rule start too.
    start(true);
    EXPECT_EQ(state(), s);

    // deinit removes the tree.
    stop();
    EXPECT_EQ(capture(std::string("tc qdisc show dev ") + kWan).find("htb"), std::string::npos);
    EXPECT_EQ(capture(std::string("tc class show dev ") + kWan), "");
}

TEST_F(QosLive, LegacyIptablesTakesTheSameText) {
    // The same start with the legacy back end of iptables (as on boards
    // without nf_tables): the programs by the same names, first in PATH.
    ASSERT_EQ(sh("mkdir -p /tmp/qoslegacy && for p in iptables ip6tables; do for s in '' -save -restore; do "
                 "ln -sf /usr/sbin/$p-legacy$s /tmp/qoslegacy/$p$s; done; done"),
        0);
    std::string path = getenv("PATH");
    setenv("PATH", ("/tmp/qoslegacy:" + path).c_str(), 1);
    start(false);
    std::string s = state();
    std::string v4 = capture("iptables-save -t mangle");
    EXPECT_EQ(count(v4, "-A PREROUTING -j FILTER_IN\n"), 1);
    EXPECT_NE(v4.find("-A FILTER_vpeer_OUT -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0x107/0xfffff"),
        std::string::npos)
        << v4;
    EXPECT_EQ(count(v4, "IMQ"), 0);
    start(false);
    EXPECT_EQ(state(), s);
    stop();
    start(true);
    EXPECT_EQ(state(), s);
    stop();
    setenv("PATH", path.c_str(), 1);
}

TEST_F(QosLive, HfscIsRefusedWhole) {
    // This kernel has no hfsc: every command of its tree is refused, and
    // nothing is left on the device.
    QosRun run;
    init_qos(run, "hfsc", 2000, 10000, kWan, 1500, "imq0", "sfq", "");
    EXPECT_EQ(qos_apply(run), 0);
    EXPECT_EQ(capture(std::string("tc class show dev ") + kWan), "");
    EXPECT_EQ(capture(std::string("tc qdisc show dev ") + kWan).find("hfsc"), std::string::npos);
}

}  // namespace
