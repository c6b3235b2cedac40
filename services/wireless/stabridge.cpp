// stabridge: the relay daemon (relayd) that bridges the LAN over a wireless
// interface running as a client bridge.  Its stop is a row of daemon_stops
// (daemons/daemons.h).
#include <string>

#include "wireless/wireless.h"
#include "services.h"

int start_stabridge() {
    std::string wet = getWET();
    if (wet.empty()) return 0;
    std::string bridge = getBridge(wet);
    // Both names come from the store and go into a shell line.
    if (!valid_ifname(wet) || !valid_ifname(bridge)) {
        kx_loginfo("relayd", "client bridge %s on bridge %s: not a valid interface name, not started\n",
            log_safe(wet).c_str(), log_safe(bridge).c_str());
        return 0;
    }
    const char* w = wet.c_str();
    // relayd runs in the background, with its debug output through logger.
    std::string debug = nvram_nmatch("1", "%s_relayd_debug", w) ? " -dd 2>&1 |/usr/bin/logger" : "";
    if (nvram_nmatch("0", "%s_relayd_gw_auto", w))
        return sysprintf("relayd -I %s -I %s -G %s -L %s -D -B%s &", sh_quote(bridge).c_str(),
            sh_quote(wet).c_str(), sh_quote(nvram_nget("%s_relayd_gw_ipaddr", w)).c_str(),
            sh_quote(nvram_safe_get("lan_ipaddr")).c_str(), debug.c_str());
    return sysprintf("relayd -I %s -I %s -L %s -D -B%s &", sh_quote(bridge).c_str(), sh_quote(wet).c_str(),
        sh_quote(nvram_safe_get("lan_ipaddr")).c_str(), debug.c_str());
}
