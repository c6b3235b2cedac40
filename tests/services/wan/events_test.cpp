// The link events of the built program on a simulated board: wan_done's
// routes and the order of the services it restarts, its IPv6 part, pppd's
// ip-up and ip-down hooks with their environment, the heartbeat client's
// hooks, stop_wan and checkwanip; hostile values of the store and of the
// peers.
#include <gtest/gtest.h>

#include <filesystem>

#include "core_kit.h"

namespace {

using wankit::Env;
using wankit::Words;

// The tests start the built program under the name of a hook or service and read back its traces.
// steps gives the service actions that a named function asked for, in order, while get, routes,
// programs and the files in the simulation folder show the state it left. The helpers answer for
// the latest run, which lets one test check several hooks in a row.
class Events : public wankit::WanSim {};

// Where wan_done is reached from a static start, its steps in order.
TEST_F(Events, WanDoneRestartsTheDependentServicesInOrder) {
    set({{"wan_proto", "static"}, {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.255.0"},
        {"wan_gateway", "10.1.0.1"}});
    auto r = run({"wan_boot", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list is exact, order included. upnp is stopped before zebra and started only after zebra
    // is back, and the firewall comes near the end, after the services before it have been
    // restarted.
    EXPECT_EQ(
        steps("wan_done"), (Words{"set_routes start", "upnp stop", "zebra stop", "zebra start", "upnp start",
                               "wland stop", "wland start", "dnsmasq restart", "openvpn_wandone stop",
                               "openvpn start", "openvpnserverwan stop", "openvpnserverwan start",
                               "dhcpfwd stop", "dhcpfwd start", "radvd stop", "radvd start", "igmprt stop",
                               "igmprt start", "duallink start", "firewall start", "wan_service start"}));
    EXPECT_EQ(get("wanup"), "1");
    EXPECT_EQ(get("wan_iface"), "ixp1");
    // The time is the simulated uptime, which stands at 1000.
    EXPECT_EQ(sim.read("/tmp/.wanuptime"), "1000");
    EXPECT_TRUE(logged("wan: WAN is up. IP: 10.1.0.2"));
    auto rs = routes();
    EXPECT_NE(std::find(rs.begin(), rs.end(), "add ixp1 0.0.0.0 10.1.0.1 0.0.0.0"), rs.end());
}

TEST_F(Events, TheIgmpProxyOfAVdslLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool stopped;
    };
    // The proxy is left running only when VDSL is on together with the IPTV VLAN. VDSL by itself,
    // with both other settings off, still stops it like a line without VDSL.
    const Case cases[] = {
        {"no VDSL", {{"wan_vdsl", "0"}}, true},
        {"VDSL with the IPTV VLAN", {{"wan_vdsl", "1"}, {"dtag_vlan8", "1"}}, false},
        {"VDSL with neither", {{"wan_vdsl", "1"}, {"dtag_vlan8", "0"}, {"dtag_bng", "0"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set({{"wan_proto", "dhcp"}});
        set(c.settings);
        ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
        auto s = steps("wan_done");
        EXPECT_EQ(std::find(s.begin(), s.end(), "igmprt stop") != s.end(), c.stopped);
        // The start is asked for in every row, including the one where no stop came before it.
        EXPECT_NE(std::find(s.begin(), s.end(), "igmprt start"), s.end());
    }
}

TEST_F(Events, ADisabledWanStillRestartsTheServices) {
    set({{"wan_proto", "disabled"}, {"wan_gateway", "10.1.0.1"}});
    auto r = run({"wan_boot", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The gateway is set in the store, so it is the disabled protocol that keeps the route from
    // being added.
    EXPECT_TRUE(routes().empty());
    EXPECT_FALSE(logged("WAN is up"));
    auto s = steps("wan_done");
    EXPECT_NE(std::find(s.begin(), s.end(), "dnsmasq restart"), s.end());
    // This key says that wan_done has run through, not that there is a connection: it becomes "1"
    // even for a disabled WAN.
    EXPECT_EQ(get("wanup"), "1");
}

TEST_F(Events, TestModeSkipsWanDone) {
    set({{"wan_proto", "static"}, {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.255.0"},
        {"wan_testmode", "1"}});
    auto r = run({"wan_boot", "start"});
    // The two messages come from different places: the first from the start of the WAN, the second
    // from the point where wan_done would have been called.
    EXPECT_NE(r.err.find("[SERVICE WAN] testmode\n"), std::string::npos);
    EXPECT_NE(r.err.find("[WAN IF] testmode: skipping wan_done\n"), std::string::npos);
    EXPECT_FALSE(wan_done_ran());
    // The DHCP event reaches wan_done by another path, which has to respect the test mode too
    // while still reporting success.
    ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
    EXPECT_FALSE(wan_done_ran());
}

TEST_F(Events, AnOverlappingSubnetLightsTheConflictLed) {
    struct Case {
        const char* ip;
        const char* mask;
        bool conflict;
    };
    const Case cases[] = {{"192.168.1.50", "255.255.255.0", true}, {"192.168.0.50", "255.255.0.0", true},
        {"10.1.0.2", "255.255.255.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        fresh();
        set({{"wan_proto", "static"}, {"wan_ipaddr", c.ip}, {"wan_netmask", c.mask},
            {"wan_gateway", "0.0.0.0"}});
        ASSERT_EQ(run({"wan_boot", "start"}).status, 0);
        // The call of ledtool with 5 is the only sign looked for, and it must be missing when the
        // networks do not overlap.
        EXPECT_EQ(ran("ledtool 5"), c.conflict);
    }
}

TEST_F(Events, OnDemandPppoeRetriesTheDefaultRoute) {
    struct Case {
        const char* name;
        const char* proto;
        const char* demand;
        size_t attempts;
    };
    // Six attempts are the first one and five retries. The other rows each change one condition,
    // the demand setting or the protocol, and then a single failure is final.
    const Case cases[] = {{"on demand", "pppoe", "1", 6}, {"always on", "pppoe", "0", 1},
        {"DHCP never retries", "dhcp", "1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // ppp0 is not there yet: every route on it fails.
        set({{"wan_proto", c.proto}, {"ppp_demand", c.demand}, {"wan_gateway", "10.64.64.64"}});
        env({{"IFNAME", "ppp0"}, {"IPREMOTE", "10.64.64.64"}, {"IPLOCAL", "10.112.112.112"}});
        // The hook reports 0 even though the default route could not be added.
        ASSERT_EQ(run({"ipup", "main", "ppp0"}).status, 0);
        auto rs = routes();
        EXPECT_EQ(
            static_cast<size_t>(std::count(rs.begin(), rs.end(), "add ppp0 0.0.0.0 10.64.64.64 0.0.0.0")),
            c.attempts);
        size_t sleeps = 0;
        // Only pauses of exactly one second are counted, since the run may sleep for other
        // reasons. The comparison adds 1 or 0.
        for (auto& e : sim.trace_ops("sleep")) sleeps += e.value("usec", 0L) == 1000000;
        // The pauses lie between attempts, none after the last: six attempts make five.
        EXPECT_EQ(sleeps, c.attempts - 1);
    }
}

TEST_F(Events, RouteSweepsAreBounded) {
    set({{"wan_proto", "static"}, {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.255.0"},
        {"wan_gateway", "0.0.0.0"}});
    std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The table has 100 routes, more than the sweep may delete in one go, so the loop has to end
    // by its bound.
    for (int i = 0; i < 100; i++) table += "ixp1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    sim.write("/proc/net/route", table);
    ASSERT_EQ(run({"wan_boot", "start"}).status, 0);
    auto rs = routes();
    // The deletion names the port and leaves destination, gateway and mask empty, hence the
    // spaces. Of the 100 routes 64 are deleted and 36 stay.
    EXPECT_EQ(std::count(rs.begin(), rs.end(), "del ixp1   "), 64);
}

TEST_F(Events, Ipv6OfWanDone) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        // The whole sequence is compared, so a row without a LAN address also shows that no
        // address was added to br0.
        Words expected;  // the IPv6 programs in order (ip -6 ..., ip route ..., stopservice/startservice)
        const char* accept_ra;  // path written, or ""
    };
    const Words dhcp6s{"stopservice dhcp6s -f", "startservice dhcp6s -f"};
    // The DHCPv6 server is restarted last in every row. The list is taken by value, so the shared
    // ending is added to a copy.
    auto with_dhcp6s = [&](Words w) {
        w.insert(w.end(), dhcp6s.begin(), dhcp6s.end());
        return w;
    };
    // A length of 0 means 64 here, and a bare prefix gets ::1 as the router's address. With 56
    // bits the fourth group 02ff is cut to 0200 for the unreachable route, while the address on
    // br0 stays whole. That route has the largest 32-bit metric, so any more specific or better
    // one wins over it.
    const Case cases[] = {
        {"native with a prefix",
            {{"ipv6_typ", "ipv6native"}, {"ipv6_prefix", "2001:db8:1:2::"}, {"ipv6_pf_len", "0"}},
            with_dhcp6s(
                {"ip -6 addr flush dev ixp1 scope global", "ip -6 addr add 2001:db8:1:2:0:0:0:1/64 dev br0",
                    "ip -6 route add unreachable 2001:db8:1:2:0:0:0:0/64 dev lo metric 4294967295",
                    "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
        {"native with an address and a /56",
            {{"ipv6_typ", "ipv6native"}, {"ipv6_addr", "2001:db8:1:2ff::5"}, {"ipv6_pf_len", "56"}},
            with_dhcp6s(
                {"ip -6 addr flush dev ixp1 scope global", "ip -6 addr add 2001:db8:1:2ff:0:0:0:5/56 dev br0",
                    "ip -6 route add unreachable 2001:db8:1:200:0:0:0:0/56 dev lo metric 4294967295",
                    "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
        {"native without a LAN address", {{"ipv6_typ", "ipv6native"}},
            with_dhcp6s({"ip -6 addr flush dev ixp1 scope global", "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
        // A length that is no number never reaches ip, so the LAN never
        // gets ::/0 or a prefix it was not given.
        {"native with a hostile length",
            {{"ipv6_typ", "ipv6native"}, {"ipv6_prefix", "2001:db8::"}, {"ipv6_pf_len", "0 dev lo"}},
            with_dhcp6s({"ip -6 addr flush dev ixp1 scope global", "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
        {"native with an unspecified address", {{"ipv6_typ", "ipv6native"}, {"ipv6_addr", "::"}},
            with_dhcp6s({"ip -6 addr flush dev ixp1 scope global", "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
        {"prefix delegation", {{"ipv6_typ", "ipv6pd"}},
            with_dhcp6s({"ip -6 addr flush dev ixp1 scope global", "stopservice dhcp6c -f",
                "startservice dhcp6c -f", "ip route add ::/0 dev ixp1 metric 2048"}),
            "/proc/sys/net/ipv6/conf/ixp1/accept_ra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The file starts at 1, so the write found below must come from this run.
        sim.write("/proc/sys/net/ipv6/conf/ixp1/accept_ra", "1\n");
        set({{"wan_proto", "dhcp"}, {"ipv6_enable", "1"}});
        set(c.settings);
        ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
        // Programs that have nothing to do with IPv6 are left out, so a change in the IPv4 steps
        // does not disturb the comparison.
        Words v6;
        for (auto& p : programs())
            if (p.rfind("ip -6", 0) == 0 || p.rfind("ip route add ::", 0) == 0 ||
                p.rfind("stopservice dhcp6", 0) == 0 || p.rfind("startservice dhcp6", 0) == 0)
                v6.push_back(p);
        EXPECT_EQ(v6, c.expected);
        bool written = false;
        // Linux ignores router advertisements on a forwarding interface when accept_ra is 1; with
        // 2 it accepts them. The trace is searched for that very write.
        for (auto& w : sim.trace_ops("write"))
            written = written || (w.value("path", "") == c.accept_ra && w.value("data", "") == "2");
        EXPECT_TRUE(written);
    }
    // IPv6 off: nothing of it.
    fresh();
    set({{"wan_proto", "dhcp"}, {"ipv6_enable", "0"}, {"ipv6_typ", "ipv6native"}});
    ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
    // The type is still set to native, so ipv6_enable alone must be enough to keep all of this
    // from running.
    EXPECT_FALSE(ran_starting("ip -6"));
}

TEST_F(Events, ThePptpCustomIpUpScriptIsTheUsersOwn) {
    set({{"wan_proto", "pptp"}, {"pptp_customipup", "#!/bin/sh\necho up > /tmp/x\n"},
        {"pptp_get_ip", "0.0.0.0"}});
    // A planted folder that others may write, and a planted link as the script.
    std::filesystem::create_directories(sim.path("/tmp/ppp"));
    std::filesystem::permissions(sim.path("/tmp/ppp"), std::filesystem::perms::all);
    sim.write("/etc/victim", "keep");
    // The link leads to a file with known content. Writing the script through it would replace
    // "keep", which the checks below would notice.
    std::filesystem::create_symlink(sim.path("/etc/victim"), sim.path("/tmp/ppp/sh_pptp_customipup"));
    env({{"IFNAME", "ppp0"}, {"IPLOCAL", "10.2.0.5"}, {"IPREMOTE", "10.2.0.1"}});
    ASSERT_EQ(run({"ipup", "main", "ppp0"}).status, 0);
    // The script is the setting's text byte for byte, line breaks included.
    EXPECT_EQ(sim.read("/tmp/ppp/sh_pptp_customipup"), "#!/bin/sh\necho up > /tmp/x\n");
    EXPECT_EQ(sim.read("/etc/victim"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(sim.path("/tmp/ppp/sh_pptp_customipup")));
    // status follows links, so a mode read here is only worth something together with the check
    // above that the script is no link.
    auto mode = [&](const char* p) {
        return std::filesystem::status(sim.path(p)).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(mode("/tmp/ppp"), std::filesystem::perms::owner_all);
    // The mode is 0700: the owner can execute the script, and nobody else can change it before it
    // runs.
    EXPECT_EQ(mode("/tmp/ppp/sh_pptp_customipup"), std::filesystem::perms::owner_all);
    EXPECT_TRUE(ran("/tmp/ppp/sh_pptp_customipup"));
}

TEST_F(Events, IpUpPublishesThePeersValues) {
    struct Case {
        const char* name;
        const char* proto;
        Env vars;
        std::map<std::string, std::string> expected;
    };
    const Env pppoe_env{{"IFNAME", "ppp0"}, {"IPLOCAL", "100.64.1.2"}, {"IPREMOTE", "100.64.0.1"},
        {"DNS1", "100.64.0.53"}, {"DNS2", "100.64.0.54"}, {"AC_NAME", "BRAS-1 Frankfurt"},
        {"SRV_NAME", "internet"}, {"MTU", "1492"}};
    const Case cases[] = {
        {"pppoe", "pppoe", pppoe_env,
            {{"wan_ipaddr", "100.64.1.2"}, {"wan_ipaddr_buf", "10.9.9.9"}, {"wan_netmask", "255.255.255.255"},
                {"wan_gateway", "100.64.0.1"}, {"wan_get_dns", "100.64.0.53 100.64.0.54"},
                {"ppp_get_ac", "BRAS-1Frankfurt"}, {"ppp_get_srv", "internet"}, {"wan_run_mtu", "1492"},
                {"pppd_pppifname", "ppp0"}, {"pppoe_ifname", "ppp0"}, {"wan_iface", "ixp1"}}},
        {"pptp", "pptp", {{"IFNAME", "ppp0"}, {"IPLOCAL", "10.2.0.5"}, {"IPREMOTE", "10.2.0.1"}},
            {{"pptp_get_ip", "10.2.0.5"}, {"wan_ipaddr", "10.9.9.9"}, {"wan_ipaddr_buf", "10.9.9.9"},
                {"wan_gateway", "10.2.0.1"}, {"wan_get_dns", ""}, {"pppoe_ifname", ""}}},
        {"l2tp with DNS2 only", "l2tp", {{"IFNAME", "ppp0"}, {"IPLOCAL", "10.3.0.5"}, {"DNS2", "10.3.0.53"}},
            {{"l2tp_get_ip", "10.3.0.5"}, {"wan_get_dns", "10.3.0.53"}}},
        {"hostile values are refused one by one", "pppoe",
            {{"IFNAME", "ppp0"}, {"IPLOCAL", "100.64.1.2;reboot"}, {"IPREMOTE", "100.64.0.1"},
                {"DNS1", "1.1.1.1 -x"}, {"DNS2", "100.64.0.54"}, {"AC_NAME", "a\"b"}, {"SRV_NAME", "s\\x"},
                {"MTU", "1492abc"}},
            {{"wan_ipaddr", "10.9.9.9"}, {"wan_gateway", "100.64.0.1"}, {"wan_get_dns", "100.64.0.54"},
                {"ppp_get_ac", ""}, {"ppp_get_srv", ""}, {"wan_run_mtu", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set({{"wan_proto", c.proto}, {"wan_ipaddr", "10.9.9.9"}, {"ppp_get_ac", ""}, {"ppp_get_srv", ""},
            {"wan_run_mtu", ""}, {"pppoe_ifname", ""}});
        env(c.vars);
        // The hook gets more words than the interface name, as pppd passes the device too, but the
        // values checked here come from the environment.
        auto r = run({"ipup", "main", "ppp0", "/dev/ttyS0"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto& [k, v] : c.expected) EXPECT_EQ(get(k), v) << k;
        // The link file holds the interface name without a line break. ip-down removes it again.
        EXPECT_EQ(sim.read("/tmp/ppp/link"), "ppp0");
        EXPECT_EQ(everything_run().find("reboot"), std::string::npos);
    }
}

TEST_F(Events, IpUpRefusals) {
    set({{"wan_proto", "pppoe"}, {"wan_ipaddr", "kept"}});
    struct Case {
        const char* name;
        Env vars;
        int status;
    };
    // Without a usable interface name nothing else of the environment is taken, so the good
    // address in both rows must not be published.
    const Case cases[] = {
        {"no IFNAME", {{"IPLOCAL", "100.64.1.2"}}, 22},
        {"a hostile IFNAME", {{"IFNAME", "ppp0 -x"}, {"IPLOCAL", "100.64.1.2"}}, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env(c.vars);
        EXPECT_EQ(run({"ipup", "main", "ppp0"}).status, c.status);
        EXPECT_EQ(get("wan_ipaddr"), "kept");
    }
    // A file planted where the link file's folder goes is taken away, never
    // written through: the program's own folder takes its place.
    sim.write("/tmp/ppp", "a file");
    env({{"IFNAME", "ppp0"}, {"IPLOCAL", "100.64.1.2"}});
    // The file in the way is no reason to fail: the hook replaces it and goes on to write its link
    // file.
    EXPECT_EQ(run({"ipup", "main", "ppp0"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(sim.path("/tmp/ppp")));
    EXPECT_EQ(sim.read("/tmp/ppp/link"), "ppp0");
    set({{"wan_ipaddr", "kept"}});
    // While the web interface applies settings.
    sim.write("/tmp/.action", "");
    // Status 255 is what a returned -1 looks like to the caller. Both hooks give it while the mark
    // exists, and neither changes the store.
    EXPECT_EQ(run({"ipup", "main", "ppp0"}).status, 255);
    EXPECT_EQ(run({"ipdown", "main", "ppp0"}).status, 255);
    EXPECT_EQ(get("wan_ipaddr"), "kept");
}

TEST_F(Events, IpDownCountsTheTraffic) {
    struct Case {
        const char* name;
        Env vars;
        const char* in;
        const char* out;
        bool logged_refusal;
    };
    // The counts are added to the stored totals in 64 bits: 5000000000 + 8589934592 = 13589934592.
    // In the last row the sum would wrap round to 4999999999, a total smaller than before, so it
    // stays at 18446744073709551615 instead.
    const Case cases[] = {
        {"plain counts", {{"BYTES_RCVD", "1000"}, {"BYTES_SENT", "20"}}, "5000001000", "20000000020", false},
        {"no counts: totals stay", {}, "5000000000", "20000000000", false},
        {"beyond 32 bits", {{"BYTES_RCVD", "8589934592"}, {"BYTES_SENT", "1"}}, "13589934592", "20000000001",
            false},
        {"not a number counts 0", {{"BYTES_RCVD", "12ab"}, {"BYTES_SENT", "-5"}}, "5000000000", "20000000000",
            true},
        {"a total that would wrap stops at the largest", {{"BYTES_RCVD", "18446744073709551615"}},
            "18446744073709551615", "20000000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // This sets the simulated clock time that the hook must store as the stamp of the totals.
        sim.write("/.sim/now", "1700000000\n");
        set({{"wan_proto", "pppoe"}, {"ppp_traffic", "1"}, {"ppp_byte_in", "5000000000"},
            {"ppp_byte_out", "20000000000"}, {"pppd_pppifname", "ppp0"}, {"pppoe_ifname", "ppp0"}});
        sim.write("/tmp/ppp/link", "ppp0");
        env(c.vars);
        // A finished ip-down reports 1, so this status is no sign of failure.
        EXPECT_EQ(run({"ipdown", "main", "ppp0"}).status, 1);
        EXPECT_EQ(get("ppp_byte_in"), c.in);
        EXPECT_EQ(get("ppp_byte_out"), c.out);
        EXPECT_EQ(get("ppp_byte_stamp"), "1700000000");
        // A missing count is not logged as a refusal; only text that is present and is no number
        // is.
        EXPECT_EQ(logged("not a byte count"), c.logged_refusal);
        EXPECT_EQ(get("pppd_pppifname"), "");
        EXPECT_EQ(get("pppoe_ifname"), "");
        EXPECT_FALSE(sim.exists("/tmp/ppp/link"));
        // A link that goes down stops just these two services; the full list belongs to stop_wan.
        EXPECT_EQ(steps("ipdown"), (Words{"ddns stop", "ntpc stop"}));
    }
}

TEST_F(Events, IpDownOfTheTunnelsAndTheDemandListener) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        Words programs;
        Words routes;
    };
    // pptp deletes the default route and adds it again through the gateway kept in
    // wan_gateway_buf. l2tp first removes the host route to its server and names the port. A bad
    // pptp_ifname costs only the masquerade rule: the routes are restored all the same.
    const Case cases[] = {
        {"pptp restores the transport's gateway",
            {{"wan_proto", "pptp"}, {"wan_gateway_buf", "10.0.0.1"}, {"pptp_ifname", "ixp1"}},
            {"iptables -t nat -A POSTROUTING -o ixp1 -j MASQUERADE"},
            {"del  0.0.0.0  0.0.0.0", "add  0.0.0.0 10.0.0.1 0.0.0.0"}},
        {"pptp with a hostile interface",
            {{"wan_proto", "pptp"}, {"wan_gateway_buf", "10.0.0.1"}, {"pptp_ifname", "ixp1 -j ACCEPT"}}, {},
            {"del  0.0.0.0  0.0.0.0", "add  0.0.0.0 10.0.0.1 0.0.0.0"}},
        {"l2tp", {{"wan_proto", "l2tp"}, {"wan_gateway_buf", "10.0.0.1"}, {"l2tp_server_ip", "10.0.0.9"}}, {},
            {"del ixp1 10.0.0.9 10.0.0.1 255.255.255.255", "add ixp1 0.0.0.0 10.0.0.1 0.0.0.0"}},
        {"pppoe on demand restarts the listener", {{"wan_proto", "pppoe"}, {"ppp_demand", "1"}},
            {"listen br0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set(c.settings);
        env({});
        EXPECT_EQ(run({"ipdown", "main", "ppp0"}).status, 1);
        Words ps = programs();
        // Programs started by an absolute path are taken out, so the rows list only the commands
        // named without one.
        ps.erase(
            std::remove_if(ps.begin(), ps.end(), [](auto& p) { return p.rfind("/", 0) == 0; }), ps.end());
        EXPECT_EQ(ps, c.programs);
        EXPECT_EQ(routes(), c.routes);
        if (std::string(c.settings.at("wan_proto")) == "l2tp") {
            EXPECT_EQ(get("wan_get_dns"), "");
        }
    }
}

TEST_F(Events, TheHeartbeatHooks) {
    set({{"wan_proto", "heartbeat"}, {"wan_ipaddr", "10.0.0.5"}, {"wan_gateway", "0.0.0.0"}});
    struct Case {
        const char* name;
        Words args;
        bool rule;
    };
    // The arguments are the port, a name and the server. "0/0" would be a valid source for
    // iptables and open the port to everyone, so the server has to be a plain address.
    const Case cases[] = {
        {"a login", {"5050", "hb", "10.0.0.100"}, true},
        {"a port that is no port", {"5050 -j DROP", "hb", "10.0.0.100"}, false},
        {"a server that is no address", {"5050", "hb", "0/0"}, false},
        {"no arguments", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder of the round before is removed, so each round shows that the hook makes it
        // again with mode 0700.
        std::filesystem::remove_all(sim.path("/tmp/ppp"));
        Words a{"hb_connect", "main"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        // The hook reports 1 in every row, the good login included, so the status does not tell
        // whether the rule was added.
        EXPECT_EQ(run(a).status, 1);
        EXPECT_TRUE(logged("heartbeat: The user has been logged in successfully"));
        EXPECT_EQ(
            ran("iptables -I INPUT -i ixp1 -p udp -s 10.0.0.100 -d 10.0.0.5 --dport 5050 -j ACCEPT"), c.rule);
        // This looks for any rule put into INPUT, so a refused login cannot pass by adding one in
        // another form.
        EXPECT_EQ(ran_starting("iptables -I INPUT"), c.rule);
        if (!c.rule) {
            EXPECT_TRUE(logged("heartbeat rule refused"));
        }
        // A refused rule does not undo the login: the WAN is finished in every row.
        EXPECT_TRUE(wan_done_ran());
        EXPECT_EQ(std::filesystem::status(sim.path("/tmp/ppp")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
    }
    // The file exists but is empty, because a heartbeat login has no PPP interface to name.
    EXPECT_EQ(sim.read("/tmp/ppp/link"), "");
    // A logout that keeps the WAN, and one that takes it down.
    ASSERT_EQ(run({"hb_disconnect", "main", "1"}).status, 0);
    EXPECT_TRUE(logged("heartbeat: The user has been logged out"));
    EXPECT_FALSE(sim.exists("/tmp/ppp/link"));
    // The argument "1" only removes the link file and leaves the services alone; "0" below goes on
    // to stop_wan.
    EXPECT_TRUE(steps("stop_wan").empty());
    ASSERT_EQ(run({"hb_disconnect", "main", "0"}).status, 0);
    EXPECT_FALSE(steps("stop_wan").empty());
    EXPECT_EQ(get("wanup"), "0");
}

TEST_F(Events, StopWanTakesEveryMethodDown) {
    set({{"wan_proto", "dhcp"}, {"wanup", "1"}, {"wan_get_dns", "10.0.0.1"}, {"pppd_pppifname", "ppp0"}});
    sim.write("/tmp/.wanuptime", "1000");
    ASSERT_EQ(run({"wan", "stop"}).status, 0);
    // The dependent services are stopped in this order, without a start between them.
    EXPECT_EQ(steps("stop_wan"), (Words{"openvpnserverwan stop", "openvpn_wandone stop", "dhcpfwd stop",
                                     "firewall stop", "ntpc stop"}));
    EXPECT_EQ(get("wanup"), "0");
    EXPECT_EQ(get("wan_get_dns"), "");
    EXPECT_EQ(get("pppd_pppifname"), "");
    EXPECT_FALSE(sim.exists("/tmp/.wanuptime"));
    auto ifs = interfaces();
    // This has to be an ASSERT: back on an empty list is undefined, so the test must end here if
    // nothing was recorded.
    ASSERT_FALSE(ifs.empty());
    // The port goes down as the last interface step.
    EXPECT_EQ(ifs.back(), "down ixp1");
}

TEST_F(Events, CheckWanIp) {
    struct Case {
        const char* proto;
        bool link;
        int status;
        const char* out;
    };
    // Which key is printed depends on the link. pppoe without one has no address to give and fails
    // with 255 and no output, while pptp falls back to the transport's wan_ipaddr. A disabled WAN
    // fails even if a link file is there.
    const Case cases[] = {
        {"dhcp", false, 0, "10.0.0.5\n"},
        {"pppoe", true, 0, "10.0.0.5\n"},
        {"pppoe", false, 255, ""},
        {"pptp", true, 0, "10.2.0.5\n"},
        {"pptp", false, 0, "10.0.0.5\n"},
        {"l2tp", true, 0, "10.3.0.5\n"},
        {"disabled", true, 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proto) + (c.link ? " up" : " down"));
        fresh();
        set({{"wan_proto", c.proto}, {"wan_ipaddr", "10.0.0.5"}, {"pptp_get_ip", "10.2.0.5"},
            {"l2tp_get_ip", "10.3.0.5"}});
        // The link file alone stands for a PPP connection that is up; no interface is set up for
        // it.
        if (c.link) sim.write("/tmp/ppp/link", "ppp0");
        auto r = run({"checkwanip", "main"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
