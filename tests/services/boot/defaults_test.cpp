// Factory defaults in simulation: the factory reset and the fill-in of
// restore_defaults, the run-time keys of a new boot, and `defaults`.
#include <gtest/gtest.h>

#include <set>

#include "board.h"
#include "nvram.h"
#include "settings_kit.h"

using settings::Pairs;
using settings::value;

namespace {

// The factory table as the program has it.
settings::Store factory_table() {
    // The entries go into the map before the table is freed, and those without a name are skipped.
    // A name that occurs twice keeps its last value.
    settings::Store t;
    auto* table = load_defaults();
    for (auto& d : *table)
        if (!d.name.empty()) t[d.name] = d.value;
    free_defaults(table);
    return t;
}

TEST(RestoreDefaults, ResetWhenRequestedOnFirstBootOrForAnInspectionImage) {
    // The settings are applied on top of the common ones and the removed keys are taken out last,
    // just before the service runs. The reset flag picks which set of expectations applies.
    struct Case {
        const char* what;
        Pairs settings;
        std::vector<std::string> removed;
        bool reset;
    };
    // A missing router_name is what marks a first boot. The last case has both trigger keys
    // present, but with values that ask for nothing, so their mere presence must not cause a
    // reset.
    const Case cases[] = {
        {"first boot", {}, {"router_name"}, true},
        {"inspection image", {{"product_name", "INSPECTION"}}, {}, true},
        {"reset asked for", {{"sv_restore_defaults", "1"}}, {}, true},
        {"ordinary boot", {}, {}, false},
        {"other product", {{"product_name", "WRT"}, {"sv_restore_defaults", "0"}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        settings::set_up_store(sim);
        // Values chosen to differ from what a reset writes, so each one tells the two outcomes
        // apart: dhcp_num is 80 if kept and 50 after a reset. my_key is not in the table, so a
        // reset removes it altogether.
        settings::set_all(sim, {{"my_key", "mine"}, {"lan_ipaddr", "10.0.0.1"}, {"wlan0_ssid", "home"},
                                   {"dhcp_num", "80"}, {"lan_ifnames", "ixp0 wlan0"}});
        settings::set_all(sim, c.settings);
        if (!c.removed.empty()) settings::unset(sim, c.removed);
        auto r = scenario::service(sim, {"restore_defaults", "start"});
        EXPECT_EQ(r.status, 0);
        auto s = settings::store(sim);
        if (c.reset) {
            EXPECT_EQ(value(s, "my_key"), "(unset)");
            EXPECT_EQ(value(s, "router_name"), "router");
            EXPECT_EQ(value(s, "lan_ipaddr"), "192.168.1.1");
            EXPECT_EQ(value(s, "wlan0_ssid"), "router");
            EXPECT_EQ(value(s, "dhcp_num"), "50");
            // The triggers must not outlive the reset they caused. If the request stayed at 1, or
            // the INSPECTION name stayed in the store, the next boot would reset everything again.
            EXPECT_EQ(value(s, "sv_restore_defaults"), "0");
            EXPECT_EQ(value(s, "product_name"), "(unset)");
            // The board's own interface lists replace the table's.
            EXPECT_EQ(value(s, "lan_ifnames"), "ixp0 wlan0 wlan1 wlan2 wlan3");
            EXPECT_EQ(value(s, "wan_ifname"), "ixp1");
            // The switch ports of a board without VLAN port lists.
            EXPECT_EQ(value(s, "port0vlans"), "2");
            for (int i = 1; i <= 4; i++) EXPECT_EQ(value(s, "port" + std::to_string(i) + "vlans"), "1");
            EXPECT_EQ(value(s, "port5vlans"), "1 2 16000");
            EXPECT_EQ(value(s, "dhcp_start"), "192.168.1.100");
            EXPECT_GE(settings::commits(sim), 1);
        } else {
            EXPECT_EQ(value(s, "my_key"), "mine");
            EXPECT_EQ(value(s, "lan_ipaddr"), "10.0.0.1");
            EXPECT_EQ(value(s, "wlan0_ssid"), "home");
            EXPECT_EQ(value(s, "dhcp_num"), "80");
            EXPECT_EQ(value(s, "lan_ifnames"), "ixp0 wlan0");
            EXPECT_EQ(value(s, "port0vlans"), "(unset)");
            EXPECT_EQ(value(s, "dhcp_start"), "10.0.0.100");
            // An ordinary boot commits nothing, even though it changed dhcp_start in the store.
            EXPECT_EQ(settings::commits(sim), 0);
        }
        if (std::string(c.what) == "other product") {
            EXPECT_EQ(value(s, "product_name"), "WRT");
        }
    }
}

// What sysinit and the driver detection recorded earlier in the boot
// survives a reset: the services after it read the MAC address and the
// interface names, and the next boot's detection compares the fingerprints
// instead of probing every driver again.  A fact that was not recorded is
// not made up.
TEST(RestoreDefaults, AResetKeepsTheHardwareFactsOfThisBoot) {
    // usbdrivers is recorded with an empty value on purpose: after the reset it must still be
    // present and empty, which value() tells apart from "(unset)".
    const Pairs facts = {
        {"et0macaddr", "00:D0:12:AA:BB:01"},
        {"et0macaddr_safe", "00:D0:12:AA:BB:01"},
        {"wl0_ifname", "wlan0"},
        {"use_crypto", "0"},
        {"intel_eth", "1"},
        {"pci_detected", "4e2028644f20baa5"},
        {"pcidrivers", "e1000"},
        {"usb_detected", "93f3c3843a3b2fbc"},
        {"usbdrivers", ""},
    };
    struct Case {
        const char* what;
        Pairs settings;
        std::vector<std::string> removed;
    };
    const Case cases[] = {
        {"first boot", {}, {"router_name"}},
        {"inspection image", {{"product_name", "INSPECTION"}}, {}},
        {"reset asked for", {{"sv_restore_defaults", "1"}}, {}},
        {"ordinary boot", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        settings::set_up_store(sim);
        settings::set_all(sim, facts);
        settings::set_all(sim, {{"my_key", "mine"}});
        settings::set_all(sim, c.settings);
        if (!c.removed.empty()) settings::unset(sim, c.removed);
        scenario::service(sim, {"restore_defaults", "start"});
        auto s = settings::store(sim);
        for (auto& [key, v] : facts) EXPECT_EQ(value(s, key), v) << key;
        // Shows whether the reset really took place, so that the facts are not found merely
        // because nothing was touched. Only the ordinary boot has neither settings nor removed
        // keys, and only there my_key stays.
        EXPECT_EQ(value(s, "my_key"), c.removed.empty() && c.settings.empty() ? "mine" : "(unset)");
    }

    // A board whose MAC address was not read has none after the reset.
    testkit::SimDir sim;
    // Removing router_name brings on the first-boot reset, now with no MAC address in the store to
    // carry over.
    settings::unset(sim, {"router_name", "et0macaddr", "et0macaddr_safe"});
    scenario::service(sim, {"restore_defaults", "start"});
    auto s = settings::store(sim);
    EXPECT_EQ(value(s, "et0macaddr_safe"), "(unset)");
    // After this reset pci_detected is present but empty, whereas et0macaddr_safe is absent.
    EXPECT_EQ(value(s, "pci_detected"), "");
}

TEST(RestoreDefaults, FillInAddsOnlyMissingKeysWithTheBoardsValues) {
    testkit::SimDir sim;
    settings::set_up_store(sim);
    settings::set_all(sim, {{"wan_mtu", "1400"}});
    // One key of each kind is missing: dhcp_num and wan_proto come back with the factory values,
    // lan_ifnames with the interface list of the board. wan_mtu is present and must keep its 1400.
    settings::unset(sim, {"dhcp_num", "wan_proto", "lan_ifnames"});
    scenario::service(sim, {"restore_defaults", "start"});
    auto s = settings::store(sim);
    EXPECT_EQ(value(s, "dhcp_num"), "50");
    EXPECT_EQ(value(s, "wan_proto"), "dhcp");
    EXPECT_EQ(value(s, "lan_ifnames"), "ixp0 wlan0 wlan1 wlan2 wlan3");
    EXPECT_EQ(value(s, "wan_mtu"), "1400");
    // Every key of the table is there.
    for (auto& [k, v] : factory_table()) EXPECT_TRUE(s.count(k)) << k;
}

TEST(RestoreDefaults, KeysOfRadiosTheBoardLacksAreNotWritten) {
    // Both ways of writing defaults are tried with zero to three radios, since the reset and the
    // fill-in must leave out the same keys.
    for (bool reset : {true, false}) {
        for (int radios : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(reset ? "reset" : "fill-in") + ", radios " + std::to_string(radios));
            testkit::SimDir sim;
            settings::radios(sim, radios);
            if (reset) settings::set_all(sim, {{"sv_restore_defaults", "1"}});
            // Removed first, so that a key found afterwards was written by this run and not left
            // over from the setup.
            settings::unset(sim, {"wl0_mode", "wl1_mode", "wl1_ssid", "wl2_mode", "wl2_ssid"});
            scenario::service(sim, {"restore_defaults", "start"});
            auto s = settings::store(sim);
            // The key of radio 0 is written even on a board with no radio. For the others the
            // number must be below the count: wl1_ needs two radios, wl2_ needs three.
            EXPECT_EQ(value(s, "wl0_mode"), "ap");
            EXPECT_EQ(value(s, "wl1_mode"), radios >= 2 ? "ap" : "(unset)");
            EXPECT_EQ(value(s, "wl1_ssid"), radios >= 2 ? "router_1" : "(unset)");
            EXPECT_EQ(value(s, "wl2_mode"), radios >= 3 ? "ap" : "(unset)");
            EXPECT_EQ(value(s, "wl2_ssid"), radios >= 3 ? "router_2" : "(unset)");
            // Only the "wl<N>_" names are per radio here; "wlan1_" keys stay.
            EXPECT_EQ(value(s, "wlan1_ssid"), "router_1");
        }
    }
}

TEST(RestoreDefaults, RunTimeKeysOfTheLastBootAreReset) {
    testkit::SimDir sim;
    settings::set_up_store(sim);
    // Every key is given a value that must not survive. Nine are then removed, four go back to
    // "0", and os_version is overwritten with a new value.
    settings::set_all(
        sim, {{"shutdown", "1"}, {"probe_working", "1"}, {"probe_blacklist", "x"}, {"flash_active", "1"},
                 {"service_running", "1"}, {"ntp_success", "1"}, {"wanup", "1"}, {"sysup", "1"},
                 {"rc_opt_run", "1"}, {"ipv6_get_dns", "2001:db8::1"}, {"ipv6_get_domain", "d"},
                 {"ipv6_get_sip_name", "n"}, {"ipv6_get_sip_servers", "s"}, {"os_version", "1"}});
    scenario::service(sim, {"restore_defaults", "start"});
    auto s = settings::store(sim);
    for (const char* k : {"shutdown", "probe_working", "probe_blacklist", "flash_active", "rc_opt_run",
             "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name", "ipv6_get_sip_servers"})
        EXPECT_EQ(value(s, k), "(unset)") << k;
    for (const char* k : {"service_running", "ntp_success", "wanup", "sysup"})
        EXPECT_EQ(value(s, k), "0") << k;
    EXPECT_EQ(value(s, "os_version"), "50841");
}

TEST(RestoreDefaults, DhcpStartInTheOldLastOctetForm) {
    struct Case {
        const char* lan;
        const char* start;
        const char* expected;
    };
    const Case cases[] = {
        {"10.1.2.3", "100", "10.1.2.100"}, {"10.1.2.3", "7", "10.1.2.7"},
        {"10.1.2.3", "10.1.2.50", "10.1.2.50"},  // a full address stays
        {"10.1.2.3", "", ""},                    // empty: nothing to complete
        {"10.1.2.3", "1000", "1000"}, {"10.1.2.3", "1a", "1a"}, {"10.1.2.3", "-1", "-1"},
        {"bogus", "100", "100"},  // no network to complete it in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lan) + " " + c.start);
        testkit::SimDir sim;
        settings::set_up_store(sim);
        settings::set_all(sim, {{"lan_ipaddr", c.lan}, {"dhcp_start", c.start}});
        scenario::service(sim, {"restore_defaults", "start"});
        EXPECT_EQ(scenario::get(sim, "dhcp_start"), c.expected);
        if (std::string(c.lan) == "bogus") {
            EXPECT_EQ(scenario::log_lines(sim),
                scenario::Words{
                    "restore_defaults: lan_ipaddr: not an address (bogus), dhcp_start left as it is"});
        }
    }
}

TEST(RestoreDefaults, OverclockingTakenFromTheFirstClockFrequency) {
    struct Case {
        Pairs settings;
        const char* expected;
    };
    // The part before the comma is taken, so "533,266" gives 533, and a value without a comma is
    // used whole. An overclocking value already in the store wins over clkfreq, and with neither
    // key nothing is made up.
    const Case cases[] = {
        {{{"clkfreq", "533,266"}}, "533"},
        {{{"clkfreq", "400"}}, "400"},
        {{{"clkfreq", "533,266"}, {"overclocking", "266"}}, "266"},
        {{}, "(unset)"},
    };
    for (const auto& c : cases) {
        testkit::SimDir sim;
        settings::set_up_store(sim);
        settings::set_all(sim, c.settings);
        scenario::service(sim, {"restore_defaults", "start"});
        EXPECT_EQ(value(settings::store(sim), "overclocking"), c.expected);
    }
}

TEST(RestoreDefaults, PlainOrMissingUserNameGetsTheFactoryAccount) {
    struct Case {
        Pairs settings;
        bool factory;
    };
    // Has the form of a crypt hash, which is what makes the stored account count as set. The plain
    // name admin does not, and is replaced.
    const std::string mine = "$1$abcdefgh$0123456789abcdefghijkl";
    const Case cases[] = {
        {{{"http_username", "admin"}, {"http_passwd", "admin"}}, true},
        {{{"http_username", ""}}, true},
        {{}, true},
        {{{"http_username", mine}, {"http_passwd", mine}}, false},
    };
    for (const auto& c : cases) {
        testkit::SimDir sim;
        settings::set_up_store(sim);
        settings::set_all(sim, c.settings);
        scenario::service(sim, {"restore_defaults", "start"});
        auto s = settings::store(sim);
        // User name and password change together, so a factory name is never paired with an old
        // password: in the first case the plain admin password goes as well.
        EXPECT_EQ(value(s, "http_username"), c.factory ? factory_user_hash() : mine);
        EXPECT_EQ(value(s, "http_passwd"), c.factory ? factory_passwd_hash() : mine);
    }
}

TEST(RestoreDefaults, WebStyleFollowsTheInstalledStyles) {
    struct Case {
        const char* what;
        std::vector<std::string> installed;
        const char* expected;
        int commits;
    };
    // The choice changes only when the current style is missing and a usable one exists: .hidden
    // and pwc are passed over and kromo is taken, which costs one commit. With pwc alone or no
    // styles at all, elegant stays although it is not installed, and nothing is committed.
    const Case cases[] = {
        {"current style missing", {".hidden", "pwc", "kromo"}, "kromo", 1},
        {"current style installed", {"kromo", "elegant"}, "elegant", 0},
        {"only the pwc folder", {"pwc"}, "elegant", 0},
        {"no styles", {}, "elegant", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        settings::set_up_store(sim);
        settings::set_all(sim, {{"router_style", "elegant"}});
        // Writing the style sheet also creates the folder, and the folder name is the name of the
        // style.
        for (auto& n : c.installed) sim.write("/www/style/" + n + "/style.css", "");
        scenario::service(sim, {"restore_defaults", "start"});
        EXPECT_EQ(scenario::get(sim, "router_style"), c.expected);
        EXPECT_EQ(settings::commits(sim), c.commits);
    }
}

TEST(RestoreDefaults, ResetGivesEachRadioItsOwnRandomKey) {
    testkit::SimDir sim;
    settings::radios(sim, 2);
    settings::set_all(sim, {{"sv_restore_defaults", "1"}, {"wlan0_wds1_wpa_psk", "old"}});
    scenario::service(sim, {"restore_defaults", "start"});
    auto s = settings::store(sim);
    // The keys are random, so their values cannot be compared with fixed text. The length of 20
    // and the difference between the two radios are what can be checked.
    std::string k0 = value(s, "wlan0_wpa_psk"), k1 = value(s, "wlan1_wpa_psk");
    EXPECT_EQ(k0.size(), 20u);
    EXPECT_EQ(k1.size(), 20u);
    EXPECT_NE(k0, k1);
    EXPECT_EQ(value(s, "wlan0_wds1_wpa_psk"), "(unset)");
    // The radios stay switched off.
    EXPECT_EQ(value(s, "wlan0_net_mode"), "disabled");
}

TEST(Defaults, RewritesTheWholeStoreFromTheTable) {
    testkit::SimDir sim;
    // One key unknown to the table and one with a value other than the factory's: the first must
    // vanish and the second be overwritten.
    settings::set_all(sim, {{"my_key", "mine"}, {"wan_proto", "pppoe"}});
    auto r = scenario::service(sim, {"defaults", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "restore nvram to defaults\n");
    // The stores are compared whole, so a leftover or a missing key fails too. Unlike
    // restore_defaults, this command puts none of the board's own values over those of the table.
    EXPECT_EQ(settings::store(sim), factory_table());
    EXPECT_EQ(settings::commits(sim), 1);
}

}  // namespace
