// The connection start: wan_boot and wan_redial prepare the WAN port (MAC
// address, MTU, queue length) and start the method of wan_proto: the DHCP
// client, a PPP link, or a static address.  Whatever finishes the
// connection afterwards is wan_done (events.cpp), reached from here for a
// static or disabled WAN, else from the DHCP or PPP events.
//
// The interface settings go through the platform seam (no raw socket of our
// own), so the start cannot fail for want of one.
#include <cstdio>
#include <string>

#include "board.h"
#include "lan/lan.h"
#include "services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

const char* const kTag = "wan";

bool link_proto(const std::string& proto) {
    return proto == "pppoe" || proto == "pppoe_dual" || proto == "pptp" || proto == "l2tp";
}

// A stored MAC text, "" (with a log line) when it is set but no MAC.
std::string stored_mac(const char* key) {
    std::string mac = nvram_safe_get(key);
    if (mac.empty()) return "";
    if (!valid_mac(mac)) {
        kx_loginfo(kTag, "%s: refused MAC address %s\n", key, log_safe(mac).c_str());
        return "";
    }
    return mac;
}

// The board's own MAC address (getSystemMac): et0macaddr, else the address
// of the first built-in port.
std::string system_mac() {
    std::string mac = stored_mac("et0macaddr");
    return mac.empty() ? get_hwaddr("ixp0") : mac;
}

std::string mac_plus(std::string mac, int n) {
    for (int i = 0; i < n && !mac.empty(); i++)
        if (!MAC_ADD(mac)) return "";
    return mac;
}

// The MAC address the WAN device gets, first rule that applies: a cloned
// address; with a wireless client on the WAN side, an address of its own
// beside the board's; else the WAN MAC of the LAN start.
std::string choose_wan_mac(const std::string& proto, const std::string& device, const std::string& client) {
    if (nvram_match("mac_clone_enable", "1")) {
        std::string mac = stored_mac("def_hwaddr");
        if (!mac.empty() && mac != "00:00:00:00:00:00") return mac;
    }
    if (!client.empty() && (client == device || link_proto(proto))) {
        if (nvram_match("port_swap", "1")) {
            std::string et1 = stored_mac("et1macaddr");
            std::string base = et1.empty() ? mac_plus(stored_mac("et0macaddr"), 1) : et1;
            return mac_plus(base, 2);
        }
        if (getRouterBrand() == 48409) return stored_mac("pci/1/1/macaddr");
        return mac_plus(system_mac(), 2);
    }
    return get_wan_mac();
}

void clamp_mtu(const std::string& proto) {
    int m = nvram_geti("wan_mtu");
    if (proto == "pppoe" || proto == "pppoe_dual") {
        if (nvram_matchi("mtu_enable", 0)) {
            nvram_set("mtu_enable", "1");
            nvram_set("wan_mtu", "1492");
        } else if (m > 1492) nvram_set("wan_mtu", "1492");
        else if (m < 576) nvram_set("wan_mtu", "576");
    } else if (proto == "pptp" || proto == "l2tp") {
        if (m > 1460) nvram_set("wan_mtu", "1460");
        else if (m < 1200) nvram_set("wan_mtu", "1200");
    } else {
        if (nvram_matchi("mtu_enable", 0)) nvram_set("wan_mtu", "1500");
        else if (m < 576) nvram_set("wan_mtu", "576");
    }
}

// The MTU the WAN device gets: the configured one of the device for the
// PPP links and for a wan_mtu of 1500, else wan_mtu.
int device_mtu(const std::string& proto, const std::string& device) {
    std::string mtu = nvram_safe_get("wan_mtu");
    if (link_proto(proto) || mtu == "1500") mtu = getMTU(device);
    long v = 0;
    return decimal_value(mtu, 68, 65535, &v) ? static_cast<int>(v) : atoi(getMTU(device).c_str());
}

void publish_hwaddr(const std::string& ifname) {
    std::string mac = ifname.empty() ? "" : get_hwaddr(ifname);
    if (!mac.empty()) nvram_set("wan_hwaddr", mac);
}

// The static method: the WAN face gets wan_ipaddr / wan_netmask.
void start_static(const std::string& face) {
    std::string ip = nvram_safe_get("wan_ipaddr");
    std::string mask = nvram_safe_get("wan_netmask");
    if (!valid_ipv4(ip) || !valid_netmask(mask)) {
        kx_loginfo(
            kTag, "refused static address %s netmask %s\n", log_safe(ip).c_str(), log_safe(mask).c_str());
        ip.clear();
        mask.clear();
    }
    if (!face.empty()) ifconfig(face, IFUP, ip, mask);
    start_wan_done(face);
    if (valid_ifname(face)) eval_va("gratarp", face);
}

void set_tvnicfrom() {
    if (nvram_match("pptp_iptv", "1")) nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
    else nvram_unset("tvnicfrom");
}

// Dual access: a plain access on the WAN port beside PPPoE, by DHCP (the
// bound event starts the link) or with the static transport settings.
void start_dual(int redial, const std::string& port, const std::string& sta) {
    set_tvnicfrom();
    if (nvram_match("pptp_use_dhcp", "1")) {
        nvram_set("wan_get_dns", "");
        start_dhcpc(port, nullptr, nullptr);
        return;
    }
    std::string ifname = sta.empty() ? nvram_safe_get("wan_iface") : sta;
    if (!ifname.empty()) {
        std::string ip = nvram_safe_get("wan_ipaddr_static");
        std::string mask = nvram_safe_get("wan_netmask_static");
        if (valid_ipv4(ip) && valid_netmask(mask)) ifconfig(ifname, IFUP, ip, mask);
        else
            kx_loginfo(kTag, "refused static transport %s netmask %s\n", log_safe(ip).c_str(),
                log_safe(mask).c_str());
    }
    dns_to_resolv();
    std::string gw = nvram_safe_get("pptp_wan_gateway_static");
    for (const auto& dns : get_dns_list()) route_add(ifname, 0, dns, gw, "255.255.255.255");
    route_del(ifname, 0, "0.0.0.0", gw, "0.0.0.0");
    service_call("firewall", "start");
    start_pppoe_dual(redial);
}

// L2TP: with a DHCP transport the bound event starts the link.
void start_l2tp_method(int redial, const std::string& port) {
    set_tvnicfrom();
    if (nvram_match("l2tp_use_dhcp", "1")) {
        nvram_set("wan_get_dns", "");
        start_dhcpc(port, nullptr, nullptr);
        return;
    }
    start_l2tp(redial);
}

// "wl ssid" takes the name as one word; one that is empty, too long, has
// control bytes or would read as an option is left out.
bool ssid_ok(const std::string& ssid) {
    if (ssid.empty() || ssid.size() > 32 || ssid[0] == '-') return false;
    for (unsigned char c : ssid)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

int start_wan_boot() { return start_wan(0); }

int start_wan_redial() { return start_wan(1); }

int start_wan(int redial) {
    const std::string face = safe_get_wan_face();
    const std::string proto = nvram_safe_get("wan_proto");
    const std::string sta = getSTA();
    const std::string wet = getWET();
    const std::string client = sta.empty() ? wet : sta;

    if (!sta.empty())
        for (int i = 0; i < 10 && !ifexists(sta); i++) sys_usleep(1000000);

    rmmod("n_hdlc");
    const std::string wan_ifname = nvram_safe_get("wan_ifname");
    if (face != "wwan0" && valid_ifname(wan_ifname)) {
        int flags = 0;
        if (sys_if_get_flags(wan_ifname, &flags) == 0)
            sys_if_set_flags(wan_ifname, flags | IFF_ALLMULTI | IFF_PROMISC);
    }

    service_call("firewall", "start");

    if (nvram_match("wan_testmode", "1")) {
        fprintf(stderr, "[SERVICE WAN] testmode\n");
        redial = 0;
    }
    if (nvram_match("wan_vdsl", "0") || (nvram_invmatch("dtag_vlan8", "1") && nvram_match("dtag_bng", "1")))
        service_call("igmprt", "stop");

    const std::string port = sta.empty() ? wan_ifname : sta;
    const std::string device = link_proto(proto) ? port : face;
    const bool dev_ok = valid_ifname(device);
    if (dev_ok) ifconfig(device, 0);

    std::string mac = choose_wan_mac(proto, device, client);
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
    if (!ether_atoe(mac, bytes))
        for (auto& b : bytes) b = 0;
    if (proto != "disabled") {
        bool zero = true;
        for (unsigned char b : bytes) zero = zero && b == 0;
        if (zero) kx_loginfo(kTag, "Write WAN mac fail : no WAN MAC address (%s)\n", log_safe(mac).c_str());
        else if (client.empty() && face != "br0" && face != "wwan0" && dev_ok) {
            ifconfig(device, 0);
            sys_if_set_hwaddr(device, bytes);
        }
    }

    clamp_mtu(proto);
    if (dev_ok) sys_if_set_mtu(device, device_mtu(proto, device));
    if (valid_ifname(face)) sys_if_set_txqlen(face, atoi(getTXQ(face).c_str()));

    if (proto == "disabled") {
        publish_hwaddr(device);
        start_wan_done(face);
        return 0;
    }

    if (dev_ok) ifconfig(device, IFUP);
    if (nvram_match("wl0_mode", "infra")) {
        eval_va("wl", "infra", "0");
        std::string ssid = nvram_safe_get("wl0_ssid");
        if (ssid_ok(ssid)) eval_va("wl", "ssid", ssid);
        else kx_loginfo(kTag, "wl0_ssid: refused value %s\n", log_safe(ssid).c_str());
    }
    set_host_domain_name();
    nvram_set("pppd_pppifname", "");

    if (proto == "dhcp" || proto == "dhcp_auth" || proto == "heartbeat") start_dhcpc(face, nullptr, nullptr);
    else if (proto == "pppoe") start_pppoe(redial);
    else if (proto == "pppoe_dual") start_dual(redial, port, sta);
    else if (proto == "pptp") start_pptp(redial);
    else if (proto == "l2tp") start_l2tp_method(redial, port);
    else start_static(face);

    publish_hwaddr(startswith(face, "ppp") ? wan_ifname : face);
    if (proto == "l2tp") wan_route_sweep(safe_get_wan_face());
    if (isbridge("br0")) br_set_stp_state("br0", getBridgeSTP("br0"));
    return 0;
}

void start_wan_done(const std::string& ifname) {
    if (nvram_match("wan_testmode", "1")) {
        fprintf(stderr, "[WAN IF] testmode: skipping wan_done\n");
        return;
    }
    wan_done(ifname);
}
