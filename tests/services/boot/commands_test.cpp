// The firmware commands the sequences run (startservices, stopservices,
// start_single_service) through their installed links, and the image
// scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "bootkit.h"

using bootkit::Words;
using scenario::set;

namespace {

// Splits at any run of blanks, tabs or line breaks, so there are no empty words: "cron  sshd"
// gives two. Text without words gives an empty list.
Words split_words_for_test(const std::string& text) {
    Words out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Installs the program into a simulation folder of its own for each test, as the test framework
// builds a new fixture every time. A failed installation ends the test before its body runs.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = bootkit::install(sim);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Clears the trace first, so the programs and log lines read afterwards belong to this one
    // command. It is started through its link under /sbin, not by calling the program directly.
    testkit::Result run(const std::string& command) {
        sim.clear_trace();
        return testkit::run({sim.path("/sbin/" + command)}, sim.root());
    }
    // Takes every log line as a refusal, so an unexpected message of another kind also fails the
    // tests that compare this list.
    Words refused() {
        Words out;
        for (auto& l : scenario::log_lines(sim)) out.push_back(l);
        return out;
    }
    testkit::SimDir sim;
};

TEST_F(Commands, StartservicesRunsEachListedServiceOnItsOwn) {
    set(sim, "optional_services", "cron  sshd\tbogus init_start -f dhcpc snmp");
    auto r = run("startservices");
    EXPECT_EQ(r.status, 0);
    // Of the seven words three are run and four refused, each with its own line. The double space
    // and the tab yield no empty name.
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"service", "cron", "start"},
                                        {"service", "sshd", "start"}, {"service", "snmp", "start"}}));
    EXPECT_TRUE(scenario::shells(sim).empty());
    EXPECT_EQ(
        refused(), (Words{"startservices: optional_services: no service bogus with a start",
                       "startservices: optional_services: init_start is a boot sequence, not run from here",
                       "startservices: optional_services: no service -f with a start",
                       "startservices: optional_services: no service dhcpc with a start"}));
}

TEST_F(Commands, StopservicesStopsThemInTheReverseOrder) {
    set(sim, "optional_services", "cron sshd devinit snmp");
    auto r = run("stopservices");
    EXPECT_EQ(r.status, 0);
    // devinit is listed but gets no stop, so four names give three runs, from the last to the
    // first.
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"service", "snmp", "stop"},
                                        {"service", "sshd", "stop"}, {"service", "cron", "stop"}}));
}

TEST_F(Commands, TheFactoryListNamesServicesThatStartAndStop) {
    // The store is filled from the factory defaults on first use.
    std::string list = scenario::get(sim, "optional_services");
    auto words = split_words_for_test(list);
    ASSERT_FALSE(words.empty());
    run("startservices");
    EXPECT_TRUE(refused().empty());
    // One run per word shows that no name in the factory list is dropped silently.
    EXPECT_EQ(scenario::execs(sim).size(), words.size());
    run("stopservices");
    EXPECT_TRUE(refused().empty());
    EXPECT_EQ(scenario::execs(sim).size(), words.size());
}

TEST_F(Commands, StartSingleServiceStartsTheRequestedService) {
    struct Case {
        std::string request;
        int status;
        std::vector<Words> runs;
    };
    // Blanks around a single name are accepted. Two names, or a name with shell characters, are
    // refused as a whole: "sshd;reboot" runs neither part.
    const Case cases[] = {
        {"sshd", 0, {{"service", "sshd", "start"}}},
        {" upnp ", 0, {{"service", "upnp", "start"}}},
        {"", 1, {}},
        {"sshd cron", 1, {}},
        {"nosuch", 1, {}},
        {"init_user", 1, {}},  // would run this command again
        {"ntpc", 1, {}},       // has no start
        {"sshd;reboot", 1, {}},
        {"-f", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("action_service=" + c.request);
        set(sim, "action_service", c.request);
        auto r = run("start_single_service");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(scenario::execs(sim), c.runs);
        EXPECT_EQ(refused().size(), c.status == 0 ? 0u : 1u);
        // The request stays in the store as it was written, so " upnp " keeps its blanks.
        EXPECT_EQ(scenario::get(sim, "action_service"), c.request);
    }
}

TEST_F(Commands, AFailingServiceDoesNotStopTheOthers) {
    set(sim, "optional_services", "cron sshd snmp");
    // Makes the start of sshd, the middle service, end with a failure status. Three recorded runs
    // then show that snmp was still started after it.
    sim.write(
        "/.sim/exits.jsonl", "{\"program\":\"service\",\"args\":[\"sshd\",\"start\"],\"status\":139}\n");
    run("startservices");
    EXPECT_EQ(scenario::execs(sim).size(), 3u);
}

TEST_F(Commands, TheImageScriptsAreInstalledAndParse) {
    for (const char* f : {"/etc/preinit", "/etc/postinit", "/etc/hotplug2.startup"}) {
        SCOPED_TRACE(f);
        // mode_of returns the file type bits too, so they are masked off before the comparison.
        EXPECT_EQ(bootkit::mode_of(sim, f) & 07777, 0755u);
        EXPECT_EQ(sim.read(f).rfind("#!/bin/sh\n", 0), 0u);
        // With -n the shell only parses the script and runs none of its commands.
        auto r = testkit::run({"/bin/sh", "-n", sim.path(f)}, "");
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
