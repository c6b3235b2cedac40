// Kernel tuning services: sysctl_config / sysctl_cleanup, conntrack, hwmon
// and loadfwmodules.
#include <gtest/gtest.h>

#include "boardkit.h"

namespace {

using boardkit::effects;
using scenario::Words;

// Both services run on one simulated system, because the cleanup has to work on the settings the
// first one used. The expected writes are those of the latest run, which is why the list must be
// empty after the cleanup.
TEST(Sysctl, ConfigWritesStoredValuesCleanupForgetsThem) {
    testkit::SimDir sim;
    // A setting is named after its file below /proc/sys with dots for slashes:
    // net.ipv4.conf.br0.rp_filter belongs to /proc/sys/net/ipv4/conf/br0/rp_filter. Each file gets
    // a starting value here, so an unwanted write would show.
    sim.write("/proc/sys/net/ipv4/tcp_fin_timeout", "60\n");
    sim.write("/proc/sys/net/ipv4/tcp_keepalive_time", "7200\n");
    sim.write("/proc/sys/net/ipv4/conf/br0/rp_filter", "0\n");
    sim.write("/proc/sys/vm/swappiness", "60\n");
    sim.write("/proc/sys/kernel/core_pattern", "core\n");
    scenario::set(sim, "net.ipv4.tcp_fin_timeout", "30");
    scenario::set(sim, "net.ipv4.tcp_keepalive_time", "");  // leaves the kernel's value
    scenario::set(sim, "net.ipv4.conf.br0.rp_filter", "1");
    scenario::set(sim, "vm.swappiness", "10\n20");               // two lines: refused
    scenario::set(sim, "kernel.core_pattern", "|/bin/sh -c x");  // never offered
    auto r = scenario::service(sim, {"sysctl_config", "start"});
    EXPECT_EQ(r.status, 0);
    // Two of the five stored settings reach the kernel. The br0 entry comes first although it was
    // stored later, so the expected order is not the order of storing.
    EXPECT_EQ(effects(sim, {"write"}),
        (Words{"/proc/sys/net/ipv4/conf/br0/rp_filter = 1", "/proc/sys/net/ipv4/tcp_fin_timeout = 30"}));
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/tcp_fin_timeout"), "30");
    // The trailing line break is part of the proof: a written value such as the "30" above has
    // none, so this file still holds its original content.
    EXPECT_EQ(sim.read("/proc/sys/net/ipv4/tcp_keepalive_time"), "7200\n");
    EXPECT_EQ(sim.read("/proc/sys/kernel/core_pattern"), "core\n");
    EXPECT_TRUE(
        boardkit::has(scenario::log_lines(sim), "sysctl: vm.swappiness holds a line break, left out"));

    r = scenario::service(sim, {"sysctl_cleanup", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(effects(sim, {"write"}).empty());
    // The whole listing is searched because an empty value and a missing key are different things
    // here. tcp_keepalive_time was stored empty, and a key left behind would still show as
    // "net.ipv4.tcp_keepalive_time=".
    std::string shown = testkit::nvram(sim, {"show"}).out;
    for (const char* k : {"net.ipv4.tcp_fin_timeout=", "net.ipv4.tcp_keepalive_time=",
             "net.ipv4.conf.br0.rp_filter=", "vm.swappiness="})
        EXPECT_EQ(shown.find(k), std::string::npos) << k;
    // Not a walked setting: kept.
    EXPECT_NE(shown.find("kernel.core_pattern="), std::string::npos);
}

TEST(Conntrack, WritesTheSettingsTheKernelHas) {
    struct Case {
        const char* what;
        Words present;  // settings below /proc/sys/net
        Words want;
    };
    // No setting is stored in these rows, so the values are the service's defaults: 16384 entries,
    // 3600 for established TCP and 120 for UDP. Where a kernel has several names for one limit,
    // each existing file gets the same value.
    const Case cases[] = {
        {"nf_conntrack kernel",
            {"nf_conntrack_max", "netfilter/nf_conntrack_tcp_timeout_established",
                "netfilter/nf_conntrack_udp_timeout"},
            {"/proc/sys/net/nf_conntrack_max = 16384",
                "/proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established = 3600",
                "/proc/sys/net/netfilter/nf_conntrack_udp_timeout = 120"}},
        {"every name",
            {"ipv4/ip_conntrack_max", "ipv4/netfilter/ip_conntrack_max", "nf_conntrack_max",
                "ipv4/netfilter/ip_conntrack_tcp_timeout_established",
                "netfilter/nf_conntrack_tcp_timeout_established", "ipv4/netfilter/ip_conntrack_udp_timeout",
                "netfilter/nf_conntrack_udp_timeout"},
            {"/proc/sys/net/ipv4/ip_conntrack_max = 16384",
                "/proc/sys/net/ipv4/netfilter/ip_conntrack_max = 16384",
                "/proc/sys/net/nf_conntrack_max = 16384",
                "/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_established = 3600",
                "/proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established = 3600",
                "/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout = 120",
                "/proc/sys/net/netfilter/nf_conntrack_udp_timeout = 120"}},
        {"no conntrack", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        // Creating the file is what makes a setting present. Its content, 1, differs from every
        // default, and the last row creates none and expects no write.
        for (const auto& p : c.present) sim.write("/proc/sys/net/" + p, "1\n");
        auto r = scenario::service(sim, {"conntrack", "start"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(effects(sim, {"write"}), c.want);
        // The stop reports success and has no effect of any kind; the values written by the start
        // stay in place.
        EXPECT_EQ(scenario::service(sim, {"conntrack", "stop"}).status, 0);
        EXPECT_TRUE(effects(sim).empty());
    }
}

TEST(Conntrack, ValuesMustBeNumbers) {
    testkit::SimDir sim;
    // The file exists, so when no write to it appears, the reason is the stored value and not a
    // missing kernel setting.
    sim.write("/proc/sys/net/nf_conntrack_max", "1\n");
    sim.write("/proc/sys/net/netfilter/nf_conntrack_udp_timeout", "1\n");
    scenario::set(sim, "ip_conntrack_max", "4096 8192");
    scenario::set(sim, "ip_conntrack_udp_timeouts", "60");
    scenario::service(sim, {"conntrack", "start"});
    // The refused limit is neither cut to its first number, 4096, nor replaced by the default
    // 16384. The timeout beside it is still written, so one bad value does not stop the rest.
    EXPECT_EQ(effects(sim, {"write"}), Words{"/proc/sys/net/netfilter/nf_conntrack_udp_timeout = 60"});
    EXPECT_TRUE(boardkit::has(
        scenario::log_lines(sim), "conntrack: ip_conntrack_max \"4096 8192\" is no number, left out"));
}

TEST(Hwmon, LimitsInHundredthsOnBothBusNames) {
    testkit::SimDir sim;
    scenario::set(sim, "hwmon_temp_max", "60");
    scenario::set(sim, "hwmon_temp_hyst", "55");
    auto r = scenario::service(sim, {"hwmon", "start"});
    EXPECT_EQ(r.status, 0);
    // The two paths differ in more than the adapter's name: the files are temp_max and
    // temp_max_hyst below the first, temp1_max and temp1_max_hyst below the second.
    const std::string a = "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028";
    const std::string b = "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028";
    // The stored limits are multiplied by 100: 60 becomes 6000 and 55 becomes 5500. Both bus names
    // get their commands in the same run.
    EXPECT_EQ(scenario::shells(sim),
        (Words{"/bin/echo 6000 > " + a + "/temp_max", "/bin/echo 5500 > " + a + "/temp_max_hyst",
            "/bin/echo 6000 > " + b + "/temp1_max", "/bin/echo 5500 > " + b + "/temp1_max_hyst"}));
    EXPECT_TRUE(boardkit::has(scenario::log_lines(sim), "hwmon: successfully started"));

    // A limit that is no temperature is left out (and cannot overflow).
    scenario::set(sim, "hwmon_temp_max", "99999999999");
    scenario::service(sim, {"hwmon", "start"});
    // 99999999999 is larger than a 32-bit integer holds even before it is multiplied by 100. Both
    // maximum commands disappear, while the hysteresis of 55 stored earlier is still written for
    // each bus name.
    EXPECT_EQ(scenario::shells(sim),
        (Words{"/bin/echo 5500 > " + a + "/temp_max_hyst", "/bin/echo 5500 > " + b + "/temp1_max_hyst"}));
    EXPECT_EQ(scenario::service(sim, {"hwmon", "stop"}).status, 0);
}

TEST(Loadfwmodules, OneListInOrder) {
    testkit::SimDir sim;
    // A module counts as loaded when it has a row here. xt_limit is therefore missing from the
    // expected commands, which shows that loaded modules are skipped.
    sim.write("/proc/modules", "xt_limit 16384 0 - Live 0x0\n");
    EXPECT_EQ(scenario::service(sim, {"loadfwmodules", "start"}).status, 0);
    Words want;
    // The list is compared in full and in order, so adding, dropping or moving a module in the
    // service means the same change here.
    for (const char* m : {"iptable_raw", "iptable_mangle", "nf_conntrack_h323", "xt_NFLOG", "xt_length",
             "xt_REDIRECT", "xt_CT", "xt_TCPMSS", "xt_connbytes", "xt_connlimit", "xt_CLASSIFY", "xt_recent",
             "xt_conntrack", "xt_state", "xt_string", "xt_LOG", "xt_iprange", "xt_tcpmss", "xt_NETMAP",
             "compat_xtables", "ipt_MASQUERADE", "iptable_filter", "nf_reject_ipv4", "ipt_REJECT",
             "nf_nat_h323", "ipt_TRIGGER", "nf_nat_masquerade_ipv4", "ipt_ah"})
        want.push_back(std::string("modprobe -q ") + m);
    // xt_limit is loaded already.
    EXPECT_EQ(boardkit::loads(sim), want);
}

}  // namespace
