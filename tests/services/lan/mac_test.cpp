// The MAC helpers and the board-dependent parts of the LAN start, run in
// the test process against a simulation folder, with the board codes the
// simulated board cannot give (its own is 11023).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "inprocess.h"
#include "lan/lan.h"
#include "services.h"

namespace {

// Runs the MAC and LAN start functions inside the test process and checks what they return, store,
// run and log. The fixture fills the simulated network folder with ixp0, ixp1 and lo, all down,
// and its helpers read results back from the trace entries and the folder. The MAC tests walk
// tables of cases over one shared store and one folder, so what a case leaves behind is still
// there for the next unless the loop resets it.
class LanBoard : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        for (const char* i : {"ixp0", "ixp1", "lo"})
            device(i, std::string(i) == "lo"     ? "00:00:00:00:00:00"
                      : std::string(i) == "ixp0" ? "00:0d:b9:1a:2b:30"
                                                 : "00:0d:b9:1a:2b:31");
    }
    void device(const std::string& name, const std::string& mac) const {
        std::string d = "/sys/class/net/" + name + "/";
        put(d + "address", mac + "\n");
        put(d + "mtu", "1500\n");
        put(d + "tx_queue_len", "1000\n");
        // Bit 0 of the flags is the up bit: 0x1002 has it clear, so the device starts down.
        put(d + "flags", "0x1002\n");
        put(d + "operstate", "down\n");
    }
    void settings(const std::map<std::string, std::string>& kv) const {
        // A failed ASSERT returns from this helper alone: the calling test runs on, marked as
        // failed, with the remaining keys not set.
        for (auto& [k, v] : kv) ASSERT_EQ(nvram_set(k, v), 0) << k;
    }
    int count(const std::string& op) const {
        int n = 0;
        for (auto& e : entries()) n += e.value("op", "") == op;
        return n;
    }
    bool ran(const std::vector<std::string>& argv) const {
        // The op is tested first, so "argv" is read from exec entries alone; the word lists must
        // then be equal in length and order.
        for (auto& e : entries())
            if (e.value("op", "") == "exec" && e["argv"].get<std::vector<std::string>>() == argv) return true;
        return false;
    }
    bool logged(const std::string& part) const {
        // The tag is joined in front of the message, so a search text may begin with it, as "lan:
        // ..." does.
        for (auto& e : entries())
            if (e.value("op", "") == "syslog" &&
                (e.value("tag", "") + ": " + e.value("msg", "")).find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> ports(const std::string& bridge) const {
        std::vector<std::string> out;
        // With the error code a bridge without a brif folder gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(host("/sys/class/net/" + bridge + "/brif"), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(LanBoard, LanAndWanMacs) {
    struct Case {
        const char* name;
        int board;
        std::map<std::string, std::string> settings;
        const char* lan;
        const char* wan;
    };
    const char* base = "00:11:22:33:44:0f";
    // On board 11023 the WAN address is the LAN address plus one, with carry: 0F gives 10, and
    // 44:FF gives 45:00. With port_swap the LAN takes et1macaddr if that is a MAC, else the base
    // plus one (0F gives 10, so the WAN gets 11). Board 48409 keeps the plain base for the WAN,
    // swapped or not.
    const Case cases[] = {
        {"plain", 11023, {}, "00:11:22:33:44:0F", "00:11:22:33:44:10"},
        {"board 48409", 48409, {}, "00:11:22:33:44:0F", "00:11:22:33:44:0F"},
        {"no WAN", 11023, {{"wan_proto", "disabled"}}, "00:11:22:33:44:0F", "00:11:22:33:44:0F"},
        {"swapped ports", 11023, {{"port_swap", "1"}}, "00:11:22:33:44:10", "00:11:22:33:44:11"},
        {"swapped, et1macaddr", 11023, {{"port_swap", "1"}, {"et1macaddr", "00:aa:00:00:00:ff"}},
            "00:AA:00:00:00:FF", "00:AA:00:00:01:00"},
        {"swapped on board 48409", 48409, {{"port_swap", "1"}, {"et1macaddr", "00:aa:00:00:00:ff"}},
            "00:AA:00:00:00:FF", "00:11:22:33:44:0F"},
        {"swapped, et1macaddr no MAC", 11023, {{"port_swap", "1"}, {"et1macaddr", "00:aa;reboot"}},
            "00:11:22:33:44:10", "00:11:22:33:44:11"},
        {"carry", 11023, {{"et0macaddr", "00:11:22:33:44:ff"}}, "00:11:22:33:44:FF", "00:11:22:33:45:00"},
        {"factory address", 11023, {{"et0macaddr", ""}, {"et0macaddr_safe", "00:11:22:33:44:01"}},
            "00:11:22:33:44:01", "00:11:22:33:44:02"},
        {"ixp0's address", 11023, {{"et0macaddr", "bogus"}}, "00:0D:B9:1A:2B:30", "00:0D:B9:1A:2B:31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a case, so the keys a former case may have set are removed;
        // et0macaddr is set anew below, before the case's own settings can replace it.
        for (const char* k : {"port_swap", "et1macaddr", "wan_proto", "et0macaddr_safe"}) nvram_unset(k);
        settings({{"et0macaddr", base}});
        settings(c.settings);
        EXPECT_EQ(get_lan_mac(), c.lan);
        EXPECT_EQ(get_wan_mac_for(c.board), c.wan);
    }
    EXPECT_TRUE(logged("lan: et1macaddr is not a MAC address: 00:aa;reboot"));
}

TEST_F(LanBoard, TheLanMacOfTheBridge) {
    device("br0", "02:00:00:00:00:07");
    struct Case {
        const char* name;
        int board;
        std::map<std::string, std::string> settings;
        const char* lan_hwaddr;  // the store's value afterwards
        const char* et0macaddr;
        bool repaired;
    };
    // The first case has to stay first: it expects the address br0 was created with, and the later
    // cases write other addresses to br0.
    const Case cases[] = {
        {"the bridge's own address", 11023, {{"lan_hwaddr", ""}}, "02:00:00:00:00:07", "00:11:22:33:44:55",
            false},
        {"kept", 11023, {{"lan_hwaddr", "02:00:00:00:00:09"}}, "02:00:00:00:00:09", "00:11:22:33:44:55",
            false},
        // Board 15895 with a base address without colons: the radio's one
        // below it replaces it, the derived ones are forgotten.
        {"repaired", 15895,
            {{"et0macaddr", "001122334455"}, {"wl0_hwaddr", "00:11:22:33:44:57"},
                {"lan_hwaddr", "02:00:00:00:00:09"}, {"wan_hwaddr", "02:00:00:00:00:0a"}},
            "00:11:22:33:44:56", "00:11:22:33:44:56", true},
        {"no repair on other boards", 11023,
            {{"et0macaddr", "001122334455"}, {"lan_hwaddr", "02:00:00:00:00:09"}}, "02:00:00:00:00:09",
            "001122334455", false},
        {"no repair from a radio address that is none", 15895,
            {{"et0macaddr", "001122334455"}, {"wl0_hwaddr", "-x"}, {"lan_hwaddr", "02:00:00:00:00:09"}},
            "02:00:00:00:00:09", "001122334455", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the commit and the event run of the repaired case would still be counted in
        // the cases after it.
        clear_trace();
        // The "x" only makes wan_hwaddr exist, so that the check below can tell whether the call
        // removed it.
        settings({{"et0macaddr", "00:11:22:33:44:55"}, {"wan_hwaddr", "x"}});
        settings(c.settings);
        set_lan_hwaddr_for("br0", c.board);
        EXPECT_EQ(nvram_safe_get("lan_hwaddr"), c.lan_hwaddr);
        EXPECT_EQ(nvram_safe_get("et0macaddr"), c.et0macaddr);
        EXPECT_EQ(count("nvram_commit"), c.repaired ? 1 : 0);
        EXPECT_EQ(ran({"event", "5", "1", "15"}), c.repaired);
        EXPECT_EQ(nvram_exists("wan_hwaddr"), !c.repaired);
        std::string addr = get("/sys/class/net/br0/address");
        EXPECT_EQ(addr, std::string(c.lan_hwaddr) + "\n");
    }
    // The trace is cleared at the start of a case, so this finds the message only while the case
    // with "-x" is the last one.
    EXPECT_TRUE(logged("lan: wl0_hwaddr is not a MAC address, et0macaddr left as it is: -x"));

    // A bridge without an address of its own yet takes et0macaddr.
    settings({{"lan_hwaddr", ""}, {"et0macaddr", "00:11:22:33:44:66"}});
    set_lan_hwaddr_for("br1", 11023);
    EXPECT_EQ(nvram_safe_get("lan_hwaddr"), "00:11:22:33:44:66");
}

// The board 10511 has no ixp1: ixp0 is its WAN port.
TEST_F(LanBoard, TheListsOfBoard10511) {
    EXPECT_EQ(lan_board_ports(10511), "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
    EXPECT_EQ(lan_board_wan(10511), "ixp0");
    EXPECT_EQ(lan_board_ports(11023), "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
    EXPECT_EQ(lan_board_wan(11023), "ixp1");

    // Of the listed ports only ixp0 and eth0 now have a device folder. ixp0 is the WAN port, which
    // leaves eth0 for the bridge; ixp1 exists too but is not in this board's list.
    device("eth0", "00:0d:b9:1a:2b:40");
    settings({{"wan_ifname2", ""}, {"wan_proto", "dhcp"}});
    start_lan_for(10511);
    EXPECT_EQ(nvram_safe_get("wan_ifname"), "ixp0");
    EXPECT_EQ(nvram_safe_get("lan_ifnames"), "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
    EXPECT_EQ(ports("br0"), std::vector<std::string>{"eth0"});
    EXPECT_TRUE(ran({"ead", "-d", "ixp0", "-d", "eth0", "-B"}));

    settings({{"wan_proto", "disabled"}});
    // The second start meets the br0 of the first: eth0 stays a port, and ixp0 joins it since
    // there is no WAN to keep it for.
    start_lan_for(10511);
    EXPECT_EQ(nvram_safe_get("wan_ifname"), "");
    EXPECT_EQ(ports("br0"), (std::vector<std::string>{"eth0", "ixp0"}));
}

}  // namespace
