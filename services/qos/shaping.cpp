// The shaping rules of a QoS start: the tc filters that map marks to the
// classes, the mangle chains that set those marks (per client MAC, per
// client address, per device, per service, for small TCP control packets),
// the rules that steer traffic into the IMQ devices, and the per-client
// classes and service filters of the library.  Every command goes into the
// run (qos_tc, qos_mangle, qos_mangle_da): nothing runs a process per rule.
//
// The store's lists are read once and checked before anything is written:
// an item with a bad field is left out with a log line and the others
// still apply.  Every pass over the devices walks the same checked list, so
// a left-out item never shifts the class numbers the passes agree on.
#include <cctype>
#include <cstring>

#include "qos/qos.h"
#include "services.h"

namespace {

const char* const kTag = "qos";

// The class numbers of the tree init_qos builds, with the priority of
// their IPv4 and IPv6 tc filters (see docs/qos.md).  The kernel keeps one
// protocol per priority of a parent: the IPv6 filters need their own.
struct ClassFilter {
    int cls;
    int prio4;
    int prio6;
};
const ClassFilter kClassFilters[] = {{100, 12, 22}, {10, 11, 21}, {20, 10, 20}, {30, 9, 19}, {40, 3, 13}};

// The first client's class number and the step between clients.
const int kFirstClient = 210;
const int kClientStep = 10;
// The numbers of a client: three rates in kbit/s (0 for the link's) and a
// level (0 for the default class), as add_client_classes takes them.
const long kMaxRate = 10000000L;
// tc names a class "1:N" with N's decimal digits read as hex: a client's
// classes (base + 1 ... base + 5) stay below 10000.
const int kLastClient = 9990;

// ---------------------------------------------------------------- store lists

// One item of a "|" list: its fields, and whether every field is fit for
// its place (a bad item is left out, logged).
struct Item {
    std::vector<std::string> fields;
    std::string text;  // the item as written, for the log
};

bool starts_number(const std::string& word) {
    size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
    return i < word.size() && isdigit(static_cast<unsigned char>(word[i]));
}

// Reads the items of a list whose items are separated by "|".  kinds has a
// letter per field, 's' a word and 'd' a number; an item takes the next
// words of the text for its fields (as a scan of the item's format would),
// and the next item begins after the next "|" searched from the item's
// second character.  Reading stops at the first item that does not yield
// min_fields fields; a "|" where a trailing optional word would be counts
// as no word.
std::vector<Item> read_list(const std::string& text, const char* kinds, size_t min_fields) {
    std::vector<Item> items;
    size_t pos = 0;
    const size_t want = strlen(kinds);
    while (pos < text.size()) {
        std::vector<std::string> words = split_words(text.substr(pos));
        Item item;
        for (size_t f = 0; f < want && f < words.size(); f++) {
            const std::string& w = words[f];
            if (kinds[f] == 'd' && !starts_number(w)) break;
            if (kinds[f] == 's' && w == "|" && f >= min_fields) break;
            item.fields.push_back(w);
        }
        if (item.fields.size() < min_fields) break;
        size_t bar = text.find('|', pos + 1);
        item.text = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        items.push_back(item);
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return items;
}

void refuse(const char* key, const Item& item, const char* why) {
    std::string shown = item.text;
    while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    kx_loginfo(kTag, "%s: item \"%s\" left out: %s", key, log_safe(shown).c_str(), why);
}

// A service name as the rules and the library take it: a word of letters,
// digits and "._+-", not beginning with "-" (it stands after an option).
bool valid_service_name(const std::string& name) {
    if (name.empty() || name.size() > 31 || name[0] == '-') return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr("._+-", c)) return false;
    return true;
}

const char* const kKinds[] = {"tcp", "udp", "both", "l7", "dpi", "p2p"};

// A kind: lower-case letters and digits holding one of the kind words.
bool valid_kind(const std::string& kind) {
    if (kind.empty() || kind.size() > 31) return false;
    for (char c : kind)
        if (!islower(static_cast<unsigned char>(c)) && !isdigit(static_cast<unsigned char>(c))) return false;
    for (const char* k : kKinds)
        if (kind.find(k) != std::string::npos) return true;
    return false;
}

// A service level: one of the service classes of the tree.
bool valid_level(const std::string& text) {
    return valid_decimal(text, 1, 100) && qos_level_class(0, atoi(text.c_str())) > 0;
}

// The port range of a service item, "first:last"; "0:0" stands for none
// (a layer-7, DPI or peer-to-peer service).
bool service_ports_ok(const std::string& ports) {
    return ports == "0:0" || (valid_port_range(ports) && ports.find('-') == std::string::npos);
}

struct Service {
    std::string name, kind, ports;
    int level = 0;
};

struct Client {
    std::string id;  // MAC address, address or network, device
    int n[4] = {0, 0, 0, 0};
    std::string service;  // devices: the service named, "" for none
    int base = 0;         // devices: the class number of the second pass
};

// The four numbers of a client at the given fields: nullptr, or why they
// do not check (a rate that is no plain number up to 10 Gbit/s, a level
// that names no class).
const char* read_numbers(const Item& item, const size_t (&at)[4], Client* c) {
    for (int i = 0; i < 4; i++) {
        const std::string& f = item.fields[at[i]];
        if (!valid_decimal(f, 0, kMaxRate)) return "not a number";
        if (i == 3 && f != "0" && !valid_level(f)) return "not a service level";
        c->n[i] = atoi(f.c_str());
    }
    return nullptr;
}
std::vector<Service> read_services() {
    std::vector<Service> out;
    for (const Item& item : read_list(nvram_safe_get("svqos_svcs"), "sssd", 4)) {
        const auto& f = item.fields;
        if (!valid_service_name(f[0])) refuse("svqos_svcs", item, "not a service name");
        else if (!valid_kind(f[1])) refuse("svqos_svcs", item, "not a kind of service");
        else if (!service_ports_ok(f[2])) refuse("svqos_svcs", item, "not a port range");
        else if (!valid_level(f[3])) refuse("svqos_svcs", item, "not a service level");
        else out.push_back({f[0], f[1], f[2], atoi(f[3].c_str())});
    }
    return out;
}

std::vector<Client> read_mac_clients() {
    std::vector<Client> out;
    for (const Item& item : read_list(nvram_safe_get("svqos_macs"), "sddsdd", 6)) {
        Client c;
        c.id = item.fields[0];
        if (!valid_mac(c.id)) refuse("svqos_macs", item, "not a MAC address");
        else if (const char* why = read_numbers(item, {1, 2, 4, 5}, &c)) refuse("svqos_macs", item, why);
        else out.push_back(c);
    }
    return out;
}

std::vector<Client> read_ip_clients() {
    std::vector<Client> out;
    for (const Item& item : read_list(nvram_safe_get("svqos_ips"), "sdddd", 5)) {
        Client c;
        c.id = item.fields[0];
        if (!valid_ipv4_net(c.id)) refuse("svqos_ips", item, "not an address or network");
        else if (const char* why = read_numbers(item, {1, 2, 3, 4}, &c)) refuse("svqos_ips", item, why);
        else out.push_back(c);
    }
    return out;
}

std::vector<Client> read_devices() {
    std::vector<Client> out;
    for (const Item& item : read_list(nvram_safe_get("svqos_devs"), "sdddds", 5)) {
        Client c;
        c.id = item.fields[0];
        if (item.fields.size() > 5 && item.fields[5] != "none") c.service = item.fields[5];
        if (!valid_ifname(c.id)) refuse("svqos_devs", item, "not an interface name");
        else if (const char* why = read_numbers(item, {1, 2, 3, 4}, &c)) refuse("svqos_devs", item, why);
        else if (!c.service.empty() && !valid_service_name(c.service))
            refuse("svqos_devs", item, "not a service name");
        else if (!c.service.empty() && !valid_level(item.fields[4]))
            refuse("svqos_devs", item, "not a service level");
        else out.push_back(c);
    }
    return out;
}

// The control packets: TCP flag names and ICMP.
std::vector<std::string> read_packets() {
    static const char* const flags[] = {"SYN", "ACK", "FIN", "RST", "URG", "PSH", "ALL", "NONE", "ICMP"};
    std::vector<std::string> out;
    for (const Item& item : read_list(nvram_safe_get("svqos_pkts"), "s", 1)) {
        bool known = false;
        for (const char* f : flags) known = known || item.fields[0] == f;
        if (known) out.push_back(item.fields[0]);
        else refuse("svqos_pkts", item, "not a TCP flag or ICMP");
    }
    return out;
}

// The class numbers run out after kLastClient: the clients past it (MAC
// clients first, then addresses, then devices) are left out with a log
// line, so that no rule marks traffic for a class that is not built.
void limit_clients(std::vector<Client>& list, size_t* room, const char* key) {
    if (list.size() <= *room) {
        *room -= list.size();
        return;
    }
    kx_loginfo(kTag, "%s: %zu clients left out: no class numbers left", key, list.size() - *room);
    list.resize(*room);
    *room = 0;
}

// ---------------------------------------------------------------- rules

// A mangle rule "-A CHAIN WORDS...".
void append(QosRun& run, const std::string& chain, QosWords words, bool both = true) {
    words.insert(words.begin(), {"-A", chain});
    qos_mangle(run, std::move(words), both);
}

// The delete-then-add of a rule that may be loaded already.
void hook(QosRun& run, const std::string& chain, QosWords words, bool both = true) {
    words.insert(words.begin(), chain);
    qos_mangle_da(run, "-A", std::move(words), both);
}

void new_chain(QosRun& run, const std::string& chain) {
    for (const char* op : {"-F", "-X", "-N"}) qos_mangle(run, {op, chain});
}

QosWords set_mark(const std::string& mark) { return {"-j", "MARK", "--set-mark", mark}; }

QosWords concat(QosWords a, const QosWords& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Step 3: the filters that map the marks of the service classes to their
// classes on one device.
void class_filters(QosRun& run, const std::string& dev) {
    for (const char* proto : {"ip", "ipv6"}) {
        bool v6 = proto[2] == 'v';
        if (v6 && !run.v6) break;
        for (const ClassFilter& c : kClassFilters)
            qos_tc(run,
                {"filter", "add", "dev", dev, "protocol", proto, "parent", "1:", "prio",
                    std::to_string(v6 ? c.prio6 : c.prio4), "u32", "match", "mark", get_tcfmark(c.cls, 1),
                    get_tcfmark(c.cls, 2), "flowid", "1:" + std::to_string(c.cls)});
    }
}

// Some interface is a wireless client bridge ("wet").
bool wet_interface() {
    for (const std::string& name : split_words(getIfList()))
        if (nvram_match(name + "_mode", "wet")) return true;
    return false;
}

QosWords imq(int n) { return {"-j", "IMQ", "--todev", std::to_string(n)}; }

// Step 5: the rules that steer traffic into the IMQ devices.
void imq_steering(QosRun& run, const std::string& w) {
    if (!run.lan_mode) {
        if (w.empty()) return;
        hook(run, "INPUT", concat({"-i", w}, imq(0)));
        hook(run, "FORWARD", concat({"-i", w}, imq(0)));
        return;
    }
    if (wet_interface() || nvram_match("wan_proto", "disabled")) {
        hook(run, "INPUT", imq(1));
        hook(run, "FORWARD", imq(1));
        return;
    }
    if (w.empty()) return;
    hook(run, "INPUT", concat({"-i", w}, imq(0)));
    hook(run, "FORWARD", concat({"-i", w}, imq(0)));
    hook(run, "INPUT", concat({"!", "-i", w}, imq(1)));
    hook(run, "FORWARD", concat({"!", "-i", w, "!", "-o", w}, imq(1)));
}

std::string in_chain(const Client& d) { return "FILTER_" + d.id + "_IN"; }
std::string out_chain(const Client& d) { return "FILTER_" + d.id + "_OUT"; }

// Takes a bridged device down while its rules change; start_qos brings it
// up again.  A mac80211 interface is left as it is.
void take_down(QosRun& run, const std::string& dev) {
    if (is_mac80211(dev)) return;
    if (ifconfig(dev, 0) != 0) {
        kx_loginfo(kTag, "%s: cannot bring it down: %s", dev.c_str(), strerror(errno));
        return;
    }
    for (const std::string& n : run.taken_down)
        if (n == dev) return;
    run.taken_down.push_back(dev);
}

// Step 9: the chains of the devices and the jumps into them.
void device_chains(QosRun& run, const std::vector<Client>& devs) {
    for (const Client& d : devs) {
        const std::string& x = d.id;
        new_chain(run, in_chain(d));
        new_chain(run, out_chain(d));
        const bool bridged = nvram_match(x + "_bridged", "1");
        if (run.lan_mode) {
            if (bridged) {
                take_down(run, x);
                hook(run, "INPUT", concat({"-m", "physdev", "--physdev-in", x}, imq(0)));
                hook(run, "FORWARD", concat({"-m", "physdev", "--physdev-in", x}, imq(0)));
            } else {
                // Deleted first as well, so that a second start leaves one copy.
                hook(run, "INPUT", concat({"-i", x}, imq(0)));
                hook(run, "FORWARD", concat({"-i", x}, imq(0)));
            }
        }
        if (bridged) {
            take_down(run, x);
            hook(run, "FILTER_IN", {"-m", "physdev", "--physdev-in", x, "-j", in_chain(d)});
            // As iptables-save prints it (the delete compares the text).
            hook(run, "FILTER_OUT",
                {"-m", "physdev", "--physdev-out", x, "--physdev-is-bridged", "-j", out_chain(d)});
        } else {
            hook(run, "FILTER_IN", {"-i", x, "-j", in_chain(d)});
            hook(run, "FILTER_OUT", {"-o", x, "-j", out_chain(d)});
        }
    }
}

// The kind word of a protocol number of the predefined filters, "" when it
// has none.
const char* kind_of(int proto) { return proto >= 1 && proto <= 6 ? kKinds[proto - 1] : ""; }

// Step 10, for a device naming a service: the predefined filter of that
// name, for both of the device's chains.
void device_service(QosRun& run, const Client& d, const std::vector<QosFilter>& filters) {
    const QosFilter* found = nullptr;
    for (const QosFilter& f : filters)
        if (f.name == d.service) {
            found = &f;
            break;
        }
    if (!found) {
        kx_loginfo(
            kTag, "svqos_devs: %s: no service called %s: no service filter", d.id.c_str(), d.service.c_str());
        return;
    }
    const char* kind = kind_of(found->proto);
    if (!*kind || found->first < 0 || found->last > 65535 || found->first > found->last) {
        kx_loginfo(kTag, "svqos_devs: %s: service %s has no kind or port range: no service filter",
            d.id.c_str(), d.service.c_str());
        return;
    }
    const std::string ports = std::to_string(found->first) + ":" + std::to_string(found->last);
    for (const std::string& chain : {in_chain(d), out_chain(d)})
        add_client_dev_srvfilter(run, found->name, kind, ports, d.n[3], d.base, chain);
}

// Step 15: the rules of one service item in SVQOS_SVCS.
void service_rules(QosRun& run, const Service& s) {
    const QosWords mark = set_mark(qos_nfmark(s.level));
    const std::string& k = s.kind;
    const bool both = k.find("both") != std::string::npos;
    for (const char* proto : {"udp", "tcp"}) {
        if (!both && k.find(proto) == std::string::npos) continue;
        for (const char* dir : {"--dport", "--sport"})
            append(run, "SVQOS_SVCS", concat({"-p", proto, "-m", proto, dir, s.ports}, mark));
    }
    if (k.find("l7") != std::string::npos) {
        qos_insmod(run, "ipt_layer7 xt_layer7");
        append(run, "SVQOS_SVCS", concat({"-m", "layer7", "--l7proto", s.name}, mark));
    }
    if (k.find("dpi") != std::string::npos) {
        qos_insmod(run, "xt_ndpi");
        append(run, "SVQOS_SVCS", concat({"-m", "ndpi", "--proto", s.name}, mark));
    }
    if (k.find("p2p") != std::string::npos) {
        const char* p2p = qos_p2p_option(s.name);
        if (!p2p) {
            kx_loginfo(kTag, "svqos_svcs: %s is no peer-to-peer protocol ipp2p knows", s.name.c_str());
            return;
        }
        const std::string opt = p2p;
        qos_insmod(run, "ipt_ipp2p xt_ipp2p");
        append(run, "SVQOS_SVCS", concat({"-p", "tcp", "-m", "ipp2p", "--" + opt}, mark));
        if (opt == "bit") {
            append(run, "SVQOS_SVCS",
                concat({"-m", "length", "--length", "0:550", "-m", "layer7", "--l7proto", "bt"}, mark));
            append(run, "SVQOS_SVCS", concat({"-m", "layer7", "--l7proto", "bt2"}, mark));
        }
    }
}

// A rule for IPv6 only, where its IPv4 twin differs (qos_mangle twins a
// rule word for word).
void mangle6_only(QosRun& run, QosWords words) {
    if (!run.v6) return;
    for (const std::string& w : words)
        if (!qos_word_ok(w)) return;
    if (!run.per_rule) {
        run.mangle6.push_back(std::move(words));
        return;
    }
    words.insert(words.begin(), {"ip6tables", "-t", "mangle"});
    eval_argv(words);
}

// Step 17: small TCP packets with the listed flags, and ICMP, go straight
// to the top class.  ICMPv6 is the IPv6 twin of ICMP.
void control_packets(QosRun& run, const std::vector<std::string>& pkts) {
    const QosWords top = {"-j", "CLASSIFY", "--set-class", "1:100"};
    for (const std::string& f : pkts) {
        if (f == "ICMP") {
            append(run, "FILTER_OUT", concat({"-p", "icmp"}, top), false);
            if (run.v6) mangle6_only(run, concat({"-A", "FILTER_OUT", "-p", "icmpv6"}, top));
        } else {
            append(run, "FILTER_OUT",
                concat({"-p", "tcp", "-m", "tcp", "--tcp-flags", f, f, "-m", "length", "--length", "0:64"},
                    top));
        }
    }
}

}  // namespace

void write_shaping_rules(QosRun& run) {
    const std::string& w = run.wan;
    const std::string mark0 = qos_nfmark(0);
    const std::vector<Service> services = read_services();
    std::vector<Client> macs = read_mac_clients();
    std::vector<Client> ips = read_ip_clients();
    std::vector<Client> devs = read_devices();
    size_t room = (kLastClient - kFirstClient) / kClientStep + 1;
    limit_clients(macs, &room, "svqos_macs");
    limit_clients(ips, &room, "svqos_ips");
    limit_clients(devs, &room, "svqos_devs");
    const std::vector<std::string> pkts = read_packets();

    // 1. Modules; in LAN mode bridged traffic passes the tables too.
    qos_insmod(run, "ipt_mark xt_mark ipt_CONNMARK xt_CONNMARK ipt_mac xt_mac");
    if (run.lan_mode) {
        for (const char* f : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                 "bridge/bridge-nf-call-iptables"})
            writeprocsysnet(f, "1");
        qos_insmod(run, "ebtables");
    }
    // 2. The filters of an earlier start.
    if (!w.empty()) qos_tc(run, {"filter", "del", "dev", w});
    qos_tc(run, {"filter", "del", "dev", "imq0"});
    qos_tc(run, {"filter", "del", "dev", "imq1"});
    // 3. Class filters on each shaped device.
    if (!run.lan_mode && !w.empty() && ifexists(w)) {
        class_filters(run, w);
        init_ackprio(run, w);
    }
    class_filters(run, "imq0");
    if (run.lan_mode) class_filters(run, "imq1");
    // 4. Base chains and their hooks.
    for (const char* chain : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"}) new_chain(run, chain);
    append(run, "FILTER_OUT", {"-j", "CONNMARK", "--restore-mark"});
    append(run, "FILTER_IN", {"-j", "CONNMARK", "--restore-mark"});
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    qos_mangle_da(run, "-I", {"POSTROUTING", "-j", "FILTER_OUT"});
    // 5. IMQ steering.
    imq_steering(run, w);
    // 6. to 8. The clients by MAC address, then by address.
    qos_insmod(run, "xt_physdev");
    int base = kFirstClient;
    std::string macs_text, ips_text;
    for (const Client& c : macs) {
        macs_text += c.id + "\n";
        add_client_classes(run, base, c.n[0], c.n[1], c.n[2], c.n[3]);
        for (const Service& s : services)
            add_client_mac_srvfilter(run, s.name, s.kind, s.ports, s.level, base, c.id);
        append(run, "FILTER_IN",
            concat({"-m", "mac", "--mac-source", c.id, "-m", "mark", "--mark", mark0},
                set_mark(qos_nfmark(base + 3))));
        base += kClientStep;
    }
    for (const Client& c : ips) {
        ips_text += c.id + "\n";
        add_client_classes(run, base, c.n[0], c.n[1], c.n[2], c.n[3]);
        for (const Service& s : services)
            add_client_ip_srvfilter(run, s.name, s.kind, s.ports, s.level, base, c.id);
        const QosWords rule = concat({"-m", "mark", "--mark", mark0}, set_mark(qos_nfmark(base + 3)));
        for (const char* chain : {"FILTER_OUT", "FILTER_IN"})
            for (const char* dir : {"-s", "-d"}) append(run, chain, concat({dir, c.id}, rule), false);
        base += kClientStep;
    }
    // 9. to 11. The devices: their chains, their classes and service
    // filters, their default marks.
    device_chains(run, devs);
    const std::vector<QosFilter> filters = get_filters_list();
    for (Client& d : devs) {
        d.base = base;
        add_client_classes(run, base, d.n[0], d.n[1], d.n[2], d.n[3]);
        if (!d.service.empty()) device_service(run, d, filters);
        else
            for (const Service& s : services)
                for (const std::string& chain : {in_chain(d), out_chain(d)})
                    add_client_dev_srvfilter(run, s.name, s.kind, s.ports, s.level, base, chain);
        base += kClientStep;
    }
    for (const Client& d : devs) {
        if (d.service.empty())
            for (const std::string& chain : {in_chain(d), out_chain(d)})
                hook(run, chain, concat({"-m", "mark", "--mark", mark0}, set_mark(qos_nfmark(d.base + 3))));
        hook(run, in_chain(d), {"-j", "RETURN"});
        hook(run, out_chain(d), {"-j", "RETURN"});
    }
    // 12. The client lists, whole.
    write_file_logged(kTag, "/tmp/aqos_macs", macs_text);
    write_file_logged(kTag, "/tmp/aqos_ips", ips_text);
    // 13. NAT loopback: traffic from inside to the WAN address.
    const std::string wan_addr = get_wan_ipaddr();
    if (!w.empty() && ifexists(w) && w != "wwan0" && wanactive(wan_addr) &&
        (nvram_matchi("block_loopback", 0) || nvram_match("filter", "off"))) {
        // Deleted, then added: a start of its own after a firewall build
        // finds the copies of the last start.  Written as iptables-save
        // prints them, so that the loaded copies are found.
        hook(run, "PREROUTING",
            {"-d", wan_addr + "/32", "!", "-i", w, "-j", "MARK", "--set-xmark",
                get_NFServiceMark("FORWARD", 1)},
            false);
        hook(run, "PREROUTING",
            {"-j", "CONNMARK", "--save-mark", "--nfmask", "0xffffffff", "--ctmask", "0xffffffff"});
    }
    // 14. OSPF packets stay unclassified.
    if (nvram_match("wk_mode", "ospf")) append(run, "FILTER_OUT", concat({"-p", "ospf"}, set_mark(mark0)));
    // 15. The services.
    for (const Service& s : services) service_rules(run, s);
    // 16. Unclassified packets go through the services; the mark is kept
    // with the connection.
    append(run, "FILTER_IN", {"-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    append(run, "FILTER_IN", {"-j", "CONNMARK", "--save-mark"});
    append(run, "FILTER_IN", {"-j", "RETURN"});
    append(run, "FILTER_OUT", {"-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    // 17. Control packets.
    control_packets(run, pkts);
    // 18.
    append(run, "FILTER_OUT", {"-j", "CONNMARK", "--save-mark"});
    append(run, "FILTER_OUT", {"-j", "RETURN"});
    append(run, "SVQOS_SVCS", {"-j", "RETURN"});
}
