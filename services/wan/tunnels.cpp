// The IPv6 tunnel on the WAN: the 6in4 (SIT) tunnel "ip6tun" to the
// configured IPv4 endpoint for ipv6_typ "ipv6in4", and the tear-down of
// the 6to4 and 6rd tunnels.  Every address and length is checked before
// it forms an `ip` command; a LAN prefix without a length is left out, so
// that ::/0 never lands on the LAN.
#include <string>
#include <vector>

#include "services.h"
#include "wan/wan.h"

namespace {

const char* const kTag = "ipv6";

bool refused(const char* key, const std::string& v) {
    kx_loginfo(kTag, "%s %s refused; 6in4 tunnel not built\n", key, log_safe(v).c_str());
    return false;
}

}  // namespace

void stop_ipv6_tunnel(const std::string& ifname) {
    std::string typ = nvram_safe_get("ipv6_typ");
    bool v6to4 = typ == "ipv6rd" || typ == "ipv6to4";
    if (v6to4 && valid_ifname(ifname)) eval_va("ip", "tunnel", "del", ifname);
    if (typ == "ipv6in4") eval_va("ip", "tunnel", "del", "ip6tun");
    // Only the LAN's global addresses: without "dev" the flush would empty
    // every interface.
    std::string lan = nvram_safe_get("lan_ifname");
    if (v6to4 && valid_ifname(lan)) eval_va("ip", "-6", "addr", "flush", "dev", lan, "scope", "global");
}

void start_ipv6_tunnel(const std::string& ifname) {
    stop_ipv6_tunnel(ifname);
    long mtu = 0;
    std::string v6mtu = nvram_safe_get("ipv6_mtu");
    if (!v6mtu.empty()) {
        if (!decimal_value(v6mtu, 1280, 65535, &mtu)) {
            refused("ipv6_mtu", v6mtu);
            return;
        }
    } else {
        long wan = 1500;
        std::string w = nvram_safe_get("wan_mtu");
        if (!w.empty() && !decimal_value(w, 1300, 65535, &wan)) {
            refused("wan_mtu", w);
            return;
        }
        mtu = wan - 20;
    }
    std::string local = get_wan_ipaddr(), remote = nvram_safe_get("ipv6_tun_end_ipv4");
    std::string addr = nvram_safe_get("ipv6_tun_client_addr"),
                pref = nvram_safe_get("ipv6_tun_client_addr_pref");
    std::string prefix = nvram_safe_get("ipv6_prefix"), pf_len = nvram_safe_get("ipv6_pf_len");
    std::string lan = nvram_safe_get("lan_ifname");
    if (!valid_ipv4(local) || local == "0.0.0.0") return (void)refused("WAN address", local);
    if (!valid_ipv4(remote) || remote == "0.0.0.0") return (void)refused("ipv6_tun_end_ipv4", remote);
    if (!valid_ipv6(addr)) return (void)refused("ipv6_tun_client_addr", addr);
    if (!valid_decimal(pref, 1, 128)) return (void)refused("ipv6_tun_client_addr_pref", pref);

    eval_va("ip", "tunnel", "add", "ip6tun", "mode", "sit", "ttl", "64", "local", local, "remote", remote);
    eval_va("ip", "link", "set", "ip6tun", "mtu", std::to_string(mtu));
    eval_va("ip", "link", "set", "ip6tun", "up");
    eval_va("ip", "-6", "addr", "add", addr + "/" + pref, "dev", "ip6tun");
    if (valid_ipv6(prefix) && valid_decimal(pf_len, 1, 128) && valid_ifname(lan))
        eval_va("ip", "-6", "addr", "add", prefix + "/" + pf_len, "dev", lan);
    else
        kx_loginfo(kTag, "ipv6_prefix %s/%s or lan_ifname refused; no LAN address from the tunnel\n",
            log_safe(prefix).c_str(), log_safe(pf_len).c_str());
    eval_va("ip", "-6", "route", "add", "2000::/3", "dev", "ip6tun");
}
