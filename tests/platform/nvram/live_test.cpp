// The store in live mode, at its router paths.  Runs through tests/ns-run as
// the first process of fresh namespaces: /tmp is a fresh tmpfs, and the test
// puts another on /usr/local so the image lands there and nowhere else.
#include "nvram.h"
#include "nvram_image.h"
#include "sys.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

class LiveStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (getpid() != 1) GTEST_SKIP() << "run through tests/ns-run";
        mkdir("/usr/local", 0755);
        ASSERT_EQ(mount("tmpfs", "/usr/local", "tmpfs", 0, nullptr), 0) << strerror(errno);
        sys_select("");
    }
    void TearDown() override {
        nvram_close();
        if (getpid() == 1) {
            unlink(NVRAM_LIVE_PATH);
            unlink(NVRAM_LIVE_PATH "-lock");
            umount("/usr/local");
        }
    }
};

TEST_F(LiveStore, AsyncCommitRunsInADetachedChild) {
    ASSERT_EQ(nvram_set("live_key", "live value"), 0);
    ASSERT_EQ(nvram_async_commit(), 0);
    // The committing grandchild was handed to init, which is this process
    // here: reaping it means the commit is over.
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string data;
    ASSERT_TRUE(sys_read_file(NVRAM_IMAGE_PATH, &data));
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(nvram_image_decode(data, &entries, nullptr));
    bool found = false;
    for (auto& [k, v] : entries) found |= k == "live_key" && v == "live value";
    EXPECT_TRUE(found);
}

TEST_F(LiveStore, CommandSharesTheLiveStore) {
    ASSERT_EQ(nvram_set("from_library", "1"), 0);
    auto r = testkit::run({testkit::nvram_bin(), "get", "from_library"}, "");
    EXPECT_EQ(r.out, "1\n");
    r = testkit::run({testkit::nvram_bin(), "set", "from_command=2"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram_safe_get("from_command"), "2");   // no reopen needed
    r = testkit::run({testkit::nvram_bin(), "commit"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(NVRAM_IMAGE_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
