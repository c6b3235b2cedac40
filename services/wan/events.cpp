// Link up and down: wan_done (the WAN has its address: routes, resolver,
// IPv6, the dependent services), stop_wan, pppd's ip-up and ip-down hooks
// (ipup, ipdown), the heartbeat client's hooks (hb_connect, hb_disconnect)
// and checkwanip.  What a PPP peer or the heartbeat client passes is
// checked before it is published or reaches a command (wan_internal.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "core/scripts.h"
#include "services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

// ---------------------------------------------------------------- state

// Only a mark of this program's user counts: anyone may create files in
// /tmp, and a planted one would hold the WAN's events back.
int check_action() {
    struct stat st;
    // lstat looks at the name itself and does not follow links, so a symlink to one of this user's
    // own files fails the regular-file test and does not count as the mark.
    return sys_lstat("/tmp/.action", &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == sys_geteuid() ? 1 : 0;
}

// These are the protocols whose state check_wan_link reads from a link file; for the others it
// goes by the stored address.
bool wan_ppp_proto(const std::string& proto) {
    return proto == "pppoe" || proto == "pppoe_dual" || proto == "pptp" || proto == "l2tp" || proto == "3g" ||
           proto == "pppoa";
}

// For a PPP protocol the link is up while its file exists: /tmp/ppp/link for n 0, /tmp/ppp/link_1
// for n 1. ipup_main and hb_connect_main write the first one and ipdown_main and
// hb_disconnect_main remove it. Only existence is tested, so an empty file also means up. The
// other protocols have no link beyond number 0, and that one is up when wan_ipaddr holds a valid
// address other than 0.0.0.0.
int check_wan_link(int n) {
    if (wan_ppp_proto(nvram_safe_get("wan_proto")))
        return f_exists(n == 0 ? "/tmp/ppp/link" : "/tmp/ppp/link_" + std::to_string(n)) ? 1 : 0;
    if (n != 0) return 0;
    std::string ip = nvram_safe_get("wan_ipaddr");
    return valid_ipv4(ip) && ip != "0.0.0.0" ? 1 : 0;
}

// Gives the whole seconds since boot: "12345.67 54321.00" is cut at the first dot and yields
// 12345. Whenever it returns false, *seconds is left untouched.
bool wan_uptime(unsigned long long* seconds) {
    std::string text;
    if (!sys_read_file("/proc/uptime", &text)) return false;
    size_t end = text.find_first_of(". \n");
    std::string whole = text.substr(0, end);
    // Nineteen digits reach at most 9999999999999999999, which still fits 64 bits, so the loop
    // below needs no overflow test.
    if (whole.empty() || whole.size() > 19) return false;
    unsigned long long v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *seconds = v;
    return true;
}

// The callers below ignore the result, so a service that fails to stop or start does not hold up
// the steps after it.
int wan_step(const char* who, const char* name, const char* op) {
    kx_debug(2, "%s: %s %s", who, name, op);
    return service_call(name, op);
}

namespace {

const char* const kTag = "wan";

// ---------------------------------------------------------------- IPv6 of wan_done

std::string ipv6_text(const unsigned char b[16]) {
    // Writes eight groups without leading zeros and does not shorten runs of zeros: fe80::1 comes
    // out as fe80:0:0:0:0:0:0:1, which is still valid input for ip.
    std::string out;
    for (int i = 0; i < 16; i += 2) {
        if (i) out += ':';
        out += kx_sprintf("%x", (b[i] << 8) | b[i + 1]);
    }
    return out;
}

// The LAN address of a native IPv6 WAN and its prefix length: ipv6_addr,
// else ipv6_prefix with its last 16 bits set to 1; the length is
// ipv6_pf_len, 0 (or unset) meaning 64.  False when neither address is
// usable: an unspecified address or a length that is no number from 1 to
// 128 is refused, so the LAN never gets ::/0.
bool lan_ipv6(std::string* addr, int* len, std::string* prefix) {
    std::string text = nvram_safe_get("ipv6_addr");
    bool from_prefix = text.empty();
    if (from_prefix) text = nvram_safe_get("ipv6_prefix");
    if (text.empty()) return false;
    // A length written after a slash is dropped here; only ipv6_pf_len decides the length.
    size_t slash = text.find('/');
    if (slash != std::string::npos) text = text.substr(0, slash);
    unsigned char b[16];
    if (!sys_parse_ipv6(text, b)) {
        kx_loginfo(kTag, "%s: refused IPv6 address %s\n", from_prefix ? "ipv6_prefix" : "ipv6_addr",
            log_safe(text).c_str());
        return false;
    }
    if (from_prefix) {
        // A prefix names a network, not a host, so the LAN takes host 1 in it: 2001:db8:1:2::
        // becomes 2001:db8:1:2:0:0:0:1.
        b[14] = 0;
        b[15] = 1;
    }
    bool zero = true;
    for (unsigned char c : b) zero = zero && c == 0;
    if (zero) {
        kx_loginfo(kTag, "the unspecified IPv6 address is no LAN address\n");
        return false;
    }
    std::string pf = nvram_safe_get("ipv6_pf_len");
    // l keeps 64 when the setting is empty or "0", because the && chain then ends before
    // decimal_value is called.
    long l = 64;
    if (!pf.empty() && pf != "0" && !decimal_value(pf, 1, 128, &l)) {
        kx_loginfo(kTag, "ipv6_pf_len: refused prefix length %s\n", log_safe(pf).c_str());
        return false;
    }
    *addr = ipv6_text(b);
    *len = static_cast<int>(l);
    unsigned char p[16];
    for (int i = 0; i < 16; i++) {
        // bits is how many prefix bits are left at byte i. With length 60, bytes 0 to 6 are copied
        // whole, byte 7 has 60 - 56 = 4 bits left and keeps its upper half, and from byte 8 on the
        // count is negative and the bytes become 0. The shift is reached only for 1 to 7 bits, so
        // it stays in range.
        int bits = static_cast<int>(l) - i * 8;
        p[i] = bits >= 8 ? b[i] : bits <= 0 ? 0 : static_cast<unsigned char>(b[i] & (0xff << (8 - bits)));
    }
    *prefix = ipv6_text(p);
    return true;
}

// Clears the WAN's old global addresses, then sets up the LAN address, the default route or the
// tunnel as ipv6_typ asks. A type that matches none of the three branches gets only the flush and
// the dhcp6s restart.
void wan_ipv6(const std::string& ifname, const std::string& proto) {
    if (nvram_match("ipv6_enable", "0")) return;
    const std::string lan = nvram_safe_get("lan_ifname");
    const std::string typ = nvram_safe_get("ipv6_typ");
    // Only the WAN's own global addresses go: a flush without a device
    // would empty every interface, the LAN's too.
    if (valid_ifname(ifname)) eval_va("ip", "-6", "addr", "flush", "dev", ifname, "scope", "global");
    // With the WAN disabled, router advertisements and the default route are tied to the LAN
    // interface instead.
    const std::string ra_if = proto == "disabled" ? lan : ifname;
    if (typ == "ipv6native") {
        // The value is 2 and not 1 because Linux ignores router advertisements on an interface
        // that forwards packets unless accept_ra is 2.
        if (valid_ifname(ra_if)) writeprocsysnet("ipv6/conf/" + ra_if + "/accept_ra", "2");
        std::string addr, prefix;
        int len = 0;
        if (valid_ifname(lan) && lan_ipv6(&addr, &len, &prefix)) {
            std::string l = std::to_string(len);
            eval_va("ip", "-6", "addr", "add", addr + "/" + l, "dev", lan);
            // The rest of the prefix is unreachable rather than sent up the
            // default route; the highest metric keeps the LAN's own route
            // of the same prefix in front.
            eval_va("ip", "-6", "route", "add", "unreachable", prefix + "/" + l, "dev", "lo", "metric",
                "4294967295");
        }
        // Linux prefers the lower metric, so a default route with a smaller one, such as one
        // learned from a router advertisement, is used before this one.
        if (valid_ifname(ra_if)) eval_va("ip", "route", "add", "::/0", "dev", ra_if, "metric", "2048");
    } else if (typ == "ipv6pd") {
        if (valid_ifname(ifname)) writeprocsysnet("ipv6/conf/" + ifname + "/accept_ra", "2");
        // The client is stopped first so that it begins afresh on the new link instead of keeping
        // the state of the last one.
        eval_va("stopservice", "dhcp6c", "-f");
        eval_va("startservice", "dhcp6c", "-f");
        if (valid_ifname(ra_if)) eval_va("ip", "route", "add", "::/0", "dev", ra_if, "metric", "2048");
    } else if (typ == "ipv6in4") {
        stop_ipv6_tunnel(ifname);
        start_ipv6_tunnel(ifname);
    }
    // This comes after the branches so that the server starts when the LAN address of the native
    // case is already in place.
    eval_va("stopservice", "dhcp6s", "-f");
    eval_va("startservice", "dhcp6s", "-f");
}

uint32_t ipv4_value(const std::string& text) {
    uint32_t v = 0;
    sys_parse_ipv4(text, &v);
    return v;
}

// The WAN's subnet and the LAN's overlap: the two addresses agree under
// the LAN mask or under the WAN mask.
bool subnets_overlap(const std::string& wan_ip) {
    std::string lan_ip = nvram_safe_get("lan_ipaddr");
    std::string lan_mask = nvram_safe_get("lan_netmask");
    std::string wan_mask = nvram_safe_get("wan_netmask");
    if (!valid_ipv4(lan_ip)) return false;
    uint32_t w = ipv4_value(wan_ip), l = ipv4_value(lan_ip);
    for (const std::string& m : {lan_mask, wan_mask}) {
        // A mask that is missing or malformed is passed over; the other one can still prove an
        // overlap, and with neither usable the answer is false.
        if (!valid_netmask(m)) continue;
        uint32_t mask = ipv4_value(m);
        if ((w & mask) == (l & mask)) return true;
    }
    return false;
}

// The PPTP custom ip-up script: the user's own, run as configured, from a
// folder only this program writes, written whole.
void pptp_custom_ipup() {
    std::string script = nvram_safe_get("pptp_customipup");
    if (script.empty()) return;
    const std::string path = "/tmp/ppp/sh_pptp_customipup";
    if (!wan_hook_dir(kTag, "/tmp/ppp")) return;
    if (write_file_logged(kTag, path, script, 0700) != 0) return;
    // A mode given when a file is created is cut by the umask and has no effect on a file that
    // already exists, so the execute bit is set explicitly before the script is run.
    sys_chmod(path, 0700);
    eval_va(path);
}

// A tunnel endpoint update URL: one http(s) URL without blanks or control
// bytes, so it cannot become an option of wget.
bool update_url_ok(const std::string& url) {
    if (!startswith(url, "http://") && !startswith(url, "https://")) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return url.size() <= 1024;
}

}  // namespace

// ---------------------------------------------------------------- wan_done

void wan_done(const std::string& ifname) {
    const std::string proto = nvram_safe_get("wan_proto");
    const std::string wan_ifname = nvram_safe_get("wan_ifname");
    const bool disabled = proto == "disabled";
    kx_debug(2, "wan_done: %s", log_safe(ifname).c_str());

    // 1. The routes of the interfaces that carry the WAN.
    if (proto == "l2tp") wan_route_sweep(wan_ifname);
    wan_route_sweep(ifname);
    // The second PPPoE session counts only while /tmp/ppp/link_1 exists; without it wan_ifname_1
    // is not swept.
    if ((proto == "pppoe" || proto == "pppoe_dual") && check_wan_link(1))
        wan_route_sweep(nvram_safe_get("wan_ifname_1"));

    // 2. The default route; an on-demand PPPoE link may not answer yet.
    if (!disabled) {
        // For PPTP the route goes through the tunnel's own local address, which ipup_main stored
        // from IPLOCAL; the other protocols use wan_gateway, which for a PPP link is the peer from
        // IPREMOTE.
        std::string gateway = nvram_safe_get(proto == "pptp" ? "pptp_get_ip" : "wan_gateway");
        if (gateway != "0.0.0.0" && !gateway.empty()) {
            bool retry = (proto == "pppoe" || proto == "pppoa" || proto == "pppoe_dual") &&
                         nvram_match("ppp_demand", "1");
            // The route is added in the loop condition itself, so the loop ends at the first
            // success. With retry there are at most six tries with five pauses of one second
            // between them; without it a failed first try is final. Either way wan_done goes on.
            for (int attempt = 1; route_add(ifname, 0, "0.0.0.0", gateway, "0.0.0.0") != 0; attempt++) {
                if (!retry || attempt >= 6) break;
                sys_usleep(1000000);
            }
        }
    }

    // 3. The routes of a tunnel.
    const std::string wan_iface = nvram_safe_get("wan_iface");
    if (proto == "pptp") {
        route_del(wan_iface, 0, nvram_safe_get("wan_gateway"), "", "255.255.255.255");
        route_del(wan_iface, 0, nvram_safe_get("pptp_server_ip"), "", "255.255.255.255");
        route_add(wan_iface, 0, nvram_safe_get("pptp_get_ip"), "", "255.255.255.255");
    } else if (proto == "l2tp") {
        route_del(wan_iface, 0, nvram_safe_get("wan_gateway"), "", "255.255.255.255");
        route_add(wan_iface, 0, nvram_safe_get("l2tp_get_ip"), "", "255.255.255.255");
        // The L2TP server must stay reachable outside the tunnel once the default route leads into
        // it, so it gets a host route over wan_ifname and the earlier gateway saved in
        // wan_gateway_buf. ipdown_main deletes this route again.
        if (nvram_match("l2tp_use_dhcp", "1"))
            route_add(wan_ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"),
                "255.255.255.255");
    }

    // 4, 5, 6. Resolver, IPv6, the routes of the store.
    dns_to_resolv();
    wan_ipv6(ifname, proto);
    wan_step("wan_done", "set_routes", "start");

    // 7. The services that follow the WAN address.
    wan_step("wan_done", "upnp", "stop");
    wan_step("wan_done", "zebra", "stop");
    wan_step("wan_done", "zebra", "start");
    wan_step("wan_done", "upnp", "start");
    wan_step("wan_done", "wland", "stop");
    wan_step("wan_done", "wland", "start");

    // 8, 9.
    if (proto == "pptp") pptp_custom_ipup();
    const std::string lan = nvram_safe_get("lan_ifname");
    if (valid_ifname(lan) && isbridge(lan)) br_set_stp_state(lan, getBridgeSTP(lan));

    // 10. A WAN inside the LAN's subnet (or the LAN inside the WAN's).
    const std::string wan_ip = get_wan_ipaddr();
    // An overlap is only signalled; the rest of the bring-up goes on as usual.
    if (wan_ip != "0.0.0.0" && !disabled && subnets_overlap(wan_ip)) eval_va("ledtool", "5");

    // 11, 12.
    run_scripts(".ipup");
    // 1 is the state stop_wan and ipdown_main set when the link goes away. A disabled WAN stays in
    // it, and only a real one moves on to 0.
    led_control(4, 1);
    if (!disabled) {
        led_control(4, 0);
        kx_loginfo(kTag, "WAN is up. IP: %s\n", wan_ip.c_str());
        if (proto == "3g") {
            stop_redial();
            start_redial();
        }
    }

    // 13, 14.
    unsigned long long up = 0;
    // This records the uptime at which the WAN came up, so the age of the connection is the
    // current uptime minus this number. If the uptime can't be read the file is left as it is;
    // stop_wan deletes it.
    if (wan_uptime(&up)) write_file_logged(kTag, "/tmp/.wanuptime", std::to_string(up));
    nvram_set("wan_iface", wan_ifname);

    // 15. The dependent services, in this order.
    wan_step("wan_done", "dnsmasq", "restart");
    wan_step("wan_done", "openvpn_wandone", "stop");
    wan_step("wan_done", "openvpn", "start");
    wan_step("wan_done", "openvpnserverwan", "stop");
    wan_step("wan_done", "openvpnserverwan", "start");
    wan_step("wan_done", "dhcpfwd", "stop");
    wan_step("wan_done", "dhcpfwd", "start");
    wan_step("wan_done", "radvd", "stop");
    wan_step("wan_done", "radvd", "start");
    // Stop is left out only when dtag_vlan8 or dtag_bng is "1" and wan_vdsl is not "0"; start
    // follows in every case. With dtag_vlan8 "1" and wan_vdsl "1" there is just the start, with
    // dtag_vlan8 "1" and wan_vdsl "0" a stop and a start.
    if ((nvram_invmatch("dtag_vlan8", "1") && nvram_invmatch("dtag_bng", "1")) ||
        nvram_match("wan_vdsl", "0"))
        wan_step("wan_done", "igmprt", "stop");
    wan_step("wan_done", "igmprt", "start");
    wan_step("wan_done", "duallink", "start");
    wan_step("wan_done", "firewall", "start");

    // 16. The IPv6-in-IPv4 endpoint learns the new address.
    if (nvram_match("ipv6_enable", "1") && nvram_match("ipv6_typ", "ipv6in4")) {
        std::string url = nvram_safe_get("ipv6_tun_upd_url");
        if (update_url_ok(url)) eval_va("wget", url, "-O", "/tmp/tunnelstat");
        else if (!url.empty()) kx_loginfo(kTag, "ipv6_tun_upd_url: refused URL %s\n", log_safe(url).c_str());
        // wan_ipv6 has already started the tunnel in step 5; with wshaper_enable set it is built
        // again after the endpoint update and the service starts above.
        if (nvram_match("wshaper_enable", "1")) {
            stop_ipv6_tunnel(ifname);
            start_ipv6_tunnel(ifname);
        }
    }

    // 17, 18.
    wan_step("wan_done", "wan_service", "start");
    // Set last, so whoever reads "1" finds the routes, the resolver and the services already
    // handled. stop_wan keeps the mirror order and clears it before it stops anything.
    nvram_set("wanup", "1");
}

// ---------------------------------------------------------------- stop_wan

int stop_wan() {
    // The name is taken once at the start, so the tunnel stop and the final ifconfig act on the
    // same interface whatever the steps between them change.
    const std::string face = safe_get_wan_face();
    nvram_set("wanup", "0");
    led_control(4, 1);
    sys_unlink("/tmp/.wanuptime");

    wan_step("stop_wan", "openvpnserverwan", "stop");
    wan_step("stop_wan", "openvpn_wandone", "stop");
    wan_step("stop_wan", "dhcpfwd", "stop");
    wan_step("stop_wan", "firewall", "stop");
    stop_ipv6_tunnel(face);
    // Every client is stopped without a look at wan_proto, so one started under an earlier
    // protocol setting goes too.
    stop_pppoe();
    stop_pppoe_dual();
    stop_l2tp();
    stop_dhcpc();
    stop_heartbeat();
    stop_pptp();
    wan_step("stop_wan", "ntpc", "stop");
    stop_redial();

    nvram_set("wan_get_dns", "");
    nvram_set("pppd_pppifname", "");
    // The flags are 0, without IFUP, to take the interface down. This comes after the clients are
    // stopped, so none of them loses its interface while still running.
    if (!face.empty()) ifconfig(face, 0);
    return 0;
}

// ---------------------------------------------------------------- pppd's hooks

int ipup_main(int argc, char** argv) {
    // pppd hands over its results in environment variables. Each one is checked, the accepted ones
    // are stored in nvram, and start_wan_done comes last because the bring-up reads them from
    // there: wan_done takes wan_gateway, pptp_get_ip and l2tp_get_ip from nvram.
    const char* tag = "ipup";
    std::string ifname, raw = sys_getenv("IFNAME");
    if (!raw.empty()) wan_peer_ifname(tag, "IFNAME", raw, &ifname);

    std::string arg1 = argc > 1 && argv[1] ? argv[1] : "";
    std::string arg2 = argc > 2 && argv[2] ? argv[2] : "";
    // This call has no PPP session behind it, so it must be handled before the IFNAME test, which
    // would turn it away. It writes no link file and stores no addresses.
    if (arg1 == "wwan0" && arg2 == "fastpath") {
        start_wan_done("wwan0");
        return 0;
    }

    // pppd always names the interface; without a usable name there is no
    // link to publish.
    if (ifname.empty()) {
        if (raw.empty()) kx_loginfo(tag, "no IFNAME, nothing published\n");
        return 22;
    }

    // The listener waits for traffic while an on-demand link is down and is started by
    // ipdown_main; with the link up it has nothing left to wait for.
    stop_daemon("listen", "activity listener");
    nvram_set("wan_iface", ifname);
    // With the mark present the hook ends here: the listener is stopped and wan_iface is stored,
    // but no link file is written and start_wan_done is not called.
    if (check_action()) return -1;

    std::string link_name;
    if (!arg1.empty()) wan_peer_ifname(tag, "interface argument", arg1, &link_name);
    // The file is written even when link_name is empty, because check_wan_link asks only whether
    // it exists. The folder is checked first, so nothing is written into one that wan_hook_dir
    // refuses.
    if (!wan_hook_dir(tag, "/tmp/ppp") || sys_write_file("/tmp/ppp/link", link_name, 0644, true) != 0) {
        // errno may be 0 when the folder was refused without a failing system call; EACCES then
        // stands in, so the hook can't return 0 for a failure.
        int err = errno ? errno : EACCES;
        kx_loginfo(tag, "/tmp/ppp/link: %s\n", strerror(err));
        return err;
    }

    const std::string proto = nvram_safe_get("wan_proto");
    const bool pppoe = proto == "pppoe" || proto == "pppoe_dual";
    nvram_set("pppd_pppifname", ifname);
    if (pppoe) nvram_set("pppoe_ifname", ifname);

    std::string v;
    // A missing or refused address skips the whole block, so the interface and the stored
    // addresses stay as they were.
    if (get_env_value("IPLOCAL", &v) && wan_lease_ipv4(tag, "IPLOCAL", v, &v)) {
        if (!ifname.empty()) ifconfig(ifname, IFUP, v, "255.255.255.255");
        if (pppoe) {
            // The old address is saved before it is overwritten. PPPoE replaces wan_ipaddr itself,
            // while PPTP and L2TP keep the address of the underlying network there and store the
            // tunnel's in pptp_get_ip or l2tp_get_ip; checkwanip_main relies on that split.
            nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
            nvram_set("wan_ipaddr", v);
            nvram_set("wan_netmask", "255.255.255.255");
        } else if (proto == "pptp") {
            nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
            nvram_set("pptp_get_ip", v);
        } else if (proto == "l2tp") {
            nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
            nvram_set("l2tp_get_ip", v);
        }
    }
    if (get_env_value("IPREMOTE", &v) && wan_lease_ipv4(tag, "IPREMOTE", v, &v)) {
        nvram_set("wan_gateway", v);
        if (proto == "pptp") {
            // The old default route is deleted first, so that it does not remain beside the one
            // through the tunnel's peer.
            route_del("", 0, "0.0.0.0", "", "0.0.0.0");
            route_add(ifname, 0, "0.0.0.0", v, "0.0.0.0");
        }
    }

    std::string dns1, dns2;
    bool has1 = get_env_value("DNS1", &v) && wan_lease_ipv4(tag, "DNS1", v, &dns1);
    bool has2 = get_env_value("DNS2", &v) && wan_lease_ipv4(tag, "DNS2", v, &dns2);
    // Each server stands on its own: if DNS1 is refused and DNS2 is good, the list holds DNS2
    // alone. With neither, an empty list is stored, so the servers of the last session do not
    // linger.
    std::string dns = has1 ? dns1 : "";
    if (has2) strspcattach(&dns, dns2);
    nvram_set("wan_get_dns", dns);

    if (get_env_value("AC_NAME", &v) && wan_peer_text(tag, "AC_NAME", v, &v)) nvram_set("ppp_get_ac", v);
    if (get_env_value("SRV_NAME", &v) && wan_peer_text(tag, "SRV_NAME", v, &v)) nvram_set("ppp_get_srv", v);
    if (get_env_value("MTU", &v) && wan_peer_mtu(tag, "MTU", v, &v)) nvram_set("wan_run_mtu", v);

    start_wan_done(ifname);
    return 0;
}

namespace {

// A byte counter of pppd: a decimal of up to 20 digits that fits 64 bits;
// anything else counts 0 with a log line.
unsigned long long byte_count(const char* var) {
    std::string text = sys_getenv(var);
    if (text.empty()) return 0;
    unsigned long long v = 0;
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text can't be a
    // plain count; 20 digits may still be too large, which the test in the loop finds.
    bool ok = text.size() <= 20;
    for (char c : text) {
        if (!ok) break;
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since v * 10 + d would wrap unnoticed. With v at
        // 1844674407370955161, a digit 5 gives exactly the largest value and passes; for a digit 6
        // the limit is 1844674407370955160, v is above it and the text is refused.
        if (v > (~0ULL - d) / 10) ok = false;
        else v = v * 10 + d;
    }
    if (!ok) {
        kx_loginfo("ipdown", "%s: not a byte count, counted as 0: %s\n", var, log_safe(text).c_str());
        return 0;
    }
    return v;
}

// A stored total: its decimal value, 0 when it is none.
unsigned long long stored_total(const char* key) {
    std::string text = nvram_safe_get(key);
    unsigned long long v = 0;
    // A total that was never stored counts as 0, so the first session simply starts the sum.
    // Unlike in byte_count, an unusable value is dropped without a log line.
    if (text.empty() || text.size() > 20) return 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (~0ULL - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

// A sum that stops at the largest value instead of wrapping.
unsigned long long add_bytes(unsigned long long a, unsigned long long b) {
    // The comparison subtracts instead of adding, so it can't wrap itself: with a one below the
    // largest value and b 5, a is above the largest value minus 5 and the result is the largest
    // value.
    return a > ~0ULL - b ? ~0ULL : a + b;
}

}  // namespace

int ipdown_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    if (check_action()) return -1;

    run_scripts(".ipdown");
    led_control(4, 1);
    run_scripts(".ipdown");
    wan_step("ipdown", "ddns", "stop");
    wan_step("ipdown", "ntpc", "stop");
    // From here on check_wan_link(0) reports a PPP link as down.
    sys_unlink("/tmp/ppp/link");

    const std::string proto = nvram_safe_get("wan_proto");
    const std::string wan_ifname = nvram_safe_get("wan_ifname");
    if (proto == "l2tp") {
        // The list is emptied before dns_to_resolv runs, so the resolver is rebuilt without the
        // servers the tunnel had supplied.
        nvram_set("wan_get_dns", "");
        dns_to_resolv();
        // Takes back the host route to the L2TP server that wan_done adds when l2tp_use_dhcp is
        // "1". Interface, gateway and mask must be the same as there for the route to match.
        route_del(wan_ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"),
            "255.255.255.255");
        // The gateway from before the tunnel goes back into wan_gateway first, because the new
        // default route on the next line reads it from there.
        nvram_set("wan_gateway", nvram_safe_get("wan_gateway_buf"));
        route_add(wan_ifname, 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
    } else if (proto == "pptp") {
        route_del("", 0, "0.0.0.0", "", "0.0.0.0");
        nvram_set("wan_gateway", nvram_safe_get("wan_gateway_buf"));
        route_add("", 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
        std::string pptp_if = nvram_safe_get("pptp_ifname");
        if (valid_ifname(pptp_if))
            eval_va("iptables", "-t", "nat", "-A", "POSTROUTING", "-o", pptp_if, "-j", "MASQUERADE");
        else kx_loginfo("ipdown", "pptp_ifname: refused interface %s\n", log_safe(pptp_if).c_str());
    }
    nvram_set("pppoe_ifname", "");
    nvram_set("pppd_pppifname", "");

    if (nvram_match("ppp_traffic", "1")) {
        // pppd counts each session from zero, so its figures are added to the stored totals: 1000
        // stored and BYTES_RCVD 250 give 1250. An unreadable counter adds 0 and leaves the total
        // as it was.
        nvram_set(
            "ppp_byte_in", std::to_string(add_bytes(stored_total("ppp_byte_in"), byte_count("BYTES_RCVD"))));
        nvram_set("ppp_byte_out",
            std::to_string(add_bytes(stored_total("ppp_byte_out"), byte_count("BYTES_SENT"))));
        long long now = sys_time();
        nvram_set("ppp_byte_stamp", std::to_string(now > 1087818159 ? now : 0));
        nvram_async_commit();
    }

    if (nvram_match("ppp_demand", "1") &&
        (proto == "pptp" || proto == "l2tp" || proto == "pppoe_dual" || proto == "pppoe")) {
        // Any listener still running is stopped first, so there is never a second one on the LAN
        // interface. The new one waits for traffic that should bring the link up again, and
        // ipup_main ends it.
        stop_daemon("listen", "activity listener");
        std::string lan = nvram_safe_get("lan_ifname");
        if (valid_ifname(lan)) _log_evalpid({"listen", lan});
        else kx_loginfo("ipdown", "lan_ifname: refused interface %s\n", log_safe(lan).c_str());
    }
    return 1;
}

// ---------------------------------------------------------------- the heartbeat client's hooks

int hb_connect_main(int argc, char** argv) {
    const char* tag = "heartbeat";
    sys_syslog(LOG_INFO, tag, "The user has been logged in successfully\n");
    std::string port = argc > 1 && argv[1] ? argv[1] : "";
    std::string link = argc > 2 && argv[2] ? argv[2] : "";
    std::string peer = argc > 3 && argv[3] ? argv[3] : "";

    if (!wan_hook_dir(tag, "/tmp/ppp")) return EACCES;
    // A refused link name does not end the hook: an empty link file is written in its place and
    // the login goes on.
    bool link_ok = link.size() <= 63 && valid_quoted_text(link) && link.find(' ') == std::string::npos;
    if (!link.empty() && !link_ok) kx_loginfo(tag, "refused link name %s\n", log_safe(link).c_str());
    if (sys_write_file("/tmp/ppp/link", link_ok ? link : "", 0644, true) != 0) {
        int err = errno ? errno : EACCES;
        kx_loginfo(tag, "/tmp/ppp/link: %s\n", strerror(err));
        return err;
    }

    const std::string face = safe_get_wan_face();
    // This comes before the iptables rule below because the bring-up starts the firewall service;
    // a rule inserted earlier could be lost when the tables are built anew.
    start_wan_done(face);

    // The login server's heartbeat packets are let in: every word of the
    // rule is checked, so nothing from the client can add to it.
    const std::string wan_ip = nvram_safe_get("wan_ipaddr");
    if (!valid_port(port) || !valid_ipv4(peer) || !valid_ipv4(wan_ip) || !valid_ifname(face)) {
        kx_loginfo(tag, "heartbeat rule refused: port %s, server %s, address %s, interface %s\n",
            log_safe(port).c_str(), log_safe(peer).c_str(), log_safe(wan_ip).c_str(), log_safe(face).c_str());
        return 1;
    }
    // -I puts the rule at the head of INPUT, so it is met before any rule further down that would
    // drop the packet. It opens one UDP port, for one sender, to the WAN's own address on the WAN
    // interface only.
    eval_va("iptables", "-I", "INPUT", "-i", face, "-p", "udp", "-s", peer, "-d", wan_ip, "--dport", port,
        "-j", "ACCEPT");
    return 1;
}

int hb_disconnect_main(int argc, char** argv) {
    sys_syslog(LOG_INFO, "heartbeat", "The user has been logged out\n");
    // With "1" as the first argument the WAN stays up and only the link file is removed; with any
    // other argument, or none, stop_wan takes everything down first.
    bool stay = argc > 1 && argv[1] && !strcmp(argv[1], "1");
    if (!stay) stop_wan();
    sys_unlink("/tmp/ppp/link");
    return 0;
}

// ---------------------------------------------------------------- checkwanip

int checkwanip_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    const bool up = check_wan_link(0) != 0;
    const std::string proto = nvram_safe_get("wan_proto");
    std::string ip;
    if (proto == "pptp") ip = nvram_safe_get(up ? "pptp_get_ip" : "wan_ipaddr");
    else if (proto == "pppoe" || proto == "3g") ip = up ? nvram_safe_get("wan_ipaddr") : "0.0.0.0";
    else if (proto == "l2tp") ip = nvram_safe_get(up ? "l2tp_get_ip" : "wan_ipaddr");
    else if (proto == "disabled") ip = "0.0.0.0";
    else ip = nvram_safe_get("wan_ipaddr");
    // Nothing is printed in this case, so a caller can tell by the empty output as well as by the
    // result that there is no address.
    if (!valid_ipv4(ip) || ip == "0.0.0.0") return -1;
    printf("%s\n", ip.c_str());
    return 0;
}
