// The LAN start and stop on a real kernel, inside namespaces of their own
// (tests/ns-run): the router is this test's network namespace, with veth
// pairs named as the board's ports.
//
//   client 192.168.77.20 -- ixp0 [br0 192.168.77.1]  router  eth0 (WAN)
//   client2              -- ixp1 [br0]
//
// wan_ifname2 makes eth0 the WAN port, so ixp0 and ixp1 are the LAN's.
// The programs of the router the start runs (ead, gratarp) are missing on
// this machine: their runs fail and the start goes on, as on a router
// without them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../firewall/livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;
using Words = std::vector<std::string>;

testkit::Result live(const Words& argv) { return testkit::run(argv, ""); }

nlohmann::json link_of(const std::string& ifname) {
    auto j = nlohmann::json::parse(capture("ip -j -d link show dev " + ifname + " 2>/dev/null || echo '[]'"));
    return j.empty() ? nlohmann::json::object() : j[0];
}

Words ports_of(const std::string& bridge) {
    Words out;
    for (auto& l : nlohmann::json::parse(capture("ip -j link show master " + bridge)))
        out.push_back(l.value("ifname", ""));
    std::sort(out.begin(), out.end());
    return out;
}

std::string ipv4_of(const std::string& ifname) {
    auto j = nlohmann::json::parse(capture("ip -j -4 addr show dev " + ifname));
    if (j.empty()) return "";
    for (auto& a : j[0]["addr_info"])
        return a.value("local", "") + "/" + std::to_string(a.value("prefixlen", 0));
    return "";
}

class LanLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        livenet::stub_module_loaders("/tmp/lanbin");
        ASSERT_EQ(sh("set -e\n"
                     "ip netns add client; ip netns add client2; ip netns add wanhost\n"
                     "ip link add ixp0 type veth peer name eth0 netns client\n"
                     "ip link add ixp1 type veth peer name eth0 netns client2\n"
                     "ip link add eth0 type veth peer name eth0 netns wanhost\n"
                     "ip -n client link set lo up; ip -n client link set eth0 up\n"
                     "ip -n client addr add 192.168.77.20/24 dev eth0\n"
                     "ip -n client2 link set eth0 up\n"),
            0);
        auto r = live({testkit::nvram_bin(), "set", "wan_proto=dhcp", "wan_ifname2=eth0",
            "lan_ipaddr=192.168.77.1", "lan_netmask=255.255.255.0", "lan_hwaddr=02:4c:41:4e:00:01",
            "ixp0_mtu=1400", "ixp1_mtu=1400", "ixp1_txq=300", "ixp1_hwaddr=02:4c:41:4e:00:12",
            "lan_gateway=0.0.0.0", "bridges=br0>Off>32768>1400>4>10"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static void start() {
        auto r = live({testkit::service_bin(), "lan", "start"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static void expect_lan() {
        EXPECT_EQ(ports_of("br0"), (Words{"ixp0", "ixp1"}));
        auto br = link_of("br0");
        EXPECT_EQ(br.value("address", ""), "02:4c:41:4e:00:01");
        EXPECT_EQ(br.value("mtu", 0), 1400);
        EXPECT_EQ(br["linkinfo"].value("info_kind", ""), "bridge");
        auto flags = br["flags"].get<Words>();
        EXPECT_NE(std::find(flags.begin(), flags.end(), "UP"), flags.end());
        EXPECT_EQ(ipv4_of("br0"), "192.168.77.1/24");
        // The spanning tree as the "bridges" entry of br0 gives it, in the
        // kernel's hundredths of a second.
        auto& info = br["linkinfo"]["info_data"];
        EXPECT_EQ(info.value("stp_state", -1), 0);
        EXPECT_EQ(info.value("forward_delay", 0), 400);
        EXPECT_EQ(info.value("max_age", 0), 1000);
        EXPECT_EQ(link_of("ixp0").value("mtu", 0), 1400);
        EXPECT_EQ(link_of("ixp1").value("txqlen", 0), 300);
        EXPECT_EQ(link_of("ixp1").value("address", ""), "02:4c:41:4e:00:12");
        // The WAN port stays out of the LAN.
        EXPECT_FALSE(link_of("eth0").contains("master"));
        EXPECT_EQ(sh("ip netns exec client ping -c1 -W2 192.168.77.1 >/dev/null"), 0);
    }
};

TEST_F(LanLive, StartStopAndStartAgain) {
    start();
    expect_lan();
    EXPECT_EQ(capture(testkit::nvram_bin() + " get wan_ifname"), "eth0\n");

    auto r = live({testkit::service_bin(), "lan", "stop"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(link_of("br0").empty());
    EXPECT_FALSE(link_of("ixp0").contains("master"));
    EXPECT_NE(sh("ip netns exec client ping -c1 -W1 192.168.77.1 >/dev/null"), 0);

    start();
    expect_lan();
    // A start on a LAN that is up already leaves it as it is.
    start();
    expect_lan();
}

}  // namespace
