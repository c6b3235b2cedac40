// The crash reporter: a program that crashes on purpose in a simulation
// folder leaves a report in the folder's /tmp/crash.log and dies of the
// same signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "testkit.h"

namespace {

struct CrashCase {
    const char* how;
    int sig;
    const char* name;
};

TEST(AirbagTest, ReportNamesServiceAndProcessDiesOfTheSignal) {
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "SIGSEGV"},
        {"abort", SIGABRT, "SIGABRT"},
        {"fpe", SIGFPE, "SIGFPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        testkit::SimDir sim;
        sim.write("/tmp/.keep", "");
        auto r = testkit::run({CRASH_HELPER, c.how, "dnsmasq\nforged line"}, sim.root());
        EXPECT_EQ(r.status, 128 + c.sig) << r.err;

        std::string report = sim.read("/tmp/crash.log");
        EXPECT_NE(report.find("=== crash: crash_helper pid "), std::string::npos) << report;
        // The service is named on one line: a line break cannot forge one.
        EXPECT_NE(report.find("\nservice: dnsmasq?forged line\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nsignal: " + std::to_string(c.sig) + " (" + c.name + ")"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("\naddress: "), std::string::npos) << report;
        EXPECT_NE(report.find("\nbacktrace:\n"), std::string::npos) << report;
        if (c.sig == SIGSEGV) {
#if defined(__s390__)
            // The processor names only the page of a faulting access.
            EXPECT_NE(report.find("address: 0x0\n"), std::string::npos) << report;
#else
            EXPECT_NE(report.find("address: 0x10\n"), std::string::npos);
#endif
        } else {
            EXPECT_NE(report.find("address: none, sent by pid "), std::string::npos);
        }
        EXPECT_NE(r.err.find("crashed with " + std::string(c.name)), std::string::npos) << r.err;
    }
}

TEST(AirbagTest, ReportsAreAppended) {
    testkit::SimDir sim;
    sim.write("/tmp/crash.log", "earlier report\n");
    auto r = testkit::run({CRASH_HELPER, "segv", "httpd"}, sim.root());
    EXPECT_EQ(r.status, 128 + SIGSEGV);
    std::string report = sim.read("/tmp/crash.log");
    EXPECT_EQ(report.rfind("earlier report\n", 0), 0u);
    EXPECT_NE(report.find("service: httpd\n"), std::string::npos);
}

}  // namespace
