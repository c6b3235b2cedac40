// QoS with real traffic, in network namespaces: two LAN clients in classes
// of different priority send to a WAN host at once through the router
// (this test's own namespace, made by tests/ns-run), whose WAN port is
// shaped to 8 Mbit/s.
//
//   lan1 192.168.1.10 -- ixp0 [br0 192.168.1.1]  router  ixp1 10.0.0.2 -- 10.0.0.1 wan
//   lan2 192.168.1.20 -- eth1 [br0]
//
// The kernel here has no IMQ device and no sfq: the rules for imq0 are
// refused (and left out by the batches) and the leaves are pfifo; the
// uplink's tree on ixp1 is real.  Module loading is a no-op (PATH).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;

const char* const kNetwork =
    "set -e\n"
    "ip netns add lan1; ip netns add lan2; ip netns add wan\n"
    "ip link add ixp0 type veth peer name eth0 netns lan1\n"
    "ip link add eth1 type veth peer name eth0 netns lan2\n"
    "ip link add ixp1 type veth peer name eth0 netns wan\n"
    "ip link add br0 type bridge\n"
    "ip link set ixp0 master br0; ip link set eth1 master br0\n"
    "ip addr add 192.168.1.1/24 dev br0\n"
    "ip link set br0 up; ip link set ixp0 up; ip link set eth1 up\n"
    "ip addr add 10.0.0.2/24 dev ixp1; ip link set ixp1 up\n"
    "echo 1 >/proc/sys/net/ipv4/ip_forward\n"
    "for n in 1 2; do\n"
    "  ip -n lan$n link set lo up; ip -n lan$n link set eth0 up\n"
    "  ip -n lan$n addr add 192.168.1.${n}0/24 dev eth0\n"
    "  ip -n lan$n route add default via 192.168.1.1\n"
    "done\n"
    "ip -n wan link set lo up; ip -n wan link set eth0 up\n"
    "ip -n wan addr add 10.0.0.1/24 dev eth0\n"
    "ip -n wan route add 192.168.1.0/24 via 10.0.0.2\n";

class QosTraffic : public testing::Test {
protected:
    static void SetUpTestSuite() {
        livenet::stub_module_loaders("/tmp/qosbin");
        ASSERT_EQ(sh(kNetwork), 0);
        auto r = testkit::run(
            {testkit::nvram_bin(), "set", "wshaper_enable=1", "wshaper_dev=WAN", "wshaper_uplink=8000",
                "wshaper_downlink=100000", "qos_type=0", "svqos_aqd=pfifo", "wan_proto=static",
                "wan_ifname=ixp1", "wan_ipaddr=10.0.0.2", "wan_netmask=255.255.255.0", "lan_ifname=br0",
                "lan_ipaddr=192.168.1.1", "ipv6_enable=1", "block_loopback=0", "svqos_pkts=ACK | ICMP |",
                // lan1 premium (10), lan2 bulk (40), both up to the whole link.
                "svqos_ips=192.168.1.10 0 0 0 10 | 192.168.1.20 0 0 0 40 |"},
            "");
        ASSERT_EQ(r.status, 0) << r.err;
        r = testkit::run({testkit::service_bin(), "qos", "start"}, "");
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// The class filters of both families are in the kernel, each family at
// its own priorities (the kernel refuses a second protocol at a priority).
TEST_F(QosTraffic, ClassFiltersOfBothFamilies) {
    const std::string filters = capture("tc filter show dev ixp1 parent 1:");
    for (const char* pref : {"3", "9", "10", "11", "12"})
        EXPECT_NE(filters.find(std::string("protocol ip pref ") + pref + " u32"), std::string::npos) << pref;
    for (const char* pref : {"13", "19", "20", "21", "22"})
        EXPECT_NE(filters.find(std::string("protocol ipv6 pref ") + pref + " u32"), std::string::npos)
            << pref;
}

// The rules iptables of today takes: the negation before the option.
TEST_F(QosTraffic, LoopbackRuleLoads) {
    const std::string pre = capture("iptables -t mangle -S PREROUTING");
    EXPECT_NE(pre.find("-A PREROUTING -d 10.0.0.2/32 ! -i ixp1 -j MARK"), std::string::npos) << pre;
    EXPECT_NE(pre.find("-A PREROUTING -j FILTER_IN"), std::string::npos) << pre;
    const std::string in = capture("iptables -t mangle -S FILTER_IN");
    EXPECT_NE(in.find("-s 192.168.1.10/32"), std::string::npos) << in;
}

// A kernel without u32 mark matching (CONFIG_CLS_U32_MARK, as here) takes
// a "u32 match mark" filter without its key, so that it matches every
// packet.  The mark filters of the WAN port are then put again as classic
// BPF filters that test the same marks (the router's kernel has the u32
// form): the marks of the mangle rules and the classes of the library are
// what the traffic shows.
void mark_filters_as_bpf() {
    if (capture("tc filter show dev ixp1 parent 1: prio 5").find(" mark ") != std::string::npos) return;
    std::string cmd = "set -e\n";
    for (const char* prio : {"3", "9", "10", "11", "12"})
        cmd += std::string("tc filter del dev ixp1 parent 1: protocol ip prio ") + prio + "\n";
    cmd += "tc filter del dev ixp1 parent 1: protocol all prio 5\n";
    for (int n : {10, 20, 30, 40, 100, 211, 212, 213, 214, 215, 221, 222, 223, 224, 225})
        cmd +=
            "tc filter add dev ixp1 parent 1: protocol all prio 5 bpf bytecode "
            "\"5,32 0 0 4294963220,84 0 0 1048575,21 0 1 " +
            std::to_string(n) + ",6 0 0 4294967295,6 0 0 0\" classid 1:" + std::to_string(n) + "\n";
    ASSERT_EQ(sh(cmd), 0);
}

// Both send at once for a few seconds: the premium client gets the larger
// share of the link, and each client's traffic went through its own class.
TEST_F(QosTraffic, HigherClassGetsItsShare) {
    mark_filters_as_bpf();
    ASSERT_EQ(sh("ip netns exec wan iperf3 -s -p 5201 -D && ip netns exec wan iperf3 -s -p 5202 -D"), 0);
    ASSERT_EQ(sh("for i in $(seq 50); do ip netns exec wan ss -ltn | grep -q ':5202 ' && exit 0; "
                 "sleep 0.1; done; exit 1"),
        0);
    ASSERT_EQ(sh("ip netns exec lan1 iperf3 -c 10.0.0.1 -p 5201 -t 5 -J >/tmp/lan1.json & "
                 "ip netns exec lan2 iperf3 -c 10.0.0.1 -p 5202 -t 5 -J >/tmp/lan2.json & wait"),
        0);
    auto received = [](const char* file) {
        nlohmann::json j = nlohmann::json::parse(capture(std::string("cat ") + file), nullptr, false);
        if (j.is_discarded() || !j.contains("end")) return 0.0;
        return j["end"]["sum_received"].value("bits_per_second", 0.0);
    };
    double premium = received("/tmp/lan1.json"), bulk = received("/tmp/lan2.json");
    printf("premium %.0f bit/s, bulk %.0f bit/s\n", premium, bulk);
    ASSERT_GT(premium, 0) << capture("cat /tmp/lan1.json");
    ASSERT_GT(bulk, 0) << capture("cat /tmp/lan2.json");
    // The link is shaped: together they stay near 8 Mbit/s.
    EXPECT_LT(premium + bulk, 12e6) << premium << " + " << bulk;
    // A generous margin: priority gives the premium client most of the link.
    EXPECT_GT(premium, 2 * bulk) << premium << " vs " << bulk;
    const std::string classes = capture("tc -s class show dev ixp1");
    for (const char* cls : {"1:213", "1:223"}) {
        size_t at = classes.find(std::string("class htb ") + cls + " ");
        ASSERT_NE(at, std::string::npos) << cls << "\n" << classes;
        size_t sent = classes.find("Sent ", at);
        ASSERT_NE(sent, std::string::npos);
        EXPECT_GT(atol(classes.c_str() + sent + 5), 100000L) << cls << " carried the client's traffic";
    }
}

// A second start (the QoS page applied again) leaves one copy of each hook
// and of each client rule.
TEST_F(QosTraffic, SecondStartLeavesOneCopy) {
    auto r = testkit::run({testkit::service_bin(), "qos", "start"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    auto copies = [](const std::string& table, const std::string& rule) {
        int n = 0;
        for (size_t at = table.find(rule + "\n"); at != std::string::npos;
             at = table.find(rule + "\n", at + 1))
            n += at == 0 || table[at - 1] == '\n';
        return n;
    };
    const std::string all = capture("iptables -t mangle -S");
    EXPECT_EQ(copies(all, "-A PREROUTING -j FILTER_IN"), 1) << all;
    EXPECT_EQ(copies(all, "-A POSTROUTING -j FILTER_OUT"), 1) << all;
    EXPECT_EQ(
        copies(all,
            "-A FILTER_IN -s 192.168.1.10/32 -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0xd5/0xfffff"),
        1)
        << all;
    EXPECT_EQ(copies(all, "-A FILTER_OUT -j RETURN"), 1) << all;
}

}  // namespace
