// The store in live mode, at its router paths.  Runs through tests/ns-run as
// the first process of fresh namespaces: /tmp is a fresh tmpfs, and the test
// puts another on /usr/local so the image lands there and nowhere else.
#include "nvram.h"
#include "nvram_image.h"
#include "sys.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    EXPECT_EQ(nvram_safe_get("from_command"), "2");  // no reopen needed
    r = testkit::run({testkit::nvram_bin(), "commit"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(NVRAM_IMAGE_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The store is opened by the first call that reads or writes it: an
// invocation that needs no key never creates or maps it.
TEST_F(LiveStore, OnlyInvocationsThatUseTheStoreOpenIt) {
    nvram_close();
    const std::string service = testkit::service_bin(), nvram = testkit::nvram_bin();
    struct {
        std::vector<std::string> argv;
        bool opens;
    } cases[] = {
        {{service}, false},                              // the usage listing
        {{service, "no_such_service", "start"}, false},  // a name that is no row
        {{service, "iptqueue", "nonsense"}, false},      // an operation the row lacks
        {{nvram, "help"}, false},
        {{nvram, "frobnicate"}, false},
        {{nvram, "get", "bad=key"}, false},      // refused before any read
        {{service, "iptqueue", "start"}, true},  // reads iptqueue_enable
        {{nvram, "get", "lan_ipaddr"}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
        unlink(NVRAM_LIVE_PATH);
        unlink(NVRAM_LIVE_PATH "-lock");
        testkit::run(c.argv, "");
        EXPECT_EQ(access(NVRAM_LIVE_PATH, F_OK) == 0, c.opens);
    }
}

// A system log of this test's own: a datagram socket at /dev/log, on a
// tmpfs over /dev of the test's mount namespace (with the /dev/null the
// programs need).
class LiveLog : public LiveStore {
protected:
    int fd_ = -1;
    void SetUp() override {
        LiveStore::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
        ASSERT_EQ(mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)), 0) << strerror(errno);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd_, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, "/dev/log");
        ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        if (getpid() == 1) umount("/dev");
        LiveStore::TearDown();
    }
    // The texts of the lines received so far, after the "tag: " part.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        char buf[2048];
        for (;;) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return out;
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return out;
            std::string line(buf, static_cast<size_t>(n));
            size_t colon = line.find(": ");
            out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
    }
};

// The debug setting is a key of the store, read when the invocation opens
// the store: the lines traced before wait for it, in their order.
TEST_F(LiveLog, DebugLinesWaitForTheStore) {
    const std::string service = testkit::service_bin();
    auto contains = [](const std::vector<std::string>& got, const std::vector<std::string>& want) {
        size_t i = 0;
        for (auto& g : got)
            if (i < want.size() && g == want[i]) i++;
        return i == want.size();
    };
    ASSERT_EQ(nvram_set("service_debug", "2"), 0);
    ASSERT_EQ(nvram_set("iptqueue_enable", "0"), 0);
    lines();
    EXPECT_EQ(testkit::run({service, "iptqueue", "start"}, "").status, 0);
    auto got = lines();
    EXPECT_TRUE(contains(got, {"call service for iptqueue", "call start for iptqueue"}))
        << testing::PrintToString(got);
    // No key read, no setting: nothing is written, and the store is not
    // opened for the trace.
    EXPECT_EQ(
        testkit::run({service, "no_such_service", "start"}, "").err, "method no_such_service not found\n");
    EXPECT_EQ(lines(), std::vector<std::string>{});

    ASSERT_EQ(nvram_set("service_debug", "0"), 0);
    EXPECT_EQ(testkit::run({service, "iptqueue", "start"}, "").status, 0);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// A store whose file system is full: LMDB reports the write it could not
// finish as EIO; the log line says what that means.
TEST_F(LiveLog, FullFileSystemIsNamed) {
    nvram_close();
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "size=400k,mode=1777"), 0) << strerror(errno);
    ASSERT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
    lines();
    int failed_at = -1;
    for (int i = 0; i < 100 && failed_at < 0; i++)
        if (nvram_set("big" + std::to_string(i), std::string(10000, 'y')) != 0) failed_at = i;
    auto got = lines();
    nvram_close();
    umount2("/tmp", MNT_DETACH);
    ASSERT_GE(failed_at, 0) << "the file system never filled";
    EXPECT_TRUE(std::find_if(got.begin(), got.end(),
                    [](const std::string& l) {
                        return l.find("cannot write the store: ") == 0 &&
                               l.find("its file system is full") != std::string::npos;
                    }) != got.end())
        << testing::PrintToString(got);
}

}  // namespace
