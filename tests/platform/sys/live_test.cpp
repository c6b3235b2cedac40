// The live backend on the real kernel.  Runs only inside the namespaces of
// tests/ns-run: its processes, interfaces and mounts are its own.
#include <algorithm>
#include "sys.h"
#include "sys_backend.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys_select("");
        // Guard against a run outside the namespaces: our pid namespace
        // makes the wrapper's shell pid 1 and us a low pid.
        if (getpid() > 100) GTEST_SKIP() << "run through tests/ns-run";
        dir_ = "/tmp/systest";
        sys_mkdir_p(dir_, 0755);
        // tests/ns-run mounts a /sys of this network namespace: the host's
        // interfaces must not show.
        std::vector<std::string> in_sys, in_kernel = sys_if_list();
        ASSERT_EQ(sys_list_dir("/sys/class/net", &in_sys), 0);
        std::sort(in_sys.begin(), in_sys.end());
        std::sort(in_kernel.begin(), in_kernel.end());
        ASSERT_EQ(in_sys, in_kernel);
    }
    std::string dir_;
};

// Reaps a launched child once it has ended, so it is no longer counted.
void reap(pid_t pid) { waitpid(pid, nullptr, 0); }

}  // namespace

TEST_F(LiveTest, ExitStatuses) {
    struct Case {
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -9 $$"}, 128 + SIGKILL},
        {{"/bin/sh", "-c", "test \"$1\" = 'a b'", "sh", "a b"}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(sys_exec(c.argv), c.status);
    }
    errno = 0;
    EXPECT_EQ(sys_exec({"no-such-program-here"}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(sys_shell("exit 3"), 3);
    EXPECT_EQ(sys_shell("test -n \"$HOME$PATH\""), 0);
}

TEST_F(LiveTest, ChildrenInheritNoStrayDescriptors) {
    // A descriptor left open without close-on-exec (a lock, a database)
    // must not reach a program, least of all a daemon.
    int fd = open("/tmp/stray", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 3);
    std::string probe = "test ! -e /proc/$$/fd/" + std::to_string(fd);
    EXPECT_EQ(sys_exec({"sh", "-c", probe}), 0);
    ExecOptions bg;
    bg.wait = false;
    bg.output = "/tmp/stray.out";
    pid_t pid = 0;
    ASSERT_EQ(sys_exec({"sh", "-c", probe + " && echo clean"}, bg, &pid), 0);
    waitpid(pid, nullptr, 0);
    std::string out;
    ASSERT_TRUE(sys_read_file("/tmp/stray.out", &out));
    EXPECT_EQ(out, "clean\n");
    close(fd);
}

TEST_F(LiveTest, OutputAndTimeout) {
    ExecOptions o;
    o.output = dir_ + "/out";
    EXPECT_EQ(sys_exec({"sh", "-c", "echo one; echo err >&2"}, o), 0);
    o.append = true;
    EXPECT_EQ(sys_exec({"echo", "two"}, o), 0);
    std::string data;
    ASSERT_TRUE(sys_read_file(o.output, &data));
    EXPECT_EQ(data, "one\nerr\ntwo\n");

    ExecOptions quiet;
    quiet.silence = true;
    EXPECT_EQ(sys_exec({"echo", "never seen"}, quiet), 0);

    std::string out;
    EXPECT_EQ(sys_exec_output({"printf", "a\\0b"}, &out), 0);
    EXPECT_EQ(out, std::string("a\0b", 3));
    EXPECT_EQ(sys_exec_output({"sh", "-c", "echo x; exit 4"}, &out), 4);
    EXPECT_EQ(out, "x\n");

    ExecOptions t;
    t.timeout = 1;
    errno = 0;
    EXPECT_EQ(sys_exec({"sleep", "30"}, t), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(sys_pidof("sleep"), -1);
    EXPECT_EQ(sys_exec({"true"}, t), 0);
}

TEST_F(LiveTest, LaunchPidofKillall) {
    ExecOptions bg;
    bg.wait = false;
    pid_t a = 0, b = 0;
    ASSERT_EQ(sys_exec({"sleep", "60"}, bg, &a), 0);
    ASSERT_EQ(sys_exec({"/bin/sleep", "61"}, bg, &b), 0);
    ASSERT_GT(a, 0);
    EXPECT_EQ(getsid(a), a);  // detached into a session of its own

    auto pids = sys_pidof_all("sleep");
    std::sort(pids.begin(), pids.end());
    std::vector<pid_t> want = {std::min(a, b), std::max(a, b)};
    EXPECT_EQ(pids, want);
    EXPECT_GT(sys_pidof("/usr/bin/sleep"), 0);
    EXPECT_EQ(sys_pidof("slee"), -1);

    EXPECT_EQ(sys_kill(a, 0), 0);
    EXPECT_EQ(sys_killall("sleep", SIGTERM), 2);
    reap(a);
    reap(b);
    EXPECT_EQ(sys_pidof("sleep"), -1);
    errno = 0;
    EXPECT_EQ(sys_killall("sleep", SIGTERM), -1);
    EXPECT_EQ(errno, ESRCH);

    // A zombie is not reported; the caller itself never is.
    ASSERT_EQ(sys_exec({"sleep", "0"}, bg, &a), 0);
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(a), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(sys_pidof("sleep"), -1);
    reap(a);
    char self[64] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(sys_pidof(self), -1);

    errno = 0;
    EXPECT_EQ(sys_exec({"no-such-daemon"}, bg), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A process is found by the base name of argv[0] and by the name the kernel
// gives it (comm): a daemon that is a script (argv[0] is its interpreter)
// or that rewrote its command line is still found, and stopped.
TEST_F(LiveTest, PidofFindsScriptsAndRenamedProcessesByKernelName) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A script that waits without a child of its own.
    const std::string script = "#!/bin/sh\nread x <>" + fifo + "\n";
    for (const char* name : {"foo", "a-long-script-name-x"}) {
        ASSERT_EQ(sys_write_file(dir_ + "/" + name, script, 0755), 0);
    }
    ASSERT_EQ(sys_exec({"cp", "/bin/sleep", dir_ + "/mydaemon"}), 0);

    ExecOptions bg;
    bg.wait = false;
    pid_t foo = 0, longer = 0, renamed = 0;
    ASSERT_EQ(sys_exec({dir_ + "/foo"}, bg, &foo), 0);
    ASSERT_EQ(sys_exec({dir_ + "/a-long-script-name-x"}, bg, &longer), 0);
    ASSERT_EQ(
        sys_exec({"bash", "-c", "exec -a 'mydaemon: worker' " + dir_ + "/mydaemon 60"}, bg, &renamed), 0);
    // bash replaces itself a moment after the launch returns.
    for (int i = 0; i < 200 && sys_pidof("bash") == renamed; i++) sys_usleep(10000);

    struct Case {
        std::string name;
        std::vector<pid_t> want;
    } cases[] = {
        {"foo", {foo}},                      // comm of a script
        {"/usr/sbin/foo", {foo}},            // the base name is looked for
        {"sh", {foo, longer}},               // argv[0] still counts
        {"a-long-script-name-x", {longer}},  // comm cut to 15, argv[1] confirms
        {"a-long-script-name-y", {}},        // same 15 bytes, another name
        {"mydaemon", {renamed}},             // rewrote its command line
        {"mydaemon: worker", {renamed}},     // and by what it shows
        {"mydaemo", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pids = sys_pidof_all(c.name);
        std::sort(pids.begin(), pids.end());
        std::sort(c.want.begin(), c.want.end());
        EXPECT_EQ(pids, c.want);
    }

    struct Stop {
        const char* name;
        pid_t pid;
    } stops[] = {{"foo", foo}, {"a-long-script-name-x", longer}, {"mydaemon", renamed}};
    for (auto& st : stops) {
        SCOPED_TRACE(st.name);
        int count = sys_killall(st.name, SIGTERM);
        EXPECT_EQ(count, 1);
        if (count != 1) kill(st.pid, SIGKILL);  // not found: end it all the same
        siginfo_t info = {};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(st.pid), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(info.si_code, CLD_KILLED);
        EXPECT_EQ(info.si_status, SIGTERM);
        reap(st.pid);
        EXPECT_EQ(sys_pidof(st.name), -1);
    }
}

namespace {

// Detached work: records its session and parent, then ends.
int record_detached(void* arg) {
    const std::string* file = static_cast<const std::string*>(arg);
    // The middle process ends at once; give it a moment.
    for (int i = 0; i < 1000 && getppid() != 1; i++) sys_usleep(1000);
    std::string text = std::to_string(getsid(0)) + " " + std::to_string(getppid()) + "\n";
    return sys_write_file(*file + ".tmp", text) == 0 ? sys_rename(*file + ".tmp", *file) : -1;
}

}  // namespace

// Detached work runs in a process of its own session, reparented to init,
// while the caller goes on; environment and randomness are the system's.
TEST_F(LiveTest, DetachedWorkEnvironmentRandomness) {
    const std::string file = dir_ + "/detached";
    ASSERT_EQ(sys_detached(record_detached, const_cast<std::string*>(&file)), 0);
    std::string text;
    for (int i = 0; i < 300 && !sys_read_file(file, &text); i++) sys_usleep(10000);
    ASSERT_FALSE(text.empty()) << "the detached work never ran";
    long sid = 0, ppid = 0;
    ASSERT_EQ(sscanf(text.c_str(), "%ld %ld", &sid, &ppid), 2);
    EXPECT_NE(sid, static_cast<long>(getsid(0)));
    EXPECT_EQ(ppid, 1);  // init's: here the namespace's, this test
    // The orphan came to us: take it.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    ASSERT_EQ(sys_setenv("KX_LIVE_VAR", "a b"), 0);
    EXPECT_STREQ(getenv("KX_LIVE_VAR"), "a b");
    EXPECT_EQ(sys_getenv("KX_LIVE_VAR"), "a b");
    unsetenv("KX_LIVE_VAR");
    EXPECT_EQ(sys_getenv("KX_LIVE_VAR"), "");

    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(sys_random(a, sizeof a), 0);
    ASSERT_EQ(sys_random(b, sizeof b), 0);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

// A read error of a directory is an error, not the end of its entries.
TEST_F(LiveTest, DirectoryReadErrorIsReported) {
    ASSERT_EQ(sys_mkdir_p(dir_ + "/list/a", 0755), 0);
    std::vector<std::string> names;
    ASSERT_EQ(sys_list_dir(dir_ + "/list", &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"a"});

    DIR* d = opendir((dir_ + "/list").c_str());
    ASSERT_NE(d, nullptr);
    close(dirfd(d));  // the stream's descriptor turned unreadable
    names = {"kept"};
    errno = 0;
    EXPECT_EQ(sysimpl::read_dir_names(d, &names), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    closedir(d);
}

TEST_F(LiveTest, FilesMountsNodes) {
    std::string f = dir_ + "/file";
    ASSERT_EQ(sys_write_file(f, "1", 0600), 0);
    ASSERT_EQ(sys_write_file(f, "2", 0644, true), 0);
    struct stat st;
    ASSERT_EQ(sys_stat(f, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(sys_write_file_atomic(f, "new", 0640), 0);
    ASSERT_EQ(sys_stat(f, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string data;
    ASSERT_TRUE(sys_read_file(f, &data));
    EXPECT_EQ(data, "new");
    {
        File fp = sys_fopen(f, "a");
        ASSERT_TRUE(fp);
        fputs("er", fp.get());
    }
    ASSERT_TRUE(sys_read_file(f, &data));
    EXPECT_EQ(data, "newer");

    std::string m = dir_ + "/mnt";
    ASSERT_EQ(sys_mkdir_p(m, 0755), 0);
    ASSERT_EQ(sys_mount("tmpfs", m, "tmpfs", MS_NOSUID, "size=1m"), 0);
    ASSERT_EQ(sys_write_file(m + "/x", "x"), 0);
    EXPECT_EQ(sys_umount(m), 0);
    EXPECT_FALSE(sys_exists(m + "/x"));

    std::string node = dir_ + "/null";
    ASSERT_EQ(sys_mknod(node, S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(sys_write_file(node, "gone"), 0);
    ASSERT_TRUE(sys_read_file(node, &data));
    EXPECT_EQ(data, "");

    sys_syslog(6, "systest", "a line nobody reads");  // no /dev/log here: harmless
    sys_debug(2, "debug line", true);
}

TEST_F(LiveTest, InterfacesBridgesRoutes) {
    ASSERT_EQ(sys_exec({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}), 0);
    ASSERT_EQ(sys_br_add("brt"), 0);
    EXPECT_EQ(sys_br_add("brt"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(sys_if_exists("brt"));
    EXPECT_FALSE(sys_if_exists("nosuch0"));
    auto names = sys_if_list();
    for (const char* n : {"lo", "v0", "v1", "brt"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

    int flags = 0;
    ASSERT_EQ(sys_if_up("v0", true), 0);
    ASSERT_EQ(sys_if_get_flags("v0", &flags), 0);
    EXPECT_TRUE(flags & IFF_UP);
    ASSERT_EQ(sys_if_up("v0", false), 0);
    ASSERT_EQ(sys_if_get_flags("v0", &flags), 0);
    EXPECT_FALSE(flags & IFF_UP);
    EXPECT_EQ(sys_if_set_flags("v0", flags | IFF_UP), 0);

    EXPECT_EQ(sys_if_set_mtu("v1", 1400), 0);
    EXPECT_EQ(sys_if_get_mtu("v1"), 1400);
    EXPECT_EQ(sys_if_set_txqlen("v1", 77), 0);
    EXPECT_EQ(sys_if_get_txqlen("v1"), 77);
    const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(sys_if_set_hwaddr("v1", mac), 0);
    unsigned char back[6] = {};
    ASSERT_EQ(sys_if_get_hwaddr("v1", back), 0);
    EXPECT_EQ(memcmp(mac, back, 6), 0);
    EXPECT_EQ(sys_if_get_mtu("nosuch0"), -1);
    EXPECT_EQ(errno, ENODEV);

    ASSERT_EQ(sys_br_addif("brt", "v0"), 0);
    EXPECT_TRUE(sys_exists("/sys/class/net/brt/brif/v0"));
    std::string master;
    ASSERT_TRUE(sys_readlink("/sys/class/net/v0/master", &master));
    EXPECT_EQ(master.substr(master.rfind('/') + 1), "brt");
    EXPECT_EQ(sys_br_addif("brt", "nosuch0"), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(sys_br_delif("brt", "v0"), 0);
    EXPECT_FALSE(sys_exists("/sys/class/net/brt/brif/v0"));

    ASSERT_EQ(sys_if_up("brt", true), 0);
    ASSERT_EQ(sys_if_set_addr("brt", "10.9.0.1", "255.255.255.0"), 0);
    std::string addr, mask;
    ASSERT_EQ(sys_if_get_addr("brt", &addr, &mask), 0);
    EXPECT_EQ(addr + "/" + mask, "10.9.0.1/255.255.255.0");
    EXPECT_EQ(sys_if_set_addr("brt", "not-an-address", ""), -1);
    EXPECT_EQ(errno, EINVAL);

    ASSERT_EQ(sys_route_add("brt", 3, "10.10.0.0", "10.9.0.254", "255.255.0.0"), 0);
    std::string routes;
    ASSERT_TRUE(sys_read_file("/proc/net/route", &routes));
    EXPECT_NE(routes.find("brt\t00000A0A\tFE00090A\t0003"), std::string::npos) << routes;
    EXPECT_EQ(sys_route_add("brt", 3, "10.10.0.0", "10.9.0.254", "255.255.0.0"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(sys_route_del("brt", 3, "10.10.0.0", "10.9.0.254", "255.255.0.0"), 0);
    EXPECT_EQ(sys_route_del("brt", 3, "10.10.0.0", "10.9.0.254", "255.255.0.0"), -1);

    ASSERT_EQ(sys_if_up("brt", false), 0);
    EXPECT_EQ(sys_br_del("brt"), 0);
    EXPECT_FALSE(sys_if_exists("brt"));
}
