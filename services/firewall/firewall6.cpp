// The IPv6 firewall: a small fixed rule set written with single ip6tables
// commands (each from an argument vector), plus the two IPv4 rules that
// admit IPv6-in-IPv4 tunnels.  It trusts the LAN bridge, link-local sources
// and ICMPv6, opens the remote-access ports the IPv4 rules open, and ends
// INPUT and FORWARD with a drop only when block_wan asks for it.
#include "firewall/fw_build.h"

#include "firewall/firewall.h"
#include "services.h"

namespace {

template <typename... W>
void ip6t(const W&... words) {
    eval_va("ip6tables", words...);
}

}  // namespace

int start_firewall6() {
    // On its own it takes the firewall lock, as a build does: the IPv6
    // rules are never rewritten while a build writes them.
    FirewallBuild b;
    if (fw_lock(b) != 0) service_failed("firewall", "firewall6 start: nothing done");
    int status = write_firewall6(b);
    fw_unlock(b);
    return status;
}

int write_firewall6(FirewallBuild& b) {
    if (nvram_geti("ipv6_enable") == 0) return 0;

    bool web, ssh, telnet;
    fw_remote_flags(b, &web, &ssh, &telnet);
    std::string wan = safe_get_wan_face();
    bool wan_ok = valid_ifname(wan);
    if (!wan.empty() && !wan_ok) fw_refuse(b, "wan_ifname", wan, "not an interface name");
    std::string typ = nvram_safe_get("ipv6_typ");
    std::string final_target =
        nvram_invmatch("filter", "off") && nvram_matchi("block_wan", 1) ? "DROP" : "ACCEPT";

    fw_insmod_now(
        b, "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle");

    ip6t("-F", "INPUT");
    ip6t("-F", "FORWARD");
    ip6t("-F", "OUTPUT");

    // Remote access from the WAN side.
    if (wan_ok) {
        if (web)
            ip6t("-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", std::to_string(fw_web_port()), "-j",
                "ACCEPT");
        if (ssh) {
            std::string port = nvram_safe_get("sshd_port");
            if (valid_port(port))
                ip6t("-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", port, "-j", "ACCEPT");
            else fw_refuse(b, "sshd_port", port, "not a port");
        }
        if (telnet) ip6t("-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", "23", "-j", "ACCEPT");
    }

    ip6t("-A", "INPUT", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT");
    ip6t("-A", "INPUT", "-p", "icmpv6", "-j", "ACCEPT");
    ip6t("-A", "INPUT", "-s", "fe80::/64", "-j", "ACCEPT");
    ip6t("-A", "INPUT", "-i", "br0", "-j", "ACCEPT");

    bool tunnel = typ == "ipv6rd" || typ == "ipv6in4" || typ == "ipv6to4";
    if (tunnel) {
        eval_va("iptables", "-I", "INPUT", "-p", "41", "-j", "ACCEPT");
        ip6t("-A", "FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j", "TCPMSS",
            "--clamp-mss-to-pmtu");
    }
    if (typ == "ipv6in4") {
        std::string end = nvram_safe_get("ipv6_tun_end_ipv4");
        if (!end.empty() && end != "0.0.0.0") {
            if (valid_ipv4(end)) eval_va("iptables", "-I", "INPUT", "-p", "icmp", "-s", end, "-j", "ACCEPT");
            else fw_refuse(b, "ipv6_tun_end_ipv4", end, "not an address");
        }
    }
    if (typ == "ipv6in4" || typ == "ipv6native" || typ == "ipv6pd")
        ip6t("-A", "INPUT", "-p", "udp", "--dport", "546", "-j", "ACCEPT");
    ip6t("-A", "INPUT", "-j", final_target);

    ip6t("-A", "FORWARD", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT");
    if (typ == "ipv6native" || typ == "ipv6pd") {
        bool no_wan = nvram_match("wan_proto", "disabled");
        std::string out = no_wan ? nvram_safe_get("lan_ifname") : wan;
        if (valid_ifname(out)) ip6t("-A", "FORWARD", "-o", out, "-j", "ACCEPT");
        else if (!out.empty())
            fw_refuse(b, no_wan ? "lan_ifname" : "wan_ifname", out, "not an interface name");
    }
    if (typ == "ipv6in4") ip6t("-A", "FORWARD", "-o", "ip6tun", "-j", "ACCEPT");
    ip6t("-A", "FORWARD", "-p", "icmpv6", "--icmpv6-type", "echo-request", "-m", "limit", "--limit", "2/s",
        "-j", "ACCEPT");
    ip6t("-A", "FORWARD", "-j", final_target);
    return 0;
}

int stop_firewall6() {
    // The IPv6 rules stay until the next start.
    (void)nvram_geti("ipv6_enable");
    return 0;
}
