// The DHCP client of the WAN (busybox udhcpc) and its event script: the
// start with its options, the stop, and the events the client reports
// through /tmp/udhcpc (a link to this program, arriving as the main of
// service udhcpc; udhcpc_tv for the IPTV instance).  Every value of the
// lease is checked before it is published or reaches the kernel; the
// checks and the hook links are shared with the other WAN files
// (wan_internal.h).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// Runs the udhcpc client for the WAN and turns the events it reports into nvram settings, routes
// and service restarts. start_dhcpc builds the command line from nvram and gives the client a
// script link; the client runs that link for an event, and udhcpc_main or udhcpc_tv_main picks a
// handler by the event name. The handlers read the lease from environment variables and store a
// value in nvram after its check has passed. The bound handler also compares the lease with what
// nvram already holds, so a renewal that brings nothing new leaves the interface, the firewall and
// the tunnels alone.
const char* const kTag = "udhcpc";
const char* const kPidFile = "/var/run/udhcpc.pid";
const char* const kScript = "/tmp/udhcpc";

// Returns false so that a check can log and refuse in one statement. The value comes from a peer,
// hence log_safe before it reaches the log.
bool refuse(const char* tag, const char* var, const std::string& value) {
    kx_loginfo(tag, "%s: refused value %s\n", var, log_safe(value).c_str());
    return false;
}

std::string env(const char* name) {
    std::string v = sys_getenv(name);
    chomp(&v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- peer values

bool wan_lease_ipv4(const char* tag, const char* var, const std::string& value, std::string* out) {
    // Like the checks below, this writes *out on success and leaves it alone on refusal, so the
    // caller keeps what it had.
    if (!valid_ipv4(value)) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_lease_netmask(const char* tag, const char* var, const std::string& value, std::string* out) {
    if (!valid_netmask(value)) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_lease_router(const char* tag, const char* var, const std::string& value, std::string* out) {
    std::vector<std::string> words = split_words(value, " \t");
    if (words.empty() || !valid_ipv4(words[0])) return refuse(tag, var, value);
    *out = words[0];
    return true;
}

bool wan_lease_dns(const char* tag, const char* var, const std::string& value, std::string* out) {
    std::vector<std::string> words = split_words(value, " \t");
    if (words.empty()) return refuse(tag, var, value);
    std::string list;
    for (const auto& w : words) {
        // One bad address refuses the whole list. *out is assigned after the loop, so a half-built
        // list never gets out.
        if (!valid_ipv4(w)) return refuse(tag, var, value);
        strspcattach(&list, w);
    }
    *out = list;
    return true;
}

bool wan_lease_domain(const char* tag, const char* var, const std::string& value, std::string* out) {
    if (!valid_hostname(value)) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_lease_seconds(const char* tag, const char* var, const std::string& value, std::string* out) {
    // Read digit by digit: the router's long has 32 bits.
    unsigned long long v = 0;
    // 4294967295 has ten digits, so the length cap keeps v below 10^10 and the 64-bit sum cannot
    // overflow. Leading zeros count towards the ten.
    bool ok = !value.empty() && value.size() <= 10;
    for (char c : value) {
        if (!ok) break;
        // A character that is no digit still enters v in this pass, but ok is then false and v is
        // not used.
        ok = c >= '0' && c <= '9';
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // The limit is the largest 32-bit value, which DHCP uses for a lease without end, so it has to
    // pass.
    if (!ok || v > 4294967295ULL) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_peer_text(const char* tag, const char* var, const std::string& value, std::string* out) {
    if (value.size() > 127 || !valid_quoted_text(value)) return refuse(tag, var, value);
    // The loop variable is unsigned because a plain char may be signed, and the comparison with
    // 0x80 would then never be true.
    for (unsigned char c : value)
        if (c >= 0x80) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_peer_mtu(const char* tag, const char* var, const std::string& value, std::string* out) {
    // 68 is the smallest MTU IPv4 allows. The length cap refuses padded numbers such as "0001500",
    // although their value is in range.
    if (value.size() > 5 || !valid_decimal(value, 68, 65535)) return refuse(tag, var, value);
    *out = value;
    return true;
}

bool wan_peer_ifname(const char* tag, const char* var, const std::string& value, std::string* out) {
    if (!valid_ifname(value)) return refuse(tag, var, value);
    *out = value;
    return true;
}

// Drops spaces and keeps at most 127 characters, so "a b" becomes "ab". A value that is empty or
// made of spaces gives false and leaves *out alone.
bool get_env_value(const std::string& name, std::string* out) {
    std::string v = sys_getenv(name);
    std::string kept;
    for (char c : v)
        if (c != ' ' && kept.size() < 127) kept += c;
    if (kept.empty()) return false;
    *out = kept;
    return true;
}

// Deletes routes of one device until a deletion fails, which is taken as none being left, and
// returns how many went. kWanRouteSweep ends the loop if deletions keep succeeding. An empty name
// is turned away first, as the sweep would not be tied to a device.
int wan_route_sweep(const std::string& ifname) {
    if (ifname.empty()) return 0;
    int n = 0;
    while (n < kWanRouteSweep && route_del(ifname, 0, "", "", "") == 0) n++;
    return n;
}

// ---------------------------------------------------------------- static routes

void wan_static_routes(const char* tag, const std::string& ifname, const std::string& path) {
    std::string script;
    for (const char* var : {"staticroutes", "msstaticroutes"}) {
        std::vector<std::string> words = split_words(env(var), " \t");
        for (size_t i = 0; i + 1 < words.size(); i += 2) {
            const std::string& net = words[i];
            const std::string& via = words[i + 1];
            // Both words go unquoted into a shell script, so nothing but addresses may pass. The
            // prefix length is required because ip would read a bare address as a single host. A
            // bad pair is skipped and the rest are kept.
            if (!valid_ipv4_net(net) || net.find('/') == std::string::npos || !valid_ipv4(via)) {
                kx_loginfo(
                    tag, "%s: refused route %s via %s\n", var, log_safe(net).c_str(), log_safe(via).c_str());
                continue;
            }
            script += "ip route add " + net + " via " + via + " dev " + ifname + "\n";
        }
        // The loop stops before an unpaired last word, which is reported here.
        if (words.size() % 2) kx_loginfo(tag, "%s: route without a router left out\n", var);
    }
    // Removing the file keeps the routes of an earlier lease from lingering when the new one has
    // none. The interface name is checked because it is part of each command.
    if (script.empty() || !valid_ifname(ifname)) {
        sys_unlink(path);
        return;
    }
    if (write_file_logged(tag, path, "#!/bin/sh\n" + script, 0700) != 0) return;
    // A mode given at creation does not change a file that already exists, so it is set again.
    sys_chmod(path, 0700);
    if (f_exists("/etc/cidrroute.sh")) eval_va("/etc/cidrroute.sh", path);
}

// ---------------------------------------------------------------- the client

void write_lease_expiry(long lease_seconds) {
    unsigned long long up = 0;
    if (!wan_uptime(&up)) {
        kx_loginfo(kTag, "no uptime, /tmp/udhcpc.expires not written\n");
        return;
    }
    // The expiry is counted in uptime, so setting the clock does not move it: uptime 1000 and a
    // lease of 3600 give 4600. A negative lease counts as 0, which means expired now.
    unsigned long long when = up + static_cast<unsigned long long>(lease_seconds < 0 ? 0 : lease_seconds);
    write_file_logged(kTag, "/tmp/udhcpc.expires", std::to_string(when));
}

namespace {

std::string hex_upper(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: from 0x80 on, a signed one would shift to a negative index into
    // digits. 0x4B gives "4B".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A text that goes to the server as an option of its own: 1 to 255
// printable bytes.
bool option_text(const char* key, const std::string& value) {
    // An empty value means the option is not configured, so it is left out without a log line.
    if (value.empty()) return false;
    bool ok = value.size() <= 255;
    for (unsigned char c : value) ok = ok && c >= 0x20 && c != 0x7f;
    if (!ok) kx_loginfo(kTag, "%s: refused value %s, option left out\n", key, log_safe(value).c_str());
    return ok;
}

// Binary option data given in hexadecimal (an even number of digits).
bool option_hex(const char* key, const std::string& value) {
    if (value.empty()) return false;
    // 510 digits are 255 bytes, the most that the one-byte length of a DHCP option can express.
    bool ok = value.size() <= 510 && value.size() % 2 == 0 && valid_hex(value);
    if (!ok) kx_loginfo(kTag, "%s: not hexadecimal, option left out: %s\n", key, log_safe(value).c_str());
    return ok;
}

}  // namespace

// A null pidfile stands for the main WAN client, which also sends the host name and the requested
// address. A null script selects the default hook.
void start_dhcpc(const std::string& ifname, const char* pidfile, const char* script) {
    const bool main_wan = pidfile == nullptr;
    const std::string pid = pidfile ? pidfile : kPidFile;
    const std::string hook = script ? script : kScript;

    std::string hostname = nvram_safe_get("wan_hostname");
    std::string vendor = nvram_safe_get("dhcpc_vendorclass");
    std::string userclass = nvram_safe_get("dhcp_userclass");
    std::string auth = nvram_safe_get("dhcp_authentication");
    std::string clientid = nvram_safe_get("dhcp_clientid");
    std::string requestip = nvram_safe_get("dhcpc_requestip");

    // The links must be in place before the client starts, since it runs its script as soon as it
    // has an event to report.
    wan_hook_link(kTag, kScript, kWanHookTarget);
    if (hook == "/tmp/udhcpc_tv") wan_hook_link(kTag, hook, kWanHookTarget);

    // The bound handler compares a new lease with stored values, so those of the last connection
    // are cleared to let the next lease count as a change.
    for (const char* key : {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
        nvram_set(key, "");

    // Stands before the interface check, so the old client is stopped even when the new one is
    // refused.
    stop_daemon("udhcpc", "DHCP client");

    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "refused interface %s, client not started\n", log_safe(ifname).c_str());
        return;
    }

    // Each -O asks the server for one more option. The static route options come back as the
    // variables that wan_static_routes reads.
    std::vector<std::string> argv{"udhcpc", "-i", ifname, "-p", pid, "-s", hook, "-O", "routes", "-O",
        "msstaticroutes", "-O", "staticroutes"};
    const bool dhcp_auth = nvram_match("wan_proto", "dhcp_auth");
    if (dhcp_auth) {
        // The -x form is option code, colon, data in hexadecimal: 0x5a is option 90
        // (authentication), 0x3d option 61 (client identifier) and 0x4d option 77 (user class).
        // The first two are configured in hexadecimal already; the user class is text and is
        // converted, "AB" giving 0x4d:4142.
        if (option_hex("dhcp_authentication", auth)) argv.insert(argv.end(), {"-x", "0x5a:" + auth});
        if (option_hex("dhcp_clientid", clientid)) argv.insert(argv.end(), {"-x", "0x3d:" + clientid});
        if (option_text("dhcpc_vendorclass", vendor)) argv.insert(argv.end(), {"-V", vendor});
        if (option_text("dhcp_userclass", userclass))
            argv.insert(argv.end(), {"-x", "0x4d:" + hex_upper(userclass)});
    }
    if (main_wan) {
        // With dhcp_auth the vendor class was added above, and the test keeps -V from appearing
        // twice.
        if (!dhcp_auth && option_text("dhcpc_vendorclass", vendor)) argv.insert(argv.end(), {"-V", vendor});
        if (!requestip.empty()) {
            if (valid_ipv4(requestip)) argv.insert(argv.end(), {"-r", requestip});
            else kx_loginfo(kTag, "dhcpc_requestip: refused value %s\n", log_safe(requestip).c_str());
        }
        // The argument is cut to 127 characters in all. "hostname:" takes 9 of them, so at most
        // 118 characters of the name are sent.
        if (!hostname.empty()) {
            if (valid_hostname(hostname))
                argv.insert(argv.end(), {"-x", ("hostname:" + hostname).substr(0, 127)});
            else kx_loginfo(kTag, "wan_hostname: refused value %s\n", log_safe(hostname).c_str());
        }
    }

    set_wan_priority(ifname);
    _log_evalpid(argv, nullptr, 0, nullptr);
}

// The pid file names the client to stop; only a process that is a running
// udhcpc is signalled, so a stale or forged file cannot reach another one.
int stop_dhcpc() {
    std::string text;
    pid_t pid = 0;
    // A missing pid file is the normal case of no client and stays silent; a file without a usable
    // number is logged.
    if (!pidfile_pid(kPidFile, &pid, &text)) {
        if (sys_exists(kPidFile))
            kx_loginfo(kTag, "%s holds no process id: %s\n", kPidFile, log_safe(text).c_str());
        return 0;
    }
    if (!pid_is(pid, "udhcpc")) {
        kx_loginfo(
            kTag, "process %ld of %s is no DHCP client, not signalled\n", static_cast<long>(pid), kPidFile);
        return 0;
    }
    kx_loginfo(kTag, "udhcp client process successfully stopped\n");
    // Asks the client to end and does not wait until it has gone.
    sys_kill(pid, SIGTERM);
    return 0;
}

namespace {

// A tunnel (PPTP, L2TP, dual access) whose transport address comes from
// this lease.
bool tunnel_over_dhcp(const std::string& proto) {
    // pppoe_dual has no switch of its own here and follows pptp_use_dhcp.
    return (proto == "pptp" && nvram_match("pptp_use_dhcp", "1")) ||
           (proto == "l2tp" && nvram_match("l2tp_use_dhcp", "1")) ||
           (proto == "pppoe_dual" && nvram_match("pptp_use_dhcp", "1"));
}

// A checked lease time as the expiry writer takes it (a 32-bit long on the
// router: a longer lease counts as the longest it can hold).
long lease_seconds(const std::string& text) {
    // Preset to the cap, so a lease of 4294967295, which is outside the range given to
    // decimal_value, comes back as 2147483647.
    long v = 2147483647L;
    decimal_value(text, 0, 2147483647L, &v);
    return v;
}

// A lease variable checked: true with the value when it is set and passes.
using Check = bool (*)(const char*, const char*, const std::string&, std::string*);
// Gives false both for an unset variable (silently) and for a refused one (logged), so callers
// leave the stored key as it is in either case.
bool lease_var(const char* var, Check check, std::string* out) {
    std::string v = env(var);
    if (v.empty()) return false;
    return check(kTag, var, v, out);
}

// Stores value under key when it differs; true when it did.
bool store_changed(const char* key, const std::string& value) {
    if (nvram_safe_get(key) == value) return false;
    nvram_set(key, value);
    return true;
}

// The full mask makes a route for a single address, which wins over any default route. The
// resolvers thus stay reachable through the lease's gateway when a tunnel takes over the default.
void host_routes_to_resolvers(const std::string& iface, const std::string& gateway) {
    for (const auto& dns : get_dns_list()) route_add(iface, 0, dns, gateway, "255.255.255.255");
}

// Keeps the gateway of the lease for the route to the tunnel server. Without a stored gateway the
// copy is removed, so no stale one is used.
void keep_gateway_buf() {
    if (nvram_exists("wan_gateway")) nvram_set("wan_gateway_buf", nvram_safe_get("wan_gateway"));
    else nvram_unset("wan_gateway_buf");
}

void resolve_server(const char* name_key, const char* ip_key) {
    std::string ip = getIPFromName(nvram_safe_get(name_key));
    if (ip != "0.0.0.0") nvram_set(ip_key, ip);
}

// Serves both bound and renew. It stores the lease, ends early if nothing relevant changed, and
// otherwise stops the firewall, sets the interface address and continues by the WAN protocol. A
// refused interface name ends it before anything is touched.
int dhcpc_bound() {
    std::string iface;
    std::string raw_if = env("interface");
    if (!raw_if.empty() && !wan_peer_ifname(kTag, "interface", raw_if, &iface)) return 22;
    const std::string proto = nvram_safe_get("wan_proto");
    const bool tunnel = tunnel_over_dhcp(proto);

    nvram_unset("dhcpc_done");
    if (proto == "iphone") stop_daemon("ipheth-loop", "IPhone Pairing Daemon");
    wan_static_routes(kTag, iface, "/tmp/udhcpstaticroutes");

    bool changed = false;
    std::string v, transport_ip, transport_mask;
    // Without a tunnel the address is compared before it is stored, as afterwards the two would be
    // equal. With a tunnel it is the transport address: it is kept aside for ifconfig and does not
    // count as a change.
    if (lease_var("ip", wan_lease_ipv4, &v)) {
        if (tunnel) transport_ip = v;
        else changed = nvram_safe_get("wan_ipaddr") != v;
        nvram_set("wan_ipaddr", v);
    }
    if (lease_var("subnet", wan_lease_netmask, &v)) {
        if (tunnel) transport_mask = v;
        else changed = store_changed("wan_netmask", v) || changed;
    }
    // store_changed has to stand left of the ||. With changed first, a value already found
    // different would short-circuit the call and the new gateway would not be stored.
    if (lease_var("router", wan_lease_router, &v)) changed = store_changed("wan_gateway", v) || changed;
    // New resolvers, like a new lease time below, are stored but do not set changed.
    if (lease_var("dns", wan_lease_dns, &v)) nvram_set("wan_get_dns", v);
    if (lease_var("domain", wan_lease_domain, &v)) changed = store_changed("wan_get_domain", v) || changed;
    if (lease_var("lease", wan_lease_seconds, &v)) {
        nvram_set("wan_lease", v);
        write_lease_expiry(lease_seconds(v));
    }
    // A renewal with the same address, mask, router and domain ends here, which keeps running
    // connections up.
    if (!changed) return 0;

    service_call("firewall", "stop");
    // The tunnel case uses the values kept aside, because the mask of the transport lease is not
    // written to wan_netmask.
    if (tunnel) ifconfig(iface, IFUP, transport_ip, transport_mask);
    else ifconfig(iface, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));

    const std::string gateway = nvram_safe_get("wan_gateway");
    if (proto == "heartbeat") {
        // Up to 11 failed deletions, as the login server's routes may come
        // and go; bounded in all, and never without a device.
        for (int calls = 0, failed = 0; !iface.empty() && failed < 11 && calls < kWanRouteSweep; calls++)
            if (route_del(iface, 0, "", "", "") != 0) failed++;
        route_add(iface, 0, "0.0.0.0", gateway, "0.0.0.0");
        dns_to_resolv();
        service_call("firewall", "start");
        service_call("wland", "stop");
        service_call("wland", "start");
        start_heartbeat_boot();
    } else if (proto == "pptp" && tunnel) {
        // The order matters: the resolvers and the routes to them must be in place before
        // resolve_server looks up the tunnel server by name.
        dns_to_resolv();
        host_routes_to_resolvers(iface, gateway);
        route_add(iface, 0, "0.0.0.0", gateway, "0.0.0.0");
        keep_gateway_buf();
        resolve_server("pptp_server_name", "pptp_server_ip");
        const std::string server = nvram_safe_get("pptp_server_ip");
        if (gateway == "0.0.0.0" || nvram_match("wan_netmask", "0.0.0.0"))
            route_add(iface, 0, server, nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
        else route_add(iface, 0, server, gateway, nvram_safe_get("wan_netmask"));
    } else if (proto == "l2tp" && tunnel) {
        // No default route is added in this branch, so the name lookup relies on the host routes
        // to the resolvers. The server then gets a host route of its own through the saved gateway
        // before the tunnel is started.
        dns_to_resolv();
        host_routes_to_resolvers(iface, gateway);
        keep_gateway_buf();
        resolve_server("l2tp_server_name", "l2tp_server_ip");
        route_del(iface, 0, gateway, "", "255.255.255.255");
        route_add(
            iface, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
        service_call("firewall", "start");
        start_l2tp_boot();
    } else if (proto == "pppoe_dual" && tunnel) {
        dns_to_resolv();
        service_call("firewall", "start");
        start_pppoe_dual(0);
    } else {
        // Plain DHCP ends up here, and so does a tunnel protocol whose transport address does not
        // come from the lease.
        start_wan_done(iface);
    }
    nvram_set("dhcpc_done", "1");
    return 0;
}

// Handles the event for having no lease. The interface loses its address but stays up, because the
// client still needs it to send requests. The stored lease is reset even when the interface name
// is missing or refused.
int dhcpc_deconfig() {
    std::string iface;
    std::string raw_if = env("interface");
    if (!raw_if.empty() && wan_peer_ifname(kTag, "interface", raw_if, &iface))
        ifconfig(iface, IFUP, "0.0.0.0");
    write_lease_expiry(0);
    nvram_set("wan_ipaddr", "0.0.0.0");
    nvram_set("wan_netmask", "0.0.0.0");
    nvram_set("wan_gateway", "0.0.0.0");
    nvram_set("wan_get_dns", "");
    nvram_set("wan_lease", "0");
    sys_unlink("/tmp/get_lease_time");
    sys_unlink("/tmp/lease_time");
    return 0;
}

// Stores changed values without touching the interface, routes or firewall; the host and domain
// name are set again if at least one value differed.
int dhcpc_update() {
    struct Var {
        const char* var;
        const char* key;
        Check check;
    };
    static const Var vars[] = {{"ip", "wan_ipaddr", wan_lease_ipv4},
        {"subnet", "wan_netmask", wan_lease_netmask}, {"router", "wan_gateway", wan_lease_router},
        {"dns", "wan_get_dns", wan_lease_dns}, {"domain", "wan_get_domain", wan_lease_domain},
        {"lease", "wan_lease", wan_lease_seconds}};
    int changes = 0;
    std::string v;
    for (const auto& var : vars)
        if (lease_var(var.var, var.check, &v) && store_changed(var.key, v)) changes++;
    // Done apart from the loop because the time starts anew even if its length is the same: a
    // second lease of 3600 changes no key but moves the expiry.
    if (lease_var("lease", wan_lease_seconds, &v)) write_lease_expiry(lease_seconds(v));
    if (changes) set_host_domain_name();
    return 0;
}

int tv_dhcpc_bound() {
    std::string iface, ip, subnet;
    // The lease is applied as a whole: the first variable that is missing or refused ends the
    // chain, and neither nvram nor the interface is touched.
    if (!lease_var("interface", wan_peer_ifname, &iface) || !lease_var("ip", wan_lease_ipv4, &ip) ||
        !lease_var("subnet", wan_lease_netmask, &subnet)) {
        kx_loginfo("udhcpc_tv", "lease without a valid interface, address and mask, not applied\n");
        return 0;
    }
    nvram_set("tvnicaddr", ip);
    eval_va("ifconfig", iface, ip, "netmask", subnet, "broadcast", get_broadcast(ip, subnet), "multicast");
    // Comes after ifconfig, since the kernel accepts a route through a router only when that
    // router is reachable on the interface.
    wan_static_routes("udhcpc_tv", iface, "/tmp/tvrouting");
    return 0;
}

}  // namespace

// The event is matched as a part of the argument, and a renewal takes the same path as a new
// lease. An event with no match, such as udhcpc's "nak" or "leasefail", changes nothing and
// returns 22.
int udhcpc_main(int argc, char** argv) {
    if (check_action()) return -1;
    if (argc < 2 || !argv[1]) return 22;
    std::string event = argv[1];
    if (event.find("deconfig") != std::string::npos) return dhcpc_deconfig();
    if (event.find("bound") != std::string::npos) return dhcpc_bound();
    if (event.find("renew") != std::string::npos) return dhcpc_bound();
    if (event.find("update") != std::string::npos) return dhcpc_update();
    // This event carries no lease to read; the interface comes from nvram and the connection is
    // completed directly.
    if (event.find("mbim") != std::string::npos) {
        service_call("firewall", "stop");
        start_wan_done(nvram_safe_get("wan_ifname"));
        nvram_set("dhcpc_done", "1");
        return 0;
    }
    return 22;
}

int udhcpc_tv_main(int argc, char** argv) {
    if (check_action()) return -1;
    if (argc < 2 || !argv[1]) return 22;
    std::string event = argv[1];
    // Losing the lease is accepted without action, so the IPTV interface keeps its address until a
    // later event sets a new one.
    if (event.find("deconfig") != std::string::npos) return 0;
    if (event.find("bound") != std::string::npos || event.find("renew") != std::string::npos ||
        event.find("update") != std::string::npos)
        return tv_dhcpc_bound();
    return 22;
}
