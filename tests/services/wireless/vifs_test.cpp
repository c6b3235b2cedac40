// The virtual interfaces of the radios, in process against a simulation
// folder: a radio's list names only its own numbered interfaces, and any
// other name (the WAN port, loopback, another radio's interface) is passed
// by with a log line instead of being bridged, addressed or taken down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inprocess.h"
#include "nvram.h"
#include "wireless/wireless.h"
#include "services.h"
#include "sys.h"
#include "testkit.h"

namespace {

using Words = std::vector<std::string>;

class VifNames : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        sim.write("/sys/class/ieee80211/phy0/index", "0\n");
        sim.write("/sys/class/ieee80211/phy1/index", "1\n");
        nvram_set("lan_ifname", "br0");
        nvram_set("wlan0_vifs", "ixp1 lo wlan0.1 wlan1.2 wlan0 wlan0.01 eth0.1");
        nvram_set("wlan1_vifs", "wlan0.2 wlan1.2");
        // The WAN port bridged by default, loopback given an address.
        nvram_set("lo_bridged", "0");
        nvram_set("lo_ipaddr", "10.9.9.9");
        nvram_set("lo_netmask", "255.0.0.0");
        nvram_set("wlan1.2_bridged", "0");
        nvram_set("wlan1.2_ipaddr", "10.1.2.1");
        nvram_set("wlan1.2_netmask", "255.255.255.0");
        clear_trace();
    }
    // Every interface name the effects reach: the programs' second word and
    // the bridge ports.
    Words touched() const {
        Words out;
        for (auto& e : entries()) {
            std::string op = e.value("op", "");
            if (op == "exec") {
                auto argv = e["argv"].get<Words>();
                if (argv.size() > 1) out.push_back(argv[0] + " " + argv[1]);
            } else if (op == "br_addif") {
                out.push_back("br_addif " + e.value("ifname", ""));
            }
        }
        return out;
    }
    Words log_lines() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
        return out;
    }
    const Words skipped = {
        "vifs: wlan0_vifs: ixp1 is not a virtual interface of wlan0, skipped",
        "vifs: wlan0_vifs: lo is not a virtual interface of wlan0, skipped",
        "vifs: wlan0_vifs: wlan1.2 is not a virtual interface of wlan0, skipped",
        "vifs: wlan0_vifs: wlan0 is not a virtual interface of wlan0, skipped",
        "vifs: wlan0_vifs: wlan0.01 is not a virtual interface of wlan0, skipped",
        "vifs: wlan0_vifs: eth0.1 is not a virtual interface of wlan0, skipped",
        "vifs: wlan1_vifs: wlan0.2 is not a virtual interface of wlan1, skipped",
    };
};

TEST_F(VifNames, StartConfiguresOnlyTheRadiosOwnInterfaces) {
    EXPECT_EQ(start_vifs(), 0);
    EXPECT_EQ(touched(), (Words{"iwpriv wlan0.1", "ifconfig wlan0.1", "br_addif wlan0.1", "iwpriv wlan1.2",
                             "ifconfig wlan1.2", "ifconfig wlan1.2", "ifconfig wlan1.2"}));
    EXPECT_EQ(log_lines(), skipped);
}

TEST_F(VifNames, StopTakesDownOnlyTheRadiosOwnInterfaces) {
    EXPECT_EQ(stop_vifs(), 0);
    EXPECT_EQ(touched(), (Words{"ifconfig wlan0.1", "ifconfig wlan1.2"}));
    EXPECT_EQ(log_lines(), skipped);
}

}  // namespace
