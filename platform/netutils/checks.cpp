// Checks for interface names and addresses that come from the store.
#include "netutils.h"

#include <arpa/inet.h>

#include <cctype>

bool valid_ifname(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    if (name == "." || name == "..") return false;
    // A leading "-" would read as an option to the tools that get the name.
    if (name[0] == '-') return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool valid_ipv4(const std::string& addr) {
    if (addr.empty() || addr.size() > 15 || addr.find('\0') != std::string::npos)
        return false;
    struct in_addr a;
    return inet_pton(AF_INET, addr.c_str(), &a) == 1;
}

bool valid_mac(const std::string& mac) {
    if (mac.size() != 17) return false;
    for (size_t i = 0; i < mac.size(); i++) {
        unsigned char c = static_cast<unsigned char>(mac[i]);
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(c)) return false;
    }
    return true;
}
