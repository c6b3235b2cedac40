// Early device and filesystem set-up, the first step of the boot: kernel
// filesystems, a RAM-backed /dev with the nodes needed before hotplug runs,
// the working folders, the hotplug and MSTP daemons and the default
// queueing discipline.  No step's failure stops the sequence: on a second
// run the mounts fail quietly and the lock files are removed again.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boot/boot.h"
#include "services.h"

namespace {

// The traditional mount magic in the upper half of the flags word, no flags.
const unsigned long kMountMagic = 0xC0ED0000UL;

void devinit_node(const char* path, unsigned major_no, unsigned minor_no) {
    sys_mknod(path, S_IFCHR | 0644, makedev(major_no, minor_no));
}

// A temporary folder every user may write to, each removing only their
// own files.
void devinit_sticky(const char* path) {
    if (sys_chmod(path, 01777) != 0)
        kx_loginfo("devinit", "cannot make %s sticky and world-writable: %s", path, strerror(errno));
}

// The queueing discipline of svqos_aqd, and the module that provides it.
void devinit_qdisc() {
    const std::string aqd = nvram_safe_get("svqos_aqd");
    const char* module = "sch_sfq";
    const char* qdisc = "sfq";
    if (aqd == "codel") {
        module = "sch_codel";
        qdisc = "codel";
    } else if (aqd == "fq_codel") {
        module = "sch_fq_codel";
        qdisc = "fq_codel";
    } else if (aqd == "pie") {
        module = "sch_pie";
        qdisc = "pie";
    }
    insmod(module);
    writeprocsysnet("core/default_qdisc", qdisc);
    // BBR paces its packets and wants fq_codel below it, whatever was chosen.
    if (nvram_match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "fq_codel");
}

}  // namespace

int start_devinit() {
    sys_unlink("/etc/nvram/.lock");

    // The mount points are part of the image; making them is a no-op there
    // and gives a bare simulation folder the same tree.
    static const struct {
        const char* source;
        const char* target;
        const char* fstype;
    } kMounts[] = {
        {"proc", "/proc", "proc"},
        {"sysfs", "/sys", "sysfs"},
        {"debugfs", "/sys/kernel/debug", "debugfs"},
        {"ramfs", "/tmp", "ramfs"},
    };
    for (const auto& m : kMounts) {
        sys_mkdir(m.target, 0755);
        sys_mount(m.source, m.target, m.fstype, kMountMagic, "");
    }
    // A fresh ramfs root is 0755: every program that writes into /tmp as
    // another user needs the usual sticky, world-writable /tmp.
    devinit_sticky("/tmp");

    kx_system("echo >/proc/sys/kernel/hotplug");
    kx_system("mount -t tmpfs -o size=512K none /dev");

    devinit_node("/dev/console", 5, 1);
    devinit_node("/dev/null", 1, 3);
    sys_mkdir("/dev/pts", 0700);
    devinit_node("/dev/nvram", 229, 0);
    devinit_node("/dev/watchdog", 10, 130);

    sys_mount("devpts", "/dev/pts", "devpts", kMountMagic, "");
    sys_mount("devpts", "/proc/bus/usb", "usbfs", kMountMagic, "");

    sys_mkdir("/tmp/www", 0700);
    sys_unlink("/tmp/nvram/.lock");
    sys_mkdir("/tmp/nvram", 0700);

    static const char* const kDirs[] = {"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/var/lock",
        "/var/lock/subsys", "/var/log", "/var/run", "/var/tmp"};
    for (const char* dir : kDirs) sys_mkdir(dir, 0777);
    // The other temporary folder, like /tmp (mkdir's mode is cut by the umask).
    devinit_sticky("/var/tmp");

    fprintf(stderr, "starting hotplug\n");
    kx_system("/etc/hotplug2.startup");
    fprintf(stderr, "start MSTP Daemon\n");
    eval_va("/sbin/mstpd");

    devinit_qdisc();
    fprintf(stderr, "done\n");
    return 0;
}
