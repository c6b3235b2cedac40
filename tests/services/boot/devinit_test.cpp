// Early device and filesystem set-up (devinit): the mounts, device nodes,
// folders, daemons and the default queueing discipline.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "boardkit.h"

namespace {

using boardkit::effects;
using scenario::Words;

// Reads the mode with lstat, so a link such as /var reports on itself and not on its target. A
// path that cannot be read gives 0, which is why the tests below use "not 0" to mean that a folder
// exists. The mask 07777 keeps the sticky bit beside the permissions, so /tmp compares as 01777
// and not 0777.
mode_t mode_of(const testkit::SimDir& sim, const std::string& path) {
    struct stat st;
    if (lstat(sim.path(path).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(Devinit, WholeSequenceInOrder) {
    testkit::SimDir sim;
    boardkit::ixp_board(sim);
    symlink("/tmp/var", sim.path("/var").c_str());
    sim.write("/etc/nvram/.lock", "");
    sim.write("/tmp/nvram/.lock", "");
    // With no discipline stored, the run has to fall back to sfq, which the last two entries of
    // the expected list show.
    testkit::nvram(sim, {"unset", "svqos_aqd"});
    auto r = scenario::service(sim, {"devinit", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "starting hotplug\nstart MSTP Daemon\ndone\n");

    // The trace holds flags and modes as decimal text, so both are converted here: 0xC0ED0000
    // becomes 3236757504, and S_IFCHR | 0644 becomes 8192 + 420 = 8612.
    const std::string magic = std::to_string(0xC0ED0000UL);
    const std::string chr = std::to_string(S_IFCHR | 0644);
    // The order is part of the contract. The tmpfs has to cover /dev before the mknod calls, since
    // a mount made later would hide the nodes, and /dev/pts can only be mounted inside the new
    // /dev.
    const Words want = {
        "mount proc /proc proc " + magic,
        "mount sysfs /sys sysfs " + magic,
        "mount debugfs /sys/kernel/debug debugfs " + magic,
        "mount ramfs /tmp ramfs " + magic,
        "sh: echo >/proc/sys/kernel/hotplug",
        "sh: mount -t tmpfs -o size=512K none /dev",
        "mknod /dev/console " + chr + " 5,1",
        "mknod /dev/null " + chr + " 1,3",
        "mknod /dev/nvram " + chr + " 229,0",
        "mknod /dev/watchdog " + chr + " 10,130",
        "mount devpts /dev/pts devpts " + magic,
        "mount devpts /proc/bus/usb usbfs " + magic,
        "sh: /etc/hotplug2.startup",
        "/sbin/mstpd",
        "modprobe -q sch_sfq",
        "/proc/sys/net/core/default_qdisc = sfq",
    };
    EXPECT_EQ(effects(sim), want);

    // Lock files left from an earlier run must not outlive the start, in either folder.
    EXPECT_FALSE(sim.exists("/etc/nvram/.lock"));
    EXPECT_FALSE(sim.exists("/tmp/nvram/.lock"));
    EXPECT_EQ(mode_of(sim, "/tmp"), 01777u);
    EXPECT_EQ(mode_of(sim, "/tmp/www"), 0700u);
    EXPECT_NE(mode_of(sim, "/tmp/nvram"), 0u);
    EXPECT_EQ(mode_of(sim, "/dev/pts"), 0700u);
    // /var is the image's link to /tmp/var.
    for (const char* d : {"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/tmp/var/lock",
             "/tmp/var/lock/subsys", "/tmp/var/log", "/tmp/var/run", "/tmp/var/tmp"}) {
        SCOPED_TRACE(d);
        EXPECT_NE(mode_of(sim, d), 0u);
    }
    // Programs running as other users keep their temporary files in
    // /var/tmp as in /tmp: world-writable, sticky.
    EXPECT_EQ(mode_of(sim, "/tmp/var/tmp"), 01777u);

    // A second run repeats every step (the discipline's module is loaded
    // already); the folders that exist are no error.
    sim.write("/etc/nvram/.lock", "");
    r = scenario::service(sim, {"devinit", "start"});
    EXPECT_EQ(r.status, 0);
    Words again = want;
    // The find has to hit, because erasing end() is undefined: if the module's entry in the list
    // above changes, this text must change with it.
    again.erase(std::find(again.begin(), again.end(), "modprobe -q sch_sfq"));
    EXPECT_EQ(effects(sim), again);
    EXPECT_FALSE(sim.exists("/etc/nvram/.lock"));
}

// Each row boots a fresh folder, so a module loaded for one row cannot hide the modprobe of the
// next. Names outside the supported set, such as cake, end up as sfq.
TEST(Devinit, QueueingDisciplineTable) {
    struct Case {
        const char* aqd;  // nullptr: unset
        const char* congestion;
        Words want;
    };
    const Case cases[] = {
        {nullptr, "westwood", {"modprobe -q sch_sfq", "/proc/sys/net/core/default_qdisc = sfq"}},
        {"", "westwood", {"modprobe -q sch_sfq", "/proc/sys/net/core/default_qdisc = sfq"}},
        {"sfq", "westwood", {"modprobe -q sch_sfq", "/proc/sys/net/core/default_qdisc = sfq"}},
        {"codel", "westwood", {"modprobe -q sch_codel", "/proc/sys/net/core/default_qdisc = codel"}},
        {"fq_codel", "westwood", {"modprobe -q sch_fq_codel", "/proc/sys/net/core/default_qdisc = fq_codel"}},
        {"pie", "westwood", {"modprobe -q sch_pie", "/proc/sys/net/core/default_qdisc = pie"}},
        {"cake", "westwood", {"modprobe -q sch_sfq", "/proc/sys/net/core/default_qdisc = sfq"}},
        // BBR wants fq_codel below it; the chosen module stays loaded.
        {"pie", "bbr",
            {"modprobe -q sch_pie", "/proc/sys/net/core/default_qdisc = pie",
                "/proc/sys/net/core/default_qdisc = fq_codel"}},
        {nullptr, "bbr",
            {"modprobe -q sch_sfq", "/proc/sys/net/core/default_qdisc = sfq",
                "/proc/sys/net/core/default_qdisc = fq_codel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.aqd ? c.aqd : "(unset)") + " " + c.congestion);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        // An unset key and an empty one are separate rows, so the null pointer must really remove
        // the key instead of storing "".
        if (c.aqd) scenario::set(sim, "svqos_aqd", c.aqd);
        else testkit::nvram(sim, {"unset", "svqos_aqd"});
        scenario::set(sim, "tcp_congestion_control", c.congestion);
        scenario::service(sim, {"devinit", "start"});
        Words got = effects(sim, {"exec", "write"});
        // After /sbin/mstpd comes the discipline.
        auto at = std::find(got.begin(), got.end(), "/sbin/mstpd");
        // Has to stop the test here, since at + 1 below would step past the end if the daemon had
        // not been started.
        ASSERT_NE(at, got.end());
        EXPECT_EQ(Words(at + 1, got.end()), c.want);
        // "modprobe -q " is 12 characters long, so "modprobe -q sch_pie" leaves "sch_pie". The
        // comparison is exact: in the bbr rows only the first module is loaded, although fq_codel
        // is written afterwards.
        EXPECT_EQ(boardkit::loaded(sim), Words{c.want[0].substr(12)});
    }
}

}  // namespace
