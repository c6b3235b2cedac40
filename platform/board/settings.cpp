// Settings helpers of the boot services: the resolver files written from
// the store's DNS settings, the radios' default keys and the clean-up of a
// WDS link's keys.
#include "board.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

// Adds the addresses of a blank-separated store list to servers, once
// each.  Words that are not addresses of the family are left out with a
// log line naming the key; "0.0.0.0" (the old "no server" form) silently.
void add_servers(std::vector<std::string>* servers, const char* key, bool ipv6) {
    std::string list = nvram_safe_get(key);
    for (const auto& word : split_words(list, " \t")) {
        if (word == "0.0.0.0") continue;
        if (ipv6 ? !valid_ipv6(word) : !valid_ipv4(word)) {
            kx_loginfo("resolv", "%s: refused resolver address %s\n", key, log_safe(word).c_str());
            continue;
        }
        if (std::find(servers->begin(), servers->end(), word) == servers->end()) servers->push_back(word);
    }
}

// The search domain of the router's own resolver: the first valid one of
// the LAN domain, the configured WAN domain and the one the WAN learnt.
std::string search_domain() {
    for (const char* key : {"lan_domain", "wan_domain", "wan_get_domain"}) {
        std::string d = nvram_safe_get(key);
        if (d.empty()) continue;
        if (valid_hostname(d)) return d;
        kx_loginfo("resolv", "%s: refused domain %s\n", key, log_safe(d).c_str());
    }
    return "";
}

}  // namespace

// /tmp/resolv.dnsmasq: the upstream servers of dnsmasq, one "nameserver"
// line each: the static servers (wan_dns) first, then those the WAN learnt
// (wan_get_dns), then the IPv6 ones learnt by the DHCPv6 client when IPv6
// is on.  /tmp/resolv.conf: the router's own resolver, a "search" line and
// the same servers; without any server it asks the local dnsmasq when that
// serves DNS.  Both files are replaced whole, never seen half-written.
void dns_to_resolv() {
    std::vector<std::string> servers;
    add_servers(&servers, "wan_dns", false);
    add_servers(&servers, "wan_get_dns", false);
    if (nvram_matchi("ipv6_enable", 1)) add_servers(&servers, "ipv6_get_dns", true);

    std::string upstream;
    for (const auto& s : servers) upstream += "nameserver " + s + "\n";

    std::string conf;
    std::string domain = search_domain();
    if (!domain.empty()) conf += "search " + domain + "\n";
    if (!servers.empty()) conf += upstream;
    else if (nvram_default_matchi("dnsmasq_enable", 1, 1) && nvram_default_matchi("dns_dnsmasq", 1, 1))
        conf += "nameserver 127.0.0.1\n";

    write_file_logged("resolv", "/tmp/resolv.dnsmasq", upstream);
    write_file_logged("resolv", "/tmp/resolv.conf", conf);
}

namespace {

// A random key of printable characters, without those easily misread
// (0/O, 1/l/I); "" when the system has no randomness to give.
std::string random_key(size_t length) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const unsigned n = sizeof alphabet - 1;
    const unsigned limit = 256 - 256 % n;  // rejection keeps the choice even
    std::string key;
    while (key.size() < length) {
        unsigned char buf[64];
        if (sys_random(buf, sizeof buf) != 0) return "";
        for (size_t i = 0; i < sizeof buf && key.size() < length; i++)
            if (buf[i] < limit) key += alphabet[buf[i] % n];
    }
    return key;
}

}  // namespace

// There is no key common to every router: each radio that has no key yet
// gets a random pass phrase of its own, stored with its settings, so that a
// radio switched to WPA without a key typed in never runs with a known or
// empty one.  The security mode is left as it is (radios ship disabled).
void setWifiPass() {
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string key = kx_sprintf("wlan%d_wpa_psk", i);
        if (!nvram_safe_get(key).empty()) continue;
        std::string pass = random_key(20);
        if (pass.empty()) {
            kx_loginfo("wireless", "%s: no random key could be made\n", key.c_str());
            continue;
        }
        nvram_set(key, pass);
    }
}

// The security settings one WDS link of a radio may hold.
void del_wds_wsec(int radio, int idx) {
    static const char* const names[] = {
        "security_mode",
        "akm",
        "crypto",
        "wpa_psk",
        "wpa_gtk_rekey",
        "radius_ipaddr",
        "radius_port",
        "radius_key",
        "wep_bit",
        "key",
        "key1",
        "key2",
        "key3",
        "key4",
    };
    std::vector<std::string> present;
    for (const char* name : names) {
        std::string key = kx_sprintf("wlan%d_wds%d_%s", radio, idx, name);
        if (nvram_exists(key)) present.push_back(key);
    }
    if (!present.empty()) nvram_set_many({}, present);
}

// The host name (wan_hostname, else router_name) and the domain name
// (wan_domain, else the one the WAN learnt, wan_get_domain) applied to the
// system; a value that is no host name is passed over with a log line, and
// nothing is changed when none is left.
void set_host_domain_name() {
    for (const char* key : {"wan_hostname", "router_name"}) {
        std::string name = nvram_safe_get(key);
        if (name.empty()) continue;
        if (!valid_hostname(name)) {
            kx_loginfo("hostname", "%s: refused host name %s\n", key, log_safe(name).c_str());
            continue;
        }
        // The same name again is no change (the boot set it already).
        std::string current;
        if (sys_read_file("/proc/sys/kernel/hostname", &current)) chomp(&current);
        if (current != name) sys_sethostname(name);
        break;
    }
    for (const char* key : {"wan_domain", "wan_get_domain"}) {
        std::string domain = nvram_safe_get(key);
        if (domain.empty()) continue;
        if (!valid_hostname(domain)) {
            kx_loginfo("hostname", "%s: refused domain %s\n", key, log_safe(domain).c_str());
            continue;
        }
        if (sys_exists("/proc/sys/kernel/domainname")) sys_write_file("/proc/sys/kernel/domainname", domain);
        break;
    }
}

namespace {

// A POSIX TZ text: 1 to 63 characters of letters, digits and ",.:+-/<>";
// no blank, quote or line break.
bool posix_tz(const std::string& tz) {
    if (tz.empty() || tz.size() > 63) return false;
    for (char c : tz)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr(",.:+-/<>", c)) return false;
    return isalpha(static_cast<unsigned char>(tz[0])) || tz[0] == '<';
}

}  // namespace

void update_timezone() {
    std::string tz = nvram_safe_get("time_zone");
    if (tz.empty()) return;
    if (!posix_tz(tz)) {
        kx_loginfo("timezone", "time_zone: refused %s\n", log_safe(tz).c_str());
        return;
    }
    std::string current;
    if (sys_read_file("/etc/TZ", &current) && current == tz + "\n") return;
    write_file_logged("timezone", "/etc/TZ", tz + "\n");
}
