// Helpers of the board scenarios: a bare IXP4xx board in a simulation
// folder, and the trace reduced to one readable line per effect.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "scenario.h"

namespace boardkit {

using scenario::Words;

inline std::string joined(const Words& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// The two built-in ports, loopback, an empty module list and the kernel
// settings the boot services write.
inline void ixp_board(const testkit::SimDir& sim) {
    for (const char* i : {"ixp0", "ixp1", "lo"}) {
        std::string d = std::string("/sys/class/net/") + i + "/";
        sim.write(d + "address", std::string(i) == "lo"     ? "00:00:00:00:00:00\n"
                                 : std::string(i) == "ixp0" ? "00:0d:b9:1a:2b:30\n"
                                                            : "00:0d:b9:1a:2b:31\n");
        sim.write(d + "mtu", "1500\n");
        sim.write(d + "tx_queue_len", "1000\n");
        sim.write(d + "flags", "0x1002\n");
        sim.write(d + "operstate", "down\n");
    }
    sim.write("/proc/modules", "");
    sim.write("/proc/sys/net/core/default_qdisc", "pfifo_fast\n");
}

// One line per effect of the listed kinds, in trace order:
//   exec: the words; shell: "sh: <cmd>"; write: "<path> = <data>";
//   mount: "mount <source> <target> <type> <flags>"; mknod: "mknod <path>
//   <mode> <major>,<minor>"; clock, console_loglevel, if_hwaddr, sleep.
inline Words effects(
    const testkit::SimDir& sim, const Words& ops = {"exec", "shell", "write", "mount", "mknod", "clock",
                                    "console_loglevel", "if_hwaddr", "sleep"}) {
    Words out;
    for (auto& e : sim.trace()) {
        const std::string op = e.value("op", "");
        if (std::find(ops.begin(), ops.end(), op) == ops.end()) continue;
        if (op == "exec") out.push_back(joined(e["argv"].get<Words>()));
        else if (op == "shell") out.push_back("sh: " + e.value("cmd", ""));
        else if (op == "write") out.push_back(e.value("path", "") + " = " + e.value("data", ""));
        else if (op == "mount")
            out.push_back("mount " + e.value("source", "") + " " + e.value("target", "") + " " +
                          e.value("fstype", "") + " " + std::to_string(e.value("flags", 0LL)));
        else if (op == "mknod")
            out.push_back("mknod " + e.value("path", "") + " " + std::to_string(e.value("mode", 0)) + " " +
                          std::to_string(e.value("major", 0)) + "," + std::to_string(e.value("minor", 0)));
        else if (op == "clock") out.push_back("clock " + std::to_string(e.value("seconds", -1LL)));
        else if (op == "console_loglevel")
            out.push_back("console_loglevel " + std::to_string(e.value("level", -1)));
        else if (op == "if_hwaddr")
            out.push_back("hwaddr " + e.value("ifname", "") + " " + e.value("hwaddr", ""));
        else if (op == "sleep") out.push_back("sleep " + std::to_string(e.value("usec", 0LL)));
    }
    return out;
}

// The module loader runs (modprobe, insmod, rmmod), as lines.
inline Words loads(const testkit::SimDir& sim) {
    Words out;
    for (auto& argv : scenario::execs(sim)) {
        const std::string& p = argv[0];
        if (p == "modprobe" || p == "insmod" || p == "rmmod") out.push_back(joined(argv));
    }
    return out;
}

// The module names of /proc/modules.
inline Words loaded(const testkit::SimDir& sim) {
    Words names;
    std::string text = sim.read("/proc/modules");
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
        i = end + 1;
    }
    return names;
}

inline bool has(const Words& words, const std::string& w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The lines of want, in this order, appear among got (others may lie
// between them).
inline bool in_order(const Words& got, const Words& want) {
    size_t i = 0;
    for (const auto& g : got)
        if (i < want.size() && g == want[i]) i++;
    return i == want.size();
}

}  // namespace boardkit
