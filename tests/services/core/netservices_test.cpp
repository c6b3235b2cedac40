// The small services: iptqueue, resetbutton, the client bridge relay
// (stabridge) and the virtual wireless interfaces (vifs).
#include <gtest/gtest.h>

#include "scenario.h"

using scenario::Words;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Writes the pairs in order, so the last value for a key wins. The relay test relies on this when
// it lays a case's settings over the common ones.
void configure(const testkit::SimDir& sim, const Settings& settings) {
    for (auto& [k, v] : settings) scenario::set(sim, k, v);
}

// The radios the wireless helpers count: /sys/class/ieee80211/phy<N>.
void radios(const testkit::SimDir& sim, int count) {
    // A count of 2 makes phy0 and phy1; a count of 0 writes nothing, which is a board without a
    // radio.
    for (int i = 0; i < count; i++)
        sim.write("/sys/class/ieee80211/phy" + std::to_string(i) + "/index", std::to_string(i));
}

TEST(SmallDaemons, IptqueueStartsWhenEnabledResetbuttonAlways) {
    struct Case {
        const char* service;
        Settings settings;
        std::vector<Words> execs;
    };
    // iptqueue starts only with its enable key at 1, while resetbutton starts with no settings at
    // all. An empty execs list also means that the process table must stay empty.
    const Case cases[] = {
        {"iptqueue", {}, {}},  // off by default
        {"iptqueue", {{"iptqueue_enable", "1"}}, {{"iptqueue"}}},
        {"iptqueue", {{"iptqueue_enable", "0"}}, {}},
        {"resetbutton", {}, {{"resetbutton"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        testkit::SimDir sim;
        configure(sim, c.settings);
        auto r = scenario::service(sim, {c.service, "start"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(scenario::execs(sim), c.execs);
        // Launched, not waited for: the daemon is in the process table.
        EXPECT_EQ(scenario::running(sim), c.execs.empty() ? Words{} : Words{c.service});
    }
}

TEST(Stabridge, RelaydLineWithEveryStoreValueQuoted) {
    // The common settings make wlan0 a client bridge. They are applied before the case's own, so a
    // case can replace one: "no client bridge" sets wlan0_mode back to ap.
    const Settings wet{{"wlan0_mode", "wet"}, {"lan_ipaddr", "192.168.1.1"}};
    struct Case {
        const char* what;
        int radios;
        Settings settings;
        Words shells;
    };
    const Case cases[] = {
        {"no radio", 0, {{"wlan0_mode", "wet"}}, {}},
        {"no client bridge", 1, {{"wlan0_mode", "ap"}}, {}},
        {"gateway learnt", 1, {}, {"relayd -I 'br0' -I 'wlan0' -L '192.168.1.1' -D -B &"}},
        {"gateway given", 1, {{"wlan0_relayd_gw_auto", "0"}, {"wlan0_relayd_gw_ipaddr", "192.168.1.254"}},
            {"relayd -I 'br0' -I 'wlan0' -G '192.168.1.254' -L '192.168.1.1' -D -B &"}},
        {"hostile gateway", 1,
            {{"wlan0_relayd_gw_auto", "0"}, {"wlan0_relayd_gw_ipaddr", "1.2.3.4 & reboot"}},
            {"relayd -I 'br0' -I 'wlan0' -G '1.2.3.4 & reboot' -L '192.168.1.1' -D -B &"}},
        {"hostile LAN address", 1, {{"lan_ipaddr", "1.1.1.1'; reboot; '"}},
            {"relayd -I 'br0' -I 'wlan0' -L '1.1.1.1'\\''; reboot; '\\''' -D -B &"}},
        {"debug to the log", 1, {{"wlan0_relayd_debug", "1"}},
            {"relayd -I 'br0' -I 'wlan0' -L '192.168.1.1' -D -B -dd 2>&1 |/usr/bin/logger &"}},
        {"bridge assignment", 1, {{"bridgesif", "br1>wlan0>0"}},
            {"relayd -I 'br1' -I 'wlan0' -L '192.168.1.1' -D -B &"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        radios(sim, c.radios);
        configure(sim, wet);
        configure(sim, c.settings);
        auto r = scenario::service(sim, {"stabridge", "start"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(scenario::shells(sim), c.shells);
        // The relay is started by the shell line alone, so no program may be executed directly
        // beside it.
        EXPECT_EQ(scenario::execs(sim), std::vector<Words>{});
    }
}

TEST(Stabridge, StopEndsTheRelayItStarted) {
    testkit::SimDir sim;
    radios(sim, 1);
    configure(sim, {{"wlan0_mode", "wet"}, {"lan_ipaddr", "192.168.1.1"}});
    scenario::service(sim, {"stabridge", "start"});
    // The relay must be seen running first, or the empty process list after the stop would prove
    // nothing.
    EXPECT_EQ(scenario::running(sim), Words{"relayd"});
    scenario::service(sim, {"stabridge", "stop"});
    EXPECT_EQ(scenario::kill_steps(sim), Words{"killall relayd 15"});
    EXPECT_EQ(scenario::running(sim), Words{});
}

// Both tests use the same settings, one interface for each path through the start, with a bad word
// placed among good ones in the interface list and in a MAC list. What follows a bad word must
// still be handled.
class Vifs : public ::testing::Test {
protected:
    testkit::SimDir sim;

    void SetUp() override {
        // Two radios, so that the walk goes on from wlan0's empty list to the one of wlan1.
        radios(sim, 2);
        configure(sim, {
                           // Radio 0 has no virtual interfaces.
                           {"wlan0_vifs", ""},
                           {"wlan1_vifs", "wlan1.1 x;reboot wlan1.2 wlan1.3 wlan1.4"},
                           // Bridged (by default), MAC filter denying two addresses.
                           {"wlan1.1_macmode", "deny"},
                           {"wlan1.1_maclist", "00:11:22:33:44:55 $(reboot) 66:77:88:99:aa:bb"},
                           {"bridgesif", "br1>wlan1.1>0"},
                           // Station: its MAC filter only.
                           {"wlan1.2_mode", "sta"},
                           {"wlan1.2_macmode", "allow"},
                           {"wlan1.2_maclist", "00:11:22:33:44:66"},
                           // Unbridged with an address of its own.
                           {"wlan1.3_bridged", "0"},
                           {"wlan1.3_mtu", "1400"},
                           {"wlan1.3_ipaddr", "10.1.0.1"},
                           {"wlan1.3_netmask", "255.255.255.0"},
                           // Unbridged with an address that is none.
                           {"wlan1.4_bridged", "0"},
                           {"wlan1.4_ipaddr", "10.2.0.1 down"},
                           {"wlan1.4_netmask", "255.255.255.0"},
                           {"sfe", "1"},
                       });
    }
};

TEST_F(Vifs, StartConfiguresEachListedInterface) {
    auto r = scenario::service(sim, {"vifs", "start"});
    EXPECT_EQ(r.status, 0);
    // Each interface begins with maccmd 3. A deny list then sends maccmd 2 and an allow list
    // maccmd 1, followed by one addmac for each valid address; wlan1.3 and wlan1.4 have no macmode
    // and send neither. The station wlan1.2 gets no ifconfig at all. wlan1.4 has no MTU of its own
    // and gets 1500, but its refused address leaves out the last ifconfig, the one with "up".
    const std::vector<Words> expected{
        {"iwpriv", "wlan1.1", "maccmd", "3"},
        {"iwpriv", "wlan1.1", "maccmd", "2"},
        {"iwpriv", "wlan1.1", "addmac", "00:11:22:33:44:55"},
        {"iwpriv", "wlan1.1", "addmac", "66:77:88:99:aa:bb"},
        {"ifconfig", "wlan1.1", "0.0.0.0", "up"},
        {"iwpriv", "wlan1.2", "maccmd", "3"},
        {"iwpriv", "wlan1.2", "maccmd", "1"},
        {"iwpriv", "wlan1.2", "addmac", "00:11:22:33:44:66"},
        {"iwpriv", "wlan1.3", "maccmd", "3"},
        {"ifconfig", "wlan1.3", "mtu", "1400"},
        {"ifconfig", "wlan1.3", "txqueuelen", "1000"},
        {"ifconfig", "wlan1.3", "10.1.0.1", "netmask", "255.255.255.0", "up"},
        {"iwpriv", "wlan1.4", "maccmd", "3"},
        {"ifconfig", "wlan1.4", "mtu", "1500"},
        {"ifconfig", "wlan1.4", "txqueuelen", "1000"},
    };
    EXPECT_EQ(scenario::execs(sim), expected);
    // No command goes through a shell, so nothing could have expanded the words x;reboot and
    // $(reboot).
    EXPECT_EQ(scenario::shells(sim), Words{});

    // Joining a bridge is traced as an operation of its own and not as a program run. Only wlan1.1
    // joins one: wlan1.2 is a station, and the other two have bridged set to 0.
    auto ports = sim.trace_ops("br_addif");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].value("bridge", ""), "br1");
    EXPECT_EQ(ports[0].value("ifname", ""), "wlan1.1");
    // SetUp stored 1, so the start itself has written this 0.
    EXPECT_EQ(scenario::get(sim, "sfe"), "0");

    // One line for each refused value, in the order in which the interfaces are handled. The line
    // names the key, so that the wrong setting can be found.
    EXPECT_EQ(
        scenario::log_lines(sim), (Words{"vifs: wlan1_vifs: x;reboot is not a valid interface name, skipped",
                                      "vifs: wlan1.1_maclist: $(reboot) is not a valid MAC address, skipped",
                                      "vifs: wlan1.4_ipaddr 10.2.0.1 down / wlan1.4_netmask 255.255.255.0: "
                                      "not a valid address, skipped"}));
}

TEST_F(Vifs, StopTakesEachListedInterfaceDown) {
    auto r = scenario::service(sim, {"vifs", "stop"});
    EXPECT_EQ(r.status, 0);
    // The stop reads the same list and passes over x;reboot too. It takes down even wlan1.2 and
    // wlan1.4, which the start never brought up.
    EXPECT_EQ(scenario::execs(sim),
        (std::vector<Words>{{"ifconfig", "wlan1.1", "down"}, {"ifconfig", "wlan1.2", "down"},
            {"ifconfig", "wlan1.3", "down"}, {"ifconfig", "wlan1.4", "down"}}));
}

TEST(VifsWithoutLists, NothingIsRun) {
    testkit::SimDir sim;
    radios(sim, 2);
    scenario::service(sim, {"vifs", "start"});
    EXPECT_EQ(scenario::execs(sim), std::vector<Words>{});
}

}  // namespace
