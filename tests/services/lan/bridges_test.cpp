// Further bridges, their ports, bonding, VLAN tagging and network hotplug
// in a simulation folder: what each start and stop leaves in the model of
// /sys/class/net and which programs it runs, and hostile values in every
// name and list key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inprocess.h"
#include "lan/lan.h"
#include "nvram.h"
#include "sys.h"

namespace {

using Words = std::vector<std::string>;

// Each test starts from the same small machine: eth1, eth2 and wlan0 in no bridge, and br0 as the
// LAN bridge. The helpers read two things: attr and master look at the model of /sys/class/net as
// it stands now, while execs, logs and net_calls filter the trace. The trace keeps growing, so a
// test calls clear_trace before each phase whose lists it compares in full.
class Bridges : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        for (const char* i : {"eth1", "eth2", "wlan0"}) interface(i);
        put("/proc/modules", "");
        sys_br_add("br0");
        nvram_set("lan_ifname", "br0");
        // Drops what the setup itself recorded, so that a test's lists begin with its own
        // operations.
        clear_trace();
    }
    void interface(const std::string& name) const {
        std::string d = "/sys/class/net/" + name + "/";
        // The last byte comes from the length of the name: eth1 has 4 letters and gets 14, wlan0
        // gets 15. Names of equal length therefore share an address, as eth1 and eth2 do, so these
        // addresses cannot tell two ports apart.
        put(d + "address", "00:0d:b9:1a:2b:" + std::to_string(10 + name.size()) + "\n");
        put(d + "mtu", "1500\n");
        put(d + "tx_queue_len", "1000\n");
        put(d + "flags", "0x1002\n");
        put(d + "operstate", "down\n");
    }
    // The attribute may be a path below the device, such as "bridge/max_age" or "brport/priority".
    // Trailing newlines are cut so that values compare as plain words.
    std::string attr(const std::string& ifname, const std::string& a) const {
        std::string v = get("/sys/class/net/" + ifname + "/" + a);
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    std::string master(const std::string& ifname) const { return bridge_master(ifname); }
    // One line for each program run, in order, its words joined by single spaces. An argument that
    // holds a space itself reads here the same as two arguments.
    Words execs() const {
        Words out;
        for (auto& e : entries()) {
            if (e.value("op", "") != "exec") continue;
            std::string line;
            for (auto& w : e["argv"]) line += (line.empty() ? "" : " ") + w.get<std::string>();
            out.push_back(line);
        }
        return out;
    }
    // The log lines as "tag: message". The tag tells which layer spoke: "bridging" or "bridgesif"
    // for the service, "bridge" for the setters that refuse a single value.
    Words logs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
        return out;
    }
    // The network calls of the trace, one line each ("br_add br1",
    // "br_addif br1 eth1", "link eth1 down", "if_flags eth1").
    Words net_calls() const {
        Words out;
        for (auto& e : entries()) {
            std::string op = e.value("op", "");
            if (op == "br_add" || op == "br_del") out.push_back(op + " " + e.value("bridge", ""));
            else if (op == "br_addif" || op == "br_delif")
                out.push_back(op + " " + e.value("bridge", "") + " " + e.value("ifname", ""));
            else if (op == "link")
                out.push_back("link " + e.value("ifname", "") + (e.value("up", false) ? " up" : " down"));
            else if (op == "if_flags") out.push_back("up " + e.value("ifname", ""));
        }
        return out;
    }
    // Runs an operation with its standard error (the placeholder of the
    // static routes) kept out of the test's output.
    template <typename F>
    int quiet(F op) {
        // Only standard error is held back; log lines go to the trace and stay visible to logs().
        // GoogleTest allows one such capture at a time, so op must not start another.
        testing::internal::CaptureStderr();
        int rc = op();
        // Fetching the text also ends the capture and gives standard error back; the text itself
        // is dropped.
        testing::internal::GetCapturedStderr();
        return rc;
    }
};

TEST_F(Bridges, BridgingMakesEachBridgeWithItsTreeAndAddress) {
    // The fields are name, mode, priority, MTU, forward delay and max age. The two times are given
    // in seconds and read back in hundredths: for br2, 4 becomes 400 and 10 becomes 1000. br1
    // leaves its last fields out and br3 leaves them empty, and both must end with the same
    // defaults.
    nvram_set("bridges", "br1>RSTP>> br2>STP>4096>1400>4>10 br3>Off>>>>");
    // Given in capitals and expected back in small letters. It serves br1 and br3, while br2 has a
    // key of its own that goes before it.
    nvram_set("lan_hwaddr", "00:0D:B9:1A:2B:30");
    nvram_set("br2_hwaddr", "02:00:00:00:00:02");
    EXPECT_EQ(quiet(start_bridging), 0);

    struct Expect {
        const char* bridge;
        const char* stp_state;
        const char* max_age;
        const char* forward_delay;
        const char* priority;  // "" when the start leaves it
        const char* address;
        const char* mtu_key;
    } expect[] = {
        // No priority: no MTU key, max age 20 and forward delay 15, the
        // LAN's address while br1_hwaddr is empty.
        {"br1", "1", "2000", "1500", "", "00:0d:b9:1a:2b:30", ""},
        {"br2", "1", "1000", "400", "4096", "02:00:00:00:00:02", "1400"},
        {"br3", "0", "2000", "1500", "", "00:0d:b9:1a:2b:30", ""},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.bridge);
        EXPECT_TRUE(sys_exists(std::string("/sys/class/net/") + e.bridge + "/bridge"));
        EXPECT_EQ(attr(e.bridge, "bridge/stp_state"), e.stp_state);
        EXPECT_EQ(attr(e.bridge, "bridge/max_age"), e.max_age);
        EXPECT_EQ(attr(e.bridge, "bridge/forward_delay"), e.forward_delay);
        // An empty expectation means that no priority was configured, so there is no value to
        // compare.
        if (*e.priority) {
            EXPECT_EQ(attr(e.bridge, "bridge/priority"), e.priority);
        }
        EXPECT_EQ(attr(e.bridge, "address"), e.address);
        EXPECT_EQ(attr(e.bridge, "operstate"), "up");
        EXPECT_EQ(nvram_safe_get(std::string(e.bridge) + "_mtu"), e.mtu_key);
    }
    // The mode reaches mstpctl in small letters. A bridge with its tree off is taken out of the
    // daemon's care instead, with no protocol version set.
    EXPECT_EQ(
        execs(), (Words{"mstpctl addbridge br1", "mstpctl setforcevers br1 rstp", "mstpctl addbridge br2",
                     "mstpctl setforcevers br2 stp", "mstpctl delbridge br3"}));
    EXPECT_EQ(logs(), Words{});

    // A second start finds the bridges and sets them again, quietly.
    clear_trace();
    EXPECT_EQ(quiet(start_bridging), 0);
    EXPECT_EQ(logs(), Words{});
    EXPECT_EQ(attr("br2", "bridge/forward_delay"), "400");

    // The stop takes them down and deletes them; a second stop has nothing
    // left to do.
    clear_trace();
    EXPECT_EQ(stop_bridging(), 0);
    // Down comes before delete for each bridge, since Linux refuses to delete a bridge that is
    // still up.
    EXPECT_EQ(net_calls(),
        (Words{"link br1 down", "br_del br1", "link br2 down", "br_del br2", "link br3 down", "br_del br3"}));
    for (const char* b : {"br1", "br2", "br3"}) EXPECT_FALSE(sys_exists(std::string("/sys/class/net/") + b));
    // br0 is not listed in "bridges", so the stop must leave it standing.
    EXPECT_TRUE(sys_exists("/sys/class/net/br0"));
    clear_trace();
    EXPECT_EQ(stop_bridging(), 0);
    EXPECT_EQ(net_calls(), Words{});
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Bridges, BridgingStopsAtTheFirstEntryWithoutNameOrMode) {
    // "br2" has no ">" and ends the list there: br3 is well formed but is never reached. The
    // result is still 0, so a cut-off list does not count as a failure.
    nvram_set("bridges", "br1>STP br2 br3>STP");
    EXPECT_EQ(quiet(start_bridging), 0);
    EXPECT_TRUE(sys_exists("/sys/class/net/br1"));
    EXPECT_FALSE(sys_exists("/sys/class/net/br2"));
    EXPECT_FALSE(sys_exists("/sys/class/net/br3"));
}

TEST_F(Bridges, HostileBridgeEntriesAreSkippedWithALogLine) {
    // Four bad names come first; the fourth has 21 characters, where Linux allows 15. br1 and br2
    // have good names but bad values, eth1 is an existing port that is no bridge, and the last
    // entry is 304 characters long.
    nvram_set("bridges",
        "-x>STP br;x>STP ../../etc>STP averyveryverylongname>STP br1>Bogus>>abc>99>1 eth1>STP "
        "br2>STP>65536>1500>1>41 " +
            std::string(300, 'b') + ">STP");
    nvram_set("br1_hwaddr", "zz:00:00:00:00:01");
    // One refused value or entry is enough for a failing result, yet the remaining entries are
    // still worked through: br1 and br2 are made all the same.
    EXPECT_NE(quiet(start_bridging), 0);
    // The order of these lines is part of the check. For each bridge the MTU and the mode are
    // judged first, then max age, forward delay and priority. The port is "" because these are
    // values of the bridge itself.
    EXPECT_EQ(logs(),
        (Words{
            // Every entry is read before the first is made.
            "bridging: bridges: entry \"" + std::string(64, 'b') +
                "...\" is longer than 255 characters, skipped",
            "bridging: bridges: \"-x\" in entry \"-x>STP\" is not an interface name, skipped",
            "bridging: bridges: \"br;x\" in entry \"br;x>STP\" is not an interface name, skipped",
            "bridging: bridges: \"../../etc\" in entry \"../../etc>STP\" is not an interface name, skipped",
            "bridging: bridges: \"averyveryverylongname\" in entry \"averyveryverylongname>STP\" is not an "
            "interface name, skipped",
            "bridging: bridge br1: MTU \"abc\" is no number from 576 to 9000, not stored",
            "bridging: bridge br1: spanning-tree mode \"Bogus\" is unknown, taken as Off",
            "bridge: max age: refusing bridge \"br1\" port \"\" value \"1\"",
            "bridge: forward delay: refusing bridge \"br1\" port \"\" value \"99\"",
            "bridging: refusing MAC address \"zz:00:00:00:00:01\" for \"br1\"",
            // An interface that is no bridge is not taken for one.
            "bridging: eth1 exists and is no bridge, skipped",
            "bridge: max age: refusing bridge \"br2\" port \"\" value \"41\"",
            "bridge: forward delay: refusing bridge \"br2\" port \"\" value \"1\"",
            "bridge: bridge priority: refusing bridge \"br2\" port \"\" value \"65536\"",
        }));
    EXPECT_EQ(attr("br1", "bridge/stp_state"), "0");
    EXPECT_FALSE(sys_exists("/sys/class/net/eth1/bridge"));
    EXPECT_EQ(nvram_safe_get("br1_mtu"), "");
    // Each value is judged alone: 1500 lies within 576 to 9000 and is stored, although the other
    // three numbers of br2 are refused.
    EXPECT_EQ(nvram_safe_get("br2_mtu"), "1500");
    for (const auto& argv : execs()) EXPECT_EQ(argv.find(';'), std::string::npos) << argv;
}

TEST_F(Bridges, BridgesifAddsPortsWithTheirSettings) {
    nvram_set("bridges", "br1>STP");
    quiet(start_bridging);
    // The fields are bridge, port, priority, hairpin, spanning tree and path cost, so eth1 gets
    // priority 10, hairpin on, no part in the tree and cost 50. The EOPtun entry names eth2 again;
    // it must neither move the port out of br1 nor log anything.
    nvram_set("bridgesif", "br1>eth1>10>1>0>50 br1>eth2 EOPtun>eth2>1 br0>wlan0>>>1>");
    // Gives br0 its mode, as br0 is not in "bridges". The tree of br1 was set by start_bridging
    // before the trace was cleared, which is why mstpctl is expected below for br0 alone.
    nvram_set("lan_stp", "1");
    clear_trace();
    EXPECT_EQ(start_bridgesif(), 0);
    EXPECT_EQ(master("eth1"), "br1");
    EXPECT_EQ(master("eth2"), "br1");
    EXPECT_EQ(master("wlan0"), "br0");
    EXPECT_EQ(attr("eth1", "brport/priority"), "10");
    EXPECT_EQ(attr("eth1", "brport/hairpin_mode"), "1");
    // Out of the tree: the port never becomes root and drops BPDUs.
    EXPECT_EQ(attr("eth1", "brport/root_block"), "1");
    EXPECT_EQ(attr("eth1", "brport/bpdu_guard"), "1");
    EXPECT_EQ(attr("eth1", "brport/path_cost"), "50");
    EXPECT_EQ(attr("wlan0", "brport/root_block"), "0");
    // The LAN bridge's tree first, from lan_stp.
    EXPECT_EQ(execs(), (Words{"mstpctl addbridge br0", "mstpctl setforcevers br0 stp"}));
    EXPECT_EQ(attr("br0", "bridge/stp_state"), "1");
    EXPECT_EQ(logs(), Words{});

    // Again: the ports are where they belong, nothing fails.
    clear_trace();
    EXPECT_EQ(start_bridgesif(), 0);
    EXPECT_EQ(logs(), Words{});

    clear_trace();
    EXPECT_EQ(stop_bridgesif(), 0);
    // Three removals for four entries: the EOPtun entry causes none. The bridges themselves stay,
    // as taking them down belongs to stop_bridging.
    EXPECT_EQ(net_calls(), (Words{"br_delif br1 eth1", "br_delif br1 eth2", "br_delif br0 wlan0"}));
    EXPECT_EQ(master("eth1"), "");
    clear_trace();
    EXPECT_EQ(stop_bridgesif(), 0);
    EXPECT_EQ(net_calls(), Words{});
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Bridges, HostileBridgesifEntriesAreSkipped) {
    nvram_set("bridges", "br1>STP");
    quiet(start_bridging);
    // The fourth entry has a good bridge and port but four bad settings: 64 is one above the
    // highest port priority Linux takes, and 2, "x" and 0 are refused as hairpin, tree and cost.
    // "nosuch" passes as a name and fails later, when the port is added.
    nvram_set("bridgesif", "br1>-eth1 br;1>eth1 br1>eth1;reboot br1>eth1>64>2>x>0 br1>nosuch >eth2");
    clear_trace();
    EXPECT_NE(start_bridgesif(), 0);
    EXPECT_EQ(logs(),
        (Words{
            "bridgesif: bridgesif: \"-eth1\" in entry \"br1>-eth1\" is not an interface name, skipped",
            "bridgesif: bridgesif: \"br;1\" in entry \"br;1>eth1\" is not an interface name, skipped",
            "bridgesif: bridgesif: \"eth1;reboot\" in entry \"br1>eth1;reboot\" is not an interface "
            "name, skipped",
            "bridge: port priority: refusing bridge \"br1\" port \"eth1\" value \"64\"",
            "bridge: hairpin: refusing bridge \"br1\" port \"eth1\" value \"2\"",
            "bridge: port stp: refusing bridge \"br1\" port \"eth1\" value \"x\"",
            "bridge: path cost: refusing bridge \"br1\" port \"eth1\" value \"0\"",
            "bridgesif: cannot add nosuch to bridge br1: No such device",
            "bridgesif: bridgesif: \"\" in entry \">eth2\" is not an interface name, skipped",
        }));
    // The port is in the bridge although all four of its settings were refused: a bad setting
    // costs only itself, not the membership.
    EXPECT_EQ(master("eth1"), "br1");
    EXPECT_NE(attr("eth1", "brport/priority"), "64");
}

TEST_F(Bridges, BondingLoadsTheDriverWithItsParametersAndBridgesTheBonds) {
    // Tells the model which devices appear when the bonding module is loaded. Without them there
    // would be no bond0 to bring up or to put into br1.
    put("/.sim/module_effects", "bonding net bond0\nbonding net bond1\n");
    nvram_set("bridges", "br1>Off");
    quiet(start_bridging);
    nvram_set("bondings", "bond0>eth1 bond0>wlan0 bond1>eth2");
    // This mode is what adds the iwpriv call, which must come before wlan0 is enslaved.
    nvram_set("wlan0_mode", "wdsap");
    nvram_set("bonding_type", "802.3ad");
    nvram_set("bonding_number", "2");
    nvram_set("bridgesif", "br1>bond0");
    clear_trace();
    EXPECT_EQ(start_bonding(), 0);
    EXPECT_EQ(execs(), (Words{
                           "modprobe bonding miimon=100 downdelay=200 updelay=200 mode=802.3ad max_bonds=2",
                           "ifenslave bond0 eth1",
                           "iwpriv wlan0 wdssep 0",
                           "ifenslave bond0 wlan0",
                           "ifenslave bond1 eth2",
                       }));
    // Each entry brings its bond up, so bond0 appears twice. Only the wireless port is taken down
    // and up again on its way in. The bridge comes last, and only for bond0, because "bridgesif"
    // does not name bond1.
    EXPECT_EQ(net_calls(),
        (Words{"up bond0", "link wlan0 down", "up wlan0", "up bond0", "up bond1", "br_addif br1 bond0"}));
    EXPECT_EQ(master("bond0"), "br1");
    EXPECT_EQ(master("bond1"), "");
    EXPECT_EQ(logs(), Words{});

    // The stop takes the bonds out of their bridge, down, and unloads the
    // driver (which takes the bonds with it).
    clear_trace();
    EXPECT_EQ(stop_bonding(), 0);
    EXPECT_EQ(net_calls(), (Words{"br_delif br1 bond0", "link bond0 down", "link bond1 down"}));
    EXPECT_EQ(execs(), Words{"rmmod bonding"});
    EXPECT_FALSE(sys_exists("/sys/class/net/bond0"));
    clear_trace();
    EXPECT_EQ(stop_bonding(), 0);
    // With the driver already gone, rmmod must not run a second time.
    EXPECT_EQ(execs(), Words{});
}

// The driver's mode and bond count reach the loader only as checked
// parameters, never as module names or extra words.
TEST_F(Bridges, HostileBondingSettingsLoadNothing) {
    // Each row spoils one of the two values and keeps the other good, so a refusal can be traced
    // to that value. The mode must match as a whole and in small letters, and the count must be
    // plain digits within its range: "1e2" is not read as 1 or 100.
    struct Case {
        const char* type;
        const char* number;
    } cases[] = {
        {"balance-rr miimon=1", "1"},
        {"x; reboot", "1"},
        {"-v", "1"},
        {"balance-rr\n", "1"},
        {"BALANCE-RR", "1"},
        {"balance-rr", "0"},
        {"balance-rr", "11"},
        {"balance-rr", "1e2"},
        {"balance-rr", "-1"},
        {"balance-rr", "2 max_bonds=99"},
    };
    // The list itself is good, so nothing but the mode or the count can be the cause of a refusal.
    nvram_set("bondings", "bond0>eth1");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.number);
        nvram_set("bonding_type", c.type);
        nvram_set("bonding_number", c.number);
        clear_trace();
        EXPECT_NE(start_bonding(), 0);
        EXPECT_EQ(execs(), Words{});
        // Asserted rather than expected, because the next line reads the first entry.
        ASSERT_EQ(logs().size(), 1u);
        EXPECT_NE(logs()[0].find("no bonds made"), std::string::npos) << logs()[0];
    }
    // Unset: the defaults.
    nvram_unset("bonding_type");
    nvram_unset("bonding_number");
    clear_trace();
    // The result is not compared: this test gives the model no module effects, so no bond0 appears
    // after the loader has run. What counts is the first program run and its words.
    start_bonding();
    EXPECT_EQ(
        execs()[0], "modprobe bonding miimon=100 downdelay=200 updelay=200 mode=balance-rr max_bonds=1");
}

TEST_F(Bridges, HostileBondNamesAreSkipped) {
    // bond1>eth1 would be good, but it stands behind the bare "bond0" that ends the list. With no
    // usable entry left, not even the driver is loaded.
    nvram_set("bondings", "bond0>-x a;b>eth1 bond0>../../x bond0 bond1>eth1");
    clear_trace();
    EXPECT_NE(start_bonding(), 0);
    EXPECT_EQ(
        logs(), (Words{
                    "bonding: bondings: \"-x\" in entry \"bond0>-x\" is not an interface name, skipped",
                    "bonding: bondings: \"a;b\" in entry \"a;b>eth1\" is not an interface name, skipped",
                    "bonding: bondings: \"../../x\" in entry \"bond0>../../x\" is not an interface name, "
                    "skipped",
                }));
    // The entry without ">" ends the list.
    EXPECT_EQ(execs(), Words{});
}

TEST_F(Bridges, VlanTaggingMakesTaggedInterfacesWithTheirPriorities) {
    // vconfig makes no device in the model: the test gives the devices.
    interface("eth1.10");
    interface("eth2.20");
    // The fields are parent, VLAN ID and priority. "020" is read as decimal, giving eth2.20 and
    // not the 16 of an octal reading; the missing priority of eth1 counts as 0.
    nvram_set("vlan_tags", "eth1>10 eth2>020>5");
    nvram_set("eth2.20_bridged", "0");
    nvram_set("eth2.20_ipaddr", "10.2.0.1");
    nvram_set("eth2.20_netmask", "255.255.255.0");
    clear_trace();
    EXPECT_EQ(quiet(start_vlantagging), 0);
    // The name type is set before each add because it decides what the new device is called. The
    // later calls look for "eth1.10", while another type could give "vlan0010".
    Words want = {"vconfig set_name_type DEV_PLUS_VID_NO_PAD", "vconfig add eth1 10"};
    // One map for each of the eight internal priorities, 0 to 7, all leading to the one priority
    // of the entry.
    for (int n = 0; n < 8; n++) want.push_back("vconfig set_egress_map eth1.10 " + std::to_string(n) + " 0");
    want.push_back("vconfig set_name_type DEV_PLUS_VID_NO_PAD");
    want.push_back("vconfig add eth2 20");
    for (int n = 0; n < 8; n++) want.push_back("vconfig set_egress_map eth2.20 " + std::to_string(n) + " 5");
    EXPECT_EQ(execs(), want);
    EXPECT_EQ(attr("eth1.10", "operstate"), "up");
    EXPECT_EQ(attr("eth2.20", "ipv4"), "10.2.0.1 255.255.255.0");
    EXPECT_EQ(nvram_safe_get("sfe"), "0");
    EXPECT_EQ(logs(), Words{});

    // The model keeps a device "vconfig rem" removes: one removal per
    // entry all the same, never a repeat until it fails.
    clear_trace();
    // There is no device eth1.30, so the third entry must give neither a "vconfig rem" nor a
    // failure.
    nvram_set("vlan_tags", "eth1>10 eth2>20>5 eth1>30");
    EXPECT_EQ(stop_vlantagging(), 0);
    EXPECT_EQ(execs(),
        (Words{"vconfig set_name_type DEV_PLUS_VID_NO_PAD", "vconfig rem eth1.10", "vconfig rem eth2.20"}));
}

TEST_F(Bridges, HostileVlanTagsAreSkipped) {
    // The bad IDs and priorities come first, then the bad names. "averylongname" has 13 characters
    // and would pass alone, but "averylongname.100" has 17, so the check must be made on the
    // joined name.
    nvram_set("vlan_tags",
        "eth1>4095 eth1>-1 eth1>10>8 eth1>10>x eth1>1e1 -x>10 eth;1>10 averylongname>100 eth1>10>0>junk "
        "eth1");
    clear_trace();
    EXPECT_NE(quiet(start_vlantagging), 0);
    const std::string need = "needs a VLAN ID from 0 to 4094 and a priority from 0 to 7, skipped";
    EXPECT_EQ(logs(),
        (Words{
            "vlantagging: vlan_tags: entry \"eth1>4095\" " + need,
            "vlantagging: vlan_tags: entry \"eth1>-1\" " + need,
            "vlantagging: vlan_tags: entry \"eth1>10>8\" " + need,
            "vlantagging: vlan_tags: entry \"eth1>10>x\" " + need,
            "vlantagging: vlan_tags: entry \"eth1>1e1\" " + need,
            "vlantagging: vlan_tags: \"-x\" in entry \"-x>10\" is not an interface name, skipped",
            "vlantagging: vlan_tags: \"eth;1\" in entry \"eth;1>10\" is not an interface name, skipped",
            "vlantagging: vlan_tags: \"averylongname.100\" in entry \"averylongname>100\" is not an "
            "interface name, skipped",
            // An extra field is no harm; the device is not there.
            "vlantagging: cannot bring up eth1.10: No such device",
        }));
    Words adds;
    for (auto& e : execs())
        if (e.rfind("vconfig add", 0) == 0) adds.push_back(e);
    // Of all these entries only the one with the extra field gets as far as making a device.
    EXPECT_EQ(adds, Words{"vconfig add eth1 10"});
}

// Addresses of an unbridged tagged interface reach it only when they are
// an address and a netmask.
TEST_F(Bridges, HostileAddressesOfATaggedInterfaceAreRefused) {
    interface("eth1.10");
    nvram_set("vlan_tags", "eth1>10");
    nvram_set("eth1.10_bridged", "0");
    struct Case {
        const char* addr;
        const char* mask;
    } cases[] = {
        {"10.0.0.1 up", "255.255.255.0"},
        {"10.0.0.1", "255.0.255.0"},
        {"10.0.0.1\n", "255.255.255.0"},
        {"-10.0.0.1", ""},
        {"10.0.0.1", "255.255.255.0 broadcast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + " / " + c.mask);
        nvram_set("eth1.10_ipaddr", c.addr);
        nvram_set("eth1.10_netmask", c.mask);
        clear_trace();
        EXPECT_NE(quiet(start_vlantagging), 0);
        // Looks for the address call itself, so that half of a bad pair cannot slip through to the
        // interface unnoticed.
        for (auto& e : entries()) EXPECT_NE(e.value("op", ""), "if_addr") << e.dump();
        ASSERT_EQ(logs().size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the line begins with this text.
        EXPECT_EQ(logs()[0].rfind("vlantagging: eth1.10: refusing address", 0), 0u) << logs()[0];
    }
}

// Adds what a hotplug event needs: event lays down the INTERFACE and ACTION that start_hotplug_net
// is to see, queues gives a device its steering files, and writes lists what the start then wrote.
// The order is files first, then the event, then the start.
class Hotplug : public Bridges {
protected:
    void event(const std::string& ifname, const std::string& action) const {
        put("/.sim/env", "INTERFACE=" + ifname + "\nACTION=" + action + "\n");
    }
    // Two receive queues but one transmit queue, so a start that assumed equal numbers would show
    // up in writes().
    void queues(const std::string& ifname) const {
        for (const char* q : {"rx-0/rps_cpus", "rx-1/rps_cpus", "tx-0/xps_cpus"})
            put("/sys/class/net/" + ifname + "/queues/" + q, "0\n");
    }
    // Files laid down with put are not expected here: the steering test compares this list without
    // clearing the trace after its own puts.
    Words writes() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "write")
                out.push_back(e.value("path", "") + " = " + e.value("data", ""));
        return out;
    }
};

TEST_F(Hotplug, SteeringMasksOverEveryOnlineCpu) {
    // A single CPU or an unreadable list must cause no write at all. With "0-39" there are 40
    // CPUs: the last word holds 32 bits and the first the other 8, giving "ff,ffffffff".
    struct Case {
        const char* online;  // "" for no file
        std::string mask;    // "" for no writes
    } cases[] = {
        {"0\n", ""},
        {"", ""},
        {"0-3\n", "f"},
        {"0,2-3\n", "7"},
        {"0-31\n", "ffffffff"},
        {"0-39\n", "ff,ffffffff"},
        {"0-63\n", "ffffffff,ffffffff"},
        {"junk\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.online);
        // Each case needs a fresh folder. The settings store is closed before its folder is
        // replaced, and then both the code under test and the fixture's own root_ are pointed at
        // the new one; otherwise put and the start would work on different folders.
        nvram_close();
        sim.renew();
        sys_select(sim.root());
        root_ = sim.root();
        queues("eth1");
        interface("eth1");
        // An empty text stands for a missing file, which is a different case from a file with junk
        // in it.
        if (*c.online) put("/sys/devices/system/cpu/online", c.online);
        event("eth1", "add");
        EXPECT_EQ(start_hotplug_net(), 0);
        Words want;
        if (!c.mask.empty())
            for (const char* q : {"rx-0/rps_cpus", "rx-1/rps_cpus", "tx-0/xps_cpus"})
                want.push_back("/sys/class/net/eth1/queues/" + std::string(q) + " = " + c.mask);
        EXPECT_EQ(writes(), want);
        // Queues the device lacks are not made.
        EXPECT_FALSE(sys_exists("/sys/class/net/eth1/queues/rx-2"));
    }
}

TEST_F(Hotplug, CpuMaskTextNeverShiftsPastItsWord) {
    // Shifting a 32-bit value by 32 is undefined in C++, so the counts sit on both sides of the
    // word limits. 32 must give one full word, and 33 a new word in front with one bit,
    // "1,ffffffff"; the front word is not padded. Zero and negative counts give "0".
    struct Case {
        int cpus;
        const char* text;
    } cases[] = {{0, "0"}, {-3, "0"}, {1, "1"}, {4, "f"}, {31, "7fffffff"}, {32, "ffffffff"},
        {33, "1,ffffffff"}, {64, "ffffffff,ffffffff"}, {65, "1,ffffffff,ffffffff"}};
    for (const auto& c : cases) EXPECT_EQ(cpu_mask_text(c.cpus), c.text) << c.cpus;
    // A device that is not there is reported as -1.
    EXPECT_EQ(write_net_sysfs("queues/rx-0/rps_cpus", 0xf, "nosuch"), -1);
}

TEST_F(Hotplug, StationSubInterfacesJoinTheParentsBridge) {
    nvram_set("bridges", "br1>Off");
    quiet(start_bridging);
    interface("wlan0.sta1");
    // The entry names only the parent wlan0. The station interface wlan0.sta1 has to find its
    // bridge, priority 7 and hairpin mode through it.
    nvram_set("bridgesif", "br1>wlan0>7>1");
    event("wlan0.sta1", "add");
    EXPECT_EQ(start_hotplug_net(), 0);
    EXPECT_EQ(master("wlan0.sta1"), "br1");
    EXPECT_EQ(attr("wlan0.sta1", "brport/priority"), "7");
    EXPECT_EQ(attr("wlan0.sta1", "brport/hairpin_mode"), "1");
    EXPECT_EQ(attr("wlan0.sta1", "operstate"), "up");

    // The device still exists in the model at this point, so leaving the bridge and going down
    // must both be done by the event's own handling.
    event("wlan0.sta1", "remove");
    EXPECT_EQ(start_hotplug_net(), 0);
    EXPECT_EQ(master("wlan0.sta1"), "");
    EXPECT_EQ(attr("wlan0.sta1", "operstate"), "down");
    EXPECT_EQ(logs(), Words{});
}

TEST_F(Hotplug, UnbridgedParentKeepsTheStationOutAndSwitchesSfeOff) {
    interface("wlan0.sta1");
    // The key belongs to the parent, not to wlan0.sta1: the sub-interface follows the setting of
    // the interface it hangs on.
    nvram_set("wlan0_bridged", "0");
    nvram_set("sfe", "1");
    event("wlan0.sta1", "add");
    EXPECT_EQ(start_hotplug_net(), 0);
    EXPECT_EQ(master("wlan0.sta1"), "");
    EXPECT_EQ(nvram_safe_get("sfe"), "0");
    for (auto& c : net_calls()) EXPECT_EQ(c.find("br_addif"), std::string::npos) << c;
}

TEST_F(Hotplug, OtherInterfacesAndHostileNamesAreLeftAlone) {
    // The first five rows are no station event and pass without a word: no ".sta" part, no dot
    // before it, no name, or no action. The last three hold characters or a first sign that no
    // interface name may have, and each must leave exactly one log line.
    struct Case {
        const char* ifname;
        const char* action;
        bool logged;
    } cases[] = {
        {"eth1", "add", false},
        {"wlan0.1", "add", false},
        {"wlan0sta1", "add", false},
        {"", "add", false},
        {"wlan0.sta1", "", false},
        {"../../etc", "add", true},
        {"wlan0.sta1;reboot", "add", true},
        {"-wlan0.sta1", "add", true},
    };
    // This device is really there, so leaving it alone must come from its name and not from its
    // absence.
    interface("wlan0.1");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ifname) + " " + c.action);
        event(c.ifname, c.action);
        start_hotplug_net();
        EXPECT_EQ(net_calls(), Words{});
        EXPECT_EQ(writes(), Words{});
        EXPECT_EQ(logs().size(), c.logged ? 1u : 0u);
        clear_trace();
    }
}

TEST_F(Bridges, BridgeOfInterfaceIsTheFirstEntrysBridge) {
    // The entry with the bad bridge name is passed over, not returned, so the first good one wins:
    // br2 for eth1, although br3 lists the same port later. A port in no entry and an empty name
    // both give "".
    nvram_set("bridgesif", "br;x>eth1 br2>eth1 br3>eth1 br4>eth2");
    EXPECT_EQ(bridge_of_interface("eth1"), "br2");
    EXPECT_EQ(bridge_of_interface("eth2"), "br4");
    EXPECT_EQ(bridge_of_interface("eth3"), "");
    EXPECT_EQ(bridge_of_interface(""), "");
}

}  // namespace
