// The daemons' supervision and the mesh parameters on the simulated board:
// the built `service checkhostapd / restarthostapd / restarthostapd_ifneeded
// start` with prepared pid files, /proc command lines and process tables;
// `service mesh_params main`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radios_kit.h"

namespace {

using radios::has;
using radios::Words;

class Supervise : public radios::Board {
protected:
    void SetUp() override {
        Board::SetUp();
        cards(2);
        set({{"wlan0_mode", "ap"}, {"wlan1_net_mode", "disabled"}});
    }
    // The pid file of wlan0's daemon ("" leaves it out), and a process
    // with that pid whose command line is cmdline ("" none).
    void daemon(const std::string& file, const std::string& pidtext, const std::string& cmdline) {
        if (!file.empty()) sim.write("/tmp/var/run/" + file, pidtext);
        if (!cmdline.empty()) {
            sim.write("/proc/1200/cmdline", cmdline);
            std::string name = cmdline.substr(0, cmdline.find('\0'));
            name = name.substr(name.rfind('/') + 1);
            sim.write("/.sim/processes", "1200\t" + name + "\t[\"" + name + "\"]\n");
        }
    }
};

TEST_F(Supervise, AccessPointDaemon) {
    using namespace std::string_literals;
    const std::string died = "hostapd: daemon on wlan0 with pid 1200 died, restarting....";
    const std::string forced = "hostapd: daemon on wlan0 with pid 1200 is forced to be restarted....";
    const std::string forced0 = "hostapd: daemon on wlan0 with pid 0 is forced to be restarted....";
    const std::string hostapd = "hostapd\0/tmp/wlan0_hostap.conf"s;
    const std::string dnsmasq = "dnsmasq\0-C\0/tmp/dnsmasq.conf"s;
    struct Case {
        const char* name;
        const char* service;
        std::string pidtext;  // "-" no pid file
        std::string cmdline;  // of pid 1200, "" none
        std::string log;      // the restart line, "" none
        bool killed;          // SIGKILL to 1200
    };
    const Case cases[] = {
        {"check, no pid file", "checkhostapd", "-", "", "", false},
        {"if needed, no pid file", "restarthostapd_ifneeded", "-", "", forced0, false},
        {"forced, no pid file", "restarthostapd", "-", "", forced0, false},
        {"check, alive", "checkhostapd", "1200\n", hostapd, "", false},
        {"if needed, alive", "restarthostapd_ifneeded", "1200", hostapd, "", false},
        {"check, alive by its path", "checkhostapd", "1200\n", "/usr/sbin/hostapd\0-B"s, "", false},
        {"forced, alive", "restarthostapd", "1200\n", hostapd, forced, true},
        {"check, gone", "checkhostapd", "1200\n", "", died, false},
        {"check, pid of dnsmasq", "checkhostapd", "1200\n", dnsmasq, died, false},
        {"forced, pid of dnsmasq", "restarthostapd", "1200\n", dnsmasq, forced, false},
        {"check, pid of hostapd_cli", "checkhostapd", "1200\n", "hostapd_cli\0-a"s, died, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.renew();
        SetUp();
        daemon(c.pidtext == "-" ? "" : "wlan0_hostapd.pid", c.pidtext, c.cmdline);
        auto r = service({c.service, "start"});
        EXPECT_EQ(r.status, 0);
        Words restarts;
        for (auto& l : logs())
            if (l.find("restarted") != std::string::npos || l.find("restarting") != std::string::npos)
                restarts.push_back(l);
        EXPECT_EQ(restarts, c.log.empty() ? Words{} : Words{c.log});
        EXPECT_EQ(has(effects(), "kill 1200 9"), c.killed);
        EXPECT_TRUE(starting("kill").size() <= 1u);
    }
}

// A pid file that holds no pid above 1 names no daemon: nothing is killed
// (never init, never a process group), and a forced restart still restarts.
TEST_F(Supervise, PidFileMustHoldAPidAboveOne) {
    for (const char* text : {"1\n", "0", "-1", "-1200", "abc", "1200 1300", "", "12x", "99999999999"}) {
        SCOPED_TRACE(text);
        sim.renew();
        SetUp();
        daemon("wlan0_hostapd.pid", text, "");
        sim.write("/.sim/processes", "1\tinit\t[\"init\"]\n");
        service({"restarthostapd", "start"});
        EXPECT_TRUE(starting("kill").empty());
        EXPECT_TRUE(has(logs(), "hostapd: daemon on wlan0 with pid 0 is forced to be restarted...."));
        service({"checkhostapd", "start"});
        EXPECT_TRUE(logs().size() <= 1u);  // at most the "no pid" line
        EXPECT_TRUE(starting("kill").empty());
    }
}

// An access point restarted on its own address gets it again, and so do
// its unbridged virtual interfaces.
TEST_F(Supervise, RestartedAccessPointIsAddressedAgain) {
    set({{"wlan0_bridged", "0"}, {"wlan0_ipaddr", "10.0.0.1"}, {"wlan0_netmask", "255.255.255.0"},
        {"wlan0_vifs", "wlan0.1 wlan0.2"}, {"wlan0.1_bridged", "0"}, {"wlan0.1_ipaddr", "10.0.1.1"},
        {"wlan0.1_netmask", "255.255.255.0"}});
    service({"restarthostapd_ifneeded", "start"});
    Words e = effects();
    EXPECT_TRUE(has(e, "ifconfig wlan0 10.0.0.1 netmask 255.255.255.0 up"));
    EXPECT_TRUE(has(e, "ifconfig wlan0.1 10.0.1.1 netmask 255.255.255.0 up"));
    EXPECT_FALSE(has(e, "ifconfig wlan0.2 mtu 1500"));
    EXPECT_EQ(get("sfe"), "0");
}

// A dead station daemon brings every radio down and up again.
TEST_F(Supervise, DeadStationReconfiguresEverything) {
    set({{"wlan0_mode", "sta"}});
    daemon("wlan0_wpa_supplicant.pid", "1200\n", "");
    auto r = service({"checkhostapd", "start"});
    EXPECT_TRUE(has(logs(), "wpa_supplicant: daemon on wlan0 with pid 1200 died, restarting...."));
    EXPECT_TRUE(has(effects(), "iw phy phy0 interface add wlan0 type managed"));
    EXPECT_TRUE(has(starting("wpa_supplicant"),
        "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -c "
        "/tmp/wlan0_wpa_supplicant.conf"));
    // The station's own daemon file name decides: no hostapd pid file is read.
    sim.write("/tmp/var/run/wlan0_wpa_supplicant.pid", "1200\n");
    sim.write("/proc/1200/cmdline", std::string("wpa_supplicant\0-B", 17));
    service({"checkhostapd", "start"});
    EXPECT_TRUE(starting("iw").empty());
}

class Mesh : public radios::Board {};

TEST_F(Mesh, ParametersOfTheMeshInterfacesOnly) {
    cards(2);
    set({{"wlan0_mode", "ap"}, {"wlan0_vifs", "wlan0.1 wlan0.2 wlan1.1 ../x"}, {"wlan0.1_mode", "mesh"},
        {"wlan0.2_mode", "ap"}, {"wlan1_net_mode", "disabled"}, {"wlan1_mode", "mesh"},
        {"wlan0.1_mesh_ttl", "12"}, {"wlan0.1_mesh_power_mode", "deep"},
        {"wlan0.1_mesh_rssi_threshold", "-80"}});
    auto r = service({"mesh_params", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    Words e = effects();
    // One wait, for the enabled radio, before its parameters.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), "sleep 3000000");
    EXPECT_EQ(starting("sleep").size(), 1u);
    Words iw = starting("iw ");
    ASSERT_EQ(iw.size(), 28u);
    for (const auto& l : iw) EXPECT_EQ(l.rfind("iw dev wlan0.1 set mesh_param mesh_", 0), 0u) << l;
    EXPECT_EQ(iw.front(), "iw dev wlan0.1 set mesh_param mesh_fwding 1");
    EXPECT_EQ(iw.back(), "iw dev wlan0.1 set mesh_param mesh_connected_to_as 0");
    EXPECT_TRUE(has(iw, "iw dev wlan0.1 set mesh_param mesh_ttl 12"));
    EXPECT_TRUE(has(iw, "iw dev wlan0.1 set mesh_param mesh_power_mode deep"));
    EXPECT_TRUE(has(iw, "iw dev wlan0.1 set mesh_param mesh_rssi_threshold -80"));
    EXPECT_TRUE(has(iw, "iw dev wlan0.1 set mesh_param mesh_hwmp_active_path_to_root_timeout 6000"));
}

TEST_F(Mesh, DisabledRadioSkippedWithoutWaiting) {
    cards(2);
    set({{"wlan0_net_mode", "disabled"}, {"wlan0_mode", "mesh"}, {"wlan1_mode", "disabled"}});
    service({"mesh_params", "main"});
    EXPECT_TRUE(effects().empty());
}

// A value that is no number of the parameter's range, or no power mode
// word, is logged and the default taken: only numbers reach iw.
TEST_F(Mesh, HostileParameterValuesTakeTheDefault) {
    cards(1);
    struct Case {
        const char* param;
        const char* value;
        const char* sent;
    };
    const Case cases[] = {
        {"mesh_ttl", "31 -x", "31"},
        {"mesh_ttl", "0", "31"},
        {"mesh_fwding", "2", "1"},
        {"mesh_power_mode", "sleep", "active"},
        {"mesh_power_mode", "-deep", "active"},
        {"mesh_rssi_threshold", "10", "0"},
        {"mesh_hwmp_rootmode", "4", "4"},
        {"mesh_plink_timeout", "1;reboot", "0"},
        {"mesh_max_peer_links", "0x10", "255"},
    };
    Words settings_keys;
    settings::Pairs pairs = {{"wlan0_mode", "mesh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.param) + "=" + c.value);
        set({{"wlan0_mode", "mesh"}, {std::string("wlan0_") + c.param, c.value}});
        service({"mesh_params", "main"});
        EXPECT_TRUE(
            has(starting("iw "), std::string("iw dev wlan0 set mesh_param ") + c.param + " " + c.sent));
        bool refused = std::string(c.value) != c.sent;
        EXPECT_EQ(has(logs(), std::string("mesh: wlan0_") + c.param + " " + c.value + ": not a value of " +
                                  c.param + ", " + c.sent + " taken"),
            refused);
        settings::unset(sim, {std::string("wlan0_") + c.param});
    }
}

}  // namespace
