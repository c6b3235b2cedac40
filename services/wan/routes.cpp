// Routes and policy routing that do not come from a link: the default
// route, the user's static routes (static_route), the policy rules
// (pbr_rule), the route scripts the DHCP clients leave, the tables of the
// two-radio dual link, and the VPN client's table 10.
//
// Every route and rule runs as an argument vector of `ip` (or `route`),
// never through the shell, and each field of an entry is checked first:
// an entry with a bad field is left out with a log line naming it, the
// others are applied.
#include <string>
#include <vector>

#include "services.h"
#include "wan/wan.h"

namespace {

const char* const kTag = "routes";

std::string command_text(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& w : argv) s += (s.empty() ? "" : " ") + w;
    return s;
}

int run_logged(const std::vector<std::string>& argv) {
    kx_debug(0, "%s\n", command_text(argv).c_str());
    return eval_argv(argv);
}

void replace_default(const std::string& gw) {
    eval_va("route", "del", "default");
    eval_va("route", "add", "default", "gw", gw);
}

bool one_of(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

// A number as ip reads one: decimal, or hexadecimal with "0x".  Counted in
// 64 bits: a limit of 2^32 - 1 (table numbers, marks) is no long on a
// 32-bit board.
bool ip_number(const std::string& v, unsigned long max) {
    if (startswith(v, "0x")) {
        std::string d = v.substr(2);
        if (!valid_hex(d) || d.size() > 8) return false;
        return std::stoull(d, nullptr, 16) <= max;
    }
    if (v.empty() || v.size() > 10) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return std::stoull(v, nullptr, 10) <= max;
}

bool pair_of(const std::string& v, unsigned long max) {
    size_t slash = v.find('/');
    if (slash == std::string::npos) return ip_number(v, max);
    return ip_number(v.substr(0, slash), max) && ip_number(v.substr(slash + 1), max);
}

bool port_or_range(const std::string& v) {
    size_t dash = v.find('-');
    long lo = 0, hi = 0;
    if (dash == std::string::npos) return valid_decimal(v, 0, 65535);
    return decimal_value(v.substr(0, dash), 0, 65535, &lo) &&
           decimal_value(v.substr(dash + 1), 0, 65535, &hi) && lo <= hi;
}

bool table_word(const std::string& v) {
    return one_of(v, {"main", "default", "local"}) || (ip_number(v, 0xffffffffUL) && v != "0" && v != "0x0");
}

bool address_selector(const std::string& v) {
    return one_of(v, {"all", "any", "default", "0/0"}) || valid_ipv4_net(v);
}

bool word_of(const std::string& v) {
    if (v.empty() || v.size() > 20 || v[0] == '-') return false;
    return v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

// ---------------------------------------------------------------- static routes
// Field numbers of a static_route entry.
enum { kDest = 0, kMask, kGateway, kMetric, kIface, kUnused, kBits, kSrc, kScope, kTable, kMtu, kAdvmss };

std::string field(const std::string& entry, int n, bool* present = nullptr) {
    std::string f;
    bool ok = getentrybyidx(&f, entry, n);
    if (present) *present = ok && !f.empty();
    return f;
}

bool hex_bits(const std::string& text, unsigned long* bits) {
    std::string d = startswith(text, "0x") ? text.substr(2) : text;
    if (d.empty()) {
        *bits = 0;
        return true;
    }
    if (!valid_hex(d) || d.size() > 8) return false;
    *bits = std::stoul(d, nullptr, 16);
    return true;
}

void refuse(const char* key, const std::string& entry, const char* why) {
    kx_loginfo(kTag, "%s entry %s: %s; left out\n", key, log_safe(entry, 96).c_str(), why);
}

void static_route(const std::string& entry) {
    const char* key = "static_route";
    bool have[5];
    std::string dest = field(entry, kDest, &have[0]), mask = field(entry, kMask, &have[1]);
    std::string gw = field(entry, kGateway, &have[2]), metric = field(entry, kMetric, &have[3]);
    std::string iface = field(entry, kIface, &have[4]);
    for (bool h : have)
        if (!h) return refuse(key, entry, "incomplete");
    if (!valid_ipv4(dest) || !valid_netmask(mask) || !valid_ipv4(gw))
        return refuse(key, entry, "bad destination, netmask or gateway");
    if (!valid_decimal(metric, 0, 2147483647L)) return refuse(key, entry, "bad metric");
    if (iface != "any" && !valid_ifname(iface)) return refuse(key, entry, "bad interface");
    unsigned long bits = 0;
    if (!hex_bits(field(entry, kBits), &bits)) return refuse(key, entry, "bad option bits");

    int len = getmask(mask);
    uint32_t d = 0, m = 0;
    sys_parse_ipv4(dest, &d);
    sys_parse_ipv4(mask, &m);
    if ((d & ~m) != 0) return refuse(key, entry, "destination has host bits beyond its netmask");

    std::vector<std::string> argv{"ip", "route", "add", "to", dest + "/" + std::to_string(len)};
    if (gw != "0.0.0.0") argv.insert(argv.end(), {"via", gw});
    if (iface != "any") argv.insert(argv.end(), {"dev", iface});
    if (metric != "0") argv.insert(argv.end(), {"metric", metric});
    struct Opt {
        unsigned long bit;
        int field;
        const char* word;
        bool (*ok)(const std::string&);
    };
    static const Opt opts[] = {
        {0x1, kSrc, "src", [](const std::string& v) { return valid_ipv4(v); }},
        {0x2, kScope, "scope",
            [](const std::string& v) {
                return one_of(v, {"host", "link", "global", "site", "nowhere", "universe"}) ||
                       valid_decimal(v, 0, 255);
            }},
        {0x4, kTable, "table", table_word},
        {0x8, kMtu, "mtu", [](const std::string& v) { return valid_decimal(v, 68, 65535); }},
        {0x10, kAdvmss, "advmss", [](const std::string& v) { return valid_decimal(v, 1, 65535); }},
    };
    for (const auto& o : opts) {
        bool present = false;
        std::string v = field(entry, o.field, &present);
        if (!(bits & o.bit) || !present) continue;
        if (!o.ok(v)) return refuse(key, entry, o.word);
        argv.insert(argv.end(), {o.word, v});
    }
    if (dest == "0.0.0.0") {
        if (gw == "0.0.0.0") return;
        if (!(bits & 0x4)) replace_default(gw);
    }
    run_logged(argv);
}

// ---------------------------------------------------------------- policy rules
struct RuleField {
    unsigned long bit;
    int field;
    const char* word;
    bool (*ok)(const std::string&);
    bool selects;  // a match that no rule of the system has
};
const RuleField kRuleFields[] = {
    {0x2, 1, "from", address_selector, true},
    {0x4, 2, "to", address_selector, true},
    {0x8, 3, "priority", [](const std::string& v) { return ip_number(v, 0xffffffffUL); }, false},
    {0x10, 4, "tos", [](const std::string& v) { return ip_number(v, 255); }, true},
    {0x20, 5, "fwmark", [](const std::string& v) { return pair_of(v, 0xffffffffUL); }, true},
    {0x40, 6, "realms", [](const std::string& v) { return pair_of(v, 0xffff); }, false},
    {0x80, 7, "table", table_word, false},
    {0x100, 8, "suppress_prefixlength", [](const std::string& v) { return valid_decimal(v, 0, 128); }, false},
    {0x200, 9, "iif", [](const std::string& v) { return valid_ifname(v); }, true},
    {0x8000, 15, "oif", [](const std::string& v) { return valid_ifname(v); }, true},
    {0x400, 10, "nat", [](const std::string& v) { return valid_ipv4(v); }, false},
    {0x800, 11, "type",
        [](const std::string& v) {
            return one_of(v, {"unicast", "blackhole", "unreachable", "prohibit", "nat"});
        },
        false},
    {0x1000, 12, "ipproto", [](const std::string& v) { return word_of(v); }, true},
    {0x2000, 13, "sport", port_or_range, true},
    {0x4000, 14, "dport", port_or_range, true},
};

// The options of one entry; false when a field is refused.  *selects
// tells whether the entry names anything that tells its rule from the
// system's own ("0: from all lookup local", "32766: from all lookup main",
// "32767: from all lookup default").
bool rule_options(const std::string& entry, std::vector<std::string>* opts, bool* selects) {
    unsigned long bits = 0;
    *selects = false;
    if (!hex_bits(field(entry, 0), &bits)) {
        refuse("pbr_rule", entry, "bad option bits");
        return false;
    }
    if (bits & 0x1) opts->push_back("not");
    for (const auto& f : kRuleFields) {
        bool present = false;
        std::string v = field(entry, f.field, &present);
        if (!(bits & f.bit) || !present) continue;
        if (!f.ok(v)) {
            refuse("pbr_rule", entry, f.word);
            return false;
        }
        opts->insert(opts->end(), {f.word, v});
        bool all = (f.field == 1 || f.field == 2) && one_of(v, {"all", "any", "default", "0/0", "0.0.0.0/0"});
        bool system_prio = f.field == 3 && one_of(v, {"0", "32766", "32767"});
        if ((f.selects && !all) || (f.field == 3 && !system_prio)) *selects = true;
    }
    return true;
}

}  // namespace

void apply_policy_rules(const std::string& action, const std::string& list) {
    if (action != "add" && action != "del") return;
    for (const auto& entry : split_words(list)) {
        std::vector<std::string> opts;
        bool selects = false;
        if (!rule_options(entry, &opts, &selects) || opts.empty()) continue;
        std::vector<std::string> del{"ip", "rule", "del"}, cmd{"ip", "rule", action};
        del.insert(del.end(), opts.begin(), opts.end());
        cmd.insert(cmd.end(), opts.begin(), opts.end());
        // A deletion that names nothing but what the system's own rules
        // also match would take one of those away (and with the local
        // rule, all routing of the router).
        if (!selects) {
            if (action == "del") {
                refuse("pbr_rule", entry, "deletion without a selector");
                continue;
            }
        } else if (action == "add") {
            kx_debug(0, "%s\n", command_text(del).c_str());
            eval_argv_silence(del);  // not there the first time
        }
        run_logged(cmd);
    }
}

int start_set_routes() {
    std::string lan_gw = nvram_safe_get("lan_gateway");
    if (!lan_gw.empty() && lan_gw != "0.0.0.0") {
        if (valid_ipv4(lan_gw)) replace_default(lan_gw);
        else kx_loginfo(kTag, "lan_gateway %s is no address; passed over\n", log_safe(lan_gw).c_str());
    }
    std::string proto = nvram_safe_get("wan_proto");
    const char* gw_key = proto == "pptp" ? "pptp_get_ip" : proto == "l2tp" ? "l2tp_get_ip" : "wan_gateway";
    // A DHCP lease may name several routers: the first one is the gateway.
    auto gws = split_words(nvram_safe_get(gw_key));
    std::string gw = gws.empty() ? "" : gws[0];
    if (!gw.empty() && gw != "0.0.0.0" && proto != "disabled") {
        if (valid_ipv4(gw)) replace_default(gw);
        else kx_loginfo(kTag, "%s %s is no address; passed over\n", gw_key, log_safe(gw).c_str());
    }

    for (const auto& entry : split_words(nvram_safe_get("static_route"))) static_route(entry);

    std::string old;
    if (sys_read_file("/tmp/pbr_old", &old) && !old.empty()) apply_policy_rules("del", old);
    sys_unlink("/tmp/pbr_old");
    apply_policy_rules("add", nvram_safe_get("pbr_rule"));

    if (f_exists("/tmp/tvrouting")) eval_va("sh", "/tmp/tvrouting");
    if (f_exists("/tmp/udhcpstaticroutes")) eval_va("sh", "/tmp/udhcpstaticroutes");
    return 0;
}

namespace {

// The subnet route and default route of one radio in its table; left out
// (logged) when a setting of the radio is not an address.
void radio_table(const char* radio, const char* table) {
    std::string ip = nvram_nget("%s_ipaddr", radio), mask = nvram_nget("%s_netmask", radio);
    std::string parent = nvram_nget("%s_duallink_parent", radio);
    if (!valid_ipv4(ip) || !valid_netmask(mask) || !valid_ipv4(parent)) {
        kx_loginfo(kTag, "%s: address, netmask or dual link parent is no address; table %s left empty\n",
            radio, table);
        return;
    }
    uint32_t a = 0, m = 0;
    sys_parse_ipv4(ip, &a);
    sys_parse_ipv4(mask, &m);
    uint32_t n = a & m;
    std::string net =
        kx_sprintf("%u.%u.%u.%u/%d", n >> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, getmask(mask));
    run_logged({"ip", "route", "add", net, "dev", radio, "src", ip, "table", table});
    run_logged({"ip", "route", "add", "default", "via", parent, "table", table});
}

const std::vector<std::string> kDualMark{"PREROUTING", "-i", "br0", "-j", "MARK", "--set-mark", "1"};

}  // namespace

// The dual link sends what comes from the LAN through one radio (the
// master's wlan1, the slave's wlan0) by a mark and a rule.  Only the dual
// link's own rule and mark rule are taken out before they are put back:
// the firewall's and QoS's marks in the mangle table stay.
int start_duallink() {
    std::string mode = nvram_safe_get("duallink");
    if (mode != "master" && mode != "slave") return 0;
    const char* own = mode == "master" ? "200" : "100";
    run_logged({"ip", "route", "flush", "table", "100"});
    run_logged({"ip", "route", "flush", "table", "200"});
    for (int i = 0; i < 10; i++)
        if (eval_argv_silence({"ip", "rule", "del", "fwmark", "1", "table", own}) != 0) break;
    std::vector<std::string> del{"iptables", "-t", "mangle", "-D"}, add{"iptables", "-t", "mangle", "-A"};
    del.insert(del.end(), kDualMark.begin(), kDualMark.end());
    add.insert(add.end(), kDualMark.begin(), kDualMark.end());
    for (int i = 0; i < 10; i++)
        if (eval_argv_silence(del) != 0) break;
    radio_table("wlan0", "100");
    radio_table("wlan1", "200");
    run_logged(add);
    run_logged({"ip", "rule", "add", "fwmark", "1", "table", own});
    return 0;
}

// At most 1000 deletions: a rule that keeps coming back never holds the
// caller.
void flush_policy_table10() {
    eval_va("ip", "route", "flush", "table", "10");
    for (int i = 0; i < 1000; i++)
        if (eval_argv_silence({"ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", "10"}) != 0)
            break;
}
