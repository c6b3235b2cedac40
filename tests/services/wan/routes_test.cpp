// Routes and policy routing in process against a simulation folder: the
// argument vectors of each static route and policy entry, the entries
// left out, the default routes, the old rules, the dual link's tables and
// the bounded flush of table 10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linkskit.h"
#include "scenario.h"
#include "services.h"
#include "wan/wan.h"

namespace {

using linkskit::Settings;
using linkskit::Words;

// Checks how routing settings turn into ip, route and iptables commands, by comparing recorded
// argument vectors with lists written out in full. A test sets nvram values or puts files into the
// simulated tree, calls one operation, then reads back what was executed and logged. The
// table-driven tests call SetUp and TearDown by hand around each row, since an exact comparison
// needs a trace that holds that row's commands alone. Where a deletion has to fail, its exit
// status is scripted beforehand in /.sim/exits.jsonl. The last test does without the fixture and
// starts services by name through scenario::service.
class Routes : public linkskit::LinkSim {};

TEST_F(Routes, StaticRouteEntries) {
    struct Case {
        const char* entry;
        std::vector<Words> commands;  // route and ip, in order
        bool refused;
    };
    const Case cases[] = {
        {"192.168.5.0:255.255.255.0:10.0.0.1:0:any",
            {{"ip", "route", "add", "to", "192.168.5.0/24", "via", "10.0.0.1"}}, false},
        {"10.20.0.0:255.255.0.0:0.0.0.0:5:eth1:x:1f:10.0.0.2:link:100:1400:1360",
            {{"ip", "route", "add", "to", "10.20.0.0/16", "dev", "eth1", "metric", "5", "src", "10.0.0.2",
                "scope", "link", "table", "100", "mtu", "1400", "advmss", "1360"}},
            false},
        // A default route replaces the main table's default as well.
        {"0.0.0.0:0.0.0.0:192.168.5.1:3:any",
            {{"route", "del", "default"}, {"route", "add", "default", "gw", "192.168.5.1"},
                {"ip", "route", "add", "to", "0.0.0.0/0", "via", "192.168.5.1", "metric", "3"}},
            false},
        // ... unless it goes into a table of its own.
        {"0.0.0.0:0.0.0.0:192.168.5.1:0:any::4:::200",
            {{"ip", "route", "add", "to", "0.0.0.0/0", "via", "192.168.5.1", "table", "200"}}, false},
        {"0.0.0.0:0.0.0.0:0.0.0.0:0:any", {}, false},
        // An option bit without its field adds nothing.
        {"10.3.0.0:255.255.0.0:10.0.0.1:0:any:x:8",
            {{"ip", "route", "add", "to", "10.3.0.0/16", "via", "10.0.0.1"}}, false},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:eth1;reboot", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:any:x:4:::100;reboot", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:any:x:2::$(reboot)", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:any:x:1:10.0.0.2|reboot", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1", {}, true},
        {"10.1.0.1:255.255.0.0:10.0.0.1:0:any", {}, true},
        {"10.1.0.0:255.0.255.0:10.0.0.1:0:any", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:-1:any", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:any:x:zz", {}, true},
        {"10.1.0.0:255.255.0.0:10.0.0.1:0:-dev", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        SetUp();
        nvram_set("static_route", c.entry);
        start_set_routes();
        std::vector<Words> got;
        // Commands of other programs are dropped before the comparison, so a row describes nothing
        // but its routes.
        for (auto& argv : execs())
            if (argv[0] == "ip" || argv[0] == "route") got.push_back(argv);
        EXPECT_EQ(got, c.commands);
        // An empty command list does not by itself mean a refusal: the row whose network, netmask
        // and gateway are all zero yields no command and must not be logged either.
        EXPECT_EQ(logged("left out"), c.refused);
        TearDown();
    }
}

TEST_F(Routes, BadEntryIsLeftOutTheOthersApplied) {
    // Spaces separate the entries. The middle one has backquotes in its interface field, so this
    // shows that a refusal neither ends the loop nor spoils the entry after it.
    nvram_set("static_route",
        "10.1.0.0:255.255.0.0:10.0.0.1:0:any 10.2.0.0:255.255.0.0:10.0.0.1:0:x`reboot` "
        "10.3.0.0:255.255.0.0:10.0.0.1:0:any");
    start_set_routes();
    EXPECT_EQ(execs("ip"), (std::vector<Words>{{"ip", "route", "add", "to", "10.1.0.0/16", "via", "10.0.0.1"},
                               {"ip", "route", "add", "to", "10.3.0.0/16", "via", "10.0.0.1"}}));
    // The log line quotes the whole entry and names the field at fault, which lets a user with a
    // long list find it.
    EXPECT_TRUE(
        logged("static_route entry 10.2.0.0:255.255.0.0:10.0.0.1:0:x`reboot`: bad interface; left out"));
    EXPECT_TRUE(shells().empty());
}

TEST_F(Routes, PolicyRuleEntries) {
    struct Case {
        const char* action;
        const char* entry;
        std::vector<Words> commands;
        bool refused;
    };
    // The leading hexadecimal mask selects fields by position: bit n switches on field n, counted
    // from the mask as field 0, and bit 0 stands for "not". So 82 is bits 7 and 1, table and from;
    // f0a0 is bits 15 to 12, 7 and 5, that is oif, dport, sport, ipproto, table and fwmark. In
    // 988, bit 8 is set too, but its field is empty and adds nothing. An add is preceded by a
    // matching delete so that repeating it leaves one rule, except where that delete could hit a
    // rule of the system.
    const Case cases[] = {
        {"add", "82:10.0.0.0/8::::::100",
            {{"ip", "rule", "del", "from", "10.0.0.0/8", "table", "100"},
                {"ip", "rule", "add", "from", "10.0.0.0/8", "table", "100"}},
            false},
        {"add", "f0a0:::::0x1/0xff::100:::::tcp:1000-2000:443:eth1",
            {{"ip", "rule", "del", "fwmark", "0x1/0xff", "table", "100", "oif", "eth1", "ipproto", "tcp",
                 "sport", "1000-2000", "dport", "443"},
                {"ip", "rule", "add", "fwmark", "0x1/0xff", "table", "100", "oif", "eth1", "ipproto", "tcp",
                    "sport", "1000-2000", "dport", "443"}},
            false},
        {"add", "25e:10.1.0.0/16:10.2.0.0/16:100:0x10::3/4:::br0",
            {{"ip", "rule", "del", "from", "10.1.0.0/16", "to", "10.2.0.0/16", "priority", "100", "tos",
                 "0x10", "realms", "3/4", "iif", "br0"},
                {"ip", "rule", "add", "from", "10.1.0.0/16", "to", "10.2.0.0/16", "priority", "100", "tos",
                    "0x10", "realms", "3/4", "iif", "br0"}},
            false},
        {"add", "988:::50::::200::::blackhole",
            {{"ip", "rule", "del", "priority", "50", "table", "200", "type", "blackhole"},
                {"ip", "rule", "add", "priority", "50", "table", "200", "type", "blackhole"}},
            false},
        // "not" alone selects nothing: adding it never first deletes the
        // system's local rule.
        {"add", "1", {{"ip", "rule", "add", "not"}}, false},
        {"add", "0", {}, false},
        {"add", "82:all::::::main", {{"ip", "rule", "add", "from", "all", "table", "main"}}, false},
        {"del", "1", {}, true},
        {"del", "82:all::::::main", {}, true},
        {"del", "88:::32766::::main", {}, true},
        {"del", "8:::1000", {{"ip", "rule", "del", "priority", "1000"}}, false},
        {"del", "82:10.0.0.0/8::::::100", {{"ip", "rule", "del", "from", "10.0.0.0/8", "table", "100"}},
            false},
        {"add", "82:10.0.0.0/8;reboot::::::100", {}, true},
        {"add", "a0:::::1$(id)::100", {}, true},
        {"add", "2200:::::::::-x", {}, true},
        {"add", "2000:::::::::::::70000", {}, true},
        {"add", "zz:10.0.0.0/8", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.entry);
        SetUp();
        apply_policy_rules(c.action, c.entry);
        // The whole trace is compared, not just the ip commands: applying a rule must run nothing
        // else.
        EXPECT_EQ(execs(), c.commands);
        EXPECT_EQ(logged("left out"), c.refused);
        EXPECT_TRUE(shells().empty());
        TearDown();
    }
}

TEST_F(Routes, DefaultRoutesOldRulesAndDhcpScripts) {
    // Two WAN gateways are listed, and the commands expected below use the first one only.
    settings({{"lan_gateway", "192.168.1.254"}, {"wan_proto", "dhcp"}, {"wan_gateway", "10.0.0.1 10.0.0.2"},
        {"pbr_rule", "82:10.5.0.0/16::::::100"}});
    // The rules of the last pass are read from this file. They have to be deleted before the
    // current pbr_rule is applied, otherwise a rule dropped from the settings would stay active.
    put("/tmp/pbr_old", "1 82:10.4.0.0/16::::::100");
    put("/tmp/tvrouting", "ip route add 10.9.0.0/16 dev eth1\n");
    start_set_routes();
    // Order matters here. The LAN gateway's default route is set first and then replaced by the
    // WAN's, which therefore wins; old rules go before new ones; the DHCP script runs last, on top
    // of finished routes.
    EXPECT_EQ(execs(),
        (std::vector<Words>{{"route", "del", "default"}, {"route", "add", "default", "gw", "192.168.1.254"},
            {"route", "del", "default"}, {"route", "add", "default", "gw", "10.0.0.1"},
            {"ip", "rule", "del", "from", "10.4.0.0/16", "table", "100"},
            {"ip", "rule", "del", "from", "10.5.0.0/16", "table", "100"},
            {"ip", "rule", "add", "from", "10.5.0.0/16", "table", "100"}, {"sh", "/tmp/tvrouting"}}));
    // Once its rules are deleted the file is removed, so a later pass does not delete them again.
    EXPECT_FALSE(sim.exists("/tmp/pbr_old"));

    // The gateway of the tunnel types, and a WAN that is off.
    struct Case {
        const char* proto;
        Settings kv;
        Words add;  // the last default route, empty for none
    };
    // For pptp the tunnel's own gateway is preferred although wan_gateway is set as well. A
    // disabled WAN ignores its gateway, and a gateway that is no plain address gives no route at
    // all.
    const Case cases[] = {
        {"pptp", {{"pptp_get_ip", "10.7.0.1"}, {"wan_gateway", "10.0.0.1"}},
            {"route", "add", "default", "gw", "10.7.0.1"}},
        {"l2tp", {{"l2tp_get_ip", "10.8.0.1"}}, {"route", "add", "default", "gw", "10.8.0.1"}},
        {"disabled", {{"wan_gateway", "10.0.0.1"}}, {}},
        {"dhcp", {{"wan_gateway", "10.0.0.1;reboot"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proto);
        SetUp();
        nvram_set("wan_proto", c.proto);
        settings(c.kv);
        start_set_routes();
        auto routes = execs("route");
        // Only the last route command counts, since each replacement is a delete followed by an
        // add; calling back() on an empty list would be undefined, hence the test before it.
        EXPECT_EQ(routes.empty() ? Words{} : routes.back(), c.add);
        TearDown();
    }
}

TEST_F(Routes, FlushOfTable10IsBounded) {
    // Every deletion succeeds in simulation: the loop stops at 1000.
    flush_policy_table10();
    auto ips = execs("ip");
    // One table flush plus 1000 rule deletions makes 1001 commands; ips[1000] is thus the last
    // deletion.
    ASSERT_EQ(ips.size(), 1001u);
    EXPECT_EQ(ips[0], (Words{"ip", "route", "flush", "table", "10"}));
    EXPECT_EQ(ips[1000], (Words{"ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", "10"}));

    SetUp();
    // Now the first deletion reports status 2, which tells the loop that no rule is left: one
    // flush and one failed deletion make two commands.
    put("/.sim/exits.jsonl",
        R"({"program":"ip","args":["rule","delete","from","0/0","to","0/0","table","10"],"status":2})"
        "\n");
    flush_policy_table10();
    EXPECT_EQ(execs("ip").size(), 2u);
}

TEST_F(Routes, DualLinkTablesInFormsIpTakesAndOnlyItsOwnMark) {
    // Deleting the mark rule fails for either table, and so does every iptables call. Each
    // deletion is therefore seen once in the trace, and the failing iptables append does not keep
    // the rule after it from being added.
    const char* exits = R"({"program":"ip","args":["rule","del","fwmark","1","table","200"],"status":2})"
                        "\n"
                        R"({"program":"ip","args":["rule","del","fwmark","1","table","100"],"status":2})"
                        "\n"
                        R"({"program":"iptables","status":1})"
                        "\n";
    for (const char* mode : {"master", "slave"}) {
        SCOPED_TRACE(mode);
        SetUp();
        put("/.sim/exits.jsonl", exits);
        settings({{"duallink", mode}, {"wlan0_ipaddr", "10.10.0.2"}, {"wlan0_netmask", "255.255.255.0"},
            {"wlan0_duallink_parent", "10.10.0.1"}, {"wlan1_ipaddr", "10.11.0.2"},
            {"wlan1_netmask", "255.255.255.0"}, {"wlan1_duallink_parent", "10.11.0.1"}});
        start_duallink();
        // Table 100 belongs to wlan0 and table 200 to wlan1. The marked traffic goes to 200 in
        // master mode and to 100 in slave mode, and only that table's mark rule is deleted and
        // added again.
        std::string own = std::string(mode) == "master" ? "200" : "100";
        EXPECT_EQ(execs(),
            (std::vector<Words>{{"ip", "route", "flush", "table", "100"},
                {"ip", "route", "flush", "table", "200"}, {"ip", "rule", "del", "fwmark", "1", "table", own},
                {"iptables", "-t", "mangle", "-D", "PREROUTING", "-i", "br0", "-j", "MARK", "--set-mark",
                    "1"},
                {"ip", "route", "add", "10.10.0.0/24", "dev", "wlan0", "src", "10.10.0.2", "table", "100"},
                {"ip", "route", "add", "default", "via", "10.10.0.1", "table", "100"},
                {"ip", "route", "add", "10.11.0.0/24", "dev", "wlan1", "src", "10.11.0.2", "table", "200"},
                {"ip", "route", "add", "default", "via", "10.11.0.1", "table", "200"},
                {"iptables", "-t", "mangle", "-A", "PREROUTING", "-i", "br0", "-j", "MARK", "--set-mark",
                    "1"},
                {"ip", "rule", "add", "fwmark", "1", "table", own}}));
        TearDown();
    }
    // A radio's hostile setting leaves its table out, the rest goes on.
    SetUp();
    put("/.sim/exits.jsonl", exits);
    settings({{"duallink", "master"}, {"wlan0_ipaddr", "10.10.0.2; iptables -F"},
        {"wlan0_netmask", "255.255.255.0"}, {"wlan0_duallink_parent", "10.10.0.1"},
        {"wlan1_ipaddr", "10.11.0.2"}, {"wlan1_netmask", "255.255.255.0"},
        {"wlan1_duallink_parent", "10.11.0.1"}});
    start_duallink();
    // The parent and netmask of wlan0 are valid here, yet its default route is missing too: one
    // bad value drops the radio's whole table, not just the command that would contain it.
    EXPECT_FALSE(ran({"ip", "route", "add", "default", "via", "10.10.0.1", "table", "100"}));
    EXPECT_TRUE(ran({"ip", "route", "add", "default", "via", "10.11.0.1", "table", "200"}));
    EXPECT_TRUE(logged("wlan0: address, netmask or dual link parent is no address"));
    // In these calls argv[3] is the operation, after "iptables -t mangle".
    for (auto& argv : execs("iptables")) EXPECT_NE(argv[3], "-F");
    // Off: nothing.
    SetUp();
    start_duallink();
    EXPECT_TRUE(execs().empty());
}

}  // namespace

// The table rows reach these operations in the built program.
namespace {

// Starts each service by name and argument, which checks the service table's wiring; the commands
// themselves are covered by the tests above. The trace read after a call holds that call's
// commands only, as the exact count of 12 and the final empty list require.
TEST(LinkRows, ServicesOfTheTableRunTheirOperations) {
    testkit::SimDir sim;
    sim.write("/tmp/.keep", "");
    scenario::set(sim, "static_route", "10.1.0.0:255.255.0.0:10.0.0.1:0:any");
    scenario::set(sim, "ppp_redialperiod", "20");
    auto r = scenario::service(sim, {"set_routes", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto ex = scenario::execs(sim);
    EXPECT_NE(
        std::find(ex.begin(), ex.end(), Words{"ip", "route", "add", "to", "10.1.0.0/16", "via", "10.0.0.1"}),
        ex.end());

    r = scenario::service(sim, {"redial", "start"});
    ex = scenario::execs(sim);
    EXPECT_NE(std::find(ex.begin(), ex.end(), Words{"/tmp/ppp/redial", "20"}), ex.end());
    // The redial program must be known as running after start and be gone after stop, otherwise a
    // second start could leave two of them.
    EXPECT_EQ(scenario::running(sim), (Words{"redial"}));
    r = scenario::service(sim, {"redial", "stop"});
    EXPECT_TRUE(scenario::running(sim).empty());

    r = scenario::service(sim, {"pppmodules", "start"});
    EXPECT_EQ(scenario::execs(sim).size(), 12u);
    r = scenario::service(sim, {"disconnected_pppoe", "main", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(scenario::execs(sim).empty());
}

}  // namespace
