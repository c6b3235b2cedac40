// IPv6 services: the kernel's IPv6 support, the prefix-delegation client
// dhcp6c and its state events, the DHCPv6 server dhcp6s and the router
// advertisements of radvd.
//
// What dhcp6c reports (resolvers, domains, SIP servers) is checked word by
// word before it reaches the store, a file or a command.  A section whose
// values are missing or unusable (an empty prefix, an MTU that is no
// number) is left out with a log line, so that the rest of each file stays
// valid for its daemon.
#include <string>
#include <vector>

#include "daemons/daemons.h"
#include "board.h"
#include "dhcp_dns/dhcp_dns.h"
#include "dhcp_dns/dhcp_dns_internal.h"
#include "lan/lan.h"
#include "services.h"
#include "wan/wan.h"

namespace {

const char* const kTag = "ipv6";
// dhcp6c reads one file, generated or the user's own.
const char* const kDhcp6cConf = "/tmp/dhcp6c.conf";
const char* const kDhcp6sConf = "/tmp/dhcp6s.conf";
const char* const kRadvdConf = "/tmp/radvd.conf";

const char* const kModules =
    "ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel xfrm6_mode_beet xfrm6_mode_ro "
    "xfrm6_mode_transport xfrm6_mode_tunnel xfrm6_tunnel xfrm_ipcomp ipcomp6";
const char* const kModulesDown =
    "ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport xfrm6_mode xfrm6_mode_beet ip6_tunnel "
    "tunnel6 mip6 ah6 esp6 ipv6";

bool is_ifname(const std::string& v) { return valid_ifname(v); }
bool is_ipv6(const std::string& v) { return valid_ipv6(v); }
bool is_hostname(const std::string& v) { return valid_hostname(v); }
bool is_even_hex(const std::string& v) { return valid_hex(v) && v.size() % 2 == 0; }

std::string get_checked(const char* tag, const std::string& key, bool (*check)(const std::string&)) {
    std::string v = nvram_safe_get(key);
    return dhcp_dns::checked(tag, key, v, check) ? v : "";
}

// The prefix length of the delegated prefix: ipv6_pf_len from 0 to 128,
// else 64 (logged).
long prefix_length() {
    long len = 64;
    std::string v = nvram_safe_get("ipv6_pf_len");
    if (!v.empty() && !decimal_value(v, 0, 128, &len)) {
        kx_loginfo(kTag, "ipv6_pf_len: refused %s, 64 used\n", log_safe(v).c_str());
        len = 64;
    }
    return len;
}

// The DUID file: a 16-bit length 10 in the machine's byte order, then a
// DUID-LL (type 3, hardware type 1, in network order) with the 6 MAC bytes.
// Removed first; written only for a valid MAC text.
void write_duid(const char* path, const std::string& mac_text) {
    sys_unlink(path);
    unsigned char mac[6];
    if (!valid_mac(mac_text) || !ether_atoe(mac_text, mac)) {
        if (!mac_text.empty()) kx_loginfo(kTag, "%s: refused MAC %s\n", path, log_safe(mac_text).c_str());
        return;
    }
    uint16_t len = 10;
    std::string data(reinterpret_cast<const char*>(&len), 2);
    data += std::string("\x00\x03\x00\x01", 4);
    data.append(reinterpret_cast<const char*>(mac), 6);
    write_file_logged(kTag, path, data, 0644);
}

// "0a1b2c" as dhcp6c's raw-option text "0a:1b:2c".
std::string hex_pairs(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (out.empty() ? "" : ":") + hex.substr(i, 2);
    return out;
}

// Bytes as raw-option text, after their length in two bytes.
std::string length_and_bytes(const std::string& text) {
    std::string out = kx_sprintf("%02X:%02X", unsigned(text.size() >> 8) & 255, unsigned(text.size()) & 255);
    for (unsigned char c : text) out += kx_sprintf(":%02X", c);
    return out;
}

std::string dhcp6c_config(const std::string& wan, const std::string& lan) {
    std::string c = "interface " + wan +
                    " {\n send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n script "
                    "\"/sbin/dhcp6c-state\";\n";
    if (nvram_match("wan_proto", "dhcp_auth")) {
        c += "send raw-option 6 00:0b:00:11:00:17:00:18;\n";
        std::string auth = get_checked(kTag, "dhcp6c_authentication", is_even_hex);
        if (!auth.empty()) c += "send raw-option 11 " + hex_pairs(auth) + ";\n";
        std::string id = get_checked(kTag, "dhcp6c_clientid", is_even_hex);
        if (!id.empty()) c += "send raw-option 1 " + hex_pairs(id) + ";\n";
        std::string vendor = nvram_safe_get("dhcp6c_vendorclass");
        if (!vendor.empty()) c += "send raw-option 16 00:00:04:0e:" + length_and_bytes(vendor) + ";\n";
        std::string user = nvram_safe_get("dhcp6c_userclass");
        if (!user.empty()) c += "send raw-option 15 " + length_and_bytes(user) + ";\n";
    }
    long len = prefix_length();
    long sla = (len == 0 || len >= 64) ? 0 : 64 - len;
    c += "};\nid-assoc pd 0 {\n prefix-interface " + lan + " {\n  sla-id 0;\n  sla-len " +
         std::to_string(sla) + ";\n };\n};\nid-assoc na 0 { };\n";
    return c;
}

// Store key := value: when value is set and differs, or is empty while the
// key exists (the key is then removed).  True when the store changed.
bool set_if_changed(const std::string& key, const std::string& value) {
    if (!value.empty()) {
        if (nvram_exists(key) && nvram_safe_get(key) == value) return false;
        nvram_set(key, value);
        return true;
    }
    if (!nvram_exists(key)) return false;
    nvram_unset(key);
    return true;
}

// The words of a value dhcp6c reports that pass the check, blank-separated;
// each refused word is logged with the variable's name.
std::string checked_words(const char* variable, bool (*check)(const std::string&)) {
    std::string value = sys_getenv(variable);
    std::string out;
    for (auto word : split_words(value, " \t\r\n")) {
        // Domain names may come with the root's dot.
        if (check == is_hostname && word.size() > 1 && word.back() == '.') word.pop_back();
        if (!check(word)) {
            kx_loginfo("dhcp6c", "%s: refused %s\n", variable, log_safe(word).c_str());
            continue;
        }
        strspcattach(&out, word);
    }
    return out;
}

// dhcp6s host declarations as the user wrote them: only "host NAME { ... };"
// blocks, braces balanced, so the text cannot open or close a section of
// ours.
bool valid_host_blocks(const std::string& text) {
    int depth = 0;
    bool expect_host = true;
    std::string word;
    auto flush = [&]() {
        bool ok = true;
        if (!word.empty() && depth == 0 && expect_host) {
            ok = word == "host";
            expect_host = false;
        }
        word.clear();
        return ok;
    };
    for (char ch : text) {
        if (ch == '"' || ch == '\0' || ch == '\r') return false;
        if (ch == '{' || ch == '}' || ch == ';' || ch == ' ' || ch == '\t' || ch == '\n') {
            if (!flush()) return false;
            if (ch == '{') depth++;
            if (ch == '}' && --depth < 0) return false;
            if (ch == ';' && depth == 0) expect_host = true;
            continue;
        }
        if (depth == 0 && !expect_host && word.empty() && ch != '_' &&
            !isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.')
            return false;
        word += ch;
    }
    return flush() && depth == 0;
}

std::string dhcp6s_config(const std::string& lan) {
    std::string c = "option refreshtime 900;\n";
    std::vector<std::string> dns;
    if (nvram_matchi("dnsmasq_enable", 1)) {
        std::string own = dhcp_dns::ipv6_addr(lan, false);
        if (!own.empty()) dns.push_back(own);
    } else {
        dns = dhcp_dns::resolvers(true);
    }
    if (dns.empty()) {
        kx_loginfo("dhcp6s", "no IPv6 resolver to announce, domain-name-servers left out\n");
    } else {
        c += "option domain-name-servers";
        for (const auto& a : dns) c += " " + a;
        c += ";\n";
    }
    std::string domains = nvram_safe_get("ipv6_get_domain");
    if (!domains.empty()) {
        std::string first = split_words(domains, " ")[0];
        if (dhcp_dns::checked("dhcp6s", "ipv6_get_domain", first, is_hostname))
            c += "option domain-name \"" + first + "\";\n";
    }
    c += "\ninterface " + lan + " {\n";
    bool pool = false;
    std::string prefix = nvram_safe_get("ipv6_prefix");
    if (nvram_matchi("dhcp6s_seq_ips", 1)) {
        if (dhcp_dns::checked("dhcp6s", "ipv6_prefix", prefix, is_ipv6) && endswith(prefix, "::") &&
            valid_ipv6(prefix + "1000"))
            pool = true;
        else kx_loginfo("dhcp6s", "no usable ipv6_prefix, the address pool is left out\n");
    }
    if (pool) {
        c += "\tallow rapid-commit;\n\taddress-pool pool1 30 86400;\n};\n";
        c += "pool pool1 {\n \t range " + prefix + "1000 to " + prefix + "ffff;\n};\n";
    } else {
        c += "\tallow rapid-commit;\n};\n";
    }
    std::string hosts = nvram_safe_get("dhcp6s_hosts");
    if (!hosts.empty()) {
        if (valid_host_blocks(hosts)) c += "\n" + hosts + "\n";
        else kx_loginfo("dhcp6s", "dhcp6s_hosts: refused %s\n", log_safe(hosts).c_str());
    }
    return c;
}

// The MTU radvd announces: ipv6_mtu when set, else wan_mtu less the 20
// bytes of a tunnel header (native: wan_mtu as it is).  0 when neither is a
// usable number (1280 to 65535 after the subtraction).
long advertised_mtu() {
    const bool native = nvram_match("ipv6_typ", "ipv6native");
    long mtu = 0;
    std::string v = nvram_safe_get("ipv6_mtu");
    if (!v.empty()) {
        if (decimal_value(v, 1280, 65535, &mtu)) return mtu;
        kx_loginfo("radvd", "ipv6_mtu: refused %s\n", log_safe(v).c_str());
        return 0;
    }
    v = nvram_safe_get("wan_mtu");
    if (!decimal_value(v, native ? 1280 : 1300, 65535, &mtu)) {
        kx_loginfo("radvd", "wan_mtu: refused %s\n", log_safe(v).c_str());
        return 0;
    }
    return native ? mtu : mtu - 20;
}

std::string radvd_config(const std::string& lan) {
    const bool managed = nvram_matchi("dhcp6s_enable", 1) &&
                         (nvram_matchi("dhcp6s_seq_ips", 1) || !nvram_safe_get("dhcp6s_hosts").empty());
    const bool sixto4 = nvram_match("ipv6_typ", "ipv6to4");
    std::string c =
        "interface " + lan +
        "\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n MaxRtrAdvInterval "
        "10;\n AdvHomeAgentFlag off;\n AdvManagedFlag " +
        std::string(managed ? "on" : "off") + ";\n AdvOtherConfigFlag on;\n";
    long mtu = advertised_mtu();
    if (mtu > 0) c += " AdvLinkMTU " + std::to_string(mtu) + ";\n";
    else kx_loginfo("radvd", "no usable MTU, AdvLinkMTU left out\n");

    std::string prefix = "::";
    bool prefix_ok = true;
    if (sixto4) {
        prefix = "0:0:0:1::";
    } else {
        std::string p = nvram_safe_get("ipv6_prefix");
        if (!p.empty()) {
            prefix_ok = dhcp_dns::checked("radvd", "ipv6_prefix", p, is_ipv6);
            prefix = p;
        }
    }
    if (prefix_ok) {
        c += " prefix " + prefix + "/64 \n {\n  AdvOnLink on;\n  AdvAutonomous " + (managed ? "off" : "on") +
             ";\n  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n";
        if (sixto4) {
            std::string wan = safe_get_wan_face();
            if (!wan.empty()) c += "  Base6to4Interface " + wan + ";\n";
            else kx_loginfo("radvd", "no WAN interface, Base6to4Interface left out\n");
        }
        c += " };\n";
    } else {
        kx_loginfo("radvd", "no usable prefix, the prefix section is left out\n");
    }
    auto dns = dhcp_dns::resolvers(true);
    if (!dns.empty()) {
        c += " RDNSS";
        for (const auto& a : dns) c += " " + a;
        c += "{};\n";
    }
    c += "};\n";
    return c;
}

// The interface whose router advertisements the kernel takes: the LAN's
// when there is no WAN, else the WAN's.
std::string accept_ra_interface() {
    if (nvram_match("wan_proto", "disabled")) return get_checked(kTag, "lan_ifname", is_ifname);
    return safe_get_wan_face();
}

void set_accept_ra(const char* value) {
    std::string ifname = accept_ra_interface();
    if (ifname.empty()) {
        kx_loginfo(kTag, "no interface for accept_ra\n");
        return;
    }
    writeproc("/proc/sys/net/ipv6/conf/" + ifname + "/accept_ra", value);
}

// Whether a line of dhcp6c's file holds the word "script" (the statement
// that names a program dhcp6c runs as root).
bool names_a_script(const std::string& line) {
    for (size_t at = line.find("script"); at != std::string::npos; at = line.find("script", at + 1)) {
        auto word_char = [](char c) {
            return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        };
        bool before = at > 0 && word_char(line[at - 1]);
        bool after = at + 6 < line.size() && word_char(line[at + 6]);
        if (!before && !after) return true;
    }
    return false;
}

// A custom configuration the user keeps in the store, written as stored,
// except (dhcp6c) the lines that would have it run a program other than
// its state script: those are logged and left out.
bool write_custom(const char* tag, const char* key, const char* path, bool script_lines) {
    if (!nvram_exists(key)) return true;
    std::string text = nvram_safe_get(key);
    if (script_lines) {
        std::string kept;
        for (const auto& line : split_fields(text, '\n')) {
            size_t b = line.find_first_not_of(" \t");
            std::string trimmed = b == std::string::npos ? "" : line.substr(b);
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
            if (names_a_script(line) && trimmed != "script \"/sbin/dhcp6c-state\";") {
                kx_loginfo(tag, "%s: refused line %s\n", key, log_safe(line).c_str());
                continue;
            }
            kept += line + "\n";
        }
        // split_fields gave one field more than the text has line ends.
        if (!kept.empty()) kept.pop_back();
        text = kept;
    }
    return write_file_logged(tag, path, text, 0644) == 0;
}

}  // namespace

int start_ipv6() {
    if (nvram_matchi("ipv6_enable", 0)) return 0;
    insmod(kModules);
    set_accept_ra("2");
    kx_loginfo(kTag, "successfully started\n");
    return 0;
}

int stop_ipv6() {
    rmmod(kModulesDown);
    set_accept_ra("1");
    kx_loginfo(kTag, "successfully stopped\n");
    return 0;
}

int start_dhcp6c() {
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6pd")) return 0;
    nvram_unset("ipv6_prefix");
    nvram_unset("ipv6_rtr_addr");
    nvram_unset("ipv6_get_dns");
    std::string mac = get_lan_mac();
    if (mac.empty()) mac = nvram_safe_get("et0macaddr_safe");
    write_duid("/var/dhcp6c_duid", mac);

    std::string wan = safe_get_wan_face();
    if (wan.empty()) {
        kx_loginfo("dhcp6c", "dhcp6c not started: no WAN interface\n");
        return 1;
    }
    if (nvram_matchi("dhcp6c_custom", 1)) {
        if (!write_custom("dhcp6c", "dhcp6c_conf", kDhcp6cConf, true)) return 1;
    } else {
        std::string lan = get_checked("dhcp6c", "lan_ifname", is_ifname);
        if (lan.empty()) {
            kx_loginfo("dhcp6c", "dhcp6c not started: no LAN interface\n");
            return 1;
        }
        if (write_file_logged("dhcp6c", kDhcp6cConf, dhcp6c_config(wan, lan), 0644) != 0) return 1;
    }
    set_wan_priority(wan);
    return log_eval_va("dhcp6c", "-c", kDhcp6cConf, "-T", "LL", wan);
}

int stop_dhcp6c() {
    stop_daemon_signal("dhcp6c", "daemon", nvram_match("dhcp6c_norelease", "1") ? 1 : 0);
    return 0;
}

int dhcp6c_state_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::string lan = get_checked("dhcp6c", "lan_ifname", is_ifname);
    bool changed = set_if_changed("ipv6_rtr_addr", lan.empty() ? "" : dhcp_dns::ipv6_addr(lan, true));
    std::string rtr = nvram_safe_get("ipv6_rtr_addr");
    unsigned char bytes[16];
    if (sys_parse_ipv6(rtr, bytes)) {
        long len = prefix_length();
        if (len == 0) len = 64;
        for (int bit = int(len); bit < 128; bit++)
            bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
        changed |= set_if_changed("ipv6_prefix", dhcp_dns::ipv6_format(bytes));
    }
    changed |= set_if_changed("ipv6_get_dns", checked_words("new_domain_name_servers", is_ipv6));
    changed |= set_if_changed("ipv6_get_domain", checked_words("new_domain_name", is_hostname));
    changed |= set_if_changed("ipv6_get_sip_name", checked_words("new_sip_name", is_hostname));
    changed |= set_if_changed("ipv6_get_sip_servers", checked_words("new_sip_servers", is_ipv6));
    if (changed) {
        dns_to_resolv();
        stop_radvd();
        start_radvd();
        stop_daemons<"dhcp6s">();
        start_dhcp6s();
    }
    return 0;
}

int start_dhcp6s() {
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("dhcp6s_enable", 1)) return 0;
    write_duid("/var/dhcp6s_duid", nvram_safe_get("lan_hwaddr"));
    std::string lan = get_checked("dhcp6s", "lan_ifname", is_ifname);
    if (lan.empty()) {
        kx_loginfo("dhcp6s", "dhcp6s not started: no LAN interface\n");
        return 1;
    }
    if (nvram_matchi("dhcp6s_custom", 1)) {
        if (!write_custom("dhcp6s", "dhcp6s_conf", kDhcp6sConf, false)) return 1;
    } else if (write_file_logged("dhcp6s", kDhcp6sConf, dhcp6s_config(lan), 0644) != 0) {
        return 1;
    }
    return log_eval_va("dhcp6s", "-c", kDhcp6sConf, lan);
}

int start_radvd() {
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("radvd_enable", 1)) {
        stop_radvd();
        return 0;
    }
    writeproc("/proc/sys/net/ipv6/conf/all/forwarding", "1");
    if (nvram_matchi("radvd_custom", 1)) {
        if (!write_custom("radvd", "radvd_conf", kRadvdConf, false)) return 1;
    } else {
        std::string lan = get_checked("radvd", "lan_ifname", is_ifname);
        if (lan.empty()) {
            kx_loginfo("radvd", "radvd not started: no LAN interface\n");
            return 1;
        }
        if (write_file_logged("radvd", kRadvdConf, radvd_config(lan), 0644) != 0) return 1;
    }
    if (reload_daemon("radvd") == 0) return 0;
    return log_eval_va("radvd", "-C", kRadvdConf);
}

int stop_radvd() { return stop_daemons<"radvd">(); }

int restart_radvd() { return start_radvd(); }
