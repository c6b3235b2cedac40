// The QoS library: the class tree of each shaped device, the per-client
// classes and service filters, the mark layout and the predefined service
// filters.  Every command goes into the QosRun (qos_batch.cpp); nothing here
// runs a process.  docs/qos.md describes the tree, the rates and the marks.
#include "qos/qos.h"

#include <cctype>
#include <cstdlib>

#include "firewall/firewall.h"
#include "services.h"

namespace {

// The QoS field of the mark word: the low 20 bits.  The firewall's own
// mark is bit 20 (0x100000); the service marks of get_NFServiceMark are the
// top byte.  Each writer sets only its own field.
const unsigned kQosMask = 0xfffff;
const unsigned kServiceShift = 24;
const unsigned kServiceMask = 0xff000000u;

// Link rates and ceilings are taken from 1 kbit/s to 10 Gbit/s.
const long kMaxRate = 10000000;
// tc reads the minor of "1:N" as hex; a class number is written with its
// decimal digits, so it stays below 10000 (and the minor below 0xffff).
const int kMaxClass = 9999;

// The service classes: class number (= level), share of the link's rate in
// percent, HTB priority.  The shares leave a tenth of the link for the
// guarantees of the client classes; every class may borrow up to the whole
// link.
struct ServiceClass {
    int n;
    int pct;
    int prio;
};
const ServiceClass kServiceClasses[] = {
    {100, 10, 0},  // control: ACKs, ICMP, the listed TCP flags
    {10, 30, 1},   // premium
    {20, 25, 2},   // express
    {30, 20, 3},   // standard, and what no filter classifies
    {40, 5, 7},    // bulk
};
const int kDefaultClass = 30;

// The five classes of a client below its own class base: base + k for the
// level of kClientLevels[k - 1], with the same priorities and the same
// shares of the client's guarantee as the service classes.
const int kClientLevels[] = {10, 20, 30, 40, 100};

int level_prio(int level) {
    for (const auto& c : kServiceClasses)
        if (c.n == level) return c.prio;
    return 3;
}
int level_pct(int level) {
    for (const auto& c : kServiceClasses)
        if (c.n == level) return c.pct;
    return 5;
}

std::string kbit(long rate) { return std::to_string(rate < 1 ? 1 : rate) + "kbit"; }
std::string cls(int n) { return "1:" + std::to_string(n); }

// A device name of the store for tc: "" and "xx" mean none.
bool shaped_dev(const std::string& dev) { return !dev.empty() && dev != "xx" && valid_ifname(dev); }

// The leaf discipline: a kernel name; sfq when it is unset.
std::string leaf_discipline(const std::string& aqd) {
    if (aqd.empty()) return "sfq";
    if (!valid_kernel_word(aqd, 31)) {
        kx_loginfo("qos", "svqos_aqd \"%s\" is no queue discipline: sfq used", log_safe(aqd).c_str());
        return "sfq";
    }
    return aqd;
}

// A class with its rate and ceiling, and the leaf queue when it is a leaf.
void add_class(
    QosRun& run, const std::string& dev, int parent, int n, long rate, long ceil, int prio, bool leaf) {
    std::string p = parent == 0 ? "1:" : cls(parent);
    if (run.hfsc) {
        qos_tc(run, {"class", "add", "dev", dev, "parent", p, "classid", cls(n), "hfsc", "sc", "rate",
                        kbit(rate), "ul", "rate", kbit(ceil)});
    } else {
        qos_tc(
            run, {"class", "add", "dev", dev, "parent", p, "classid", cls(n), "htb", "rate", kbit(rate),
                     "ceil", kbit(ceil), "prio", std::to_string(prio), "quantum", std::to_string(run.mtu)});
    }
    if (leaf)
        qos_tc(
            run, {"qdisc", "add", "dev", dev, "parent", cls(n), "handle", std::to_string(n) + ":", run.aqd});
}

void build_tree(QosRun& run, const std::string& dev, int rate) {
    // A root qdisc cannot be added over another ("Exclusivity flag on"),
    // nor an htb root replaced: the old tree goes first.
    qos_tc(run, {"qdisc", "del", "dev", dev, "root"});
    qos_tc(run, {"qdisc", "add", "dev", dev, "root", "handle", "1:", run.hfsc ? "hfsc" : "htb", "default",
                    std::to_string(kDefaultClass)});
    add_class(run, dev, 0, 1, rate, rate, 0, false);
    for (const auto& c : kServiceClasses)
        add_class(run, dev, 1, c.n, static_cast<long>(rate) * c.pct / 100, rate, c.prio, true);
}

// A client number: a rate in kbit/s from 0 to kMaxRate.
bool client_number(int n) { return n >= 0 && n <= kMaxRate; }

bool client_base(int base) { return base >= 200 && base % 10 == 0 && base + 5 <= kMaxClass; }

bool valid_chain(const std::string& name) {
    if (name.empty() || name.size() > 28 || !isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// A protocol name for the layer7 and ndpi matches: letters, digits and
// "_-.()", beginning with a letter or digit.
bool valid_proto_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || !isalnum(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.' && c != '(' && c != ')') return false;
    return true;
}

// The matches of one service item, each a list of words to put between the
// selector of the client and the target: both directions of the ports for
// tcp and udp, or the layer-7, nDPI or ipp2p match.  False (logged) when a
// field does not check.
bool service_matches(QosRun& run, const char* who, const std::string& name, const std::string& kind,
    const std::string& ports, std::vector<QosWords>* out) {
    bool udp = kind.find("udp") != std::string::npos || kind.find("both") != std::string::npos;
    bool tcp = kind.find("tcp") != std::string::npos || kind.find("both") != std::string::npos;
    bool l7 = kind.find("l7") != std::string::npos;
    bool dpi = kind.find("dpi") != std::string::npos;
    bool p2p = kind.find("p2p") != std::string::npos;
    if (!udp && !tcp && !l7 && !dpi && !p2p) {
        kx_loginfo("qos", "%s: service \"%s\" of kind \"%s\" left out: no such kind", who,
            log_safe(name).c_str(), log_safe(kind).c_str());
        return false;
    }
    if (udp || tcp) {
        std::string p = ports;
        if (p.find('-') != std::string::npos) p[p.find('-')] = ':';
        if (!valid_port_range(ports)) {
            kx_loginfo("qos", "%s: service \"%s\" left out: bad ports \"%s\"", who, log_safe(name).c_str(),
                log_safe(ports).c_str());
            return false;
        }
        for (const char* proto : {"udp", "tcp"}) {
            if ((proto[0] == 'u' && !udp) || (proto[0] == 't' && !tcp)) continue;
            out->push_back({"-p", proto, "-m", proto, "--dport", p});
            out->push_back({"-p", proto, "-m", proto, "--sport", p});
        }
    }
    if ((l7 || dpi) && !valid_proto_name(name)) {
        kx_loginfo("qos", "%s: service \"%s\" left out: bad protocol name", who, log_safe(name).c_str());
        return false;
    }
    if (l7) {
        std::string lower;
        for (unsigned char c : name) lower += static_cast<char>(tolower(c));
        qos_insmod(run, "ipt_layer7 xt_layer7");
        out->push_back({"-m", "layer7", "--l7proto", lower});
    }
    if (dpi) {
        qos_insmod(run, "xt_ndpi");
        out->push_back({"-m", "ndpi", "--proto", name});
    }
    if (p2p) {
        const char* option = qos_p2p_option(name);
        if (option) {
            qos_insmod(run, "ipt_ipp2p xt_ipp2p");
            out->push_back({"-p", "tcp", "-m", "ipp2p", std::string("--") + option});
        } else {
            kx_loginfo(
                "qos", "%s: service \"%s\" left out: no peer-to-peer protocol", who, log_safe(name).c_str());
        }
    }
    return !out->empty();
}

// "-A CHAIN SELECTOR -m mark --mark MARK0 MATCH -j MARK --set-mark M" for
// each match of the item.
void add_service_rules(QosRun& run, const char* who, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base,
    const std::vector<std::pair<std::string, QosWords>>& selectors, bool both) {
    int n = qos_level_class(base, level);
    if (!client_base(base) || n < 0) {
        kx_loginfo("qos", "%s: service \"%s\" left out: level %d of client %d names no class", who,
            log_safe(name).c_str(), level, base);
        return;
    }
    std::vector<QosWords> matches;
    if (!service_matches(run, who, name, kind, ports, &matches)) return;
    const std::string mark0 = qos_nfmark(0), mark = qos_nfmark(n);
    for (const auto& [chain, sel] : selectors)
        for (const auto& m : matches) {
            QosWords w = {"-A", chain};
            w.insert(w.end(), sel.begin(), sel.end());
            w.insert(w.end(), {"-m", "mark", "--mark", mark0});
            w.insert(w.end(), m.begin(), m.end());
            w.insert(w.end(), {"-j", "MARK", "--set-mark", mark});
            qos_mangle(run, std::move(w), both);
        }
}

}  // namespace

// ---------------------------------------------------------------- marks
std::string qos_nfmark(int n) {
    if (n < 0 || static_cast<unsigned>(n) > kQosMask) {
        kx_loginfo("qos", "class number %d has no mark: mark 0 used", n);
        n = 0;
    }
    return kx_sprintf("0x%x/0x%x", static_cast<unsigned>(n), kQosMask);
}

std::string get_tcfmark(int n, int which) {
    if (which == 2) return kx_sprintf("0x%x", kQosMask);
    if (n < 0 || static_cast<unsigned>(n) > kQosMask) n = 0;
    return kx_sprintf("0x%x", static_cast<unsigned>(n));
}

std::string get_NFServiceMark(const std::string& chain, int n) {
    // The service that owns the mark in the high nibble, the number in the
    // low one.
    static const char* const services[] = {"FORWARD", "HOTSPOT", "PORTAL", "VPN"};
    unsigned id = 15;
    for (unsigned i = 0; i < std::size(services); i++)
        if (chain == services[i]) id = i + 1;
    unsigned value = ((id << 4) | (static_cast<unsigned>(n) & 0xf)) << kServiceShift;
    return kx_sprintf("0x%x/0x%x", value, kServiceMask);
}

int qos_level_class(int base, int level) {
    if (base == 0) {
        for (const auto& c : kServiceClasses)
            if (c.n == level) return level;
        return -1;
    }
    for (size_t k = 0; k < std::size(kClientLevels); k++)
        if (kClientLevels[k] == level) return base + static_cast<int>(k) + 1;
    return -1;
}

const char* qos_p2p_option(const std::string& name) {
    static const struct {
        const char* name;
        const char* option;
    } map[] = {
        {"applejuice", "apple"},
        {"ares", "ares"},
        {"bearshare", "gnu"},
        {"bittorrent", "bit"},
        {"directconnect", "dc"},
        {"edonkey", "edk"},
        {"gnutella", "gnu"},
        {"kazaa", "kazaa"},
        {"mute", "mute"},
        {"soulseek", "soul"},
        {"waste", "waste"},
        {"winmx", "winmx"},
        {"xdcc", "xdcc"},
    };
    std::string lower;
    for (unsigned char c : name) lower += static_cast<char>(tolower(c));
    for (const auto& m : map)
        if (lower == m.name) return m.option;
    return nullptr;
}

// ---------------------------------------------------------------- class tree
int get_mtu_val() {
    std::string mtu = nvram_safe_get("wan_mtu");
    return valid_decimal(mtu, 576, 9000) ? atoi(mtu.c_str()) : 1500;
}

void init_qos(QosRun& run, const std::string& type, int uplink, int downlink, const std::string& wandev,
    int mtu, const std::string& imq0, const std::string& aqd, const std::string& imq1) {
    run.shaped.clear();
    if (type != "htb" && type != "hfsc") {
        kx_loginfo("qos", "unknown shaper \"%s\": no class tree", log_safe(type).c_str());
        return;
    }
    if (uplink < 1 || uplink > kMaxRate || downlink < 1 || downlink > kMaxRate) {
        kx_loginfo("qos", "link rates %d/%d kbit/s out of range: no class tree", uplink, downlink);
        return;
    }
    run.hfsc = type == "hfsc";
    run.mtu = mtu >= 576 && mtu <= 9000 ? mtu : 1500;
    run.aqd = leaf_discipline(aqd);
    bool lan = !imq1.empty();
    // WAN mode: the uplink on the WAN device, the downlink on the first
    // IMQ device.  LAN mode: the downlink on the first IMQ device, the
    // traffic from the LAN side (to the WAN and between LAN ports) on the
    // second, at the uplink's rate; the WAN device itself is not shaped
    // (its traffic has passed the second device).
    if (!lan && shaped_dev(wandev)) run.shaped.push_back({wandev, uplink, 1});
    if (shaped_dev(imq0)) run.shaped.push_back({imq0, downlink, 2});
    else kx_loginfo("qos", "IMQ device \"%s\" is no interface name: not shaped", log_safe(imq0).c_str());
    if (lan) {
        if (shaped_dev(imq1)) run.shaped.push_back({imq1, uplink, 3});
        else kx_loginfo("qos", "IMQ device \"%s\" is no interface name: not shaped", log_safe(imq1).c_str());
        if (shaped_dev(wandev)) qos_tc(run, {"qdisc", "del", "dev", wandev, "root"});
    }
    for (const auto& s : run.shaped) build_tree(run, s.dev, s.rate);
}

void deinit_qos(QosRun& run, const std::string& wandev, const std::string& imq0, const std::string& imq1) {
    for (const std::string* dev : {&wandev, &imq0, &imq1})
        if (shaped_dev(*dev)) qos_tc(run, {"qdisc", "del", "dev", *dev, "root"});
    run.shaped.clear();
}

void init_ackprio(QosRun& run, const std::string& dev) {
    if (!shaped_dev(dev)) return;
    bool built = false;
    for (const auto& s : run.shaped) built = built || s.dev == dev;
    if (!built) {
        kx_loginfo("qos", "%s has no class tree: no ACK priority", dev.c_str());
        return;
    }
    // Pure TCP ACKs (a 20-byte IP header, a total length below 64, only the
    // ACK flag) and ICMP go to the control class ahead of every mark filter.
    qos_tc(run,
        {"filter", "add", "dev", dev, "parent", "1:", "prio", "1", "protocol", "ip", "u32", "match", "ip",
            "protocol", "6", "0xff", "match", "u8", "0x05", "0x0f", "at", "0", "match", "u16", "0x0000",
            "0xffc0", "at", "2", "match", "u8", "0x10", "0xff", "at", "33", "flowid", cls(100)});
    qos_tc(run, {"filter", "add", "dev", dev, "parent", "1:", "prio", "2", "protocol", "ip", "u32", "match",
                    "ip", "protocol", "1", "0xff", "flowid", cls(100)});
}

// ---------------------------------------------------------------- clients
void add_client_classes(QosRun& run, int base, int n1, int n2, int n3, int n4) {
    if (!client_base(base)) {
        kx_loginfo("qos", "client class %d out of range: client left out", base);
        return;
    }
    if (!client_number(n1) || !client_number(n2) || !client_number(n3) ||
        (n4 != 0 && qos_level_class(0, n4) < 0)) {
        kx_loginfo(
            "qos", "client %d: numbers %d %d %d %d do not check: client left out", base, n1, n2, n3, n4);
        return;
    }
    if (run.shaped.empty()) {
        kx_loginfo("qos", "client %d: no class tree: client left out", base);
        return;
    }
    const int own_level = n4 == 0 ? kDefaultClass : n4;
    for (const auto& s : run.shaped) {
        // The ceiling: number 1 on the uplink, 2 on the downlink, 3 on the
        // LAN side (number 1 when 3 is 0); 0 or above the link: the link.
        long ceil = s.number == 1 ? n1 : s.number == 2 ? n2 : (n3 ? n3 : n1);
        if (ceil == 0 || ceil > s.rate) ceil = s.rate;
        // The guarantee: a twentieth of the ceiling, at least 8 kbit/s.
        long rate = ceil / 20;
        if (rate < 8) rate = ceil < 8 ? ceil : 8;
        add_class(run, s.dev, 1, base, rate, ceil, level_prio(own_level), false);
        for (size_t k = 0; k < std::size(kClientLevels); k++) {
            int level = kClientLevels[k];
            int n = base + static_cast<int>(k) + 1;
            int prio = level == kDefaultClass ? level_prio(own_level) : level_prio(level);
            add_class(run, s.dev, base, n, rate * level_pct(level) / 100, ceil, prio, true);
            qos_tc(run, {"filter", "add", "dev", s.dev, "parent", "1:", "prio", "5", "protocol", "all", "u32",
                            "match", "mark", get_tcfmark(n, 1), get_tcfmark(n, 2), "flowid", cls(n)});
        }
    }
}

void add_client_mac_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& mac) {
    if (!valid_mac(mac)) {
        kx_loginfo("qos", "client MAC \"%s\" does not check: its services left out", log_safe(mac).c_str());
        return;
    }
    add_service_rules(run, "svqos_macs", name, kind, ports, level, base,
        {{"FILTER_IN", {"-m", "mac", "--mac-source", mac}}}, true);
}

void add_client_ip_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& addr) {
    if (!valid_ipv4_net(addr)) {
        kx_loginfo(
            "qos", "client address \"%s\" does not check: its services left out", log_safe(addr).c_str());
        return;
    }
    add_service_rules(run, "svqos_ips", name, kind, ports, level, base,
        {{"FILTER_OUT", {"-s", addr}}, {"FILTER_OUT", {"-d", addr}}, {"FILTER_IN", {"-s", addr}},
            {"FILTER_IN", {"-d", addr}}},
        false);
}

void add_client_dev_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& chain) {
    if (!valid_chain(chain)) {
        kx_loginfo(
            "qos", "device chain \"%s\" does not check: its services left out", log_safe(chain).c_str());
        return;
    }
    add_service_rules(run, "svqos_devs", name, kind, ports, level, base, {{chain, {}}}, true);
}

// ---------------------------------------------------------------- predefined filters
std::vector<QosFilter> get_filters_list() {
    std::vector<QosFilter> list;
    for (const auto& e : service_catalogue()) {
        QosFilter f;
        f.name = e.name;
        static const char* const kinds[] = {"tcp", "udp", "both", "l7", "dpi", "p2p"};
        for (int i = 0; i < 6; i++)
            if (e.kind == kinds[i]) f.proto = i + 1;
        // "first:last" (or "first-last", or one port); anything else 0:0.
        size_t sep = e.port.find_first_of(":-");
        std::string lo = sep == std::string::npos ? e.port : e.port.substr(0, sep);
        std::string hi = sep == std::string::npos ? e.port : e.port.substr(sep + 1);
        if (valid_decimal(lo, 0, 65535) && valid_decimal(hi, 0, 65535)) {
            f.first = atoi(lo.c_str());
            f.last = atoi(hi.c_str());
        }
        list.push_back(std::move(f));
    }
    return list;
}
