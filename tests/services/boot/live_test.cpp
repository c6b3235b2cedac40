// The user scripts run for real.  Run only through tests/ns-run: /tmp is a
// fresh tmpfs there, so the live store (/tmp/.nvram.mdb) and every script
// written below /tmp are the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives an empty string, so an absent script output
// shows up as a failed comparison in the caller.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of its statement, so the text is on disk before chmod.
// Setting the mode afterwards makes it exact whatever the umask is.
void spit(const std::string& path, const std::string& text, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

testkit::Result live(const std::vector<std::string>& argv) { return testkit::run(argv, ""); }

// A failed ASSERT leaves only this helper; the calling test goes on with its next line.
void store_set(const std::string& key, const std::string& value) {
    auto r = live({testkit::nvram_bin(), "set", key + "=" + value});
    ASSERT_EQ(r.status, 0) << r.err;
}

class Live : public ::testing::Test {
protected:
    void SetUp() override {
        // Only inside the test's own namespaces: a fresh /tmp holds nothing.
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        // A store without the marker file belongs to somebody else, so the test is skipped before
        // it can write to it. A store beside the marker was made by an earlier test of this run.
        if (fs::exists("/tmp/.nvram.mdb") && !fs::exists("/tmp/.boot_live"))
            GTEST_SKIP() << "not in a fresh /tmp (run through tests/ns-run)";
        // Written before the test body can create the store; otherwise the next test would take
        // that store for a foreign one.
        spit("/tmp/.boot_live", "", 0644);
    }
};

TEST_F(Live, TheUsbEventArrivesAsTwoPlainArguments) {
    // Stored with Windows line ends, as a browser on Windows sends it.
    store_set("rc_usb", "printf '%s|' \"$#\" \"$1\" \"$2\" >/tmp/usb.out\r\n");
    const std::string reason = "add; touch /tmp/pwned1";
    const std::string dev = "$(touch /tmp/pwned2) `touch /tmp/pwned3` -x";
    store_set("usb_reason", reason);
    store_set("usb_dev", dev);

    auto r = live({testkit::service_bin(), "run_rc_usb", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // printf repeats its format for each argument, giving the count 2 and then both values
    // unexpanded. Had the carriage return stayed in the script, the output would have gone to a
    // file whose name ends in it, and this read would be empty.
    EXPECT_EQ(slurp("/tmp/usb.out"), "2|" + reason + "|" + dev + "|");
    for (const char* p : {"/tmp/pwned1", "/tmp/pwned2", "/tmp/pwned3"}) EXPECT_FALSE(fs::exists(p)) << p;
    // The event is used up by the run: its reason must no longer be in the store.
    EXPECT_EQ(live({testkit::nvram_bin(), "show"}).out.find("usb_reason="), std::string::npos);
}

TEST_F(Live, EventScriptsRunInNameOrder) {
    // These folders lie outside the test's own /tmp, so a machine that has one of them is left
    // alone.
    for (const char* d : {"/etc/config", "/jffs/etc/config", "/mmc/etc/config", "/usr/local/etc/config",
             "/sd/etc/config", "/opt/etc/init.d"})
        if (fs::exists(d)) GTEST_SKIP() << d << " exists on this machine";
    // Created in the order c, a, b, so that running them in order of creation cannot pass. Each
    // script appends its own name, which makes /tmp/order the record of the run.
    for (const char* n : {"c.startup", "a.startup", "b.startup"})
        spit(std::string("/tmp/etc/config/") + n, std::string("#!/bin/sh\necho ") + n + " >>/tmp/order\n",
            0755);
    auto r = live({testkit::service_bin(), "modules", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp("/tmp/order"), "a.startup\nb.startup\nc.startup\n");
}

TEST_F(Live, PreinitPreparesLoopbackAndHostsAndCanRunAgain) {
    std::string preinit = std::string(IMAGE_ETC) + "/preinit";
    ASSERT_EQ(live({"/bin/sh", preinit}).status, 0);
    EXPECT_EQ(slurp("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
    // The second run must rewrite /tmp/hosts and not append to it, so the file still holds a
    // single line.
    ASSERT_EQ(live({"/bin/sh", preinit}).status, 0);
    EXPECT_EQ(slurp("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
    std::string flags = slurp("/sys/class/net/lo/flags");
    // The kernel gives the flags as hexadecimal text, and the lowest bit means that the interface
    // is up: 0x9, for example, is up and loopback.
    EXPECT_TRUE(std::stoul(flags, nullptr, 16) & 1) << flags;
}

}  // namespace
