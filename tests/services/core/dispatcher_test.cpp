// The dispatcher: usage listing, lookup, the choice of the operation, exit
// statuses, its trace lines, and the dependency and process checks of a
// start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scenario.h"

using scenario::Words;

namespace {

std::string expected_usage(const std::string& program) {
    std::ifstream f(USAGE_EXPECTED);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    const std::string mark = "@PROGRAM@";
    text.replace(text.find(mark), mark.size(), program);
    return text;
}

TEST(Usage, FewerThanThreeWordsPrintTheWholeListingAndExit255) {
    testkit::SimDir sim;
    for (const Words& args : {Words{}, Words{"dnsmasq"}}) {
        auto r = testkit::service(sim, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, expected_usage(testkit::service_bin()));
        EXPECT_EQ(r.err, "");
    }
}

struct DispatchCase {
    Words args;
    int status;
    std::string err;
    Words debug;
};

TEST(Dispatch, OperationChoiceStatusesAndTraceLines) {
    const DispatchCase cases[] = {
        // Native restart: the row's own operation.
        {{"dnsmasq", "restart"}, 0, "", {"call service for dnsmasq", "call restart for dnsmasq"}},
        // Emulated restart: stop, then start, no checks.
        {{"pppoeserver", "restart"}, 0,
            "pppoeserver: stop is not built yet\npppoeserver: start is not built yet\n",
            {"call service for pppoeserver", "call restart for pppoeserver"}},
        {{"drivers", "restart"}, 0, "", {"call service for drivers", "call restart for drivers"}},
        // A start-only row has no restart.
        {{"devinit", "restart"}, 255, "", {"call service for devinit", "function restart_devinit not found"}},
        {{"nosuch", "start"}, 255, "method nosuch not found\n",
            {"call service for nosuch", "function start_nosuch not found"}},
        // Names are matched exactly and case-sensitively.
        {{"DNSMASQ", "start"}, 255, "method DNSMASQ not found\n",
            {"call service for DNSMASQ", "function start_DNSMASQ not found"}},
        {{"dnsmas", "stop"}, 255, "method dnsmas not found\n",
            {"call service for dnsmas", "function stop_dnsmas not found"}},
        // An operation the row lacks: trace line only.
        {{"ipfmt", "start"}, 255, "", {"call service for ipfmt", "function start_ipfmt not found"}},
        {{"dhcpc", "start"}, 255, "", {"call service for dhcpc", "function start_dhcpc not found"}},
        {{"dnsmasq", "reload"}, 255, "", {"call service for dnsmasq", "function reload_dnsmasq not found"}},
        {{"cron", "main"}, 255, "", {"call service for cron", "function main_cron not found"}},
        // Results of start and stop do not reach the exit status.
        {{"chilli", "stop"}, 0, "chilli: stop is not built yet\n",
            {"call service for chilli", "call stop for chilli"}},
        {{"devinit_arch", "start"}, 0, "", {"call service for devinit_arch", "call start for devinit_arch"}},
        {{"ntpc", "stop"}, 0, "", {"call service for ntpc", "call stop for ntpc"}},
        // A main routine's result is the exit status.
        {{"ipfmt", "main", "c", "10.0.0.1/8"}, 1, "ipfmt: main is not built yet\n",
            {"call service for ipfmt", "call main for ipfmt",
                "ipfmt_main: argc 3, argv \"ipfmt\" \"c\" \"10.0.0.1/8\""}},
        {{"ipfmt", "main"}, 1, "ipfmt: main is not built yet\n",
            {"call service for ipfmt", "call main for ipfmt", "ipfmt_main: argc 1, argv \"ipfmt\""}},
        // "-f" after main is an argument like any other.
        {{"getmask", "main", "-f", "255.255.255.0", "x"}, 1, "getmask: main is not built yet\n",
            {"call service for getmask", "call main for getmask",
                "getmask_main: argc 4, argv \"getmask\" \"-f\" \"255.255.255.0\" \"x\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testkit::SimDir sim;
        auto r = scenario::service(sim, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(scenario::debug_lines(sim), c.debug);
    }
}

// syslog has a deps and a proc function; its start is the placeholder, so
// "syslog: start is not built yet" on standard error marks a start that ran.
class DependencyChecks : public ::testing::Test {
protected:
    testkit::SimDir sim;
    const std::string ran = "syslog: start is not built yet\n";
    const std::string deps_line =
        "syslog_deps exists, check nvram params syslogd_enable syslogd_rem_ip klogd_enable";

    std::string start(const Words& extra = {}) {
        Words args{"syslog", "start"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = scenario::service(sim, args);
        EXPECT_EQ(r.status, 0);
        return r.err;
    }
};

TEST_F(DependencyChecks, StartsOnlyWhenKeysChangedProcessDiedOrForced) {
    EXPECT_EQ(start(), ran) << "nothing recorded yet";
    EXPECT_EQ(
        scenario::debug_lines(sim), (Words{"call service for syslog", "call start for syslog", deps_line}));

    scenario::processes(sim, {"syslogd"});
    EXPECT_EQ(start(), "") << "keys unchanged, syslogd running";
    EXPECT_EQ(scenario::debug_lines(sim), (Words{"call service for syslog", "call start for syslog",
                                              deps_line, "syslog_proc exists, check process"}));

    EXPECT_EQ(start({"-f"}), ran) << "-f as the fourth word forces";
    EXPECT_EQ(start({"-f"}), ran);
    EXPECT_EQ(start({"x", "-f"}), "") << "-f as the fifth word does not";

    scenario::processes(sim, {});
    EXPECT_EQ(start(), ran) << "syslogd died";
    EXPECT_EQ(scenario::debug_lines(sim).back(), "process died or is not existing, trigger restart");

    scenario::processes(sim, {"syslogd"});
    EXPECT_EQ(start(), "");
    scenario::set(sim, "syslogd_rem_ip", "192.168.1.9");
    EXPECT_EQ(start(), ran) << "a key of the list changed";
    EXPECT_EQ(start(), "");
}

TEST_F(DependencyChecks, StopEndsKlogdBeforeSyslogdAndForgetsTheState) {
    EXPECT_EQ(start(), ran);
    scenario::processes(sim, {"syslogd", "klogd"});
    EXPECT_EQ(start(), "");

    auto r = scenario::service(sim, {"syslog", "stop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(scenario::kill_steps(sim), (Words{"killall klogd 15", "killall syslogd 15"}));
    EXPECT_EQ(scenario::log_lines(sim), (Words{"klogd: kernel log daemon successfully stopped",
                                            "syslogd: syslog daemon successfully stopped"}));

    // Running again and with no key changed, the next start still runs.
    scenario::processes(sim, {"syslogd", "klogd"});
    EXPECT_EQ(start(), ran);
}

TEST(DependencyChecksWithoutProc, VpnModulesStartsOnChangeOrForce) {
    testkit::SimDir sim;
    const std::string ran = "vpn_modules: start is not built yet\n";
    auto start = [&](const Words& extra) {
        Words args{"vpn_modules", "start"};
        args.insert(args.end(), extra.begin(), extra.end());
        return scenario::service(sim, args).err;
    };
    EXPECT_EQ(start({}), ran);
    EXPECT_EQ(start({}), "");
    EXPECT_EQ(scenario::debug_lines(sim), (Words{"call service for vpn_modules", "call start for vpn_modules",
                                              "vpn_modules_deps exists, check nvram params pptp_pass"}));
    EXPECT_EQ(start({"-f"}), ran);
    scenario::set(sim, "pptp_pass", "0");
    EXPECT_EQ(start({}), ran);
    EXPECT_EQ(start({}), "");
}

// The stops of the services with a deps list forget the recorded values;
// the notifier's stop keeps them.
TEST(StopClearsState, ExceptTheNotifiers) {
    struct Case {
        const char* service;
        const char* process;
        bool cleared;
    };
    const Case cases[] = {
        {"snmp", "snmpd", true},
        {"sshd", "dropbear", true},
        {"telnetd", "telnetd", true},
        {"ttraff", "ttraff", true},
        {"wol", "wol", true},
        {"syslog", "syslogd", true},
        {"notifier", "notifier", false},
    };
    // Whether the start operation ran: a placeholder says so, a built start
    // launches its process.
    auto started = [](const testkit::SimDir& sim, const Case& c) {
        sim.clear_trace();
        auto r = scenario::service(sim, {c.service, "start"});
        if (r.err.find("is not built yet") != std::string::npos) return true;
        for (auto& e : sim.trace_ops("exec"))
            if (e.contains("argv") && !e["argv"].empty() && e["argv"][0] == c.process) return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        testkit::SimDir sim;
        // notifier starts only when warnings are on.
        if (std::string(c.service) == "notifier") scenario::set(sim, "warn_enabled", "1");
        EXPECT_TRUE(started(sim, c));
        scenario::processes(sim, {c.process});
        EXPECT_FALSE(started(sim, c));
        scenario::service(sim, {c.service, "stop"});
        EXPECT_EQ(scenario::running(sim), Words{});
        scenario::processes(sim, {c.process});
        EXPECT_EQ(started(sim, c), c.cleared);
    }
}

}  // namespace
