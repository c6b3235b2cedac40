// The PPP links: PPPoE, PPPoE beside a plain access (dual), PPTP and L2TP
// over pppd, the older two-session client pppoecd, and their helpers (the
// kernel modules, the redial watcher, the forced dial of an on-demand
// link).  The files they write are made in ppp_files.cpp.
//
// No user name or password ever reaches a command line or a log line:
// pppd reads them from its 0600 options and secrets files, pppoecd from
// a 0600 file of its own.
#include <string>
#include <vector>

#include "board.h"
#include "services.h"
#include "wan/ppp_internal.h"
#include "wan/wan.h"

namespace {

// Brings the WAN's PPP links up and down by driving outside programs with settings read from
// nvram. A start function checks its settings, has the option and secrets files written through
// the ppp:: helpers, loads kernel modules and launches the daemon. What follows depends on
// ppp_demand: an on-demand link gets a trigger for its first dial, while a permanent pppd link is
// left to the redial watcher. The functions share their state through nvram keys, among them the
// server addresses that static_transport stores and the stop functions read back, and
// action_service, which asks for a dial at once. pppd is stopped by its name alone, so stopping
// one kind of link ends the others that run over it.
const char* const kTag = "ppp";

// The order matters: a module stands after those it builds on, so slhc and ppp_generic come before
// pppox, and pppox before pppoe.
const char* const kPppModules =
    "zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async ppp_synctty "
    "ppp_mppe "
    "pppox pppoe";
// Dependents go first here, the reverse of loading, since the kernel does not remove a module that
// another still uses. The two zlib modules are not named and so stay loaded.
const char* const kPppModulesOut =
    "pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc crc-ccitt";
// l2tp_ppp also builds on pppox and ppp_generic, so start_l2tp calls start_pppmodules before it
// loads this list.
const char* const kL2tpModules = "ipv6 udp_tunnel ip6_udp_tunnel l2tp_core l2tp_netlink l2tp_ppp";

// One second in the microseconds that sys_usleep counts.
const unsigned long kSecond = 1000000;

// A setting that must be a dotted address: "" (logged when it was set)
// otherwise.
std::string address_setting(const char* key) {
    // An unset key gives "" silently, a malformed one gives "" and a log line. Callers can't tell
    // the two apart and must treat "" as "no address".
    std::string v = nvram_safe_get(key);
    if (valid_ipv4(v)) return v;
    if (!v.empty()) kx_loginfo(kTag, "%s: %s is no address; passed over\n", key, log_safe(v).c_str());
    return "";
}

// A setting that must be an interface name, likewise.
std::string ifname_setting(const char* key) {
    std::string v = nvram_safe_get(key);
    if (valid_ifname(v)) return v;
    if (!v.empty()) kx_loginfo(kTag, "%s: %s is no interface name; passed over\n", key, log_safe(v).c_str());
    return "";
}

// A launched daemon that puts itself in the background (pppd, xl2tpd).
void run_daemon(const std::vector<std::string>& argv) {
    // A failure is logged but not returned, so the start functions go on with their waits and
    // follow-up steps even when the daemon did not start.
    if (eval_argv(argv) != 0) kx_loginfo(kTag, "%s could not be started\n", argv[0].c_str());
}

// The activity listener that triggers an on-demand PPTP or L2TP dial.
void start_listen() {
    // Without a usable lan_ifname there is nothing to listen on, and the on-demand link then has
    // no listener to trigger it.
    std::string lan = ifname_setting("lan_ifname");
    if (lan.empty()) return;
    int pid = -1;
    _evalpid({"listen", lan}, nullptr, 0, &pid);
}

void iptv_setting() {
    // The key is removed when the setting is off, because settle_vdsl may have left its VLAN 8
    // interface in it.
    if (nvram_matchi("pptp_iptv", 1)) nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
    else nvram_unset("tvnicfrom");
}

// Makes the VLAN <base>.<vid> (vconfig names it with the 4-digit id).
void ensure_vlan(const std::string& base, int vid) {
    // The name must be the one vconfig will choose: base "eth0" and vid 7 give "eth0.0007".
    // DEV_PLUS_VID selects this padded form and has to be set before the add; otherwise the
    // ifexists test and the names built in settle_vdsl would not match the interface made.
    std::string name = kx_sprintf("%s.%04d", base.c_str(), vid);
    if (ifexists(name)) return;
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID");
    eval_va("vconfig", "add", base, std::to_string(vid));
    eval_va("ifconfig", name, "up");
}

void remove_vlan(const std::string& name) {
    if (ifexists(name)) eval_va("vconfig", "rem", name);
}

// The VDSL VLANs of the PPPoE start; the interface PPPoE runs on, "" when
// the WAN port is no interface name.
std::string settle_vdsl(bool create) {
    // Example: with wan_ifname "vlan2" the VLANs are built on eth0, so a VDSL start returns
    // "eth0.0007"; with "eth1" it returns "eth1.0007". With create false, or wan_vdsl not 1, both
    // VLANs are removed and the port itself is returned.
    std::string wan = ifname_setting("wan_ifname");
    if (wan.empty()) return "";
    bool vlan_port = startswith(wan, "vlan");
    std::string base = vlan_port ? "eth0" : wan;
    std::string v7 = base + ".0007", v8 = base + ".0008";
    if (create && nvram_matchi("wan_vdsl", 1)) {
        if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 0)) {
            ensure_vlan(base, 8);
            nvram_set("tvnicfrom", v8);
            // The link has to exist before the DHCP client starts, since its path is handed over
            // as the client's script.
            ppp::hook_link("/sbin/rc", "/tmp/udhcpc_tv");
            start_dhcpc(v8, "/var/run/udhcpc_tv.pid", "/tmp/udhcpc_tv");
        }
        ensure_vlan(base, 7);
        return v7;
    }
    // Reached when no VDSL VLAN is wanted: leftovers of an earlier start go. remove_vlan passes
    // over a name that does not exist, so this may run on each start.
    if (vlan_port) {
        remove_vlan(v7);
        remove_vlan(v8);
    } else {
        remove_vlan(v8);
        remove_vlan(v7);
    }
    return wan;
}

void clear_logs() {
    // set-pppoepid is no log but the hook link of the pppoecd client; start_pppoecd makes it anew
    // when that client is used.
    for (const char* f : {"/tmp/ppp/log", "/tmp/ppp/connect-log", "/tmp/ppp/set-pppoepid"}) sys_unlink(f);
}

// Waits for an on-demand interface and stores its addresses in the
// session's keys.  pppd in demand mode gives the interface the addresses
// of its options file (peer 10.112.112.113); that peer is taken when the
// interface's own cannot be read.
void demand_addresses(const std::string& ifname, const char* suffix) {
    // Two bounded waits: up to six seconds for the interface to come up, then up to four for its
    // address. Running out of either is no error; the keys are filled all the same.
    for (int i = 0; i < 6; i++) {
        if (ifconfig(ifname, IFUP) == 0) break;
        sys_usleep(kSecond);
    }
    std::string addr, mask;
    for (int i = 0; i < 4; i++) {
        if (sys_if_get_addr(ifname, &addr, &mask) == 0 && !addr.empty()) break;
        kx_loginfo(kTag, "%s: no address yet\n", ifname.c_str());
        sys_usleep(kSecond);
    }
    if (addr.empty()) addr = "0.0.0.0";
    nvram_set(std::string("wan_ipaddr") + suffix, addr);
    // A point-to-point link has no subnet, so the host mask is stored whatever mask was read.
    nvram_set(std::string("wan_netmask") + suffix, "255.255.255.255");
    nvram_set(std::string("wan_gateway") + suffix, "10.112.112.113");
}

void forced_dial_of(const char* const* actions, size_t n, unsigned long pause) {
    // Dials when action_service equals one of the n names. The key is cleared afterwards, so that
    // a later start does not dial again for the same request.
    std::string action = nvram_safe_get("action_service");
    for (size_t i = 0; i < n; i++)
        if (action == actions[i]) {
            // This comes on top of the second that start_force_to_dial waits itself: a pause of 3
            // * kSecond makes four seconds in all.
            if (pause) sys_usleep(pause);
            start_force_to_dial();
            nvram_unset("action_service");
            return;
        }
}

// Tells xl2tpd to dial the tunnel of the server (its "lac" section).
void l2tp_connect() {
    // The name must be the one write_l2tp_files put into the "lac" heading; both read
    // l2tp_server_name. For "lns1" the line sent is "c lns1", xl2tpd's command to connect that
    // section.
    std::string server = nvram_safe_get("l2tp_server_name");
    if (!valid_hostname(server) && !valid_ipv4(server)) {
        kx_loginfo(
            kTag, "l2tp_server_name %s is no host name or address; not dialled\n", log_safe(server).c_str());
        return;
    }
    // The command runs through the shell, hence the check above and sh_quote around the whole
    // word. The redirection needs xl2tpd's control pipe to be there already; otherwise the shell
    // would create a plain file in its place.
    sysprintf("echo %s >  /var/run/xl2tpd/l2tp-control", sh_quote("c " + server).c_str());
}

// The static transport of PPTP and L2TP: the WAN address on the port, the
// server's name resolved through host routes to the resolvers, then a
// host route to the server.  The server's address goes into ip_key.
void static_transport(
    const std::string& ifname, const char* gw_key, const char* name_key, const char* ip_key) {
    // Settings that are no addresses arrive here as "". Without a gateway no route is added at
    // all, and the lookup has to work with the routes already present.
    std::string addr = address_setting("wan_ipaddr"), mask = address_setting("wan_netmask");
    std::string gw = address_setting(gw_key);
    if (valid_ifname(ifname)) ifconfig(ifname, IFUP, addr, mask);
    // The resolver file is written before the lookup below reads it.
    dns_to_resolv();
    auto dns = get_dns_list();
    if (!gw.empty()) {
        for (const auto& d : dns) route_add(ifname, 0, d, gw, "255.255.255.255");
        route_add(ifname, 0, "", gw, "");
    }
    std::string server = getIPFromName(nvram_safe_get(name_key));
    // The routes made for the lookup are taken away with the same arguments they were added with.
    // Change the two blocks together, or a lookup route stays behind.
    if (!gw.empty()) {
        route_del(ifname, 0, "", gw, "");
        for (const auto& d : dns) route_del(ifname, 0, d, gw, "255.255.255.255");
    }
    nvram_set(ip_key, server);
    // The host route keeps the tunnel's own packets on the WAN port. Once pppd has made the PPP
    // interface the default route, they would otherwise be sent into the tunnel they carry.
    if (server == "0.0.0.0") kx_loginfo(kTag, "%s: the server's name could not be resolved\n", name_key);
    else if (!gw.empty() && gw != "0.0.0.0") route_add(ifname, 0, server, gw, "255.255.255.255");
}

void del_server_route(const char* ip_key, const char* gw_key) {
    std::string ip = nvram_safe_get(ip_key);
    if (!valid_ipv4(ip) || ip == "0.0.0.0") return;
    std::string gw = nvram_safe_get(gw_key);
    route_del(nvram_safe_get("wan_ifname"), 0, ip, valid_ipv4(gw) ? gw : "", "255.255.255.255");
}

bool ip_forward_on() {
    // The callers do not look at the result: a link is started even when forwarding could not be
    // switched on.
    if (writeprocsysnet("ipv4/ip_forward", "1") != 0) {
        kx_loginfo(kTag, "/proc/sys/net/ipv4/ip_forward: cannot be written\n");
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- PPPoE
void start_pppoe(int redial) {
    // With redial 1 the watcher is not started again, as start_redial would first stop the one
    // that runs.
    if (!ppp::hook_dir("/tmp/ppp")) return;
    // A bad wan_ifname gives "" here, which write_pppoe_options then refuses, so the start ends
    // there.
    std::string nic = settle_vdsl(true);
    // Done before the daemons are stopped: a refused setting returns here and leaves a running
    // pppd alone.
    if (!ppp::write_pppoe_options(false, nic)) {
        kx_loginfo(kTag, "PPPoE not started\n");
        return;
    }
    if (!ppp::ppp_dir_and_hooks()) return;
    clear_logs();
    stop_dhcpc();
    stop_pptp();
    stop_daemon("pppd", "PPP daemon");
    start_pppmodules();
    run_daemon({"pppd", "file", "/tmp/ppp/options.pppoe"});
    // In demand mode pppd creates ppp0 at once and dials when traffic comes. The addresses and
    // start_wan_done are therefore handled here, without waiting for a session, and pppd needs no
    // redial watcher.
    if (nvram_matchi("ppp_demand", 1)) {
        demand_addresses("ppp0", "");
        start_wan_done("ppp0");
        static const char* const actions[] = {"start_pppoe"};
        forced_dial_of(actions, 1, 3 * kSecond);
    } else if (redial != 1) {
        start_redial();
    }
}

int start_pppoe_dual(int redial) {
    // The interface is read before the stops; it is the one that receives the static address of
    // the plain access.
    std::string ifname = ppp::link_ifname();
    stop_pppoe();
    stop_pptp();
    stop_l2tp();
    stop_pppoe_dual();
    // Static addressing of the plain access hangs on pptp_use_dhcp, the same key that PPTP uses.
    if (nvram_matchi("pptp_use_dhcp", 0) && valid_ifname(ifname))
        ifconfig(ifname, IFUP, address_setting("wan_ipaddr_static"), address_setting("wan_netmask_static"));
    if (!ppp::hook_dir("/tmp/ppp")) return -1;
    // Called for its clean-up alone: VDSL VLANs are removed, and PPPoE runs on wan_ifname itself,
    // which write_pppoe_options checks.
    settle_vdsl(false);
    std::string nic = nvram_safe_get("wan_ifname");
    if (!ppp::write_pppoe_options(true, nic) || !ppp::ppp_dir_and_hooks()) {
        kx_loginfo(kTag, "PPPoE (dual access) not started\n");
        return -1;
    }
    clear_logs();
    stop_dhcpc();
    stop_pptp();
    stop_daemon("pppd", "daemon");
    start_pppmodules();
    run_daemon({"pppd", "file", "/tmp/ppp/options.pppoe"});
    // ppp_demand plays no part here, since the options written with dual set are those of a
    // permanent link.
    if (redial != 1) start_redial();
    // The plain access on the port is reported, not ppp0 as in start_pppoe.
    start_wan_done(nic);
    return 0;
}

// ---------------------------------------------------------------- PPTP
int write_pptp_options(const std::string& server, const std::string& user) {
    // start_pptp may call this twice in one start: first with the server's name, then, after DHCP,
    // with its address. The file is written at the very end, so a refusal leaves the former one in
    // place.
    if (!ppp::ppp_dir_and_hooks() || !ppp::hook_link("/dev/null", "/tmp/ppp/connect-errors")) return -1;
    // pppd runs the pty line through the shell: only a host name or an
    // address may stand in it.
    if (!valid_hostname(server) && !valid_ipv4(server)) {
        kx_loginfo(kTag, "PPTP server %s is no host name or address; refused\n", log_safe(server).c_str());
        return -1;
    }
    std::string local = nvram_safe_get("wan_ipaddr");
    if (!valid_ipv4(local)) local = "0.0.0.0";
    std::string u;
    // Cut to the same length as in write_secrets: pppd looks the password up by this name, so the
    // two must stay equal.
    if (!ppp::quote(kTag, "ppp_username", user.substr(0, ppp::kCredentialMax), &u)) return -1;

    std::string t = "defaultroute\nusepeerdns\n";
    t += kx_sprintf("pty 'pptp %s --localbind %s --nolaunchpppd", server.c_str(), local.c_str());
    if (nvram_matchi("pptp_reorder", 0)) t += " --nobuffer";
    t += nvram_matchi("pptp_synchronous", 1) ? " --sync'\nsync\n" : "'\n";
    t += "user " + u + "\n";
    if (nvram_matchi("mtu_enable", 1)) {
        // The default 0 lies outside the permitted range and stands for "no mtu line".
        long m = ppp::number_setting("wan_mtu", 1, 65535, 0);
        if (m > 0) t += kx_sprintf("mtu %ld\n", m);
    }
    // Demand mode needs addresses before a peer has been reached; the pair given is a placeholder
    // that the two accept options let the server replace. Without demand mode this step starts the
    // redial watcher, so the function does more than write a file.
    if (nvram_matchi("ppp_demand", 1))
        t += kx_sprintf(
            "idle %ld\ndemand\npersist\n10.64.64.64:10.112.112.112\nipcp-accept-remote\n"
            "ipcp-accept-local\nconnect true\nnoipdefault\nktune\n",
            ppp::idle_seconds());
    else start_redial();
    // MPPE is negotiated through CCP, so noccp may stand only where encryption is off.
    t += nvram_matchi("pptp_encrypt", 0) ? "nomppe\nnoccp\n" : "mppe required,stateless\n";
    t += "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
         "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\n";
    // Placed last, so a user's mtu or lcp-echo line follows the ones set above.
    t += ppp::extra_options("pptp_extraoptions", nvram_safe_get("pptp_extraoptions"));
    return write_file_logged(kTag, "/tmp/ppp/options.pptp", t, 0600) == 0 ? 0 : -1;
}

int start_pptp(int redial) {
    iptv_setting();
    stop_dhcpc();
    // This ends a running pppd of an earlier PPTP start as well, not just one of PPPoE.
    stop_pppoe();
    service_call("vpn_modules", "stop");
    std::string user = nvram_safe_get("ppp_username");
    // A redial relies on the modules and secrets of the first start; changed credentials take
    // effect with a full start.
    if (redial != 1) {
        start_pppmodules();
        insmod("gre pptp");
        if (write_pptp_options(nvram_safe_get("pptp_server_name"), user) != 0 ||
            !ppp::write_secrets(user, nvram_safe_get("ppp_passwd"))) {
            kx_loginfo(kTag, "PPTP not started\n");
            return -1;
        }
        ip_forward_on();
    }
    std::string ifname = ppp::link_ifname();
    nvram_set("pptp_ifname", ifname);
    if (nvram_matchi("pptp_use_dhcp", 1)) {
        nvram_set("wan_get_dns", "");
        // Cleared before the client starts, or the mark of an earlier lease would end the wait at
        // once. After 60 seconds the start goes on with or without a lease.
        nvram_unset("dhcpc_done");
        start_dhcpc(ifname, nullptr, nullptr);
        for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++) sys_usleep(kSecond);
        stop_dhcpc();
        // Written again so that the pty line names the address in pptp_server_ip and no longer the
        // name used above.
        if (write_pptp_options(nvram_safe_get("pptp_server_ip"), user) != 0) {
            kx_loginfo(kTag, "PPTP not started\n");
            return -1;
        }
    } else {
        static_transport(ifname, "pptp_wan_gateway", "pptp_server_name", "pptp_server_ip");
    }
    run_daemon({"pppd", "file", "/tmp/ppp/options.pptp"});
    if (nvram_matchi("ppp_demand", 1)) {
        std::string action = nvram_safe_get("action_service");
        // A pending request is answered with a dial right away; otherwise the listener waits for
        // activity on the LAN.
        if (action == "start_pptp" || action == "start_l2tp") {
            start_force_to_dial();
            nvram_unset("action_service");
        } else {
            start_listen();
        }
    }
    service_call("wland", "stop");
    service_call("firewall", "stop");
    service_call("firewall", "start");
    service_call("wland", "start");
    return 0;
}

// ---------------------------------------------------------------- L2TP
int start_l2tp(int redial) {
    std::string ifname = ppp::link_ifname();
    stop_pppoe();
    stop_pptp();
    stop_l2tp();
    insmod("n_hdlc");
    // Must come after stop_l2tp, which needs the old server address, and before write_l2tp_files,
    // which refuses to write unless l2tp_server_ip holds an address. With DHCP the key has to be
    // filled already.
    if (nvram_matchi("l2tp_use_dhcp", 0))
        static_transport(ifname, "l2tp_wan_gateway", "l2tp_server_name", "l2tp_server_ip");
    std::string user = nvram_safe_get("ppp_username");
    if (redial != 1) {
        start_pppmodules();
        insmod(kL2tpModules);
        // The chain stops at its first failure, and its order counts: the folders have to stand
        // before files go into them. /var/run/xl2tpd is where the daemon keeps its control pipe.
        if (!ppp::ppp_dir_and_hooks() || !ppp::hook_dir("/var/run/xl2tpd") || !ppp::hook_dir("/tmp/xl2tpd") ||
            !ppp::hook_link("/dev/null", "/tmp/ppp/connect-errors") || !ppp::write_l2tp_files(user) ||
            !ppp::write_secrets(user, nvram_safe_get("ppp_passwd"))) {
            kx_loginfo(kTag, "L2TP not started\n");
            return -1;
        }
        if (!nvram_matchi("ppp_demand", 1)) start_redial();
        ip_forward_on();
    }
    // Told its file: a stock xl2tpd would read /etc/xl2tpd/xl2tpd.conf.
    run_daemon({"xl2tpd", "-c", "/tmp/xl2tpd/xl2tpd.conf"});
    // Gives xl2tpd time to make its control pipe before l2tp_connect writes to it.
    sys_usleep(kSecond);
    // xl2tpd does not dial by itself here. A permanent link is dialled at once, an on-demand one
    // after a pending request or through the listener.
    if (nvram_matchi("ppp_demand", 1)) {
        if (nvram_match("action_service", "start_l2tp")) {
            start_force_to_dial();
            nvram_unset("action_service");
        } else {
            start_listen();
        }
    } else {
        l2tp_connect();
    }
    return 0;
}

int start_l2tp_boot() { return start_l2tp(0); }

int start_l2tp_redial() { return start_l2tp(1); }

// ---------------------------------------------------------------- stops
int stop_pppoe() {
    sys_unlink("/tmp/ppp/link");
    stop_daemon("pppd", "pppoe process");
    if (nvram_matchi("wan_vdsl", 1)) {
        std::string iface = ifname_setting("wan_iface");
        if (!iface.empty()) {
            eval_va("ifconfig", iface, "down");
            eval_va("vconfig", "rem", iface);
        }
    }
    return 0;
}

// Unlike stop_pppoe this leaves the VLAN interfaces alone.
int stop_pppoe_dual() {
    sys_unlink("/tmp/ppp/link");
    stop_daemon("pppd", "pppoe daemon");
    return 0;
}

// The route goes by the address still held in pptp_server_ip. pptp, which pppd launched through
// its pty line, is stopped separately in case it outlives pppd.
int stop_pptp() {
    sys_unlink("/tmp/ppp/link");
    del_server_route("pptp_server_ip", "pptp_wan_gateway");
    stop_daemon("pppd", "daemon");
    stop_daemon("pptp", "daemon");
    stop_daemon("listen", "activity daemon");
    return 0;
}

int stop_l2tp() {
    sys_unlink("/tmp/ppp/link");
    del_server_route("l2tp_server_ip", "l2tp_wan_gateway");
    stop_daemon("pppd", "daemon");
    stop_daemon("xl2tpd", "daemon");
    stop_daemon("listen", "connectivity listener");
    return 0;
}

// ---------------------------------------------------------------- helpers
int start_redial() {
    // A running watcher is replaced, so that one watcher runs, with the current period. It is
    // launched through the link /tmp/ppp/redial, and "redial" is the name that pidof and
    // stop_redial look for.
    if (pidof("redial") > 0) stop_redial();
    if (!ppp::hook_dir("/tmp/ppp") || !ppp::hook_link("/sbin/rc", "/tmp/ppp/redial")) return -1;
    long period = ppp::number_setting("ppp_redialperiod", 1, 86400, 30);
    int pid = -1;
    int rc = _evalpid({"/tmp/ppp/redial", std::to_string(period)}, nullptr, 0, &pid);
    kx_logstart("ppp_redial", rc);
    return rc;
}

int stop_redial() { return stop_daemon("redial", "ppp redial daemon"); }

// How a dial is forced depends on the protocol: L2TP gets a command on xl2tpd's control pipe,
// heartbeat its login, and the rest one ping to the gateway, since a single packet is enough to
// make pppd dial in demand mode.
int start_force_to_dial() {
    sys_usleep(kSecond);
    std::string proto = nvram_safe_get("wan_proto");
    if (proto == "l2tp") {
        l2tp_connect();
    } else if (proto == "heartbeat") {
        start_heartbeat_boot();
    } else {
        // A DHCP lease may name several routers: the first one is pinged.
        auto gws = split_words(nvram_safe_get("wan_gateway"));
        std::string gw = gws.empty() ? "" : gws[0];
        if (!valid_ipv4(gw)) {
            kx_loginfo(kTag, "wan_gateway %s is no address; no dial forced\n", log_safe(gw).c_str());
            return -1;
        }
        _evalpid({"ping", "-c", "1", gw}, nullptr, 3);
    }
    return 0;
}

int start_pppmodules() {
    insmod(kPppModules);
    return 0;
}

int stop_pppmodules() {
    rmmod(kPppModulesOut);
    return 0;
}

// ---------------------------------------------------------------- pppoecd
namespace {

// The keys of session 0 have no suffix, those of session 1 "_1".
std::string session_key(const char* base, int s) { return s == 0 ? base : std::string(base) + "_1"; }

// The session's credentials in pppd's option form, mode 0600, for
// pppoecd's "-f".
bool write_session_secrets(int s, const std::string& path) {
    // Each value is read from its session's key, "ppp_username_1" for session 1, and a refusal is
    // logged under that name. Nothing is written unless both can be quoted.
    std::string u, p;
    if (!ppp::quote(kTag, session_key("ppp_username", s).c_str(),
            nvram_safe_get(session_key("ppp_username", s)).substr(0, ppp::kCredentialMax), &u) ||
        !ppp::quote(kTag, session_key("ppp_passwd", s).c_str(),
            nvram_safe_get(session_key("ppp_passwd", s)).substr(0, ppp::kCredentialMax), &p))
        return false;
    return write_file_logged(kTag, path, "user " + u + "\npassword " + p + "\n", 0600) == 0;
}

// A value of the pppoecd command line: a word that cannot read as an
// option and stands in one line.
bool option_value(const char* key, const std::string& v) {
    // A service name like "my isp" fails for its blank and "-x" for its dash. The caller then
    // leaves the option out and starts the session without it.
    if (!v.empty() && v[0] != '-' && is_one_line(v) && v.find_first_of(" \t") == std::string::npos)
        return true;
    kx_loginfo(kTag, "%s cannot stand on the PPPoE client's command line; left out\n", key);
    return false;
}

}  // namespace

// Runs one of two sessions side by side, each with its own keys, secrets file and interface key. A
// result of 0 means the client was launched, not that a session stands.
int start_pppoecd(int s) {
    if (s != 0 && s != 1) return -1;
    std::string ifname = ppp::link_ifname();
    // Emptied before the launch: the demand wait below takes the first valid name it finds here,
    // and an old one would end it at once.
    nvram_set(kx_sprintf("pppoe_ifname%d", s), "");
    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "wan_ifname %s is no interface name; PPPoE session %d not started\n",
            log_safe(ifname).c_str(), s);
        return -1;
    }
    bool demand = nvram_matchi(session_key("ppp_demand", s), 1);
    // The default 1492 is Ethernet's 1500 bytes less 8 for the PPPoE and PPP headers.
    long mtu = ppp::number_setting("wan_mtu", 576, 65535, 1492);
    // The minimum of 5 keeps the -N value below from going negative.
    long period = ppp::number_setting("ppp_redialperiod", 5, 86400, 30);
    std::string secrets = kx_sprintf("/tmp/ppp/pppoecd%d.secrets", s);

    if (!ppp::ppp_dir_and_hooks() || !ppp::hook_link("/sbin/rc", "/tmp/ppp/set-pppoepid") ||
        !write_session_secrets(s, secrets)) {
        kx_loginfo(kTag, "PPPoE session %d not started\n", s);
        return -1;
    }
    for (const char* f : {"/tmp/ppp/log", "/tmp/ppp/options.pppoe", "/tmp/ppp/connect-errors"}) sys_unlink(f);
    start_pppmodules();

    // The -N value comes from whole division: a period of 30 gives 30 / 5 - 1 = 5, and 5 gives 0.
    // An idle time of "0" is passed when the session is not on demand.
    std::vector<std::string> argv{"pppoecd", ifname, "-f", secrets, "-r", std::to_string(mtu), "-t",
        std::to_string(mtu), "-i", demand ? std::to_string(ppp::idle_seconds()) : "0", "-I", "10", "-T", "20",
        "-P", std::to_string(s), "-N", std::to_string(period / 5 - 1), "-C", "disconnected_pppoe"};
    if (s == 0) argv.push_back("-R");
    std::string service = nvram_safe_get(session_key("ppp_service", s));
    if (!service.empty() && option_value(session_key("ppp_service", s).c_str(), service)) {
        argv.push_back("-s");
        argv.push_back(service);
    }
    std::string ac = nvram_safe_get(session_key("ppp_ac", s));
    if (!ac.empty() && option_value(session_key("ppp_ac", s).c_str(), ac)) {
        argv.push_back("-a");
        argv.push_back(ac);
    }
    if (nvram_matchi("ppp_static", 1)) {
        std::string ip = address_setting("ppp_static_ip");
        // A malformed address leaves -L out and the session still starts.
        if (!ip.empty()) {
            argv.push_back("-L");
            argv.push_back(ip);
        }
    }
    argv.push_back("-k");
    int pid = -1;
    _evalpid(argv, nullptr, 0, &pid);

    if (demand) {
        std::string pif;
        for (int i = 0; i < 6; i++) {
            pif = nvram_safe_get(kx_sprintf("pppoe_ifname%d", s));
            if (valid_ifname(pif)) break;
            sys_usleep(kSecond);
        }
        // The client is left running when no interface was named in six seconds; the address keys
        // are then not touched.
        if (!valid_ifname(pif)) {
            kx_loginfo(kTag, "PPPoE session %d: no interface\n", s);
            return 0;
        }
        demand_addresses(pif, s == 0 ? "" : "_1");
        start_wan_done(pif);
        static const char* const actions[] = {"start_pppoe", "start_pppoe_1"};
        forced_dial_of(actions, 2, 3 * kSecond);
    }
    return 0;
}

int stop_pppoecd(int s) {
    if (s != 0 && s != 1) return -1;
    // The process is ended by its number, because two sessions of the same program may run and its
    // name would not tell them apart. The lower limit 2 keeps kill away from process 1 and from 0,
    // which stands for a whole process group.
    long pid = 0;
    if (decimal_value(nvram_safe_get(kx_sprintf("pppoe_pid%d", s)), 2, 4194304, &pid))
        eval_va("kill", std::to_string(pid));
    sys_unlink(s == 0 ? "/tmp/ppp/link" : "/tmp/ppp/link_1");
    nvram_unset(kx_sprintf("pppoe_ifname%d", s));
    // Emptied so that the ended session's resolvers are not used further.
    nvram_set(session_key("wan_get_dns", s), "");
    return 0;
}

// Run by pppoecd, which gets this name through -C; the first argument is the session number, and
// others than 0 and 1 are ignored.
int disconnected_pppoe_main(int argc, char** argv) {
    long s = 0;
    if (argc < 2 || !decimal_value(argv[1], 0, 1, &s)) return 0;
    int session = static_cast<int>(s);
    // Only an on-demand session is set up again, to wait for new traffic. While an action_service
    // request is pending the session is left as it is.
    if (nvram_matchi(session_key("ppp_demand", session), 1) && nvram_safe_get("action_service").empty()) {
        stop_pppoecd(session);
        start_pppoecd(session);
        // The resolver file is renewed after the restart, and dnsmasq after that, so that it
        // starts with the new file.
        dns_to_resolv();
        service_call("dnsmasq", "restart");
    }
    return 0;
}
