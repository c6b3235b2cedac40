// The rule switches: `filter add|del N` (the crontab lines), the jump
// position it takes from /tmp/.rule, and `filtersync`, which puts every
// rule's jump where its schedule says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fwsim.h"

namespace {

using fwsim::Words;

std::string flags(const std::vector<int>& on) {
    std::string s;
    for (int i = 1; i <= 20; i++) {
        bool set = false;
        for (int n : on) set = set || n == i;
        s += set ? "1," : "0,";
    }
    return s;
}

TEST(FilterMain, UsageAndIgnoredCalls) {
    struct Case {
        Words args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 255, "usage: filter [add|del] number\n"},
        {{"add"}, 255, "usage: filter [add|del] number\n"},
        {{"add", "0"}, 0, ""},
        {{"del", "-3"}, 0, ""},
        {{"add", "x"}, 0, ""},
        {{"foo", "3"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testkit::SimDir sim;
        fwsim::make_board(sim, fwsim::load_case("plain").board);
        sim.write("/tmp/.rule", flags({}));
        Words argv{"filter", "main"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testkit::service(sim, argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fwsim::execs(sim).empty());
        EXPECT_EQ(sim.read("/tmp/.rule"), flags({}));
        EXPECT_FALSE(sim.exists("/tmp/.fw_lock"));
    }
}

// The jump goes in after the jumps of the lower rules that are on.
TEST(RuleSwitch, PositionsFromTheRuleState) {
    struct Case {
        std::string before;
        Words args;
        std::vector<Words> runs;
        std::string after;
    } cases[] = {
        {flags({}), {"add", "3"},
            {{"iptables", "-D", "lan2wan", "-j", "grp_3"}, {"iptables", "-I", "lan2wan", "1", "-j", "grp_3"}},
            flags({3})},
        {flags({1, 2, 4, 5}), {"add", "5"},
            {{"iptables", "-D", "lan2wan", "-j", "grp_5"}, {"iptables", "-I", "lan2wan", "4", "-j", "grp_5"}},
            flags({1, 2, 4, 5})},
        {flags({1, 2, 4}), {"add", "1"},
            {{"iptables", "-D", "lan2wan", "-j", "grp_1"}, {"iptables", "-I", "lan2wan", "1", "-j", "grp_1"}},
            flags({1, 2, 4})},
        {flags({1, 7, 19}), {"add", "20"},
            {{"iptables", "-D", "lan2wan", "-j", "grp_20"},
                {"iptables", "-I", "lan2wan", "4", "-j", "grp_20"}},
            flags({1, 7, 19, 20})},
        {flags({2, 3}), {"del", "3"}, {{"iptables", "-D", "lan2wan", "-j", "grp_3"}}, flags({2})},
        // Six flags only: the rewrite keeps six.
        {"1,1,0,1,1,0,", {"add", "5"},
            {{"iptables", "-D", "lan2wan", "-j", "grp_5"}, {"iptables", "-I", "lan2wan", "4", "-j", "grp_5"}},
            "1,1,0,1,1,0,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " " + testing::PrintToString(c.args));
        testkit::SimDir sim;
        fwsim::make_board(sim, fwsim::load_case("plain").board);
        sim.write("/tmp/.rule", c.before);
        Words argv{"filter", "main"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testkit::service(sim, argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fwsim::execs(sim), c.runs);
        EXPECT_EQ(sim.read("/tmp/.rule"), c.after);
        // The lock is released without running a program.
        EXPECT_TRUE(fwsim::lock_free(sim));
    }
}

TEST(RuleSwitch, MissingRuleStateIsRecreated) {
    testkit::SimDir sim;
    fwsim::make_board(sim, fwsim::load_case("plain").board);
    auto r = testkit::service(sim, {"filter", "main", "add", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sim.read("/tmp/.rule"), flags({2}));
    EXPECT_EQ(fwsim::execs(sim).back(), (Words{"iptables", "-I", "lan2wan", "1", "-j", "grp_2"}));
    EXPECT_TRUE(fwsim::lock_free(sim));
}

// A lock file an ended run left behind delays a cron-triggered switch not
// at all: only a held flock does (scenario_test's FirewallLock).
TEST(RuleSwitch, LeftoverLockFileIsNoObstacle) {
    testkit::SimDir sim;
    fwsim::make_board(sim, fwsim::load_case("plain").board);
    sim.write("/tmp/.rule", flags({}));
    sim.write("/tmp/.fw_lock", "L");
    auto r = testkit::service(sim, {"filter", "main", "add", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sim.trace_ops("sleep").empty());
    EXPECT_EQ(fwsim::execs(sim).size(), 2u);
    EXPECT_TRUE(sim.exists("/tmp/.fw_lock"));
}

// Monday 05:00: a night window of Monday to Friday is on, a Saturday
// morning is off, "always" is on, a rule without schedule loses its jump.
TEST(FilterSync, EveryRuleFollowsItsSchedule) {
    testkit::SimDir sim;
    fwsim::make_board(sim, fwsim::load_case("plain").board);
    sim.write("/tmp/.rule", flags({3, 4}));
    fwsim::StoreMap store = fwsim::store_map("plain");
    store["filter_rule1"] = "$STAT:1$NAME:night$$";
    store["filter_tod1"] = "22:0 6:30 1-5";
    store["filter_rule2"] = "$STAT:1$NAME:always$$";
    store["filter_tod2"] = "0:0 23:59 0-6";
    store["filter_rule3"] = "$STAT:1$NAME:saturday$$";
    store["filter_tod3"] = "8:0 12:0 6";
    store["filter_rule4"] = "$STAT:1$NAME:unscheduled$$";
    store["filter_tod5"] = "not a schedule";
    fwsim::prepare_with(sim, "plain", store);
    auto r = testkit::service(sim, {"filtersync", "main"});
    EXPECT_EQ(r.status, 0);
    std::vector<Words> expected;
    for (int n = 1; n <= 20; n++) {
        std::string chain = "grp_" + std::to_string(n);
        expected.push_back({"iptables", "-D", "lan2wan", "-j", chain});
        if (n == 1) expected.push_back({"iptables", "-I", "lan2wan", "1", "-j", chain});
        if (n == 2) expected.push_back({"iptables", "-I", "lan2wan", "2", "-j", chain});
    }
    EXPECT_EQ(fwsim::execs(sim, "iptables"), expected);
    EXPECT_EQ(sim.read("/tmp/.rule"), flags({1, 2}));
    // One lock for the twenty switches, taken without a wait.
    EXPECT_TRUE(sim.trace_ops("sleep").empty());
    EXPECT_TRUE(fwsim::lock_free(sim));
}

// The schedules are read in the router's local time: the zone of the
// folder (.sim/env TZ=, else /etc/TZ), never the host's.  Monday 05:00 UTC
// is 08:00 three hours east.
TEST(FilterSync, SchedulesFollowTheRoutersZone) {
    struct Case {
        const char* what;
        const char* env;  // .sim/env
        const char* etc;  // /etc/TZ
        bool on;
    } cases[] = {
        {"UTC without a zone", nullptr, nullptr, false},
        {"zone in the environment", "TZ=XYZ-3\n", nullptr, true},
        {"zone in /etc/TZ", nullptr, "XYZ-3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        fwsim::StoreMap store = fwsim::store_map("plain");
        store["filter_rule1"] = "$STAT:1$NAME:morning$$";
        store["filter_tod1"] = "8:0 12:0 1";
        fwsim::prepare_with(sim, "plain", store);
        sim.write("/tmp/.rule", flags({}));
        if (c.env) sim.write("/.sim/env", c.env);
        if (c.etc) sim.write("/etc/TZ", c.etc);
        ASSERT_EQ(testkit::service(sim, {"filtersync", "main"}).status, 0);
        EXPECT_EQ(sim.read("/tmp/.rule"), c.on ? flags({1}) : flags({}));
    }
}

}  // namespace
