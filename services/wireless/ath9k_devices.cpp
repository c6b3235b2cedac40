// Removal of the network interfaces that the mac80211 drivers created on a
// radio (phy): the boot removes them all after loading the drivers, and a
// radio's tear-down removes those of its own phy.
#include <string>
#include <vector>

#include "wireless/wireless.h"
#include "services.h"

namespace {

// The interface names below /sys/class/ieee80211/<phy>/device/net.
std::vector<std::string> phy_interfaces(const std::string& phy) {
    std::vector<std::string> names;
    sys_list_dir("/sys/class/ieee80211/" + phy + "/device/net", &names);
    return names;
}

}  // namespace

void delete_ath9k_devices(const char* phy) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start delete_ath9k_devices");
    std::vector<std::string> phys;
    if (phy) {
        phys.push_back(phy);
    } else {
        std::vector<std::string> all;
        sys_list_dir("/sys/class/ieee80211", &all);
        for (const auto& p : all)
            if (startswith(p, "phy")) phys.push_back(p);
    }
    for (const auto& p : phys) {
        if (!valid_ifname(p)) continue;
        for (const auto& ifname : phy_interfaces(p)) {
            // The name comes from the kernel, but it still reaches command
            // lines: a name ifconfig or iw would read as an option is passed by.
            if (!valid_ifname(ifname)) continue;
            br_del_interface(getBridge(ifname), ifname);
            eval_va("ifconfig", ifname, "down");
            eval_va("iw", ifname, "del");
        }
    }
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave delete_ath9k_devices");
}
