// The WAN priority marking: on a VLAN WAN interface, the router's own
// traffic (and, with IPv6, its DHCPv6 requests) leaves in 802.1p class 6.
// The mark is the firewall's bit 20, set and matched with its mask so that
// the QoS marks in the low bits stay.
#include "wan/wan.h"

#include <string>
#include <vector>

#include "services.h"

namespace {

// Each rule deleted first (it may not be there), then appended: a second
// run leaves one copy.
void replace_rule(const char* program, const std::vector<std::string>& rule) {
    std::vector<std::string> del{program, "-t", "mangle", "-D"};
    std::vector<std::string> add{program, "-t", "mangle", "-A"};
    del.insert(del.end(), rule.begin(), rule.end());
    add.insert(add.end(), rule.begin(), rule.end());
    eval_argv_silence(del);
    eval_argv(add);
}

void mark_rules(const char* program, const std::string& ifname) {
    replace_rule(program, {"PREROUTING", "-i", ifname, "-j", "MARK", "--set-mark", "0x100000/0x100000"});
    replace_rule(program, {"POSTROUTING", "-o", ifname, "-j", "MARK", "--set-mark", "0x100000/0x100000"});
    replace_rule(program,
        {"POSTROUTING", "-m", "mark", "--mark", "0x100000/0x100000", "-j", "CLASSIFY", "--set-class", "0:1"});
}

}  // namespace

void set_wan_priority(const std::string& ifname) {
    if (!nvram_match("wan_priority", "1") || !isvlan(ifname)) return;
    eval_va("vconfig", "set_egress_map", ifname, "0", "6");
    eval_va("vconfig", "set_egress_map", ifname, "1", "0");
    insmod(
        "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle xt_DSCP "
        "xt_CLASSIFY");
    mark_rules("iptables", ifname);
    if (!nvram_match("ipv6_enable", "1")) return;
    mark_rules("ip6tables", ifname);
    replace_rule("ip6tables",
        {"POSTROUTING", "-o", ifname, "-p", "udp", "--dport", "547", "-j", "CLASSIFY", "--set-class", "0:0"});
}
