// The DHCP forwarder: relays the LAN's DHCP requests to a server upstream
// instead of serving them (dnsmasq then serves no DHCP on the LAN).
#include <string>

#include "dhcp_dns/dhcp_dns.h"
#include "dhcp_dns/dhcp_dns_internal.h"
#include "services.h"

namespace {

const char* const kTag = "dhcpfwd";
const char* const kConf = "/tmp/dhcp-fwd/dhcp-fwd.conf";

// These wrappers have exactly the function pointer type that checked() takes.
bool is_ifname(const std::string& v) { return valid_ifname(v); }
bool is_ipv4(const std::string& v) { return valid_ipv4(v); }

bool ppp_connection(const std::string& proto) {
    return proto == "pppoe" || proto == "pptp" || proto == "pppoe_dual" || proto == "l2tp" ||
           proto == "heartbeat";
}

// The interface the server is reached through: dhcpfwd_ifname when set,
// ppp0 for the PPP connections, else the wireless station or wan_ifname.
std::string upstream_interface() {
    std::string forced = nvram_safe_get("dhcpfwd_ifname");
    // A refused dhcpfwd_ifname is logged by checked() and then treated like an unset one, so the
    // choice goes on below.
    if (dhcp_dns::checked(kTag, "dhcpfwd_ifname", forced, is_ifname)) return forced;
    if (ppp_connection(nvram_safe_get("wan_proto"))) return "ppp0";
    std::string sta = getSTA();
    if (!sta.empty()) return sta;
    std::string wan = nvram_safe_get("wan_ifname");
    // An empty result makes start_dhcpfwd() give up with "no upstream interface".
    return dhcp_dns::checked(kTag, "wan_ifname", wan, is_ifname) ? wan : "";
}

}  // namespace

int start_dhcpfwd() {
    // When getWET() names something, no forwarder runs, whatever dhcpfwd_enable says. Setting
    // lan_proto to static also keeps dnsmasq from serving DHCP on the LAN, since
    // serve_dhcp_on_lan() in dnsmasq.cpp requires "dhcp".
    if (!getWET().empty()) {
        nvram_set("lan_proto", "static");
        return 0;
    }
    if (!nvram_matchi("dhcpfwd_enable", 1)) return 0;
    nvram_set("lan_proto", "static");
    sys_mkdir_p("/tmp/dhcp-fwd", 0700);
    sys_mkdir_p("/var/run/dhcp-fwd", 0700);
    // The mode given at creation does not change a directory that already exists, so it is set
    // again.
    sys_chmod("/tmp/dhcp-fwd", 0700);
    sys_chmod("/var/run/dhcp-fwd", 0700);

    std::string lan = nvram_safe_get("lan_ifname");
    std::string server = nvram_safe_get("dhcpfwd_ip");
    std::string up = upstream_interface();
    // Both checks run before either result is tested, so one start logs each refused value. The
    // message below then names just the first reason.
    bool lan_ok = dhcp_dns::checked(kTag, "lan_ifname", lan, is_ifname);
    bool server_ok = dhcp_dns::checked(kTag, "dhcpfwd_ip", server, is_ipv4);
    if (!lan_ok || !server_ok || up.empty()) {
        kx_loginfo(kTag, "dhcpfwd not started: %s\n",
            !lan_ok      ? "no LAN interface"
            : !server_ok ? "no DHCP server address"
                         : "no upstream interface");
        return 1;
    }
    std::string c =
        "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\nlogfile\t\t/tmp/dhcp-fwd.log\n"
        "loglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\nulimit core\t0\nulimit stack\t64K\n"
        "ulimit data\t32K\nulimit rss\t200K\nulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n";
    // The first two flags say whether clients and servers are on that interface: with br0 as the
    // LAN, "true false" marks the client side, and the upstream line has them reversed.
    c += "if\t" + lan + "\ttrue\tfalse\ttrue\n";
    c += "if\t" + up + "\tfalse\ttrue\ttrue\n";
    c += "name\t" + lan + "\tws-c\nserver\tip\t" + server + "\n";
    // service_failed() does not return, so the daemon is not launched when the write fails.
    if (write_file_logged(kTag, kConf, c, 0644) != 0)
        service_failed(kTag, "dhcpfwd not started: its configuration could not be written");
    return log_eval_va("dhcpfwd", "-c", kConf);
}
