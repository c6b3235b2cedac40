// Bridge and port parameters, the store's spanning-tree settings of a
// bridge, MAC stepping, routes and interface lists on a simulated board.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>

#include "netutils.h"
#include "nvram.h"
#include "testkit.h"

namespace {

// Every test starts with a bridge br1 that holds eth0, with wlan0 outside it, and with an empty
// trace.
class BridgeParamsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* dev : {"eth0", "wlan0"}) {
            std::string d = std::string("/sys/class/net/") + dev;
            sim.write(d + "/address", "00:11:22:33:44:55\n");
            sim.write(d + "/flags", "0x1002\n");
        }
        // This folder is what makes wlan0 a radio; eth0 has none, and the interface test relies on
        // the difference.
        sim.write("/sys/class/net/wlan0/phy80211/index", "0\n");
        sys_select(sim.root());
        // Unset, so that no factory value decides the spanning-tree answers; the tests set what
        // they need.
        nvram_unset("bridges");
        nvram_unset("lan_ifname");
        nvram_unset("lan_stp");
        ASSERT_EQ(br_add_bridge("br1"), 0);
        ASSERT_EQ(br_add_interface("br1", "eth0"), 0);
        // Drops the writes made by the set-up itself, since a test below expects no write at all
        // in the trace.
        sim.clear_trace();
    }
    // Runs before the sim member is destroyed, so the store is closed and the board deselected
    // while the folder still exists.
    void TearDown() override {
        nvram_close();
        sys_select("");
    }
    // Reads an attribute below /sys/class/net without its closing newlines, so the checks hold
    // whether or not the writer added one.
    std::string attr(const std::string& rel) {
        std::string text = sim.read("/sys/class/net/" + rel);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    testkit::SimDir sim;
};

TEST_F(BridgeParamsTest, ValuesReachTheAttributesScaled) {
    EXPECT_EQ(br_set_stp_state("br1", true), 0);
    // Times are given in seconds and stored in hundredths: 20 becomes 2000, and the delay of 4
    // becomes 400. Priorities and the path cost go through unchanged.
    EXPECT_EQ(br_set_bridge_max_age("br1", "20"), 0);
    EXPECT_EQ(br_set_bridge_forward_delay("br1", "4"), 0);
    EXPECT_EQ(br_set_bridge_prio("br1", "4096"), 0);
    EXPECT_EQ(br_set_port_prio("br1", "eth0", "63"), 0);
    EXPECT_EQ(br_set_port_hairpin("br1", "eth0", "1"), 0);
    EXPECT_EQ(br_set_path_cost("br1", "eth0", "100"), 0);
    EXPECT_EQ(br_set_port_stp("br1", "eth0", "0"), 0);
    EXPECT_EQ(attr("br1/bridge/stp_state"), "1");
    EXPECT_EQ(attr("br1/bridge/max_age"), "2000");
    EXPECT_EQ(attr("br1/bridge/forward_delay"), "400");
    EXPECT_EQ(attr("br1/bridge/priority"), "4096");
    EXPECT_EQ(attr("eth0/brport/priority"), "63");
    EXPECT_EQ(attr("eth0/brport/hairpin_mode"), "1");
    EXPECT_EQ(attr("eth0/brport/path_cost"), "100");
    // The setting is inverted on its way down: spanning tree off for the port turns root_block and
    // bpdu_guard on, and switching it on again brings root_block back to 0.
    EXPECT_EQ(attr("eth0/brport/root_block"), "1");
    EXPECT_EQ(attr("eth0/brport/bpdu_guard"), "1");
    EXPECT_EQ(br_set_port_stp("br1", "eth0", "1"), 0);
    EXPECT_EQ(attr("eth0/brport/root_block"), "0");
}

TEST_F(BridgeParamsTest, BadValuesAndNamesAreRefusedBeforeTheKernel) {
    struct Case {
        int result;
        const char* what;
    };
    // The calls run while this array is built, so all of them are over before the first result is
    // compared and the trace is searched. The limits are close: port priority 63 is accepted in
    // the test above, 64 is refused here.
    const Case cases[] = {
        {br_set_bridge_max_age("br1", "5"), "max age below range"},
        {br_set_bridge_max_age("br1", "41"), "max age above range"},
        {br_set_bridge_forward_delay("br1", "-3"), "sign"},
        {br_set_bridge_forward_delay("br1", " 15"), "blank"},
        {br_set_bridge_prio("br1", "1e3"), "not decimal"},
        {br_set_bridge_prio("br1", "70000"), "priority too big"},
        {br_set_port_prio("br1", "eth0", "64"), "port priority too big"},
        {br_set_port_hairpin("br1", "eth0", "2"), "hairpin not 0/1"},
        {br_set_path_cost("br1", "eth0", "0"), "cost 0"},
        {br_set_path_cost("br1", "eth0", ""), "empty"},
        {br_set_port_stp("br1", "eth0", "yes"), "stp word"},
        {br_set_port_prio("br1", "../../../etc", "1"), "port path"},
        {br_set_bridge_prio("br1/../eth0", "1"), "bridge path"},
        {br_set_port_prio("br1", "", "1"), "no port"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, -1) << c.what;
    for (auto& e : sim.trace()) EXPECT_NE(e.value("op", ""), "write") << e.dump();
    // The port name "../../../etc" climbs from /sys/class/net to the root, so an unchecked write
    // would have ended up in this folder.
    EXPECT_FALSE(sim.exists("/etc/brport"));
    // A bridge the kernel does not have: the write fails and says so.
    EXPECT_EQ(br_set_stp_state("br9", true), -1);
    // The failed write must not have created the missing bridge's folder either.
    EXPECT_FALSE(sim.exists("/sys/class/net/br9"));
}

TEST_F(BridgeParamsTest, SpanningTreeSettingsFromTheStore) {
    EXPECT_EQ(getBridgeSTPType("br0"), "Off");
    // The fixture has unset lan_ifname, and br0 still counts as the LAN bridge, so lan_stp alone
    // turns it on.
    nvram_set("lan_stp", "1");
    EXPECT_EQ(getBridgeSTPType("br0"), "STP");
    EXPECT_TRUE(getBridgeSTP("br0"));
    EXPECT_EQ(getBridgeSTPType("br1"), "Off");  // neither the LAN bridge nor listed
    // Entries are separated by blanks, more than one being allowed, and their fields by ">". The
    // second field is the mode, the fifth the forward delay and the sixth the maximum age. br2
    // therefore reads 4 and 10, while br1 leaves these out and gets 15 and 20.
    nvram_set("bridges", "br1>RSTP>>  br2>MSTP>32768>1500>4>10 br3>Bogus br0>Off>>");
    EXPECT_EQ(getBridgeSTPType("br1"), "RSTP");
    EXPECT_EQ(getBridgeMaxAge("br1"), "20");
    EXPECT_EQ(getBridgeForwardDelay("br1"), "15");
    EXPECT_EQ(getBridgeSTPType("br2"), "MSTP");
    EXPECT_EQ(getBridgeMaxAge("br2"), "10");
    EXPECT_EQ(getBridgeForwardDelay("br2"), "4");
    EXPECT_EQ(getBridgeSTPType("br3"), "Off");  // an unknown mode is off
    EXPECT_EQ(getBridgeSTPType("br0"), "Off");  // the entry wins over lan_stp
    EXPECT_FALSE(getBridgeSTP("br0"));
}

// The six bytes count as one number: ff at the end becomes 00 and carries into the byte before it,
// and both ends of the range wrap round. Lower-case input is taken, while the borrowed bytes come
// out as upper-case FF.
TEST(MacSteppingTest, CarriesWrapsAndRefuses) {
    struct Case {
        const char* in;
        bool add;
        const char* out;
    };
    const Case cases[] = {
        {"00:11:22:33:44:55", true, "00:11:22:33:44:56"},
        {"00:11:22:33:44:ff", true, "00:11:22:33:45:00"},
        {"00:11:22:ff:ff:ff", true, "00:11:23:00:00:00"},
        {"ff:ff:ff:ff:ff:ff", true, "00:00:00:00:00:00"},
        {"00:11:22:33:45:00", false, "00:11:22:33:44:FF"},
        {"00:00:00:00:00:00", false, "FF:FF:FF:FF:FF:FF"},
    };
    for (const auto& c : cases) {
        std::string mac = c.in;
        EXPECT_TRUE(c.add ? MAC_ADD(mac) : MAC_SUB(mac)) << c.in;
        EXPECT_EQ(mac, c.out) << c.in;
    }
    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:66", "zz:11:22:33:44:55", "001122334455",
             "00:11:22:33:44:55\n"}) {
        std::string mac = bad;
        EXPECT_FALSE(MAC_ADD(mac)) << bad;
        // The string is changed in place, so a refusal must leave it exactly as it was. That
        // includes the address that is correct but for a newline at its end.
        EXPECT_EQ(mac, bad);
    }
}

TEST_F(BridgeParamsTest, RoutesAreCheckedFirst) {
    EXPECT_EQ(route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0"), -1);  // lo not on this board
    // Writing any file below its folder makes the interface exist, so the same call now succeeds.
    sim.write("/sys/class/net/lo/flags", "0x9\n");
    EXPECT_EQ(route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0"), 0);
    // The kernel prints the network-order bytes read as a host integer.
    const char* dest = std::endian::native == std::endian::little ? "lo\t0000007F" : "lo\t7F000000";
    EXPECT_NE(sim.read("/proc/net/route").find(dest), std::string::npos);
    EXPECT_EQ(route_del("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0"), 0);
    // The trace still holds the accepted route from above, which the search at the end would take
    // for a refused one.
    sim.clear_trace();
    EXPECT_EQ(route_add("lo;x", 0, "127.0.0.0", "", "255.0.0.0"), -1);
    EXPECT_EQ(route_add("lo", 0, "127.0.0.0 dev eth0", "", "255.0.0.0"), -1);
    EXPECT_EQ(route_add("lo", 0, "127.0.0.0", "", "255.0.255.0"), -1);
    for (auto& e : sim.trace()) EXPECT_NE(e.value("op", ""), "route_add") << e.dump();
}

TEST_F(BridgeParamsTest, InterfaceListsAndRadios) {
    EXPECT_EQ(getIfList(), "br1 eth0 wlan0");
    // The argument is a prefix of the name; no match gives an empty string.
    EXPECT_EQ(getIfList("e"), "eth0");
    EXPECT_EQ(getIfList("ppp"), "");
    EXPECT_TRUE(is_mac80211("wlan0"));
    EXPECT_FALSE(is_mac80211("eth0"));
    EXPECT_FALSE(is_mac80211("../wlan0"));
    EXPECT_EQ(get_wdev(), "wlan0");
}

}  // namespace
