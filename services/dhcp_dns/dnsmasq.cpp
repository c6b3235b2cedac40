// dnsmasq, the LAN's resolver and DHCP server, and the hosts file.
//
// Every store value that reaches /tmp/dnsmasq.conf or /tmp/hosts is checked
// first (interface names, addresses, host names, numbers) and must be one
// line: a refused value is logged with its key and left out, the rest of
// the file is still written.  The one place where the user writes whole
// lines, dnsmasq_options, is checked line by line against the options that
// run programs or name files (kRefusedOptions).  Files are written whole.
#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "dhcp_dns/dhcp_dns.h"
#include "dhcp_dns/dhcp_dns_internal.h"
#include "services.h"

namespace {

const char* const kTag = "dnsmasq";
const char* const kConf = "/tmp/dnsmasq.conf";
const char* const kHosts = "/tmp/hosts";

// Options of dnsmasq_options that would let a line run a program, read or
// write a file of its choosing, change the user dnsmasq runs as, or serve
// files (TFTP): such a line is refused.  Names as dnsmasq's configuration
// file knows them (exact, case-sensitive); every "tftp-" option too.
const char* const kRefusedOptions[] = {
    "addn-hosts",
    "conf-dir",
    "conf-file",
    "conf-script",
    "dhcp-hostsdir",
    "dhcp-hostsfile",
    "dhcp-leasefile",
    "dhcp-luascript",
    "dhcp-optsdir",
    "dhcp-optsfile",
    "dhcp-script",
    "dhcp-scriptuser",
    "dnssec-timestamp",
    "dumpfile",
    "enable-tftp",
    "group",
    "hostsdir",
    "log-facility",
    "pid-file",
    "resolv-file",
    "servers-file",
    "user",
};

// Telemetry end points answered with "no such name" by dnsmasq_ms_telemetry
// and dnsmasq_ubnt_telemetry.
const char* const kMsTelemetry[] = {
    "vortex.data.microsoft.com",
    "vortex-win.data.microsoft.com",
    "telecommand.telemetry.microsoft.com",
    "oca.telemetry.microsoft.com",
    "sqm.telemetry.microsoft.com",
    "watson.telemetry.microsoft.com",
    "watson.microsoft.com",
    "settings-win.data.microsoft.com",
    "v10.events.data.microsoft.com",
    "v20.events.data.microsoft.com",
    "self.events.data.microsoft.com",
    "umwatson.events.data.microsoft.com",
};
const char* const kUbntTelemetry[] = {
    "trace.svc.ui.com",
    "crash-report.svc.ui.com",
    "sentry.svc.ui.com",
    "trace.ui.com",
    "analytics.ui.com",
    "stats.ui.com",
};
// The browsers ask this name before they switch to DNS over HTTPS; "no
// such name" keeps them on the router's resolver.
const char* const kDohCanary = "use-application-dns.net";

bool is_ifname(const std::string& v) { return valid_ifname(v); }
bool is_ipv4(const std::string& v) { return valid_ipv4(v); }
bool is_netmask(const std::string& v) { return valid_netmask(v); }
bool is_hostname(const std::string& v) { return valid_hostname(v); }
bool is_minutes(const std::string& v) { return valid_decimal(v, 1, 1000000); }

// A store value checked for one line of the file; "" when unset or refused.
std::string get_checked(const std::string& key, bool (*check)(const std::string&)) {
    std::string v = nvram_safe_get(key);
    return dhcp_dns::checked(kTag, key, v, check) ? v : "";
}

// A comma-separated list of which every item passes the check.
bool all_items(const std::string& list, bool (*check)(const std::string&)) {
    if (list.empty()) return false;
    for (const auto& item : split_fields(list, ','))
        if (!check(item)) return false;
    return true;
}
bool is_listen_list(const std::string& v) {
    return all_items(v, [](const std::string& a) { return valid_ipv4(a) || valid_ipv6(a); });
}
bool is_if_list(const std::string& v) { return all_items(v, is_ifname); }

bool serve_dns_on_lan() { return nvram_matchi("dhcpfwd_enable", 0) || nvram_matchi("dns_crypt", 1); }

bool serve_dhcp_on_lan() {
    return getWET().empty() && nvram_match("lan_proto", "dhcp") && nvram_matchi("dhcpfwd_enable", 0);
}

std::string ipv4_text(uint32_t a) {
    return kx_sprintf("%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
}

// A DHCP range first..first+count-1 inside the subnet of addr/mask: the
// first address must be a host of the subnet; the last is clamped to the
// subnet's last host (logged).  False, logged, when there is no range.
bool subnet_range(const std::string& what, const std::string& addr, const std::string& mask,
    const std::string& first_text, long count, std::string* first, std::string* last) {
    uint32_t a = 0, m = 0, f = 0;
    if (!sys_parse_ipv4(addr, &a) || !sys_parse_ipv4(mask, &m) || !sys_parse_ipv4(first_text, &f))
        return false;
    uint32_t net = a & m, bcast = net | ~m;
    if (bcast - net < 2 || (f & m) != net || f == net || f == bcast || count < 1) {
        kx_loginfo(kTag, "%s: no DHCP range, %s and %ld addresses do not fit %s/%s\n", what.c_str(),
            first_text.c_str(), count, ipv4_text(net).c_str(), mask.c_str());
        return false;
    }
    uint64_t l = uint64_t(f) + uint64_t(count) - 1;
    if (l > uint64_t(bcast) - 1) {
        kx_loginfo(kTag, "%s: DHCP range clamped to the subnet, it ends at %s, not %s\n", what.c_str(),
            ipv4_text(bcast - 1).c_str(), ipv4_text(uint32_t(l)).c_str());
        l = bcast - 1;
    }
    *first = first_text;
    *last = ipv4_text(uint32_t(l));
    return true;
}

// One entry of mdhcpd ("if>On>start>count>lease"), with its interface's
// address and mask; usable only when every part checks out.
struct ExtraRange {
    std::string ifname, addr, mask, lease;
    bool on = false;
    long start = 0, count = 0;
};

std::vector<ExtraRange> extra_ranges() {
    std::vector<ExtraRange> out;
    if (!nvram_exists("mdhcpd_count")) return out;
    long n = 0;
    std::string count_text = nvram_safe_get("mdhcpd_count");
    if (!decimal_value(count_text, 0, 64, &n)) {
        kx_loginfo(kTag, "mdhcpd_count: refused %s\n", log_safe(count_text).c_str());
        return out;
    }
    std::string list = nvram_safe_get("mdhcpd");
    auto entries = split_words(list, " ");
    for (long i = 0; i < n && i < long(entries.size()); i++) {
        const std::string& entry = entries[i];
        auto f = split_fields(entry, '>');
        ExtraRange r;
        r.ifname = f[0];
        if (!is_one_line(entry) || !valid_ifname(r.ifname)) {
            kx_loginfo(kTag, "mdhcpd: refused entry %s\n", log_safe(entry).c_str());
            continue;
        }
        r.addr = nvram_safe_get(r.ifname + "_ipaddr");
        r.mask = nvram_safe_get(r.ifname + "_netmask");
        if (r.addr.empty() || r.mask.empty()) continue;  // no address: skipped everywhere
        if (!valid_ipv4(r.addr) || !valid_netmask(r.mask)) {
            kx_loginfo(kTag, "mdhcpd: %s has no usable address, entry left out\n", r.ifname.c_str());
            continue;
        }
        r.on = f.size() > 1 && f[1] == "On";
        r.lease = f.size() > 4 ? f[4] : "3660";
        if (f.size() < 4 || !decimal_value(f[2], 0, 255, &r.start) ||
            !decimal_value(f[3], 1, 65535, &r.count) || !is_minutes(r.lease)) {
            kx_loginfo(kTag, "mdhcpd: refused entry %s\n", log_safe(entry).c_str());
            continue;
        }
        out.push_back(r);
    }
    return out;
}

// One complete static lease (mac, name and address present and checked).
struct StaticLease {
    std::string mac, name, ip, lease;
};

std::vector<StaticLease> static_leases() {
    std::vector<StaticLease> out;
    long n = 0;
    std::string count_text = nvram_safe_get("static_leasenum");
    if (count_text.empty() || !decimal_value(count_text, 0, 1000, &n)) {
        if (!count_text.empty())
            kx_loginfo(kTag, "static_leasenum: refused %s\n", log_safe(count_text).c_str());
        return out;
    }
    std::string list = nvram_safe_get("static_leases");
    auto entries = split_words(list, " ");
    for (long i = 0; i < n && i < long(entries.size()); i++) {
        auto f = split_fields(entries[i], '=');
        if (f.size() < 3 || f[0].empty() || f[1].empty() || f[2].empty()) continue;  // incomplete
        StaticLease l{f[0], f[1], f[2], f.size() > 3 ? f[3] : ""};
        if (!is_one_line(entries[i]) || !valid_mac(l.mac) || !valid_hostname(l.name) || !valid_ipv4(l.ip) ||
            (!l.lease.empty() && !is_minutes(l.lease))) {
            kx_loginfo(kTag, "static_leases: refused entry %s\n", log_safe(entries[i]).c_str());
            continue;
        }
        out.push_back(l);
    }
    return out;
}

// The name of an option line of dnsmasq's file: what stands before "=",
// without the blanks dnsmasq skips.
std::string option_name(const std::string& line) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = line.find_first_of("= \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

bool refused_option(const std::string& name) {
    if (startswith(name, "tftp-")) return true;
    for (const char* r : kRefusedOptions)
        if (name == r) return true;
    return false;
}

// The lines of dnsmasq_options that may stand in the file.
std::vector<std::string> user_options() {
    std::vector<std::string> out;
    std::string text = nvram_safe_get("dnsmasq_options");
    if (text.empty()) return out;
    if (text.back() == '\n') text.pop_back();
    for (const auto& line : split_fields(text, '\n')) {
        std::string name = option_name(line);
        if (line.find('\r') != std::string::npos || refused_option(name)) {
            kx_loginfo(kTag, "dnsmasq_options: refused line %s\n", log_safe(line).c_str());
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// Interfaces other than the WAN and the LAN bridge that have an address of
// their own: "<if>_ipaddr" set and not 0.0.0.0.
std::vector<std::pair<std::string, std::string>> other_interfaces(const std::string& lan) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string wan = safe_get_wan_face();
    std::string list = getIfLists();
    for (const auto& name : split_words(list)) {
        if (name == wan || name == lan) continue;
        std::string addr = nvram_safe_get(name + "_ipaddr");
        if (addr.empty() || addr == "0.0.0.0") continue;
        if (!dhcp_dns::checked(kTag, name + "_ipaddr", addr, is_ipv4)) continue;
        out.emplace_back(name, addr);
    }
    return out;
}

// The first line: where dnsmasq listens.
std::string interface_line(
    const std::string& lan, const std::string& lan_ip, const std::vector<ExtraRange>& extra) {
    const bool dns_lan = serve_dns_on_lan() && !lan.empty();
    const bool ipv6 = nvram_matchi("ipv6_enable", 1);
    const bool pptpd = nvram_matchi("pptpd_enable", 1);
    std::string line;
    if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
        const char* key = nvram_matchi("hotss_enable", 1) ? "hotss_interface" : "chilli_interface";
        std::string hot = get_checked(key, is_ifname);
        line = "interface=" + hot;
        if (dns_lan) {
            if (lan != hot) line += (hot.empty() ? "" : ",") + lan;
        } else {
            line += ",";
        }
    } else if (pptpd) {
        // IPv6 listen addresses are global ones: a link-local address
        // cannot be bound without its interface.
        line = "listen-address=127.0.0.1";
        if (dns_lan && !lan_ip.empty()) {
            line += "," + lan_ip;
            std::string v6 = ipv6 ? dhcp_dns::ipv6_addr(lan, true) : "";
            if (!v6.empty()) line += "," + v6;
        }
        for (const auto& [name, addr] : other_interfaces(lan)) line += "," + addr;
        if (nvram_exists("dnsmasq_addlisten")) {
            std::string add = get_checked("dnsmasq_addlisten", is_listen_list);
            if (!add.empty()) line += "," + add;
        }
    } else {
        line = "interface=";
        if (dns_lan) line += lan;
        for (const auto& [name, addr] : other_interfaces(lan)) line += "," + name;
        if (nvram_exists("dnsmasq_addif")) {
            std::string add = get_checked("dnsmasq_addif", is_if_list);
            if (!add.empty()) line += "," + add;
        }
    }
    for (size_t i = 0; i < extra.size(); i++) {
        if (i > 0 || dns_lan) line += ",";
        if (pptpd) {
            line += extra[i].addr;
            std::string v6 = ipv6 ? dhcp_dns::ipv6_addr(extra[i].ifname, true) : "";
            if (!v6.empty()) line += "," + v6;
        } else {
            line += extra[i].ifname;
        }
    }
    return line + "\n";
}

// Lease file on flash: the flash file system is mounted and the file can
// be opened for appending (created when missing).
bool leases_on_flash() {
    if (!nvram_matchi("dhcpd_usejffs", 1)) return false;
    std::string mounts;
    if (!sys_read_file("/proc/mounts", &mounts) || mounts.find(" /jffs ") == std::string::npos) return false;
    UniqueFd fd(sys_open("/jffs/dnsmasq.leases", O_WRONLY | O_CREAT | O_APPEND, 0644));
    return bool(fd);
}

// Appends the hosts line "ip<TAB>name" to the file unless the name is a
// word of it already; the file is replaced whole.
void add_hosts_line(const std::string& name, const std::string& ip) {
    std::string text;
    sys_read_file(kHosts, &text);
    for (const auto& word : split_words(text, " \t\r\n"))
        if (word == name) return;
    if (!text.empty() && text.back() != '\n') text += "\n";
    text += ip + "\t" + name + "\n";
    write_file_logged(kTag, kHosts, text);
}

}  // namespace

void append_hosts_entry(const std::string& name, const std::string& ip, bool with_domain) {
    if (name.empty() || ip.empty()) return;
    if (!dhcp_dns::checked(kTag, "hosts name", name, is_hostname) ||
        !dhcp_dns::checked(
            kTag, "hosts address", ip, [](const std::string& a) { return valid_ipv4(a) || valid_ipv6(a); }))
        return;
    std::string entry = name;
    if (with_domain && name != "localhost") {
        std::string domain = get_checked("lan_domain", is_hostname);
        if (!domain.empty()) entry = name + "." + domain;
    }
    if (entry.size() > 99) {
        kx_loginfo(kTag, "hosts name too long, left out: %s\n", log_safe(entry).c_str());
        return;
    }
    add_hosts_line(entry, ip);
}

void write_hosts_file() {
    sys_unlink(kHosts);
    append_hosts_entry("localhost", "127.0.0.1", false);
    std::string name = nvram_safe_get("wan_hostname");
    std::string key = "wan_hostname";
    if (name.empty()) {
        name = nvram_safe_get("router_name");
        key = "router_name";
    }
    if (name.empty()) return;
    if (!dhcp_dns::checked(kTag, key, name, is_hostname)) return;
    std::string lan_ip = get_checked("lan_ipaddr", is_ipv4);
    append_hosts_entry(name, lan_ip, false);
    append_hosts_entry(name, lan_ip, true);
}

int start_dnsmasq() {
    if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
        nvram_seti("dnsmasq_enable", 1);
        nvram_async_commit();
    }
    if (!nvram_matchi("dnsmasq_enable", 1)) {
        stop_dnsmasq();
        return 0;
    }
    const bool leases_changed = nvram_state_change("static_leases") != 0;
    update_timezone();
    const bool flash = leases_on_flash();

    const std::string lan = get_checked("lan_ifname", is_ifname);
    const std::string lan_ip = get_checked("lan_ipaddr", is_ipv4);
    const std::string lan_mask = get_checked("lan_netmask", is_netmask);
    const bool dhcp_lan = serve_dhcp_on_lan() && !lan.empty();
    const auto extra = extra_ranges();

    std::string c = interface_line(lan, lan_ip, extra);
    c += "resolv-file=/tmp/resolv.dnsmasq\n";
    if (nvram_matchi("dnsmasq_strict", 1)) c += "strict-order\n";
    if (nvram_match("dhcp_domain", "wan")) {
        std::string d = get_checked("wan_domain", is_hostname);
        if (d.empty()) d = get_checked("wan_get_domain", is_hostname);
        if (!d.empty()) c += "domain=" + d + "\n";
    } else {
        std::string d = get_checked("lan_domain", is_hostname);
        if (!d.empty()) c += "domain=" + d + "\n";
    }

    long dhcp_num = 0;
    std::string num_text = nvram_safe_get("dhcp_num");
    if (dhcp_lan && !decimal_value(num_text, 0, 65535, &dhcp_num))
        kx_loginfo(kTag, "dhcp_num: refused %s\n", log_safe(num_text).c_str());
    const auto leases = static_leases();

    if (dhcp_lan || (nvram_exists("mdhcpd_count") && nvram_geti("mdhcpd_count") > 0)) {
        if (nvram_matchi("dhcpd_usenvram", 1)) {
            c += "leasefile-ro\ndhcp-script=/etc/lease_update.sh\n";
        } else {
            c += flash ? "dhcp-leasefile=/jffs/dnsmasq.leases\n" : "dhcp-leasefile=/tmp/dnsmasq.leases\n";
        }
        long leasenum = 0;
        decimal_value(nvram_safe_get("static_leasenum"), 0, 1000, &leasenum);  // refused: logged above, 0
        long max = dhcp_lan ? dhcp_num + leasenum : 0;
        for (const auto& r : extra) max += r.count;
        c += kx_sprintf("dhcp-lease-max=%ld\n", max);
        if (dhcp_lan && !lan_ip.empty()) c += "dhcp-option=" + lan + ",3," + lan_ip + "\n";
        for (const auto& r : extra) c += "dhcp-option=" + r.ifname + ",3," + r.addr + "\n";
        std::string wins = nvram_safe_get("wan_wins");
        if (!wins.empty() && wins != "0.0.0.0" && dhcp_dns::checked(kTag, "wan_wins", wins, is_ipv4))
            c += "dhcp-option=44," + wins + "\n";
        if (nvram_matchi("dns_dnsmasq", 0)) {
            c += "port=0\n";
            auto dns = dhcp_dns::resolvers(false);
            if (!dns.empty()) {
                c += "dhcp-option=6";
                for (const auto& a : dns) c += "," + a;
                c += "\n";
            }
        }
        if (nvram_matchi("auth_dnsmasq", 1)) c += "dhcp-authoritative\n";
        if (dhcp_lan && !lan_ip.empty() && !lan_mask.empty()) {
            std::string start = get_checked("dhcp_start", is_ipv4);
            std::string lease = nvram_safe_get("dhcp_lease");
            if (!dhcp_dns::checked(kTag, "dhcp_lease", lease, is_minutes)) lease = "1440";
            std::string first, last;
            if (!start.empty() && subnet_range(lan, lan_ip, lan_mask, start, dhcp_num, &first, &last))
                c += "dhcp-range=" + lan + "," + first + "," + last + "," + lan_mask + "," + lease + "m\n";
        }
        for (const auto& r : extra) {
            if (!r.on) continue;
            uint32_t a = 0, m = 0;
            sys_parse_ipv4(r.addr, &a);
            sys_parse_ipv4(r.mask, &m);
            std::string start = ipv4_text(((a & m) & 0xffffff00u) | uint32_t(r.start));
            std::string first, last;
            if (subnet_range(r.ifname, r.addr, r.mask, start, r.count, &first, &last))
                c += "dhcp-range=" + r.ifname + "," + first + "," + last + "," + r.mask + "," + r.lease +
                     "m\n";
        }
        bool hosts_rebuilt = false;
        for (const auto& l : leases) {
            c += "dhcp-host=" + l.mac + "," + l.name + "," + l.ip + "," +
                 (l.lease.empty() ? std::string("infinite") : l.lease + "m") + "\n";
            if (leases_changed && nvram_exists("dnsmasq_lease_" + l.ip)) nvram_unset("dnsmasq_lease_" + l.ip);
            if (!hosts_rebuilt) write_hosts_file();
            hosts_rebuilt = true;
            append_hosts_entry(l.name, l.ip, true);
        }
    }

    c += "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\n";
    if (nvram_matchi("dnssec_proxy", 1)) c += "proxy-dnssec\n";
    if (nvram_matchi("dnsmasq_rc", 1)) c += "dhcp-rapid-commit\n";
    if (nvram_matchi("dnsmasq_no_dns_rebind", 1)) c += "stop-dns-rebind\n";
    if (nvram_matchi("dnsmasq_add_mac", 1)) c += "add-mac\n";
    c += "dhcp-option=252,\"\\n\"\n";
    const auto options = user_options();
    bool user_cache = false;
    for (const auto& l : options)
        if (l.find("cache-size=") != std::string::npos) user_cache = true;
    if (!user_cache) {
        long size = 1500;
        std::string v = nvram_safe_get("dnsmasq_cachesize");
        if (!v.empty() && !decimal_value(v, 0, 10000, &size)) {
            kx_loginfo(kTag, "dnsmasq_cachesize: refused %s, 1500 used\n", log_safe(v).c_str());
            size = 1500;
        }
        c += kx_sprintf("cache-size=%ld\n", size);
    }
    if (nvram_matchi("dnsmasq_ms_telemetry", 1))
        for (const char* h : kMsTelemetry) c += std::string("server=/") + h + "/\n";
    if (nvram_matchi("dnsmasq_ubnt_telemetry", 1))
        for (const char* h : kUbntTelemetry) c += std::string("server=/") + h + "/\n";
    if (nvram_matchi("dns_redirectdot", 1)) c += std::string("address=/") + kDohCanary + "/\n";
    for (const auto& l : options) c += l + "\n";

    if (write_file_logged(kTag, kConf, c, 0644) != 0)
        service_failed(kTag, "dnsmasq not started: its configuration could not be written");
    dns_to_resolv();
    if (sys_exists("/etc/lease_update.sh")) sys_chmod("/etc/lease_update.sh", 0700);
    // The generated file is the one dnsmasq reads: a file of the user's
    // elsewhere would pass by the checks above.
    return log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", kConf);
}

int stop_dnsmasq() {
    if (stop_daemon("dnsmasq", "daemon") == 1) sys_unlink("/tmp/resolv.dnsmasq");
    return 0;
}

int restart_dnsmasq() {
    stop_dnsmasq();
    return start_dnsmasq();
}

int restart_dns_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    restart_dnsmasq();
    return 0;
}

int start_dns_clear_resolv() {
    stop_daemon("dnsmasq", "daemon");
    if (write_file_logged(kTag, "/tmp/resolv.conf", " ") != 0)
        service_failed(kTag, "dns_clear_resolv: /tmp/resolv.conf could not be written");
    return 0;
}
