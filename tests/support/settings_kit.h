// Helpers of the settings scenarios: whole-store reads and writes through
// the built nvram program, and the simulated radios.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"
#include "testkit.h"

namespace settings {

using Store = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Sets every pair in one run of nvram.
inline void set_all(const testkit::SimDir& sim, const Pairs& pairs) {
    if (pairs.empty()) return;
    std::vector<std::string> args{"set"};
    for (auto& [k, v] : pairs) args.push_back(k + "=" + v);
    auto r = testkit::nvram(sim, args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A store the boot has set up before: a fresh folder's store is filled from
// the factory table without router_name, which the first boot's
// restore_defaults takes for a never-initialised store (a full reset).
inline void set_up_store(const testkit::SimDir& sim) { set_all(sim, {{"router_name", "router"}}); }

inline void unset(const testkit::SimDir& sim, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"unset"};
    args.insert(args.end(), keys.begin(), keys.end());
    auto r = testkit::nvram(sim, args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The whole store.
inline Store store(const testkit::SimDir& sim) {
    auto r = testkit::nvram(sim, {"export"});
    EXPECT_EQ(r.status, 0) << r.err;
    Store out;
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (!j.is_object()) return out;
    for (auto& [k, v] : j.items()) out[k] = v.get<std::string>();
    return out;
}

// Replaces the whole store (a store of an older firmware, for instance).
inline void replace_store(const testkit::SimDir& sim, const Store& s) {
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, v] : s) j[k] = v;
    auto r = testkit::nvram(sim, {"import"}, j.dump());
    ASSERT_EQ(r.status, 0) << r.err;
}

// "<value>" or "(unset)".
inline std::string value(const Store& s, const std::string& key) {
    auto it = s.find(key);
    return it == s.end() ? "(unset)" : it->second;
}

// The radios the board has: /sys/class/ieee80211/phy<N>.
inline void radios(const testkit::SimDir& sim, int count) {
    for (int i = 0; i < count; i++)
        sim.write("/sys/class/ieee80211/phy" + std::to_string(i) + "/index", std::to_string(i));
}

inline int commits(const testkit::SimDir& sim) {
    return static_cast<int>(sim.trace_ops("nvram_commit").size());
}

}  // namespace settings
