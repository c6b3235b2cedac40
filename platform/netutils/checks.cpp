// Checks for interface names and addresses that come from the store.
#include "netutils.h"

#include "sys.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

// Linux keeps interface names in 16 bytes with the closing NUL, hence at most 15 characters.
bool valid_ifname(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    // Both consist of allowed characters, but in a path below /sys/class/net they would name a
    // folder rather than an interface.
    if (name == "." || name == "..") return false;
    // A leading "-" would read as an option to the tools that get the name.
    if (name[0] == '-') return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Accepts the radio's name, a dot and a number: "wlan0.1" for radio "wlan0". The length test
// guarantees at least one character after the dot, so number[0] below exists.
bool valid_vif_name(const std::string& radio, const std::string& name) {
    if (radio.empty() || !valid_ifname(name) || name.size() < radio.size() + 2) return false;
    if (name.compare(0, radio.size(), radio) != 0 || name[radio.size()] != '.') return false;
    std::string number = name.substr(radio.size() + 1);
    // Numbering starts at 1, and without leading zeros each number has one spelling: "wlan0.0" and
    // "wlan0.01" are both refused.
    if (number[0] == '0') return false;
    for (unsigned char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

bool valid_ipv4(const std::string& addr) {
    if (addr.empty() || addr.size() > 15 || addr.find('\0') != std::string::npos) return false;
    return sys_parse_ipv4(addr, nullptr);
}

bool valid_mac(const std::string& mac) {
    if (mac.size() != 17) return false;
    for (size_t i = 0; i < mac.size(); i++) {
        unsigned char c = static_cast<unsigned char>(mac[i]);
        // Positions 2, 5, 8, 11 and 14 must hold colons, the others hex digits of either case.
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(c)) return false;
    }
    return true;
}

bool valid_port(const std::string& port) {
    // No leading zero: some tools read "010" as octal.
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    for (unsigned char c : port)
        if (c < '0' || c > '9') return false;
    // The length limit caps the value at 99999, so strtol cannot overflow.
    long v = std::strtol(port.c_str(), nullptr, 10);
    return v >= 1 && v <= 65535;
}

// Takes "80", "1024:2048" or "1024-2048". Only the lower end of a range may be 0; a single "0" is
// refused. Equal ends pass, reversed ends do not.
bool valid_port_range(const std::string& range) {
    size_t sep = range.find_first_of(":-");
    if (sep == std::string::npos) return valid_port(range);
    std::string lo = range.substr(0, sep), hi = range.substr(sep + 1);
    return (lo == "0" || valid_port(lo)) && valid_port(hi) && std::atol(lo.c_str()) <= std::atol(hi.c_str());
}

bool valid_netmask(const std::string& mask) {
    uint32_t m = 0;
    if (!valid_ipv4(mask) || !sys_parse_ipv4(mask, &m)) return false;
    // Contiguous ones: the complement plus one is a power of two.
    uint32_t inv = ~m;
    return (inv & (inv + 1)) == 0;
}

namespace {

// A prefix length from "0" up to max.
bool valid_prefix(const std::string& text, long max) {
    // Three digits are enough for 128 and keep strtol far from overflow. Leading zeros pass: "024"
    // counts as 24.
    if (text.empty() || text.size() > 3) return false;
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return std::strtol(text.c_str(), nullptr, 10) <= max;
}

}  // namespace

bool valid_ipv4_net(const std::string& net) {
    size_t slash = net.find('/');
    if (slash == std::string::npos) return valid_ipv4(net);
    std::string len = net.substr(slash + 1);
    return valid_ipv4(net.substr(0, slash)) && (valid_prefix(len, 32) || valid_netmask(len));
}

bool valid_ipv6(const std::string& addr) {
    // 45 characters hold the longest text form, the one that ends in a dotted IPv4 address.
    if (addr.empty() || addr.size() > 45 || addr.find('\0') != std::string::npos) return false;
    unsigned char a[16];
    return sys_parse_ipv6(addr, a);
}

bool valid_ipv6_net(const std::string& net) {
    size_t slash = net.find('/');
    if (slash == std::string::npos) return valid_ipv6(net);
    return valid_ipv6(net.substr(0, slash)) && valid_prefix(net.substr(slash + 1), 128);
}

bool valid_hostname(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // "<=" lets a trailing dot be seen: "lan." leaves start at the end of the text, where the
    // empty last label is refused.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        size_t len = dot - start;
        if (len == 0 || len > 63) return false;
        // Safe to index dot - 1, since the label is known to be non-empty.
        if (name[start] == '-' || name[dot - 1] == '-') return false;
        for (size_t i = start; i < dot; i++) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c) && c != '-') return false;
        }
        start = dot + 1;
    }
    return true;
}

bool valid_fw_proto(const std::string& word) { return word == "tcp" || word == "udp" || word == "both"; }

// Text meant to stand between double quotes: what could end the quotes, start an escape or break
// the line is refused. Spaces and bytes from 0x80 up, hence UTF-8, pass.
bool valid_quoted_text(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}
