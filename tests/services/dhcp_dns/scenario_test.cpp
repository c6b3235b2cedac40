// The built program's DHCP, DNS and IPv6 services on the board of
// sim/board in a fresh simulation folder: each generated file whole, the
// commands run, the store written back, and what hostile values leave.
#include <gtest/gtest.h>

#include <algorithm>

#include "dnskit.h"

namespace {

using dnskit::Settings;
using dnskit::Words;

// Each test sets keys in the store, runs the program through run, then looks in sim at the
// generated files, the store, the log and the recorded commands. gtest builds a new fixture object
// for each test, so nothing carries over from one test to the next. Within one test the settings
// add up: a key keeps its value until it is set again, and several tests rely on that.
class Dhcp : public ::testing::Test {
protected:
    void SetUp() override { dnskit::board(sim); }
    // A failing status is only an EXPECT, so the test goes on and its later checks still report.
    // Tests of a refused start call scenario::service directly instead.
    testkit::Result run(const Words& args) {
        auto r = scenario::service(sim, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // Compares whole argument lists, so one word missing, added or moved makes it false. Other
    // commands may have run as well.
    bool ran(const Words& argv) {
        auto all = scenario::execs(sim);
        return std::find(all.begin(), all.end(), argv) != all.end();
    }
    testkit::SimDir sim;
};

TEST_F(Dhcp, DnsmasqConfigurationOfEachCase) {
    for (const auto& c : dnskit::dnsmasq_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dnskit::generate(sim, c, "dnsmasq", "/tmp/dnsmasq.conf"), c.expected);
        EXPECT_TRUE(ran({"dnsmasq", "-u", "root", "-g", "root", "-C", "/tmp/dnsmasq.conf"}));
        // Every line is an option of ours or a user line that was kept.
        for (const auto& line : testkit::lines_of(sim.read("/tmp/dnsmasq.conf"))) {
            // The comparison above already covers the whole text; these two hold even if an
            // expected text itself contained an injected line. They suit this table only: with
            // dhcpd_usenvram set, the program writes a dhcp-script line of its own.
            EXPECT_EQ(line.find("dhcp-script"), std::string::npos) << line;
            EXPECT_EQ(line.find("/tmp/x"), std::string::npos) << line;
        }
    }
}

// With the PPTP server dnsmasq listens on addresses: the LAN's global IPv6
// address joins them, a link-local one does not.
TEST_F(Dhcp, ListenAddressesWithIpv6) {
    // The tables below have the layout of /proc/net/if_inet6: 32 hex digits of address, then
    // interface index, prefix length, scope and flags, all in hex, and the name. Scope 20 is
    // link-local and 00 is global, so 20010db8000100020000000000000001 with scope 00 becomes
    // 2001:db8:1:2::1.
    dnskit::settings(sim, {{"dhcp_start", "192.168.1.100"}, {"pptpd_enable", "1"}, {"ipv6_enable", "1"}});
    for (auto [table, line] : {std::pair{"fe80000000000000020db9fffe1a2b30 05 40 20 80      br0\n"
                                         "20010db8000100020000000000000001 05 40 00 80      br0\n",
                                   "listen-address=127.0.0.1,192.168.1.1,2001:db8:1:2::1\n"},
             {"fe80000000000000020db9fffe1a2b30 05 40 20 80      br0\n",
                 "listen-address=127.0.0.1,192.168.1.1\n"}}) {
        dnskit::inet6(sim, table);
        run({"dnsmasq", "start"});
        // The option has to be the first line of the file. lines_of drops the line end, so it is
        // put back for the comparison, and at(0) throws if the file came out empty.
        EXPECT_EQ(testkit::lines_of(sim.read("/tmp/dnsmasq.conf")).at(0) + "\n", line);
    }
}

TEST_F(Dhcp, RefusedValuesAreLoggedWithTheirKeys) {
    auto cases = dnskit::dnsmasq_cases();
    auto hostile = std::find_if(
        cases.begin(), cases.end(), [](auto& c) { return std::string(c.name) == "hostile values"; });
    // Stops the test here if the case was renamed, since the next line dereferences the iterator.
    ASSERT_NE(hostile, cases.end());
    dnskit::generate(sim, *hostile, "dnsmasq", "/tmp/dnsmasq.conf");
    // The log shows a line break inside a value as \012, so a value cannot begin a log line of its
    // own. For lists and option text only the refused entry or line is named, not the whole value.
    // The name b,c is refused because a comma separates the fields of a dhcp-host line.
    for (const char* part :
        {"lan_domain: refused home\\012dhcp-script=/tmp/x", "wan_wins: refused", "dnsmasq_addif: refused",
            "dhcp_lease: refused", "static_leases: refused entry 00:11:22:33:44:55=pc",
            "static_leases: refused entry 00:11:22:33:44:57=b,c", "mdhcpd: refused entry eth1>On",
            "dnsmasq_cachesize: refused", "dnsmasq_options: refused line dhcp-script=/tmp/x",
            "dnsmasq_options: refused line   conf-file=/tmp/y", "dnsmasq_options: refused line tftp-root=/",
            "dnsmasq_options: refused line enable-tftp", "dnsmasq_options: refused line conf-script=/bin/sh"})
        EXPECT_TRUE(dnskit::logged(sim, part)) << part;
}

TEST_F(Dhcp, TheClampedRangeIsLogged) {
    // Ten addresses from .250 would end at 250 + 9 = 259, which carries into the next octet and
    // gives 192.168.2.3. The last host address of the LAN's subnet is .254, so the range is cut
    // there.
    dnskit::settings(sim, {{"dhcp_start", "192.168.1.250"}, {"dhcp_num", "10"}});
    run({"dnsmasq", "start"});
    EXPECT_TRUE(dnskit::logged(
        sim, "dnsmasq: br0: DHCP range clamped to the subnet, it ends at 192.168.1.254, not 192.168.2.3"));
}

TEST_F(Dhcp, EnableForcedByTheLanAndDisabledStops) {
    // A LAN with lan_proto dhcp overrides the stored 0: start writes 1 back and commits the store
    // exactly once.
    dnskit::settings(sim, {{"dnsmasq_enable", "0"}, {"lan_proto", "dhcp"}});
    run({"dnsmasq", "start"});
    EXPECT_EQ(scenario::get(sim, "dnsmasq_enable"), "1");
    EXPECT_EQ(sim.trace_ops("nvram_commit").size(), 1u);

    dnskit::settings(sim, {{"dnsmasq_enable", "0"}, {"lan_proto", "static"}});
    // A marker text: it would be replaced if start still generated a configuration while dnsmasq
    // is off.
    sim.write("/tmp/dnsmasq.conf", "old\n");
    // The daemon has to be listed as running, because a stop removes the upstream file only in
    // that case.
    scenario::processes(sim, {"dnsmasq"});
    sim.write("/tmp/resolv.dnsmasq", "nameserver 1.1.1.1\n");
    run({"dnsmasq", "start"});
    EXPECT_EQ(sim.read("/tmp/dnsmasq.conf"), "old\n");
    EXPECT_FALSE(sim.exists("/tmp/resolv.dnsmasq"));
    EXPECT_TRUE(scenario::execs(sim).empty());
}

// The same stop runs twice over the same file, and only the process list differs, so the list
// alone decides whether the file goes.
TEST_F(Dhcp, StopRemovesTheUpstreamFileOnlyWhenDnsmasqRan) {
    sim.write("/tmp/resolv.dnsmasq", "nameserver 1.1.1.1\n");
    run({"dnsmasq", "stop"});
    EXPECT_TRUE(sim.exists("/tmp/resolv.dnsmasq"));
    scenario::processes(sim, {"dnsmasq"});
    run({"dnsmasq", "stop"});
    EXPECT_FALSE(sim.exists("/tmp/resolv.dnsmasq"));
    EXPECT_TRUE(dnskit::logged(sim, "dnsmasq: daemon successfully stopped"));
}

TEST_F(Dhcp, RestartAndClearResolv) {
    dnskit::settings(sim, dnskit::kLan);
    scenario::processes(sim, {"dnsmasq"});
    auto r = scenario::service(sim, {"restart_dns", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The stop comes first in a restart, with signal 15, before dnsmasq is started on the new
    // configuration.
    EXPECT_EQ(scenario::kill_steps(sim).at(0), "killall dnsmasq 15");
    EXPECT_TRUE(ran({"dnsmasq", "-u", "root", "-g", "root", "-C", "/tmp/dnsmasq.conf"}));

    scenario::processes(sim, {"dnsmasq"});
    run({"dns_clear_resolv", "start"});
    // An exact match: the file is left holding a single blank, neither empty nor with a nameserver
    // line.
    EXPECT_EQ(sim.read("/tmp/resolv.conf"), " ");
    EXPECT_EQ(scenario::kill_steps(sim).at(0), "killall dnsmasq 15");
}

TEST_F(Dhcp, LeaseFileOnFlashAndLeasesInTheStore) {
    dnskit::settings(sim, {{"dhcp_start", "192.168.1.100"}, {"dhcpd_usejffs", "1"}});
    // Stands in for a mounted flash file system: the entry in the mount table and the marker file.
    // Both must be there before the start, which is when the lease file's place is written into
    // the configuration.
    sim.write("/proc/mounts", "/dev/mtdblock4 /jffs jffs2 rw 0 0\n");
    sim.write("/jffs/.mounted", "");
    run({"dnsmasq", "start"});
    EXPECT_NE(sim.read("/tmp/dnsmasq.conf").find("dhcp-leasefile=/jffs/dnsmasq.leases\n"), std::string::npos);
    EXPECT_TRUE(sim.exists("/jffs/dnsmasq.leases"));

    // dhcpd_usejffs is still 1 from above, so this start has both settings on. The search text
    // spans two lines, so the script line must directly follow leasefile-ro.
    dnskit::settings(sim, {{"dhcpd_usenvram", "1"}});
    run({"dnsmasq", "start"});
    EXPECT_NE(sim.read("/tmp/dnsmasq.conf").find("leasefile-ro\ndhcp-script=/etc/lease_update.sh\n"),
        std::string::npos);
}

// A static lease whose name is in the hosts file already adds no hosts
// line but still its lease.
TEST_F(Dhcp, StaticLeasesExtendTheHostsFile) {
    dnskit::settings(
        sim, {{"router_name", "gw"}, {"dhcp_start", "192.168.1.100"}, {"static_leasenum", "2"},
                 {"static_leases", "00:11:22:33:44:55=gw=192.168.1.20= 00:11:22:33:44:56=pc=192.168.1.21="}});
    // The stale line must be gone afterwards: the hosts file is written anew, not appended to.
    sim.write("/tmp/hosts", "10.0.0.9\tstale\n");
    run({"dnsmasq", "start"});
    EXPECT_EQ(sim.read("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n192.168.1.21\tpc\n");
    EXPECT_NE(sim.read("/tmp/dnsmasq.conf").find("dhcp-host=00:11:22:33:44:55,gw,192.168.1.20,infinite\n"),
        std::string::npos);
    EXPECT_TRUE(scenario::shells(sim).empty());
}

TEST_F(Dhcp, ChangedStaticLeasesForgetTheirStoredLease) {
    dnskit::settings(sim,
        {{"dhcp_start", "192.168.1.100"}, {"static_leasenum", "1"},
            {"static_leases", "00:11:22:33:44:55=pc=192.168.1.20="}, {"dnsmasq_lease_192.168.1.20", "x"}});
    run({"dnsmasq", "start"});
    // nvram get prints the value and a line end, so a lone line end means that no value is left.
    EXPECT_EQ(testkit::nvram(sim, {"get", "dnsmasq_lease_192.168.1.20"}).out, "\n");
    // Unchanged leases keep it.
    dnskit::settings(sim, {{"dnsmasq_lease_192.168.1.20", "x"}});
    // Only the lease was put back and static_leases is as the first start saw it. Both starts must
    // therefore use the same simulation folder, or the list would count as changed again.
    run({"dnsmasq", "start"});
    EXPECT_EQ(scenario::get(sim, "dnsmasq_lease_192.168.1.20"), "x");
}

// ---------------------------------------------------------------- IPv6

TEST_F(Dhcp, RadvdConfigurationOfEachType) {
    for (const auto& c : dnskit::radvd_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dnskit::generate(sim, c, "radvd", "/tmp/radvd.conf"), c.expected);
        EXPECT_TRUE(ran({"radvd", "-C", "/tmp/radvd.conf"}));
        // Linux passes IPv6 packets between interfaces only with forwarding on. Without it the
        // router would advertise itself and then drop what the hosts send through it.
        EXPECT_EQ(dnskit::written(sim, "/proc/sys/net/ipv6/conf/all/forwarding"), "1");
    }
    // Written as it stands, this value would end the interface block and open a second one. It is
    // refused as a whole; the number at its start is not salvaged.
    EXPECT_TRUE(dnskit::logged(sim, "radvd: ipv6_mtu: refused 1400\\012};\\012interface x"));
    EXPECT_TRUE(dnskit::logged(sim, "radvd: no usable prefix, the prefix section is left out"));
}

TEST_F(Dhcp, RadvdReloadsInPlaceAndStopsWhenOff) {
    dnskit::settings(sim, {{"ipv6_enable", "1"}, {"radvd_enable", "1"}});
    scenario::processes(sim, {"radvd"});
    run({"radvd", "restart"});
    // Signal 1 is SIGHUP, on which radvd reads its configuration again. Comparing the whole list
    // shows that no signal 15 was sent as well, and the empty exec list that no second radvd was
    // started.
    EXPECT_EQ(scenario::kill_steps(sim), (Words{"killall radvd 1"}));
    EXPECT_TRUE(scenario::execs(sim).empty());

    // ipv6_enable is still 1, so it is radvd_enable alone that turns this start into a stop.
    dnskit::settings(sim, {{"radvd_enable", "0"}});
    sim.write("/tmp/var/run/radvd.pid", "500\n");
    run({"radvd", "start"});
    EXPECT_EQ(scenario::kill_steps(sim).at(0), "killall radvd 15");
    EXPECT_FALSE(sim.exists("/tmp/var/run/radvd.pid"));
}

TEST_F(Dhcp, Dhcp6cConfiguration) {
    for (const auto& c : dnskit::dhcp6c_cases()) {
        SCOPED_TRACE(c.name);
        // Generated and started with one and the same file.
        EXPECT_EQ(dnskit::generate(sim, c, "dhcp6c", "/tmp/dhcp6c.conf"), c.expected);
        EXPECT_FALSE(sim.exists("/etc/dhcp6c.conf"));
        EXPECT_TRUE(ran({"dhcp6c", "-c", "/tmp/dhcp6c.conf", "-T", "LL", "ixp1"}));
    }
}

TEST_F(Dhcp, Dhcp6cClearsTheDelegatedStateAndWritesItsDuid) {
    dnskit::settings(sim, {{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}, {"ipv6_prefix", "2001:db8::"},
                              {"ipv6_rtr_addr", "2001:db8::1"}, {"ipv6_get_dns", "2001:db8::53"},
                              {"lan_hwaddr", "00:0D:B9:1A:2B:30"}});
    // Writing any file creates the folder that the DUID file goes into.
    sim.write("/tmp/var/.keep", "");
    run({"dhcp6c", "start"});
    // Values from an earlier delegation must not outlive the start of a new client, which may be
    // given another prefix.
    for (const char* k : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"})
        EXPECT_EQ(testkit::nvram(sim, {"get", k}).out, "\n") << k;
    std::string duid = sim.read("/tmp/var/dhcp6c_duid");
    // Two bytes of length and ten of DUID. The assertion also guards the substr below, which
    // throws on a text shorter than two bytes.
    ASSERT_EQ(duid.size(), 12u);
    // The DUID is type 3 (link-layer address), hardware type 1 (Ethernet) and the six bytes of
    // lan_hwaddr. The length 10 has to be given, because the literal begins with a zero byte and
    // would otherwise end there. The two length bytes are left out of the comparison.
    EXPECT_EQ(duid.substr(2), std::string("\x00\x03\x00\x01\x00\x0d\xb9\x1a\x2b\x30", 10));

    // Not prefix delegation: nothing.
    dnskit::settings(sim, {{"ipv6_typ", "ipv6native"}});
    run({"dhcp6c", "start"});
    EXPECT_TRUE(scenario::execs(sim).empty());
}

TEST_F(Dhcp, Dhcp6cStopReleasesUnlessTold) {
    // On signal 15 dhcp6c can still send a release to the server before it exits. Signal 9 cannot
    // be caught, so the delegation is kept when dhcp6c_norelease is 1.
    for (auto [norelease, signal] : {std::pair{"0", "15"}, std::pair{"1", "9"}}) {
        dnskit::settings(sim, {{"dhcp6c_norelease", norelease}});
        scenario::processes(sim, {"dhcp6c"});
        run({"dhcp6c", "stop"});
        EXPECT_EQ(scenario::kill_steps(sim).at(0), std::string("killall dhcp6c ") + signal);
    }
}

TEST_F(Dhcp, Dhcp6sConfiguration) {
    for (const auto& c : dnskit::dhcp6s_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dnskit::generate(sim, c, "dhcp6s", "/tmp/dhcp6s.conf"), c.expected);
        EXPECT_TRUE(ran({"dhcp6s", "-c", "/tmp/dhcp6s.conf", "br0"}));
    }
    EXPECT_TRUE(dnskit::logged(sim, "dhcp6s: dhcp6s_hosts: refused"));
    EXPECT_TRUE(dnskit::logged(sim, "dhcp6s: no usable ipv6_prefix, the address pool is left out"));
}

TEST_F(Dhcp, CustomConfigurations) {
    // The user's own files, as stored; dhcp6c's only without a program of
    // the user's choosing.
    dnskit::settings(
        sim, {{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}, {"dhcp6c_custom", "1"},
                 {"dhcp6c_conf",
                     "interface ixp1 {\n send ia-pd 0;\n script \"/sbin/dhcp6c-state\";\n"
                     "  script \"/tmp/evil\";\n};\n"},
                 {"dhcp6s_enable", "1"}, {"dhcp6s_custom", "1"}, {"dhcp6s_conf", "interface br0 { };\n"},
                 {"radvd_enable", "1"}, {"radvd_custom", "1"}, {"radvd_conf", "interface br0 { };\n"}});
    run({"dhcp6c", "start"});
    // The text is filtered line by line: the script line naming /sbin/dhcp6c-state stays, the
    // other is dropped, and the rest keeps its blanks and order.
    EXPECT_EQ(sim.read("/tmp/dhcp6c.conf"),
        "interface ixp1 {\n send ia-pd 0;\n script \"/sbin/dhcp6c-state\";\n};\n");
    EXPECT_TRUE(dnskit::logged(sim, "dhcp6c: dhcp6c_conf: refused line   script \"/tmp/evil\";"));
    run({"dhcp6s", "start"});
    EXPECT_EQ(sim.read("/tmp/dhcp6s.conf"), "interface br0 { };\n");
    run({"radvd", "start"});
    EXPECT_EQ(sim.read("/tmp/radvd.conf"), "interface br0 { };\n");
}

// Without a usable LAN interface no IPv6 daemon starts, and the cause is
// logged.
TEST_F(Dhcp, Ipv6DaemonsWithoutALanInterface) {
    dnskit::settings(sim, {{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}, {"dhcp6s_enable", "1"},
                              {"radvd_enable", "1"}, {"lan_ifname", "br0\n};\ninterface eth9"}});
    for (const char* daemon : {"dhcp6c", "dhcp6s", "radvd"}) {
        SCOPED_TRACE(daemon);
        run({daemon, "start"});
        // Each daemon has to log the refusal under its own name, and the line break in the value
        // shows as \012.
        EXPECT_TRUE(dnskit::logged(sim, std::string(daemon) + ": lan_ifname: refused br0\\012};"));
        EXPECT_TRUE(dnskit::logged(sim, std::string(daemon) + " not started: no LAN interface"));
        EXPECT_TRUE(scenario::execs(sim).empty());
    }
}

// The delegated prefix arrives: dhcp6c's script stores the router address,
// the prefix and what the server sent, and restarts radvd and dhcp6s; the
// same event again restarts nothing.
TEST_F(Dhcp, Dhcp6cStateEvent) {
    dnskit::settings(sim, {{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}, {"ipv6_pf_len", "56"},
                              {"radvd_enable", "1"}, {"dhcp6s_enable", "1"}, {"dnsmasq_enable", "0"}});
    // Only the second line may supply the router address: the first is link-local, and the third
    // is global but belongs to the WAN interface ixp1.
    dnskit::inet6(sim,
        "fe80000000000000020db9fffe1a2b30 05 40 20 80      br0\n"
        "20010db8001234560000000000000001 05 40 00 80      br0\n"
        "20010db8ffff00000000000000000009 02 64 00 80     ixp1\n");
    // The lists are checked word by word, so one bad entry does not cost the others: of the three
    // name servers the first and last are stored. The domain also loses its closing dot.
    sim.write("/.sim/env",
        "new_domain_name_servers=2001:db8::53 10.0.0.1;reboot 2001:db8::54\n"
        "new_domain_name=isp.example. $(reboot)\n"
        "new_sip_servers=2001:db8::5060\n");
    auto r = scenario::service(sim, {"dhcp6c_state", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scenario::get(sim, "ipv6_rtr_addr"), "2001:db8:12:3456::1");
    // The router address cut to the 56 bits of ipv6_pf_len: three whole groups make 48 bits, and 8
    // more keep the upper half of the fourth, so 3456 becomes 3400.
    EXPECT_EQ(scenario::get(sim, "ipv6_prefix"), "2001:db8:12:3400::");
    EXPECT_EQ(scenario::get(sim, "ipv6_get_dns"), "2001:db8::53 2001:db8::54");
    EXPECT_EQ(scenario::get(sim, "ipv6_get_domain"), "isp.example");
    EXPECT_EQ(scenario::get(sim, "ipv6_get_sip_servers"), "2001:db8::5060");
    EXPECT_TRUE(dnskit::logged(sim, "dhcp6c: new_domain_name_servers: refused 10.0.0.1;reboot"));
    EXPECT_TRUE(dnskit::logged(sim, "dhcp6c: new_domain_name: refused $(reboot)"));
    EXPECT_TRUE(ran({"radvd", "-C", "/tmp/radvd.conf"}));
    EXPECT_TRUE(ran({"dhcp6s", "-c", "/tmp/dhcp6s.conf", "br0"}));
    // The delegation is a /56, but what is advertised on the LAN is a /64, the size hosts need to
    // form their own addresses. It is the first of the 256 that fit.
    EXPECT_NE(sim.read("/tmp/radvd.conf").find(" prefix 2001:db8:12:3400::/64 \n"), std::string::npos);
    EXPECT_NE(sim.read("/tmp/radvd.conf").find(" RDNSS 2001:db8::53 2001:db8::54{};\n"), std::string::npos);
    // The upstream file gets the new server even though dnsmasq_enable is 0 here.
    EXPECT_NE(sim.read("/tmp/resolv.dnsmasq").find("nameserver 2001:db8::53\n"), std::string::npos);

    r = scenario::service(sim, {"dhcp6c_state", "main"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(scenario::execs(sim).empty());
    EXPECT_TRUE(scenario::kill_steps(sim).empty());
}

TEST_F(Dhcp, Ipv6StartAndStop) {
    sim.write("/proc/sys/net/ipv6/conf/ixp1/accept_ra", "1\n");
    dnskit::settings(sim, {{"ipv6_enable", "1"}});
    run({"ipv6", "start"});
    // With accept_ra at 1 Linux ignores router advertisements once forwarding is on; 2 accepts
    // them all the same, which a router needs on its WAN side. The stop below puts 1 back.
    EXPECT_EQ(sim.read("/proc/sys/net/ipv6/conf/ixp1/accept_ra"), "2");
    EXPECT_TRUE(dnskit::logged(sim, "ipv6: successfully started"));
    run({"ipv6", "stop"});
    EXPECT_EQ(sim.read("/proc/sys/net/ipv6/conf/ixp1/accept_ra"), "1");
    EXPECT_TRUE(dnskit::logged(sim, "ipv6: successfully stopped"));
    // Never a shell line.
    EXPECT_TRUE(scenario::shells(sim).empty());

    dnskit::settings(sim, {{"ipv6_enable", "0"}});
    run({"ipv6", "start"});
    EXPECT_TRUE(scenario::execs(sim).empty());
}

// ---------------------------------------------------------------- forwarder

// The fields of each line of dhcp-fwd.conf, as the forwarder's grammar has
// them: a keyword and its fixed number of words.
Words grammar_errors(const std::string& text) {
    // The counts include the keyword itself: "ulimit core 0" is 3 and an if line with its name and
    // three flags is 5.
    const std::vector<std::pair<std::string, size_t>> keywords = {{"user", 2}, {"group", 2}, {"chroot", 2},
        {"logfile", 2}, {"loglevel", 2}, {"pidfile", 2}, {"ulimit", 3}, {"if", 5}, {"name", 3},
        {"server", 3}};
    Words errors;
    for (const auto& line : testkit::lines_of(text)) {
        Words w;
        size_t i = 0;
        // Splits at runs of blanks and tabs, so the two tabs in "user\t\troot" still give two
        // words. At the last word e is npos: substr then takes the rest of the line, and the next
        // search from npos finds nothing and ends the loop.
        while ((i = line.find_first_not_of(" \t", i)) != std::string::npos) {
            size_t e = line.find_first_of(" \t", i);
            w.push_back(line.substr(i, e - i));
            i = e;
        }
        // The test for an empty w comes before w[0]. A blank line therefore matches no keyword and
        // is reported as an error.
        auto k = std::find_if(
            keywords.begin(), keywords.end(), [&](auto& kw) { return !w.empty() && kw.first == w[0]; });
        // k is tested against end() first, since k->second may not be read there.
        if (k == keywords.end() || w.size() != k->second) errors.push_back(line);
        else if (w[0] == "if")
            for (size_t f = 2; f < 5; f++)
                if (w[f] != "true" && w[f] != "false") errors.push_back(line);
    }
    return errors;
}

TEST_F(Dhcp, ForwarderConfiguration) {
    // Everything up to the LAN interface is the same for each case; only the upstream line between
    // head and tail changes. The first two flags of br0 are true and false and those of the
    // upstream the reverse, because clients are on the LAN side and servers on the other.
    const std::string head =
        "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\nlogfile\t\t/tmp/"
        "dhcp-fwd.log\nloglevel\t1\n"
        "pidfile\t\t/var/run/dhcp-fwd.pid\nulimit core\t0\nulimit stack\t64K\nulimit data\t32K\n"
        "ulimit rss\t200K\nulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\nif\tbr0\ttrue\tfalse\ttrue\n";
    const std::string tail = "name\tbr0\tws-c\nserver\tip\t10.0.0.1\n";
    struct Case {
        const char* name;
        Settings settings;
        std::string upstream;
    };
    const Settings on = {{"dhcpfwd_enable", "1"}, {"dhcpfwd_ip", "10.0.0.1"}};
    const Case cases[] = {
        {"DHCP WAN", {}, "ixp1"},
        {"PPPoE", {{"wan_proto", "pppoe"}}, "ppp0"},
        {"a wireless station WAN", {{"wlan0_mode", "sta"}}, "wlan0"},
        {"the upstream set", {{"wan_proto", "pppoe"}, {"dhcpfwd_ifname", "eth2"}}, "eth2"},
        {"a hostile upstream", {{"dhcpfwd_ifname", "eth2\nserver\tip\t6.6.6.6"}}, "ixp1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new folder a case would inherit the keys of the one before, such as
        // wan_proto=pppoe. SetUp ran only once, so the board has to be laid out again too.
        sim.renew();
        dnskit::board(sim);
        if (std::string(c.name) == "a wireless station WAN") dnskit::radio(sim);
        dnskit::settings(sim, on);
        // Applied after the common settings, so that a case can override them.
        dnskit::settings(sim, c.settings);
        run({"dhcpfwd", "start"});
        std::string text = sim.read("/tmp/dhcp-fwd/dhcp-fwd.conf");
        // The refused upstream falls back to ixp1, as if dhcpfwd_ifname were not set, and its
        // second line adds no server.
        EXPECT_EQ(text, head + "if\t" + c.upstream + "\tfalse\ttrue\ttrue\n" + tail);
        EXPECT_EQ(grammar_errors(text), Words{});
        EXPECT_EQ(scenario::get(sim, "lan_proto"), "static");
        EXPECT_TRUE(ran({"dhcpfwd", "-c", "/tmp/dhcp-fwd/dhcp-fwd.conf"}));
    }
    // The grammar check itself catches a line with a field too many.
    EXPECT_EQ(grammar_errors("if\tbr0\ttrue\tfalse\ttrue\tx\n").size(), 1u);
}

TEST_F(Dhcp, ForwarderNotStarted) {
    struct Case {
        const char* name;
        Settings settings;
        const char* lan_proto;
    };
    // lan_proto tells how far the start came: it ends as static for the bridge and the refused
    // server, although no forwarder runs, but stays dhcp when the forwarder is disabled.
    const Case cases[] = {
        {"a client bridge", {{"wlan0_mode", "wet"}, {"dhcpfwd_enable", "1"}, {"dhcpfwd_ip", "10.0.0.1"}},
            "static"},
        {"disabled", {{"dhcpfwd_enable", "0"}}, "dhcp"},
        {"a hostile server", {{"dhcpfwd_enable", "1"}, {"dhcpfwd_ip", "10.0.0.1\nserver\tip\t6.6.6.6"}},
            "static"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.renew();
        dnskit::board(sim);
        dnskit::radio(sim);
        dnskit::settings(sim, c.settings);
        // Called without run, which would demand status 0; what counts here is that neither a
        // process nor a configuration results.
        scenario::service(sim, {"dhcpfwd", "start"});
        EXPECT_FALSE(ran({"dhcpfwd", "-c", "/tmp/dhcp-fwd/dhcp-fwd.conf"}));
        EXPECT_FALSE(sim.exists("/tmp/dhcp-fwd/dhcp-fwd.conf"));
        EXPECT_EQ(scenario::get(sim, "lan_proto"), c.lan_proto);
    }
}

}  // namespace
