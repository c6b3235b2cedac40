// The LAN start and stop of the built program on a bare IXP4xx board in a
// fresh simulation folder: which ports join br0 and which one is the WAN,
// the ports' settings, the store's commit, the hostile names of the store,
// and the stop.
#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "lankit.h"

namespace {

using lankit::Words;

// Every test gets its own fixture object, so SetUp lays out the board once per test in that test's
// own simulation. A test that loops over cases and wants a clean state has to call sim.renew() and
// lankit::board() itself. The usual order is board, extra devices, settings, start, and then
// checks on the store, the interfaces, the trace or the log.
class Lan : public ::testing::Test {
protected:
    void SetUp() override { lankit::board(sim); }
    // Adds to the store and removes nothing: keys set earlier in a test still hold at its next
    // start unless they are set again.
    void settings(const std::map<std::string, std::string>& kv) {
        for (auto& [k, v] : kv) scenario::set(sim, k, v);
    }
    testkit::Result start() {
        // A failed start is reported with its stderr, but the test goes on. EXPECT is needed here
        // because gtest's ASSERT macros return without a value and so do not compile in a function
        // that returns one.
        auto r = scenario::service(sim, {"lan", "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    std::string get(const std::string& key) { return scenario::get(sim, key); }
    testkit::SimDir sim;
};

// The trace from the bridge's making on: the port loop and after.
std::vector<nlohmann::json> after_bridge(const testkit::SimDir& sim) {
    auto all = sim.trace();
    // Entries without an "op" count as "" and do not throw. If no bridge was made, the result is
    // empty and a loop over it checks nothing, so a caller needs some check that fails on an empty
    // trace.
    auto it = std::find_if(all.begin(), all.end(), [](auto& e) { return e.value("op", "") == "br_add"; });
    return {it, all.end()};
}

TEST_F(Lan, TheWanPortAndTheLanPortsOfTheBoard) {
    struct Case {
        // The name goes to SCOPED_TRACE, so a failure tells which case it belongs to.
        const char* name;
        std::map<std::string, std::string> settings;
        Words devices;  // eth0, wlan0 (with its radio)
        // An empty string means that no WAN port is expected.
        const char* wan;
        // Expected in name order, not in the order of lan_ifnames: eth0 comes before ixp0 here,
        // though lan_ifnames has ixp0 first.
        Words br0;
        // The whole command line. It takes the wired ports that exist, the WAN port included, in
        // the order of lan_ifnames; wlan0 is left out even when it is bridged.
        Words ead;
    };
    // With eth0 as WAN, ixp1 falls back into the bridge; with wan_ifname2 empty, ixp1 stays the
    // WAN and eth0 is bridged. In both wireless client modes there is no wired WAN, so ixp1 and
    // wlan0 are bridged too. The refused name stands last, and the log check after the loop reads
    // the simulation as that case left it.
    const Case cases[] = {
        {"the board's WAN port", {}, {}, "ixp1", {"ixp0"}, {"ead", "-d", "ixp0", "-d", "ixp1", "-B"}},
        {"no WAN", {{"wan_proto", "disabled"}}, {}, "", {"ixp0", "ixp1"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-B"}},
        {"eth0 as WAN", {{"wan_ifname2", "eth0"}}, {"eth0"}, "eth0", {"ixp0", "ixp1"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-d", "eth0", "-B"}},
        {"wan_ifname2 empty", {{"wan_ifname2", ""}}, {"eth0"}, "ixp1", {"eth0", "ixp0"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-d", "eth0", "-B"}},
        {"a station", {{"wlan0_mode", "sta"}}, {"wlan0"}, "", {"ixp0", "ixp1", "wlan0"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-B"}},
        {"a client bridge", {{"wlan0_mode", "wet"}}, {"wlan0"}, "", {"ixp0", "ixp1", "wlan0"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-B"}},
        {"a WAN port that is no interface name", {{"wan_ifname2", "-i;reboot"}}, {}, "ixp1", {"ixp0"},
            {"ead", "-d", "ixp0", "-d", "ixp1", "-B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.renew();
        lankit::board(sim);
        // The devices have to exist before the start, since a port that is missing joins neither
        // br0 nor the ead command line.
        for (const auto& d : c.devices) {
            if (d == "wlan0") lankit::radio(sim, 0);
            else lankit::device(sim, d, "00:0d:b9:1a:2b:3f");
        }
        settings(c.settings);
        start();
        EXPECT_EQ(get("lan_ifname"), "br0");
        // The same list in every case: it names candidates, among them the WAN port and ports this
        // board lacks. What really joined is read from br0 below.
        EXPECT_EQ(get("lan_ifnames"), "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
        EXPECT_EQ(get("wan_ifname"), c.wan);
        EXPECT_EQ(get("wan_ifnames"), c.wan);
        EXPECT_EQ(lankit::ports(sim, "br0"), c.br0);
        EXPECT_TRUE(lankit::ran(sim, c.ead));
        EXPECT_TRUE(lankit::is_up(sim, "br0"));
        EXPECT_EQ(lankit::attr(sim, "br0", "ipv4"), "192.168.1.1 255.255.255.0");
    }
    // The refused WAN name is named in the log.
    EXPECT_TRUE(
        lankit::logged(sim, "lan: wan_ifname2 is not an interface name, ixp1 is the WAN port: -i;reboot"));
}

TEST_F(Lan, AStationGetsTheWanMacAndItsRadioIsNotCycled) {
    lankit::radio(sim, 0);
    settings({{"wlan0_mode", "sta"}, {"et0macaddr", "00:0d:b9:1a:2b:30"}});
    start();
    // The WAN address is et0macaddr with its last byte raised by one, in capitals: 30 becomes 31.
    EXPECT_EQ(get("wan_hwaddr"), "00:0D:B9:1A:2B:31");
    EXPECT_EQ(get("sta_ifname"), "wlan0");
    // From the bridge on, the radio's port is brought up with 0.0.0.0 and
    // bridged, never taken down around its settings.
    for (auto& e : after_bridge(sim))
        if (e.value("op", "") == "link" && e.value("ifname", "") == "wlan0") {
            // A link entry without an "up" field counts as up, so it does not fail here.
            EXPECT_TRUE(e.value("up", true)) << e.dump();
        }
    // The contrast to wlan0: an ordinary port is taken down once after the bridge is made. This
    // also proves that the trace was not empty, in which case the loop above would have passed
    // without checking anything.
    int downs = 0;
    for (auto& e : after_bridge(sim))
        if (e.value("op", "") == "link" && e.value("ifname", "") == "ixp0" && !e.value("up", true)) downs++;
    EXPECT_EQ(downs, 1);
    // Without a station the key is emptied.
    scenario::set(sim, "wlan0_mode", "ap");
    // The same simulation is used again, so sta_ifname still holds wlan0 from the first start
    // until this one empties it.
    start();
    EXPECT_EQ(get("sta_ifname"), "");
}

TEST_F(Lan, PortSettingsAndTheBridgeMac) {
    settings({{"ixp0_mtu", "1400"}, {"ixp0_txq", "500"}, {"ixp0_hwaddr", "02:aa:bb:cc:dd:ee"}});
    start();
    EXPECT_EQ(lankit::attr(sim, "ixp0", "mtu"), "1400");
    EXPECT_EQ(lankit::attr(sim, "ixp0", "tx_queue_len"), "500");
    EXPECT_EQ(lankit::attr(sim, "ixp0", "address"), "02:aa:bb:cc:dd:ee");
    EXPECT_TRUE(lankit::is_up(sim, "ixp0"));
    // An empty lan_hwaddr takes the bridge's own address, which follows its
    // port, and keeps it.
    EXPECT_EQ(get("lan_hwaddr"), "02:AA:BB:CC:DD:EE");
    EXPECT_EQ(lankit::attr(sim, "br0", "address"), "02:aa:bb:cc:dd:ee");
    // The port's changed address does not reach this key, which holds the address the board gave
    // ixp0, in capitals.
    EXPECT_EQ(get("et0macaddr"), "00:0D:B9:1A:2B:30");

    // The first start left the port's address in lan_hwaddr. A value set here wins over it, though
    // ixp0_hwaddr is still in the store.
    settings({{"lan_hwaddr", "02:00:00:00:01:01"}});
    start();
    EXPECT_EQ(lankit::attr(sim, "br0", "address"), "02:00:00:00:01:01");
}

TEST_F(Lan, AnUnbridgedPortKeepsItsOwnAddress) {
    // ixp0 is the one LAN port of the bare board, so unbridging it leaves br0 without ports. The
    // bridge is still there, and both interfaces are announced by gratarp.
    settings({{"ixp0_bridged", "0"}, {"ixp0_ipaddr", "10.1.1.1"}, {"ixp0_netmask", "255.255.255.0"}});
    start();
    EXPECT_EQ(lankit::ports(sim, "br0"), Words{});
    EXPECT_EQ(lankit::attr(sim, "ixp0", "ipv4"), "10.1.1.1 255.255.255.0");
    EXPECT_EQ(get("sfe"), "0");
    EXPECT_TRUE(lankit::ran(sim, {"gratarp", "ixp0"}));
    EXPECT_TRUE(lankit::ran(sim, {"gratarp", "br0"}));
}

TEST_F(Lan, TheStoreIsCommittedOnlyWhenTheInterfaceKeysChange) {
    // The factory store names other ports: settled and committed once.
    start();
    EXPECT_EQ(lankit::commits(sim), 1);
    start();
    // The count is that of the latest start, not a running total: it falls from 1 to 0 when the
    // interface keys are already settled.
    EXPECT_EQ(lankit::commits(sim), 0);
    // A key the start does not own changes nothing of that.
    settings({{"lan_ipaddr", "192.168.2.1"}});
    start();
    EXPECT_EQ(lankit::commits(sim), 0);
    // The start works out wan_ifname anew and puts ixp1 back; that change to the store is what
    // brings the commit.
    settings({{"wan_ifname", "eth1"}});
    start();
    EXPECT_EQ(lankit::commits(sim), 1);
    EXPECT_EQ(get("wan_ifname"), "ixp1");
}

TEST_F(Lan, TheLanGateway) {
    struct Case {
        const char* gateway;
        bool route;
        // nullptr means that the log is not looked at, not that it has to be empty.
        const char* log;
    };
    const Case cases[] = {
        {"0.0.0.0", false, nullptr},
        {"", false, nullptr},
        {"192.168.1.254", true, nullptr},
        {"192.168.1.254 dev lo", false,
            "lan: lan_gateway is not an address, no LAN default route: 192.168.1.254 dev lo"},
        {"-6", false, "lan: lan_gateway is not an address, no LAN default route: -6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gateway);
        settings({{"lan_gateway", c.gateway}});
        start();
        int routes = 0;
        for (auto& argv : scenario::execs(sim))
            if (!argv.empty() && argv[0] == "ip") {
                routes++;
                // Any run of ip has to be exactly this command, so a case without a route expects
                // no ip command at all. The extra parentheses keep the macro from splitting its
                // arguments at the commas in the braces.
                EXPECT_EQ(argv, (Words{"ip", "route", "add", "default", "via", c.gateway, "dev", "br0"}));
            }
        EXPECT_EQ(routes, c.route ? 1 : 0);
        if (c.log) {
            EXPECT_TRUE(lankit::logged(sim, c.log));
        }
    }
}

// Loopback, the kernel settings and the calls into the other services.
TEST_F(Lan, LoopbackKernelSettingsAndTheOtherServices) {
    settings({{"router_name", "gw"}});
    auto r = start();
    EXPECT_EQ(lankit::attr(sim, "lo", "ipv4"), "127.0.0.1 255.0.0.0");
    // The kernel prints each address as its 32-bit word in host order.
    const bool little = std::endian::native == std::endian::little;
    const std::string route = std::string("lo\t") + (little ? "0000007F" : "7F000000") +
                              "\t00000000\t0001\t0\t0\t0\t" + (little ? "000000FF" : "FF000000");
    EXPECT_NE(sim.read("/proc/net/route").find(route), std::string::npos);
    for (const char* f : {"bridge-nf-call-arptables", "bridge-nf-call-ip6tables", "bridge-nf-call-iptables"})
        EXPECT_EQ(sim.read(std::string("/proc/sys/net/bridge/") + f), "0") << f;
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/neigh/default/gc_thresh1"), "1");
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/neigh/default/gc_interval"), "120");
    // If there was no killall, at(0) throws and gtest reports the test as failed.
    EXPECT_EQ(sim.trace_ops("killall").at(0).value("signal", 0), 9);
    // The start's progress lines, in this order.
    EXPECT_EQ(testkit::lines_of(r.err), (Words{"check ixp0", "name=[ixp0] lan_ifname=[br0]", "check ixp1"}));
    // The start ends with the hosts file rewritten: localhost and the router.
    EXPECT_EQ(sim.read("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n");

    // A store key with the setting's dotted name replaces the default of 120.
    settings({{"net.ipv4.neigh.default.gc_interval", "60"}});
    start();
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/neigh/default/gc_interval"), "60");
    // The value is not read as 60 up to the line break. The start before left 60 in the file, so
    // finding 120 shows that the default was written again. The log prints the line break as \012,
    // followed by the 1.
    settings({{"net.ipv4.neigh.default.gc_interval", "60\n1"}});
    start();
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/neigh/default/gc_interval"), "120");
    EXPECT_TRUE(
        lankit::logged(sim, "lan: net.ipv4.neigh.default.gc_interval is not a number, 120 used: 60\\0121"));
}

// Values of the store that are no names or addresses never reach a call;
// the rest of the LAN comes up.
TEST_F(Lan, HostileValuesAreSkippedWithALogLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        const char* log;
    };
    // Each value is refused as a whole, even where its front part is valid, as with the text after
    // a complete MAC address. Five bytes instead of six are refused too.
    const Case cases[] = {
        {"port MAC", {{"ixp0_hwaddr", "02:aa:bb:cc:dd:ee -x"}},
            "lan: ixp0_hwaddr is not a MAC address, ixp0 keeps its own: 02:aa:bb:cc:dd:ee -x"},
        {"LAN MAC", {{"lan_hwaddr", "02:aa:bb:cc:dd"}},
            "lan: lan_hwaddr is not a MAC address, br0 keeps its own: 02:aa:bb:cc:dd"},
        {"cloned radio MAC", {{"mac_clone_enable", "1"}, {"def_whwaddr", "zz:zz"}},
            "lan: def_whwaddr is not a MAC address, wifi0 keeps its own: zz:zz"},
        {"unbridged port address",
            {{"ixp0_bridged", "0"}, {"ixp0_ipaddr", "10.1.1.1 -arp"}, {"ixp0_netmask", "255.255.255.0"}},
            "lan: ixp0_ipaddr 10.1.1.1 -arp / ixp0_netmask 255.255.255.0 is not an address, ixp0 stays "
            "unaddressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.renew();
        lankit::board(sim);
        // Present in all cases, so that the cloned radio MAC has an interface it could be set on.
        lankit::device(sim, "wifi0", "00:0d:b9:1a:2c:50");
        settings(c.settings);
        start();
        EXPECT_TRUE(lankit::logged(sim, c.log));
        for (auto& e : sim.trace_ops("if_hwaddr")) EXPECT_NE(e.value("ifname", ""), "wifi0");
        // The address the board gave the port, which no case may change.
        EXPECT_EQ(lankit::attr(sim, "ixp0", "address"), "00:0d:b9:1a:2b:30");
        EXPECT_TRUE(lankit::is_up(sim, "br0"));
        // Also holds where ixp0 is unbridged and br0 has no port.
        EXPECT_EQ(lankit::attr(sim, "br0", "ipv4"), "192.168.1.1 255.255.255.0");
        EXPECT_TRUE(lankit::ran(sim, {"gratarp", "br0"}));
    }
}

// Without its address the router has no LAN: said with the interface and
// the cause.
TEST_F(Lan, ALanWithoutBridgeOrAddressIsLogged) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        // Puts a plain file where the bridge's sysfs directory belongs, so making the bridge
        // fails, and setting its address then fails as well.
        bool br0_is_a_file;
        Words logs;
    };
    const Case cases[] = {
        {"address", {{"lan_ipaddr", "192.168.1.1;reboot"}}, false,
            {"lan: br0: lan_ipaddr 192.168.1.1;reboot / lan_netmask 255.255.255.0 is not an address, the LAN "
             "has none"}},
        {"netmask", {{"lan_netmask", "255.0.255.0"}}, false,
            {"lan: br0: lan_ipaddr 192.168.1.1 / lan_netmask 255.0.255.0 is not an address, the LAN has "
             "none"}},
        {"no bridge", {}, true,
            {"lan: br0: cannot make the LAN bridge: Not a directory",
                "lan: br0: cannot set the LAN address 192.168.1.1/255.255.255.0: No such device"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.renew();
        lankit::board(sim);
        if (c.br0_is_a_file) sim.write("/sys/class/net/br0", "");
        settings(c.settings);
        start();
        // Each said once, though the start sets the address twice.
        auto logs = scenario::log_lines(sim);
        // The whole line has to match, and a repeated line fails as much as a missing one.
        for (const auto& l : c.logs) EXPECT_EQ(std::count(logs.begin(), logs.end(), l), 1) << l;
        // Loopback and the routes still come up.
        EXPECT_EQ(lankit::attr(sim, "lo", "ipv4"), "127.0.0.1 255.0.0.0");
    }
}

TEST_F(Lan, ABridgeThatIsThereAlreadyIsUsed) {
    start();
    // The second start finds the bridge of the first and has to take it over without a "cannot"
    // line in the log.
    start();
    for (const auto& l : scenario::log_lines(sim)) EXPECT_EQ(l.find("cannot"), std::string::npos) << l;
    EXPECT_EQ(lankit::ports(sim, "br0"), Words{"ixp0"});

    // A device of that name that is no bridge is not.
    sim.renew();
    lankit::board(sim);
    lankit::device(sim, "br0", "02:00:00:00:00:01");
    start();
    EXPECT_TRUE(lankit::logged(sim, "lan: br0: cannot make the LAN bridge: File exists"));
}

TEST_F(Lan, StopTakesTheBridgeDownAndAStartBuildsItAgain) {
    lankit::device(sim, "eth0", "00:0d:b9:1a:2b:3f");
    start();
    // ASSERT, because the checks after the stop would mean nothing for a port that had never been
    // in the bridge.
    ASSERT_EQ(lankit::ports(sim, "br0"), (Words{"eth0", "ixp0"}));
    auto r = scenario::service(sim, {"lan", "stop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(sim.exists("/sys/class/net/br0"));
    for (const char* p : {"ixp0", "eth0"}) {
        // The kernel gives a bridged port a "master" entry in sysfs, so its absence shows that the
        // port was released.
        EXPECT_FALSE(sim.exists(std::string("/sys/class/net/") + p + "/master")) << p;
        EXPECT_FALSE(lankit::is_up(sim, p)) << p;
    }
    // The WAN port is left alone.
    for (auto& e : sim.trace()) EXPECT_NE(e.value("ifname", ""), "ixp1") << e.dump();
    EXPECT_EQ(scenario::log_lines(sim), Words{});

    start();
    EXPECT_EQ(lankit::ports(sim, "br0"), (Words{"eth0", "ixp0"}));
    EXPECT_EQ(lankit::attr(sim, "br0", "ipv4"), "192.168.1.1 255.255.255.0");
    EXPECT_EQ(scenario::log_lines(sim), Words{});
}

TEST_F(Lan, StopPassesOverNamesThatAreNoInterfaces) {
    start();
    // The good name stands last on purpose: ixp0 has to be released although two names before it
    // were passed over.
    settings({{"lan_ifnames", "../../../etc -x ixp0"}});
    scenario::service(sim, {"lan", "stop"});
    EXPECT_TRUE(lankit::logged(sim, "lan: lan_ifnames: not an interface name, passed over: ../../../etc"));
    EXPECT_TRUE(lankit::logged(sim, "lan: lan_ifnames: not an interface name, passed over: -x"));
    EXPECT_FALSE(sim.exists("/sys/class/net/br0"));
    EXPECT_FALSE(sim.exists("/sys/class/net/ixp0/master"));

    // Unlike a bad entry in lan_ifnames, a bad bridge name ends the stop at once. It is not
    // shortened to br0, and the log gives the value in full.
    settings({{"lan_ifname", "br0 -x"}});
    scenario::service(sim, {"lan", "stop"});
    EXPECT_TRUE(lankit::logged(sim, "lan: lan_ifname is not an interface name, nothing stopped: br0 -x"));
}

}  // namespace
