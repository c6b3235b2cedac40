// setup_vlans and config_vlan: the board's Ethernet switch under
// /proc/switch/<switch>/.  setup_vlans applies the web interface's
// port/VLAN matrix (portvlan_count, portvlanlist, port0vlans ...
// port5vlans) and makes the VLAN interfaces of the CPU port; config_vlan
// writes the per-VLAN port lists vlan<N>ports and makes the VLAN interfaces
// on the Ethernet device whose MAC address vlan<N>hwname names.
//
// Every number of the matrix comes from the store: VLAN indices are checked
// against the member table before they reach it, and VLAN IDs must be
// 802.1Q IDs (0 to 4094) before they reach a path or a command.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "lan/lan.h"
#include "services.h"

namespace {

constexpr const char* kTag = "vlans";

// The port options of a port<p>vlans list: numbers from 16000 up; smaller
// numbers are VLAN indices.
constexpr long kFirstOption = 16000;
constexpr long kTagged = 16000;      // the port is tagged in its VLANs
constexpr long kFixedMedia = 17000;  // no auto-negotiation
constexpr long kNoGigabit = 18000;   // 10/100 mode
constexpr long kTenMbit = 19000;     // 10 Mbit/s
constexpr long kHalfDuplex = 20000;  // half duplex
constexpr long kDisabled = 21000;    // port disabled
constexpr long kLastOption = 21000;

// 802.1Q VLAN IDs (4095 is reserved); the matrix has at most one index per
// ID.
constexpr long kMaxVlanId = 4094;
constexpr long kMaxVlanCount = kMaxVlanId + 1;

// The option bits of one port.
enum : unsigned { kOptFixed = 1, kOptNoGigabit = 2, kOptTen = 4, kOptHalf = 8, kOptDisabled = 16 };

bool has_word(const std::string& list, const char* word) {
    for (const auto& w : split_words(list))
        if (w == word) return true;
    return false;
}

// One setup_vlans run: the switch, the member text of each VLAN index and
// the VLAN ID of each index (-1 where portvlanlist gives none).
struct MatrixRun {
    std::string sw;
    bool have_switch = false;
    long count = 0;
    std::vector<std::string> members;
    std::vector<long> ids;
};

// Writes a value to a file of the switch; a failure is logged.
int switch_write(const MatrixRun& run, const std::string& value, const std::string& rel) {
    if (!run.have_switch) return -1;
    std::string path = "/proc/switch/" + run.sw + "/" + rel;
    if (writeproc(path, value) != 0) {
        kx_loginfo(kTag, "cannot write %s: %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

// The VLAN ID of each index, from the words of portvlanlist.  A store
// without the list (a factory store the settings migration has not filled)
// numbers the VLANs by their index, as the migration's list does.
std::vector<long> vlan_ids(size_t n) {
    std::vector<long> ids(n, -1);
    std::vector<std::string> words = split_words(nvram_safe_get("portvlanlist"));
    if (words.empty()) {
        for (size_t i = 0; i < n && i <= static_cast<size_t>(kMaxVlanId); i++) ids[i] = static_cast<long>(i);
        return ids;
    }
    for (size_t i = 0; i < n && i < words.size(); i++) {
        long id = 0;
        if (decimal_value(words[i], 0, kMaxVlanId, &id)) ids[i] = id;
        else
            kx_loginfo(kTag, "portvlanlist: VLAN ID \"%s\" of index %zu is no number from 0 to %ld, skipped",
                log_safe(words[i]).c_str(), i, kMaxVlanId);
    }
    return ids;
}

// The CPU port's marker in the LAN VLAN's port list: 7, 8, 5, or 0 for none.
int cpu_port_marker() {
    std::string lan = nvram_safe_get("lan_ifnames");
    const char* key = "vlan0ports";
    if (has_word(lan, "vlan1") && !has_word(lan, "vlan0")) key = "vlan1ports";
    else if (has_word(lan, "vlan2") && !has_word(lan, "vlan1") && !has_word(lan, "vlan0")) key = "vlan2ports";
    std::string ports = nvram_safe_get(key);
    if (has_word(ports, "7u")) return 7;
    if (has_word(ports, "8*")) return 8;
    if (has_word(ports, "5*")) return 5;
    return 0;
}

// The VLAN interface of a CPU-port member: "vlan<ID>" on the switch's
// device, addressed or bridged as its keys say.
void make_cpu_vlan(const MatrixRun& run, long index) {
    long id = run.ids[static_cast<size_t>(index)];
    if (id < 0) {
        kx_loginfo(kTag, "VLAN index %ld has no VLAN ID in portvlanlist: no interface made", index);
        return;
    }
    std::string vid = std::to_string(id);
    eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
    lan_run(kTag, {"vconfig", "add", run.sw, vid});
    std::string ifname = "vlan" + vid;
    if (ifname == nvram_safe_get("wan_ifname")) return;
    std::string mac = nvram_nget("vlan%ld_hwaddr", id);
    if (!mac.empty()) lan_set_mac(kTag, ifname, mac);
    if (nvram_nmatch("0", "vlan%ld_bridged", id)) {
        std::string addr = nvram_nget("vlan%ld_ipaddr", id);
        std::string mask = nvram_nget("vlan%ld_netmask", id);
        if (addr.empty()) lan_if_up(kTag, ifname, "0.0.0.0");
        else lan_if_up(kTag, ifname, addr, mask);
        return;
    }
    if (lan_if_up(kTag, ifname, "0.0.0.0") == 0) lan_add_port(kTag, getBridge(ifname), ifname);
}

// The media text of a port's options.
const char* media_of(unsigned opts) {
    if (!(opts & kOptFixed)) return "AUTO";
    if (opts & kOptNoGigabit) {
        if (opts & kOptTen) return (opts & kOptHalf) ? "10HD" : "10FD";
        return (opts & kOptHalf) ? "100HD" : "100FD";
    }
    return (opts & kOptHalf) ? "1000HD" : "1000FD";
}

// One logical port p (physical port phys) of the matrix.
void setup_port(MatrixRun& run, int p, int phys) {
    std::string key = "port" + std::to_string(p) + "vlans";
    std::vector<std::string> words = split_words(nvram_safe_get(key));
    bool tagged = false;
    for (const auto& w : words) {
        long v = 0;
        if (decimal_value(w, kTagged, kTagged, &v)) tagged = true;
    }
    unsigned opts = 0;
    for (const auto& w : words) {
        long v = 0;
        if (!decimal_value(w, 0, kLastOption, &v)) {
            kx_loginfo(kTag, "%s: \"%s\" is no VLAN index or port option, skipped", key.c_str(),
                log_safe(w).c_str());
            continue;
        }
        if (v >= kFirstOption) {
            switch (v) {
            case kTagged:
                break;
            case kFixedMedia:
                opts |= kOptFixed;
                break;
            case kNoGigabit:
                opts |= kOptNoGigabit;
                break;
            case kTenMbit:
                opts |= kOptTen;
                break;
            case kHalfDuplex:
                opts |= kOptHalf;
                break;
            case kDisabled:
                opts |= kOptDisabled;
                break;
            default:
                kx_loginfo(kTag, "%s: port option %ld is unknown, skipped", key.c_str(), v);
                break;
            }
            continue;
        }
        if (v >= static_cast<long>(run.members.size())) {
            kx_loginfo(kTag, "%s: VLAN index %ld is out of range (portvlan_count %ld), skipped", key.c_str(),
                v, run.count);
            continue;
        }
        if (p == 5) make_cpu_vlan(run, v);
        run.members[static_cast<size_t>(v)] += kx_sprintf(" %d%s", phys, tagged ? "t" : "");
    }
    std::string port = "port/" + std::to_string(phys) + "/";
    if (phys <= 4 && (opts & kOptDisabled)) {
        switch_write(run, "0", port + "enable");
    } else {
        switch_write(run, "1", port + "enable");
        if (phys > 4) return;
    }
    const char* media = media_of(opts);
    if (!(opts & kOptFixed)) std::fprintf(stderr, "set port %d to AUTO\n", phys);
    // A switch without media control for the port leaves it as it is.
    if (run.have_switch && f_exists("/proc/switch/" + run.sw + "/" + port + "media"))
        switch_write(run, media, port + "media");
}

// The member text as the switch takes it: the CPU port's words marked "*"
// when the LAN VLAN marks it so.
std::string switch_members(const std::string& text, int marker) {
    std::string out;
    for (const auto& w : split_words(text)) {
        std::string word = w;
        char c = w[0];
        if (marker && (c == '5' || c == '7' || c == '8')) word = kx_sprintf("%c*", c);
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// A port list of vlan<N>ports: port numbers, each optionally followed by
// "t" (tagged), "u" (untagged) or "*" (the CPU port's default).
bool valid_port_list(const std::string& list) {
    std::vector<std::string> words = split_words(list, " ");
    if (words.empty()) return false;
    for (const auto& w : words) {
        size_t digits = w.find_first_not_of("0123456789");
        if (digits == std::string::npos) digits = w.size();
        if (digits == 0 || digits > 2 || w.size() > digits + 1) return false;
        if (w.size() == digits + 1 && std::string("tu*").find(w[digits]) == std::string::npos) return false;
    }
    return true;
}

// The Ethernet interfaces in the order of their interface index, the first
// 16 indices only.  Without an index or type in sysfs (a model of the
// board), the name order counts and an interface with a hardware address
// counts as Ethernet.
std::vector<std::string> ethernet_interfaces() {
    std::vector<std::pair<long, std::string>> found;
    long position = 0;
    for (const auto& name : sys_if_list()) {
        position++;
        if (!valid_ifname(name)) continue;
        std::string dir = "/sys/class/net/" + name + "/";
        std::string text;
        if (sys_read_file(dir + "type", &text)) {
            chomp(&text);
            if (text != "1") continue;
        } else if (get_hwaddr(name).empty()) {
            continue;
        }
        long index = position;
        if (sys_read_file(dir + "ifindex", &text)) {
            chomp(&text);
            if (!decimal_value(text, 1, 1L << 30, &index)) continue;
        }
        if (index >= 1 && index <= 16) found.emplace_back(index, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(f.second);
    return names;
}

}  // namespace

std::string get_switch_name() {
    for (const char* sw : {"eth0", "eth1", "eth2"})
        if (f_exists(std::string("/proc/switch/") + sw + "/enable")) return sw;
    return "eth0";
}

int start_setup_vlans() {
    if (!nvram_exists("port5vlans") || nvram_matchi("vlans", 0)) return 0;
    if (nvram_matchi("wan_vdsl", 1) && !nvram_matchi("fromvdsl", 1)) {
        nvram_set("vdsl_state", "0");
        return 0;
    }
    MatrixRun run;
    std::string count_text = nvram_safe_get("portvlan_count");
    if (!decimal_value(count_text, 0, kMaxVlanCount, &run.count)) {
        kx_loginfo(kTag, "portvlan_count \"%s\" is no number from 0 to %ld: the switch is left as it is",
            log_safe(count_text).c_str(), kMaxVlanCount);
        return -1;
    }
    run.sw = get_switch_name();
    run.have_switch = f_exists("/proc/switch/" + run.sw);
    if (!run.have_switch)
        kx_loginfo(kTag, "no switch at /proc/switch/%s: its ports and VLANs are left alone", run.sw.c_str());
    run.members.assign(static_cast<size_t>(run.count) + 2, "");
    run.ids = vlan_ids(run.members.size());
    int marker = cpu_port_marker();

    int map[6] = {0, 1, 2, 3, 4, 5};
    getPortMapping(map);
    for (int p = 0; p < 6; p++) {
        if (!nvram_exists("port" + std::to_string(p) + "vlans")) continue;
        if (map[p] < 0 || map[p] > 63) {
            kx_loginfo(kTag, "logical port %d maps to no physical port (%d), skipped", p, map[p]);
            continue;
        }
        setup_port(run, p, map[p]);
    }
    for (auto& m : run.members) m = switch_members(m, marker);

    for (long i = 0; i < run.count; i++) {
        long id = run.ids[static_cast<size_t>(i)];
        if (id >= 0) switch_write(run, " ", "vlan/" + std::to_string(id) + "/ports");
    }
    for (long i = 0; i < run.count; i++) {
        long id = run.ids[static_cast<size_t>(i)];
        if (id < 0) continue;
        const std::string& m = run.members[static_cast<size_t>(i)];
        std::fprintf(stderr, "configure vlan ports to %s\n", m.c_str());
        switch_write(run, m, "vlan/" + std::to_string(id) + "/ports");
    }
    return 0;
}

int start_config_vlan() {
    std::string sw = get_switch_name();
    std::string base = "/proc/switch/" + sw + "/";
    int rc = 0;
    for (const char* file : {"reset", "enable_vlan"}) {
        if (writeproc(base + file, "1") != 0) {
            kx_loginfo(kTag, "cannot write %s%s: %s", base.c_str(), file, std::strerror(errno));
            rc = -1;
        }
    }
    for (int n = 0; n < 16; n++) {
        std::string ports = nvram_nget("vlan%dports", n);
        if (ports.empty()) continue;
        if (!valid_port_list(ports)) {
            kx_loginfo(
                kTag, "vlan%dports: \"%s\" is no switch port list, skipped", n, log_safe(ports).c_str());
            rc = -1;
            continue;
        }
        std::string path = base + "vlan/" + std::to_string(n) + "/ports";
        if (writeproc(path, ports) != 0) {
            kx_loginfo(kTag, "cannot write %s: %s", path.c_str(), std::strerror(errno));
            rc = -1;
        }
    }
    eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
    std::vector<std::string> ethers = ethernet_interfaces();
    for (int n = 0; n < 16; n++) {
        std::string hwname = nvram_nget("vlan%dhwname", n);
        if (hwname.empty()) continue;
        if (!valid_ifname(hwname)) {
            kx_loginfo(kTag, "vlan%dhwname: \"%s\" is no device name, skipped", n, log_safe(hwname).c_str());
            rc = -1;
            continue;
        }
        std::string mac_text = nvram_nget("%smacaddr", hwname.c_str());
        if (mac_text.empty()) continue;
        unsigned char mac[6];
        if (!ether_atoe(mac_text, mac)) {
            kx_loginfo(kTag, "%smacaddr: \"%s\" is no MAC address, skipped", hwname.c_str(),
                log_safe(mac_text).c_str());
            rc = -1;
            continue;
        }
        for (const auto& ifname : ethers) {
            unsigned char have[6];
            if (sys_if_get_hwaddr(ifname, have) != 0 || std::memcmp(have, mac, 6) != 0) continue;
            int flags = 0;
            if (sys_if_get_flags(ifname, &flags) != 0) {
                kx_loginfo(kTag, "cannot read the flags of %s: %s", ifname.c_str(), std::strerror(errno));
                rc = -1;
                break;
            }
            if (!(flags & IFF_UP)) lan_if_up(kTag, ifname, "0.0.0.0");
            if (lan_run(kTag, {"vconfig", "add", ifname, std::to_string(n)}) != 0) rc = -1;
            break;
        }
    }
    return rc;
}
