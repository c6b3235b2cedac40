// What the LAN tests share: a bare IXP4xx board with further devices on
// demand, and the state of the simulated network read back from the
// folder (/sys/class/net).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boardkit.h"

namespace lankit {

using scenario::Words;

// A device folder of the network model, down, with its MAC address.
inline void device(const testkit::SimDir& sim, const std::string& name, const std::string& mac) {
    std::string d = "/sys/class/net/" + name + "/";
    sim.write(d + "address", mac + "\n");
    sim.write(d + "mtu", "1500\n");
    sim.write(d + "tx_queue_len", "1000\n");
    sim.write(d + "flags", "0x1002\n");
    sim.write(d + "operstate", "down\n");
}

// A radio: its phy and its interface wlan<N>.
inline void radio(const testkit::SimDir& sim, int n) {
    sim.write("/sys/class/ieee80211/phy" + std::to_string(n) + "/index", std::to_string(n) + "\n");
    device(sim, "wlan" + std::to_string(n), "00:0d:b9:1a:2c:4" + std::to_string(n));
    sim.write("/sys/class/net/wlan" + std::to_string(n) + "/phy80211/name", "phy" + std::to_string(n) + "\n");
}

// The board of boardkit with the kernel settings the LAN start writes.
inline void board(const testkit::SimDir& sim) {
    boardkit::ixp_board(sim);
    for (const char* f : {"bridge-nf-call-arptables", "bridge-nf-call-ip6tables", "bridge-nf-call-iptables"})
        sim.write(std::string("/proc/sys/net/bridge/") + f, "1\n");
    sim.write("/proc/sys/net/ipv4/neigh/default/gc_thresh1", "128\n");
    sim.write("/proc/sys/net/ipv4/neigh/default/gc_interval", "30\n");
}

// An attribute of a device, without its line end ("" when missing).
inline std::string attr(const testkit::SimDir& sim, const std::string& ifname, const std::string& name) {
    std::string path = "/sys/class/net/" + ifname + "/" + name;
    if (!sim.exists(path)) return "";
    std::string v = sim.read(path);
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// The ports of a bridge, sorted.
inline Words ports(const testkit::SimDir& sim, const std::string& bridge) {
    Words out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(sim.path("/sys/class/net/" + bridge + "/brif"), ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline bool is_up(const testkit::SimDir& sim, const std::string& ifname) {
    std::string f = attr(sim, ifname, "flags");
    return !f.empty() && (std::stoul(f, nullptr, 16) & 1);
}

inline bool logged(const testkit::SimDir& sim, const std::string& part) {
    for (const auto& l : scenario::log_lines(sim))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

inline int commits(const testkit::SimDir& sim) {
    return static_cast<int>(sim.trace_ops("nvram_commit").size());
}

// The program runs with these words.
inline bool ran(const testkit::SimDir& sim, const Words& argv) {
    auto all = scenario::execs(sim);
    return std::find(all.begin(), all.end(), argv) != all.end();
}

}  // namespace lankit
