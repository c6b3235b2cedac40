// Network helpers on a simulated board: two radios, an Ethernet port and a
// bridge, with the settings in the folder's store.
#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "testkit.h"

namespace {

using nlohmann::json;

// Each test gets its own folder tree and store, because gtest builds a new fixture, and with it a
// new SimDir, for every TEST_F.
class BoardTest : public testing::Test {
protected:
    void SetUp() override {
        sim.write("/sys/class/ieee80211/phy0/index", "0\n");
        sim.write("/sys/class/ieee80211/phy1/index", "1\n");
        // A dot name beside the two radios, which getdevicecount() must leave out of its count.
        sim.write("/sys/class/ieee80211/.hidden", "");
        sim.write("/sys/class/net/eth0/address", "00:11:22:33:44:55\n");
        sim.write("/sys/class/net/eth0/mtu", "1500\n");
        sim.write("/sys/class/net/eth0/tx_queue_len", "500\n");
        // Bit 0x1 is IFF_UP, so eth0 starts down here, while br0 with 0x1003 starts up.
        sim.write("/sys/class/net/eth0/flags", "0x1002\n");
        sim.write("/sys/class/net/lo/address", "00:00:00:00:00:00\n");
        sim.write("/sys/class/net/br0/address", "02:00:00:00:00:01\n");
        sim.write("/sys/class/net/br0/flags", "0x1003\n");
        sim.write("/sys/class/net/br0/bridge/forward_delay", "0\n");
        std::filesystem::create_directories(sim.path("/sys/class/net/br0/brif"));
        // The folder has to be selected before the first store call, or the unsets below would not
        // act on this test's store.
        sys_select(sim.root());
        nvram_unset("bridgesif");
        // A fresh store is filled from the factory table, which sets lan_ifname to br0; without
        // this the "unset" case of getBridge() would not be tested.
        nvram_unset("lan_ifname");
        nvram_unset("wlan0_mode");
        nvram_unset("wlan1_mode");
        // Tests count trace entries and index them from 0, so nothing traced during the set-up may
        // remain.
        sim.clear_trace();
    }
    void TearDown() override {
        // The store is closed while its folder is still selected; sim removes nothing before
        // TearDown() has returned, being a member.
        nvram_close();
        sys_select("");
    }
    testkit::SimDir sim;
};

TEST_F(BoardTest, InterfaceExistence) {
    EXPECT_TRUE(ifexists("eth0"));
    EXPECT_TRUE(ifexists("br0"));
    EXPECT_FALSE(ifexists("eth9"));
    // As a plain path this leads back to the existing eth0 folder, so only a check of the name
    // itself gives false. The empty name below would likewise lead to /sys/class/net.
    EXPECT_FALSE(ifexists("../net/eth0"));
    EXPECT_FALSE(ifexists(""));
}

TEST_F(BoardTest, IfconfigSetsFlagsThenAddress) {
    EXPECT_EQ(ifconfig("eth0", IFUP, "192.168.1.1", "255.255.255.0"), 0);
    EXPECT_EQ(ifconfig("eth0", 0), 0);
    auto entries = sim.trace();
    // The call with an address leaves two entries, flags and then address; the call without one
    // leaves only flags. ASSERT stops the test before a missing entry is indexed.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].at("op"), "if_flags");
    EXPECT_EQ(entries[0].at("ifname"), "eth0");
    EXPECT_EQ(entries[0].at("flags"), IFUP);
    EXPECT_EQ(entries[1].at("op"), "if_addr");
    EXPECT_EQ(entries[1].at("addr"), "192.168.1.1");
    EXPECT_EQ(entries[1].at("netmask"), "255.255.255.0");
    EXPECT_EQ(entries[2].at("op"), "if_flags");
    EXPECT_EQ(entries[2].at("flags"), 0);
}

TEST_F(BoardTest, IfconfigRefusesBadValuesBeforeActing) {
    EXPECT_EQ(ifconfig("eth0;reboot", IFUP), -1);
    EXPECT_EQ(ifconfig("-a", IFUP), -1);
    EXPECT_EQ(ifconfig("eth0", IFUP, "192.168.1.1 netmask 0.0.0.0"), -1);
    EXPECT_EQ(ifconfig("eth0", IFUP, "192.168.1.1", "255.255.255.0\n"), -1);
    EXPECT_EQ(ifconfig("eth9", IFUP), -1);  // no such device
    // The name eth9 is well formed, so that call gets as far as if_flags and fails there. An
    // if_flags entry for eth0 would mean the flags were set before the address or mask was
    // checked.
    for (auto& e : sim.trace()) {
        std::string op = e.at("op");
        EXPECT_TRUE(op == "syslog" || (op == "if_flags" && e.at("ifname") == "eth9")) << e;
    }
}

// One text is stored under both keys, which have different ranges: 576 to 9000 for the MTU, 0 to
// 100000 for the queue. So "575" gives MTU 1500 but queue length 575. Text that is not purely
// digits is refused whole, and "01400" comes back as "1400", the number written anew.
TEST_F(BoardTest, MtuAndQueueLengthSettings) {
    struct Case {
        const char* value;  // nullptr: unset
        const char* mtu;
        const char* txq;
    };
    // eth0's current queue length is 500.
    const Case cases[] = {
        {nullptr, "1500", "500"},
        {"", "1500", "500"},
        {"1492", "1492", "1492"},
        {"576", "576", "576"},
        {"575", "1500", "575"},
        {"9000", "9000", "9000"},
        {"9001", "1500", "9001"},
        {"0", "1500", "0"},
        {"100000", "1500", "100000"},
        {"100001", "1500", "500"},
        {"-5", "1500", "500"},
        {"1e3", "1500", "500"},
        {" 1400", "1500", "500"},
        {"1400;x", "1500", "500"},
        {"01400", "1400", "1400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            nvram_set("eth0_mtu", c.value);
            nvram_set("eth0_txq", c.value);
        } else {
            nvram_unset("eth0_mtu");
            nvram_unset("eth0_txq");
        }
        EXPECT_EQ(getMTU("eth0"), c.mtu);
        EXPECT_EQ(getTXQ("eth0"), c.txq);
    }
    // No setting and no such interface.
    EXPECT_EQ(getTXQ("eth9"), "1000");
    // With no device to read from, 1500 and the 1000 above are the built-in last resorts; for eth0
    // a refused queue setting gave the device's own 500 instead.
    EXPECT_EQ(getMTU("eth9"), "1500");
}

TEST_F(BoardTest, HardwareAddresses) {
    EXPECT_EQ(get_hwaddr("eth0"), "00:11:22:33:44:55");
    EXPECT_EQ(get_hwaddr("lo"), "");
    EXPECT_EQ(get_hwaddr("eth9"), "");
    EXPECT_EQ(get_hwaddr("../x"), "");

    EXPECT_EQ(set_hwaddr("eth0", "00:aa:bb:cc:dd:0e"), 0);
    // The new address is visible to the next read, and lower-case digits come back in upper case.
    EXPECT_EQ(get_hwaddr("eth0"), "00:AA:BB:CC:DD:0E");
    EXPECT_EQ(set_hwaddr("eth0", "00:aa:bb:cc:dd"), -1);
    EXPECT_EQ(set_hwaddr("eth0;x", "00:aa:bb:cc:dd:0e"), -1);
    auto sets = sim.trace_ops("if_hwaddr");
    // Three calls but one entry: the short address and the bad name are refused before the
    // operation is carried out.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].at("ifname"), "eth0");
}

TEST_F(BoardTest, BridgeCallsCheckNames) {
    sim.write("/sys/class/net/wlan0/address", "00:11:22:33:44:66\n");
    EXPECT_EQ(br_add_bridge("br1"), 0);
    EXPECT_EQ(br_add_interface("br0", "wlan0"), 0);
    EXPECT_EQ(br_del_interface("br0", "wlan0"), 0);
    EXPECT_EQ(br_del_bridge("br1"), 0);
    EXPECT_EQ(br_add_bridge("br 1"), -1);
    EXPECT_EQ(br_add_interface("br0", "wlan0;reboot"), -1);
    EXPECT_EQ(br_add_interface("br0", ""), -1);
    EXPECT_EQ(br_del_interface("-x", "wlan0"), -1);
    EXPECT_EQ(br_del_bridge(""), -1);

    std::vector<std::string> ops;
    for (auto& e : sim.trace())
        if (e.at("op") != "syslog") ops.push_back(e.at("op"));
    // The four valid calls appear in the order made; the five refused ones may log but leave no
    // bridge operation.
    EXPECT_EQ(ops, (std::vector<std::string>{"br_add", "br_addif", "br_delif", "br_del"}));
}

TEST_F(BoardTest, BridgeAssignment) {
    EXPECT_EQ(getBridge("wlan0"), "br0");  // lan_ifname unset
    nvram_set("lan_ifname", "br9");
    EXPECT_EQ(getBridge("wlan0"), "br9");
    nvram_set("lan_ifname", "br0;reboot");
    EXPECT_EQ(getBridge("wlan0"), "br0");

    nvram_set("lan_ifname", "br0");
    // Entries are split at runs of blanks and fields at ">": bridge, port, then optional numbers.
    // Port names match whole, so wlan0.1 finds br2 while wlan0 passes that entry and finds br3.
    nvram_set("bridgesif",
        "  br2>wlan0.1>63>0>0>100 br3>wlan0>63  br4>wlan0>1 bad;br>wlan1>1 br5>wlan1 "
        "br6>>1");
    EXPECT_EQ(getBridge("wlan0.1"), "br2");
    EXPECT_EQ(getBridge("wlan0"), "br3");  // the first entry wins
    EXPECT_EQ(getBridge("wlan1"), "br5");  // an entry with a bad bridge is passed over
    EXPECT_EQ(getBridge("eth1"), "br0");
    EXPECT_EQ(getBridge(""), "br0");  // an empty port field names no interface
}

TEST_F(BoardTest, RadiosAndTheirModes) {
    EXPECT_EQ(getdevicecount(), 2);
    EXPECT_EQ(getWET(), "");
    EXPECT_EQ(getSTA(), "");

    struct Case {
        const char* mode0;
        const char* mode1;
        const char* wet;
        const char* sta;
    };
    // The lowest-numbered radio with a fitting mode is returned, so "wet"/"wet" gives wlan0. The
    // modes apsta and wdssta count as sta, and the match is exact: neither "WET" nor "sta " with
    // its trailing blank counts.
    const Case cases[] = {
        {"ap", "ap", "", ""},
        {"ap", "wet", "wlan1", ""},
        {"wet", "wet", "wlan0", ""},
        {"sta", "wet", "wlan1", "wlan0"},
        {"ap", "wdssta", "", "wlan1"},
        {"apsta", "sta", "", "wlan0"},
        {"WET", "sta ", "", ""},
        {"mesh", "infra", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode0) + "/" + c.mode1);
        nvram_set("wlan0_mode", c.mode0);
        nvram_set("wlan1_mode", c.mode1);
        EXPECT_EQ(getWET(), c.wet);
        EXPECT_EQ(getSTA(), c.sta);
    }
    // A mode set for a radio the board does not have does not count.
    nvram_set("wlan0_mode", "ap");
    // With both real radios on ap, only wlan2 could make getSTA() return a name.
    nvram_set("wlan1_mode", "ap");
    nvram_set("wlan2_mode", "sta");
    EXPECT_EQ(getSTA(), "");
}

// Does without BoardTest, whose SetUp() would create the radio folder that has to be absent here.
TEST(RadioCountTest, NoRadioFolder) {
    testkit::SimDir sim;
    sys_select(sim.root());
    EXPECT_EQ(getdevicecount(), 0);
    EXPECT_EQ(getWET(), "");
    // Writing the file creates the folder, so this is the second case: a folder that exists but
    // lists no radio.
    sim.write("/sys/class/ieee80211/.keep", "");
    EXPECT_EQ(getdevicecount(), 0);
    sys_select("");
}

}  // namespace
