// The forward chain, the chain lan2wan and the twenty access rules
// (grp_<N>), their schedules (/tmp/crontab, /tmp/.rule) and the two main
// routines that switch a rule on or off in the running tables: filter
// (from the crontab lines) and filtersync (re-evaluates every schedule).
//
// Rule N is on when its jump sits in lan2wan.  The build puts in the jumps
// of the rules that are on at that moment, in rule order; a switch inserts
// the jump at the place its rule number gives it (rule_state_update counts
// the jumps of the lower rules from /tmp/.rule).
#include "firewall/fw_build.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "firewall/firewall.h"
#include "services.h"

namespace {

const int kRules = 20;

// A port word "protocol first last" (fields split at ">", "<", ":", ",").
// False when the word is to be left out; *skip marks the words that are
// switched off ("disable") or incomplete, which are passed over quietly.
bool port_word(FirewallBuild& b, const char* key, const std::string& word, std::string* proto,
    std::string* first, std::string* last, bool* skip) {
    *skip = false;
    if (!getentrybyidx(proto, word, 0) || !getentrybyidx(first, word, 1) || !getentrybyidx(last, word, 2) ||
        *proto == "disable") {
        *skip = true;
        return false;
    }
    if (*proto != "tcp" && *proto != "udp" && *proto != "both") {
        fw_refuse(b, key, word, "not a protocol");
        return false;
    }
    if (!valid_port_range(*first + ":" + *last)) {
        fw_refuse(b, key, word, "not a port range");
        return false;
    }
    return true;
}

// Writes the tcp and udp lines of one port word through `emit`, which gets
// the protocol.
template <typename Emit>
void port_lines(const std::string& proto, Emit emit) {
    if (proto == "tcp" || proto == "both") emit("tcp");
    if (proto == "udp" || proto == "both") emit("udp");
}

// The addresses of one word of filter_ip_grp<N>: a host number, or a range
// "first-last" of addresses or host numbers, as single addresses or CIDR
// blocks.  Empty for a word to be passed over (host number 0).
std::vector<std::string> address_word(FirewallBuild& b, const char* key, const std::string& word) {
    std::vector<std::string> out;
    size_t dash = word.find('-');
    if (dash == std::string::npos) {
        if (!valid_decimal(word, 0, 255)) {
            fw_refuse(b, key, word, "not a host number");
            return out;
        }
        if (atoi(word.c_str()) == 0) return out;
        std::string addr = b.lan_prefix + word;
        if (!valid_ipv4(addr)) {
            fw_refuse(b, key, word, "not a host number");
            return out;
        }
        out.push_back(addr);
        return out;
    }
    std::string first = word.substr(0, dash), last = word.substr(dash + 1);
    if (first.find('.') == std::string::npos || last.find('.') == std::string::npos) {
        if (!valid_decimal(first, 0, 255) || !valid_decimal(last, 0, 255)) {
            fw_refuse(b, key, word, "not a range of host numbers");
            return out;
        }
        if (atoi(first.c_str()) == 0 && atoi(last.c_str()) == 0) return out;
        first = b.lan_prefix + first;
        last = b.lan_prefix + last;
    } else if (first == "0.0.0.0" && last == "0.0.0.0") {
        return out;
    }
    if (!valid_ipv4(first) || !valid_ipv4(last)) {
        fw_refuse(b, key, word, "not an address range");
        return out;
    }
    std::string blocks = range_to_cidr_list(first, last);
    if (blocks.empty()) {
        fw_refuse(b, key, word, "not an address range");
        return out;
    }
    return split_words(blocks);
}

// The inbound interfaces of a rule ("$IF:" field): none for "" or "Any".
// Words that are no interface names are left out; when none is left the
// rule applies on every interface rather than on none.
std::vector<std::string> rule_interfaces(FirewallBuild& b, const char* key, const std::string& rule) {
    std::vector<std::string> out;
    std::string field = find_match_pattern(rule, "$IF:", "", 40);
    if (field.empty() || field == "Any") return out;
    for (const auto& name : split_words(field)) {
        if (name.size() > 31 || !valid_ifname(name)) {
            fw_refuse(b, key, name, "not an interface name");
            continue;
        }
        out.push_back(name);
    }
    return out;
}

// Status field of a rule ("$STAT:"): "1" deny, "2" filter services.
std::string rule_status(const std::string& rule) { return find_match_pattern(rule, "$STAT:", "", 15); }

bool restriction_defined() {
    for (int n = 1; n <= kRules; n++) {
        if (!nvram_nget("filter_web_host%d", n).empty() || !nvram_nget("filter_web_url%d", n).empty())
            return true;
        std::string rule = nvram_nget("filter_rule%d", n);
        if (startswith(rule, "$STAT:1") || startswith(rule, "$STAT:2")) return true;
    }
    return false;
}

// The rules of grp_<n>: the rule's clients by MAC, address and port, sent to
// target.
void write_group(FirewallBuild& b, int n, const std::string& rule, const std::string& target) {
    std::string key = kx_sprintf("filter_rule%d", n);
    std::vector<std::string> ifs = rule_interfaces(b, key.c_str(), rule);
    const char* t = target.c_str();

    std::string mac_key = kx_sprintf("filter_mac_grp%d", n);
    std::string macs = nvram_safe_get(mac_key);
    if (!macs.empty()) {
        fw_insmod(b, "ipt_mac xt_mac");
        for (const auto& mac : split_words(macs)) {
            if (!valid_mac(mac)) {
                fw_refuse(b, mac_key.c_str(), mac, "not a MAC address");
                continue;
            }
            const char* m = mac.c_str();
            if (ifs.empty()) {
                ipt_chain(b, "grp_%d -m mac --mac-source %s -j %s", n, m, t);
                if (ipt_has_extension(b, "mac-destination"))
                    ipt_chain(b, "grp_%d -m mac --mac-destination %s -j %s", n, m, t);
            }
            for (const auto& j : ifs) {
                ipt_chain(b, "grp_%d -i %s -m mac --mac-source %s -j %s", n, j.c_str(), m, t);
                if (ipt_has_extension(b, "mac-destination"))
                    ipt_chain(b, "grp_%d -i %s -m mac --mac-destination %s -j %s", n, j.c_str(), m, t);
            }
        }
    }

    std::string ip_key = kx_sprintf("filter_ip_grp%d", n);
    std::string ips = nvram_safe_get(ip_key);
    for (const auto& word : split_words(ips)) {
        for (const auto& x : address_word(b, ip_key.c_str(), word)) {
            if (ifs.empty()) {
                ipt_chain(b, "grp_%d -s %s -j %s", n, x.c_str(), t);
                ipt_chain(b, "grp_%d -d %s -j %s", n, x.c_str(), t);
            }
            for (const auto& j : ifs) {
                ipt_chain(b, "grp_%d -i %s -s %s -j %s", n, j.c_str(), x.c_str(), t);
                ipt_chain(b, "grp_%d -i %s -d %s -j %s", n, j.c_str(), x.c_str(), t);
            }
        }
    }

    std::string port_key = kx_sprintf("filter_dport_grp%d", n);
    std::string ports = nvram_safe_get(port_key);
    for (const auto& word : split_words(ports)) {
        std::string proto, first, last;
        bool skip;
        if (!port_word(b, port_key.c_str(), word, &proto, &first, &last, &skip)) continue;
        // Per interface, its tcp line and then its udp line.
        if (ifs.empty())
            port_lines(proto, [&](const char* p) {
                ipt_chain(b, "grp_%d -p %s --dport %s:%s -j %s", n, p, first.c_str(), last.c_str(), t);
            });
        for (const auto& j : ifs)
            port_lines(proto, [&](const char* p) {
                ipt_chain(b, "grp_%d -i %s -p %s --dport %s:%s -j %s", n, j.c_str(), p, first.c_str(),
                    last.c_str(), t);
            });
    }
}

const char* const kAlways1 = "0:0 23:59 0-0";
const char* const kAlways2 = "0:0 23:59 0-6";

}  // namespace

// ---------------------------------------------------------------- schedules

FilterClock filter_clock() {
    FilterClock c;
    struct tm tm = {};
    if (sys_localtime(sys_time(), &tm)) {
        c.now = tm.tm_hour * 100 + tm.tm_min;
        c.weekday = tm.tm_wday;
    }
    return c;
}

bool parse_schedule(const std::string& tod, FilterSchedule* s) {
    char days[64];
    if (sscanf(tod.c_str(), "%d:%d %d:%d %63s", &s->start_hour, &s->start_min, &s->end_hour, &s->end_min,
            days) != 5)
        return false;
    if (s->start_hour < 0 || s->start_hour > 23 || s->end_hour < 0 || s->end_hour > 23 || s->start_min < 0 ||
        s->start_min > 59 || s->end_min < 0 || s->end_min > 59)
        return false;
    // The day list becomes the day field of a crontab line.
    s->days = days;
    for (char c : s->days)
        if (!(c >= '0' && c <= '9') && c != ',' && c != '-') return false;
    return isdigit(static_cast<unsigned char>(s->days.front())) &&
           isdigit(static_cast<unsigned char>(s->days.back()));
}

bool day_listed(const std::string& days, int weekday) {
    bool listed[7] = {};
    for (const auto& item : split_words(days, ",")) {
        int a, b;
        if (sscanf(item.c_str(), "%d-%d", &a, &b) == 2) {
            for (int d = a; d <= b; d++)
                if (d >= 0 && d <= 6) listed[d] = true;
        } else {
            int d = atoi(item.c_str());
            if (d >= 0 && d <= 6) listed[d] = true;
        }
    }
    return weekday >= 0 && weekday <= 6 && listed[weekday];
}

bool in_time_window(int start_hour, int start_min, int end_hour, int end_min, int now) {
    int s = start_hour * 100 + start_min, e = end_hour * 100 + end_min;
    if (s < e) return s <= now && now <= e;
    // Across midnight; a window that starts where it ends is always open.
    return now >= s || now <= e;
}

int schedule_state(const std::string& tod, const FilterClock& clock) {
    if (tod.empty()) return 0;
    if (tod == kAlways1 || tod == kAlways2) return 1;
    FilterSchedule s;
    if (!parse_schedule(tod, &s)) return 0;
    return day_listed(s.days, clock.weekday) &&
                   in_time_window(s.start_hour, s.start_min, s.end_hour, s.end_min, clock.now)
               ? 2
               : 0;
}

int rule_schedule_state(int n, const FilterClock& clock) {
    return schedule_state(nvram_nget("filter_tod%d", n), clock);
}

// ---------------------------------------------------------------- the filter pass

void write_filter_pass(FirewallBuild& b) {
    const std::string& w = b.wan_if;
    const std::string& l = b.lan_if;
    const char* W = w.c_str();
    const char* L = l.c_str();
    const char* A = b.accept.c_str();
    const char* D = b.drop.c_str();
    const char* R = b.reject.c_str();
    bool lan_ok = valid_ifname(l);
    const std::vector<std::string>& others = b.others;
    // The checked LAN network of the build: the isolation drops never fall
    // away while the accepts of the same interfaces stay.
    const std::string& lan_net = b.lan_net;

    // 1.
    bool restricted = restriction_defined();

    // 2. OpenVPN client kill switch.
    if (nvram_matchi("openvpncl_enable", 1) && nvram_matchi("openvpncl_killswitch", 1) &&
        nvram_invmatch("openvpncl_spbr", "1")) {
        if (!w.empty()) ipt_forward(b, "-o %s -j %s", W, D);
        kx_loginfo("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
    }

    // 3. Isolated interfaces do not reach the LAN: its network, or, without
    // a LAN address to name it by, its interface.
    for (const auto& i : others) {
        if (!nvram_nmatch("1", "%s_isolation", i.c_str())) continue;
        if (!lan_net.empty())
            ipt_forward(b, "-i %s -d %s -m state --state NEW -j %s", i.c_str(), lan_net.c_str(), D);
        else ipt_forward(b, "-i %s -o %s -m state --state NEW -j %s", i.c_str(), L, D);
    }

    // 4, 5.
    if (!restricted) ipt_forward(b, "-m state --state RELATED,ESTABLISHED -j %s", A);
    ipt_forward(b, "-j upnp");

    // 6.
    bool iptv_vlan = nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1);
    std::string tv = nvram_safe_get("tvnicfrom");
    bool tv_ok = valid_ifname(tv);
    if (iptv_vlan) {
        if (tv_ok) {
            ipt_forward(b, "-i %s -j %s", tv.c_str(), A);
            ipt_forward(b, "-o %s -j %s", tv.c_str(), A);
        } else {
            fw_refuse(b, "tvnicfrom", tv, "not an interface name");
        }
    }

    // 7.
    if (!b.gateway) ipt_forward(b, "-m state --state INVALID -j %s", D);

    // 8.
    for (const auto& i : others)
        if (fw_unbridged(i) && nvram_nmatch("1", "%s_nat", i.c_str()))
            ipt_forward(b, "-i %s -j lan2wan", i.c_str());
    ipt_forward(b, "-j lan2wan");

    // 9. Web filter (Java, ActiveX, cookies, proxy).
    if (b.webfilter && !b.filter_off && !w.empty() && lan_ok) {
        fw_insmod(b, "ipt_webstr");
        if (ipt_has_extension(b, "webstr"))
            ipt_forward(b, "-i %s -o %s -p tcp -m webstr --content %d -j %s", L, W, b.webfilter, R);
    }

    // 10, 11.
    if (restricted) ipt_forward(b, "-m state --state RELATED,ESTABLISHED -j %s", A);
    if (lan_ok) {
        ipt_forward(b, "-i %s -o %s -j %s", L, L, A);
        if (nvram_matchi("pptpd_lockdown", 1)) ipt_forward(b, "-i %s -j %s", L, D);
    }

    // 12. Ports blocked for the whole LAN.
    if (!b.filter_off && lan_ok) {
        for (const auto& word : split_words(nvram_safe_get("filter_port"))) {
            std::string proto, first, last;
            bool skip;
            if (!port_word(b, "filter_port", word, &proto, &first, &last, &skip)) continue;
            port_lines(proto, [&](const char* p) {
                ipt_forward(b, "-i %s -p %s --dport %s:%s -j %s", L, p, first.c_str(), last.c_str(), D);
            });
        }
    }

    // 13. Routing protocols.
    std::string wk = nvram_safe_get("wk_mode");
    if (wk == "ospf") {
        ipt_forward(b, "-p ospf -j %s", A);
    } else if (wk == "bgp") {
        ipt_forward(b, "-p tcp --sport 179 -j %s", A);
        ipt_forward(b, "-p tcp --dport 179 -j %s", A);
    } else if (wk == "olsr") {
        ipt_forward(b, "-p udp --dport 698 -j %s", A);
        ipt_forward(b, "-p udp --sport 698 -j %s", A);
    }

    // 14. The second wireless bridge.
    if (nvram_matchi("wl0_br1_enable", 1)) {
        if (nvram_matchi("wl0_br1_nat", 1)) {
            ipt_forward(b, "-i br0 -o br1 -j %s", A);
            ipt_forward(b, "-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %s", A);
        } else if (nvram_matchi("wl0_br1_nat", 2)) {
            ipt_forward(b, "-o br0 -i br1 -j %s", A);
            ipt_forward(b, "-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %s", A);
        } else {
            ipt_forward(b, "-i br1 -o br0 -j %s", A);
        }
        if (!w.empty()) ipt_forward(b, "-i br1 -o %s -j %s", W, A);
    }

    // 15, 16. VPN pass-through.
    if (nvram_states("pptp_pass")) service_call("vpn_modules", "start");
    if (!b.filter_off && !w.empty()) {
        // The LAN network from the build context: an unreadable netmask
        // counts as /24 there, never as /0 (every source).
        if (nvram_matchi("pptp_pass", 1) && !b.lan_addr.empty()) {
            const char* addr = b.lan_addr.c_str();
            ipt_forward(b, "-o %s -s %s/%d -p tcp --dport %d -j %s", W, addr, b.lan_bits, 1723, A);
            ipt_forward(b, "-o %s -s %s/%d -p gre -j %s", W, addr, b.lan_bits, A);
        }
        if (nvram_matchi("pptp_pass", 0)) ipt_forward(b, "-o %s -p tcp --dport %d -j %s", W, 1723, D);
        if (nvram_matchi("l2tp_pass", 0)) ipt_forward(b, "-o %s -p udp --dport %d -j %s", W, 1701, D);
        if (nvram_matchi("ipsec_pass", 0)) ipt_forward(b, "-o %s -p udp --dport %d -j %s", W, 500, D);
    }

    // 17. Multicast (IPTV).
    std::string proto = nvram_safe_get("wan_proto");
    bool iptv = iptv_vlan || ((proto == "pptp" || proto == "l2tp" || proto == "pppoe_dual") &&
                                 nvram_matchi("pptp_iptv", 1) && nvram_exists("tvnicfrom"));
    if (iptv) {
        if (doMultiCast() > 0) {
            if (tv_ok) ipt_forward(b, "-i %s -p udp --destination %s -j %s", tv.c_str(), "224.0.0.0/4", A);
            else fw_refuse(b, "tvnicfrom", tv, "not an interface name");
        }
    } else if (doMultiCast() > 0 && !w.empty()) {
        ipt_forward(b, "-i %s -p udp --destination %s -j %s", W, "224.0.0.0/4", A);
    }

    // 18. The filter lines of the forwards (NAT section).
    forward_buffer_write(b);

    // 19. Port triggering.
    if (!w.empty() && lan_ok) {
        if (ipt_has_extension(b, "TRIGGER")) ipt_forward(b, "-i %s -o %s -j TRIGGER --trigger-type in", W, L);
        ipt_forward(b, "-i %s -j trigger_out", L);
    }

    // 20. The DMZ host.
    if (b.dmz && lan_ok) {
        std::string host = nvram_safe_get("dmz_ipaddr");
        if (valid_decimal(host, 1, 254) && valid_ipv4(b.lan_prefix + host))
            ipt_forward(b, "-o %s -d %s%s -j %s", L, b.lan_prefix.c_str(), host.c_str(), A);
        else fw_refuse(b, "dmz_ipaddr", host, "not a host number");
    }

    // 21. The other interfaces.
    for (const auto& i : others) {
        const char* I = i.c_str();
        if (nvram_nmatch("1", "%s_isolation", I)) {
            ipt_forward(b, "-i br0 -o %s -m state --state NEW -j %s", I, D);
            if (nvram_matchi("privoxy_transp_enable", 1) && !lan_net.empty())
                ipt_line(b, "-I INPUT -i %s -d %s -p tcp --dport 8118 -j %s", I, lan_net.c_str(), A);
        }
        if (!w.empty()) {
            if (ipt_has_extension(b, "TRIGGER"))
                ipt_forward(b, "-i %s -o %s -j TRIGGER --trigger-type in", W, I);
            ipt_forward(b, "-i %s -j trigger_out", I);
            ipt_forward(b, "-i %s -m state --state NEW -j %s", I, A);
        }
    }

    // 22.
    if (lan_ok) ipt_forward(b, "-i %s -m state --state NEW -j %s", L, A);

    // 23. Further bridges.
    for (const auto& entry : split_words(nvram_safe_get("bridges"))) {
        std::string bridge;
        if (!getentrybyidx(&bridge, entry, 0)) continue;
        if (!valid_ifname(bridge)) {
            fw_refuse(b, "bridges", entry, "not an interface name");
            continue;
        }
        if (!ifexists(bridge)) continue;
        fw_bridge_up(b, bridge);
        if (!w.empty()) ipt_forward(b, "-i %s -o %s -j %s", bridge.c_str(), W, A);
        else ipt_chain(b, "%s -i %s -j %s", "FORWARD", bridge.c_str(), A);
    }

    // 24.
    if (!b.filter_off) ipt_forward(b, "-j %s", D);

    // 25, 26. The jumps of the rules that are on, their flags and schedules.
    // Both files are kept with the build and written with its text.
    FilterClock clock = filter_clock();
    std::string rule_text, cron_text;
    for (int n = 1; n <= kRules; n++) {
        int flag = 0;
        std::string rule = nvram_nget("filter_rule%d", n);
        std::string tod = nvram_nget("filter_tod%d", n);
        if (rule.empty()) {
            flag = 0;
        } else if (tod.empty()) {
            ipt_chain(b, "lan2wan -j grp_%d", n);
        } else if (tod == kAlways1 || tod == kAlways2) {
            ipt_chain(b, "lan2wan -j grp_%d", n);
            flag = 1;
        } else {
            FilterSchedule s;
            if (parse_schedule(tod, &s)) {
                cron_text += kx_sprintf("%02d %2d * * %s root /sbin/filter add %d\n", s.start_min,
                    s.start_hour, s.days.c_str(), n);
                cron_text += kx_sprintf(
                    "%02d %2d * * %s root /sbin/filter del %d\n", s.end_min, s.end_hour, s.days.c_str(), n);
                if (day_listed(s.days, clock.weekday) &&
                    in_time_window(s.start_hour, s.start_min, s.end_hour, s.end_min, clock.now)) {
                    ipt_chain(b, "lan2wan -j grp_%d", n);
                    flag = 1;
                }
            } else {
                fw_refuse(b, kx_sprintf("filter_tod%d", n).c_str(), tod, "not a schedule");
            }
        }
        rule_text += flag ? "1," : "0,";
    }
    // Staged by ipt_end, in place once the text has loaded.
    b.rule_text = rule_text;
    b.cron_text = cron_text;
    b.rule_files = true;

    // 27. The group chains and their service filters.
    for (int n = 1; n <= kRules; n++) {
        std::string rule = nvram_nget("filter_rule%d", n);
        if (rule.empty()) continue;
        std::string status = rule_status(rule);
        std::string target;
        if (status == "1") target = b.drop;
        else if (status == "2") target = n == 14 ? b.drop : kx_sprintf("advgrp_%d", n);
        else continue;
        write_group(b, n, rule, target);
        write_service_filters(b, n);
    }

    // 28.
    write_port_triggers(b, nvram_safe_get("port_trigger"));
}

// ---------------------------------------------------------------- switching one rule

int rule_switch(FirewallBuild& b, int state, int n) {
    // A switch inside a run that holds the lock (filtersync) keeps it.
    bool took = !b.lock_held;
    if (took && fw_lock(b) != 0) return -1;
    int pos = rule_state_update(state, n);
    if (pos >= 0) {
        std::string chain = kx_sprintf("grp_%d", n);
        eval_va_silence("iptables", "-D", "lan2wan", "-j", chain);
        if (state == 1) eval_va("iptables", "-I", "lan2wan", std::to_string(pos + 1), "-j", chain);
    }
    if (took) fw_unlock(b);
    return pos < 0 ? -1 : 0;
}

int filter_main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: filter [add|del] number\n");
        return -1;
    }
    int n = atoi(argv[2]);
    if (n <= 0) return 0;
    std::string op = argv[1];
    FirewallBuild b;
    if (op == "add") return rule_switch(b, 1, n) == 0 ? 0 : 1;
    if (op == "del") return rule_switch(b, 0, n) == 0 ? 0 : 1;
    return 0;
}

int filtersync_main(int, char**) {
    FilterClock clock = filter_clock();
    int states[kRules + 1] = {};
    bool any = false;
    for (int n = 1; n <= kRules; n++) {
        states[n] = rule_schedule_state(n, clock);
        if (states[n] > 0) any = true;
    }
    bool sfe = nvram_match("sfe", "1");
    FirewallBuild b;
    // One lock for the twenty switches: no build runs between them.
    if (fw_lock(b) != 0) return 1;
    if (any && sfe) service_call("sfe", "stop");
    int status = 0;
    for (int n = 1; n <= kRules; n++)
        if (rule_switch(b, states[n] > 0 ? 1 : 0, n) != 0) status = 1;
    if (any && sfe) service_call("sfe", "start");
    fw_unlock(b);
    return status;
}
