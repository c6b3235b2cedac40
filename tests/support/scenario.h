// Small helpers for the service scenarios: store settings through the
// nvram program, the simulated process table, and the parts of the trace
// the scenarios look at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace scenario {

using Words = std::vector<std::string>;

inline void set(const testkit::SimDir& sim, const std::string& key, const std::string& value) {
    auto r = testkit::nvram(sim, {"set", key + "=" + value});
    ASSERT_EQ(r.status, 0) << "nvram set " << key << ": " << r.err;
}

inline std::string get(const testkit::SimDir& sim, const std::string& key) {
    auto r = testkit::nvram(sim, {"get", key});
    std::string v = r.out;
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

// The simulated process table: one "pid<TAB>name<TAB>argv" line each.
inline void processes(const testkit::SimDir& sim, const Words& names) {
    std::string text;
    int pid = 500;
    for (const auto& n : names) text += std::to_string(pid++) + "\t" + n + "\t[\"" + n + "\"]\n";
    sim.write("/.sim/processes", text);
}

inline Words running(const testkit::SimDir& sim) {
    Words names;
    std::string text = sim.read("/.sim/processes");
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        size_t t1 = line.find('\t');
        if (t1 != std::string::npos) names.push_back(line.substr(t1 + 1, line.find('\t', t1 + 1) - t1 - 1));
        i = end + 1;
    }
    return names;
}

// The dispatcher's trace lines (debug level 2), in order.
inline Words debug_lines(const testkit::SimDir& sim) {
    Words out;
    for (auto& e : sim.trace_ops("debug"))
        if (e.value("level", 0) == 2) out.push_back(e.value("msg", ""));
    return out;
}

// "tag: msg" of every system-log line.
inline Words log_lines(const testkit::SimDir& sim) {
    Words out;
    for (auto& e : sim.trace_ops("syslog")) out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
    return out;
}

// The argument vectors of the programs run.
inline std::vector<Words> execs(const testkit::SimDir& sim) {
    std::vector<Words> out;
    for (auto& e : sim.trace_ops("exec")) out.push_back(e["argv"].get<Words>());
    return out;
}

inline Words shells(const testkit::SimDir& sim) {
    Words out;
    for (auto& e : sim.trace_ops("shell")) out.push_back(e.value("cmd", ""));
    return out;
}

// The process-control steps of a stop: "killall NAME SIG" and "sleep USEC".
inline Words kill_steps(const testkit::SimDir& sim) {
    Words out;
    for (auto& e : sim.trace()) {
        std::string op = e.value("op", "");
        if (op == "killall")
            out.push_back("killall " + e.value("name", "") + " " + std::to_string(e.value("signal", 0)));
        else if (op == "sleep") out.push_back("sleep " + std::to_string(e.value("usec", 0L)));
    }
    return out;
}

// `service ARGS...` on a trace of its own.
inline testkit::Result service(const testkit::SimDir& sim, const Words& args) {
    sim.clear_trace();
    return testkit::service(sim, args);
}

}  // namespace scenario
