// The simulated router of the QoS service tests: a board whose imq module
// makes imq0 and imq1, a store of a shaped WAN, and readers for the
// commands a start or a stop ran.
//
// The scenarios run with qos_batch=0 (every command its own process, the
// batches' reference), so that the trace holds each tc and iptables command
// in order, between the interface calls and the module loads it belongs
// with.  The batched form of the same run is the library's to check.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qos/qos.h"
#include "scenario.h"
#include "testkit.h"

namespace qoskit {

using Words = std::vector<std::string>;
using Store = std::vector<std::pair<std::string, std::string>>;

inline void add_interface(const testkit::SimDir& sim, const std::string& name, bool bridge = false) {
    std::string d = "/sys/class/net/" + name + "/";
    sim.write(d + "address", "00:90:4c:00:00:0" + std::to_string(name.size() % 10) + "\n");
    sim.write(d + "mtu", "1500\n");
    sim.write(d + "tx_queue_len", "1000\n");
    sim.write(d + "flags", name == "lo" ? "0x9\n" : "0x1003\n");
    sim.write(d + "operstate", "up\n");
    if (bridge) sim.write(d + "bridge/stp_state", "0\n");
}

// The LAN bridge br0 with ixp0 and wlan0, the WAN port ixp1 with
// 10.0.0.2/24, a second port eth1; the imq module makes imq0 and imq1.
inline void make_board(const testkit::SimDir& sim) {
    for (const char* n : {"lo", "ixp0", "ixp1", "wlan0", "eth1"}) add_interface(sim, n);
    add_interface(sim, "br0", true);
    sim.write("/sys/class/net/ixp1/ipv4", "10.0.0.2 255.255.255.0\n");
    sim.write("/.sim/module_effects", "imq net imq0\nimq net imq1\n");
    sim.write("/proc/modules", "");
    sim.write("/proc/sys/net/core/default_qdisc", "pfifo_fast\n");
    sim.write("/tmp/.keep", "");
}

// A WAN-mode QoS on the DHCP WAN ixp1, commands run one by one.
inline Store base_store() {
    return {{"wshaper_enable", "1"}, {"wshaper_dev", "WAN"}, {"wshaper_uplink", "1000"},
        {"wshaper_downlink", "8000"}, {"qos_type", "0"}, {"svqos_aqd", "sfq"}, {"wan_proto", "dhcp"},
        {"wan_ifname", "ixp1"}, {"wan_ipaddr", "10.0.0.2"}, {"wan_netmask", "255.255.255.0"},
        {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"}, {"ipv6_enable", "0"},
        {"tcp_congestion_control", "westwood"}, {"qos_batch", "0"}, {"svqos_macs", ""}, {"svqos_ips", ""},
        {"svqos_devs", ""}, {"svqos_svcs", ""}, {"svqos_pkts", ""}};
}

inline void put_store(const testkit::SimDir& sim, const Store& store) {
    Words args = {"set"};
    for (const auto& kv : store) args.push_back(kv.first + "=" + kv.second);
    auto r = testkit::nvram(sim, args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A store with some keys changed or added.
inline Store with(Store store, const Store& changes) {
    for (const auto& [k, v] : changes) {
        bool found = false;
        for (auto& kv : store)
            if (kv.first == k) {
                kv.second = v;
                found = true;
            }
        if (!found) store.emplace_back(k, v);
    }
    return store;
}

// A prepared folder: the board and the store.
inline void prepare(const testkit::SimDir& sim, const Store& store) {
    make_board(sim);
    put_store(sim, store);
}

inline std::string join(const Words& w, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < w.size(); i++) s += (i > from ? " " : "") + w[i];
    return s;
}

// One line per effect, in order: "exec ARGV...", "write PATH DATA",
// "shell LINE", "if NAME flags|mtu|txqlen VALUE"; the store and the trace's own lines
// are left out.
inline Words effects(const testkit::SimDir& sim) {
    Words out;
    for (const auto& e : sim.trace()) {
        std::string op = e.value("op", "");
        if (op == "exec") out.push_back("exec " + join(e["argv"].get<Words>()));
        else if (op == "write") out.push_back("write " + e.value("path", "") + " " + e.value("data", ""));
        else if (op == "shell") out.push_back("shell " + e.value("cmd", ""));
        else if (op == "if_flags")
            out.push_back("if " + e.value("ifname", "") + " flags " + std::to_string(e.value("flags", 0)));
        else if (op == "if_mtu")
            out.push_back("if " + e.value("ifname", "") + " mtu " + std::to_string(e.value("mtu", 0)));
        else if (op == "if_txqlen")
            out.push_back("if " + e.value("ifname", "") + " txqlen " + std::to_string(e.value("txqlen", 0)));
    }
    return out;
}

// The commands of one program ("tc", "iptables", ...) without the program.
inline Words commands(const testkit::SimDir& sim, const std::string& program) {
    Words out;
    for (const auto& argv : scenario::execs(sim))
        if (!argv.empty() && argv[0] == program) out.push_back(join(argv, 1));
    return out;
}

// The mangle rules the IPv4 (or IPv6) commands added or made: "-A ...",
// "-I ...", "-N ...", without "-t mangle"; the deletes (repeated until one
// fails, which in simulation none does) are left out.
inline Words mangle(const testkit::SimDir& sim, bool v6 = false) {
    Words out;
    for (const auto& c : commands(sim, v6 ? "ip6tables" : "iptables"))
        if (c.rfind("-t mangle ", 0) == 0 && c.rfind("-t mangle -D ", 0) != 0) out.push_back(c.substr(10));
    return out;
}

inline bool has(const Words& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

inline int count(const Words& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

// Lines that contain part.
inline Words grep(const Words& lines, const std::string& part) {
    Words out;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
}

inline bool logged(const testkit::SimDir& sim, const std::string& part) {
    for (const auto& l : scenario::log_lines(sim))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// "service qos OP" on a trace of its own.
inline testkit::Result run(const testkit::SimDir& sim, const std::string& op = "start") {
    return scenario::service(sim, {"qos", op});
}

}  // namespace qoskit
