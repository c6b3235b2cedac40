// The WAN and LAN state as the firewall, the WAN, the LAN and QoS read it,
// and the address helpers of the firewall's lists.  Each rule is stated
// beside its function; docs/architecture.md lists them.
#include "netutils.h"

#include <cstdint>

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

bool ppp_proto(const std::string& proto) {
    return proto == "pppoe" || proto == "pppoe_dual" || proto == "pptp" || proto == "l2tp" || proto == "3g";
}

// A dotted address as a number; false unless four numbers of 0 to 255.
bool ip_to_u32(const std::string& text, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int o = get_single_ip(text, i);
        if (o < 0) return false;
        v = (v << 8) | static_cast<uint32_t>(o);
    }
    *out = v;
    return true;
}

std::string u32_to_ip(uint32_t v) {
    return kx_sprintf("%u.%u.%u.%u", (v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

uint32_t prefix_mask(int len) { return len <= 0 ? 0 : ~0u << (32 - len); }

void cidr_out(std::string* out, uint32_t net, int len) {
    *out += u32_to_ip(net) + "/" + std::to_string(len) + " ";
}

// The steps of the recursive split, for first < last (or equal).
void cidr_split(uint32_t first, uint32_t last, std::string* out) {
    if (first == last) {
        cidr_out(out, first, 32);
        return;
    }
    int common = __builtin_clz(first ^ last);  // 0 to 31
    if (common == 31) {
        cidr_out(out, first, 31);
        return;
    }
    uint32_t mask = prefix_mask(common);
    if (first == (first & mask) && last == (first | ~mask)) {
        cidr_out(out, first, common);
        return;
    }
    uint32_t half = prefix_mask(common + 1);
    uint32_t low_net = first & half, low_end = low_net | ~half;
    if (first == low_end) cidr_out(out, first, 32);
    else if (first == low_net) cidr_out(out, low_net, common + 1);
    else cidr_split(first, low_end, out);
    uint32_t high_net = last & half, high_end = high_net | ~half;
    if (last == high_net) cidr_out(out, last, 32);
    else if (last == high_end) cidr_out(out, high_net, common + 1);
    else cidr_split(high_net, last, out);
}

// Devices that exist on every kernel but carry no traffic of their own.
bool placeholder_device(const std::string& name) {
    static const char* const prefixes[] = {
        "imq", "ifb", "teql", "sit", "tunl", "gre", "erspan", "ip6tnl", "ip6gre", "ip_vti", "ip6_vti"};
    if (name == "lo") return true;
    for (const char* p : prefixes)
        if (startswith(name, p)) return true;
    return false;
}

}  // namespace

// The WAN interface: none when wan_proto is "disabled"; "ppp0" for the PPP
// protocols (pppoe, pppoe_dual, pptp, l2tp, 3g); the station interface when
// a radio is the WAN (getSTA); else wan_ifname.  A name that is not a valid
// interface name gives "".
std::string safe_get_wan_face() {
    std::string proto = nvram_safe_get("wan_proto");
    if (proto == "disabled") return "";
    std::string face = ppp_proto(proto) ? std::string("ppp0") : getSTA();
    if (face.empty()) face = nvram_safe_get("wan_ifname");
    return valid_ifname(face) ? face : "";
}

// The WAN address: the published wan_ipaddr when it is a valid address
// other than 0.0.0.0, else the current address of the WAN interface, else
// "0.0.0.0".  "0.0.0.0" whenever wan_proto is "disabled".
std::string get_wan_ipaddr() {
    if (nvram_match("wan_proto", "disabled")) return "0.0.0.0";
    std::string addr = nvram_safe_get("wan_ipaddr");
    if (valid_ipv4(addr) && addr != "0.0.0.0") return addr;
    std::string face = safe_get_wan_face();
    addr = face.empty() ? "" : osl_ifaddr(face);
    return valid_ipv4(addr) ? addr : "0.0.0.0";
}

// The WAN is up when the WAN is not disabled and its address is a valid
// address other than 0.0.0.0.
bool wanactive(const std::string& wan_addr) {
    if (nvram_match("wan_proto", "disabled")) return false;
    return valid_ipv4(wan_addr) && wan_addr != "0.0.0.0";
}

// Gateway (NAT) mode: every wk_mode except "router" (plain routing without
// address translation); the dynamic routing modes run on a gateway.
bool has_gateway() { return !nvram_match("wk_mode", "router"); }

// The interfaces of the system (/sys/class/net, sorted) that carry traffic:
// loopback and the tunnel and queue placeholder devices left out, only
// valid interface names, blank-separated, at most 255 characters (whole
// names only).
std::string getIfLists() {
    std::string list;
    for (const std::string& name : sys_if_list()) {
        if (!valid_ifname(name) || placeholder_device(name)) continue;
        if (list.size() + (list.empty() ? 0 : 1) + name.size() > 255) break;
        strspcattach(&list, name);
    }
    return list;
}

// An 802.1q VLAN device: listed in /proc/net/vlan, or named "vlan<N>" as
// the switch VLANs of the board are.
bool isvlan(const std::string& ifname) {
    if (!valid_ifname(ifname)) return false;
    if (sys_exists("/proc/net/vlan/" + ifname)) return true;
    return ifname.size() > 4 && startswith(ifname, "vlan") && valid_decimal(ifname.substr(4), 0, 4095);
}

// A bridge: the interface has a bridge/ folder in /sys/class/net.
bool isbridge(const std::string& ifname) {
    return valid_ifname(ifname) && sys_exists("/sys/class/net/" + ifname + "/bridge");
}

// The number of interfaces multicast is passed for: the WAN counts when
// block_multicast is "0", and every interface of getIfLists whose
// "<if>_multicast" is "1".  0: multicast from the WAN is dropped.
int doMultiCast() {
    int n = nvram_match("block_multicast", "0") ? 1 : 0;
    std::string list = getIfLists();
    for (const std::string& name : split_words(list))
        if (nvram_match(name + "_multicast", "1")) n++;
    return n;
}

// The IPv4 address of an interface, "" when it has none or does not exist.
std::string osl_ifaddr(const std::string& ifname) {
    if (!valid_ifname(ifname)) return "";
    std::string addr, mask;
    if (sys_if_get_addr(ifname, &addr, &mask) != 0) return "";
    return valid_ipv4(addr) ? addr : "";
}

// The last address of a "first last" range: a full address stays as it is;
// a number of 0 to 255 replaces the last octet of first.  "" otherwise
// (first not an address, or last neither form).
std::string get_complete_ip(const std::string& first, const std::string& last_part) {
    if (sv_valid_ipaddr(last_part)) return last_part;
    if (!sv_valid_ipaddr(first) || !sv_valid_range(last_part, 0, 255)) return "";
    return kx_sprintf("%d.%d.%d.%s", get_single_ip(first, 0), get_single_ip(first, 1),
        get_single_ip(first, 2), last_part.c_str());
}

// Four decimal numbers of 0 to 255, dot-separated, without leading zeros.
bool sv_valid_ipaddr(const std::string& addr) { return valid_ipv4(addr); }

// A decimal number without sign or leading zero, from min to max.
bool sv_valid_range(const std::string& value, int min, int max) {
    if (value.empty() || value.size() > 10) return false;
    if (value.size() > 1 && value[0] == '0') return false;
    return valid_decimal(value, min, max);
}

// The recursive split of first..last into CIDR blocks (each "a.b.c.d/n "),
// ascending.  "" when an address is not four numbers of 0 to 255 or first
// lies above last.  The widest ranges give 62 blocks.
std::string range_to_cidr_list(const std::string& first, const std::string& last) {
    uint32_t a, b;
    if (!ip_to_u32(first, &a) || !ip_to_u32(last, &b) || a > b) return "";
    std::string out;
    cidr_split(a, b, &out);
    return out;
}

// The broadcast address of addr under mask (get_broadcast); "" when either
// text is malformed.
std::string get_broadcast(const std::string& addr, const std::string& mask) {
    uint32_t a, m;
    if (!ip_to_u32(addr, &a) || !valid_netmask(mask) || !ip_to_u32(mask, &m)) return "";
    return u32_to_ip((a & m) | ~m);
}

// The resolvers the WAN uses: the static wan_dns first, then those learnt
// (wan_get_dns), each valid address once; "0.0.0.0" and words that are no
// address are left out (get_dns_list).
std::vector<std::string> get_dns_list() {
    std::vector<std::string> out;
    for (const char* key : {"wan_dns", "wan_get_dns"}) {
        for (const auto& word : split_words(nvram_safe_get(key), " \t")) {
            if (word == "0.0.0.0" || !valid_ipv4(word)) continue;
            bool seen = false;
            for (const auto& s : out) seen = seen || s == word;
            if (!seen) out.push_back(word);
        }
    }
    return out;
}
