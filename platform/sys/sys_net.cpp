// Interface, bridge and route calls: socket ioctls on the running system;
// in simulation a model of the kernel's /sys/class/net (and /proc/net/route)
// kept in the folder, each call recorded in the trace.
#include "sys_internal.h"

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

using namespace sysimpl;

namespace {

// A name the kernel could know: 1..15 bytes, no "/" and not "." or "..".
bool plausible_ifname(const std::string& name)
{
    // IFNAMSIZ counts the closing NUL, so 15 bytes pass and 16 do not; the memcpy in fill_ifreq
    // relies on that. The simulation uses the name as a folder, where a slash or ".." would lead
    // to another place, and a NUL would cut the name short in c_str().
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool parse_ipv4(const std::string& text, in_addr* a)
{
    // The result is in network byte order. inet_pton returns 1 for a good address and 0 for
    // malformed text, including an empty one, so callers that allow empty texts test for them
    // first.
    return inet_pton(AF_INET, text.c_str(), a) == 1;
}

std::string mac_text(const unsigned char mac[6])
{
    // Seventeen characters and the NUL fill the buffer exactly.
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
             mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

bool parse_mac(const std::string& text, unsigned char mac[6])
{
    unsigned v[6];
    char extra;
    // The last conversion catches trailing text: "02:00:00:00:00:01x" yields 7 items and is
    // refused, while a clean address yields 6. Two digits per field keep each value within a byte.
    // mac is written after the test, so a refused text leaves it alone.
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2],
               &v[3], &v[4], &v[5], &extra) != 6)
        return false;
    for (int i = 0; i < 6; i++)
        mac[i] = static_cast<unsigned char>(v[i]);
    return true;
}

// ================================================================ live

int inet_socket()
{
    // Any IPv4 socket serves as the handle for these ioctls; no data goes through it.
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool fill_ifreq(const std::string& ifname, ifreq* ifr)
{
    // The zeroed struct provides the NUL behind the copied name and leaves no stray bytes in the
    // value union.
    memset(ifr, 0, sizeof *ifr);
    if (!plausible_ifname(ifname)) {
        errno = ENODEV;
        return false;
    }
    memcpy(ifr->ifr_name, ifname.c_str(), ifname.size());
    return true;
}

int live_ioctl(unsigned long req, ifreq* ifr)
{
    // A fresh socket per request, closed when s goes out of scope. Calls that make two requests in
    // a row open their own socket instead.
    UniqueFd s(inet_socket());
    if (!s)
        return -1;
    return ioctl(s.get(), req, ifr) < 0 ? -1 : 0;
}

int live_get_flags(const std::string& ifname, int* flags)
{
    ifreq ifr;
    // fill_ifreq sets errno for a bad name, so both ways to fail here look alike to the caller.
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(SIOCGIFFLAGS, &ifr) != 0)
        return -1;
    *flags = static_cast<unsigned short>(ifr.ifr_flags);
    return 0;
}

int live_set_flags(const std::string& ifname, int flags)
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr))
        return -1;
    // The kernel field is 16 bits wide, so higher bits of flags are dropped.
    ifr.ifr_flags = static_cast<short>(flags);
    return live_ioctl(SIOCSIFFLAGS, &ifr);
}

int live_set_addr(const std::string& ifname, const std::string& addr,
                  const std::string& netmask)
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr))
        return -1;
    UniqueFd s(inet_socket());
    if (!s)
        return -1;
    // Pass 0 sets the address and pass 1 the netmask. The order matters, as the kernel resets the
    // netmask to a default when an address is set.
    for (int pass = 0; pass < 2; pass++) {
        const std::string& text = pass == 0 ? addr : netmask;
        if (text.empty())
            continue;
        sockaddr_in sin;
        memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        if (!parse_ipv4(text, &sin.sin_addr)) {
            errno = EINVAL;
            return -1;
        }
        // The union is overwritten in each pass while ifr_name stays, so one ifreq serves both
        // requests.
        memcpy(&ifr.ifr_addr, &sin, sizeof sin);
        if (ioctl(s.get(), pass == 0 ? SIOCSIFADDR : SIOCSIFNETMASK, &ifr) < 0)
            return -1;
    }
    return 0;
}

int live_get_addr(const std::string& ifname, std::string* addr, std::string* netmask)
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr))
        return -1;
    UniqueFd s(inet_socket());
    if (!s)
        return -1;
    std::string* outs[2] = {addr, netmask};
    // Pass 0 reads the address, pass 1 the netmask. EADDRNOTAVAIL means the device exists without
    // an address; text then stays empty and the call still succeeds.
    for (int pass = 0; pass < 2; pass++) {
        std::string text;
        if (ioctl(s.get(), pass == 0 ? SIOCGIFADDR : SIOCGIFNETMASK, &ifr) == 0) {
            sockaddr_in sin;
            memcpy(&sin, &ifr.ifr_addr, sizeof sin);
            char buf[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &sin.sin_addr, buf, sizeof buf))
                text = buf;
        } else if (errno != EADDRNOTAVAIL) {
            return -1;
        }
        if (outs[pass])
            *outs[pass] = text;
    }
    return 0;
}

int live_int_get(const std::string& ifname, unsigned long req, bool mtu)
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(req, &ifr) != 0)
        return -1;
    // Both members are ints in the same union; mtu names the one that belongs to req.
    return mtu ? ifr.ifr_mtu : ifr.ifr_qlen;
}

int live_int_set(const std::string& ifname, unsigned long req, bool mtu, int v)
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr))
        return -1;
    if (mtu)
        ifr.ifr_mtu = v;
    else
        ifr.ifr_qlen = v;
    return live_ioctl(req, &ifr);
}

int live_set_hwaddr(const std::string& ifname, const unsigned char mac[6])
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr))
        return -1;
    // The kernel refuses an address whose family differs from the device's type, so the family
    // must be set before the request.
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
    return live_ioctl(SIOCSIFHWADDR, &ifr);
}

int live_get_hwaddr(const std::string& ifname, unsigned char mac[6])
{
    ifreq ifr;
    if (!fill_ifreq(ifname, &ifr) || live_ioctl(SIOCGIFHWADDR, &ifr) != 0)
        return -1;
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

int live_br(unsigned long req, const std::string& bridge)
{
    // The name is passed as it is, not through fill_ifreq, so it needs its own check here.
    if (!plausible_ifname(bridge)) {
        errno = EINVAL;
        return -1;
    }
    UniqueFd s(inet_socket());
    if (!s)
        return -1;
    return ioctl(s.get(), req, bridge.c_str()) < 0 ? -1 : 0;
}

int live_br_port(unsigned long req, const std::string& bridge, const std::string& ifname)
{
    ifreq ifr;
    if (!fill_ifreq(bridge, &ifr))
        return -1;
    // The port is given to the kernel as an index, next to the bridge's name in the same ifreq.
    // Index 0 means there is no such device.
    unsigned idx = plausible_ifname(ifname) ? if_nametoindex(ifname.c_str()) : 0;
    if (idx == 0) {
        errno = ENODEV;
        return -1;
    }
    ifr.ifr_ifindex = static_cast<int>(idx);
    return live_ioctl(req, &ifr);
}

int live_route(unsigned long req, const std::string& ifname, int metric,
               const std::string& dest, const std::string& gateway,
               const std::string& netmask)
{
    rtentry rt;
    memset(&rt, 0, sizeof rt);
    in_addr d{}, g{}, m{};
    if ((!dest.empty() && !parse_ipv4(dest, &d)) ||
        (!gateway.empty() && !parse_ipv4(gateway, &g)) ||
        (!netmask.empty() && !parse_ipv4(netmask, &m))) {
        errno = EINVAL;
        return -1;
    }
    // The rtentry fields are generic sockaddrs, so each address is built as a sockaddr_in and
    // copied over bytewise.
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
    if (!gateway.empty() && g.s_addr != 0)
        rt.rt_flags |= RTF_GATEWAY;
    if (m.s_addr == 0xFFFFFFFFu)
        rt.rt_flags |= RTF_HOST;
    // The kernel takes the metric one above the one route(8) shows.
    rt.rt_metric = static_cast<short>(metric + 1);
    // A writable copy with its NUL, since rt_dev is a plain char pointer. It must stay alive until
    // the ioctl below.
    std::vector<char> dev(ifname.begin(), ifname.end());
    dev.push_back('\0');
    if (!ifname.empty())
        rt.rt_dev = dev.data();
    UniqueFd s(inet_socket());
    if (!s)
        return -1;
    return ioctl(s.get(), req, &rt) < 0 ? -1 : 0;
}

// The kernel's own list (netlink) is right for the network namespace of
// the caller even where /sys shows another one; /sys/class/net serves when
// it cannot be had.
std::vector<std::string> live_if_list()
{
    std::vector<std::string> names;
    if (struct if_nameindex* ni = if_nameindex()) {
        // An entry with index 0 ends the array.
        for (auto* p = ni; p->if_index; p++)
            names.emplace_back(p->if_name);
        if_freenameindex(ni);
    } else if (sys_list_dir("/sys/class/net", &names) != 0) {
        // Drops whatever a failed listing may have left in names.
        names.clear();
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ================================================================ simulation

std::string net_dir(const std::string& ifname)
{
    return "/sys/class/net/" + ifname;
}

std::string host_of(const std::string& router_path)
{
    // Maps a path of the router into the simulation folder and follows a link at its end;
    // link_path passes false to get the link itself.
    return sim_map(router_path, true);
}

bool sim_dev_exists(const std::string& ifname)
{
    // Comes first because an empty name would map to /sys/class/net itself, which is a folder, and
    // so would count as a device.
    if (!plausible_ifname(ifname))
        return false;
    struct stat st;
    return stat(host_of(net_dir(ifname)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sim_is_bridge(const std::string& ifname)
{
    // A bridge is told from other devices by its "bridge" subfolder, which sys_br_add creates.
    struct stat st;
    return stat(host_of(net_dir(ifname) + "/bridge").c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

std::string attr_path(const std::string& ifname, const char* attr)
{
    return host_of(net_dir(ifname) + "/" + attr);
}

// The same for an entry that is itself a link ("master").
std::string link_path(const std::string& ifname, const char* entry)
{
    return sim_map(net_dir(ifname) + "/" + entry, false);
}

bool read_attr(const std::string& ifname, const char* attr, std::string* v)
{
    // A missing attribute gives false and leaves v alone. Trailing newlines and spaces are cut, so
    // values compare directly with texts such as "up".
    std::string text;
    if (!read_host_file(attr_path(ifname, attr), &text))
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    *v = text;
    return true;
}

void write_attr(const std::string& ifname, const char* attr, const std::string& v)
{
    write_host_file(attr_path(ifname, attr), v + "\n", 0644, false);
}

bool read_attr_int(const std::string& ifname, const char* attr, long* v)
{
    std::string text;
    if (!read_attr(ifname, attr, &text) || text.empty())
        return false;
    // Base 0 takes both the hexadecimal of "flags" (0x1002) and the decimal of "mtu" (1500). A
    // missing or empty attribute returns before v is written, which is why callers that ignore the
    // result set it to 0 first.
    char* end = nullptr;
    *v = strtol(text.c_str(), &end, 0);
    return *end == '\0';
}

// Runs a modelled call: records it, then fails with ENODEV for a device
// the model lacks, else does the work.
int sim_call(JsonLine& line, const std::vector<std::string>& devices,
             const std::function<int()>& work)
{
    // Traced before the checks, so a refused call shows up in the trace as well.
    trace(line);
    // The list may be empty: sys_br_add passes none because its device must not exist yet, and
    // sim_route passes none when no interface is named.
    for (auto& d : devices) {
        if (!sim_dev_exists(d)) {
            errno = ENODEV;
            return -1;
        }
    }
    return work();
}

// The flags the kernel lets SIOCSIFFLAGS change; the rest (broadcast,
// loopback, point-to-point, running, ...) belong to the device.
constexpr int kSettable = IFF_UP | IFF_DEBUG | IFF_NOTRAILERS | IFF_NOARP |
                          IFF_PROMISC | IFF_ALLMULTI | IFF_MULTICAST |
                          IFF_PORTSEL | IFF_AUTOMEDIA | IFF_DYNAMIC;

int sim_get_flags(const std::string& ifname, int* flags)
{
    if (!sim_dev_exists(ifname)) {
        errno = ENODEV;
        return -1;
    }
    long v = 0;
    read_attr_int(ifname, "flags", &v);
    // IFF_RUNNING is worked out on each read, not taken from the file. Stored flags of 0x1003 with
    // an operstate of "up" are reported as 0x1043; with "down" they stay 0x1003.
    int f = static_cast<int>(v) & ~IFF_RUNNING;
    std::string oper;
    if ((f & IFF_UP) && read_attr(ifname, "operstate", &oper) &&
        (oper == "up" || oper == "unknown"))
        f |= IFF_RUNNING;
    *flags = f;
    return 0;
}

void sim_store_flags(const std::string& ifname, int flags)
{
    long old = 0;
    read_attr_int(ifname, "flags", &old);
    // Takes the settable bits from the caller and keeps the others from the device. With 0x1002
    // stored and 0x1 asked, broadcast (0x2) stays, multicast (0x1000) goes because it is settable,
    // and the result is 0x3.
    int f = (static_cast<int>(old) & ~kSettable & ~IFF_RUNNING) | (flags & kSettable);
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(f));
    write_attr(ifname, "flags", buf);
    // operstate follows a change of IFF_UP. When IFF_UP stays as it was, an existing operstate is
    // kept, so a state placed in the folder by other means survives other flag changes.
    if ((f & IFF_UP) != (old & IFF_UP) || !sys_exists(net_dir(ifname) + "/operstate"))
        write_attr(ifname, "operstate", (f & IFF_UP) ? "up" : "down");
}

// A stable made-up MAC for a new bridge (locally administered).
std::string made_up_mac(const std::string& name)
{
    // This is the 32-bit FNV-1a hash; the unsigned product wraps by design. The same bridge name
    // gives the same address in each run, which keeps simulations repeatable.
    unsigned h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    // In the first byte, 0x02 sets the locally administered bit and leaves the multicast bit
    // clear, so sys_if_set_hwaddr would accept the address too. The hash fills the last four
    // bytes.
    unsigned char mac[6] = {0x02, 0x00, static_cast<unsigned char>(h >> 24),
                            static_cast<unsigned char>(h >> 16),
                            static_cast<unsigned char>(h >> 8),
                            static_cast<unsigned char>(h)};
    return mac_text(mac);
}

// ---------------------------------------------------------------- routes
// /proc/net/route as the kernel prints it: addresses as the hexadecimal of
// their network-order bytes read as a host integer.

const char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT";

struct RouteLine {
    std::string ifname;
    uint32_t dest = 0, gw = 0, mask = 0;
    unsigned flags = 0;
    int metric = 0;
};

std::vector<RouteLine> read_routes()
{
    std::vector<RouteLine> routes;
    std::string text;
    // Without the file the table is empty, which is how a new simulation starts.
    if (!read_host_file(host_of("/proc/net/route"), &text))
        return routes;
    // Starting at the first newline skips the header. In the loop i stands on the newline before
    // the line to read, and j on the one that ends it, or npos for a last line without one.
    size_t i = text.find('\n');
    while (i != std::string::npos && i + 1 < text.size()) {
        size_t j = text.find('\n', i + 1);
        std::string l = text.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1);
        i = j;
        // One byte more than IFNAMSIZ, since %16s writes up to 16 characters and a NUL.
        char ifn[IFNAMSIZ + 1];
        unsigned d, g, fl, ref, use, m;
        int metric;
        // Reads the first eight columns in file order, so the mask comes after the metric. A line
        // with fewer is skipped and is therefore gone after the next write_routes.
        if (sscanf(l.c_str(), "%16s %x %x %x %u %u %d %x", ifn, &d, &g, &fl, &ref,
                   &use, &metric, &m) != 8)
            continue;
        routes.push_back({ifn, d, g, m, fl, metric});
    }
    return routes;
}

void write_routes(const std::vector<RouteLine>& routes)
{
    // The whole file is rewritten from the list. The columns the model does not keep (RefCnt, Use,
    // MTU, Window, IRTT) are written as 0.
    std::string text = std::string(kRouteHeader) + "\n";
    for (auto& r : routes) {
        char buf[160];
        snprintf(buf, sizeof buf, "%s\t%08X\t%08X\t%04X\t0\t0\t%d\t%08X\t0\t0\t0\n",
                 r.ifname.c_str(), r.dest, r.gw, r.flags, r.metric, r.mask);
        text += buf;
    }
    // The folder may not exist yet when the first route is added.
    mkdir_host_p(host_of("/proc/net"), 0755);
    write_host_file(host_of("/proc/net/route"), text, 0644, false);
}

int sim_route(bool add, const std::string& ifname, int metric,
              const std::string& dest, const std::string& gateway,
              const std::string& netmask)
{
    JsonLine line(add ? "route_add" : "route_del");
    line.str("ifname", ifname).num("metric", metric).str("dest", dest)
        .str("gateway", gateway).str("netmask", netmask);
    // An empty ifname is allowed, so it must not reach the device check in sim_call, which would
    // fail it with ENODEV.
    std::vector<std::string> devs;
    if (!ifname.empty())
        devs.push_back(ifname);
    return sim_call(line, devs, [&]() {
        in_addr d{}, g{}, m{};
        if ((!dest.empty() && !parse_ipv4(dest, &d)) ||
            (!gateway.empty() && !parse_ipv4(gateway, &g)) ||
            (!netmask.empty() && !parse_ipv4(netmask, &m))) {
            errno = EINVAL;
            return -1;
        }
        RouteLine r;
        r.ifname = ifname;
        r.dest = d.s_addr & m.s_addr;
        r.gw = g.s_addr;
        r.mask = m.s_addr;
        r.metric = metric;
        r.flags = RTF_UP | (g.s_addr ? RTF_GATEWAY : 0) |
                  (m.s_addr == 0xFFFFFFFFu ? RTF_HOST : 0);
        auto routes = read_routes();
        // An empty ifname or gateway matches any, so a delete may leave them out. Destination,
        // mask and metric must be equal.
        auto same = [&](const RouteLine& o) {
            return o.dest == r.dest && o.mask == r.mask && o.metric == r.metric &&
                   (ifname.empty() || o.ifname == ifname) &&
                   (gateway.empty() || o.gw == r.gw);
        };
        // The search comes before a device is chosen, so an add without ifname meets an equal
        // route on any device.
        auto it = std::find_if(routes.begin(), routes.end(), same);
        if (add) {
            if (ifname.empty()) {
                // The kernel picks the device that reaches the gateway.
                for (auto& o : routes)
                    if (!(o.flags & RTF_GATEWAY) && o.mask &&
                        (r.gw & o.mask) == o.dest)
                        r.ifname = o.ifname;
                if (r.ifname.empty()) {
                    errno = ENETUNREACH;
                    return -1;
                }
            }
            if (it != routes.end()) {
                errno = EEXIST;
                return -1;
            }
            routes.push_back(r);
        } else {
            if (it == routes.end()) {
                errno = ESRCH;
                return -1;
            }
            // Removes one route, the first that matches, even if more would.
            routes.erase(it);
        }
        // The error cases have returned by now, so a failed call leaves the file untouched.
        write_routes(routes);
        return 0;
    });
}

}  // namespace

// ================================================================ the calls

bool sys_if_exists(const std::string& ifname)
{
    if (sys_simulated())
        return sim_dev_exists(ifname);
    return plausible_ifname(ifname) && if_nametoindex(ifname.c_str()) != 0;
}

int sys_if_get_flags(const std::string& ifname, int* flags)
{
    // The backends write through their pointer without a test, so a local takes the value and the
    // caller may pass null just to learn whether the call works.
    int f = 0;
    int r = sys_simulated() ? sim_get_flags(ifname, &f) : live_get_flags(ifname, &f);
    if (r == 0 && flags)
        *flags = f;
    return r;
}

int sys_if_set_flags(const std::string& ifname, int flags)
{
    if (!sys_simulated())
        return live_set_flags(ifname, flags);
    JsonLine line("if_flags");
    line.str("ifname", ifname).num("flags", flags);
    return sim_call(line, {ifname}, [&]() {
        sim_store_flags(ifname, flags);
        return 0;
    });
}

int sys_if_up(const std::string& ifname, bool up)
{
    if (!sys_simulated()) {
        // The kernel replaces the full flag word, so the current one is read and a single bit
        // changed.
        int f = 0;
        if (live_get_flags(ifname, &f) != 0)
            return -1;
        return live_set_flags(ifname, up ? (f | IFF_UP) : (f & ~IFF_UP));
    }
    JsonLine line("link");
    line.str("ifname", ifname).boolean("up", up);
    return sim_call(line, {ifname}, [&]() {
        // Reads the stored word, not sim_get_flags, since sim_store_flags drops the derived
        // IFF_RUNNING anyway. A device without a "flags" file starts from 0.
        long f = 0;
        read_attr_int(ifname, "flags", &f);
        sim_store_flags(ifname, up ? static_cast<int>(f | IFF_UP)
                                   : static_cast<int>(f & ~IFF_UP));
        return 0;
    });
}

int sys_if_set_addr(const std::string& ifname, const std::string& addr,
                    const std::string& netmask)
{
    if (!sys_simulated())
        return live_set_addr(ifname, addr, netmask);
    JsonLine line("if_addr");
    line.str("ifname", ifname).str("addr", addr).str("netmask", netmask);
    return sim_call(line, {ifname}, [&]() {
        // Both texts are checked before anything is written, and a is just scratch space, so a bad
        // netmask leaves the old address in place.
        in_addr a;
        if ((!addr.empty() && !parse_ipv4(addr, &a)) ||
            (!netmask.empty() && !parse_ipv4(netmask, &a))) {
            errno = EINVAL;
            return -1;
        }
        // Address and netmask share one attribute, "ipv4", as "address netmask". To change one,
        // the other must be read and written back.
        std::string old_addr, old_mask;
        std::string text;
        if (read_attr(ifname, "ipv4", &text)) {
            size_t sp = text.find(' ');
            old_addr = text.substr(0, sp);
            old_mask = sp == std::string::npos ? "" : text.substr(sp + 1);
        }
        std::string na = addr.empty() ? old_addr : addr;
        std::string nm = netmask.empty() ? old_mask : netmask;
        if (!addr.empty() && netmask.empty() && old_mask.empty()) {
            // The kernel gives a new address its class's netmask.
            in_addr v;
            parse_ipv4(addr, &v);
            uint32_t h = ntohl(v.s_addr);
            nm = h < 0x80000000u ? "255.0.0.0"
                 : h < 0xC0000000u ? "255.255.0.0" : "255.255.255.0";
        }
        write_attr(ifname, "ipv4", na + " " + nm);
        return 0;
    });
}

int sys_if_get_addr(const std::string& ifname, std::string* addr,
                    std::string* netmask)
{
    if (!sys_simulated())
        return live_get_addr(ifname, addr, netmask);
    if (!sim_dev_exists(ifname)) {
        errno = ENODEV;
        return -1;
    }
    // A device without the "ipv4" attribute gives empty strings and 0, just as live_get_addr does
    // for EADDRNOTAVAIL. Reads like this one are not traced.
    std::string text, a, m;
    if (read_attr(ifname, "ipv4", &text)) {
        size_t sp = text.find(' ');
        a = text.substr(0, sp);
        m = sp == std::string::npos ? "" : text.substr(sp + 1);
    }
    if (addr)
        *addr = a;
    if (netmask)
        *netmask = m;
    return 0;
}

// A numeric attribute of a simulated device, -1 (ENODEV) without the device.
static int sim_int_attr(const std::string& ifname, const char* attr)
{
    long v;
    if (!sim_dev_exists(ifname)) {
        errno = ENODEV;
        return -1;
    }
    // Also -1 when the attribute is missing or is no number.
    return read_attr_int(ifname, attr, &v) ? static_cast<int>(v) : -1;
}

int sys_if_set_mtu(const std::string& ifname, int mtu)
{
    if (!sys_simulated())
        return live_int_set(ifname, SIOCSIFMTU, true, mtu);
    JsonLine line("if_mtu");
    line.str("ifname", ifname).num("mtu", mtu);
    return sim_call(line, {ifname}, [&]() {
        // 68 is the smallest MTU that IPv4 allows, and 65535 the largest length an IPv4 packet can
        // have.
        if (mtu < 68 || mtu > 65535) {
            errno = EINVAL;
            return -1;
        }
        write_attr(ifname, "mtu", std::to_string(mtu));
        return 0;
    });
}

int sys_if_get_mtu(const std::string& ifname)
{
    if (!sys_simulated())
        return live_int_get(ifname, SIOCGIFMTU, true);
    return sim_int_attr(ifname, "mtu");
}

int sys_if_set_txqlen(const std::string& ifname, int len)
{
    // The false selects ifr_qlen, the counterpart of the MTU calls. In the model the value lives
    // under the kernel's attribute name, tx_queue_len.
    if (!sys_simulated())
        return live_int_set(ifname, SIOCSIFTXQLEN, false, len);
    JsonLine line("if_txqlen");
    line.str("ifname", ifname).num("txqlen", len);
    return sim_call(line, {ifname}, [&]() {
        if (len < 0) {
            errno = EINVAL;
            return -1;
        }
        write_attr(ifname, "tx_queue_len", std::to_string(len));
        return 0;
    });
}

int sys_if_get_txqlen(const std::string& ifname)
{
    if (!sys_simulated())
        return live_int_get(ifname, SIOCGIFTXQLEN, false);
    return sim_int_attr(ifname, "tx_queue_len");
}

int sys_if_set_hwaddr(const std::string& ifname, const unsigned char mac[6])
{
    if (!sys_simulated())
        return live_set_hwaddr(ifname, mac);
    JsonLine line("if_hwaddr");
    line.str("ifname", ifname).str("hwaddr", mac_text(mac));
    return sim_call(line, {ifname}, [&]() {
        // The lowest bit of the first byte marks a group address: 01:00:5e:00:00:01 is refused,
        // 02:00:00:00:00:01 is accepted.
        if (mac[0] & 1) {
            // A multicast address is no station address.
            errno = EADDRNOTAVAIL;
            return -1;
        }
        write_attr(ifname, "address", mac_text(mac));
        return 0;
    });
}

int sys_if_get_hwaddr(const std::string& ifname, unsigned char mac[6])
{
    if (!sys_simulated())
        return live_get_hwaddr(ifname, mac);
    if (!sim_dev_exists(ifname)) {
        errno = ENODEV;
        return -1;
    }
    std::string text;
    // Parsed into a local first, so the caller's mac changes on success alone.
    unsigned char m[6];
    if (!read_attr(ifname, "address", &text) || !parse_mac(text, m)) {
        errno = EINVAL;
        return -1;
    }
    memcpy(mac, m, 6);
    return 0;
}

std::vector<std::string> sys_if_list()
{
    if (!sys_simulated())
        return live_if_list();
    std::vector<std::string> names;
    if (sys_list_dir("/sys/class/net", &names) != 0)
        names.clear();
    // Folder order is not fixed, so sorting gives callers the same order each time and matches
    // live_if_list.
    std::sort(names.begin(), names.end());
    return names;
}

int sys_br_add(const std::string& bridge)
{
    if (!sys_simulated())
        return live_br(SIOCBRADDBR, bridge);
    JsonLine line("br_add");
    line.str("bridge", bridge);
    return sim_call(line, {}, [&]() {
        // sim_dev_exists is false for an implausible name as well, so without this check such a
        // name would go on to create folders.
        if (!plausible_ifname(bridge)) {
            errno = EINVAL;
            return -1;
        }
        if (sim_dev_exists(bridge)) {
            errno = EEXIST;
            return -1;
        }
        std::string dir = host_of(net_dir(bridge));
        // The "bridge" folder is what makes sim_is_bridge true, and "brif" will hold one link per
        // port.
        if (mkdir_host_p(dir + "/bridge", 0755) != 0 ||
            mkdir_host_p(dir + "/brif", 0755) != 0)
            return -1;
        write_attr(bridge, "address", made_up_mac(bridge));
        write_attr(bridge, "mtu", "1500");
        write_attr(bridge, "tx_queue_len", "0");
        // Broadcast and multicast without IFF_UP, in step with the operstate of "down" on the next
        // line.
        write_attr(bridge, "flags", "0x1002");
        write_attr(bridge, "operstate", "down");
        write_host_file(dir + "/bridge/stp_state", "0\n", 0644, false);
        return 0;
    });
}

int sys_br_del(const std::string& bridge)
{
    if (!sys_simulated())
        return live_br(SIOCBRDELBR, bridge);
    JsonLine line("br_del");
    line.str("bridge", bridge);
    return sim_call(line, {bridge}, [&]() {
        // The same errors as the kernel: EPERM for a device that is no bridge, and EBUSY below
        // while the bridge is still up. Callers must take it down first.
        if (!sim_is_bridge(bridge)) {
            errno = EPERM;
            return -1;
        }
        int f = 0;
        sim_get_flags(bridge, &f);
        if (f & IFF_UP) {
            errno = EBUSY;
            return -1;
        }
        // Ports are released before the bridge goes, since the list comes from its own "brif"
        // folder. Otherwise they would keep a "master" link to a device that is gone, and
        // sys_br_addif may then refuse them.
        std::vector<std::string> ports;
        sys_list_dir(net_dir(bridge) + "/brif", &ports);
        for (auto& p : ports) {
            // link_path names the link itself; attr_path would follow it to the bridge.
            unlink(link_path(p, "master").c_str());
            remove_host_tree(attr_path(p, "brport"));
        }
        return remove_host_tree(host_of(net_dir(bridge)));
    });
}

int sys_br_addif(const std::string& bridge, const std::string& ifname)
{
    if (!sys_simulated())
        return live_br_port(SIOCBRADDIF, bridge, ifname);
    JsonLine line("br_addif");
    line.str("bridge", bridge).str("ifname", ifname);
    return sim_call(line, {bridge, ifname}, [&]() {
        if (!sim_is_bridge(bridge)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        // A bridge cannot be a port of another bridge, and this also covers adding a bridge to
        // itself.
        if (sim_is_bridge(ifname)) {
            errno = ELOOP;
            return -1;
        }
        // "master" exists while the device belongs to a bridge, so a port must leave one with
        // sys_br_delif before it joins the next.
        if (sys_exists(net_dir(ifname) + "/master")) {
            errno = EBUSY;
            return -1;
        }
        std::string brif = host_of(net_dir(bridge) + "/brif/" + ifname);
        // The link targets are relative, so they hold wherever the simulation folder lies. From
        // br0/brif, "../../eth0/brport" leads to eth0/brport; from eth0, "../br0" leads to the
        // bridge.
        if (symlink(("../../" + ifname + "/brport").c_str(), brif.c_str()) != 0)
            return -1;
        mkdir_host_p(attr_path(ifname, "brport"), 0755);
        return symlink(("../" + bridge).c_str(), link_path(ifname, "master").c_str());
    });
}

int sys_br_delif(const std::string& bridge, const std::string& ifname)
{
    if (!sys_simulated())
        return live_br_port(SIOCBRDELIF, bridge, ifname);
    JsonLine line("br_delif");
    line.str("bridge", bridge).str("ifname", ifname);
    return sim_call(line, {bridge, ifname}, [&]() {
        if (!sim_is_bridge(bridge)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        // The port's name is added after the mapping, because host_of would follow the link and
        // give the port's "brport" folder instead.
        std::string brif = host_of(net_dir(bridge)) + "/brif/" + ifname;
        struct stat st;
        // lstat looks at the link itself, so it is found even if its target is missing. No link
        // means that ifname is not a port of this bridge.
        if (lstat(brif.c_str(), &st) != 0) {
            errno = EINVAL;
            return -1;
        }
        // Undoes the three things sys_br_addif made: the link in "brif", the "master" link and the
        // "brport" folder.
        unlink(brif.c_str());
        unlink(link_path(ifname, "master").c_str());
        remove_host_tree(attr_path(ifname, "brport"));
        return 0;
    });
}

int sys_route_add(const std::string& ifname, int metric, const std::string& dest,
                  const std::string& gateway, const std::string& netmask)
{
    if (!sys_simulated())
        return live_route(SIOCADDRT, ifname, metric, dest, gateway, netmask);
    // Adding and deleting share sim_route; the first argument picks which, and with it the name of
    // the trace record.
    return sim_route(true, ifname, metric, dest, gateway, netmask);
}

int sys_route_del(const std::string& ifname, int metric, const std::string& dest,
                  const std::string& gateway, const std::string& netmask)
{
    // On the running system the delete passes through live_route as the add does, so the caller
    // gives the same metric to both.
    if (!sys_simulated())
        return live_route(SIOCDELRT, ifname, metric, dest, gateway, netmask);
    return sim_route(false, ifname, metric, dest, gateway, netmask);
}
