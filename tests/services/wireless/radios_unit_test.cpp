// In process against a simulation folder: the channel type of an
// interface's settings (gethtmode), the address text of a radio, and the
// simulated radios' interfaces that iw adds and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inprocess.h"
#include "netutils.h"
#include "nvram.h"
#include "services.h"
#include "sys.h"
#include "testkit.h"
#include "wireless/wireless.h"

namespace {

class RadioUnit : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        put("/sys/class/ieee80211/phy0/index", "0\n");
        put("/sys/class/ieee80211/phy0/macaddress", "00:15:6d:0a:0b:0c\n");
        put("/sys/class/ieee80211/phy1/index", "1\n");
        put("/sys/class/ieee80211/phy1/macaddress", "00:15:6d:0a:0b:0d\n");
    }
};

TEST_F(RadioUnit, ChannelTypeOfTheSettings) {
    struct Case {
        const char* bw;
        const char* net_mode;
        const char* akm;
        const char* nctrlsb;
        const char* want;
    };
    const Case cases[] = {
        {"20", "mixed", "", "", "HT20"},
        {"", "mixed", "", "", "HT20"},
        {"5", "ng-only", "", "", "HT20"},
        {"10", "na-only", "", "", "HT20"},
        {"40", "mixed", "", "", "HT40-"},
        {"40", "mixed", "", "luu", "HT40-"},
        {"40", "n2-only", "", "ull", "HT40+"},
        {"2040", "n5-only", "", "upper", "HT40+"},
        {"40", "n5-only", "", "lower", "HT40-"},
        {"80", "ac-only", "", "", "80MHz"},
        {"160", "acn-mixed", "", "", "160MHz"},
        {"80+80", "ac-only", "", "", "80+80MHz"},
        {"40", "g-only", "", "", "NOHT"},
        {"80", "a-only", "", "", "NOHT"},
        {"20", "bg-mixed", "", "", "NOHT"},
        {"40", "mixed", "wep", "", "NOHT"},
        {"40", "mixed", "psk2 wep", "", "HT40-"},
        {"40 -x", "mixed", "", "", "HT20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bw) + " " + c.net_mode + " " + c.akm + " " + c.nctrlsb);
        nvram_set("wlan0_channelbw", c.bw);
        nvram_set("wlan0_net_mode", c.net_mode);
        nvram_set("wlan0_akm", c.akm);
        nvram_set("wlan0_nctrlsb", c.nctrlsb);
        EXPECT_STREQ(gethtmode("wlan0"), c.want);
    }
}

TEST_F(RadioUnit, AddressTextOfARadio) {
    // Before the interface exists, the radio's own address stands in.
    EXPECT_EQ(iface_hwaddr_string("wlan1"), "00:15:6D:0A:0B:0D");
    EXPECT_EQ(iface_hwaddr_string("wlan7"), "");
    EXPECT_EQ(iface_hwaddr_string("wlan0.1"), "");
}

// What iw adds appears where the kernel shows it; what it deletes goes,
// out of its bridge too; a driver unloaded takes its interfaces along.
TEST_F(RadioUnit, SimulatedInterfacesFollowIw) {
    ASSERT_EQ(eval_va("iw", "phy", "phy0", "interface", "add", "wlan0", "type", "managed"), 0);
    ASSERT_EQ(eval_va("iw", "phy0", "interface", "add", "wlan0.1", "type", "managed"), 0);
    ASSERT_EQ(eval_va("iw", "dev", "wlan0", "interface", "add", "wlan0.2", "type", "managed"), 0);
    eval_va("iw", "phy", "phy1", "interface", "add", "wlan1", "type", "mp", "mesh_id", "x");
    // Names the kernel would refuse, and radios that are not there, make nothing.
    eval_va("iw", "phy", "phy0", "interface", "add", "../../etc", "type", "managed");
    eval_va("iw", "phy", "phy9", "interface", "add", "wlan9", "type", "managed");
    eval_va("iw", "phy", "phy0", "interface", "add", "wlan1", "type", "managed");  // taken
    for (const char* i : {"wlan0", "wlan0.1", "wlan0.2", "wlan1"}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(is_mac80211(i));
        EXPECT_TRUE(ifexists(i));
    }
    EXPECT_FALSE(ifexists("wlan9"));
    EXPECT_FALSE(sim.exists("/etc/type"));
    std::vector<std::string> names;
    sys_list_dir("/sys/class/ieee80211/phy0/device/net", &names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"wlan0", "wlan0.1", "wlan0.2"}));
    // The first interface has the radio's address, the others their own.
    EXPECT_EQ(get_hwaddr("wlan0"), "00:15:6D:0A:0B:0C");
    EXPECT_NE(get_hwaddr("wlan0.1"), "00:15:6D:0A:0B:0C");
    EXPECT_NE(get_hwaddr("wlan0.1"), get_hwaddr("wlan0.2"));
    EXPECT_EQ(getdevicecount(), 2);

    ASSERT_EQ(sys_br_add("br0"), 0);
    ASSERT_EQ(sys_br_addif("br0", "wlan0.1"), 0);
    eval_va("iw", "dev", "wlan0.1", "del");
    eval_va("iw", "wlan0.2", "del");
    eval_va("iw", "ixp0", "del");  // no radio's interface
    EXPECT_FALSE(ifexists("wlan0.1"));
    EXPECT_FALSE(ifexists("wlan0.2"));
    EXPECT_FALSE(sim.exists("/sys/class/net/br0/brif/wlan0.1"));
    EXPECT_TRUE(ifexists("wlan0"));

    // The delete of all phys' interfaces leaves none.
    delete_ath9k_devices(nullptr);
    EXPECT_FALSE(ifexists("wlan0"));
    EXPECT_FALSE(ifexists("wlan1"));
    names.clear();
    sys_list_dir("/sys/class/ieee80211/phy1/device/net", &names);
    EXPECT_TRUE(names.empty());
}

TEST_F(RadioUnit, UnloadedDriverTakesItsInterfaces) {
    put("/proc/modules", "");
    put("/.sim/module_effects", "ath9k phy phy2 00:15:6d:0a:0b:0e\n");
    ASSERT_EQ(eval_va("modprobe", "ath9k"), 0);
    EXPECT_EQ(get("/sys/class/ieee80211/phy2/macaddress"), "00:15:6d:0a:0b:0e\n");
    EXPECT_EQ(get("/sys/class/ieee80211/phy2/name"), "phy2\n");
    EXPECT_EQ(get("/sys/class/ieee80211/phy2/index"), "2\n");
    eval_va("iw", "phy", "phy2", "interface", "add", "wlan2", "type", "managed");
    EXPECT_TRUE(is_mac80211("wlan2"));
    EXPECT_EQ(get_hwaddr("wlan2"), "00:15:6D:0A:0B:0E");
    ASSERT_EQ(eval_va("rmmod", "ath9k"), 0);
    EXPECT_FALSE(ifexists("wlan2"));
    EXPECT_FALSE(sim.exists("/sys/class/ieee80211/phy2"));
}

// hostapd asks the kernel for the further BSSes of its file: in simulation
// they appear on the radio of the file's first interface, with the
// addresses the file gives them.
TEST_F(RadioUnit, HostapdMakesTheFurtherBssesOfItsFile) {
    ASSERT_EQ(eval_va("iw", "phy", "phy0", "interface", "add", "wlan0", "type", "managed"), 0);
    put("/tmp/wlan0_hostap.conf",
        "driver=nl80211\ninterface=wlan0\nssid=home\n\nbss=wlan0.1\nbssid=02:15:6D:0A:0B:0C\nssid=guest\n"
        "\nbss=wlan0.2\nssid=other\n\nbss=../../etc\n");
    ASSERT_EQ(eval_va("hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "/tmp/wlan0_hostap.conf"), 0);
    EXPECT_TRUE(is_mac80211("wlan0.1"));
    EXPECT_EQ(get_hwaddr("wlan0.1"), "02:15:6D:0A:0B:0C");
    EXPECT_TRUE(is_mac80211("wlan0.2"));
    EXPECT_FALSE(sim.exists("/etc/address"));
    // A file whose first interface is no radio's makes nothing.
    put("/tmp/eth_hostap.conf", "interface=ixp0\nbss=ixp0.1\n");
    eval_va("hostapd", "/tmp/eth_hostap.conf");
    EXPECT_FALSE(ifexists("ixp0.1"));
}

}  // namespace
