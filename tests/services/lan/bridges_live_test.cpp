// Bridges made for real by the built program, inside namespaces of the
// test's own (run only through tests/ns-run): bridging builds br1 with its
// spanning tree, forward delay, max age, priority and address; bridgesif
// puts veth ports into it with their priority, cost and hairpin mode; the
// stops take them apart; a second start is clean.  Everything is read back
// with the kernel's own tools (ip -j -d link, bridge -j link).  The
// spanning-tree daemon's control program and the module loaders are
// stand-ins that only record their words.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../firewall/livenet.h"
#include "testkit.h"

namespace {

using nlohmann::json;

using livenet::capture;
using livenet::sh;

testkit::Result live(const std::vector<std::string>& argv) { return testkit::run(argv, ""); }

const char* const kBin = "/tmp/lanbin";
const char* const kCalls = "/tmp/lanbin/calls";

class LiveBridges : public testing::Test {
protected:
    static void SetUpTestSuite() {
        mkdir(kBin, 0755);
        for (const char* tool : {"mstpctl", "modprobe", "rmmod", "insmod"}) {
            std::string p = std::string(kBin) + "/" + tool;
            std::ofstream(p) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >>" << kCalls << "\nexit 0\n";
            chmod(p.c_str(), 0755);
        }
        std::string path = std::string(kBin) + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
    }

    void SetUp() override {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        // The namespace's own /sys must show no bridge br1 of the machine.
        ASSERT_NE(sh("ip link show br1 >/dev/null 2>&1"), 0) << "not in a namespace of the test's own";
        ASSERT_EQ(sh("ip link add vport0 type veth peer name vpeer0 && "
                     "ip link add vport1 type veth peer name vpeer1"),
            0);
        store({"bridges=br1>STP>4096>1400>4>10", "lan_hwaddr=02:11:22:33:44:55",
            "bridgesif=br1>vport0>5>1>1>42 br1>vport1>>0"});
        sh(std::string("rm -f ") + kCalls);
    }
    void TearDown() override { sh("ip link del br1 2>/dev/null; ip link del vport0; ip link del vport1"); }

    static void store(const std::vector<std::string>& settings) {
        std::vector<std::string> argv = {testkit::nvram_bin(), "set"};
        argv.insert(argv.end(), settings.begin(), settings.end());
        auto r = live(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static testkit::Result service(const std::string& name, const std::string& op) {
        return live({testkit::service_bin(), name, op});
    }

    // The link as `ip -j -d link show` gives it; null when there is none.
    static json link(const std::string& name) {
        std::string out = capture("ip -j -d link show " + name + " 2>/dev/null");
        if (out.empty()) return nullptr;
        json j = json::parse(out, nullptr, false);
        return j.is_array() && !j.empty() ? j[0] : json(nullptr);
    }

    static bool has_flag(const json& l, const std::string& flag) {
        for (auto& f : l["flags"])
            if (f == flag) return true;
        return false;
    }

    static std::string calls() {
        std::ifstream f(kCalls);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // The bridge as built, for comparing two starts.
    static void expect_br1() {
        json l = link("br1");
        ASSERT_FALSE(l.is_null()) << "no br1";
        EXPECT_EQ(l["linkinfo"]["info_kind"], "bridge");
        const json& d = l["linkinfo"]["info_data"];
        EXPECT_EQ(d["stp_state"], 1);
        // Hundredths of a second.
        EXPECT_EQ(d["forward_delay"], 400);
        EXPECT_EQ(d["max_age"], 1000);
        EXPECT_EQ(d["priority"], 4096);
        EXPECT_EQ(l["address"], "02:11:22:33:44:55");
        EXPECT_TRUE(has_flag(l, "UP"));
    }
};

TEST_F(LiveBridges, BridgingBuildsTheBridgeAndItsStopRemovesIt) {
    auto first = service("bridging", "start");
    ASSERT_EQ(first.status, 0) << first.err;
    expect_br1();
    EXPECT_EQ(capture(testkit::nvram_bin() + " get br1_mtu"), "1400\n");
    EXPECT_EQ(calls(), "mstpctl addbridge br1\nmstpctl setforcevers br1 stp\n");

    // Again: the bridge is found and set as before, with nothing new said.
    auto second = service("bridging", "start");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, first.err);
    expect_br1();

    auto stop = service("bridging", "stop");
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(stop.err, "");
    EXPECT_TRUE(link("br1").is_null());
    // A second stop finds nothing to do.
    EXPECT_EQ(service("bridging", "stop").err, "");
}

TEST_F(LiveBridges, BridgesifPutsTheVethPortsInWithTheirSettings) {
    ASSERT_EQ(service("bridging", "start").status, 0);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "second start" : "first start");
        auto r = service("bridgesif", "start");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        json p0 = link("vport0");
        ASSERT_FALSE(p0.is_null());
        EXPECT_EQ(p0["master"], "br1");
        const json& s0 = p0["linkinfo"]["info_slave_data"];
        EXPECT_EQ(s0["priority"], 5);
        EXPECT_EQ(s0["cost"], 42);
        EXPECT_EQ(s0["hairpin"], true);
        // In the tree: no root block, no BPDU guard.
        EXPECT_EQ(s0["root_block"], false);
        EXPECT_EQ(s0["guard"], false);
        json p1 = link("vport1");
        EXPECT_EQ(p1["master"], "br1");
        EXPECT_EQ(p1["linkinfo"]["info_slave_data"]["hairpin"], false);

        json ports = json::parse(capture("bridge -j link"), nullptr, false);
        ASSERT_TRUE(ports.is_array());
        int seen = 0;
        for (auto& p : ports) {
            if (p["ifname"] != "vport0") continue;
            seen++;
            EXPECT_EQ(p["master"], "br1");
            EXPECT_EQ(p["priority"], 5);
            EXPECT_EQ(p["cost"], 42);
        }
        EXPECT_EQ(seen, 1);
    }

    auto stop = service("bridgesif", "stop");
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(stop.err, "");
    EXPECT_FALSE(link("vport0").contains("master"));
    EXPECT_FALSE(link("vport1").contains("master"));
    ASSERT_EQ(service("bridging", "stop").status, 0);
    EXPECT_TRUE(link("br1").is_null());
    EXPECT_FALSE(link("vport0").is_null());
}

TEST_F(LiveBridges, HotplugSpreadsSteeringOverTheOnlineCpus) {
    std::string online = capture("getconf _NPROCESSORS_ONLN");
    int cpus = std::atoi(online.c_str());
    if (cpus < 2) GTEST_SKIP() << "one CPU: no steering";
    setenv("INTERFACE", "vport0", 1);
    setenv("ACTION", "add", 1);
    auto r = service("hotplug_net", "start");
    unsetenv("INTERFACE");
    unsetenv("ACTION");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* q : {"rx-0/rps_cpus", "tx-0/xps_cpus"}) {
        SCOPED_TRACE(q);
        std::string mask = capture(std::string("cat /sys/class/net/vport0/queues/") + q);
        // The kernel prints 32-bit words with leading zeros: compare the bits.
        std::string bits;
        for (char c : mask)
            if (c != ',' && c != '\n') bits += c;
        int ones = 0;
        for (char c : bits)
            ones += __builtin_popcount(static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16)));
        EXPECT_EQ(ones, cpus) << mask;
    }
}

}  // namespace
