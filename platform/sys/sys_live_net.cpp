// Live backend, network: interface, bridge and route calls as socket ioctls
// on the running system.
#include "sys_backend.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace sysimpl {

namespace {

bool parse_ipv4(const std::string& text, in_addr* a) {
    return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), a) == 1;
}

// The socket sends nothing; it is the handle the interface and route ioctls need. SOCK_CLOEXEC
// keeps it from leaking into a program that another thread starts meanwhile.
int inet_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// Clearing the struct first supplies the NUL after the name, which the memcpy does not copy. That
// copy has no bound of its own, so the name check must stay ahead of it.
bool fill_ifreq(const std::string& ifname, ifreq* ifr) {
    memset(ifr, 0, sizeof *ifr);
    if (!plausible_ifname(ifname)) {
        errno = ENODEV;
        return false;
    }
    memcpy(ifr->ifr_name, ifname.c_str(), ifname.size());
    return true;
}

// The answer to a get request comes back in the same ifr. Its value fields share one union, so
// read the result before reusing the struct for another request.
int live_ioctl(unsigned long req, ifreq* ifr) {
    UniqueFd s(inet_socket());
    if (!s) return -1;
    return ioctl(s.get(), req, ifr) < 0 ? -1 : 0;
}

// ifr_flags is a signed short. The cast to unsigned short keeps a word such as 0x9043 as it is;
// without it the int would become 0xFFFF9043.
int live_get_flags(const std::string& ifname, int* flags) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(SIOCGIFFLAGS, &ifr) != 0) return -1;
    *flags = static_cast<unsigned short>(ifr.ifr_flags);
    return 0;
}

// This replaces the whole flag word, so a caller that wants to change one bit must read the word
// first, as if_up does.
int live_set_flags(const std::string& ifname, int flags) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr)) return -1;
    ifr.ifr_flags = static_cast<short>(flags);
    return live_ioctl(SIOCSIFFLAGS, &ifr);
}

// The address goes first because the kernel gives a newly set address its default netmask; in the
// other order the caller's netmask would be lost. An empty text skips its pass and leaves that
// value alone. The netmask is parsed in the second pass, when the address is already in place.
int live_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr)) return -1;
    UniqueFd s(inet_socket());
    if (!s) return -1;
    for (int pass = 0; pass < 2; pass++) {
        const std::string& text = pass == 0 ? addr : netmask;
        if (text.empty()) continue;
        sockaddr_in sin;
        memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        if (!parse_ipv4(text, &sin.sin_addr)) {
            errno = EINVAL;
            return -1;
        }
        memcpy(&ifr.ifr_addr, &sin, sizeof sin);
        if (ioctl(s.get(), pass == 0 ? SIOCSIFADDR : SIOCSIFNETMASK, &ifr) < 0) return -1;
    }
    return 0;
}

// An interface without an IPv4 address is no failure: EADDRNOTAVAIL gives empty strings and 0,
// while another error, such as an unknown device, gives -1. Either output pointer may be null.
int live_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr)) return -1;
    UniqueFd s(inet_socket());
    if (!s) return -1;
    std::string* outs[2] = {addr, netmask};
    for (int pass = 0; pass < 2; pass++) {
        std::string text;
        if (ioctl(s.get(), pass == 0 ? SIOCGIFADDR : SIOCGIFNETMASK, &ifr) == 0) {
            sockaddr_in sin;
            memcpy(&sin, &ifr.ifr_addr, sizeof sin);
            char buf[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &sin.sin_addr, buf, sizeof buf)) text = buf;
        } else if (errno != EADDRNOTAVAIL) {
            return -1;
        }
        if (outs[pass]) *outs[pass] = text;
    }
    return 0;
}

// The flag mtu picks the union member to read and must agree with req: true goes with SIOCGIFMTU,
// false with SIOCGIFTXQLEN.
int live_int_get(const std::string& ifname, unsigned long req, bool mtu) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(req, &ifr) != 0) return -1;
    return mtu ? ifr.ifr_mtu : ifr.ifr_qlen;
}

int live_int_set(const std::string& ifname, unsigned long req, bool mtu, int v) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr)) return -1;
    if (mtu) ifr.ifr_mtu = v;
    else ifr.ifr_qlen = v;
    return live_ioctl(req, &ifr);
}

// The kernel compares sa_family with the device's own type, so this works for Ethernet-type
// devices and fails on others.
int live_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr)) return -1;
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
    return live_ioctl(SIOCSIFHWADDR, &ifr);
}

// On failure the caller's mac is left as it was.
int live_get_hwaddr(const std::string& ifname, unsigned char mac[6]) {
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(SIOCGIFHWADDR, &ifr) != 0) return -1;
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

// These two requests take the bare bridge name as their argument, not an ifreq, so the name is
// checked here instead of in fill_ifreq.
int live_br(unsigned long req, const std::string& bridge) {
    if (!plausible_ifname(bridge)) {
        errno = EINVAL;
        return -1;
    }
    UniqueFd s(inet_socket());
    if (!s) return -1;
    return ioctl(s.get(), req, bridge.c_str()) < 0 ? -1 : 0;
}

// The kernel wants the bridge by name and the port by index, both in one ifreq. if_nametoindex
// returns 0 for an unknown name, and no interface has index 0.
int live_br_port(unsigned long req, const std::string& bridge, const std::string& ifname) {
    ifreq ifr;
    if (!fill_ifreq(bridge, &ifr)) return -1;
    unsigned idx = plausible_ifname(ifname) ? if_nametoindex(ifname.c_str()) : 0;
    if (idx == 0) {
        errno = ENODEV;
        return -1;
    }
    ifr.ifr_ifindex = static_cast<int>(idx);
    return live_ioctl(req, &ifr);
}

int live_route(unsigned long req, const std::string& ifname, int metric, const std::string& dest,
    const std::string& gateway, const std::string& netmask) {
    rtentry rt;
    memset(&rt, 0, sizeof rt);
    in_addr d{}, g{}, m{};
    if ((!dest.empty() && !parse_ipv4(dest, &d)) || (!gateway.empty() && !parse_ipv4(gateway, &g)) ||
        (!netmask.empty() && !parse_ipv4(netmask, &m))) {
        errno = EINVAL;
        return -1;
    }
    auto put = [](sockaddr* sa, in_addr a) {
        sockaddr_in sin;
        memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        sin.sin_addr = a;
        memcpy(sa, &sin, sizeof sin);
    };
    put(&rt.rt_dst, d);
    put(&rt.rt_gateway, g);
    put(&rt.rt_genmask, m);
    rt.rt_flags = RTF_UP;
    if (!gateway.empty() && g.s_addr != 0) rt.rt_flags |= RTF_GATEWAY;
    if (m.s_addr == 0xFFFFFFFFu) rt.rt_flags |= RTF_HOST;
    // The kernel takes the metric one above the one route(8) shows.
    rt.rt_metric = static_cast<short>(metric + 1);
    // rt_dev is a pointer to a writable C string, so dev must live until the ioctl returns. With
    // an empty ifname rt_dev stays null and the kernel chooses the device.
    std::vector<char> dev(ifname.begin(), ifname.end());
    dev.push_back('\0');
    if (!ifname.empty()) rt.rt_dev = dev.data();
    UniqueFd s(inet_socket());
    if (!s) return -1;
    return ioctl(s.get(), req, &rt) < 0 ? -1 : 0;
}

// The kernel's own list (netlink) is right for the network namespace of
// the caller even where /sys shows another one; /sys/class/net serves when
// it cannot be had.
std::vector<std::string> if_list_of_kernel() {
    std::vector<std::string> names;
    if (struct if_nameindex* ni = if_nameindex()) {
        // The array ends with an entry whose index is 0. The names are copied before
        // if_freenameindex releases them.
        for (auto* p = ni; p->if_index; p++) names.emplace_back(p->if_name);
        if_freenameindex(ni);
    } else if (sys_list_dir("/sys/class/net", &names) != 0) {
        names.clear();
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool LiveBackend::if_exists(const std::string& ifname) {
    return plausible_ifname(ifname) && if_nametoindex(ifname.c_str()) != 0;
}

int LiveBackend::if_get_flags(const std::string& ifname, int* flags) { return live_get_flags(ifname, flags); }

int LiveBackend::if_set_flags(const std::string& ifname, int flags) { return live_set_flags(ifname, flags); }

// Reading first keeps the other flags: 0x1002 becomes 0x1003 for up, and 0x1003 becomes 0x1002 for
// down.
int LiveBackend::if_up(const std::string& ifname, bool up) {
    int f = 0;
    if (live_get_flags(ifname, &f) != 0) return -1;
    return live_set_flags(ifname, up ? (f | IFF_UP) : (f & ~IFF_UP));
}

int LiveBackend::if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) {
    return live_set_addr(ifname, addr, netmask);
}

int LiveBackend::if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) {
    return live_get_addr(ifname, addr, netmask);
}

int LiveBackend::if_set_mtu(const std::string& ifname, int mtu) {
    return live_int_set(ifname, SIOCSIFMTU, true, mtu);
}

int LiveBackend::if_get_mtu(const std::string& ifname) { return live_int_get(ifname, SIOCGIFMTU, true); }

int LiveBackend::if_set_txqlen(const std::string& ifname, int len) {
    return live_int_set(ifname, SIOCSIFTXQLEN, false, len);
}

int LiveBackend::if_get_txqlen(const std::string& ifname) {
    return live_int_get(ifname, SIOCGIFTXQLEN, false);
}

int LiveBackend::if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) {
    return live_set_hwaddr(ifname, mac);
}

int LiveBackend::if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) {
    return live_get_hwaddr(ifname, mac);
}

std::vector<std::string> LiveBackend::if_list() { return if_list_of_kernel(); }

int LiveBackend::br_add(const std::string& bridge) { return live_br(SIOCBRADDBR, bridge); }

int LiveBackend::br_del(const std::string& bridge) { return live_br(SIOCBRDELBR, bridge); }

int LiveBackend::br_addif(const std::string& bridge, const std::string& ifname) {
    return live_br_port(SIOCBRADDIF, bridge, ifname);
}

int LiveBackend::br_delif(const std::string& bridge, const std::string& ifname) {
    return live_br_port(SIOCBRDELIF, bridge, ifname);
}

// Adding and deleting build the same rtentry, so the metric offset in live_route applies to both
// and a delete matches what an add stored.
int LiveBackend::route(bool add, const std::string& ifname, int metric, const std::string& dest,
    const std::string& gateway, const std::string& netmask) {
    return live_route(add ? SIOCADDRT : SIOCDELRT, ifname, metric, dest, gateway, netmask);
}

}  // namespace sysimpl
