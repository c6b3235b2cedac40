// The DHCP client of the built program on a simulated IXP4xx board: the
// client's argument vector by connection type and settings, the hook link,
// the stop, and the event script for every event with the environment
// busybox udhcpc gives it, hostile lease values included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core_kit.h"

namespace {

using wankit::Env;
using wankit::Words;

// Each test sets the store, runs the built program once or more through run or dhcp_event, and
// then reads what that left: the store, files in the simulation folder, the log and the trace of
// programs, interfaces and routes. The trace helpers answer for the latest run, so a test can
// bring a lease up first and then check a second event alone.
class Dhcpc : public wankit::WanSim {
protected:
    // The client's words of the last start ("" when none started).
    std::string client_argv() {
        // Later matches overwrite earlier ones, so the last start wins. The space in the searched
        // prefix keeps a program such as udhcpc_tv from matching.
        std::string last;
        for (auto& p : programs())
            if (p.rfind("udhcpc ", 0) == 0) last = p;
        return last;
    }
};

// The part every start of the main client shares. The expected options of a row are appended to it
// directly, which is why each of them begins with a space.
const std::string kBase =
    "udhcpc -i ixp1 -p /var/run/udhcpc.pid -s /tmp/udhcpc -O routes -O msstaticroutes -O staticroutes";

TEST_F(Dhcpc, TheClientsOptionsBySettings) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::string options;  // after the fixed part
        const char* log;      // a refusal that must be logged, or ""
    };
    // The hex numbers after -x are DHCP option codes: 0x5a is authentication, 0x3d the client id,
    // 0x4d the user class. The first two settings already hold hex digits and are copied, while
    // the user class is text and gets encoded: "ab" becomes 6162.
    const Case cases[] = {
        {"plain dhcp", {{"wan_proto", "dhcp"}}, "", ""},
        {"host name, requested address, vendor",
            {{"wan_proto", "dhcp"}, {"wan_hostname", "gw1"}, {"dhcpc_requestip", "10.0.0.9"},
                {"dhcpc_vendorclass", "tarvex"}},
            " -V tarvex -r 10.0.0.9 -x hostname:gw1", ""},
        {"heartbeat starts the same client", {{"wan_proto", "heartbeat"}, {"wan_hostname", "gw1"}},
            " -x hostname:gw1", ""},
        {"dhcp_auth with only a client id: the id, then the host name",
            {{"wan_proto", "dhcp_auth"}, {"dhcp_clientid", "01020304"}, {"wan_hostname", "gw1"}},
            " -x 0x3d:01020304 -x hostname:gw1", ""},
        {"dhcp_auth with everything: the vendor class once, in the group",
            {{"wan_proto", "dhcp_auth"}, {"dhcp_authentication", "a1b2"}, {"dhcp_clientid", "ff01"},
                {"dhcpc_vendorclass", "v1"}, {"dhcp_userclass", "ab"}},
            " -x 0x5a:a1b2 -x 0x3d:ff01 -V v1 -x 0x4d:6162", ""},
        {"a text client id would make the client exit: left out",
            {{"wan_proto", "dhcp_auth"}, {"dhcp_clientid", "my router"}}, "", "dhcp_clientid"},
        {"a host name with a line break", {{"wan_proto", "dhcp"}, {"wan_hostname", "gw\nreboot"}}, "",
            "wan_hostname"},
        {"a requested address that is an option", {{"wan_proto", "dhcp"}, {"dhcpc_requestip", "-q"}}, "",
            "dhcpc_requestip"},
        {"a vendor class with a control byte", {{"wan_proto", "dhcp"}, {"dhcpc_vendorclass", "v\x01"}}, "",
            "dhcpc_vendorclass"},
        // A value beginning with "-" stays the option's argument: it is its
        // own word after -V.
        {"a vendor class beginning with a dash", {{"wan_proto", "dhcp"}, {"dhcpc_vendorclass", "-s/bin/sh"}},
            " -V -s/bin/sh", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set(c.settings);
        auto r = run({"wan_boot", "start"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Comparing the full line shows that a refused setting costs only its own option: the
        // client still starts, with the fixed part unchanged.
        EXPECT_EQ(client_argv(), kBase + c.options);
        if (*c.log) {
            EXPECT_TRUE(logged(c.log));
        }
        // The published lease is cleared before the client asks again.
        EXPECT_EQ(get("wan_ipaddr"), "");
        EXPECT_EQ(get("wan_get_dns"), "");
    }
}

TEST_F(Dhcpc, AWanPortThatIsNoInterfaceNameStartsNoClient) {
    set({{"wan_proto", "dhcp"}, {"wan_ifname", "ixp1;reboot"}});
    // The start still reports 0. A refused port name means no client, not a failed start.
    auto r = run({"wan_boot", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(client_argv(), "");
    EXPECT_EQ(everything_run().find("reboot"), std::string::npos);
}

TEST_F(Dhcpc, TheHookLinkReplacesWhatWasPlanted) {
    set({{"wan_proto", "dhcp"}});
    sim.write("/etc/shadow.copy", "secret");
    for (const char* planted : {"file", "link", "none"}) {
        SCOPED_TRACE(planted);
        // The round before left a link to /sbin/rc here. It has to go first, because
        // create_symlink fails on a name that exists and the "none" round needs the place empty.
        std::filesystem::remove(sim.path("/tmp/udhcpc"));
        std::filesystem::create_directories(sim.path("/tmp"));
        if (std::string(planted) == "file") sim.write("/tmp/udhcpc", "#!/bin/sh\nreboot\n");
        if (std::string(planted) == "link")
            std::filesystem::create_symlink(sim.path("/etc/shadow.copy"), sim.path("/tmp/udhcpc"));
        ASSERT_EQ(run({"wan_boot", "start"}).status, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(sim.path("/tmp/udhcpc")));
        EXPECT_EQ(std::filesystem::read_symlink(sim.path("/tmp/udhcpc")).string(), "/sbin/rc");
        // The planted link led to this file, so unchanged content shows that the program replaced
        // the link and did not write through it.
        EXPECT_EQ(sim.read("/etc/shadow.copy"), "secret");
    }
}

TEST_F(Dhcpc, TheStopSignalsOnlyARunningClient) {
    struct Case {
        const char* name;
        const char* pidfile;  // nullptr: none
        bool signalled;
    };
    // Each bad row would do harm if passed on: kill with -1 signals every process the caller may
    // reach, and a lenient number parser would read "500; reboot" as 500. So the whole text must
    // be a number, and the process with that number must be the client.
    const Case cases[] = {
        {"the client's pid", "500\n", true},
        {"no pid file", nullptr, false},
        {"another process's pid", "501\n", false},
        {"every process", "-1\n", false},
        {"not a number", "500; reboot\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The rows count on the pids given here: udhcpc gets 500 and httpd 501.
        scenario::processes(sim, {"udhcpc", "httpd"});
        if (c.pidfile) sim.write("/var/run/udhcpc.pid", c.pidfile);
        // Stopping reports 0 in every row, also when there was nothing to signal.
        ASSERT_EQ(run({"dhcpc", "stop"}).status, 0);
        auto kills = sim.trace_ops("kill");
        EXPECT_EQ(kills.size(), c.signalled ? 1u : 0u);
        if (c.signalled) {
            EXPECT_EQ(kills[0].value("pid", 0), 500);
            // Signal 15 is SIGTERM, which lets the client end in its own way.
            EXPECT_EQ(kills[0].value("signal", 0), 15);
            EXPECT_TRUE(logged("udhcp client process successfully stopped"));
        }
        // The process list is checked besides the trace: httpd must survive in every row, and
        // udhcpc must be gone only where it was signalled.
        EXPECT_EQ(scenario::running(sim), c.signalled ? Words{"httpd"} : (Words{"udhcpc", "httpd"}));
    }
}

TEST_F(Dhcpc, BoundPublishesTheLeaseAndFinishesTheWan) {
    set({{"wan_proto", "dhcp"}});
    // The second argument holds two routers, so the gateway check below can tell the first from
    // the whole list.
    auto r = dhcp_event("bound", wankit::lease("10.0.0.5", "10.0.0.1 10.0.0.254"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("wan_ipaddr"), "10.0.0.5");
    EXPECT_EQ(get("wan_netmask"), "255.255.255.0");
    // busybox lists every router of the lease: the first is the gateway.
    EXPECT_EQ(get("wan_gateway"), "10.0.0.1");
    EXPECT_EQ(get("wan_get_dns"), "10.0.0.1 10.0.0.2");
    EXPECT_EQ(get("wan_get_domain"), "isp.example");
    EXPECT_EQ(get("wan_lease"), "3600");
    EXPECT_EQ(get("dhcpc_done"), "1");
    EXPECT_EQ(get("wanup"), "1");
    // The expiry is the simulated uptime plus the lease time: 1000 + 3600 = 4600.
    EXPECT_EQ(sim.read("/tmp/udhcpc.expires"), "4600");
    auto ifs = interfaces();
    // The position is left open, since other interface steps may stand around this one. The words
    // are the action, the port, the address and the mask.
    EXPECT_NE(std::find(ifs.begin(), ifs.end(), "addr ixp1 10.0.0.5 255.255.255.0"), ifs.end());
    auto rs = routes();
    EXPECT_NE(std::find(rs.begin(), rs.end(), "add ixp1 0.0.0.0 10.0.0.1 0.0.0.0"), rs.end());
    EXPECT_TRUE(wan_done_ran());
}

TEST_F(Dhcpc, ARenewWithNothingNewReconfiguresNothing) {
    set({{"wan_proto", "dhcp"}});
    // The renews below are compared with what this event stored, so without it the first row would
    // count as a new lease.
    ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);

    struct Case {
        const char* name;
        Env vars;
        bool reconfigured;
    };
    Env only_dns = wankit::lease();
    // Entry 4 of the helper's lease is the DNS list. The index follows the order in which the
    // helper builds the lease and has to change with it.
    only_dns[4].second = "9.9.9.9";
    const Case cases[] = {
        {"the same lease", wankit::lease(), false},
        {"only a new DNS list", only_dns, false},
        {"a new address", wankit::lease("10.0.0.6"), true},
        {"a new router", wankit::lease("10.0.0.6", "10.0.0.254"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dhcp_event("renew", c.vars);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(wan_done_ran(), c.reconfigured);
        EXPECT_EQ(interfaces().empty(), !c.reconfigured);
        // The bound event had set this to "1". A renew therefore clears it first and sets it again
        // only when it reconfigures the WAN.
        EXPECT_EQ(get("dhcpc_done"), c.reconfigured ? "1" : "");
    }
    EXPECT_EQ(get("wan_get_dns"), "10.0.0.1 10.0.0.2");
}

TEST_F(Dhcpc, DeconfigWithdrawsTheLease) {
    set({{"wan_proto", "dhcp"}});
    // A lease has to be up first, or the zeros and empty values below would prove nothing.
    ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
    sim.write("/tmp/get_lease_time", "1");
    sim.write("/tmp/lease_time", "1");
    auto r = dhcp_event("deconfig", {{"interface", "ixp1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("wan_ipaddr"), "0.0.0.0");
    EXPECT_EQ(get("wan_netmask"), "0.0.0.0");
    EXPECT_EQ(get("wan_gateway"), "0.0.0.0");
    EXPECT_EQ(get("wan_get_dns"), "");
    EXPECT_EQ(get("wan_lease"), "0");
    // With the lease time at 0 the expiry is the uptime itself: 1000 + 0.
    EXPECT_EQ(sim.read("/tmp/udhcpc.expires"), "1000");
    EXPECT_FALSE(sim.exists("/tmp/get_lease_time"));
    EXPECT_FALSE(sim.exists("/tmp/lease_time"));
    EXPECT_EQ(interfaces(), (Words{"up ixp1", "addr ixp1 0.0.0.0 "}));
}

TEST_F(Dhcpc, UpdateStoresWhatChangedAndTouchesNoInterface) {
    set({{"wan_proto", "dhcp"}, {"wan_ipaddr", "10.0.0.5"}, {"wan_lease", "3600"}});
    // The address equals the stored one, the lease time differs and the gateway is new. The DNS
    // value is refused on its own and does not hold back the others.
    auto r = dhcp_event("update", {{"interface", "ixp1"}, {"ip", "10.0.0.5"}, {"router", "10.0.0.9 10.0.0.8"},
                                      {"lease", "7200"}, {"dns", "1.1.1.1;reboot"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("wan_gateway"), "10.0.0.9");
    EXPECT_EQ(get("wan_lease"), "7200");
    EXPECT_EQ(get("wan_get_dns"), "");
    EXPECT_TRUE(logged("dns: refused value"));
    // The new lease time counts from now: 1000 + 7200 = 8200.
    EXPECT_EQ(sim.read("/tmp/udhcpc.expires"), "8200");
    EXPECT_TRUE(interfaces().empty());
    EXPECT_TRUE(routes().empty());
    EXPECT_FALSE(wan_done_ran());
}

TEST_F(Dhcpc, ResultsOfTheEventScript) {
    struct Case {
        const char* service;
        Words args;
        int status;
    };
    // Status 22 is EINVAL on Linux. It is the answer to a missing event as well as to one the
    // script does not handle, while deconfig succeeds even without a variable in its environment.
    const Case cases[] = {
        {"udhcpc", {}, 22},
        {"udhcpc", {"leasefail"}, 22},
        {"udhcpc", {"nak"}, 22},
        {"udhcpc", {"deconfig"}, 0},
        {"udhcpc_tv", {}, 22},
        {"udhcpc_tv", {"leasefail"}, 22},
        {"udhcpc_tv", {"deconfig"}, 0},
    };
    set({{"wan_proto", "dhcp"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + (c.args.empty() ? "(none)" : c.args[0]));
        // The service name comes first, then "main", then the event if the row has one.
        Words a{c.service, "main"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        env({});
        EXPECT_EQ(run(a).status, c.status);
    }
    // While the web interface applies settings, the events do nothing.
    set({{"wan_ipaddr", "kept"}});
    // The file's presence is the mark; its content is empty and does not matter.
    sim.write("/tmp/.action", "");
    EXPECT_EQ(dhcp_event("bound", wankit::lease()).status, 255);  // -1
    EXPECT_EQ(get("wan_ipaddr"), "kept");
    // A mark another user planted in /tmp holds nothing back.
    ASSERT_EQ(chown(sim.path("/tmp/.action").c_str(), 65534, 65534), 0);
    // The mark is still in place and only its owner has changed, so it is the owner that decides
    // whether the event goes ahead.
    EXPECT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
    EXPECT_EQ(get("wan_ipaddr"), "10.0.0.5");
}

TEST_F(Dhcpc, MbimFinishesTheWanOnItsPort) {
    set({{"wan_proto", "dhcp"}});
    // This event comes without any variable, so the port named in the last check has to be found
    // by the program itself.
    auto r = dhcp_event("mbim", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("dhcpc_done"), "1");
    EXPECT_TRUE(wan_done_ran());
    auto lines = scenario::debug_lines(sim);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "wan_done: ixp1"), lines.end());
}

TEST_F(Dhcpc, HostileLeaseValuesAreNeverPublished) {
    struct Case {
        const char* var;
        const char* value;
        const char* key;  // the key that keeps its earlier value
    };
    // Every row spoils one variable of a good lease. Some are wrong in form, some only in range:
    // 99999999999 is all digits but does not fit in 32 bits.
    const Case cases[] = {
        {"ip", "10.0.0.5; reboot", "wan_ipaddr"},
        {"ip", "-rf", "wan_ipaddr"},
        {"subnet", "255.0.255.0", "wan_netmask"},
        {"router", "$(reboot)", "wan_gateway"},
        {"router", "", "wan_gateway"},
        {"dns", "10.0.0.1 6.6.6.6;reboot", "wan_get_dns"},
        {"domain", "isp.example 6.6.6.6", "wan_get_domain"},
        {"domain", "isp.example;reboot", "wan_get_domain"},
        {"domain", "-x", "wan_get_domain"},
        {"lease", "36x", "wan_lease"},
        {"lease", "99999999999", "wan_lease"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        fresh();
        set({{"wan_proto", "dhcp"}, {c.key, "kept"}});
        // A fresh copy of the good lease for each row; the loop below replaces just the variable
        // under test.
        Env vars = wankit::lease();
        for (auto& [k, v] : vars)
            if (k == c.var) v = c.value;
        // One refused value does not fail the event, unlike a refused interface, which ends it
        // with 22.
        auto r = dhcp_event("bound", vars);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get(c.key), "kept");
        // An empty value is passed over like a missing one, so no refusal is looked for in the
        // log.
        if (*c.value) {
            EXPECT_TRUE(logged(std::string(c.var) + ": refused value"));
        }
        // The rest of the lease still comes up.
        for (auto& [k, v] : vars) {
            if (k == c.var) continue;
            if (k == "ip") {
                EXPECT_EQ(get("wan_ipaddr"), v);
            }
            if (k == "lease") {
                EXPECT_EQ(get("wan_lease"), v);
            }
        }
        std::string all = everything_run();
        EXPECT_EQ(all.find("reboot"), std::string::npos);
        EXPECT_EQ(all.find("6.6.6.6"), std::string::npos);
        // If the file was not written, npos stands in for the search result and the check holds.
        EXPECT_EQ(
            sim.exists("/tmp/resolv.conf") ? sim.read("/tmp/resolv.conf").find("6.6.6.6") : std::string::npos,
            std::string::npos);
    }
}

TEST_F(Dhcpc, AHostileInterfaceIsRefused) {
    set({{"wan_proto", "dhcp"}, {"wan_ipaddr", "kept"}});
    Env vars = wankit::lease();
    // Entry 0 of the helper's lease is the interface, on which everything else in the event
    // depends.
    vars[0].second = "ixp1 -x";
    EXPECT_EQ(dhcp_event("bound", vars).status, 22);
    EXPECT_EQ(get("wan_ipaddr"), "kept");
    EXPECT_TRUE(logged("interface: refused value"));
    // A deconfig for a bad interface name reports 0 all the same, but it must not touch any
    // interface.
    EXPECT_EQ(dhcp_event("deconfig", {{"interface", "../lo"}}).status, 0);
    EXPECT_TRUE(interfaces().empty());
}

TEST_F(Dhcpc, TheLeasesStaticRoutesAreWrittenByTheProgram) {
    set({{"wan_proto", "dhcp"}});
    sim.write("/etc/cidrroute.sh", "#!/bin/sh\n");
    Env vars = wankit::lease();
    // The value is a flat list of pairs, each a destination and its router. The third destination
    // carries a command, so that pair alone must be dropped.
    vars.push_back({"staticroutes", "10.9.0.0/16 10.0.0.1 0.0.0.0/0 10.0.0.1 1.2.3.0/24;reboot 10.0.0.1"});
    vars.push_back({"msstaticroutes", "172.16.0.0/12 10.0.0.3"});
    ASSERT_EQ(dhcp_event("bound", vars).status, 0);
    // The two good pairs keep their order and the msstaticroutes entry follows them. The file is
    // compared whole, so a part of the refused pair would show.
    EXPECT_EQ(sim.read("/tmp/udhcpstaticroutes"),
        "#!/bin/sh\n"
        "ip route add 10.9.0.0/16 via 10.0.0.1 dev ixp1\n"
        "ip route add 0.0.0.0/0 via 10.0.0.1 dev ixp1\n"
        "ip route add 172.16.0.0/12 via 10.0.0.3 dev ixp1\n");
    EXPECT_TRUE(logged("staticroutes: refused route"));
    // The script runs with the file name only, from an argument vector.
    EXPECT_TRUE(ran("/etc/cidrroute.sh /tmp/udhcpstaticroutes"));
    // No shell command line may mention the script, because there the text of a route could be
    // read as a command.
    for (auto& line : scenario::shells(sim)) EXPECT_EQ(line.find("cidrroute"), std::string::npos) << line;

    // A lease without routes leaves no file to be run, planted or old.
    sim.write("/tmp/udhcpstaticroutes", "reboot\n");
    ASSERT_EQ(dhcp_event("bound", wankit::lease("10.0.0.7")).status, 0);
    EXPECT_FALSE(sim.exists("/tmp/udhcpstaticroutes"));
    EXPECT_FALSE(ran("/etc/cidrroute.sh /tmp/udhcpstaticroutes"));
}

TEST_F(Dhcpc, PptpOverDhcpKeepsTheTransportApart) {
    set({{"wan_proto", "pptp"}, {"pptp_use_dhcp", "1"}, {"wan_netmask", "255.255.0.0"},
        {"pptp_server_name", "10.0.0.77"}});
    auto r = dhcp_event("bound", wankit::lease());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("wan_ipaddr"), "10.0.0.5");
    EXPECT_EQ(get("wan_netmask"), "255.255.0.0");
    EXPECT_EQ(get("pptp_server_ip"), "10.0.0.77");
    // The DHCP gateway is put aside here because the tunnel will bring its own. The ip-down hook
    // later takes it from this key to restore the default route.
    EXPECT_EQ(get("wan_gateway_buf"), "10.0.0.1");
    EXPECT_EQ(get("dhcpc_done"), "1");
    auto ifs = interfaces();
    EXPECT_NE(std::find(ifs.begin(), ifs.end(), "addr ixp1 10.0.0.5 255.255.255.0"), ifs.end());
    EXPECT_EQ(routes(),
        (Words{"add ixp1 10.0.0.1 10.0.0.1 255.255.255.255", "add ixp1 10.0.0.2 10.0.0.1 255.255.255.255",
            "add ixp1 0.0.0.0 10.0.0.1 0.0.0.0", "add ixp1 10.0.0.77 10.0.0.1 255.255.0.0"}));
    // The transport alone does not make the WAN: its services must not be restarted before the
    // tunnel is up.
    EXPECT_FALSE(wan_done_ran());
}

TEST_F(Dhcpc, HeartbeatDeletesRoutesBoundedly) {
    struct Case {
        const char* name;
        int default_routes;  // default routes on the WAN port before the event
        size_t deletions;
    };
    // Deletions go on until 11 have failed; a table that never runs dry
    // (a kernel that keeps answering) stops at the bound.
    const Case cases[] = {{"no routes", 0, 11}, {"more routes than the bound", 80, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set({{"wan_proto", "heartbeat"}});
        std::string table =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        for (int i = 0; i < c.default_routes; i++)
            table += "ixp1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        sim.write("/proc/net/route", table);
        auto r = dhcp_event("bound", wankit::lease());
        ASSERT_EQ(r.status, 0) << r.err;
        auto rs = routes();
        size_t dels = std::count_if(rs.begin(), rs.end(), [](auto& s) { return s.rfind("del ", 0) == 0; });
        EXPECT_EQ(dels, c.deletions);
        // The new default route must still be added afterwards, also when old routes were left in
        // the table.
        EXPECT_NE(std::find(rs.begin(), rs.end(), "add ixp1 0.0.0.0 10.0.0.1 0.0.0.0"), rs.end());
        EXPECT_FALSE(wan_done_ran());
    }
}

TEST_F(Dhcpc, TheIptvInstance) {
    set({{"wan_proto", "pppoe"}});
    sim.write("/etc/cidrroute.sh", "#!/bin/sh\n");
    Env vars{{"interface", "ixp1.0008"}, {"ip", "10.8.0.5"}, {"subnet", "255.255.255.0"},
        {"staticroutes", "239.0.0.0/8 10.8.0.1"}};
    // All three events are handled alike here. That differs from the main client, whose update
    // touches no interface.
    for (const char* event : {"bound", "renew", "update"}) {
        SCOPED_TRACE(event);
        auto r = dhcp_event(event, vars, "udhcpc_tv");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get("tvnicaddr"), "10.8.0.5");
        EXPECT_TRUE(ran("ifconfig ixp1.0008 10.8.0.5 netmask 255.255.255.0 broadcast 10.8.0.255 multicast"));
        EXPECT_TRUE(ran("/etc/cidrroute.sh /tmp/tvrouting"));
        EXPECT_EQ(
            sim.read("/tmp/tvrouting"), "#!/bin/sh\nip route add 239.0.0.0/8 via 10.8.0.1 dev ixp1.0008\n");
        EXPECT_FALSE(wan_done_ran());
    }
    // Entry 1 is the address in the list above. With a bad one the event still reports 0, but the
    // interface is not configured.
    vars[1].second = "10.8.0.5 -x";
    ASSERT_EQ(dhcp_event("bound", vars, "udhcpc_tv").status, 0);
    EXPECT_FALSE(ran_starting("ifconfig"));
}

}  // namespace

namespace {

// The WAN priority of a VLAN WAN: the router's own traffic in 802.1p class
// 6, each rule deleted before it is added, the mark set and matched with
// its mask so that the QoS marks in the low bits stay.
TEST_F(Dhcpc, TheWanPriorityOfAVlanWan) {
    set({{"wan_proto", "dhcp"}, {"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"ipv6_enable", "1"}});
    run({"wan_boot", "start"});
    // Only the three programs that set priorities are collected, in the order they ran; the rest
    // of the WAN start is left out.
    Words marking;
    for (auto& p : programs())
        if (p.rfind("vconfig ", 0) == 0 || p.rfind("iptables ", 0) == 0 || p.rfind("ip6tables ", 0) == 0)
            marking.push_back(p);
    // vconfig takes the packet priority and then the 802.1p class. Priority 0 leaves as class 6,
    // and priority 1, which the CLASSIFY rules set with 0:1, leaves as class 0.
    Words expected{"vconfig set_egress_map vlan2 0 6", "vconfig set_egress_map vlan2 1 0"};
    for (const char* prog : {"iptables", "ip6tables"})
        for (const char* rule : {"PREROUTING -i vlan2 -j MARK --set-mark 0x100000/0x100000",
                 "POSTROUTING -o vlan2 -j MARK --set-mark 0x100000/0x100000",
                 "POSTROUTING -m mark --mark 0x100000/0x100000 -j CLASSIFY --set-class 0:1"})
            for (const char* op : {"-D", "-A"})
                expected.push_back(std::string(prog) + " -t mangle " + op + " " + rule);
    // DHCPv6 requests go back to priority 0 and so to class 6. CLASSIFY does not end the walk
    // through the chain, so this rule has to come after the general one to have the last word.
    for (const char* op : {"-D", "-A"})
        expected.push_back(std::string("ip6tables -t mangle ") + op +
                           " POSTROUTING -o vlan2 -p udp --dport 547 -j CLASSIFY "
                           "--set-class 0:0");
    // The firewall the WAN start builds first marks the same way (its
    // IPv4 rules go in its rule text); the client's marking is what
    // follows the last egress map.
    size_t last = 0;
    for (size_t i = 0; i < marking.size(); i++)
        if (marking[i] == expected[0]) last = i;
    Words ours;
    // The mark is searched for as well as the port, because the rule that matches on the mark does
    // not name vlan2.
    for (size_t i = last; i < marking.size(); i++)
        if (marking[i].find("vlan2") != std::string::npos || marking[i].find("0x100000") != std::string::npos)
            ours.push_back(marking[i]);
    EXPECT_EQ(ours, expected);

    // Not a VLAN, or the setting off: nothing.
    for (const auto& kv : std::vector<std::map<std::string, std::string>>{
             {{"wan_ifname", "ixp1"}}, {{"wan_ifname", "vlan2"}, {"wan_priority", "0"}}}) {
        fresh();
        set({{"wan_proto", "dhcp"}, {"wan_priority", "1"}});
        set(kv);
        // The row's settings were laid over the defaults just above, so each row switches off one
        // of the two conditions: the VLAN port or the setting.
        run({"wan_boot", "start"});
        EXPECT_FALSE(ran_starting("vconfig"));
    }
}

}  // namespace
