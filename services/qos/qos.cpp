// The service qos: start_qos prepares the modules and the IMQ devices, has
// the library build the class tree, writes the shaping rules (shaping.cpp)
// and hands the run's commands to the kernel; stop_qos removes the root
// qdiscs and unloads the modules.
//
// The firewall build calls the work directly (qos_start_locked,
// qos_stop_locked) while it holds the firewall lock; the table's start and
// stop take that lock first, so a QoS run never interleaves with a build.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/scripts.h"
#include "firewall/fw_build.h"
#include "qos/qos.h"
#include "services.h"

namespace {

const char* const kTag = "qos";

// The WAN device as QoS names it: "xx" stands for none (the LAN bridge is
// no separate WAN device).
std::string qos_wan_face(bool missing_is_none) {
    std::string wan = safe_get_wan_face();
    if (wan == "br0" || (missing_is_none && wan.empty())) return "xx";
    return wan;
}

// A link rate of the store in kbit/s; false (logged) when it is no number
// the class tree can be built with.
bool store_rate(const char* key, int* rate) {
    std::string value = nvram_safe_get(key);
    if (!valid_decimal(value, 1, 100000000L)) {
        kx_loginfo(kTag, "%s \"%s\" is not a rate in kbit/s: nothing shaped", key, log_safe(value).c_str());
        return false;
    }
    *rate = atoi(value.c_str());
    return true;
}

// The leaf discipline of svqos_aqd; a value that is no kernel name is
// refused (logged) and sfq taken.
std::string store_aqd() {
    std::string aqd = nvram_safe_get("svqos_aqd");
    if (valid_kernel_word(aqd, 31)) return aqd;
    kx_loginfo(kTag, "svqos_aqd \"%s\" is not a queue discipline, sfq used", log_safe(aqd).c_str());
    return "sfq";
}

// ifconfig NAME down / mtu / txqueuelen / up of an IMQ device, through the
// network library; a failure (no such device: the module is missing) is
// logged and the start goes on.
void imq_step(const std::string& dev, const char* what, int result) {
    if (result != 0) kx_loginfo(kTag, "%s: cannot %s: %s", dev.c_str(), what, strerror(errno));
}

void imq_down(const std::string& dev) { imq_step(dev, "bring it down", ifconfig(dev, 0)); }

void imq_prepare(const std::string& dev) {
    imq_down(dev);
    imq_step(dev, "set the MTU 1500", sys_if_set_mtu(dev, 1500));
    imq_step(dev, "set the queue length 30", sys_if_set_txqlen(dev, 30));
    imq_step(dev, "bring it up", ifconfig(dev, IFUP));
}

// Some interface is a wireless client bridge ("wet").
bool wet_interface() {
    for (const std::string& name : split_words(getIfList()))
        if (nvram_match(name + "_mode", "wet")) return true;
    return false;
}

// The interfaces whose root qdisc a stop removes: every name beginning with
// one of the prefixes, each once, in this order.
std::vector<std::string> stop_interfaces() {
    std::vector<std::string> out;
    for (const char* prefix : {"ixp", "eth", "imq", "ppp", "tun", "tap", "vlan", "wlan", "wl", "ra", "rb"})
        for (const std::string& name : split_words(getIfList(prefix))) {
            if (!valid_ifname(name)) continue;
            bool seen = false;
            for (const std::string& n : out) seen = seen || n == name;
            if (!seen) out.push_back(name);
        }
    return out;
}

[[noreturn]] void end_failed(const char* why) { service_failed(kTag, why); }

}  // namespace

int qos_start_locked() {
    // An empty WAN name stays empty here: the library takes "" and "xx"
    // alike as no WAN device.
    const std::string wan = qos_wan_face(false);
    if (!nvram_match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "sfq");
    if (!nvram_matchi("wshaper_enable", 1)) {
        service_call("sfe", "start");
        return 0;
    }
    service_call("sfe", "stop");
    const bool lan_mode = !nvram_match("wshaper_dev", "WAN");
    if (!lan_mode && (nvram_match("wan_proto", "disabled") || wet_interface())) return 0;
    // Only a kernel with the fast classifier has this file.
    if (sys_exists("/sys/fast_classifier/skip_to_bridge_ingress"))
        sys_write_file("/sys/fast_classifier/skip_to_bridge_ingress", "1");

    if (nvram_safe_get("wshaper_downlink").empty() || nvram_safe_get("wshaper_uplink").empty()) return 0;
    int uplink = 0, downlink = 0;
    if (!store_rate("wshaper_uplink", &uplink) || !store_rate("wshaper_downlink", &downlink)) return 1;
    const int mtu = get_mtu_val();
    const std::string aqd = store_aqd();

    insmod("imq ipt_IMQ xt_IMQ sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq");
    if (aqd == "codel") insmod("sch_codel");
    else if (aqd == "fq_codel") insmod("sch_fq_codel");
    else if (aqd == "pie") insmod("sch_pie");

    imq_prepare("imq0");
    if (lan_mode) imq_prepare("imq1");
    else imq_down("imq1");

    QosRun run;
    run.per_rule = !qos_batched();
    run.wan = wan == "xx" ? "" : wan;
    run.lan_mode = lan_mode;
    run.v6 = nvram_match("ipv6_enable", "1");
    init_qos(run, nvram_matchi("qos_type", 0) ? "htb" : "hfsc", uplink, downlink, wan, mtu, "imq0", aqd,
        lan_mode ? "imq1" : "");
    write_shaping_rules(run);
    int status = qos_apply(run) == 0 ? 0 : 1;

    for (const std::string& name : run.taken_down)
        if (!is_mac80211(name) && ifconfig(name, IFUP) != 0)
            kx_loginfo(kTag, "%s: cannot bring it up again: %s", name.c_str(), strerror(errno));
    run.taken_down.clear();
    service_call("set_routes", "start");

    nvram_set("qos_done", "1");
    run_firewall_scripts();
    return status;
}

int qos_stop_locked() {
    QosRun run;
    run.per_rule = !qos_batched();
    nvram_set("qos_done", "0");
    deinit_qos(run, qos_wan_face(true), "imq0", "imq1");
    for (const std::string& name : stop_interfaces())
        if (ifexists(name)) qos_tc(run, {"qdisc", "del", "dev", name, "root"});
    int status = qos_apply(run) == 0 ? 0 : 1;
    for (const char* file : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
             "bridge/bridge-nf-call-iptables"})
        writeprocsysnet(file, "0");
    rmmod(
        "xt_IMQ ipt_IMQ imq sch_codel sch_fq_codel sch_fq_codel_fast sch_cake sch_red sch_hfsc sch_htb "
        "sch_sfq "
        "sch_tbf sch_cbq");
    return status;
}

int start_qos() {
    FirewallBuild lock;
    if (fw_lock(lock) != 0) end_failed("qos start: the firewall lock was not taken: nothing done");
    int status = qos_start_locked();
    fw_unlock(lock);
    if (status != 0) end_failed("qos start: shaping not fully built (see above)");
    return 0;
}

int stop_qos() {
    FirewallBuild lock;
    if (fw_lock(lock) != 0) end_failed("qos stop: the firewall lock was not taken: nothing done");
    int status = qos_stop_locked();
    fw_unlock(lock);
    if (status != 0) end_failed("qos stop: the root qdiscs not all removed (see above)");
    return 0;
}
