// The simulator's own reads and removals in the test process: a link
// planted at one of its files is followed inside the folder, never out of
// it, and what it removes is the link, never what the link leads to.
#include "inprocess.h"
#include "sys_backend.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class SimSeal : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        outside_ = sim.root() + ".outside";
        fs::create_directories(outside_);
    }
    void TearDown() override {
        InProcessSim::TearDown();
        std::error_code ec;
        fs::remove_all(outside_, ec);
    }
    // A file outside the folder with this content; its host path.
    std::string outside_file(const std::string& name, const std::string& data) const {
        std::string p = outside_ + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    // A link at a router path of the folder to a host path.
    void plant(const std::string& router_path, const std::string& target) const {
        std::string link = host(router_path);
        std::error_code ec;
        fs::remove_all(link, ec);
        fs::create_directories(fs::path(link).parent_path());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    }
    std::string outside_;
};

}  // namespace

// Each bookkeeping file that only steers the simulation, planted as a link to
// a file outside with content that would show: the simulation behaves as
// without the file.
TEST_F(SimSeal, ItsOwnFilesAreNotReadThroughALinkOut) {
    unsigned char plain[8], got[8];
    ASSERT_EQ(sys_random(plain, sizeof plain), 0);
    sys_select(sim.root());
    const long long now = sys_time();
    struct Case {
        const char* file;
        const char* data;
        std::function<bool()> unaffected;
    } cases[] = {
        {"seed", "12345\n",
            [&] { return sys_random(got, sizeof got) == 0 && memcmp(plain, got, sizeof got) == 0; }},
        {"now", "42\n", [&] { return sys_time() >= now; }},
        {"env", "TZ=XYZ\n", [] { return sys_getenv("TZ").empty(); }},
        {"exits.jsonl",
            R"({"program":"probe","status":7})"
            "\n",
            [] { return sys_exec({"probe"}) == 0; }},
        {"daemons", "probe\n", [] { return sys_exec({"probe"}) == 0 && sys_pidof("probe") == -1; }},
        {"module_effects", "probe net wlx9\n",
            [] {
                return sys_exec({"modprobe", "probe"}) == 0 && !sys_if_exists("wlx9");
            }},
        {"ignore_sigterm", "probe\n",
            [] {
                ExecOptions bg;
                bg.wait = false;
                return sys_exec({"probe"}, bg) == 0 && sys_killall("probe", SIGTERM) == 1 &&
                       sys_pidof("probe") == -1;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        sim.renew();
        plant(std::string("/.sim/") + c.file, outside_file(c.file, c.data));
        sys_select(sim.root());
        EXPECT_TRUE(c.unaffected());
        EXPECT_EQ(fs::read_symlink(host(std::string("/.sim/") + c.file)), outside_ + "/" + c.file);
    }
}

// The same link kept inside the folder is followed: a link is not refused,
// only kept in.
TEST_F(SimSeal, ItsOwnFilesAreReadThroughALinkInside) {
    put("/keep/exits.jsonl", R"({"program":"probe","status":7})"
                             "\n");
    plant("/.sim/exits.jsonl", "/keep/exits.jsonl");
    sys_select(sim.root());
    EXPECT_EQ(sys_exec({"probe"}), 7);
    plant("/trace.jsonl", "keep/trace");
    sys_select(sim.root());
    sys_syslog(LOG_INFO, "t", "through the link");
    EXPECT_NE(get("/keep/trace").find("through the link"), std::string::npos);
}

// A removal takes away the link it meets, at the top or inside, and never
// what the link leads to (inside the folder or out of it).
TEST_F(SimSeal, RemovalNeverFollowsALink) {
    const std::string keep_file = outside_file("keep/file", "outside\n");
    const std::string keep_dir = fs::path(keep_file).parent_path();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // makes the entry at a host path
    } cases[] = {
        {"a link to a folder", [&](const std::string& p) { fs::create_directory_symlink(keep_dir, p); }},
        {"a link to a file", [&](const std::string& p) { fs::create_symlink(keep_file, p); }},
        {"a folder holding links",
            [&](const std::string& p) {
                fs::create_directories(p + "/sub");
                fs::create_directory_symlink(keep_dir, p + "/dir");
                fs::create_symlink(keep_file, p + "/sub/file");
                std::ofstream(p + "/sub/own") << "own\n";
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = host("/victim");
        c.make(p);
        EXPECT_EQ(sysimpl::remove_host_tree(p), 0);
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(p, ec)));
        EXPECT_TRUE(fs::is_directory(keep_dir));
        EXPECT_TRUE(fs::is_regular_file(keep_file));
    }
    errno = 0;
    EXPECT_EQ(sysimpl::remove_host_tree(host("/victim")), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The network model removes a port's entries as links, and finds a bridge's
// port list through the folder's mapping.
TEST_F(SimSeal, BridgeCallsRemoveLinksNotWhatTheyLeadTo) {
    for (const char* ifname : {"eth0", "eth1"}) {
        std::string d = std::string("/sys/class/net/") + ifname + "/";
        put(d + "flags", "0x1002\n");
        put(d + "address", "00:11:22:33:44:55\n");
    }
    put("/keep/file", "kept\n");
    ASSERT_EQ(sys_br_add("br0"), 0);
    ASSERT_EQ(sys_br_addif("br0", "eth0"), 0);
    // A port's brport replaced by a link to a folder of the board.
    fs::remove_all(host("/sys/class/net/eth0/brport"));
    plant("/sys/class/net/eth0/brport", "/keep");
    ASSERT_EQ(sys_br_delif("br0", "eth0"), 0);
    EXPECT_EQ(get("/keep/file"), "kept\n");
    EXPECT_FALSE(sys_exists("/sys/class/net/eth0/brport"));

    // The port list replaced by a link out of the folder.
    outside_file("brif/eth1", "outside\n");
    ASSERT_EQ(sys_br_addif("br0", "eth1"), 0);
    fs::remove_all(host("/sys/class/net/br0/brif"));
    plant("/sys/class/net/br0/brif", outside_ + "/brif");
    EXPECT_EQ(sys_br_delif("br0", "eth1"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(fs::exists(outside_ + "/brif/eth1"));
    EXPECT_EQ(sys_br_del("br0"), 0);
    EXPECT_TRUE(fs::exists(outside_ + "/brif/eth1"));
    EXPECT_FALSE(sys_if_exists("br0"));
}

// A tool that switches folders is held to the same check as the program.
TEST(SimSealSelect, RefusesTheRootAsAFolder) {
    EXPECT_EXIT(sys_select("/tmp/.."), ::testing::ExitedWithCode(1),
        "simulation: /tmp/\\.\\.: is the root of the system; refused");
}
