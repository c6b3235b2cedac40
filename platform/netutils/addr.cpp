// Address and tagged-field helpers shared by the firewall, WAN and LAN work.
#include "netutils.h"

#include <cstdlib>

int get_single_ip(const std::string& addr, int idx) {
    if (idx < 0 || idx > 3) return -1;
    int oct[4];
    size_t pos = 0;
    for (int i = 0; i < 4; i++) {
        size_t start = pos;
        int v = 0;
        // At most three digits are taken, so v cannot pass 999; a fourth digit then fails the test
        // for the dot or for the end.
        while (pos < addr.size() && addr[pos] >= '0' && addr[pos] <= '9' && pos - start < 3)
            v = v * 10 + (addr[pos++] - '0');
        if (pos == start || v > 255) return -1;
        oct[i] = v;
        if (i < 3) {
            if (pos >= addr.size() || addr[pos] != '.') return -1;
            pos++;
        }
    }
    if (pos != addr.size()) return -1;
    return oct[idx];
}

int getmask(const std::string& netmask) {
    if (!valid_netmask(netmask)) return 0;
    int bits = 0;
    for (int i = 0; i < 4; i++) {
        int o = get_single_ip(netmask, i);
        while (o & 0x80) {
            bits++;
            o = (o << 1) & 0xff;
        }
    }
    return bits;
}

std::string find_match_pattern(
    const std::string& text, const std::string& tag, const std::string& def, size_t size) {
    size_t at = text.find(tag);
    if (tag.empty() || at == std::string::npos) return def;
    size_t start = at + tag.size();
    size_t end = text.find('$', start);
    std::string field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // size counts a closing NUL, as for a C buffer: 8 keeps 7 characters, 0 sets no limit.
    if (size > 0 && field.size() > size - 1) field.resize(size - 1);
    return field;
}
