// The writers of generated files on a read-only /tmp: each says in the log
// which file it could not write and why, with the system's own reason
// ("Read-only file system"), not a later symptom of it ("No such file or
// directory") or a line on standard error only.  The simulation folder's
// /tmp is a tmpfs of the test, filled while writable and then remounted
// read-only, in a mount namespace of the test's own (and the test runs
// through tests/ns-run as well).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "scenario.h"
#include "testkit.h"

namespace {

using Words = std::vector<std::string>;

struct Writer {
    const char* what;
    Words args;
    std::vector<std::pair<std::string, std::string>> keys;
    // Folders made below /tmp while it is writable.
    Words dirs;
    // A folder below /tmp that stays writable (a tmpfs of its own).
    const char* writable = nullptr;
    // The log lines that must be there.
    Words lines;
};

class ReadOnlyTmp : public ::testing::Test {
protected:
    void SetUp() override {
        if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
    }
    void TearDown() override { unmount_all(); }
    // Before the folder is removed.
    void unmount_all() {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        mounted_.clear();
    }
    void mount_tmpfs(const std::string& at) {
        ASSERT_TRUE(mkdir(at.c_str(), 0755) == 0 || errno == EEXIST) << at;
        ASSERT_EQ(mount("tmpfs", at.c_str(), "tmpfs", 0, "mode=1777"), 0) << at << ": " << strerror(errno);
        mounted_.push_back(at);
    }
    void read_only(const std::string& at) {
        ASSERT_EQ(mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << at << ": " << strerror(errno);
    }

private:
    Words mounted_;
};

TEST_F(ReadOnlyTmp, EveryWriterNamesTheReadOnlyFileSystem) {
    // Every case but the last makes the store (a key) while /tmp is
    // writable: a store that cannot be made ends the run at its first read.
    const std::pair<std::string, std::string> made{"store_made", "1"};
    const Writer cases[] = {
        {"account folder", {"mkfiles", "start"}, {made}, {}, nullptr,
            {"mkfiles: cannot create /tmp/etc: Read-only file system"}},
        {"account files", {"mkfiles", "start"}, {made}, {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc"}, nullptr,
            {"mkfiles: cannot write /tmp/etc/passwd: Read-only file system"}},
        {"resolver files", {"mkfiles", "start"}, {{"wan_dns", "192.0.2.53"}},
            {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc"}, "/tmp/etc",
            {"mkfiles: cannot make /tmp sticky and world-writable: Read-only file system",
                "resolv: cannot write /tmp/resolv.dnsmasq: Read-only file system",
                "resolv: cannot write /tmp/resolv.conf: Read-only file system"}},
        {"login prompt", {"post_sysinit", "start"}, {made}, {}, nullptr,
            {"post_sysinit: cannot write /tmp/loginprompt: Read-only file system"}},
        {"firewall build", {"firewall", "start"}, {{"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"}}, {},
            nullptr,
            {"firewall: cannot open the firewall lock /tmp/.fw_lock: Read-only file system: nothing "
             "changed"}},
        {"rule switch", {"filter", "main", "add", "1"}, {}, {}, nullptr,
            {"firewall: cannot open the firewall lock /tmp/.fw_lock: Read-only file system: nothing "
             "changed"}},
        {"user script", {"run_rc_startup", "start"}, {{"rc_startup", "echo up"}}, {}, nullptr,
            {"scripts: cannot write /tmp/.rc_startup: Read-only file system"}},
        {"no store yet", {"mkfiles", "start"}, {}, {}, nullptr,
            {"nvram: cannot read the live store: cannot open /tmp/.nvram.mdb: Read-only file system"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        std::string tmp = sim.path("/tmp");
        mount_tmpfs(tmp);
        for (const auto& [k, v] : c.keys) scenario::set(sim, k, v);
        for (const auto& d : c.dirs) ASSERT_EQ(mkdir(sim.path(d).c_str(), 0700), 0) << d;
        read_only(tmp);
        if (c.writable) mount_tmpfs(sim.path(c.writable));

        scenario::service(sim, c.args);
        Words logs = scenario::log_lines(sim);
        for (const auto& want : c.lines)
            EXPECT_NE(std::find(logs.begin(), logs.end(), want), logs.end()) << want << "\nin:\n"
                                                                             << testing::PrintToString(logs);
        // No line names a later symptom in place of the cause.
        for (const auto& line : logs) {
            EXPECT_EQ(line.find("No such file or directory"), std::string::npos) << line;
            EXPECT_EQ(line.find("Invalid argument"), std::string::npos) << line;
        }
        unmount_all();
    }
}

}  // namespace
