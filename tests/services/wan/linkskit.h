// What the tests of the PPP links, routes, heartbeat and tunnel share: an
// in-process simulation folder with the store settings of a scenario, and
// the parts of the trace they read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "inprocess.h"
#include "nvram.h"
#include "sys.h"

namespace linkskit {

using Words = std::vector<std::string>;
using Settings = std::vector<std::pair<std::string, std::string>>;

class LinkSim : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        put("/tmp/.keep", "");
        put("/var/run/.keep", "");
        put("/proc/sys/net/ipv4/ip_forward", "0\n");
    }
    void settings(const Settings& kv) {
        for (const auto& [k, v] : kv) nvram_set(k, v);
    }
    // A network device of the model, down.
    void device(const std::string& name) {
        std::string d = "/sys/class/net/" + name + "/";
        put(d + "address", "02:00:00:00:00:01\n");
        put(d + "mtu", "1500\n");
        put(d + "tx_queue_len", "1000\n");
        put(d + "flags", "0x1002\n");
        put(d + "operstate", "down\n");
    }
    // The argument vectors run, in order (optionally only those of prog).
    std::vector<Words> execs(const std::string& prog = "") const {
        std::vector<Words> out;
        for (auto& e : entries())
            if (e.value("op", "") == "exec") {
                auto argv = e["argv"].get<Words>();
                if (prog.empty() || argv.at(0) == prog) out.push_back(argv);
            }
        return out;
    }
    Words shells() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "shell") out.push_back(e.value("cmd", ""));
        return out;
    }
    Words logs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
        return out;
    }
    bool logged(const std::string& part) const {
        for (const auto& l : logs())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    bool ran(const Words& argv) const {
        auto all = execs();
        return std::find(all.begin(), all.end(), argv) != all.end();
    }
    // The whole trace as written: a secret must not appear anywhere in it.
    std::string trace_text() const { return sim.read("/trace.jsonl"); }
    // Permission bits of a file of the folder, -1 when it is missing.
    int mode_of(const std::string& router_path) const {
        struct stat st;
        if (::lstat(host(router_path).c_str(), &st) != 0) return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
    bool is_link(const std::string& router_path) const {
        struct stat st;
        return ::lstat(host(router_path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    std::string link_target(const std::string& router_path) const {
        std::string t;
        sys_readlink(router_path, &t);
        return t;
    }
};

}  // namespace linkskit
