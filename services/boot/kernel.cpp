// Kernel tuning: user-set kernel settings (sysctl_config, sysctl_cleanup),
// connection-tracking limits (conntrack), the TCP congestion control of the
// boot sequences (set_tcp_params), the netfilter modules (loadfwmodules)
// and the temperature limits of the board's sensor (hwmon).
#include <cstdlib>

#include "board.h"
#include "boot/boot.h"
#include "services.h"

namespace {

// A kernel setting that this kernel has: a missing one is passed over.
void kernel_write_net(const char* setting, const std::string& value) {
    if (f_exists(std::string("/proc/sys/net/") + setting)) writeprocsysnet(setting, value);
}

// A store value bound for a numeric kernel setting.
bool kernel_number(const char* key, std::string* value) {
    *value = nvram_safe_get(key);
    if (value->empty()) return false;
    if (!valid_decimal(*value, 0, 2147483647L)) {
        kx_loginfo("conntrack", "%s \"%s\" is no number, left out", key, log_safe(*value).c_str());
        return false;
    }
    return true;
}

}  // namespace

// The sysctl walker's callback: mode 0 writes the stored value of a setting
// (an empty one leaves the kernel's value), mode 1 forgets the stored value.
void apply_sysctl_value(const char* dir, const char* key, const char* name, int mode) {
    if (!dir || !key || !name) return;
    if (mode == 1) {
        nvram_unset(key);
        return;
    }
    const std::string value = nvram_safe_get(key);
    if (value.empty()) return;
    if (!is_one_line(value)) {
        kx_loginfo("sysctl", "%s holds a line break, left out", key);
        return;
    }
    sys_write_file(std::string(dir) + "/" + name, value);
}

int start_sysctl_config() {
    sysctl_apply(0, apply_sysctl_value);
    return 0;
}

int start_sysctl_cleanup() {
    sysctl_apply(1, apply_sysctl_value);
    return 0;
}

int start_conntrack() {
    std::string v;
    if (kernel_number("ip_conntrack_max", &v)) {
        kernel_write_net("ipv4/ip_conntrack_max", v);
        kernel_write_net("ipv4/netfilter/ip_conntrack_max", v);
        kernel_write_net("nf_conntrack_max", v);
    }
    if (kernel_number("ip_conntrack_tcp_timeouts", &v)) {
        kernel_write_net("ipv4/netfilter/ip_conntrack_tcp_timeout_established", v);
        kernel_write_net("netfilter/nf_conntrack_tcp_timeout_established", v);
    }
    if (kernel_number("ip_conntrack_udp_timeouts", &v)) {
        kernel_write_net("ipv4/netfilter/ip_conntrack_udp_timeout", v);
        kernel_write_net("netfilter/nf_conntrack_udp_timeout", v);
    }
    return 0;
}

void set_tcp_params() {
    eval_va("/etc/preinit");
    start_conntrack();

    const std::string algo = nvram_default_get("tcp_congestion_control", "westwood");
    std::string available;
    if (sys_read_file("/proc/sys/net/ipv4/tcp_available_congestion_control", &available)) {
        // A kernel with pluggable congestion control.
        if (valid_kernel_word(algo, 15)) writeprocsysnet("ipv4/tcp_congestion_control", algo);
        else
            kx_loginfo("tcp", "tcp_congestion_control \"%s\" is no algorithm name, left out",
                log_safe(algo).c_str());
        return;
    }
    // An older kernel with one switch per algorithm.
    const bool westwood = algo == "westwood";
    const bool bic = algo == "bic";
    writeprocsysnet("ipv4/tcp_westwood", westwood ? "1" : "0");
    writeprocsysnet("ipv4/tcp_vegas_cong_avoid", westwood || bic ? "0" : "1");
    writeprocsysnet("ipv4/tcp_bic", bic ? "1" : "0");
    static const struct {
        const char* key;
        const char* setting;
    } vegas[] = {
        {"net.ipv4.vegas_alpha", "ipv4/tcp_vegas_alpha"}, {"net.ipv4.vegas_beta", "ipv4/tcp_vegas_beta"}};
    for (const auto& p : vegas) {
        const std::string v = nvram_default_get(p.key, "3");
        if (valid_decimal(v, 0, 65535)) writeprocsysnet(p.setting, v);
        else kx_loginfo("tcp", "%s \"%s\" is no number, left out", p.key, log_safe(v).c_str());
    }
}

int start_loadfwmodules() {
    insmod(
        "iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT "
        "xt_limit xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack "
        "xt_state xt_string xt_LOG xt_iprange xt_tcpmss xt_NETMAP compat_xtables "
        "ipt_MASQUERADE iptable_filter nf_reject_ipv4 ipt_REJECT nf_nat_h323 ipt_TRIGGER "
        "nf_nat_masquerade_ipv4 ipt_ah");
    return 0;
}

// A temperature limit in degrees, as hundredths of a degree; false (logged)
// for a value that is no temperature the sensor can show.
static bool hwmon_limit(const char* key, int* hundredths) {
    const std::string v = nvram_safe_get(key);
    if (v.empty()) {
        *hundredths = 0;
        return true;
    }
    if (!valid_decimal(v, -55, 125)) {
        kx_loginfo("hwmon", "%s \"%s\" is no temperature, left out", key, log_safe(v).c_str());
        return false;
    }
    *hundredths = atoi(v.c_str()) * 100;
    return true;
}

int start_hwmon() {
    // The ad7418 sensor at I2C address 0x28, under either name the kernel
    // gives its bus.
    static const struct {
        const char* dir;
        const char* attr;
    } sensors[] = {{"/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028", "temp"},
        {"/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028", "temp1"}};
    int max = 0, hyst = 0;
    const bool have_max = hwmon_limit("hwmon_temp_max", &max);
    const bool have_hyst = hwmon_limit("hwmon_temp_hyst", &hyst);
    for (const auto& s : sensors) {
        if (have_max) sysprintf("/bin/echo %d > %s/%s_max", max, s.dir, s.attr);
        if (have_hyst) sysprintf("/bin/echo %d > %s/%s_max_hyst", hyst, s.dir, s.attr);
    }
    kx_loginfo("hwmon", "successfully started\n");
    return 0;
}
