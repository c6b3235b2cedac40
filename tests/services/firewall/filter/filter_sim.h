// The simulated router of the filter scenarios: a board with a LAN bridge,
// its port and a WAN port, the router's xtables directory (so the
// firmware's own extensions are there), a fixed moment, and a store made
// only of the keys a scenario sets (imported whole, so the factory values
// of other services do not enter the rule text).
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ext_grammar.h"
#include "testkit.h"

namespace filtersim {

using Store = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

// Monday 21 December 2026, 05:00 UTC (the scenarios run with TZ=UTC).
inline long long monday_0500() {
    struct tm tm = {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 21;
    tm.tm_hour = 5;
    return static_cast<long long>(timegm(&tm));
}

inline void add_interface(const testkit::SimDir& sim, const std::string& name, bool bridge) {
    std::string d = "/sys/class/net/" + name + "/";
    sim.write(d + "address", "00:90:4c:00:00:0" + std::to_string(name.size() % 10) + "\n");
    sim.write(d + "mtu", "1500\n");
    sim.write(d + "tx_queue_len", "1000\n");
    sim.write(d + "flags", "0x1003\n");
    sim.write(d + "operstate", "up\n");
    if (bridge) sim.write(d + "bridge/stp_state", "0\n");
}

// The board: br0 (LAN bridge), ixp0 (its port), ixp1 (WAN).  With
// extensions, the xtables directory holds the firmware's libraries.
inline void board(const testkit::SimDir& sim, bool extensions = true) {
    add_interface(sim, "br0", true);
    add_interface(sim, "ixp0", false);
    add_interface(sim, "ixp1", false);
    sim.write("/tmp/.keep", "");
    sim.write("/proc/sys/net/ipv4/ip_forward", "0\n");
    sim.write("/proc/modules", "");
    sim.write("/.sim/now", std::to_string(monday_0500()) + "\n");
    const char* stock[] = {"state", "conntrack", "tcp", "udp", "icmp", "mac", "string",
                           "limit", "recent", "pkttype", "TCPMSS", "LOG", "REJECT", "MARK",
                           "CLASSIFY", "TOS", "DNAT", "SNAT", "MASQUERADE"};
    for (const char* n : stock) sim.write(std::string("/usr/lib/xtables/libxt_") + n + ".so", "x");
    if (!extensions) return;
    for (const char* n : {"TRIGGER", "webstr", "layer7", "ipp2p", "ndpi", "IMQ"})
        sim.write(std::string("/usr/lib/xtables/libxt_") + n + ".so", "x");
    // The firmware's mac match knows --mac-destination.
    sim.write("/usr/lib/xtables/libxt_mac.so", std::string("mac-source\0mac-destination\0", 27));
}

// The keys of a router with a static WAN that is up, filter on.
inline Store base_store() {
    return {
        {"lan_ifname", "br0"},          {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"}, {"wan_proto", "static"},
        {"wan_ifname", "ixp1"},         {"wan_ipaddr", "10.0.0.2"},
        {"wan_netmask", "255.255.255.0"}, {"wan_gateway", "10.0.0.1"},
        {"wk_mode", "gateway"},         {"filter", "on"},
        {"log_level", "0"},             {"block_wan", "1"},
        {"block_ident", "1"},           {"block_snmp", "1"},
        {"block_loopback", "1"},        {"block_multicast", "1"},
        {"ixp0_bridged", "1"},          {"pptp_pass", "1"},
        {"l2tp_pass", "1"},             {"ipsec_pass", "1"},
        {"remote_management", "0"},     {"sshd_port", "22"},
        {"http_wanport", "8080"},       {"ipv6_enable", "0"},
    };
}

inline void import_store(const testkit::SimDir& sim, const Store& store) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : store) j[k] = v;
    sim.write("/.sim/store.json", j.dump());
    // The path is the router's: the tool runs in the simulation.
    auto r = testkit::nvram(sim, {"import", "/.sim/store.json"});
    ASSERT_EQ(r.status, 0) << r.err;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// The text less the lines that need the firmware's own extensions.
inline std::string strip_extensions(const std::string& text) {
    std::string out;
    for (const auto& l : lines(text))
        if (!extgrammar::uses_extension(l)) out += l + "\n";
    return out;
}

// "tag: msg" of every system-log line.
inline Words log_lines(const testkit::SimDir& sim) {
    Words out;
    for (auto& e : sim.trace_ops("syslog")) out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
    return out;
}

inline std::vector<Words> execs(const testkit::SimDir& sim, const std::string& program = "") {
    std::vector<Words> out;
    for (auto& e : sim.trace_ops("exec")) {
        Words argv = e["argv"].get<Words>();
        if (program.empty() || argv[0] == program) out.push_back(argv);
    }
    return out;
}

}  // namespace filtersim
