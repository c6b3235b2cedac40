// Helpers the DHCP, DNS and IPv6 services share: resolver lists, IPv6
// interface addresses, the one-line value check.
#include <algorithm>
#include <string>
#include <vector>

#include "dhcp_dns/dhcp_dns_internal.h"
#include "services.h"

namespace dhcp_dns {

namespace {

// Both calls in resolvers() pass the same list, so the duplicate check also spans the two keys. It
// compares text: two spellings of one address would both stay.
void add_resolvers(std::vector<std::string>* out, const char* key) {
    std::string list = nvram_safe_get(key);
    for (const auto& word : split_words(list, " \t\r\n")) {
        if (!valid_ipv6(word)) {
            kx_loginfo("dnsmasq", "%s: refused resolver address %s\n", key, log_safe(word).c_str());
            continue;
        }
        if (std::find(out->begin(), out->end(), word) == out->end()) out->push_back(word);
    }
}

// "fe800000000000000000000000000001" to its usual text.
std::string ipv6_text(const std::string& hex) {
    std::string text;
    // The hex must be 32 digits, which ipv6_addr() checks before calling. Eight four-digit groups
    // are joined by colons, then parsed and formatted again to shorten them: the example above
    // comes out as fe80::1.
    for (size_t i = 0; i < 32; i += 4) {
        if (!text.empty()) text += ":";
        text += hex.substr(i, 4);
    }
    unsigned char bytes[16];
    if (!sys_parse_ipv6(text, bytes)) return "";
    return ipv6_format(bytes);
}

}  // namespace

std::string ipv6_format(const unsigned char bytes[16]) {
    unsigned groups[8];
    // The high byte comes first: 0xfe and 0x80 give the group 0xfe80.
    for (int g = 0; g < 8; g++) groups[g] = (unsigned(bytes[2 * g]) << 8) | bytes[2 * g + 1];
    int best = -1, best_len = 0;
    for (int g = 0; g < 8;) {
        if (groups[g] != 0) {
            g++;
            continue;
        }
        int s = g;
        while (g < 8 && groups[g] == 0) g++;
        // The strict comparison keeps the first of two equally long runs, and a lone zero group
        // stays "0".
        if (g - s > best_len && g - s >= 2) {
            best = s;
            best_len = g - s;
        }
    }
    std::string out;
    for (int g = 0; g < 8; g++) {
        if (g == best) {
            out += "::";
            // The loop's own g++ steps over the last zero group. For fe80::1 the run starts at 1
            // with length 6, so g becomes 6 here and 7 on the next pass.
            g += best_len - 1;
            continue;
        }
        // After "::" the text already ends in a colon, so no second one is added.
        if (!out.empty() && out.back() != ':') out += ":";
        out += kx_sprintf("%x", groups[g]);
    }
    return out;
}

std::vector<std::string> resolvers(bool ipv6) {
    if (!ipv6) return get_dns_list();
    std::vector<std::string> out;
    add_resolvers(&out, "ipv6_dns");
    add_resolvers(&out, "ipv6_get_dns");
    return out;
}

// /proc/net/if_inet6: "ADDR32HEX IFINDEX PREFIXLEN SCOPE FLAGS NAME" a line;
// scope 00 is global, 20 link-local.
std::string ipv6_addr(const std::string& ifname, bool global_only) {
    std::string table;
    if (!valid_ifname(ifname) || !sys_read_file("/proc/net/if_inet6", &table)) return "";
    std::string any;
    for (const auto& line : split_fields(table, '\n')) {
        auto w = split_words(line, " \t");
        if (w.size() < 6 || w[5] != ifname || w[0].size() != 32 || !valid_hex(w[0])) continue;
        std::string text = ipv6_text(w[0]);
        if (text.empty()) continue;
        // A global address ends the search; another scope is only remembered, as a global one may
        // follow on a later line.
        if (w[3] == "00") return text;
        if (any.empty()) any = text;
    }
    return global_only ? "" : any;
}

bool checked(
    const char* tag, const std::string& key, const std::string& value, bool (*check)(const std::string&)) {
    if (value.empty()) return false;
    // The one-line test runs first, so check is called only with a value that has passed it.
    if (is_one_line(value) && check(value)) return true;
    kx_loginfo(tag, "%s: refused %s\n", key.c_str(), log_safe(value).c_str());
    return false;
}

}  // namespace dhcp_dns
