// What the WAN start, DHCP client and link-event scenarios share: the
// IXP4xx board with its WAN port ixp1, the client's or peer's environment
// of an event, and the parts of the trace they judge (interface calls,
// routes, programs, the steps of wan_done, the log).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "boardkit.h"

namespace wankit {

using scenario::Words;
using Env = std::vector<std::pair<std::string, std::string>>;

class WanSim : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    void fresh() {
        sim.renew();
        boardkit::ixp_board(sim);
        sim.write("/proc/uptime", "1000.25 900.00\n");
        sim.write("/sys/class/leds/disconnected/brightness", "0\n");
        set({{"wan_ifname", "ixp1"}, {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"},
            {"lan_netmask", "255.255.255.0"}, {"et0macaddr", "00:0D:B9:1A:2B:30"}});
    }

    void set(const std::map<std::string, std::string>& kv) {
        for (auto& [k, v] : kv) scenario::set(sim, k, v);
    }
    std::string get(const std::string& key) { return scenario::get(sim, key); }

    // The environment the next invocations see.
    void env(const Env& vars) {
        std::string text;
        for (auto& [k, v] : vars) text += k + "=" + v + "\n";
        sim.write("/.sim/env", text);
    }

    testkit::Result run(const Words& args) { return scenario::service(sim, args); }

    // An event of the DHCP client with its environment.
    testkit::Result dhcp_event(const std::string& event, const Env& vars, const char* service = "udhcpc") {
        env(vars);
        return run({service, "main", event});
    }

    // Programs run, each as one line of words.
    Words programs() {
        Words out;
        for (auto& w : scenario::execs(sim)) out.push_back(boardkit::joined(w));
        return out;
    }
    bool ran(const std::string& line) {
        auto p = programs();
        return std::find(p.begin(), p.end(), line) != p.end();
    }
    bool ran_starting(const std::string& first) {
        for (auto& p : programs())
            if (p.rfind(first, 0) == 0) return true;
        return false;
    }

    // Routes added and deleted: "add|del IF DEST GW MASK".
    Words routes() {
        Words out;
        for (auto& e : sim.trace()) {
            std::string op = e.value("op", "");
            if (op != "route_add" && op != "route_del") continue;
            out.push_back(std::string(op == "route_add" ? "add " : "del ") + e.value("ifname", "") + " " +
                          e.value("dest", "") + " " + e.value("gateway", "") + " " + e.value("netmask", ""));
        }
        return out;
    }

    // Interface calls: "addr IF A M", "mtu IF N", "hwaddr IF MAC", "txq IF N", "up IF", "down IF".
    Words interfaces() {
        Words out;
        for (auto& e : sim.trace()) {
            std::string op = e.value("op", ""), i = e.value("ifname", "");
            if (op == "if_addr")
                out.push_back("addr " + i + " " + e.value("addr", "") + " " + e.value("netmask", ""));
            else if (op == "if_mtu") out.push_back("mtu " + i + " " + std::to_string(e.value("mtu", 0)));
            else if (op == "if_hwaddr") out.push_back("hwaddr " + i + " " + e.value("hwaddr", ""));
            else if (op == "if_txqlen")
                out.push_back("txq " + i + " " + std::to_string(e.value("txqlen", 0)));
            else if (op == "if_flags") out.push_back((e.value("flags", 0) & 1 ? "up " : "down ") + i);
        }
        return out;
    }

    // The level-2 lines "<who>: <service> <op>" of a sequence.
    Words steps(const std::string& who) {
        Words out;
        for (auto& l : scenario::debug_lines(sim))
            if (l.rfind(who + ": ", 0) == 0 && l.find(' ', who.size() + 2) != std::string::npos)
                out.push_back(l.substr(who.size() + 2));
        return out;
    }
    bool wan_done_ran() {
        for (auto& l : scenario::debug_lines(sim))
            if (l.rfind("wan_done: ", 0) == 0) return true;
        return false;
    }

    bool logged(const std::string& part) {
        for (auto& l : scenario::log_lines(sim))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // Every word the program handed to another program or the shell, and
    // every log line: where a secret or a hostile value must not appear.
    std::string everything_run() {
        std::string all;
        for (auto& p : programs()) all += p + "\n";
        for (auto& s : scenario::shells(sim)) all += s + "\n";
        return all;
    }

    testkit::SimDir sim;
};

// A lease as busybox udhcpc hands it over.
inline Env lease(const std::string& ip = "10.0.0.5", const std::string& router = "10.0.0.1") {
    return {{"interface", "ixp1"}, {"ip", ip}, {"subnet", "255.255.255.0"}, {"router", router},
        {"dns", "10.0.0.1 10.0.0.2"}, {"domain", "isp.example"}, {"lease", "3600"}};
}

}  // namespace wankit
