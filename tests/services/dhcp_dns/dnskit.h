// What the DHCP, DNS and IPv6 tests share: the board of sim/board in a
// fresh simulation folder, settings in one call, the log lines, and the
// cases whose generated files the scenario tests compare and the real
// daemons judge (peer_test.cpp).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scenario.h"

namespace dnskit {

using scenario::Words;
using Settings = std::map<std::string, std::string>;

// Turns router settings into the configuration files of dnsmasq, radvd, dhcp6c and dhcp6s in a
// simulated root, and pairs each set of settings with the exact text expected. The case functions
// build lists of FileCase, and generate() takes one case through a renewed simulation, the board,
// the settings and the service start, then hands back the file. What a run leaves behind lives in
// the SimDir the caller passes in. The board is copied over whatever the folder holds, so it has
// to come before settings and interface files. Other helpers add simulated interfaces or look into
// the log and the trace after a run.
inline void board(const testkit::SimDir& sim) {
    // Links are copied as links, so they are not followed to whatever they name on the host.
    // overwrite_existing lets the board land on a folder that already holds some of its files;
    // without it the copy throws at the first regular file that exists.
    std::filesystem::copy(SIM_BOARD, sim.root(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
            std::filesystem::copy_options::overwrite_existing);
}

// The radio phy0 and its interface wlan0.
inline void radio(const testkit::SimDir& sim) {
    sim.write("/sys/class/ieee80211/phy0/index", "0\n");
    // The spelled-out std::pair gives the list its element type, two const char pointers; the bare
    // braces after it have no type to deduce from and convert to that one. The values describe an
    // interface that is down: flags 0x1002 has the lowest bit, IFF_UP on Linux, clear, in step
    // with operstate.
    for (auto [f, v] : {std::pair{"address", "00:0d:b9:1a:2c:40\n"}, {"mtu", "1500\n"}, {"flags", "0x1002\n"},
             {"tx_queue_len", "1000\n"}, {"operstate", "down\n"}, {"phy80211/name", "phy0\n"}})
        sim.write(std::string("/sys/class/net/wlan0/") + f, v);
}

inline void settings(const testkit::SimDir& sim, const Settings& kv) {
    // An empty map ends here, so the set command is not run without a pair.
    if (kv.empty()) return;
    Words args{"set"};
    // Each pair becomes one word of the argument list, so the line breaks and blanks in the
    // hostile values stay part of the value. The map hands the pairs over sorted by key, not in
    // the order a case lists them.
    for (auto& [k, v] : kv) args.push_back(k + "=" + v);
    auto r = testkit::nvram(sim, args);
    // A failed ASSERT leaves only this function, which must return void for it to compile. The
    // caller runs on with the failure recorded.
    ASSERT_EQ(r.status, 0) << r.err;
}

inline bool logged(const testkit::SimDir& sim, const std::string& part) {
    // A plain substring match within one line: text that spans two log lines is not found, and an
    // empty part matches as soon as there is one line.
    for (const auto& l : scenario::log_lines(sim))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The data of the last write the trace recorded for a path ("" if none).
inline std::string written(const testkit::SimDir& sim, const std::string& path) {
    std::string data;
    // Every match replaces the one before, which is how the last write wins. A write recorded
    // without data also yields "", so the result alone does not tell it from no write at all.
    for (auto& e : sim.trace_ops("write"))
        if (e.value("path", "") == path) data = e.value("data", "");
    return data;
}

// An IPv6 address of an interface in the simulated /proc/net/if_inet6.
inline void inet6(const testkit::SimDir& sim, const std::string& lines) {
    // The text goes in unchecked, so the caller writes the kernel's own layout: 32 hex digits
    // without colons, then index, prefix length, scope and flags in hex, then the interface name.
    sim.write("/proc/net/if_inet6", lines);
}

// A case of one generated file: settings in, the whole file out.
struct FileCase {
    // Shown by SCOPED_TRACE when a case fails. The pointer is not owned, so it has to be a string
    // literal or something else that outlives the case.
    const char* name;
    // Only what the case sets itself; all other settings stay as the renewed simulation and the
    // board leave them.
    Settings settings;
    // Compared as whole text, so line order and the final newline count. The tests with the real
    // daemons do not use it; they judge the generated file itself.
    std::string expected;
};

// The tail every dnsmasq.conf of the LAN cases ends with.
inline const std::string kDnsmasqTail =
    "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\nstop-dns-rebind\ndhcp-option=252,\"\\n\"\n";

// The LAN's DHCP range of the defaults (192.168.1.100, 50 addresses).
inline const Settings kLan = {{"dhcp_start", "192.168.1.100"}};

inline std::vector<FileCase> dnsmasq_cases() {
    // Fits the cases that serve br0 alone. Cases with other interfaces, listen addresses or a
    // refused LAN interface spell these two lines out.
    const std::string head = "interface=br0\nresolv-file=/tmp/resolv.dnsmasq\n";
    // The dhcp-lease-max after this line is the pool size plus static_leasenum: 50 + 3 = 53. It
    // follows the setting, not the hosts accepted: the static lease case writes two dhcp-host
    // lines and the hostile one a single line, and both expect 53. With dhcp_num and
    // static_leasenum both refused it is 0.
    const std::string dhcp = "dhcp-leasefile=/tmp/dnsmasq.leases\n";
    // The end is start + count - 1: 100 + 50 - 1 = 149, and for eth1 20 + 30 - 1 = 49. Start 250
    // with 10 addresses would reach 259 and is cut to 254, the last host of the /24. A start
    // outside the subnet or a refused one drops the line, while the lease maximum stays.
    const std::string range = "dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m\n";
    // Option 3 names the gateway, one line for each served interface. In the case of several
    // interfaces eth2 is Off and keeps this line but gets no range, and eth3, which has no address
    // set, appears nowhere.
    const std::string opt3 = "dhcp-option=br0,3,192.168.1.1\n";
    // Expected when dnsmasq_cachesize is unset or refused. It gives way to the user's own
    // cache-size line in dnsmasq_options, so the file holds just one.
    const std::string cache = "cache-size=1500\n";
    return {
        {"plain", kLan, head + dhcp + "dhcp-lease-max=50\n" + opt3 + range + kDnsmasqTail + cache},
        {"static leases",
            {{"dhcp_start", "192.168.1.100"}, {"static_leasenum", "3"}, {"lan_domain", "home.lan"},
                {"dhcp_domain", "lan"},
                {"static_leases",
                    "00:11:22:33:44:55=printer=192.168.1.20=60 00:11:22:33:44:56=nas=192.168.1.21= "
                    "00:11:22:33:44:57==192.168.1.22= 00:11:22:33:44:58=late=192.168.1.23="}},
            head + "domain=home.lan\n" + dhcp + "dhcp-lease-max=53\n" + opt3 + range +
                "dhcp-host=00:11:22:33:44:55,printer,192.168.1.20,60m\n"
                "dhcp-host=00:11:22:33:44:56,nas,192.168.1.21,infinite\n" +
                kDnsmasqTail + cache},
        {"several DHCP interfaces",
            {{"dhcp_start", "192.168.1.100"}, {"mdhcpd_count", "3"},
                {"mdhcpd", "eth1>On>20>30>120 eth2>Off>5>10 eth3>On>5>10>60"}, {"eth1_ipaddr", "10.1.0.1"},
                {"eth1_netmask", "255.255.255.0"}, {"eth2_ipaddr", "10.2.0.1"},
                {"eth2_netmask", "255.255.0.0"}},
            "interface=br0,eth1,eth2\nresolv-file=/tmp/resolv.dnsmasq\n" + dhcp + "dhcp-lease-max=90\n" +
                opt3 + "dhcp-option=eth1,3,10.1.0.1\ndhcp-option=eth2,3,10.2.0.1\n" + range +
                "dhcp-range=eth1,10.1.0.20,10.1.0.49,255.255.255.0,120m\n" + kDnsmasqTail + cache},
        {"no DHCP, the forwarder on", {{"dhcpfwd_enable", "1"}, {"lan_proto", "static"}},
            "interface=\nresolv-file=/tmp/resolv.dnsmasq\n" + kDnsmasqTail + cache},
        {"authoritative, no DNS, upstream servers",
            {{"dhcp_start", "192.168.1.100"}, {"auth_dnsmasq", "1"}, {"dns_dnsmasq", "0"},
                {"wan_dns", "9.9.9.9 bad 1.1.1.1"}, {"wan_get_dns", "1.1.1.1 8.8.8.8"},
                {"wan_wins", "192.168.1.5"}, {"dnsmasq_strict", "1"}, {"wan_domain", "isp.example"}},
            head + "strict-order\ndomain=isp.example\n" + dhcp + "dhcp-lease-max=50\n" + opt3 +
                "dhcp-option=44,192.168.1.5\nport=0\ndhcp-option=6,9.9.9.9,1.1.1.1,8.8.8.8\n"
                "dhcp-authoritative\n" +
                range + kDnsmasqTail + cache},
        {"a range past the subnet is clamped", {{"dhcp_start", "192.168.1.250"}, {"dhcp_num", "10"}},
            head + dhcp + "dhcp-lease-max=10\n" + opt3 +
                "dhcp-range=br0,192.168.1.250,192.168.1.254,255.255.255.0,1440m\n" + kDnsmasqTail + cache},
        {"a range that starts outside the subnet", {{"dhcp_start", "192.168.2.10"}},
            head + dhcp + "dhcp-lease-max=50\n" + opt3 + kDnsmasqTail + cache},
        {"the user's lines",
            {{"dhcp_start", "192.168.1.100"}, {"dnsmasq_options", "cache-size=2000\nlog-queries\n"}},
            head + dhcp + "dhcp-lease-max=50\n" + opt3 + range + kDnsmasqTail +
                "cache-size=2000\nlog-queries\n"},
        {"the switches",
            {{"dhcp_start", "192.168.1.100"}, {"dnssec_proxy", "1"}, {"dnsmasq_rc", "1"},
                {"dnsmasq_add_mac", "1"}, {"dns_redirectdot", "1"}, {"dnsmasq_cachesize", "300"},
                {"dnsmasq_ubnt_telemetry", "1"}},
            head + dhcp + "dhcp-lease-max=50\n" + opt3 + range +
                "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\nproxy-dnssec\ndhcp-rapid-commit\n"
                "stop-dns-rebind\nadd-mac\ndhcp-option=252,\"\\n\"\ncache-size=300\n"
                "server=/trace.svc.ui.com/\nserver=/crash-report.svc.ui.com/\nserver=/sentry.svc.ui.com/\n"
                "server=/trace.ui.com/\nserver=/analytics.ui.com/\nserver=/stats.ui.com/\n"
                "address=/use-application-dns.net/\n"},
        {"hotspot, the LAN not served",
            {{"chilli_enable", "1"}, {"chilli_interface", "wlan0"}, {"dhcpfwd_enable", "1"},
                {"lan_proto", "static"}},
            "interface=wlan0,\nresolv-file=/tmp/resolv.dnsmasq\n" + kDnsmasqTail + cache},
        {"PPTP server: listen addresses",
            {{"dhcp_start", "192.168.1.100"}, {"pptpd_enable", "1"}, {"dnsmasq_addlisten", "10.9.0.1"}},
            "listen-address=127.0.0.1,192.168.1.1,10.9.0.1\nresolv-file=/tmp/resolv.dnsmasq\n" + dhcp +
                "dhcp-lease-max=50\n" + opt3 + range + kDnsmasqTail + cache},
        {"a hostile LAN interface and WAN domain",
            {{"dhcp_start", "192.168.1.100"}, {"lan_ifname", "br0\ndhcp-script=/tmp/x"},
                {"wan_domain", "isp\nconf-file=/tmp/x"}, {"wan_get_domain", "isp.example"}},
            "interface=\nresolv-file=/tmp/resolv.dnsmasq\ndomain=isp.example\n" + kDnsmasqTail + cache},
        {"hostile LAN addresses and range",
            {{"lan_ipaddr", "192.168.1.1\nport=0"}, {"dhcp_start", "192.168.1.100\nconf-dir=/tmp"},
                {"dhcp_num", "5\nuser=x"}, {"static_leasenum", "2\nuser=x"}},
            head + dhcp + "dhcp-lease-max=0\n" + kDnsmasqTail + cache},
        {"a hostile range start", {{"dhcp_start", "192.168.1.100\nconf-dir=/tmp"}},
            head + dhcp + "dhcp-lease-max=50\n" + opt3 + kDnsmasqTail + cache},
        {"hostile listen addresses",
            {{"dhcp_start", "192.168.1.100"}, {"pptpd_enable", "1"},
                {"dnsmasq_addlisten", "10.9.0.1\nuser=x"}, {"eth1_ipaddr", "1.2.3.4\nx"}},
            "listen-address=127.0.0.1,192.168.1.1\nresolv-file=/tmp/resolv.dnsmasq\n" + dhcp +
                "dhcp-lease-max=50\n" + opt3 + range + kDnsmasqTail + cache},
        {"a hostile hotspot interface",
            {{"chilli_enable", "1"}, {"chilli_interface", "wlan0\nconf-dir=/tmp"}, {"dhcpfwd_enable", "1"},
                {"lan_proto", "static"}},
            "interface=,\nresolv-file=/tmp/resolv.dnsmasq\n" + kDnsmasqTail + cache},
        // Hostile values: every one is refused and left out, each line that
        // remains is one of ours.
        {"hostile values",
            {{"dhcp_start", "192.168.1.100"}, {"lan_domain", "home\ndhcp-script=/tmp/x"},
                {"dhcp_domain", "lan"}, {"wan_wins", "1.2.3.4\nconf-file=/tmp/x"},
                {"dnsmasq_addif", "eth9\nuser=nobody"}, {"dhcp_lease", "60\ndhcp-script=/tmp/x"},
                {"static_leasenum", "3"},
                {"static_leases",
                    "00:11:22:33:44:55=pc\ndhcp-script=/tmp/x=192.168.1.20= "
                    "00:11:22:33:44:56=ok=192.168.1.21=60 "
                    "00:11:22:33:44:57=b,c=192.168.1.22="},
                {"mdhcpd_count", "1"}, {"mdhcpd", "eth1>On>20>30>12\nm"}, {"eth1_ipaddr", "10.1.0.1"},
                {"eth1_netmask", "255.255.255.0"}, {"dnsmasq_cachesize", "1\nconf-dir=/tmp"},
                {"dnsmasq_options",
                    "log-queries\ndhcp-script=/tmp/x\n  conf-file=/tmp/y\ntftp-root=/\nenable-tftp\n"
                    "dhcp-luascript=/tmp/l\naddn-hosts=/tmp/h\nuser=root\nlog-facility=/tmp/log\n"
                    "pid-file=/tmp/p\nconf-script=/bin/sh\ndhcp-hostsfile=/tmp/f\nlocal-ttl=5\n"}},
            head + dhcp + "dhcp-lease-max=53\n" + opt3 +
                "dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m\n"
                "dhcp-host=00:11:22:33:44:56,ok,192.168.1.21,60m\n" +
                kDnsmasqTail + cache + "log-queries\nlocal-ttl=5\n"},
    };
}

// radvd.conf of the IPv6 types.
inline std::string radvd_text(const char* managed, const std::string& mtu_line, const std::string& prefix,
    const char* autonomous, const std::string& extra, const std::string& rdnss) {
    // The pieces must fit without separators: prefix ends in "AdvAutonomous " so that the on or
    // off follows it, while mtu_line, extra and rdnss are either empty or whole lines with their
    // newline. The prefix block is closed here in any case, so a file without one, as in the
    // hostile case, cannot be built this way and is written out in full.
    return "interface br0\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n"
           " MaxRtrAdvInterval 10;\n AdvHomeAgentFlag off;\n AdvManagedFlag " +
           std::string(managed) + ";\n AdvOtherConfigFlag on;\n" + mtu_line + prefix +
           std::string(autonomous) + ";\n  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n" + extra +
           " };\n" + rdnss + "};\n";
}

inline std::vector<FileCase> radvd_cases() {
    const Settings on = {{"ipv6_enable", "1"}, {"radvd_enable", "1"}};
    auto with = [&](Settings s) {
        // insert() leaves keys that are already there, so a case's own value wins over the shared
        // one.
        s.insert(on.begin(), on.end());
        return s;
    };
    // Stops in the middle of a line on purpose; radvd_text() appends the on or off.
    const std::string pfx = " prefix 2001:db8:1:2::/64 \n {\n  AdvOnLink on;\n  AdvAutonomous ";
    // With ipv6_mtu empty the link MTU is 1500 for native and 20 less, 1480, for ipv6pd and
    // ipv6in4; a set value such as 1400 is used as it is. If wan_mtu is empty too, the line is
    // left out. Sequential addresses from dhcp6s turn the managed flag on and autonomous off. In
    // the hostile case the MTU and prefix are refused whole, but the resolver list is judged word
    // by word, so 2001:db8::53 survives.
    return {
        {"native", with({{"ipv6_typ", "ipv6native"}, {"ipv6_mtu", ""}, {"ipv6_prefix", "2001:db8:1:2::"}}),
            radvd_text("off", " AdvLinkMTU 1500;\n", pfx, "on", "", "")},
        {"delegated prefix, managed, resolvers",
            with({{"ipv6_typ", "ipv6pd"}, {"ipv6_mtu", ""}, {"ipv6_prefix", "2001:db8:1:2::"},
                {"dhcp6s_enable", "1"}, {"dhcp6s_seq_ips", "1"},
                {"ipv6_get_dns", "2001:db8::53 bad 2001:db8::54"}}),
            radvd_text("on", " AdvLinkMTU 1480;\n", pfx, "off", "", " RDNSS 2001:db8::53 2001:db8::54{};\n")},
        {"6to4", with({{"ipv6_typ", "ipv6to4"}, {"ipv6_mtu", "1400"}}),
            radvd_text("off", " AdvLinkMTU 1400;\n",
                " prefix 0:0:0:1::/64 \n {\n  AdvOnLink on;\n  AdvAutonomous ", "on",
                "  Base6to4Interface ixp1;\n", "")},
        {"6in4, no prefix yet", with({{"ipv6_typ", "ipv6in4"}, {"ipv6_mtu", ""}}),
            radvd_text("off", " AdvLinkMTU 1480;\n", " prefix ::/64 \n {\n  AdvOnLink on;\n  AdvAutonomous ",
                "on", "", "")},
        {"no usable MTU", with({{"ipv6_typ", "ipv6in4"}, {"ipv6_mtu", ""}, {"wan_mtu", ""}}),
            radvd_text("off", "", " prefix ::/64 \n {\n  AdvOnLink on;\n  AdvAutonomous ", "on", "", "")},
        {"hostile values",
            with({{"ipv6_typ", "ipv6pd"}, {"ipv6_mtu", "1400\n};\ninterface x"},
                {"ipv6_prefix", "2001:db8::\n};"}, {"ipv6_get_dns", "2001:db8::53\n};"}}),
            "interface br0\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n"
            " MaxRtrAdvInterval 10;\n AdvHomeAgentFlag off;\n AdvManagedFlag off;\n AdvOtherConfigFlag on;\n"
            " RDNSS 2001:db8::53{};\n};\n"},
    };
}

// The interface block stays open here, and dhcp6c_tail() begins with the brace that closes it. Raw
// options belong between the two.
inline const std::string kDhcp6cHead =
    "interface ixp1 {\n send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n script "
    "\"/sbin/dhcp6c-state\";\n";
inline std::string dhcp6c_tail(int sla) {
    // sla is the number of bits between the delegated prefix and a /64: 64 - 56 = 8 for a /56, and
    // 0 for a /64. A refused length such as "48\n" counts as /64, so the hostile case expects 0
    // and not 16.
    return "};\nid-assoc pd 0 {\n prefix-interface br0 {\n  sla-id 0;\n  sla-len " + std::to_string(sla) +
           ";\n };\n};\nid-assoc na 0 { };\n";
}

inline std::vector<FileCase> dhcp6c_cases() {
    const Settings pd = {{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}};
    auto with = [&](Settings s) {
        s.insert(pd.begin(), pd.end());
        return s;
    };
    // The user class is written as hex, a two-byte length and then the bytes, so its line break
    // and brace cannot end the statement: "x\n};" is four bytes and becomes 00:04:78:0A:7D:3B. The
    // authentication and client id values are hex digits already and only gain colons; anything
    // else there, like "xyz", drops the line. The option 6 line appears whenever wan_proto is
    // dhcp_auth.
    return {
        {"a /64", with({}), kDhcp6cHead + dhcp6c_tail(0)},
        {"a /56", with({{"ipv6_pf_len", "56"}}), kDhcp6cHead + dhcp6c_tail(8)},
        {"authenticated DHCP",
            with({{"wan_proto", "dhcp_auth"}, {"dhcp6c_authentication", "0a1b"}, {"dhcp6c_clientid", "0001"},
                {"dhcp6c_vendorclass", "ab"}, {"dhcp6c_userclass", "x\n};"}}),
            kDhcp6cHead +
                "send raw-option 6 00:0b:00:11:00:17:00:18;\nsend raw-option 11 0a:1b;\nsend raw-option 1 "
                "00:01;\n"
                "send raw-option 16 00:00:04:0e:00:02:61:62;\nsend raw-option 15 00:04:78:0A:7D:3B;\n" +
                dhcp6c_tail(0)},
        {"hostile values",
            with({{"wan_proto", "dhcp_auth"}, {"dhcp6c_authentication", "0a\n};"}, {"dhcp6c_clientid", "xyz"},
                {"ipv6_pf_len", "48\n"}}),
            kDhcp6cHead + "send raw-option 6 00:0b:00:11:00:17:00:18;\n" + dhcp6c_tail(0)},
    };
}

inline std::vector<FileCase> dhcp6s_cases() {
    // dnsmasq is off so that the file names the resolver of ipv6_get_dns. With it on, that address
    // is not used, as the case without a resolver shows.
    const Settings on = {{"ipv6_enable", "1"}, {"dhcp6s_enable", "1"}, {"dnsmasq_enable", "0"},
        {"ipv6_get_dns", "2001:db8::53"}};
    auto with = [&](Settings s) {
        // A key the case has set is kept, which lets that case turn dnsmasq_enable back to 1
        // against the shared 0.
        for (auto& kv : on) s.insert(kv);
        return s;
    };
    const std::string head = "option refreshtime 900;\noption domain-name-servers 2001:db8::53;\n";
    // The address-pool line and the pool block stand or fall together with the prefix:
    // 2001:db8:1:2:: gives the range ::1000 to ::ffff below it, and an empty or refused prefix
    // removes both. A domain with a quote is refused because it would end the quoted string, and
    // dhcp6s_hosts is copied only when it holds proper host blocks.
    return {
        {"stateless", with({}), head + "\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
        {"sequential addresses and hosts",
            with({{"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", "2001:db8:1:2::"},
                {"ipv6_get_domain", "home.example"},
                {"dhcp6s_hosts",
                    "host kame {\n\tduid 00:01:00:01:aa:bb;\n\taddress 2001:db8:1:2::5 infinity;\n};"}}),
            head + "option domain-name \"home.example\";\n\ninterface br0 {\n\tallow rapid-commit;\n"
                   "\taddress-pool pool1 30 86400;\n};\npool pool1 {\n \t range 2001:db8:1:2::1000 to "
                   "2001:db8:1:2::ffff;\n};\n\nhost kame {\n\tduid 00:01:00:01:aa:bb;\n\taddress "
                   "2001:db8:1:2::5 infinity;\n};\n"},
        // dnsmasq answers, but the LAN has no IPv6 address to name: no
        // empty "option domain-name-servers;".
        {"no resolver to name", with({{"dnsmasq_enable", "1"}}),
            "option refreshtime 900;\n\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
        {"an empty prefix", with({{"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", ""}}),
            head + "\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
        {"hostile values",
            with({{"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", "2001:db8::\n};"}, {"ipv6_get_domain", "x\"; };"},
                {"dhcp6s_hosts", "};\ninterface eth9 {"}}),
            head + "\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
    };
}

// Runs one case: the board, the settings, `service NAME start`; the file.
inline std::string generate(
    testkit::SimDir& sim, const FileCase& c, const std::string& service, const std::string& path) {
    // Callers pass the same SimDir for case after case; starting anew keeps settings and files of
    // the last case out of this one.
    sim.renew();
    board(sim);
    settings(sim, c.settings);
    auto r = scenario::service(sim, {service, "start"});
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
    // file is still read after a failed start.
    EXPECT_EQ(r.status, 0) << r.err;
    // A missing file and an empty one both give "", so callers that need a file check for empty
    // text.
    return sim.exists(path) ? sim.read(path) : "";
}

}  // namespace dnskit
