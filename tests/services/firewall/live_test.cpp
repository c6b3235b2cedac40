// Real traffic through the firewall the program loads, in network
// namespaces: a LAN host, the router (this test's own namespace, made by
// tests/ns-run) and a WAN host, joined by veth pairs.  The router's store
// holds a static WAN.
//
//   LAN host 192.168.1.10 -- ixp0 [br0 192.168.1.1]  router  ixp1 10.0.0.2 -- 10.0.0.1 WAN host
//
// The WAN host has no route to the LAN: a LAN packet only comes back when
// the router translated it.  Module loading is replaced by a no-op (PATH),
// so nothing outside the namespaces changes.
//
// For the PPP WAN the same WAN host stands for another host on the
// provider's segment that the carrier port ixp1 faces, and a second link
// ppp0 -- 172.16.0.1 (namespace inet) plays the PPP session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;

testkit::Result live(const std::vector<std::string>& argv) { return testkit::run(argv, ""); }

class FirewallTraffic : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No module is loaded from inside the test: the loaders do nothing.
        livenet::stub_module_loaders("/tmp/fwbin");

        ASSERT_EQ(sh(livenet::kNetwork), 0);
        auto r = live({testkit::nvram_bin(), "set", "wan_proto=static", "wan_ifname=ixp1",
            "wan_ipaddr=10.0.0.2", "wan_netmask=255.255.255.0", "wan_gateway=10.0.0.1", "lan_ifname=br0",
            "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
            "forward_spec=srv:on:tcp:8080>192.168.1.10:80"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static void firewall_start() {
        auto r = live({testkit::service_bin(), "firewall", "start"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(sh("iptables -S lan2wan >/dev/null"), 0);
    }

    static bool lan_reaches_wan() { return sh("ip netns exec lan ping -c1 -W1 10.0.0.1 >/dev/null") == 0; }

    static void store(const std::vector<std::string>& settings) {
        std::vector<std::string> argv = {testkit::nvram_bin(), "set"};
        argv.insert(argv.end(), settings.begin(), settings.end());
        auto r = live(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(FirewallTraffic, MasqueradeForwardAndAccessRule) {
    firewall_start();
    EXPECT_TRUE(lan_reaches_wan());

    // The single-port forward: WAN 10.0.0.2:8080 reaches the LAN server on 80.
    ASSERT_EQ(sh("ip netns exec lan sh -c 'echo hello | timeout 5 nc -N -l 80 >/dev/null &'"), 0);
    ASSERT_EQ(sh("for i in $(seq 50); do ip netns exec lan ss -ltn | grep -q ':80 ' && exit 0; "
                 "sleep 0.1; done; exit 1"),
        0);
    EXPECT_EQ(capture("ip netns exec wan nc -w 3 10.0.0.2 8080 </dev/null"), "hello\n");
    // A port nobody forwards stays closed.
    EXPECT_NE(sh("ip netns exec wan nc -z -w 1 10.0.0.2 8081"), 0);

    // An access rule that denies the LAN host, always on.
    auto r = live({testkit::nvram_bin(), "set", "filter_rule1=$STAT:1$NAME:deny$DENY:1$$",
        "filter_tod1=0:0 23:59 0-6", "filter_ip_grp1=10"});
    ASSERT_EQ(r.status, 0) << r.err;
    firewall_start();
    EXPECT_FALSE(lan_reaches_wan());

    // Switched off by the scheduler's command: the host gets through again.
    auto del = live({testkit::service_bin(), "filter", "main", "del", "1"});
    EXPECT_EQ(del.status, 0) << del.err;
    EXPECT_TRUE(lan_reaches_wan());
}

// The kernel refuses a text (here the iptables userspace lacks a target
// the probe was told of): the last text that loaded comes back, the LAN
// keeps its way out and the forward stays closed to the rest.
TEST_F(FirewallTraffic, RefusedTextKeepsTheLastGoodRules) {
    store({"filter_rule1=", "filter_tod1=", "filter_ip_grp1="});
    firewall_start();
    ASSERT_TRUE(lan_reaches_wan());
    // A folder that claims the TRIGGER target: its rules are written, and
    // iptables-restore, which cannot load it, refuses the whole text.
    ASSERT_EQ(sh("mkdir -p /tmp/fakext && echo no > /tmp/fakext/libipt_TRIGGER.so"), 0);
    std::string real = capture("ls -d /usr/lib/*-linux-gnu/xtables | head -1");
    while (!real.empty() && real.back() == '\n') real.pop_back();
    setenv("XTABLES_LIBDIR", ("/tmp/fakext:" + real).c_str(), 1);
    auto r = live({testkit::service_bin(), "firewall", "start"});
    unsetenv("XTABLES_LIBDIR");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(capture("grep -c TRIGGER /tmp/.ipt"), "0\n");
    EXPECT_EQ(sh("test -e /tmp/.ipt.closed"), 1);
    EXPECT_EQ(capture("iptables -S FORWARD | head -1"), "-P FORWARD ACCEPT\n");
    EXPECT_TRUE(lan_reaches_wan());
    EXPECT_NE(sh("ip netns exec wan nc -z -w 1 10.0.0.2 8081"), 0);
    firewall_start();
}

// A PPPoE WAN: the carrier port ixp1 faces the provider's segment, whose
// hosts must not reach the LAN; the LAN still gets out through ppp0.
TEST_F(FirewallTraffic, PppCarrierSegmentDoesNotReachTheLan) {
    const char* setup =
        "set -e\n"
        "ip netns add inet\n"
        "ip link add ppp0 type veth peer name eth0 netns inet\n"
        "ip addr add 172.16.0.2/24 dev ppp0; ip link set ppp0 up\n"
        "ip -n inet link set lo up; ip -n inet link set eth0 up\n"
        "ip -n inet addr add 172.16.0.1/24 dev eth0\n"
        "ip route replace default via 172.16.0.1\n"
        // The segment's host knows the way to the LAN behind the router.
        "ip -n wan route add 192.168.1.0/24 via 10.0.0.2\n";
    ASSERT_EQ(sh(setup), 0);
    store({"wan_proto=pppoe", "wan_ifname=ixp1", "wan_ipaddr=172.16.0.2", "wan_gateway=172.16.0.1"});
    firewall_start();
    EXPECT_EQ(sh("ip netns exec lan ping -c1 -W1 172.16.0.1 >/dev/null"), 0);
    EXPECT_NE(sh("ip netns exec wan ping -c1 -W1 192.168.1.10 >/dev/null"), 0);
    EXPECT_EQ(capture("iptables -S FORWARD | grep -c -- '-i ixp1'"), "0\n");

    store({"wan_proto=static", "wan_ifname=ixp1", "wan_ipaddr=10.0.0.2", "wan_gateway=10.0.0.1"});
    sh("ip -n wan route del 192.168.1.0/24; ip route replace default via 10.0.0.1; "
       "ip link del ppp0; ip netns del inet");
}

}  // namespace
