// The crash reporter: a program that crashes on purpose in a simulation
// folder leaves a report in the folder's /tmp/crash.log and dies of the
// same signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "testkit.h"

namespace {

// The address the crash helper's fault reports: s390 processors name only
// the page of a faulting access.
#if defined(__s390__)
constexpr const char* kFaultAddress = "0x0";
#else
// The crash helper stores through address 16, which the report prints as 0x10. Where only the page
// is known, the low bits are lost and the same fault reads 0x0.
constexpr const char* kFaultAddress = "0x10";
#endif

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
        // A death by signal is reported as 128 plus its number, 139 for SIGSEGV (11). A helper
        // that came back from the crash would give 2 or 3, and one stopped by its alarm 128 +
        // SIGALRM.
        EXPECT_EQ(r.status, 128 + c.sig) << r.err;

        std::string report = sim.read("/tmp/crash.log");
        EXPECT_NE(report.find("=== crash: crash_helper pid "), std::string::npos) << report;
        // The service is named on one line: a line break cannot forge one.
        EXPECT_NE(report.find("\nservice: dnsmasq?forged line\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nsignal: " + std::to_string(c.sig) + " (" + c.name + ")"), std::string::npos)
            << report;
        EXPECT_NE(report.find("\naddress: "), std::string::npos) << report;
        EXPECT_NE(report.find("\nbacktrace:\n"), std::string::npos) << report;
        // Only the segv case has a faulting address. The helper gets SIGABRT from abort() and
        // SIGFPE from raise(), both sent by the process itself, so the report names a sender in
        // place of an address.
        if (c.sig == SIGSEGV) {
            EXPECT_NE(report.find("address: " + std::string(kFaultAddress) + "\n"), std::string::npos)
                << report;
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

TEST(AirbagTest, NewReportIsReadableByItsUserOnly) {
    testkit::SimDir sim;
    sim.write("/tmp/.keep", "");
    auto r = testkit::run({CRASH_HELPER, "segv", "httpd"}, sim.root());
    EXPECT_EQ(r.status, 128 + SIGSEGV);
    struct stat st;
    ASSERT_EQ(lstat(sim.path("/tmp/crash.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The umask can only take bits away: a file created with 0666 under umask 022 would show 0644
    // here and fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(r.err.find(", report in /tmp/crash.log"), std::string::npos) << r.err;
}

// /tmp is world-writable: whatever another user planted at the report's
// name is not written to, and the crash still ends promptly in its own
// signal (the helper's alarm turns a handler that blocks into SIGALRM).
struct PlantedCase {
    const char* what;
    // Plants the thing at the report path; returns the descriptor of a
    // reader the case keeps open, or -1.
    std::function<int(const testkit::SimDir&, const std::string& report)> plant;
    // Checks that nothing reached the planted thing.
    std::function<void(const testkit::SimDir&, int reader)> check;
};

TEST(AirbagTest, PlantedReportIsNotWrittenTo) {
    const PlantedCase cases[] = {
        {"FIFO without a reader",
            [](const testkit::SimDir&, const std::string& report) {
                EXPECT_EQ(mkfifo(report.c_str(), 0666), 0);
                return -1;
            },
            [](const testkit::SimDir&, int) {}},
        {"FIFO with a reader",
            [](const testkit::SimDir&, const std::string& report) {
                EXPECT_EQ(mkfifo(report.c_str(), 0666), 0);
                // The reader must be open before the crash, or a non-blocking open for writing
                // would fail by itself and prove nothing. O_NONBLOCK lets this open return
                // although no writer exists yet.
                return open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            },
            [](const testkit::SimDir&, int reader) {
                ASSERT_GE(reader, 0);
                char buf[256];
                // An empty FIFO gives 0 when nobody has it open for writing and -1 when somebody
                // has; a count above 0 means report text came through, and is shown.
                ssize_t n = read(reader, buf, sizeof buf);
                EXPECT_LE(n, 0) << std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
            }},
        {"link to a file",
            [](const testkit::SimDir& sim, const std::string& report) {
                sim.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
                // The target is relative, so from the folder's /tmp it leads to the folder's own
                // /etc/passwd and not to the machine's.
                EXPECT_EQ(symlink("../etc/passwd", report.c_str()), 0);
                return -1;
            },
            [](const testkit::SimDir& sim, int) {
                EXPECT_EQ(sim.read("/etc/passwd"), "root:x:0:0::/root:/bin/sh\n");
            }},
        {"link to no file",
            [](const testkit::SimDir& sim, const std::string& report) {
                // The target's directory must exist: without it, a handler that followed the link
                // could not create the file, and the check would pass for the wrong reason.
                sim.write("/etc/.keep", "");
                EXPECT_EQ(symlink("../etc/profile", report.c_str()), 0);
                return -1;
            },
            [](const testkit::SimDir& sim, int) { EXPECT_FALSE(sim.exists("/etc/profile")); }},
        {"file of another user",
            [](const testkit::SimDir& sim, const std::string& report) {
                sim.write("/tmp/crash.log", "planted\n");
                // Giving a file away needs the right to change owners, so this case has to run as
                // root. Root may write to the file whatever its mode, which leaves the owner as
                // the thing to check.
                EXPECT_EQ(chown(report.c_str(), 65534, 65534), 0);
                return -1;
            },
            [](const testkit::SimDir& sim, int) { EXPECT_EQ(sim.read("/tmp/crash.log"), "planted\n"); }},
        {"second name of a file",
            [](const testkit::SimDir& sim, const std::string& report) {
                sim.write("/etc/shadow", "root:*:1::::::\n");
                // A hard link is a regular file with the same owner, so neither a link check nor
                // an owner check tells it apart; its link count of 2 does.
                EXPECT_EQ(link(sim.path("/etc/shadow").c_str(), report.c_str()), 0);
                return -1;
            },
            [](const testkit::SimDir& sim, int) { EXPECT_EQ(sim.read("/etc/shadow"), "root:*:1::::::\n"); }},
        {"folder that is a link loop",
            [](const testkit::SimDir& sim, const std::string&) {
                // The folder's /tmp is replaced by a link to "/tmp". Resolved inside the folder,
                // it leads back to itself and never ends.
                std::filesystem::remove_all(sim.path("/tmp"));
                EXPECT_EQ(symlink("/tmp", sim.path("/tmp").c_str()), 0);
                return -1;
            },
            [](const testkit::SimDir&, int) {
                struct stat st;
                // This looks at the machine's real root, where a report would land if the
                // unresolved folder were dropped from the path.
                EXPECT_NE(lstat("/crash.log", &st), 0) << "a report outside the folder";
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        sim.write("/tmp/.keep", "");
        int reader = c.plant(sim, sim.path("/tmp/crash.log"));
        auto r = testkit::run({CRASH_HELPER, "segv", "httpd"}, sim.root());
        EXPECT_EQ(r.status, 128 + SIGSEGV) << r.err;
        EXPECT_NE(r.err.find("httpd crashed with SIGSEGV"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", no report: /tmp/crash.log "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("report in"), std::string::npos) << r.err;
        c.check(sim, reader);
        if (reader >= 0) close(reader);
    }
}

// The notice also goes to the system log's socket, the one the seam maps:
// in a simulation folder its /dev/log.
TEST(AirbagTest, NoticeGoesToTheFoldersLogSocket) {
    testkit::SimDir sim;
    sim.write("/tmp/.keep", "");
    sim.write("/dev/.keep", "");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = sim.path("/dev/log");
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);

    auto r = testkit::run({CRASH_HELPER, "segv", "httpd"}, sim.root());
    EXPECT_EQ(r.status, 128 + SIGSEGV);
    char buf[600] = {};
    // The helper has ended by now, so the notice is either queued or will not come; without
    // waiting, a missing one gives -1 instead of a hang.
    ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
    close(fd);
    ASSERT_GT(n, 0);
    std::string msg(buf, static_cast<size_t>(n));
    // In the syslog format the number is facility times 8 plus severity: 1 * 8 + 2 = 10, a
    // critical message of the user facility.
    EXPECT_EQ(msg.rfind("<10>crash_helper: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("httpd crashed with SIGSEGV at " + std::string(kFaultAddress)), std::string::npos)
        << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
}

}  // namespace
