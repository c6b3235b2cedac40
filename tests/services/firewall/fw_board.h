// The board and the store settings of the firewall scenarios, shared by the
// simulation tests (golden files) and the real-peer load test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"

namespace fwboard {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Builds a simulated router folder, fills its store and starts the firewall there, so that a test
// can look at the rule text. Scenarios are plain lists of settings laid over a common home router,
// plus one hostile set with values that try to break out of their rule. The build step takes
// settings and flags, not a scenario, so the caller has to turn wan_down into a false wan_address
// itself. The order is fixed: board first, then the store, then the service. A last helper drops
// rule lines that depend on the firmware's own iptables extensions.
struct Scenario {
    std::string name;        // also the golden file's name
    Settings settings;       // on top of the factory defaults
    bool wan_down = false;   // the WAN port has no address (the WAN is not up)
};

// A router with the LAN bridge br0 (ports ixp0, wlan0), the WAN port ixp1,
// a second radio wlan1 kept outside the bridge, and the firmware's iptables
// extensions in /usr/lib/xtables.  The clock stands at Tuesday 2026-12-22
// 14:05 UTC.
inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Writes the interface, kernel setting and clock files into the folder. The addresses given to br0
// and ixp1 are the same as lan_ipaddr and wan_ipaddr in home_router(), so a change to one side
// needs the same change on the other.
inline void make_board(const testkit::SimDir& sim, bool extensions = true, bool wan_address = true) {
    auto iface = [&](const std::string& n, const std::string& flags, const std::string& ipv4) {
        std::string d = "/sys/class/net/" + n + "/";
        sim.write(d + "flags", flags + "\n");
        sim.write(d + "operstate", "up\n");
        sim.write(d + "mtu", "1500\n");
        // An interface without an address gets no ipv4 file at all, rather than an empty one.
        if (!ipv4.empty()) sim.write(d + "ipv4", ipv4 + "\n");
    };
    iface("lo", "0x9", "127.0.0.1 255.0.0.0");
    iface("br0", "0x1003", "192.168.1.1 255.255.255.0");
    sim.write("/sys/class/net/br0/bridge/stp_state", "0\n");
    iface("ixp0", "0x1003", "");
    // With wan_address false the port is still there with its flags and an operstate of up; only
    // its address is missing.
    iface("ixp1", "0x1003", wan_address ? "10.0.0.2 255.255.255.0" : "");
    iface("wlan0", "0x1003", "");
    iface("wlan1", "0x1003", "");
    sim.write("/proc/sys/net/ipv4/ip_forward", "0\n");
    sim.write("/proc/sys/net/ipv4/conf/br0/loop", "0\n");
    sim.write("/proc/sys/net/netfilter/nf_conntrack_helper", "0\n");
    sim.write("/proc/sys/net/core/netdev_max_backlog", "1000\n");
    sim.write("/tmp/.keep", "");
    // A fixed time keeps rules that depend on the weekday or hour the same on every run.
    sim.write("/.sim/now", "1797948300\n");    // 2026-12-22 14:05:00 UTC, a Tuesday
    if (extensions) {
        for (const char* lib : {"libipt_TRIGGER.so", "libxt_webstr.so", "libxt_layer7.so",
                                "libxt_ipp2p.so", "libxt_ndpi.so", "libxt_IMQ.so"})
            sim.write(std::string("/usr/lib/xtables/") + lib, "extension\n");
        // This file's text names both mac options, unlike the placeholder text of the other
        // libraries. With extensions false it is not written either, so the folder then gets no
        // xtables files from here.
        sim.write("/usr/lib/xtables/libxt_mac.so", "mac-source mac-destination\n");
    }
}

// The settings every scenario starts from: a DHCP WAN with its address.
inline Settings home_router() {
    return {{"wan_proto", "dhcp"},    {"wan_ifname", "ixp1"},       {"wan_ipaddr", "10.0.0.2"},
            {"wan_netmask", "255.255.255.0"}, {"wan_gateway", "10.0.0.1"},
            {"lan_ifname", "br0"},    {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"},
            {"wlan1_bridged", "0"},   {"wlan1_ipaddr", "192.168.2.1"},
            {"wlan1_netmask", "255.255.255.0"}};
}

inline Settings with(Settings base, const Settings& more) {
    for (const auto& kv : more) base.push_back(kv);
    return base;
}

inline std::vector<Scenario> scenarios() {
    return {
        {"home", home_router()},
        {"forwards",
         with(home_router(),
              {{"upnp_enable", "1"},
               {"forward_port0", "8000-8010>192.168.1.50:8000:tcp:on:game"},
               {"forward_port1", "5000>192.168.1.51:5001:both:on:phone"},
               {"forward_port2", "6000>192.168.1.52:6000:udp:off:paused"},
               {"forward_port3", "7000>192.168.1.255:7000:tcp:on:broadcast"},
               {"forward_spec",
                "web:on:tcp:80>192.168.1.10:8080 ssh:on:both:2222>192.168.1.11:22<10.20.0.0/16 "
                "admin:on:tcp:8443>192.168.1.1:443 old:off:tcp:21>192.168.1.12:21"},
               {"forward_port",
                "games:on:both:27000:27015>5 paused:off:both:6000:6010>192.168.1.60 "
                "dmzhost:off:tcp:7000:7010>100"},
               {"forward_ip", "one:on:10.0.0.100:192.168.1.70 two:off:10.0.0.101:192.168.1.71"},
               {"dmz_enable", "1"},
               {"dmz_ipaddr", "100"},
               {"port_trigger", "irc:on:tcp:6660:6669:113:113 voip:on:both:5060:5060:10000:10100"},
               {"static_route", "10.50.0.0:255.255.0.0:192.168.1.254:1:br0:1"}})},
        {"remote",
         with(home_router(),
              {{"remote_management", "1"},
               {"http_wanport", "8080"},
               {"remote_ip_any", "0"},
               {"remote_ip", "203.0.113.10 20"},
               {"remote_mgt_ssh", "1"},
               {"sshd_enable", "1"},
               {"sshd_wanport", "2222"},
               {"sshd_port", "22"},
               {"limit_ssh", "1"},
               {"log_level", "1"}})},
        {"router",
         with(home_router(),
              {{"wk_mode", "router"}, {"remote_management", "1"}, {"http_wanport", "0"},
               {"forward_spec", "web:on:tcp:80>192.168.1.10:8080"}})},
        {"services",
         with(home_router(),
              {{"pptpd_enable", "1"}, {"limit_pptp", "1"}, {"pptpd_lockdown", "1"},
               {"openvpn_enable", "1"}, {"openvpn_proto", "udp"}, {"openvpn_port", "1194"},
               {"openvpn_tuntap", "tun"}, {"dr_wan_rx", "1"}, {"dr_lan_rx", "1"},
               {"no_route_if", "wlan1"}, {"ipv6_enable", "1"}, {"wk_mode", "ospf"},
               {"wl0_br1_enable", "1"}, {"wl0_br1_nat", "0"}, {"remote_mgt_telnet", "1"},
               {"telnetd_enable", "1"}, {"telnet_wanport", "2323"}, {"limit_telnet", "1"},
               {"snmpd_enable", "1"}, {"block_snmp", "0"}, {"block_ident", "0"},
               {"no_firewall_if", "wlan0"}, {"dnsmasq_enable", "1"}, {"dns_redirectdot", "1"},
               {"dns_redirect", "1"}, {"log_level", "2"}, {"log_enable", "1"},
               {"log_accepted", "1"}, {"log_dropped", "1"}, {"log_rejected", "1"},
               {"block_wan", "0"}, {"block_multicast", "0"}})},
        {"wandown",
         with(home_router(),
              {{"wan_ipaddr", "0.0.0.0"}, {"wlan1_isolation", "1"}, {"dns_redirect", "1"}}),
         true},
    };
}

// Line breaks, blanks, quotes and option words in every list key the NAT
// section and the INPUT rules read; each good entry beside them must
// survive.
inline Scenario hostile() {
    // Several values carry a line break followed by "-A INPUT -j ACCEPT": copied unchecked into
    // the rule text, that tail would become a rule of its own. Others break an entry in a quieter
    // way, such as the range 7000:6010, whose start lies above its end. Single-value keys like
    // http_wanport and sshd_port have no good entry beside them, so there the whole value is bad.
    // This scenario is not part of scenarios(), so a test has to ask for it by name.
    return {"hostile",
            with(home_router(),
                 {{"upnp_enable", "1"},
                  {"forward_port0", "8000>192.168.1.50:8000:tcp:on:good"},
                  {"forward_port1", "80 -j ACCEPT>192.168.1.50:80:tcp:on:x"},
                  {"forward_port2", "81>192.168.1.50:81\n-A INPUT -j ACCEPT:tcp:on:x"},
                  {"forward_port3", "82>192.168.1.\"50:82:tcp:on:x"},
                  {"forward_port4", "83>192.168.1.50:83:tcp --dport 1:on:x"},
                  {"forward_spec",
                   "good:on:tcp:80>192.168.1.10:8080 "
                   "a:on:tcp:80\n-A INPUT -j ACCEPT>192.168.1.10:80 "
                   "b:on:tcp:81>192.168.1.10\r:81 "
                   "c:on:tcp:82>192.168.1.10:82<0.0.0.0/0\" "
                   "d:on:-j:83>192.168.1.10:83 "
                   "e:on:tcp:--dport>192.168.1.10:84"},
                  {"forward_port",
                   "good:on:tcp:6000:6010>192.168.1.60 "
                   "a:on:tcp:6000:6010>192.168.1.60\r "
                   "b:on:tcp:7000:6010>192.168.1.60 "
                   "c:on:tcp:6000:6010>-j "
                   "d:on:tcp:6000:6010>1\""},
                  {"forward_ip",
                   "good:on:10.0.0.100:192.168.1.70 "
                   "bad:on:10.0.0.101:192.168.1.71\r "
                   "bad2:on:-j:ACCEPT"},
                  {"port_trigger",
                   "good:on:tcp:6660:6669:113:113 "
                   "bad:on:tcp:6660:6669:113:--x "
                   "bad2:on:icmp\":1:2:3:4"},
                  {"static_route",
                   "10.50.0.0:255.255.0.0:192.168.1.254:1:br0:1 "
                   "10.60.0.0\r:255.255.0.0:192.168.1.254:1:br0:1 "
                   "-j:ACCEPT:x:1:br0:1"},
                  {"remote_management", "1"},
                  {"http_wanport", "8080 -j ACCEPT"},
                  {"remote_mgt_ssh", "1"},
                  {"sshd_enable", "1"},
                  {"sshd_wanport", "2222"},
                  {"sshd_port", "22\n-A INPUT -j ACCEPT"},
                  {"remote_ip_any", "0"},
                  {"remote_ip", "1.2.3.4 -j ACCEPT"},
                  {"dmz_enable", "1"},
                  {"dmz_ipaddr", "5 -j ACCEPT"},
                  {"wlan1_ipaddr", "192.168.2.1/8\n-A INPUT -j ACCEPT"},
                  {"no_route_if", "wlan1 eth9\";-j"},
                  {"bridges", "br9\"x>On>32768"},
                  {"net.ipv4.tcp_fin_timeout", "40\n1"}})};
}

// Each pair becomes one element, so blanks and line breaks in a value stay within a single
// argument. The order of the settings is kept, which matters for keys that occur twice.
inline std::vector<std::string> set_args(const Settings& settings) {
    std::vector<std::string> args = {"set"};
    for (const auto& kv : settings) args.push_back(kv.first + "=" + kv.second);
    return args;
}

// Prepares the board and the store, runs "service firewall start"; the
// rule text is then in /tmp/.ipt of the folder.
inline void build(const testkit::SimDir& sim, const Settings& settings, bool extensions = true,
                  bool wan_address = true) {
    make_board(sim, extensions, wan_address);
    auto r = testkit::nvram(sim, set_args(settings));
    // A failed ASSERT returns from this function only, which is also why it must return void. The
    // firewall is then not started, but the caller carries on unless it checks for a fatal failure
    // itself.
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = testkit::service(sim, {"firewall", "start"});
    ASSERT_EQ(s.status, 0) << s.err;
}

// The rule text without the lines that need the firmware's own iptables
// extensions (their grammar is checked by the simulation tests).
inline std::string strip_extensions(const std::string& text) {
    // Marks are matched as case-sensitive substrings anywhere in a line, so a line that merely
    // contains such a word, in a chain name for instance, is dropped as well. Of the mac options
    // only --mac-destination counts; rules with --mac-source stay.
    static const char* const marks[] = {"TRIGGER", "webstr", "layer7", "ipp2p", "ndpi", "IMQ",
                                        "--mac-destination"};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        // A last line without a line break still counts and gets one in the result: "A\nB" gives
        // "A\nB\n". Text that already ends in a break gains no extra blank line, because the loop
        // stops once i reaches the size.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        bool ext = false;
        // One mark is enough. From "-A PREROUTING -j IMQ" and "-A INPUT -j DROP" only the second
        // line is kept, in its old place.
        for (const char* m : marks) ext = ext || line.find(m) != std::string::npos;
        if (!ext) out += line + "\n";
        // Steps over the line break. After an unended last line this goes one past the size, which
        // still ends the loop.
        i = end + 1;
    }
    return out;
}

}  // namespace fwboard
