// Simulation backend, network: a model of the kernel's /sys/class/net (and
// /proc/net/route) kept in the folder, each changing call recorded in the
// trace.
#include "sys_backend.h"

#include <arpa/inet.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/stat.h>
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

std::string net_dir(const std::string& ifname) { return "/sys/class/net/" + ifname; }

// Whether a router path names something, a link itself included.
bool exists(SimBackend& b, const std::string& router_path) {
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    // br_addif relies on this when it tests for "master".
    return lstat(b.map(router_path, false).c_str(), &st) == 0;
}

std::string host_of(SimBackend& b, const std::string& router_path) { return b.map(router_path, true); }

// The false keeps a link at the end of the path as the link itself, where host_of goes through to
// its target. Use this one for whatever is to be removed.
std::string host_nofollow(SimBackend& b, const std::string& router_path) { return b.map(router_path, false); }

bool dev_exists(SimBackend& b, const std::string& ifname) {
    // The name is checked before it becomes part of a path. The stat below follows links, as
    // entries of /sys/class/net are commonly links, and asks for a directory, so a plain file in
    // that folder is not taken for a device.
    if (!plausible_ifname(ifname)) return false;
    struct stat st;
    return stat(host_of(b, net_dir(ifname)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_bridge(SimBackend& b, const std::string& ifname) {
    struct stat st;
    // A device is a bridge when it has a "bridge" directory, as in the kernel's sysfs. br_add
    // creates that directory, and nothing else marks the device as one.
    return stat(host_of(b, net_dir(ifname) + "/bridge").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string attr_path(SimBackend& b, const std::string& ifname, const char* attr) {
    return host_of(b, net_dir(ifname) + "/" + attr);
}

// The same for an entry that is itself a link ("master", "brif/PORT"), or
// one to be removed: a link there is the entry, never followed.
std::string link_path(SimBackend& b, const std::string& ifname, const char* entry) {
    return b.map(net_dir(ifname) + "/" + entry, false);
}

// Removes an entry of the model and what it holds (a link: the link).
void remove_entry(SimBackend& b, const std::string& ifname, const char* entry) {
    std::string host = link_path(b, ifname, entry);
    // An empty host path names nothing in the folder, so it must not reach the call that deletes a
    // tree.
    if (!host.empty()) remove_host_tree(host);
}

// Reads an attribute without its trailing newlines and spaces, so that callers can compare it with
// plain words such as "up". An empty file succeeds with an empty string; on failure *v is left as
// it was.
bool read_attr(SimBackend& b, const std::string& ifname, const char* attr, std::string* v) {
    std::string text;
    if (!read_host_file(attr_path(b, ifname, attr), &text)) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    *v = text;
    return true;
}

void write_attr(SimBackend& b, const std::string& ifname, const char* attr, const std::string& v) {
    write_host_file(attr_path(b, ifname, attr), v + "\n", 0644, false);
}

bool read_attr_int(SimBackend& b, const std::string& ifname, const char* attr, long* v) {
    std::string text;
    // An empty attribute is no number, and strtol alone would not tell: it would return 0 with end
    // at the final zero byte, which passes the test below.
    if (!read_attr(b, ifname, attr, &text) || text.empty()) return false;
    char* end = nullptr;
    *v = strtol(text.c_str(), &end, 0);
    // Base 0 lets the same reader take "0x1003" for flags and "1500" for an MTU. Trailing text
    // makes the call fail, but *v has been written by then; when the file is missing or empty *v
    // is untouched, which is why callers that ignore the result set it to 0 first.
    return *end == '\0';
}

// Runs a modelled call: records it, then fails with ENODEV for a device
// the model lacks, else does the work.
int modelled(SimBackend& b, JsonLine& line, const std::vector<std::string>& devices,
    const std::function<int()>& work) {
    // Recording comes before the device check, so the trace also holds calls that fail. The work
    // runs before this function returns, which lets the callers' lambdas capture their arguments
    // by reference.
    b.record(line);
    for (auto& d : devices) {
        if (!dev_exists(b, d)) {
            errno = ENODEV;
            return -1;
        }
    }
    return work();
}

// The flags the kernel lets SIOCSIFFLAGS change; the rest (broadcast,
// loopback, point-to-point, running, ...) belong to the device.
constexpr int kSettable = IFF_UP | IFF_DEBUG | IFF_NOTRAILERS | IFF_NOARP | IFF_PROMISC | IFF_ALLMULTI |
                          IFF_MULTICAST | IFF_PORTSEL | IFF_AUTOMEDIA | IFF_DYNAMIC;

int get_flags(SimBackend& b, const std::string& ifname, int* flags) {
    if (!dev_exists(b, ifname)) {
        errno = ENODEV;
        return -1;
    }
    long v = 0;
    read_attr_int(b, ifname, "flags", &v);
    // IFF_RUNNING is worked out on each read and a stored bit is ignored: it is reported only when
    // the device is up and operstate agrees. "unknown" counts as running because devices that do
    // not report their state, the loopback among them, show that word.
    int f = static_cast<int>(v) & ~IFF_RUNNING;
    std::string oper;
    if ((f & IFF_UP) && read_attr(b, ifname, "operstate", &oper) && (oper == "up" || oper == "unknown"))
        f |= IFF_RUNNING;
    *flags = f;
    return 0;
}

void store_flags(SimBackend& b, const std::string& ifname, int flags) {
    long old = 0;
    read_attr_int(b, ifname, "flags", &old);
    // Settable bits come from the caller, the device's own bits from the stored value, and
    // IFF_RUNNING is never stored. With 0x1002 stored (broadcast, multicast) and 0x1003 asked for,
    // 0x2 is kept from the old value and 0x1001 taken from the new, giving 0x1003. A caller that
    // leaves out broadcast cannot clear it.
    int f = (static_cast<int>(old) & ~kSettable & ~IFF_RUNNING) | (flags & kSettable);
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(f));
    write_attr(b, ifname, "flags", buf);
    // operstate is rewritten only when the up bit changes or the file is missing, so a state put
    // in the folder by other means, such as "unknown", survives a change of other flags.
    if ((f & IFF_UP) != (old & IFF_UP) || !exists(b, net_dir(ifname) + "/operstate"))
        write_attr(b, ifname, "operstate", (f & IFF_UP) ? "up" : "down");
}

// The attributes of a new bridge and of a new port, as the kernel makes
// them (times in hundredths of a second).
const std::pair<const char*, const char*> kBridgeAttrs[] = {{"stp_state", "0"}, {"max_age", "2000"},
    {"forward_delay", "1500"}, {"hello_time", "200"}, {"priority", "32768"}};
const std::pair<const char*, const char*> kPortAttrs[] = {{"priority", "32"}, {"path_cost", "100"},
    {"hairpin_mode", "0"}, {"root_block", "0"}, {"bpdu_guard", "0"}};

// A bridge whose address was never set takes the lowest address of its
// ports, as the kernel recalculates it on every port change; with no port
// left it keeps the one it has.
void follow_ports_mac(SimBackend& b, const std::string& bridge) {
    std::string type;
    // "3" is what if_set_hwaddr stores for a bridge whose address was set on purpose; such an
    // address must not be overwritten here. A missing attribute counts as not set.
    if (read_attr(b, bridge, "addr_assign_type", &type) && type == "3") return;
    std::vector<std::string> ports;
    // The entries of brif carry the names of the ports, so each one serves directly as the device
    // name for reading its address. Callers must therefore update brif before they call this.
    if (sys_list_dir(net_dir(bridge) + "/brif", &ports) != 0) return;
    std::string lowest;
    unsigned char low[6] = {0, 0, 0, 0, 0, 0};
    for (auto& p : ports) {
        std::string text;
        unsigned char m[6];
        if (!read_attr(b, p, "address", &text) || !parse_mac(text, m)) continue;
        // An empty "lowest" means no usable address was found yet, so the first one is taken
        // whatever its value. memcmp compares unsigned bytes from the left: 00:ff:00:00:00:00 is
        // lower than 02:00:00:00:00:00. Ports without a readable address were skipped above.
        if (lowest.empty() || memcmp(m, low, 6) < 0) {
            memcpy(low, m, 6);
            lowest = mac_text(m);
        }
    }
    if (!lowest.empty()) write_attr(b, bridge, "address", lowest);
}

// A stable made-up MAC for a new bridge (locally administered).
std::string made_up_mac(const std::string& name) {
    unsigned h = 2166136261u;
    // The hash depends on the name alone and wraps modulo 2^32, so a bridge deleted and created
    // again gets the same address and runs can be compared. Taking the characters as unsigned
    // keeps bytes above 127 from being sign-extended into the hash.
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // In the first byte 0x02 sets the locally administered bit and leaves the multicast bit clear,
    // so if_set_hwaddr would accept the address too. The last four bytes are the hash, highest
    // byte first.
    unsigned char mac[6] = {0x02, 0x00, static_cast<unsigned char>(h >> 24),
        static_cast<unsigned char>(h >> 16), static_cast<unsigned char>(h >> 8),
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

std::vector<RouteLine> read_routes(SimBackend& b) {
    std::vector<RouteLine> routes;
    std::string text;
    // A missing file is an empty table, not an error, so the first route can be added to a folder
    // that has none.
    if (!read_host_file(host_of(b, "/proc/net/route"), &text)) return routes;
    size_t i = text.find('\n');
    // i is the position of the newline before the line to read. Starting at the first newline
    // skips the header, and a newline at the very end of the text ends the loop. A last line
    // without a newline is still read, since j is then npos and the loop stops after it.
    while (i != std::string::npos && i + 1 < text.size()) {
        size_t j = text.find('\n', i + 1);
        std::string l = text.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1);
        i = j;
        // The %16s below writes up to 16 characters and a terminating zero, which is exactly this
        // size; change the two together.
        char ifn[IFNAMSIZ + 1];
        unsigned d, g, fl, ref, use, m;
        int metric;
        // All eight fields up to Mask must parse, otherwise the line is dropped, and a later
        // write_routes will not bring it back. The columns after Mask are not looked at.
        if (sscanf(l.c_str(), "%16s %x %x %x %u %u %d %x", ifn, &d, &g, &fl, &ref, &use, &metric, &m) != 8)
            continue;
        routes.push_back({ifn, d, g, m, fl, metric});
    }
    return routes;
}

// Replaces the whole file, keeping the order of the routes. Only what RouteLine holds survives:
// RefCnt, Use, MTU, Window and IRTT are written as 0 whatever was read.
void write_routes(SimBackend& b, const std::vector<RouteLine>& routes) {
    std::string text = std::string(kRouteHeader) + "\n";
    for (auto& r : routes) {
        char buf[160];
        snprintf(buf, sizeof buf, "%s\t%08X\t%08X\t%04X\t0\t0\t%d\t%08X\t0\t0\t0\n", r.ifname.c_str(), r.dest,
            r.gw, r.flags, r.metric, r.mask);
        text += buf;
    }
    // The folder may not have /proc/net yet, so the directory is made before the file.
    mkdir_host_p(host_of(b, "/proc/net"), 0755);
    write_host_file(host_of(b, "/proc/net/route"), text, 0644, false);
}

}  // namespace

int SimBackend::route(bool add, const std::string& ifname, int metric, const std::string& dest,
    const std::string& gateway, const std::string& netmask) {
    SimBackend& b = *this;
    JsonLine line(add ? "route_add" : "route_del");
    line.str("ifname", ifname)
        .num("metric", metric)
        .str("dest", dest)
        .str("gateway", gateway)
        .str("netmask", netmask);
    std::vector<std::string> devs;
    // Without a name there is no device to check, and modelled() goes straight to the work.
    if (!ifname.empty()) devs.push_back(ifname);
    return modelled(b, line, devs, [&]() {
        in_addr d{}, g{}, m{};
        if ((!dest.empty() && !parse_ipv4(dest, &d)) || (!gateway.empty() && !parse_ipv4(gateway, &g)) ||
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
        // The all-ones mask reads the same in either byte order, so it needs no conversion. A
        // default route through a gateway gets RTF_UP and RTF_GATEWAY.
        r.flags = RTF_UP | (g.s_addr ? RTF_GATEWAY : 0) | (m.s_addr == 0xFFFFFFFFu ? RTF_HOST : 0);
        auto routes = read_routes(b);
        // Network, mask and metric must match; an empty ifname or gateway matches whatever the
        // route has. So a delete without a gateway removes the first route that fits, while an add
        // through a different gateway is not a duplicate. It tests the ifname argument, not
        // r.ifname, which may be filled in later.
        auto same = [&](const RouteLine& o) {
            return o.dest == r.dest && o.mask == r.mask && o.metric == r.metric &&
                   (ifname.empty() || o.ifname == ifname) && (gateway.empty() || o.gw == r.gw);
        };
        auto it = std::find_if(routes.begin(), routes.end(), same);
        if (add) {
            if (ifname.empty()) {
                // The kernel picks the device that reaches the gateway.
                for (auto& o : routes)
                    if (!(o.flags & RTF_GATEWAY) && o.mask && (r.gw & o.mask) == o.dest) r.ifname = o.ifname;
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
            // The iterator is still valid here because the table has not been changed since the
            // search.
            routes.erase(it);
        }
        // Reached only after a successful add or delete; each error above returns with the file
        // untouched.
        write_routes(b, routes);
        return 0;
    });
}

// ---------------------------------------------------------------- the calls

bool SimBackend::if_exists(const std::string& ifname) { return dev_exists(*this, ifname); }

int SimBackend::if_get_flags(const std::string& ifname, int* flags) {
    return get_flags(*this, ifname, flags);
}

// Bits outside kSettable are dropped without an error by store_flags, though the trace shows the
// value as it was passed.
int SimBackend::if_set_flags(const std::string& ifname, int flags) {
    JsonLine line("if_flags");
    line.str("ifname", ifname).num("flags", flags);
    return modelled(*this, line, {ifname}, [&]() {
        store_flags(*this, ifname, flags);
        return 0;
    });
}

int SimBackend::if_up(const std::string& ifname, bool up) {
    JsonLine line("link");
    line.str("ifname", ifname).boolean("up", up);
    return modelled(*this, line, {ifname}, [&]() {
        long f = 0;
        // The result is ignored on purpose of the zero above: a device without a flags file starts
        // from 0, so bringing it up stores 0x1. A stored IFF_RUNNING does no harm, as store_flags
        // removes it.
        read_attr_int(*this, ifname, "flags", &f);
        store_flags(*this, ifname, up ? static_cast<int>(f | IFF_UP) : static_cast<int>(f & ~IFF_UP));
        return 0;
    });
}

// Sets the address, the netmask or both; an empty argument keeps the stored half. Both live in one
// attribute, "ipv4", as "ADDRESS NETMASK", which if_get_addr splits at the same space.
int SimBackend::if_set_addr(const std::string& ifname, const std::string& addr, const std::string& netmask) {
    JsonLine line("if_addr");
    line.str("ifname", ifname).str("addr", addr).str("netmask", netmask);
    return modelled(*this, line, {ifname}, [&]() {
        // Only a target for the parser: both arguments are checked here before anything is
        // changed, and the stored text is the caller's own.
        in_addr a;
        if ((!addr.empty() && !parse_ipv4(addr, &a)) || (!netmask.empty() && !parse_ipv4(netmask, &a))) {
            errno = EINVAL;
            return -1;
        }
        in_addr zero{};
        if (!addr.empty() && parse_ipv4(addr, &zero) && zero.s_addr == 0) {
            // The kernel takes the address 0.0.0.0 as "none": the device's
            // address goes, whatever the netmask.
            remove_entry(*this, ifname, "ipv4");
            return 0;
        }
        std::string old_addr, old_mask;
        std::string text;
        if (read_attr(*this, ifname, "ipv4", &text)) {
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
            nm = h < 0x80000000u ? "255.0.0.0" : h < 0xC0000000u ? "255.255.0.0" : "255.255.255.0";
        }
        write_attr(*this, ifname, "ipv4", na + " " + nm);
        return 0;
    });
}

int SimBackend::if_get_addr(const std::string& ifname, std::string* addr, std::string* netmask) {
    if (!dev_exists(*this, ifname)) {
        errno = ENODEV;
        return -1;
    }
    // A device without an address is no error: the call returns 0 with both strings empty. Either
    // output pointer may be null.
    std::string text, a, m;
    if (read_attr(*this, ifname, "ipv4", &text)) {
        size_t sp = text.find(' ');
        a = text.substr(0, sp);
        m = sp == std::string::npos ? "" : text.substr(sp + 1);
    }
    if (addr) *addr = a;
    if (netmask) *netmask = m;
    return 0;
}

namespace {

// A numeric attribute of a simulated device, -1 (ENODEV) without the device.
int int_attr(SimBackend& b, const std::string& ifname, const char* attr) {
    long v;
    if (!dev_exists(b, ifname)) {
        errno = ENODEV;
        return -1;
    }
    // -1 also stands for an attribute that is missing or not a number; errno is not set here in
    // that case, so it does not tell the two apart.
    return read_attr_int(b, ifname, attr, &v) ? static_cast<int>(v) : -1;
}

}  // namespace

int SimBackend::if_set_mtu(const std::string& ifname, int mtu) {
    JsonLine line("if_mtu");
    line.str("ifname", ifname).num("mtu", mtu);
    return modelled(*this, line, {ifname}, [&]() {
        // Both limits are themselves accepted. A refused value leaves the stored MTU alone but is
        // already in the trace.
        if (mtu < 68 || mtu > 65535) {
            errno = EINVAL;
            return -1;
        }
        write_attr(*this, ifname, "mtu", std::to_string(mtu));
        return 0;
    });
}

int SimBackend::if_get_mtu(const std::string& ifname) { return int_attr(*this, ifname, "mtu"); }

int SimBackend::if_set_txqlen(const std::string& ifname, int len) {
    JsonLine line("if_txqlen");
    line.str("ifname", ifname).num("txqlen", len);
    return modelled(*this, line, {ifname}, [&]() {
        if (len < 0) {
            errno = EINVAL;
            return -1;
        }
        write_attr(*this, ifname, "tx_queue_len", std::to_string(len));
        return 0;
    });
}

int SimBackend::if_get_txqlen(const std::string& ifname) { return int_attr(*this, ifname, "tx_queue_len"); }

int SimBackend::if_set_hwaddr(const std::string& ifname, const unsigned char mac[6]) {
    JsonLine line("if_hwaddr");
    line.str("ifname", ifname).str("hwaddr", mac_text(mac));
    return modelled(*this, line, {ifname}, [&]() {
        // The lowest bit of the first byte marks a multicast address: 01:00:5e:00:00:01 is
        // refused, 02:00:00:00:00:01 passes.
        if (mac[0] & 1) {
            // A multicast address is no station address.
            errno = EADDRNOTAVAIL;
            return -1;
        }
        write_attr(*this, ifname, "address", mac_text(mac));
        // A bridge keeps an address set on it; a port's new one may move
        // its bridge's.
        if (is_bridge(*this, ifname)) write_attr(*this, ifname, "addr_assign_type", "3");
        std::string master;
        // br_addif makes "master" as "../BRIDGE", so dropping three characters leaves the bridge's
        // name. A link of another form, or to a bridge that is gone, is passed over. The new
        // address must already be stored, because follow_ports_mac reads it back from the folder.
        if (sys_readlink(net_dir(ifname) + "/master", &master) && master.compare(0, 3, "../") == 0 &&
            dev_exists(*this, master.substr(3)))
            follow_ports_mac(*this, master.substr(3));
        return 0;
    });
}

int SimBackend::if_get_hwaddr(const std::string& ifname, unsigned char mac[6]) {
    if (!dev_exists(*this, ifname)) {
        errno = ENODEV;
        return -1;
    }
    std::string text;
    unsigned char m[6];
    // Parsing into a local array leaves the caller's buffer unchanged when the address is missing
    // or malformed.
    if (!read_attr(*this, ifname, "address", &text) || !parse_mac(text, m)) {
        errno = EINVAL;
        return -1;
    }
    memcpy(mac, m, 6);
    return 0;
}

std::vector<std::string> SimBackend::if_list() {
    std::vector<std::string> names;
    if (sys_list_dir("/sys/class/net", &names) != 0) names.clear();
    // Directory order is not defined, so sorting gives callers the same list for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

int SimBackend::br_add(const std::string& bridge) {
    JsonLine line("br_add");
    line.str("bridge", bridge);
    // The device list is empty because the bridge must not exist yet; naming it here would make
    // each creation fail with ENODEV.
    return modelled(*this, line, {}, [&]() {
        if (!plausible_ifname(bridge)) {
            errno = EINVAL;
            return -1;
        }
        if (dev_exists(*this, bridge)) {
            errno = EEXIST;
            return -1;
        }
        std::string dir = host_of(*this, net_dir(bridge));
        // Parent directories are made along the way, so these two calls also create the device's
        // own directory, which write_attr needs.
        if (mkdir_host_p(dir + "/bridge", 0755) != 0 || mkdir_host_p(dir + "/brif", 0755) != 0) return -1;
        write_attr(*this, bridge, "address", made_up_mac(bridge));
        write_attr(*this, bridge, "mtu", "1500");
        write_attr(*this, bridge, "tx_queue_len", "0");
        // Broadcast and multicast, not up. It is written directly because store_flags would drop
        // the broadcast bit, which callers may not set.
        write_attr(*this, bridge, "flags", "0x1002");
        write_attr(*this, bridge, "operstate", "down");
        // The kernel's random address: it follows the ports until one is set.
        write_attr(*this, bridge, "addr_assign_type", "1");
        // The kernel's defaults, times in hundredths of a second.
        for (const auto& [attr, value] : kBridgeAttrs)
            write_host_file(dir + "/bridge/" + attr, std::string(value) + "\n", 0644, false);
        return 0;
    });
}

int SimBackend::br_del(const std::string& bridge) {
    JsonLine line("br_del");
    line.str("bridge", bridge);
    return modelled(*this, line, {bridge}, [&]() {
        if (!is_bridge(*this, bridge)) {
            errno = EPERM;
            return -1;
        }
        int f = 0;
        get_flags(*this, bridge, &f);
        // A bridge must be taken down before it can be deleted, as in the kernel.
        if (f & IFF_UP) {
            errno = EBUSY;
            return -1;
        }
        std::vector<std::string> ports;
        sys_list_dir(net_dir(bridge) + "/brif", &ports);
        for (auto& p : ports) {
            // The ports are released before the bridge's directory goes, since brif is the list of
            // them. A "master" link left behind would dangle, and br_addif would then refuse the
            // port with EBUSY.
            unlink(link_path(*this, p, "master").c_str());
            remove_entry(*this, p, "brport");
        }
        std::string dir = host_nofollow(*this, net_dir(bridge));
        return dir.empty() ? -1 : remove_host_tree(dir);
    });
}

int SimBackend::br_addif(const std::string& bridge, const std::string& ifname) {
    JsonLine line("br_addif");
    line.str("bridge", bridge).str("ifname", ifname);
    return modelled(*this, line, {bridge, ifname}, [&]() {
        if (!is_bridge(*this, bridge)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (is_bridge(*this, ifname)) {
            errno = ELOOP;
            return -1;
        }
        // Any master counts, this bridge included, so adding the same port twice gives EBUSY as
        // well.
        if (exists(*this, net_dir(ifname) + "/master")) {
            errno = EBUSY;
            return -1;
        }
        std::string brif = link_path(*this, bridge, ("brif/" + ifname).c_str());
        // Membership is kept as two links that must agree: brif/PORT in the bridge, pointing to
        // ../../PORT/brport, and "master" in the port, pointing to ../BRIDGE. br_delif and br_del
        // take both away.
        if (symlink(("../../" + ifname + "/brport").c_str(), brif.c_str()) != 0) return -1;
        std::string brport = attr_path(*this, ifname, "brport");
        mkdir_host_p(brport, 0755);
        for (const auto& [attr, value] : kPortAttrs)
            write_host_file(brport + "/" + attr, std::string(value) + "\n", 0644, false);
        if (symlink(("../" + bridge).c_str(), link_path(*this, ifname, "master").c_str()) != 0) return -1;
        // Comes after the brif link is made, so that the new port's address takes part in the
        // choice.
        follow_ports_mac(*this, bridge);
        return 0;
    });
}

int SimBackend::br_delif(const std::string& bridge, const std::string& ifname) {
    JsonLine line("br_delif");
    line.str("bridge", bridge).str("ifname", ifname);
    return modelled(*this, line, {bridge, ifname}, [&]() {
        if (!is_bridge(*this, bridge)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        std::string brif = link_path(*this, bridge, ("brif/" + ifname).c_str());
        struct stat st;
        // Membership is judged by this bridge's own brif entry, so a port of another bridge gives
        // EINVAL and stays where it is. lstat finds the link even if its target is missing.
        if (lstat(brif.c_str(), &st) != 0) {
            errno = EINVAL;
            return -1;
        }
        unlink(brif.c_str());
        unlink(link_path(*this, ifname, "master").c_str());
        remove_entry(*this, ifname, "brport");
        // The port has left brif by now, so its address no longer counts. If it was the lowest,
        // the bridge moves to the lowest of the remaining ports.
        follow_ports_mac(*this, bridge);
        return 0;
    });
}

}  // namespace sysimpl
