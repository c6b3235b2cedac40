// The NAT section of the rule text: remote-management redirects, DNS
// redirection, one-to-one NAT, UPnP, single-port and port-range forwards,
// the DMZ host, source NAT and NAT loopback.  The filter lines that go with
// each translation are collected in the forward-rule buffer (ipt.cpp) and
// written by the filter pass; the port triggers' rules of trigger_out are
// written by the filter pass through write_port_triggers.
//
// Every field of a store list is checked for what its place needs; an entry
// with a bad field is left out with fw_refuse(b, ).
#include "firewall/fw_build.h"
#include "firewall/firewall.h"
#include "services.h"

namespace {

// pppoe_dual is enough by itself, while pptp and l2tp also need wan_dualaccess set to 1. The
// answer decides whether the forwards get a second DNAT rule and whether source NAT gets one for
// the second path.
bool dual_access() {
    std::string proto = nvram_safe_get("wan_proto");
    return proto == "pppoe_dual" ||
           ((proto == "pptp" || proto == "l2tp") && nvram_matchi("wan_dualaccess", 1));
}

// The interface of the second (dual-access) WAN path; "" when not valid.
std::string dual_access_if(FirewallBuild& b) {
    // key moves along with the lookup, so that a refusal names the store key the bad value was
    // really read from.
    std::string key = "wan_ifname";
    std::string name = nvram_safe_get(key);
    if (name.empty()) {
        key = "wan_ifname2";
        name = nvram_safe_get(key);
    }
    if (valid_ifname(name)) return name;
    fw_refuse(b, key.c_str(), name, "not an interface name");
    return "";
}

// "both" passes this test and the next, so a value that fails the two of them is no known
// protocol. The writers use the pair first as a check and then to choose which rules to write.
bool proto_tcp(const std::string& p) { return p == "tcp" || p == "both"; }
bool proto_udp(const std::string& p) { return p == "udp" || p == "both"; }

// Every field of a list word, split at ">", "<", ":" and "," as
// getentrybyidx() splits it (each separator ends a field; an empty word has
// none), in one pass.
std::vector<std::string> all_fields(const std::string& word) {
    // For example "a>on>tcp:80" gives "a", "on", "tcp" and "80", and "a>>b" gives "a", "" and "b".
    // Empty fields are kept so that the later ones hold their index.
    std::vector<std::string> out;
    if (word.empty()) return out;
    size_t start = 0;
    for (size_t i = 0; i < word.size(); i++) {
        char c = word[i];
        if (c != '>' && c != '<' && c != ':' && c != ',') continue;
        out.push_back(word.substr(start, i - start));
        start = i + 1;
    }
    // The rest after the last separator is a field even when it is empty: "a>" has two fields.
    out.push_back(word.substr(start));
    return out;
}

// Fields 0 to n-1 of a list word (and any after them); false when it has
// fewer.
bool fields(const std::string& word, size_t n, std::vector<std::string>* out) {
    *out = all_fields(word);
    // A longer word passes too. write_port_forwards relies on this to find an optional seventh
    // field by looking at the size.
    return out->size() >= n;
}

// ---------------------------------------------------------------- DNS redirection

void write_dns_redirect(
    FirewallBuild& b, const std::string& exclude, const std::vector<std::string>& iflist) {
    const std::string& lan = b.lan_if;
    const std::string& lip = b.lan_addr;
    if (nvram_matchi("dnsmasq_enable", 1) && !lip.empty()) {
        // The target names port 53 because the query arrives on 853 and the port has to change.
        // The plain DNS rules further down name no port, so DNAT leaves 53 as it is.
        if (nvram_matchi("dns_redirectdot", 1)) {
            ipt_prerouting(b, "-i %s -p udp --dport 853 -j DNAT --to %s:53", lan.c_str(), lip.c_str());
            ipt_prerouting(b, "-i %s -p tcp --dport 853 -j DNAT --to %s:53", lan.c_str(), lip.c_str());
        }
        if (nvram_matchi("dns_redirect", 1)) {
            ipt_prerouting(b, "-i %s -p udp --dport 53 -j DNAT --to %s", lan.c_str(), lip.c_str());
            ipt_prerouting(b, "-i %s -p tcp --dport 53 -j DNAT --to %s", lan.c_str(), lip.c_str());
        }
    }
    for (const std::string& i : iflist) {
        // The LAN bridge was dealt with above. exclude is the WAN interface while the WAN is up,
        // and empty while it is down.
        if (i == exclude || i == lan) continue;
        if (!nvram_match(i + "_dns_redirect", "1")) continue;
        std::string key = i + "_dns_ipaddr";
        std::string server = nvram_safe_get(key);
        if (!server.empty() && !valid_ipv4(server)) fw_refuse(b, key.c_str(), server, "not an address");
        if (server.empty() || !valid_ipv4(server) || server == "0.0.0.0") server = lip;
        // Without a LAN address to fall back to there is no target left, so the interface gets no
        // redirect.
        if (server.empty()) continue;
        ipt_prerouting(b, "-i %s -p udp --dport 53 -j DNAT --to %s", i.c_str(), server.c_str());
        ipt_prerouting(b, "-i %s -p tcp --dport 53 -j DNAT --to %s", i.c_str(), server.c_str());
    }
}

// ---------------------------------------------------------------- remote management

// The source blocks of the remote-access restriction: {""} for any
// source, empty when the restriction does not read (then no redirect is
// written: the router stays closed rather than open to all).
std::vector<std::string> remote_sources(FirewallBuild& b) {
    std::string any = nvram_default_get("remote_ip_any", "1");
    std::string range = nvram_default_get("remote_ip", "0.0.0.0 0");
    if (any == "1" || startswith(range, "0.0.0.0")) return {""};
    std::vector<std::string> words = split_words(range);
    // The range must be exactly two words. Any other count leaves last empty, which leaves blocks
    // empty too and ends in the refusal below.
    std::string last = words.size() == 2 ? get_complete_ip(words[0], words[1]) : "";
    std::string blocks = last.empty() ? "" : range_to_cidr_list(words[0], last);
    if (blocks.empty()) {
        fw_refuse(b, "remote_ip", range, "not an address range");
        return {};
    }
    return split_words(blocks);
}

void write_remote_redirects(FirewallBuild& b) {
    if (!b.remote_web && !b.remote_ssh && !b.remote_telnet) return;
    if (b.lan_addr.empty()) return;
    std::vector<std::string> sources = remote_sources(b);
    // WA and LA point into strings owned by b, so b.wan_addr and b.lan_addr must not change while
    // the rules are being written.
    const char* WA = b.wan_addr.c_str();
    const char* LA = b.lan_addr.c_str();
    std::string web = nvram_safe_get("http_wanport");
    std::string ssh_wan = nvram_safe_get("sshd_wanport");
    std::string telnet_wan = nvram_safe_get("telnet_wanport");
    std::string ssh_port = nvram_safe_get("sshd_port");
    bool ssh = b.remote_ssh;
    // fw_remote_flags looks at the WAN-side ports but not at sshd_port, the port the redirect
    // leads to, so it is checked here. A bad value costs the SSH redirects and leaves web and
    // telnet alone.
    if (ssh && !valid_port(ssh_port)) {
        fw_refuse(b, "sshd_port", ssh_port, "not a port");
        ssh = false;
    }
    // One rule is written per source block: a restriction that splits into three blocks gives
    // three rules, and an empty list gives none.
    if (b.remote_web)
        for (const std::string& src : sources) {
            if (src.empty())
                ipt_prerouting(b, "-p tcp -d %s --dport %s -j DNAT --to-destination %s:%d", WA, web.c_str(),
                    LA, b.web_port);
            else
                ipt_prerouting(b, "-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%d", src.c_str(),
                    WA, web.c_str(), LA, b.web_port);
        }
    if (ssh)
        for (const std::string& src : sources) {
            if (src.empty())
                ipt_prerouting(b, "-p tcp -d %s --dport %s -j DNAT --to-destination %s:%s", WA,
                    ssh_wan.c_str(), LA, ssh_port.c_str());
            else
                ipt_prerouting(b, "-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", src.c_str(),
                    WA, ssh_wan.c_str(), LA, ssh_port.c_str());
        }
    // The inner port is fixed at 23 here. The store supplies just the port on the WAN side.
    if (b.remote_telnet)
        for (const std::string& src : sources) {
            if (src.empty())
                ipt_prerouting(
                    b, "-p tcp -d %s --dport %s -j DNAT --to-destination %s:23", WA, telnet_wan.c_str(), LA);
            else
                ipt_prerouting(b, "-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:23", src.c_str(),
                    WA, telnet_wan.c_str(), LA);
        }
}

// ---------------------------------------------------------------- one-to-one NAT

struct OneToOne {
    std::string external, internal;
};

// The enabled, well-formed words of forward_ip, in order.
std::vector<OneToOne> one_to_one_entries(FirewallBuild& b) {
    std::vector<OneToOne> out;
    std::string list = nvram_safe_get("forward_ip");
    for (const std::string& word : split_words(list)) {
        std::vector<std::string> f;
        // Field 1 is the switch, field 2 the external and field 3 the internal address. Short or
        // switched-off words are passed over silently, and a bad address is logged.
        if (!fields(word, 4, &f) || f[1] == "off") continue;
        if (!valid_ipv4(f[2]) || !valid_ipv4(f[3])) {
            fw_refuse(b, "forward_ip", word, "not an address");
            continue;
        }
        out.push_back({f[2], f[3]});
    }
    return out;
}

// Mode 0 writes the inbound half (alias, DNAT and accept) and any other mode the outbound SNAT.
// Both halves read the same list, so inbound and outbound traffic of a host use the same external
// address.
void write_one_to_one_nat(FirewallBuild& b, int mode, const std::string& w) {
    if (w.empty()) return;
    std::vector<OneToOne> entries = one_to_one_entries(b);
    // k counts the entries that were kept, not the words of the list: with the second of three
    // words switched off, the aliases are numbered 0 and 1.
    for (size_t k = 0; k < entries.size(); k++) {
        const OneToOne& e = entries[k];
        if (mode == 0) {
            // This takes effect at once, while the text is still being built, and not when the
            // rules are loaded. The alias makes the router own the external address, and
            // remove_one_to_one_aliases takes it away again.
            eval_va("ifconfig", kx_sprintf("%s:%zu", w.c_str(), k), e.external, "netmask", "255.255.255.255",
                "up");
            ipt_prerouting(b, "-i %s -d %s -j DNAT --to-destination %s", w.c_str(), e.external.c_str(),
                e.internal.c_str());
            // The accept names the internal address because the filter table sees the packet after
            // DNAT has rewritten its destination.
            forward_buffer_add(
                b, fw_sprintf("-A FORWARD -d %s -j %s\n", e.internal.c_str(), b.accept.c_str()));
        } else {
            ipt_postrouting(
                b, "-o %s -s %s -j SNAT --to-source %s", w.c_str(), e.internal.c_str(), e.external.c_str());
        }
    }
}

// ---------------------------------------------------------------- UPnP

// Splits at the first of the separators; false when none is there.
bool cut(std::string* rest, const char* seps, std::string* head) {
    // The separator is consumed along with the head, so chained calls walk through the text. When
    // no separator is found, both strings stay as they were.
    size_t at = rest->find_first_of(seps);
    if (at == std::string::npos) return false;
    *head = rest->substr(0, at);
    rest->erase(0, at + 1);
    return true;
}

void write_upnp_forwards(FirewallBuild& b) {
    if (!nvram_matchi("upnp_enable", 1)) return;
    if (nvram_matchi("upnp_clear", 1)) {
        // A clear request is handled in one store call that sets forward_cur to 0 and passes along
        // the names of 1000 slots and of the request itself. No UPnP rules are written in this
        // run.
        std::vector<std::string> gone = {"upnp_clear"};
        for (int n = 0; n < 1000; n++) gone.push_back("forward_port" + std::to_string(n));
        nvram_set_many({{"forward_cur", "0"}}, gone);
        return;
    }
    if (b.lan_addr.empty()) return;
    std::string in_if = b.wan_if.empty() ? "br0" : b.wan_if;
    for (int n = 0; n < 50; n++) {
        std::string key = "forward_port" + std::to_string(n);
        std::string value = nvram_safe_get(key);
        // An empty slot is skipped and does not end the loop, so gaps between the slots do no
        // harm.
        if (value.empty()) continue;
        if (value.size() > 999) value.resize(999);
        std::string rest = value, ext, client, iport, proto, state;
        if (!cut(&rest, ">", &ext) || !cut(&rest, ":", &client) || !cut(&rest, ":,", &iport) ||
            !cut(&rest, ":,", &proto) || !cut(&rest, ":,", &state))
            continue;
        if (state == "off") continue;
        // A range "first-last" forwards its first port only.
        ext = ext.substr(0, ext.find('-'));
        iport = iport.substr(0, iport.find('-'));
        size_t dot = client.rfind('.');
        std::string host = dot == std::string::npos ? client : client.substr(dot + 1);
        if (!sv_valid_range(host, 0, 255)) {
            fw_refuse(b, key.c_str(), value, "not a client address");
            continue;
        }
        // The range check has to come first, because std::stoi throws on text that is not a
        // number.
        int last = std::stoi(host);
        // Host numbers 0 and 255 pass the range check but name no client, so they are skipped
        // without a refusal.
        if (last == 0 || last == 255) continue;
        if (!valid_port(ext) || !valid_port(iport)) {
            fw_refuse(b, key.c_str(), value, "not a port");
            continue;
        }
        if (!proto_tcp(proto) && !proto_udp(proto)) {
            fw_refuse(b, key.c_str(), value, "not a protocol");
            continue;
        }
        const char* P = b.lan_prefix.c_str();
        const char* A = b.accept.c_str();
        // The first letter of t selects the matching protocol test, so an entry for "both" gives
        // two DNAT rules and two accepts.
        for (const char* t : {"tcp", "udp"}) {
            if (t[0] == 't' ? !proto_tcp(proto) : !proto_udp(proto)) continue;
            ipt_prerouting(b, "-i %s -p %s -d %s --dport %s -j DNAT --to-destination %s%d:%s", in_if.c_str(),
                t, b.wan_addr.c_str(), ext.c_str(), P, last, iport.c_str());
            // The accept goes into the upnp chain and not into FORWARD, so the filter table has to
            // declare that chain before the buffer is written. It matches the inner port, since
            // DNAT has already happened by then.
            forward_buffer_add(b, fw_sprintf("-A upnp -p %s -m %s -d %s%d --dport %s -j %s\n", t, t, P, last,
                                      iport.c_str(), A));
        }
    }
}

// ---------------------------------------------------------------- single-port forwards

void write_port_forwards(FirewallBuild& b, const std::string& wan_addr, const std::string& forwards) {
    bool dual = dual_access();
    std::string dual_if = dual ? dual_access_if(b) : "";
    const char* A = b.accept.c_str();
    for (const std::string& word : split_words(forwards)) {
        std::vector<std::string> f;
        if (!fields(word, 6, &f) || f[1] == "off") continue;
        // The source network is optional; a word of six fields leaves it empty, which means any
        // source.
        std::string src = f.size() > 6 ? f[6] : "";
        const std::string &proto = f[2], &ext = f[3], &addr = f[4], &port = f[5];
        const char* why = nullptr;
        // The first check that fails supplies the reason, and the whole entry is left out, for
        // both protocols, before any rule is written.
        if (!proto_tcp(proto) && !proto_udp(proto)) why = "not a protocol";
        else if (!valid_port(ext) || !valid_port(port)) why = "not a port";
        else if (!valid_ipv4(addr)) why = "not an address";
        else if (!src.empty() && !valid_ipv4_net(src)) why = "not a source network";
        if (why) {
            fw_refuse(b, "forward_spec", word, why);
            continue;
        }
        // Traffic sent to the router's own LAN address is delivered locally and passes INPUT, not
        // FORWARD, so the accept has to go there.
        bool to_router = addr == b.lan_addr;
        for (const char* t : {"tcp", "udp"}) {
            if (t[0] == 't' ? !proto_tcp(proto) : !proto_udp(proto)) continue;
            if (!src.empty())
                ipt_prerouting(b, "-p %s -m %s -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", t, t,
                    src.c_str(), wan_addr.c_str(), ext.c_str(), addr.c_str(), port.c_str());
            else
                ipt_prerouting(b, "-p %s -m %s -d %s --dport %s -j DNAT --to-destination %s:%s", t, t,
                    wan_addr.c_str(), ext.c_str(), addr.c_str(), port.c_str());
            // Packets on the second path carry that path's own address and not wan_addr, so this
            // rule matches them by their incoming interface.
            if (dual && !dual_if.empty())
                ipt_prerouting(b, "-i %s -p %s -m %s --dport %s -j DNAT --to-destination %s:%s",
                    dual_if.c_str(), t, t, ext.c_str(), addr.c_str(), port.c_str());
            // -I puts the accept at the head of INPUT, ahead of the rules already there, while -A
            // keeps the forwards in list order.
            const char* head = to_router ? "-I INPUT" : "-A FORWARD";
            if (!src.empty())
                forward_buffer_add(b, fw_sprintf("%s -p %s -m %s -s %s -d %s --dport %s -j %s\n", head, t, t,
                                          src.c_str(), addr.c_str(), port.c_str(), A));
            else
                forward_buffer_add(b, fw_sprintf("%s -p %s -m %s -d %s --dport %s -j %s\n", head, t, t,
                                          addr.c_str(), port.c_str(), A));
        }
    }
}

// ---------------------------------------------------------------- port-range forwards

void write_port_ranges(FirewallBuild& b) {
    bool dual = dual_access();
    std::string dual_if = dual ? dual_access_if(b) : "";
    // Built as a full address so that it can be compared with what fw_target_address returns,
    // which is a full address as well.
    std::string dmz_host = b.dmz ? b.lan_prefix + nvram_safe_get("dmz_ipaddr") : "";
    const char* A = b.accept.c_str();
    const char* D = b.drop.c_str();
    const char* WA = b.wan_addr.c_str();
    std::string list = nvram_safe_get("forward_port");
    for (const std::string& word : split_words(list)) {
        std::vector<std::string> f;
        if (!fields(word, 6, &f)) continue;
        const std::string &proto = f[2], &first = f[3], &last = f[4];
        std::string addr;
        const char* why = nullptr;
        // The order matters: both ports are known to be valid before std::stoi compares them. 5000
        // to 5010 passes and 5010 to 5000 is refused.
        if (!proto_tcp(proto) && !proto_udp(proto)) why = "not a protocol";
        else if (!valid_port(first) || !valid_port(last) || std::stoi(first) > std::stoi(last))
            why = "not a port range";
        else if (!fw_target_address(b, f[5], &addr)) why = "not an address or host number";
        if (why) {
            fw_refuse(b, "forward_port", word, why);
            continue;
        }
        const char *F = first.c_str(), *G = last.c_str(), *T = addr.c_str();
        // An entry that is switched off is not skipped, as it can still lead to filter rules. That
        // is why the checks above run before the switch is read.
        if (f[1] != "off") {
            if (proto_tcp(proto)) {
                // The target names no port, so DNAT keeps the original one: with the range
                // 5000:5010 a packet to port 5003 reaches the host on 5003. The accept below can
                // therefore use the same range.
                ipt_prerouting(b, "-p tcp -d %s --dport %s:%s -j DNAT --to-destination %s", WA, F, G, T);
                if (dual && !dual_if.empty())
                    ipt_prerouting(b, "-i %s -p tcp --dport %s:%s -j DNAT --to-destination %s",
                        dual_if.c_str(), F, G, T);
                forward_buffer_add(
                    b, fw_sprintf("-A FORWARD -p tcp -m tcp -d %s --dport %s:%s -j %s\n", T, F, G, A));
            }
            if (proto_udp(proto)) {
                ipt_prerouting(b, "-p udp -d %s --dport %s:%s -j DNAT --to-destination %s", WA, F, G, T);
                if (dual && !dual_if.empty())
                    ipt_prerouting(b, "-i %s -p udp -m udp --dport %s:%s -j DNAT --to-destination %s",
                        dual_if.c_str(), F, G, T);
                forward_buffer_add(
                    b, fw_sprintf("-A FORWARD -p udp -m udp -d %s --dport %s:%s -j %s\n", T, F, G, A));
            }
        } else if (!b.dmz || addr != dmz_host) {
            // The DMZ host is compared by its address, whether the entry
            // names it by address or by host number.
            if (proto_tcp(proto))
                forward_buffer_add(
                    b, fw_sprintf("-A FORWARD -p tcp -m tcp -d %s --sport %s:%s -j %s\n", T, F, G, D));
            if (proto_udp(proto))
                forward_buffer_add(
                    b, fw_sprintf("-A FORWARD -p udp -m udp -d %s --dport %s:%s -j %s\n", T, F, G, D));
        }
    }
}

// ---------------------------------------------------------------- source NAT and loopback

// "<key>" holds an address and "<mask key>" a netmask; the prefix length.
bool iface_network(FirewallBuild& b, const std::string& ifname, std::string* addr, int* bits) {
    // addr is overwritten even when the result is false, and bits is set only on success, so
    // callers must test the result before using either.
    std::string ip_key = ifname + "_ipaddr", mask_key = ifname + "_netmask";
    *addr = nvram_safe_get(ip_key);
    std::string mask = nvram_safe_get(mask_key);
    if (!valid_ipv4(*addr) || *addr == "0.0.0.0") {
        if (!addr->empty()) fw_refuse(b, ip_key.c_str(), *addr, "not an address");
        return false;
    }
    if (!valid_netmask(mask)) {
        fw_refuse(b, mask_key.c_str(), mask, "not a netmask");
        return false;
    }
    *bits = getmask(mask);
    return true;
}

// All rules here are appended to POSTROUTING, where the first match decides, so the order of the
// numbered steps is part of the result. Besides writing text, steps 6 and 8 change kernel settings
// at once.
void write_source_nat(FirewallBuild& b) {
    const std::string& w = b.wan_if;
    const char* W = w.c_str();
    const char* WA = b.wan_addr.c_str();
    int m = b.lan_bits;
    if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1)) {  // 1
        std::string tv = nvram_safe_get("tvnicfrom"), tva = nvram_safe_get("tvnicaddr");
        if (valid_ifname(tv) && valid_ipv4(tva))
            ipt_postrouting(b, "-o %s -j SNAT --to-source %s", tv.c_str(), tva.c_str());
        else fw_refuse(b, "tvnicfrom", tv + " " + tva, "not an interface and address");
    }
    if (!w.empty() && b.wan_up && nvram_invmatch("br0_nat", "0")) {  // 2
        // The one-to-one rules must stand before the LAN-wide rule. Otherwise a mapped host would
        // match that one first and leave with the WAN address instead of its own external address.
        write_one_to_one_nat(b, 1, w);
        if (!b.lan_addr.empty())
            ipt_postrouting(b, "-s %s/%d -o %s -j SNAT --to-source %s", b.lan_addr.c_str(), m, W, WA);
        std::string routes = nvram_safe_get("static_route");
        for (const std::string& word : split_words(routes)) {
            std::string net, mask, nat;
            // Fields 0 and 1 are the network and its mask, and field 5 is the translation switch.
            // Routes without "1" there are passed over, so their addresses are not checked here.
            if (!getentrybyidx(&net, word, 0) || !getentrybyidx(&mask, word, 1) ||
                !getentrybyidx(&nat, word, 5) || nat != "1")
                continue;
            if (!valid_ipv4(net) || !valid_netmask(mask)) {
                fw_refuse(b, "static_route", word, "not a network");
                continue;
            }
            ipt_postrouting(b, "-s %s/%d -o %s -j SNAT --to-source %s", net.c_str(), getmask(mask), W, WA);
        }
    }
    if (dual_access()) {  // 3
        // The interface from getSTA is preferred, with wan_ifname as the fallback. If the chosen
        // one has no address there is nothing to translate to, and no rule is written.
        std::string x = getSTA();
        if (x.empty()) x = nvram_safe_get("wan_ifname");
        std::string xa = osl_ifaddr(x);
        if (!xa.empty()) ipt_postrouting(b, "-o %s -j SNAT --to-source %s", x.c_str(), xa.c_str());
    }
    // The other unbridged interfaces, with their translation switch
    // ("<I>_nat", "1" when unset).
    std::vector<std::string> natted;
    // Collected once because two loops need it: step 4 translates these networks towards the WAN
    // and step 6 handles their loopback.
    for (const std::string& i : b.others)
        if (fw_unbridged(i) && nvram_default_get(i + "_nat", "1") == "1") natted.push_back(i);
    for (const std::string& i : natted) {  // 4
        std::string ip;
        int bits;
        if (!w.empty() && iface_network(b, i, &ip, &bits))
            ipt_postrouting(b, "-s %s/%d -o %s -j SNAT --to-source %s", ip.c_str(), bits, W, WA);
    }
    bool loop_all = nvram_match("block_loopback", "0") || b.filter_off;  // 5
    // This merely queues the module. ipt_load loads the queue before it runs iptables-restore,
    // which the pkttype matches depend on.
    if (loop_all) fw_insmod(b, "xt_pkttype");
    for (const std::string& i : natted) {  // 6
        // An interface without a setting of its own follows the global block_loopback.
        std::string bloop = nvram_default_get(i + "_bloop", nvram_safe_get("block_loopback"));
        std::string loop = "ipv4/conf/" + i + "/loop";
        std::string ip;
        int bits;
        if ((bloop == "0" || b.filter_off) && iface_network(b, i, &ip, &bits)) {
            // Must stand before the MASQUERADE rule: RETURN ends the walk through the chain for
            // broadcasts, so they keep their source address.
            ipt_postrouting(b, "-o %s -m pkttype --pkt-type broadcast -j RETURN", i.c_str());
            ipt_postrouting(
                b, "-o %s -s %s/%d -d %s/%d -j MASQUERADE", i.c_str(), ip.c_str(), bits, ip.c_str(), bits);
            writeprocsysnet(loop, "1");
        } else {
            // The off value is written explicitly, so that a 1 from an earlier build does not stay
            // in force.
            writeprocsysnet(loop, "0");
        }
    }
    if (loop_all && !b.lan_addr.empty()) {  // 7
        const char* L = b.lan_if.c_str();
        const char* LA = b.lan_addr.c_str();
        ipt_postrouting(b, "-o %s -m pkttype --pkt-type broadcast -j RETURN", L);
        ipt_postrouting(b, "-o %s -s %s/%d -d %s/%d -j MASQUERADE", L, LA, m, LA, m);
    }
    writeprocsysnet("ipv4/conf/br0/loop", loop_all ? "1" : "0");  // 8
}

}  // namespace

// The text must already be open (ipt_begin), or the rules are logged and dropped. PREROUTING rules
// are written from specific to general, because the first match wins: redirects, then forwards,
// then the trigger and the DMZ host. Source NAT comes last, in its own chain.
void write_nat_section(FirewallBuild& b) {
    // Without a WAN there is no address to translate, so DNS redirection is all that remains. The
    // forward-rule buffer is not opened on this path.
    if (!b.wan_up) {
        write_dns_redirect(b, "", b.iflist);
        return;
    }
    const char* WA = b.wan_addr.c_str();
    write_dns_redirect(b, b.wan_if, b.iflist);
    write_remote_redirects(b);
    if (!b.lan_addr.empty())
        ipt_prerouting(b, "-p icmp -d %s -j DNAT --to-destination %s", WA, b.lan_addr.c_str());
    // Must come before the forward writers, because forward_buffer_add drops lines while the
    // buffer is closed. It is left open here for the filter pass, which writes it out with
    // forward_buffer_write.
    forward_buffer_create(b);
    if (b.gateway) {
        // Turns on the kernel's automatic assignment of connection-tracking helpers, which
        // protocols such as FTP need to get their related connections through NAT.
        writeprocsysnet("netfilter/nf_conntrack_helper", "1");
        write_one_to_one_nat(b, 0, b.wan_if);
        write_upnp_forwards(b);
        write_port_forwards(b, b.wan_addr, nvram_safe_get("forward_spec"));
        write_port_ranges(b);
        // The probe is needed because iptables-restore refuses a table over a single unknown
        // target, so one TRIGGER rule could cost the whole build.
        if (ipt_has_extension(b, "TRIGGER")) ipt_prerouting(b, "-d %s -j TRIGGER --trigger-type dnat", WA);
    }
    // This rule names no protocol or port and takes whatever is still addressed to the WAN, so it
    // has to follow every forward. Placed earlier, it would send their traffic to the DMZ host.
    if (b.dmz)
        ipt_prerouting(b, "-d %s -j DNAT --to-destination %s%s", WA, b.lan_prefix.c_str(),
            nvram_safe_get("dmz_ipaddr").c_str());
    if (b.gateway) {
        write_source_nat(b);
    } else {
        // Runs directly on the raw table during the build, so it is in force even if the rule text
        // is later refused.
        if (nvram_match("sfe", "0")) eval_va("iptables", "-t", "raw", "-A", "PREROUTING", "-j", "NOTRACK");
        if (!b.wan_if.empty() && b.wan_up && nvram_matchi("wl_br1_enable", 1))
            ipt_postrouting(b, "-o %s -j SNAT --to-source %s", b.wan_if.c_str(), WA);
    }
}

// Goes through every word of forward_ip, including those that are off or malformed. That is at
// least as many numbers as write_one_to_one_nat used for the same list, so none of its aliases is
// missed.
void remove_one_to_one_aliases(const std::string& wan_if) {
    if (!valid_ifname(wan_if)) return;
    std::string list = nvram_safe_get("forward_ip");
    size_t k = 0;
    for (const std::string& word : split_words(list)) {
        (void)word;
        eval_va("ifconfig", kx_sprintf("%s:%zu", wan_if.c_str(), k++), "0.0.0.0");
    }
}

void write_port_triggers(FirewallBuild& b, const std::string& port_trigger) {
    // The answer is cached in b.extensions, so asking again after write_nat_section costs no
    // second probe and no second log line.
    if (!ipt_has_extension(b, "TRIGGER")) return;
    for (const std::string& word : split_words(port_trigger)) {
        std::vector<std::string> f;
        if (!fields(word, 7, &f) || f[1] == "off") continue;
        const std::string& proto = f[2];
        bool ok = true;
        // All four ports are checked before the next line converts them: ok stops the && chain
        // there, so std::stoi never sees a bad field.
        for (int i = 3; i < 7; i++) ok = ok && valid_port(f[i]);
        ok = ok && std::stoi(f[3]) <= std::stoi(f[4]) && std::stoi(f[5]) <= std::stoi(f[6]);
        if (!ok || (!proto_tcp(proto) && !proto_udp(proto))) {
            fw_refuse(b, "port_trigger", word, ok ? "not a protocol" : "not a port range");
            continue;
        }
        const char *p1 = f[3].c_str(), *p2 = f[4].c_str(), *r1 = f[5].c_str(), *r2 = f[6].c_str();
        // "both" is no protocol iptables knows, so it becomes one rule for tcp and one for udp,
        // each with --trigger-proto all.
        if (proto == "both") {
            for (const char* t : {"tcp", "udp"})
                ipt_chain(b,
                    "trigger_out -p %s --dport %s:%s -j TRIGGER --trigger-type out "
                    "--trigger-proto all --trigger-match %s-%s --trigger-relate %s-%s",
                    t, p1, p2, p1, p2, r1, r2);
        } else {
            // For example "game>on>tcp>6000>6010>7000>7005" watches outgoing tcp to ports
            // 6000:6010, with --trigger-match 6000-6010 and --trigger-relate 7000-7005.
            ipt_chain(b,
                "trigger_out -p %s -m %s --dport %s:%s -j TRIGGER --trigger-type out "
                "--trigger-proto %s --trigger-match %s-%s --trigger-relate %s-%s",
                proto.c_str(), proto.c_str(), p1, p2, proto.c_str(), p1, p2, r1, r2);
        }
    }
}
