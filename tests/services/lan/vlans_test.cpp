// The switch under /proc/switch in a simulation folder: the port/VLAN
// matrix of setup_vlans (member texts, tagging, media, port disable, the
// CPU port's marker and its VLAN interfaces), the per-VLAN port lists and
// interfaces of config_vlan, the switch's name, and hostile numbers and
// names of every key they read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inprocess.h"
#include "lan/lan.h"
#include "nvram.h"
#include "sys.h"

namespace {

using Words = std::vector<std::string>;

// Drives the switch setup from store keys and compares the whole trace it leaves: file writes,
// program runs and log messages, in order. The fixture builds a switch with ports 0 to 5 and a few
// VLANs, the interfaces beside it and the bridge br0, then clears the trace so that only the
// tested call shows. matrix() fills in a working configuration; the tests change single keys after
// it and call start_setup_vlans(), while start_config_vlan() is tested with keys of its own. Keys
// stay set between the rounds of a loop, so each round calls matrix() again.
class Switch : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        const std::string sw = "/proc/switch/eth0/";
        for (const char* f : {"enable", "enable_vlan", "reset"}) put(sw + f, "0\n");
        for (int p = 0; p <= 5; p++) {
            put(sw + "port/" + std::to_string(p) + "/enable", "1\n");
            put(sw + "port/" + std::to_string(p) + "/media", "AUTO\n");
        }
        // VLANs 0, 1 and 2 serve the tests where an index is its own ID, while 10, 20 and 30 are
        // the IDs in the portvlanlist of matrix().
        for (int id : {0, 1, 2, 10, 20, 30}) put(sw + "vlan/" + std::to_string(id) + "/ports", "\n");
        interface("eth0", "00:0d:b9:1a:2b:2f", "1", "2");
        interface("ixp0", "00:0d:b9:1a:2b:30", "1", "3");
        interface("ixp1", "00:0d:b9:1a:2b:31", "1", "4");
        // Loopback has the type 772 where the Ethernet interfaces have 1, which lets a test tell
        // the two kinds apart.
        interface("lo", "00:00:00:00:00:00", "772", "1");
        // The bridge has to exist before a test runs, since VLAN interfaces are put into the one
        // that lan_ifname names.
        sys_br_add("br0");
        nvram_set("lan_ifname", "br0");
        clear_trace();
    }
    void interface(const std::string& name, const std::string& mac, const std::string& type,
        const std::string& index) const {
        std::string d = "/sys/class/net/" + name + "/";
        put(d + "address", mac + "\n");
        put(d + "mtu", "1500\n");
        put(d + "tx_queue_len", "1000\n");
        put(d + "flags", "0x1002\n");
        put(d + "operstate", "down\n");
        // An empty type or index leaves the file out altogether, as matrix() does with the index
        // of its VLAN interfaces.
        if (!type.empty()) put(d + "type", type + "\n");
        if (!index.empty()) put(d + "ifindex", index + "\n");
    }
    // The writes below the switch, "REL = DATA" with REL after
    // /proc/switch/eth0/.
    Words writes() const {
        Words out;
        for (auto& e : entries()) {
            if (e.value("op", "") != "write") continue;
            std::string path = e.value("path", "");
            const std::string base = "/proc/switch/eth0/";
            // A path outside the switch keeps its full name, so a stray write shows up in the
            // comparison instead of being dropped.
            if (path.rfind(base, 0) == 0) path = path.substr(base.size());
            out.push_back(path + " = " + e.value("data", ""));
        }
        return out;
    }
    Words writes_below(const std::string& prefix) const {
        Words out;
        for (auto& w : writes())
            if (w.rfind(prefix, 0) == 0) out.push_back(w);
        return out;
    }
    Words execs() const {
        Words out;
        for (auto& e : entries()) {
            if (e.value("op", "") != "exec") continue;
            std::string line;
            // The words are joined by single spaces, so the text does not show where one argument
            // ends if a word has a space itself.
            for (auto& w : e["argv"]) line += (line.empty() ? "" : " ") + w.get<std::string>();
            out.push_back(line);
        }
        return out;
    }
    Words logs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("msg", ""));
        return out;
    }
    // A small matrix: three VLANs with IDs 10, 20 and 30.
    void matrix(const std::string& vlan0ports = "0 1 2 3 5*") {
        // vconfig makes no device in the model: the test gives the ones
        // of the CPU port.
        interface("vlan10", "00:0d:b9:1a:2b:40", "1", "");
        interface("vlan20", "00:0d:b9:1a:2b:41", "1", "");
        nvram_set("vlans", "1");
        // Three VLANs pair the indexes 0, 1 and 2 with the IDs 10, 20 and 30. In the portNvlans
        // keys a small number is such an index and the numbers from 16000 on are port options: "1
        // 16000 17000 18000 19000" puts port 3 into VLAN 20 as "3t" with the medium 10FD.
        nvram_set("portvlan_count", "3");
        nvram_set("portvlanlist", "10 20 30");
        nvram_set("lan_ifnames", "vlan0 eth1");
        nvram_set("vlan0ports", vlan0ports);
        nvram_set("port0vlans", "0");
        nvram_set("port1vlans", "0 17000");
        nvram_set("port2vlans", "21000");
        nvram_set("port3vlans", "1 16000 17000 18000 19000");
        nvram_set("port4vlans", "1 17000 18000 20000");
        nvram_set("port5vlans", "0 1 16000");
    }
};

TEST_F(Switch, MatrixWritesPortsMediaAndMemberTexts) {
    matrix();
    // The setup reports its progress on stderr; capturing it keeps the test output readable and
    // lets the text be compared below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_setup_vlans(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The data is compared to the last blank. The first round of VLAN writes puts a single space
    // into each list, hence two spaces after "=", before the second round writes the members. VLAN
    // 30 has no members here, so its second write is empty.
    EXPECT_EQ(writes(), (Words{
                            "port/0/enable = 1",
                            "port/0/media = AUTO",
                            "port/1/enable = 1",
                            "port/1/media = 1000FD",
                            // Only 21000: disabled, and in no VLAN.
                            "port/2/enable = 0",
                            "port/2/media = AUTO",
                            // Tagged, fixed 10 Mbit/s full duplex.
                            "port/3/enable = 1",
                            "port/3/media = 10FD",
                            "port/4/enable = 1",
                            "port/4/media = 100HD",
                            // The CPU port: enabled, no media.
                            "port/5/enable = 1",
                            "vlan/10/ports =  ",
                            "vlan/20/ports =  ",
                            "vlan/30/ports =  ",
                            // The LAN VLAN marks the CPU port "5*".
                            "vlan/10/ports = 0 1 5*",
                            "vlan/20/ports = 3t 4 5*",
                            "vlan/30/ports = ",
                        }));
    // Only the ports left on AUTO, 0 and 2, are reported; ports 1, 3 and 4 have a fixed medium and
    // print nothing.
    EXPECT_EQ(err,
        "set port 0 to AUTO\nset port 2 to AUTO\nconfigure vlan ports to 0 1 5*\n"
        "configure vlan ports to 3t 4 5*\nconfigure vlan ports to \n");
    EXPECT_EQ(get("/proc/switch/eth0/port/3/media"), "10FD");
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Switch, CpuPortMembersBecomeVlanInterfaces) {
    matrix();
    // vlan10 is bridged (by default), vlan20 has an address of its own,
    // and the WAN interface vlan30 is left to the WAN.
    nvram_set("port5vlans", "0 1 2 16000");
    nvram_set("vlan10_hwaddr", "02:00:00:00:00:10");
    nvram_set("vlan20_bridged", "0");
    nvram_set("vlan20_ipaddr", "10.20.0.1");
    nvram_set("vlan20_netmask", "255.255.255.0");
    nvram_set("wan_ifname", "vlan30");
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_setup_vlans(), 0);
    testing::internal::GetCapturedStderr();
    // The name type is set again before each add. VLAN_PLUS_VID_NO_PAD names the device "vlan10"
    // rather than "vlan0010", which is the name the keys vlan10_hwaddr and vlan20_ipaddr are built
    // on. vlan30 is created as well, though its setup is left to the WAN.
    EXPECT_EQ(execs(), (Words{
                           "vconfig set_name_type VLAN_PLUS_VID_NO_PAD",
                           "vconfig add eth0 10",
                           "vconfig set_name_type VLAN_PLUS_VID_NO_PAD",
                           "vconfig add eth0 20",
                           "vconfig set_name_type VLAN_PLUS_VID_NO_PAD",
                           "vconfig add eth0 30",
                       }));
    EXPECT_EQ(get("/sys/class/net/vlan10/address"), "02:00:00:00:00:10\n");
    std::string master;
    // The bridge membership is a link named master in the device folder; without it there is no
    // target to compare, so the test stops here.
    ASSERT_TRUE(sys_readlink("/sys/class/net/vlan10/master", &master));
    EXPECT_EQ(master, "../br0");
    EXPECT_EQ(get("/sys/class/net/vlan20/ipv4"), "10.20.0.1 255.255.255.0\n");
    EXPECT_FALSE(sys_exists("/sys/class/net/vlan20/master"));
    EXPECT_EQ(logs(), Words{});
}

// The CPU port's marker: which LAN VLAN's list is read, and whether it
// marks the CPU member "5t" as "5*".
TEST_F(Switch, CpuPortMarkerOfTheLanVlan) {
    // VLAN 10 is index 0 of portvlanlist, and its CPU member comes from port5vlans "0 1 16000".
    // The 16000 makes it "5t"; a marker in the LAN VLAN's list turns that into "5*".
    struct Case {
        const char* lan_ifnames;
        const char* vlan0ports;
        const char* vlan1ports;
        const char* vlan2ports;
        const char* members;  // VLAN 10's text
    } cases[] = {
        {"vlan0 eth1", "0 1 2 3 8*", "", "", "0 1 5*"},
        {"vlan0 eth1", "0 1 2 3 7u", "", "", "0 1 5*"},
        {"vlan0 eth1", "0 1 2 3 5*", "", "", "0 1 5*"},
        {"vlan0 eth1", "0 1 2 3 5", "", "", "0 1 5t"},
        // vlan1 names the LAN VLAN: its list counts, vlan0's does not.
        {"vlan1 eth1", "0 1 2 3 5*", "4 5", "", "0 1 5t"},
        {"vlan1 eth1", "4 5", "0 1 2 3 8*", "", "0 1 5*"},
        {"vlan2", "4 5", "4 5", "0 1 5*", "0 1 5*"},
        // "vlan10" is not "vlan1": vlan0's list counts.
        {"vlan10", "0 1 5*", "4 5", "", "0 1 5*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lan_ifnames) + " / " + c.vlan0ports + " / " + c.vlan1ports);
        matrix(c.vlan0ports);
        nvram_set("lan_ifnames", c.lan_ifnames);
        // Empty lists are written too, since matrix() does not touch vlan1ports and vlan2ports and
        // a former case's list would remain.
        nvram_set("vlan1ports", c.vlan1ports);
        nvram_set("vlan2ports", c.vlan2ports);
        clear_trace();
        testing::internal::CaptureStderr();
        start_setup_vlans();
        testing::internal::GetCapturedStderr();
        Words v10 = writes_below("vlan/10/");
        // The list is written twice, first blanked and then with its members; the check below
        // reads the second write, so the count must hold first.
        ASSERT_EQ(v10.size(), 2u);
        EXPECT_EQ(v10[1], std::string("vlan/10/ports = ") + c.members);
    }
}

TEST_F(Switch, MatrixOffOrVdslLeavesTheSwitchAlone) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;
        bool vdsl_state_cleared;
    } cases[] = {
        {"vlans 0", {{"vlans", "0"}}, false},
        {"no port5vlans", {{"port5vlans", ""}}, false},
        {"VDSL not from VDSL", {{"wan_vdsl", "1"}, {"fromvdsl", "0"}, {"vdsl_state", "1"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        matrix();
        for (const auto& [k, v] : c.keys) nvram_set(k, v);
        // Setting the key to "" is not the same as having none: here it is removed, so the case
        // tests a missing key.
        if (std::string(c.what) == "no port5vlans") nvram_unset("port5vlans");
        clear_trace();
        // A setup that has nothing to do is no error: the result is 0 although nothing is written.
        EXPECT_EQ(start_setup_vlans(), 0);
        EXPECT_EQ(writes(), Words{});
        EXPECT_EQ(execs(), Words{});
        if (c.vdsl_state_cleared) {
            EXPECT_EQ(nvram_safe_get("vdsl_state"), "0");
        }
        // matrix() does not set wan_vdsl, so it is removed here, or it would stop the setup in any
        // round added after this one.
        nvram_unset("wan_vdsl");
    }
}

// Numbers from the store never index past the member table, never reach a
// path or a command unchecked; each refused word is named in the log.
TEST_F(Switch, HostileMatrixNumbersAreRefused) {
    // A bad count refuses the whole setup, not a part of it: the result is nonzero, nothing is
    // written or run, and a single message names the key. The digits of "3 4" and "3\n" are not
    // taken as 3, and 4096 is refused although it is a proper number.
    for (const char* count : {"", "abc", "-1", "4096", "99999999999999999999", "3 4", "3\n"}) {
        SCOPED_TRACE(std::string("portvlan_count ") + count);
        matrix();
        nvram_set("portvlan_count", count);
        clear_trace();
        EXPECT_NE(start_setup_vlans(), 0);
        EXPECT_EQ(writes(), Words{});
        EXPECT_EQ(execs(), Words{});
        ASSERT_EQ(logs().size(), 1u);
        EXPECT_NE(logs()[0].find("portvlan_count"), std::string::npos) << logs()[0];
    }

    matrix();
    // Index 5 is past portvlan_count + 2; 3 is inside the table, past
    // the VLANs written; 2 has no VLAN ID.
    nvram_set("port0vlans", "0 5 3 1e3 -1 16500 22000 999999 ../1 0x1");
    // The CPU port is in index 0, which has the ID 10, and in index 2, whose ID is refused below;
    // so one interface is made and the other is named in the log.
    nvram_set("port5vlans", "0 2 16000");
    // Only three words are used, as portvlan_count is 3: index 0 gets 10, indexes 1 and 2 have no
    // valid ID, and the 20 at index 3 is not reached. That is why VLAN 10 alone is written, and
    // ports 3 and 4, members of index 1, appear in no list.
    nvram_set("portvlanlist", "10 4095 x 20");
    clear_trace();
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_setup_vlans(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(writes_below("vlan/"), (Words{"vlan/10/ports =  ", "vlan/10/ports = 0 1 5*"}));
    EXPECT_EQ(execs(), (Words{"vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 10"}));
    // The ID list is reported first, then the port words in their order, then the interface. Index
    // 3 gets no message. 16500 is called an unknown option, while 22000 is not taken as an option
    // at all.
    EXPECT_EQ(logs(), (Words{
                          "portvlanlist: VLAN ID \"4095\" of index 1 is no number from 0 to 4094, skipped",
                          "portvlanlist: VLAN ID \"x\" of index 2 is no number from 0 to 4094, skipped",
                          "port0vlans: VLAN index 5 is out of range (portvlan_count 3), skipped",
                          "port0vlans: \"1e3\" is no VLAN index or port option, skipped",
                          "port0vlans: \"-1\" is no VLAN index or port option, skipped",
                          "port0vlans: port option 16500 is unknown, skipped",
                          "port0vlans: \"22000\" is no VLAN index or port option, skipped",
                          "port0vlans: \"999999\" is no VLAN index or port option, skipped",
                          "port0vlans: \"../1\" is no VLAN index or port option, skipped",
                          "port0vlans: \"0x1\" is no VLAN index or port option, skipped",
                          "VLAN index 2 has no VLAN ID in portvlanlist: no interface made",
                      }));
}

// A factory store has no portvlanlist: VLAN index N is VLAN N.
TEST_F(Switch, WithoutAVlanListEachIndexIsItsOwnId) {
    matrix();
    nvram_unset("portvlanlist");
    // The CPU port leaves index 0, so VLAN 0 gets "0 1" with no CPU member and no interface, while
    // VLAN 2 has the CPU port as its only member.
    nvram_set("port5vlans", "1 2 16000");
    // These stand in the model for what vconfig would create; the vlan10 and vlan20 of matrix() do
    // not match the IDs used here.
    interface("vlan1", "00:0d:b9:1a:2b:42", "1", "");
    interface("vlan2", "00:0d:b9:1a:2b:43", "1", "");
    clear_trace();
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_setup_vlans(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(writes_below("vlan/"),
        (Words{"vlan/0/ports =  ", "vlan/1/ports =  ", "vlan/2/ports =  ", "vlan/0/ports = 0 1",
            "vlan/1/ports = 3t 4 5*", "vlan/2/ports = 5*"}));
    EXPECT_EQ(execs(), (Words{"vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 1",
                           "vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 2"}));
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Switch, MissingSwitchIsLoggedOnceAndNothingIsWritten) {
    // The store is closed before its folder is replaced, and the sys functions are then pointed at
    // the new root. The new folder has no switch and no br0, so the bridge is added again.
    nvram_close();
    sim.renew();
    sys_select(sim.root());
    sys_br_add("br0");
    matrix();
    clear_trace();
    testing::internal::CaptureStderr();
    start_setup_vlans();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(writes(), Words{});
    // One message covers all ports and VLANs of the matrix; eth0 is the name used when no switch
    // is found.
    EXPECT_EQ(logs(), Words{"no switch at /proc/switch/eth0: its ports and VLANs are left alone"});
}

TEST_F(Switch, SwitchNameIsTheFirstWithAnEnableFile) {
    EXPECT_EQ(get_switch_name(), "eth0");
    nvram_close();
    sim.renew();
    sys_select(sim.root());
    // With no enable file anywhere the name falls back to eth0.
    EXPECT_EQ(get_switch_name(), "eth0");
    put("/proc/switch/eth2/enable", "1\n");
    EXPECT_EQ(get_switch_name(), "eth2");
    put("/proc/switch/eth1/enable", "1\n");
    // The lowest number wins, not the file made first: eth1 comes after eth2 here and still
    // replaces it, while the later eth3 changes nothing.
    EXPECT_EQ(get_switch_name(), "eth1");
    put("/proc/switch/eth3/enable", "1\n");
    EXPECT_EQ(get_switch_name(), "eth1");
}

TEST_F(Switch, ConfigVlanWritesPortListsAndMakesInterfacesOnTheNamedDevice) {
    nvram_set("vlan0ports", "0 1 2 3 5*");
    nvram_set("vlan1ports", "4 5");
    nvram_set("vlan1hwname", "et1");
    nvram_set("et1macaddr", "00:0D:B9:1A:2B:31");
    nvram_set("vlan2hwname", "et0");
    nvram_set("et0macaddr", "00:0d:b9:1a:2b:30");
    // ixp0 is up already: it is not brought up again.
    sys_if_up("ixp0", true);
    // This has to follow the call that brings ixp0 up, or its own flag change would be counted
    // among those checked below.
    clear_trace();
    EXPECT_EQ(start_config_vlan(), 0);
    EXPECT_EQ(
        writes(), (Words{"reset = 1", "enable_vlan = 1", "vlan/0/ports = 0 1 2 3 5*", "vlan/1/ports = 4 5"}));
    // The device is found in steps: vlan1hwname gives et1, et1macaddr gives the address, and the
    // interface with that address is ixp1. The key has the address in capitals and the device
    // folder in small letters, so the comparison ignores case. The name type is set once for both
    // adds, unlike in start_setup_vlans().
    EXPECT_EQ(execs(),
        (Words{"vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add ixp1 1", "vconfig add ixp0 2"}));
    Words ups;
    for (auto& e : entries())
        if (e.value("op", "") == "if_flags") ups.push_back(e.value("ifname", ""));
    EXPECT_EQ(ups, Words{"ixp1"});
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Switch, ConfigVlanRefusesHostileListsAndNames) {
    nvram_set("vlan0ports", "0 1\n2");
    nvram_set("vlan1ports", "0 1; reboot");
    nvram_set("vlan2ports", "123 4");
    nvram_set("vlan3ports", "4tt");
    nvram_set("vlan4ports", "3t 4u 5*");
    put("/proc/switch/eth0/vlan/4/ports", "\n");
    nvram_set("vlan5hwname", "et1;x");
    nvram_set("vlan6hwname", "et0");
    nvram_set("et0macaddr", "00:0d:b9:1a:2b:30 -x");
    // A MAC no interface has: nothing is made.
    nvram_set("vlan7hwname", "et2");
    nvram_set("et2macaddr", "00:0d:b9:1a:2b:99");
    // Loopback's address matches no Ethernet interface.
    nvram_set("vlan8hwname", "lo0");
    // This equals the address of lo, so a search by address alone would find lo and make vlan8 on
    // it.
    nvram_set("lo0macaddr", "00:00:00:00:00:00");
    clear_trace();
    // One refused key makes the result nonzero but does not stop the others: the valid list of
    // VLAN 4 is still written.
    EXPECT_NE(start_config_vlan(), 0);
    EXPECT_EQ(writes(), (Words{"reset = 1", "enable_vlan = 1", "vlan/4/ports = 3t 4u 5*"}));
    // The name type is set before the device names are looked at, so it runs even though no
    // interface is added.
    EXPECT_EQ(execs(), Words{"vconfig set_name_type VLAN_PLUS_VID_NO_PAD"});
    // The newline is logged as \012, so "0 1", newline, "2" reads "0 1\0122" and the message stays
    // on one line. The well-formed addresses of vlan7 and vlan8 that match no interface are passed
    // over without a message.
    EXPECT_EQ(logs(), (Words{
                          "vlan0ports: \"0 1\\0122\" is no switch port list, skipped",
                          "vlan1ports: \"0 1; reboot\" is no switch port list, skipped",
                          "vlan2ports: \"123 4\" is no switch port list, skipped",
                          "vlan3ports: \"4tt\" is no switch port list, skipped",
                          "vlan5hwname: \"et1;x\" is no device name, skipped",
                          "et0macaddr: \"00:0d:b9:1a:2b:30 -x\" is no MAC address, skipped",
                      }));
}

}  // namespace
