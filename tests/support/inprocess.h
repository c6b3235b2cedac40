// The one in-process simulation fixture: a fresh simulation folder selected
// as this test process's system, so that the seam and the store of the
// process both use it, with readers of the trace it collects.  For tests
// that call the libraries directly rather than running the built programs.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "nvram.h"
#include "sys.h"
#include "testkit.h"

namespace testkit {

class InProcessSim : public ::testing::Test {
protected:
    void SetUp() override {
        nvram_close();
        // A test that sets up again (a second folder) gets a fresh one.
        if (!root_.empty()) sim.renew();
        sys_select(sim.root());
        root_ = sim.root();
    }
    void TearDown() override {
        nvram_close();
        sys_select("");
    }
    // Host path of a router path in the folder.
    std::string host(const std::string& router_path) const { return sim.path(router_path); }
    void put(const std::string& router_path, const std::string& data) const { sim.write(router_path, data); }
    std::string get(const std::string& router_path) const { return sim.read(router_path); }
    // The trace lines as written, and as JSON.
    std::vector<std::string> lines() const { return lines_of(sim.read("/trace.jsonl")); }
    std::vector<nlohmann::json> entries() const { return sim.trace(); }
    void clear_trace() const { sim.clear_trace(); }

    SimDir sim;
    std::string root_;  // the folder (sim.root())
};

}  // namespace testkit
