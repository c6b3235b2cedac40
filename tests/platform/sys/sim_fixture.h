// A fresh simulation folder selected in the test process, and readers of
// the trace it collects.
#pragma once

#include "sys.h"
#include "sys_mode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Gives each test its own temporary simulation folder and makes it the backend's root, then
// deletes it afterwards. A test puts input files in, calls the sys functions, and reads back the
// folder's files or the JSON lines of the trace. Everything hangs on root_, which SetUp fills, so
// a derived SetUp must call this one before it uses put or host.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/systest.XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable buffer with its own
        // terminating zero.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root_ = buf.data();
        sys_select(root_);
        // From here root_ is the backend's own spelling of the folder, which is the one its
        // messages and paths use.
        root_ = sys_sim_root();
    }
    void TearDown() override
    {
        // The backend leaves the folder before it is deleted.
        sys_select("");
        std::string cmd = "rm -rf '" + root_ + "'";
        // Only the presence of KEEP_SIM counts; even an empty value keeps the folder.
        if (!getenv("KEEP_SIM")) {
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
    }
    // Host path of a router path in the folder.
    std::string host(const std::string& p) const { return root_ + p; }
    void put(const std::string& router_path, const std::string& data) const
    {
        std::string h = host(router_path);
        std::string dir = h.substr(0, h.rfind('/'));
        std::string cmd = "mkdir -p '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::ofstream(h, std::ios::binary) << data;
    }
    std::string get(const std::string& router_path) const
    {
        std::ifstream in(host(router_path), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        // With no trace file the stream fails to open and the result is empty, so "no effects" and
        // "no file" look the same.
        std::ifstream in(root_ + "/trace.jsonl");
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    std::vector<nlohmann::json> entries() const
    {
        std::vector<nlohmann::json> out;
        for (auto& l : lines())
            out.push_back(nlohmann::json::parse(l));
        return out;
    }
    void clear_trace() const { unlink((root_ + "/trace.jsonl").c_str()); }
    std::string root_;
};
