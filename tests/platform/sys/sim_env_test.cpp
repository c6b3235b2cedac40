// The simulation backend's choice and its own state: a switch of folder
// starts afresh, and the environment, the random stream and the local time
// come from the folder, never from the host.
#include "inprocess.h"
#include "sys_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

using SimTest = testkit::InProcessSim;

namespace {

std::vector<unsigned char> random_bytes(size_t n) {
    std::vector<unsigned char> out(n);
    EXPECT_EQ(sys_random(out.data(), out.size()), 0);
    return out;
}

// A second fresh folder beside the fixture's one.
std::string other_folder() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/systest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return buf.data();
}

void remove_folder(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

int g_setting_asked = 0;
bool count_setting(int level, const std::string&) {
    g_setting_asked++;
    return level <= 9;
}

}  // namespace

// ---------------------------------------------------------------- choice

TEST_F(SimTest, SelectingAnotherFolderLeavesNothingOfTheOld) {
    put("/.sim/seed", "7\n");
    ASSERT_EQ(sys_setenv("WAN_PROTO", "dhcp"), 0);
    auto first = random_bytes(8);
    ASSERT_EQ(sys_write_file("/tmp/a", "old"), -1);  // no /tmp yet: fails in the folder
    put("/tmp/a", "old");

    std::string other = other_folder();
    sys_select(other);
    EXPECT_NE(sys_sim_root(), root_);
    // Effects go to the new folder's trace, paths map into the new folder.
    clear_trace();
    sys_usleep(1);
    EXPECT_TRUE(lines().empty());
    std::string data;
    EXPECT_FALSE(sys_read_file("/tmp/a", &data));
    // What was set in the old folder is not seen, and the random stream is
    // the new folder's (no seed: 0), not the rest of the old one.
    EXPECT_EQ(sys_getenv("WAN_PROTO"), "");
    auto fresh = random_bytes(8);

    sys_select(root_);
    EXPECT_EQ(sys_getenv("WAN_PROTO"), "");  // set in this process before: a new backend
    EXPECT_EQ(random_bytes(8), first);       // the seed's stream from its start
    EXPECT_NE(fresh, first);
    ASSERT_TRUE(sys_read_file("/tmp/a", &data));
    EXPECT_EQ(data, "old");
    remove_folder(other);

    // And the live backend after a simulation: identity paths, no trace.
    sys_select("");
    EXPECT_EQ(sys_path("/tmp/a"), "/tmp/a");
    EXPECT_FALSE(sys_simulated());
    sys_select(root_);
    EXPECT_TRUE(sys_simulated());
}

// ---------------------------------------------------------------- environment

TEST_F(SimTest, EnvironmentComesFromTheFolder) {
    ASSERT_EQ(setenv("KX_HOST_ONLY", "host", 1), 0);
    ASSERT_EQ(setenv("KX_BOTH", "host", 1), 0);
    put("/.sim/env", "KX_BOTH=folder\nKX_EMPTY=\nKX_SPACED=a b=c\nKX_BOTHX=wrong\n");

    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"KX_HOST_ONLY", ""},  // the host's environment is never seen
        {"KX_BOTH", "folder"},
        {"KX_EMPTY", ""},
        {"KX_SPACED", "a b=c"},  // everything after the first "="
        {"KX_BOT", ""},          // a prefix of a name is not the name
        {"PATH", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys_getenv(c.name), c.want);
    }

    // sys_setenv is recorded, seen by later reads, and leaves the host alone.
    clear_trace();
    EXPECT_EQ(sys_setenv("KX_BOTH", "set"), 0);
    EXPECT_EQ(sys_getenv("KX_BOTH"), "set");
    EXPECT_STREQ(getenv("KX_BOTH"), "host");
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"op":"setenv","name":"KX_BOTH","value":"set"})"});
    // Names a program's environment could not hold fail, and are not recorded.
    clear_trace();
    for (const std::string& bad : {std::string(""), std::string("A=B"), std::string("A\0B", 3)}) {
        errno = 0;
        EXPECT_EQ(sys_setenv(bad, "x"), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(lines().empty());
    unsetenv("KX_HOST_ONLY");
    unsetenv("KX_BOTH");
}

// ---------------------------------------------------------------- randomness

TEST_F(SimTest, RandomBytesRepeatFromTheSeed) {
    put("/.sim/seed", "12345\n");
    auto a = random_bytes(32);
    // The same folder and seed in a fresh backend: the same stream, also
    // when taken in other pieces.
    sys_select(root_);
    auto b1 = random_bytes(5);
    auto b2 = random_bytes(27);
    std::vector<unsigned char> b = b1;
    b.insert(b.end(), b2.begin(), b2.end());
    EXPECT_EQ(a, b);
    // Not a constant, and another seed gives another stream.
    EXPECT_NE(std::vector<unsigned char>(a.begin(), a.begin() + 16),
        std::vector<unsigned char>(a.begin() + 16, a.end()));
    put("/.sim/seed", "12346\n");
    sys_select(root_);
    EXPECT_NE(random_bytes(32), a);
    // Nothing to fill is no error.
    EXPECT_EQ(sys_random(nullptr, 0), 0);
}

// ---------------------------------------------------------------- local time

TEST_F(SimTest, LocalTimeUsesTheFolderZoneNotTheHosts) {
    // 2024-01-15 12:00:00 UTC.
    const long long t = 1705320000;
    ASSERT_EQ(setenv("TZ", "JST-9", 1), 0);
    tzset();
    struct Case {
        const char* env;     // .sim/env TZ line, or null
        const char* etc_tz;  // /etc/TZ of the folder, or null
        int hour;
    } cases[] = {
        {nullptr, nullptr, 12},  // neither: UTC, not the host's JST
        {nullptr, "EST5EDT\n", 7},
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT\n", 13},  // the environment first
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : c.etc_tz ? c.etc_tz : "none");
        unlink(host("/.sim/env").c_str());
        unlink(host("/etc/TZ").c_str());
        if (c.env) put("/.sim/env", std::string(c.env) + "\n");
        if (c.etc_tz) put("/etc/TZ", c.etc_tz);
        sys_select(root_);
        struct tm tm = {};
        ASSERT_TRUE(sys_localtime(t, &tm));
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_mday, 15);
    }
    // The host's zone is given back.
    EXPECT_STREQ(getenv("TZ"), "JST-9");
    time_t tt = static_cast<time_t>(t);
    struct tm host_tm = {};
    ASSERT_NE(localtime_r(&tt, &host_tm), nullptr);
    EXPECT_EQ(host_tm.tm_hour, 21);
    EXPECT_FALSE(sys_localtime(t, nullptr));
    unsetenv("TZ");
    tzset();
}

// ---------------------------------------------------------------- detached work and debug

namespace {

int write_marker(void* arg) {
    const char* text = static_cast<const char*>(arg);
    return sys_write_file("/tmp/marker", text);
}

int fail_work(void*) { return 3; }

}  // namespace

TEST_F(SimTest, DetachedWorkRunsAtOnceInTheCaller) {
    put("/tmp/.keep", "");
    char text[] = "done";
    EXPECT_EQ(sys_detached(write_marker, text), 0);
    EXPECT_EQ(get("/tmp/marker"), "done");  // done before the call returned
    EXPECT_EQ(sys_detached(fail_work, nullptr), 3);
    errno = 0;
    EXPECT_EQ(sys_detached(nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SimTest, EveryDebugLineIsRecordedWithoutAskingTheSetting) {
    g_setting_asked = 0;
    clear_trace();
    sys_debug(1, "low", count_setting);
    sys_debug(12, "above the setting\n", count_setting);
    EXPECT_EQ(g_setting_asked, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{R"({"op":"debug","level":1,"msg":"low"})",
                           R"({"op":"debug","level":12,"msg":"above the setting"})"}));
}

// A trace line that cannot be written is said on standard error (once), and
// the effect's own result and errno are kept.
TEST_F(SimTest, LostTraceLineIsReported) {
    ASSERT_EQ(mkdir(host("/trace.jsonl").c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    sys_usleep(1);
    errno = 0;
    EXPECT_EQ(sys_if_up("eth9", true), -1);
    EXPECT_EQ(errno, ENODEV);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "simulation: " + root_ + "/trace.jsonl: Is a directory\n");
    rmdir(host("/trace.jsonl").c_str());
}
