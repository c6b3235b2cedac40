// Interface flags, addresses and the per-interface settings of the store.
#include "netutils.h"

#include <cstdio>

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The name is checked before the system is asked, so a malformed one simply does not exist.
bool ifexists(const std::string& ifname) { return valid_ifname(ifname) && sys_if_exists(ifname); }

int ifconfig(const std::string& ifname, int flags, const std::string& addr, const std::string& netmask) {
    if (!valid_ifname(ifname)) {
        kx_loginfo("ifconfig", "refusing interface name \"%s\"", log_safe(ifname).c_str());
        return -1;
    }
    // Both addresses are checked before the flags are touched, so a refused call leaves the
    // interface as it was.
    if ((!addr.empty() && !valid_ipv4(addr)) || (!netmask.empty() && !valid_ipv4(netmask))) {
        kx_loginfo("ifconfig", "%s: refusing address \"%s\" netmask \"%s\"", ifname.c_str(),
            log_safe(addr).c_str(), log_safe(netmask).c_str());
        return -1;
    }
    // Flags go first. If setting the address fails afterwards, -1 is returned with the new flags
    // already in place.
    if (sys_if_set_flags(ifname, flags) != 0) return -1;
    // Without address and netmask the call is a pure change of flags.
    if (addr.empty() && netmask.empty()) return 0;
    return sys_if_set_addr(ifname, addr, netmask) == 0 ? 0 : -1;
}

std::string getMTU(const std::string& ifname) {
    long mtu = 0;
    // Only the store is asked, not the device. A value that is missing or outside 576 to 9000
    // gives 1500.
    if (decimal_value(nvram_nget("%s_mtu", ifname.c_str()), 576, 9000, &mtu)) return std::to_string(mtu);
    return "1500";
}

std::string getTXQ(const std::string& ifname) {
    long txq = 0;
    // Three sources in order: the stored length, the device's current one, then 1000.
    if (decimal_value(nvram_nget("%s_txq", ifname.c_str()), 0, 100000, &txq)) return std::to_string(txq);
    if (valid_ifname(ifname)) {
        int current = sys_if_get_txqlen(ifname);
        // A current length of 0 is a real answer and is kept; only a negative one means it could
        // not be read.
        if (current >= 0) return std::to_string(current);
    }
    return "1000";
}

std::string get_hwaddr(const std::string& ifname) {
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
    if (!valid_ifname(ifname) || sys_if_get_hwaddr(ifname, mac) != 0) return "";
    // An all-zero address (loopback, tunnels) is no hardware address.
    if (!(mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5])) return "";
    return ether_etoa(mac);
}

int set_hwaddr(const std::string& ifname, const std::string& mac) {
    unsigned char bytes[6];
    // ether_atoe also takes octets of one digit, so "0:1:2:3:4:5" is accepted here although
    // valid_mac would refuse it.
    if (!valid_ifname(ifname) || !ether_atoe(mac, bytes)) return -1;
    return sys_if_set_hwaddr(ifname, bytes) == 0 ? 0 : -1;
}

bool ether_atoe(const std::string& text, unsigned char mac[6]) {
    // Parsed into a local copy first, so that mac keeps its old content when the text turns out to
    // be bad.
    unsigned char out[6];
    size_t pos = 0;
    for (int i = 0; i < 6; i++) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ':') return false;
            pos++;
        }
        int digits = 0, value = 0;
        // Stops after two digits, so the value fits a byte. In "001:..." the third digit then
        // stands where a colon is due, and the text is refused.
        while (pos < text.size() && digits < 2 && hexval(text[pos]) >= 0) {
            value = value * 16 + hexval(text[pos]);
            pos++;
            digits++;
        }
        if (digits == 0) return false;
        out[i] = static_cast<unsigned char>(value);
    }
    // Nothing may follow the sixth octet, not even a newline; text read from a file must be
    // trimmed first.
    if (pos != text.size()) return false;
    for (int i = 0; i < 6; i++) mac[i] = out[i];
    return true;
}

std::string ether_etoa(const unsigned char mac[6]) {
    // Six pairs and five colons are 17 characters, plus the closing NUL.
    char buf[18];
    std::snprintf(
        buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}
