// The IPv4 firewall build: start_firewall writes the whole rule set of the
// mangle, nat and filter tables into /tmp/.ipt under the firewall lock and
// loads it with one iptables-restore; stop_firewall flushes the tables.
// This file holds the order of the run, the kernel settings, the mangle
// section, the filter header, the INPUT and OUTPUT rules and the log chains;
// the NAT section is nat.cpp's, the FORWARD chain filter.cpp's.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "firewall/fw_build.h"
#include "firewall/firewall.h"
#include "core/scripts.h"
#include "boot/boot.h"
#include "qos/qos.h"
#include "services.h"

namespace {

// Kernel settings written at every build: file under /proc/sys/net/, the
// store key that may override it, the factory value.
struct NetSetting {
    const char* file;
    const char* key;
    const char* def;
};
// Each row is handled on its own: a refused value skips that one file and the rows after it are
// still written. The key is the path with its slashes turned into dots and "net." in front, so a
// new row should keep the two in step.
const NetSetting kNetSettings[] = {
    {"core/netdev_max_backlog", "net.core.netdev_max_backlog", "2048"},
    {"ipv4/tcp_fin_timeout", "net.ipv4.tcp_fin_timeout", "40"},
    {"ipv4/tcp_keepalive_intvl", "net.ipv4.tcp_keepalive_intvl", "30"},
    {"ipv4/tcp_keepalive_probes", "net.ipv4.tcp_keepalive_probes", "5"},
    {"ipv4/tcp_keepalive_time", "net.ipv4.tcp_keepalive_time", "120"},
    {"ipv4/tcp_retries2", "net.ipv4.tcp_retries2", "5"},
    {"ipv4/tcp_syn_retries", "net.ipv4.tcp_syn_retries", "3"},
    {"ipv4/tcp_synack_retries", "net.ipv4.tcp_synack_retries", "3"},
    {"ipv4/tcp_tw_recycle", "net.ipv4.tcp_tw_recycle", "0"},
    {"ipv4/tcp_tw_reuse", "net.ipv4.tcp_tw_reuse", "1"},
    {"ipv4/icmp_ignore_bogus_error_responses", "net.ipv4.icmp_ignore_bogus_error_responses", "1"},
    {"ipv4/icmp_echo_ignore_broadcasts", "net.ipv4.icmp_echo_ignore_broadcasts", "1"},
    {"ipv4/tcp_rfc1337", "net.ipv4.tcp_rfc1337", "1"},
    {"ipv4/tcp_syncookies", "net.ipv4.tcp_syncookies", "1"},
    {"netfilter/nf_conntrack_checksum", "net.netfilter.nf_conntrack_checksum", "0"},
    {"ipv4/conf/default/arp_ignore", "net.ipv4.conf.default.arp_ignore", "1"},
    {"ipv4/conf/all/arp_ignore", "net.ipv4.conf.all.arp_ignore", "1"},
};

// A kernel setting from the store: a plain number, else nothing is written.
void write_net_setting(FirewallBuild& b, const char* file, const char* key, const char* def) {
    std::string value = nvram_default_get(key, def);
    // The upper bound is 2^31 - 1, the largest signed 32-bit integer. A refused value returns
    // before the write, so the kernel keeps whatever setting it has at that moment; the factory
    // value is not put in its place.
    if (!valid_decimal(value, 0, 2147483647L)) {
        fw_refuse(b, key, value, "not a number");
        return;
    }
    writeprocsysnet(file, value);
}

// An interface name from the store; "" (with a log line) when it is not one.
std::string store_ifname(FirewallBuild& b, const char* key) {
    std::string name = nvram_safe_get(key);
    // An empty name passes without a log line, since an unset key is not an error. Callers must
    // therefore test for "" before they put the name into a rule.
    if (name.empty() || valid_ifname(name)) return name;
    fw_refuse(b, key, name, "not an interface name");
    return "";
}

// A port from the store for a rule; "" (logged) when it is not a port.
std::string store_port(FirewallBuild& b, const char* key) {
    std::string port = nvram_safe_get(key);
    // Unlike store_ifname there is no quiet way out for an empty value: it has to pass valid_port
    // like any other text. Callers leave the rule out when they get "" back.
    if (valid_port(port)) return port;
    fw_refuse(b, key, port, "not a port");
    return "";
}

// Runs a program of another package when the image has it.
void run_if_present(const char* name, const char* arg1, const char* arg2) {
    // The directories are tried in this order and the first hit ends the search, so a program
    // present in two of them runs once. When none has it, nothing happens and nothing is logged.
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        std::string path = std::string(dir) + name;
        if (f_exists(path)) {
            eval_va(path, arg1, arg2);
            return;
        }
    }
}

// ---------------------------------------------------------------- mangle

void write_mangle_section(FirewallBuild& b) {
    const std::string& w = b.wan_if;
    ipt_line(b, "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
    // Remembers that the two MARK rules for the WAN interface are already in the text, so that the
    // filter_tos block below does not write them a second time.
    bool marked = false;
    bool v6 = nvram_match("ipv6_enable", "1");
    if (nvram_matchi("wan_priority", 1) && !w.empty() && isvlan(w)) {
        // The egress map turns a packet's internal priority into the VLAN priority: 0 becomes 6
        // and 1 becomes 0. The CLASSIFY rules below choose between them: marked packets get class
        // 0:1 and leave with VLAN priority 0, while DHCP requests get class 0:0 and leave with 6.
        eval_va("vconfig", "set_egress_map", w, "0", "6");
        eval_va("vconfig", "set_egress_map", w, "1", "0");
        fw_insmod_now(b,
            "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter "
            "ip6table_mangle xt_DSCP xt_CLASSIFY");
        // Value and mask are the same single bit, so setting the mark leaves the other bits of the
        // packet mark as they were for rules that use them.
        ipt_prerouting(b, "-i %s -j MARK --set-mark 0x100000/0x100000", w.c_str());
        ipt_postrouting(b, "-o %s -j MARK --set-mark 0x100000/0x100000", w.c_str());
        ipt_postrouting(b, "-m mark --mark 0x100000/0x100000 -j CLASSIFY --set-class 0:1");
        // This rule must stay behind the general CLASSIFY rule. CLASSIFY does not end the chain,
        // so a DHCP request is first given 0:1 and then 0:0, and the last one counts.
        ipt_postrouting(b, "-o %s -p udp --dport 67 -j CLASSIFY --set-class 0:0", w.c_str());
        marked = true;
        if (v6) {
            // The same four rules for IPv6, with the DHCPv6 server port 547 in place of 67. They
            // are run as ip6tables commands straight away, whereas the ipt_ lines above only go
            // into the text that is loaded at the end of the build.
            const std::vector<std::vector<std::string>> twins = {
                {"PREROUTING", "-i", w, "-j", "MARK", "--set-mark", "0x100000/0x100000"},
                {"POSTROUTING", "-o", w, "-j", "MARK", "--set-mark", "0x100000/0x100000"},
                {"POSTROUTING", "-m", "mark", "--mark", "0x100000/0x100000", "-j", "CLASSIFY", "--set-class",
                    "0:1"},
                {"POSTROUTING", "-o", w, "-p", "udp", "--dport", "547", "-j", "CLASSIFY", "--set-class",
                    "0:0"},
            };
            for (const auto& rule : twins) {
                // Delete comes before append so that a repeated build does not pile up copies of
                // the rule. On a first run there is nothing to delete, which is why the output of
                // that command is silenced.
                for (const char* op : {"-D", "-A"}) {
                    std::vector<std::string> argv = {"ip6tables", "-t", "mangle", op};
                    argv.insert(argv.end(), rule.begin(), rule.end());
                    if (op[1] == 'D') eval_argv_silence(argv);
                    else eval_argv(argv);
                }
            }
        }
    }
    if (nvram_matchi("filter_tos", 1)) {
        fw_insmod_now(b, "xt_DSCP");
        // Without the VLAN priority block nothing has set the mark that the TOS rule matches, so
        // the two MARK rules are written here instead. The mark is set on arrival from the WAN and
        // on departure to it, so the TOS field is cleared in both directions.
        if (!marked && !w.empty()) {
            ipt_prerouting(b, "-i %s -j MARK --set-mark 0x100000/0x100000", w.c_str());
            ipt_postrouting(b, "-o %s -j MARK --set-mark 0x100000/0x100000", w.c_str());
        }
        ipt_postrouting(b, "-m mark --mark 0x100000/0x100000 -j TOS --set-tos 0x00");
        if (v6) {
            eval_va_silence("ip6tables", "-t", "mangle", "-D", "POSTROUTING", "-m", "mark", "--mark",
                "0x100000/0x100000", "-j", "TOS", "--set-tos", "0x00");
            eval_va("ip6tables", "-t", "mangle", "-A", "POSTROUTING", "-m", "mark", "--mark",
                "0x100000/0x100000", "-j", "TOS", "--set-tos", "0x00");
        }
    }
    // The segment size is agreed in the handshake only, so matching packets with SYN set and RST
    // clear is enough; this covers both the SYN and the SYN-ACK. The rule names no interface and
    // is written even when there is no WAN interface.
    ipt_forward(b, "-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu");
    ipt_line(b, "COMMIT");
}

// ---------------------------------------------------------------- filter header

bool brute_force_limit() {
    // Decides whether the logbrute chain exists. Each rule that jumps to logbrute tests one of
    // these keys itself, and iptables-restore refuses a jump to an undeclared chain, so a new
    // limit key has to be added here too.
    return nvram_matchi("limit_telnet", 1) || nvram_matchi("limit_pptp", 1) || nvram_matchi("limit_ssh", 1) ||
           nvram_matchi("limit_ftp", 1);
}

// Opens the filter table and declares the chains that later rules jump to, so it has to run before
// any other filter rule is written. The built-in chains get the policy ACCEPT; what closes INPUT
// is the last INPUT rule of write_input_rules.
void write_filter_header(FirewallBuild& b) {
    ipt_line(b,
        "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        ":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n:trigger_out - [0:0]\n"
        ":upnp - [0:0]\n:lan2wan - [0:0]");
    // The numbered chains, grp_1 to grp_20 and advgrp_1 to advgrp_20, are declared whether or not
    // they get rules. An empty chain simply returns to its caller.
    for (int n = 1; n <= 20; n++) {
        ipt_line(b, ":grp_%d - [0:0]", n);
        ipt_line(b, ":advgrp_%d - [0:0]", n);
    }
    if (!brute_force_limit()) return;
    ipt_line(b, ":logbrute - [0:0]");
    // This rule has no target: it only stamps the source address in the BRUTEFORCE list. The next
    // rule sends a source with fewer than four stamps in the last 60 seconds back to INPUT, where
    // the rule after the jump decides.
    ipt_chain(b, "logbrute -m recent --set --name BRUTEFORCE --rsource");
    ipt_chain(
        b, "logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource -j RETURN");
    // Sources over the limit still get one packet a minute through to INPUT. The allowance belongs
    // to the rule, so all such sources share it; whatever exceeds it goes on to the log rule and
    // the drop target.
    ipt_chain(b, "logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN");
    if (nvram_matchi("log_enable", 1) && nvram_matchi("log_dropped", 1))
        ipt_chain(
            b, "logbrute -j LOG --log-prefix \"[DROP BRUTEFORCE] : \" --log-tcp-options --log-ip-options");
    ipt_chain(b, "logbrute -j %s", b.drop.c_str());
}

// ---------------------------------------------------------------- INPUT and OUTPUT

// Each name of a blank-separated store list that is an interface name.
std::vector<std::string> store_iflist(FirewallBuild& b, const char* key) {
    std::vector<std::string> out;
    for (const std::string& name : split_words(nvram_safe_get(key))) {
        // A bad name costs only itself: it is logged and the rest of the list is still used, in
        // its stored order.
        if (valid_ifname(name)) out.push_back(name);
        else fw_refuse(b, key, name, "not an interface name");
    }
    return out;
}

// The bridges of the "bridges" list that exist (first field of each entry).
std::vector<std::string> existing_bridges(FirewallBuild& b) {
    std::vector<std::string> out;
    for (const std::string& entry : split_words(nvram_safe_get("bridges"))) {
        std::string name;
        if (!getentrybyidx(&name, entry, 0) || !valid_ifname(name)) {
            fw_refuse(b, "bridges", entry, "not an interface name");
            continue;
        }
        // A bridge that is configured but not there yet is passed over without a log line, and
        // gets its rules at a later build.
        if (ifexists(name)) out.push_back(name);
    }
    return out;
}

// Group 23: the other interfaces of the list (not the WAN, not the LAN).
void write_interface_input(FirewallBuild& b) {
    const char* a = b.accept.c_str();
    for (const std::string& i : b.others) {
        // On an isolated interface only DHCP and DNS may open a connection to the router. The
        // three accepts must precede the drop, since the first match decides.
        if (nvram_match(i + "_isolation", "1")) {
            ipt_input(b, "-i %s -p udp --dport 67 -j %s", i.c_str(), a);
            ipt_input(b, "-i %s -p udp --dport 53 -j %s", i.c_str(), a);
            ipt_input(b, "-i %s -p tcp --dport 53 -j %s", i.c_str(), a);
            ipt_input(b, "-i %s -m state --state NEW -j %s", i.c_str(), b.drop.c_str());
        }
        // On an isolated interface this comes after the drop of NEW packets, so it lets in only
        // what that drop did not match. On one that is not isolated it accepts everything.
        if (fw_unbridged(i)) ipt_input(b, "-i %s -j %s", i.c_str(), a);
    }
}

// The second radio's br1 is routed (not translated) unless its NAT key
// says otherwise.
bool br1_routed(const char* radio, bool output) {
    if (!nvram_matchi(std::string(radio) + "_br1_enable", 1)) return false;
    std::string nat = nvram_safe_get(std::string(radio) + "_br1_nat");
    if (output) return nat != "1" && !nvram_match("wl_br1_nat", "2");
    return nat != "1" && nat != "2";
}

// Writes INPUT as numbered groups whose order is part of the meaning: the first rule with a
// verdict wins, limits stand before the accept they guard, and group 25 drops the rest. Rules that
// need a WAN interface, a LAN address or a port are left out when that value is empty, because one
// malformed line makes iptables-restore reject the input.
void write_input_rules(FirewallBuild& b) {
    const std::string& w = b.wan_if;
    const std::string& l = b.lan_if;
    // These pointers look into strings held by the build context, so nothing further down may
    // assign to wan_if, lan_if, accept or drop.
    const char* W = w.c_str();
    const char* L = l.c_str();
    const char* A = b.accept.c_str();
    const char* D = b.drop.c_str();
    bool has_w = !w.empty();
    std::string proto = nvram_safe_get("wan_proto");

    // Standing first, this takes packets of known connections out of the chain. The brute force
    // rules further down therefore count connection attempts and not the traffic of a running
    // session.
    ipt_input(b, "-m state --state RELATED,ESTABLISHED -j %s", A);       // 1
    if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1)) {  // 2
        std::string tv = store_ifname(b, "tvnicfrom");
        if (!tv.empty()) ipt_input(b, "-i %s -j %s", tv.c_str(), A);
    }
    // Comes ahead of the accept for port 1723 in group 5. A source within the limit returns from
    // logbrute and reaches that accept; one above it is dropped inside the chain.
    if (has_w && nvram_matchi("pptpd_enable", 1) && nvram_matchi("limit_pptp", 1))  // 3
        ipt_input(b, "-i %s -p tcp --dport %d -j logbrute", W, 1723);
    // Lets the provider's DHCP answers in. The request may have gone to the broadcast address, in
    // which case connection tracking does not see the answer as belonging to it and group 1 does
    // not match.
    if (has_w && (proto == "dhcp" || proto == "dhcp_auth"))  // 4
        ipt_input(b, "-i %s -p udp --sport 67 --dport 68 -j %s", W, A);
    if (nvram_matchi("pptpd_enable", 1) || nvram_matchi("pptpd_client_enable", 1) ||  // 5
        proto == "pptp") {
        if (has_w) {
            ipt_input(b, "-i %s -p tcp --dport %d -j %s", W, 1723, A);
            // Protocol 47 is GRE, which carries the tunnelled data of PPTP; port 1723 carries only
            // its control connection.
            ipt_input(b, "-i %s -p 47 -j %s", W, A);
        }
        if (nvram_matchi("pptpd_lockdown", 1)) {
            ipt_input(b, "-i %s -p udp --sport 67 --dport 68 -j %s", L, A);
            // From here on new packets from the LAN interface get no further, so the LAN accepts
            // in groups 8 and 21 have no effect while the lockdown is on.
            ipt_input(b, "-i %s -j %s", L, D);
        }
    }
    if (nvram_matchi("openvpn_enable", 1)) {  // 6
        std::string op = nvram_safe_get("openvpn_proto");
        // Any other protocol text leaves both flags false and no port is opened. The "4" variants
        // differ only in name here: udp4 gives "-p udp" and tcp4-server gives "-p tcp".
        bool udp = op == "udp" || op == "udp4", tcp = op == "tcp-server" || op == "tcp4-server";
        if (has_w && (udp || tcp)) {
            std::string port = store_port(b, "openvpn_port");
            if (!port.empty())
                ipt_input(b, "-i %s -p %s --dport %s -j %s", W, udp ? "udp" : "tcp", port.c_str(), A);
        }
        if (nvram_match("openvpn_tuntap", "tun")) {
            // The format makes the name tun2. Traffic from the tunnel is accepted both to the
            // router and through it, whether or not a port rule was written above.
            ipt_input(b, "-i %s2 -j %s", "tun", A);
            ipt_forward(b, "-i %s2 -j %s", "tun", A);
        }
    }
    if (has_w && b.wan_up && nvram_geti("dr_wan_rx") != 0)  // 7
        ipt_input(b, "-p udp -i %s --dport %d -j %s", W, 520, A);
    if (nvram_geti("dr_lan_rx") != 0)  // 8
        ipt_input(b, "-p udp -i %s --dport %d -j %s", L, 520, A);
    // Port 520 is RIP. These drops have to stand before groups 21 and 22, whose accepts for NEW
    // packets would otherwise let the routing messages in.
    for (const std::string& n : store_iflist(b, "no_route_if"))  // 9
        ipt_input(b, "-p udp -i %s --dport %d -j %s", n.c_str(), 520, D);
    // Protocol 41 is IPv6 carried inside IPv4, as tunnels such as 6in4 use it.
    if (has_w && nvram_matchi("ipv6_enable", 1))  // 10
        ipt_input(b, "-i %s -p 41 -j %s", W, A);
    if (has_w) {  // 11
        std::string mode = nvram_safe_get("wk_mode");
        if (mode == "ospf") ipt_input(b, "-i %s -p ospf -j %s", W, A);
        else if (mode == "bgp") ipt_input(b, "-i %s -p tcp --dport 179 -j %s", W, A);
        else if (mode == "olsr") ipt_input(b, "-i %s -p udp --dport 698 -j %s", W, A);
    }
    for (const char* radio : {"wl0", "wl1"})  // 12
        if (br1_routed(radio, false)) ipt_input(b, "-i br1 -j %s", A);
    // The remote access rules match the LAN address as destination because INPUT is passed after
    // nat PREROUTING, where the destination may have been rewritten. With no valid LAN address
    // these rules are left out.
    bool lan_ok = !b.lan_addr.empty();
    const char* LA = b.lan_addr.c_str();
    if (has_w && lan_ok && b.remote_web)  // 13
        ipt_input(b, "-i %s -p tcp -d %s --dport %d -j %s", W, LA, b.web_port, A);
    if (has_w && lan_ok && b.remote_ssh) {  // 14
        std::string port = store_port(b, "sshd_port");
        if (!port.empty()) {
            // Both rules match the same packets and their order matters: logbrute drops a source
            // above the limit and returns the others to the accept that follows.
            if (nvram_matchi("limit_ssh", 1))
                ipt_input(b, "-i %s -p tcp -d %s --dport %s -j logbrute", W, LA, port.c_str());
            ipt_input(b, "-i %s -p tcp -d %s --dport %s -j %s", W, LA, port.c_str(), A);
        }
    }
    if (has_w && lan_ok && b.remote_telnet) {  // 15
        if (nvram_matchi("limit_telnet", 1)) ipt_input(b, "-i %s -p tcp -d %s --dport 23 -j logbrute", W, LA);
        ipt_input(b, "-i %s -p tcp -d %s --dport 23 -j %s", W, LA, A);
    }
    if (has_w) {
        if (b.wan_up)  // 16
            ipt_input(b, "-i %s -p icmp -j %s", W, b.filter_off || !nvram_matchi("block_wan", 1) ? A : D);
        ipt_input(b, "-i %s -p igmp -j %s", W, doMultiCast() != 0 ? A : D);  // 17
        if (nvram_matchi("snmpd_enable", 1) && (nvram_match("block_snmp", "0") || b.filter_off))
            ipt_input(b, "-i %s -p udp --dport 161 -j %s", W, A);  // 18
        if (nvram_match("block_ident", "0") || b.filter_off)       // 19
            ipt_input(b, "-i %s -p tcp --dport %d -j %s", W, 113, A);
    }
    // Names ACCEPT itself and not the configured accept target, so loopback does not depend on how
    // that target was chosen.
    ipt_input(b, "-i lo -m state --state NEW -j ACCEPT");           // 20
    ipt_input(b, "-i %s -m state --state NEW -j %s", L, A);         // 21
    for (const std::string& n : store_iflist(b, "no_firewall_if"))  // 22
        ipt_input(b, "-i %s -m state --state NEW -j %s", n.c_str(), A);
    write_interface_input(b);  // 23
    // The list is read once and used for both INPUT and OUTPUT, so the two groups cover the same
    // bridges.
    std::vector<std::string> bridges = existing_bridges(b);
    for (const std::string& br : bridges) {  // 24
        fw_bridge_up(b, br);
        ipt_chain(b, "%s -i %s -j %s", "INPUT", br.c_str(), A);
    }
    // The policy of INPUT is ACCEPT, so this rule is what closes the chain. An INPUT rule written
    // after it would never be reached; the groups below only add to OUTPUT.
    ipt_input(b, "-j %s", D);                 // 25
    for (const char* radio : {"wl0", "wl1"})  // 26
        if (br1_routed(radio, true)) ipt_chain(b, "OUTPUT -o br1 -j %s", A);
    for (const std::string& br : bridges) {  // 27
        fw_bridge_up(b, br);
        ipt_chain(b, "%s -o %s -j %s", "OUTPUT", br.c_str(), A);
    }
}

// Outside gateway mode (or with the filter off) only the remote-access
// ports that are not opened are closed.
void write_remote_drops(FirewallBuild& b) {
    const std::string& w = b.wan_if;
    if (w.empty()) return;
    const char* W = w.c_str();
    const char* D = b.drop.c_str();
    if (!b.remote_web) {
        std::string port = nvram_safe_get("http_wanport");
        // "0" (remote web switched off by its port) is still closed.
        if (valid_port(port) || port == "0")
            ipt_input(b, "-p tcp -i %s --dport %s -j %s", W, port.c_str(), D);
        else if (!port.empty()) fw_refuse(b, "http_wanport", port, "not a port");
        // The usual web ports 80 and 443 and the TFTP port 69 are closed as well as the configured
        // one. If http_wanport is 8080, for example, four drops are written.
        ipt_input(b, "-p tcp -i %s --dport 80 -j %s", W, D);
        ipt_input(b, "-p tcp -i %s --dport 443 -j %s", W, D);
        ipt_input(b, "-p tcp -i %s --dport 69 -j %s", W, D);
    }
    if (!b.remote_ssh) {
        std::string port = store_port(b, "sshd_port");
        if (!port.empty()) ipt_input(b, "-i %s -p tcp --dport %s -j %s", W, port.c_str(), D);
    }
    if (!b.remote_telnet) ipt_input(b, "-p tcp -i %s --dport 23 -j %s", W, D);
}

// Fills the three log chains that write_filter_header declared. LOG does not end a chain, so each
// log rule must precede the verdict; with logging off the chains hold just the verdict and still
// work as targets.
void write_log_chains(FirewallBuild& b) {
    bool log = nvram_matchi("log_enable", 1);
    if (log && nvram_matchi("log_accepted", 1))
        ipt_chain(b,
            "logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" --log-tcp-sequence "
            "--log-tcp-options --log-ip-options");
    ipt_chain(b, "logaccept -j ACCEPT");
    if (log && nvram_matchi("log_dropped", 1)) {
        ipt_chain(b,
            "logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
            "--log-tcp-options --log-ip-options");
        // Packets in state INVALID are logged only in gateway mode. The drop below applies to them
        // either way.
        if (b.gateway)
            ipt_chain(b,
                "logdrop -m state --state INVALID -j LOG --log-prefix \"DROP \" "
                "--log-tcp-sequence --log-tcp-options --log-ip-options");
    }
    ipt_chain(b, "logdrop -j DROP");
    if (log && nvram_matchi("log_rejected", 1))
        ipt_chain(b,
            "logreject -j LOG --log-prefix \"WEBDROP \" --log-tcp-sequence --log-tcp-options "
            "--log-ip-options");
    // A reset can answer only TCP, hence the protocol match. Other protocols run off the end of
    // this chain and return to the rule after the jump.
    ipt_chain(b, "logreject -p tcp -j REJECT --reject-with tcp-reset");
}

// Turns on IPv4 forwarding. A failure is only logged and does not mark the build as failed.
void write_ip_forward() {
    File f = sys_fopen("/proc/sys/net/ipv4/ip_forward", "r+");
    if (!f) {
        kx_loginfo("firewall", "cannot open /proc/sys/net/ipv4/ip_forward: %s", strerror(errno));
        return;
    }
    fputc('1', f.get());
    // The character sits in the stream's buffer until the file is closed, so a refusal by the
    // kernel shows up here and not at fputc.
    if (f.close() != 0)
        kx_loginfo("firewall", "cannot write /proc/sys/net/ipv4/ip_forward: %s", strerror(errno));
}

}  // namespace

void fw_bridge_up(FirewallBuild& b, const std::string& bridge) {
    if (!valid_ifname(bridge)) return;
    std::string ip_key = bridge + "_ipaddr", mask_key = bridge + "_netmask";
    std::string ip = nvram_safe_get(ip_key), mask = nvram_safe_get(mask_key);
    if (nvram_exists(ip_key) && nvram_exists(mask_key) && ip != "0.0.0.0" && mask != "0.0.0.0") {
        if (valid_ipv4(ip) && valid_netmask(mask)) {
            eval_va("ifconfig", bridge, ip, "netmask", mask, "up");
            return;
        }
        // Only one key is named in the log: the netmask when the address is good, otherwise the
        // address, even if both are bad. The code then goes on to the plain "up" below.
        fw_refuse(b, valid_ipv4(ip) ? mask_key.c_str() : ip_key.c_str(), valid_ipv4(ip) ? mask : ip,
            "not an address");
    }
    eval_va("ifconfig", bridge, "up");
}

// Needs iflist, wan_if, lan_if and carrier_if to be filled in first. An empty carrier_if excludes
// nothing.
std::vector<std::string> fw_other_interfaces(const FirewallBuild& b) {
    std::vector<std::string> out;
    for (const std::string& name : b.iflist)
        if (name != b.wan_if && name != b.lan_if && name != b.carrier_if) out.push_back(name);
    return out;
}

// The port a PPP WAN runs over: for PPPoE, PPTP and L2TP the WAN interface
// is ppp0 and wan_ifname names the Ethernet port below it.  That port faces
// the provider's segment: it is never one of the "other" interfaces.
static std::string ppp_carrier(const FirewallBuild& b) {
    std::string proto = nvram_safe_get("wan_proto");
    if (proto != "pppoe" && proto != "pppoe_dual" && proto != "pptp" && proto != "l2tp") return "";
    std::string port = nvram_safe_get("wan_ifname");
    // An empty result means there is no separate carrier port. The LAN interface is never
    // returned, since it would then count as facing the provider.
    if (!valid_ifname(port) || port == b.lan_if) return "";
    return port;
}

// Returns the router's own web port on the LAN side, for HTTPS or HTTP according to
// remote_mgt_https. A value outside 1 to 65535 falls back to the standard port: 70000 gives 443
// with HTTPS and 80 without.
int fw_web_port() {
    if (nvram_matchi("remote_mgt_https", 1)) {
        int p = nvram_geti("https_lanport");
        return p > 0 && p <= 65535 ? p : 443;
    }
    int p = nvram_geti("http_lanport");
    return p > 0 && p <= 65535 ? p : 80;
}

// Fills the context that the rule writers read, in an order that matters: the LAN interface is
// needed to find the carrier port, and both, with the WAN interface, are needed to sort out the
// other interfaces. Bad values are logged and replaced or left out, so the build carries on.
void fw_fill_context(FirewallBuild& b) {
    b.lan_if = nvram_safe_get("lan_ifname");
    if (!valid_ifname(b.lan_if)) {
        // The LAN must keep reaching the router: the factory bridge.
        fw_refuse(b, "lan_ifname", b.lan_if, "not an interface name, br0 used");
        b.lan_if = "br0";
    }
    b.wan_if = safe_get_wan_face();
    if (b.wan_if.empty() && !nvram_match("wan_proto", "disabled"))
        store_ifname(b, "wan_ifname");  // names a bad value in the log
    // While pptp_get_ip is empty the WAN is taken to be the interface below the tunnel: the one
    // getSTA names, else wan_ifname.
    if (nvram_match("wan_proto", "pptp") && nvram_safe_get("pptp_get_ip").empty()) {
        std::string sta = getSTA();
        b.wan_if = !sta.empty() ? sta : store_ifname(b, "wan_ifname");
    }
    b.carrier_if = ppp_carrier(b);
    // Happens when the WAN interface is itself the port below the tunnel, as in the case above. It
    // is still kept out of the other interfaces, by its role as WAN.
    if (b.carrier_if == b.wan_if) b.carrier_if.clear();
    b.wan_addr = get_wan_ipaddr();

    std::string lan_ip = nvram_safe_get("lan_ipaddr");
    if (valid_ipv4(lan_ip)) {
        b.lan_addr = lan_ip;
        b.lan_prefix = kx_sprintf(
            "%d.%d.%d.", get_single_ip(lan_ip, 0), get_single_ip(lan_ip, 1), get_single_ip(lan_ip, 2));
    } else {
        fw_refuse(b, "lan_ipaddr", lan_ip, "not an address, rules naming it left out");
        b.lan_prefix = "xxx.xxx.xxx.";
    }
    std::string mask = nvram_safe_get("lan_netmask");
    if (valid_netmask(mask)) {
        b.lan_bits = getmask(mask);
    } else {
        fw_refuse(b, "lan_netmask", mask, "not a netmask, /24 used");
        b.lan_bits = 24;
    }
    // The LAN network every rule names: an unreadable netmask counts as
    // /24 there, never as /0 (every address) and never as no rule at all.
    b.lan_net = b.lan_addr.empty() ? "" : b.lan_addr + "/" + std::to_string(b.lan_bits);

    b.iflist = split_words(getIfLists());
    b.others = fw_other_interfaces(b);
    // One bit per kind of content: Java 1, ActiveX 2, cookies 4, proxies 8. Blocking Java and
    // cookies gives 5, and 0 means nothing is blocked.
    b.webfilter = (nvram_matchi("block_java", 1) ? 1 : 0) | (nvram_matchi("block_activex", 1) ? 2 : 0) |
                  (nvram_matchi("block_cookie", 1) ? 4 : 0) | (nvram_matchi("block_proxy", 1) ? 8 : 0);
    b.gateway = has_gateway();
    std::string dmz = nvram_safe_get("dmz_ipaddr");
    // The setting is the last octet of a LAN host, not a full address. Empty or "0" means off and
    // is not logged; anything else outside 1 to 254 is refused below.
    b.dmz = b.gateway && nvram_matchi("dmz_enable", 1) && !dmz.empty() && dmz != "0";
    if (b.dmz && (b.lan_addr.empty() || !sv_valid_range(dmz, 1, 254))) {
        fw_refuse(b, "dmz_ipaddr", dmz, "not a host number");
        b.dmz = false;
    }
    fw_remote_flags(b, &b.remote_web, &b.remote_ssh, &b.remote_telnet);
    b.web_port = fw_web_port();
    b.wan_up = wanactive(b.wan_addr);
    b.filter_off = nvram_match("filter", "off");
}

// True for an interface explicitly set to "_bridged" 0 and for a bridge itself. An interface with
// the key unset counts as bridged unless it is a bridge.
bool fw_unbridged(const std::string& ifname) {
    return nvram_match(ifname + "_bridged", "0") || isbridge(ifname);
}

// Writes the whole rule text of the build; false when a build file could
// not be written (nothing is loaded then).
static bool write_rule_text(FirewallBuild& b) {
    ipt_begin(b);
    write_mangle_section(b);
    ipt_line(b, "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
    write_nat_section(b);
    ipt_line(b, "COMMIT");
    write_filter_header(b);
    if (b.wan_up) {
        // Three cases: in gateway mode with the filter on INPUT gets the full set with its closing
        // drop; with the WAN up otherwise, only the remote access ports are closed; with the WAN
        // down, only the interface rules are written and INPUT ends in its ACCEPT policy.
        if (!b.filter_off && b.gateway) write_input_rules(b);
        else write_remote_drops(b);
        write_filter_pass(b);
    } else {
        write_interface_input(b);
    }
    write_log_chains(b);
    ipt_line(b, "COMMIT");
    // ipt_end comes first in the test so that it runs even when an earlier step has already set
    // the failed flag.
    return ipt_end(b) == 0 && !b.failed;
}

// Does not return, so code after a call may rely on the checked step having succeeded. The lock
// goes with the process.
[[noreturn]] static void end_failed(const char* why) { service_failed("firewall", why); }

// Runs the build under the lock: preparation and kernel settings, then targets and context, then
// writing and loading the text, then the services and scripts that build on the loaded rules.
// Targets and context must be ready before any rule is written, because the writers put them
// straight into the text.
int start_firewall() {
    FirewallBuild b;
    if (fw_lock(b) != 0) end_failed("firewall start: nothing done");
    if (nvram_match("sfe", "1")) service_call("sfe", "stop");
    run_scripts(".prewall");
    start_loadfwmodules();
    kx_system("cat /proc/net/ip_conntrack_flush 2>&1");
    kx_system("cat /proc/sys/net/netfilter/nf_conntrack_flush 2>&1");
    writeproc("/proc/net/arp_spoofing_enable", nvram_matchi("arp_spoofing", 1) ? "1" : "0");
    // Only a kernel with the fast classifier has this file.
    if (sys_exists("/sys/fast_classifier/skip_to_bridge_ingress"))
        sys_write_file("/sys/fast_classifier/skip_to_bridge_ingress", "1");
    for (const NetSetting& s : kNetSettings) write_net_setting(b, s.file, s.key, s.def);

    fw_set_targets(b);
    fw_fill_context(b);
    // The tables, /tmp/.rule and /tmp/crontab keep their content; the lock
    // is dropped with the process.
    if (!write_rule_text(b) || ipt_load(b) < 0) end_failed("build files not written: nothing loaded");

    write_firewall6(b);
    run_firewall_scripts();
    start_wanup();
    // Comes after the load, so this step does not switch forwarding on before the new rules are in
    // place.
    write_ip_forward();
    if (nvram_matchi("ipv6_enable", 1))
        write_net_setting(b, "ipv6/conf/all/forwarding", "net.ipv6.conf.all.forwarding", "1");
    // The services and scripts from here on come after the load because iptables-restore by
    // default empties the tables it loads, which would wipe out rules they had added earlier.
    if (nvram_matchi("wd_enable", 1)) {
        service_call("wifidog", "stop");
        service_call("wifidog", "start");
    }
    if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
        service_call("chilli", "stop");
        service_call("chilli", "start");
    }
    if (nvram_matchi("openvpncl_enable", 1) && f_exists("/tmp/openvpncl_fw.sh"))
        eval_va("/tmp/openvpncl_fw.sh");
    if (nvram_matchi("openvpn_enable", 1) && f_exists("/tmp/openvpnsrv_fw.sh"))
        eval_va("/tmp/openvpnsrv_fw.sh");
    if (nvram_matchi("pppoeserver_enabled", 1)) {
        service_call("pppoeserver", "stop");
        service_call("pppoeserver", "start");
    }
    service_call("sfe", "start");
    service_call("sysctl_config", "start");
    run_if_present("wrtbwmon", "setup", "/tmp/bw.db");
    // QoS runs inside this build's lock (taking it again would wait on
    // this very build).
    qos_start_locked();
    fw_unlock(b);
    // The rules loaded, but a rule flag or schedule file did not go in place.
    if (b.failed) end_failed("firewall start: /tmp/.rule or /tmp/crontab not written");
    return 0;
}

// Empties the tables under the same lock as a build, so the two cannot overlap. Flushing leaves
// the chain policies alone, and a build sets those of the filter table to ACCEPT, so traffic
// passes afterwards.
int stop_firewall() {
    FirewallBuild b;
    if (fw_lock(b) != 0) end_failed("firewall stop: nothing done");
    fw_before_flush(b);
    // The variant for callers that already hold the lock, as in start_firewall; taking the lock
    // again here would wait on this very run.
    qos_stop_locked();
    eval_va("iptables", "-t", "raw", "-F");
    if (nvram_match("sfe", "1")) service_call("sfe", "stop");
    eval_va("iptables", "-F");
    eval_va("iptables", "-t", "nat", "-F");
    eval_va("iptables", "-t", "mangle", "-F");
    fw_after_flush(b);
    // The modules can be unloaded only after the flush, since a rule that uses a match keeps its
    // module busy.
    rmmod("ipt_webstr");
    rmmod("ipt_layer7");
    rmmod("xt_layer7");
    rmmod("ipt_ipp2p");
    rmmod("xt_ipp2p");
    if (nvram_invmatch("apd_enable", "0")) {
        rmmod("ipt_mark");
        rmmod("xt_mark");
        rmmod("ipt_mac");
        rmmod("xt_mac");
    }
    // The interface is looked up directly because fw_fill_context is not called on this path and
    // the context's wan_if is not set.
    std::string w = safe_get_wan_face();
    remove_one_to_one_aliases(w);
    stop_firewall6();
    service_call("sfe", "start");
    fw_unlock(b);
    run_if_present("wrtbwmon", "setup", "/tmp/bw.db");
    return 0;
}
