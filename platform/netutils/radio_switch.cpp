// The radio switch: a radio off the air and back, without tearing down its
// configuration.  Off takes every interface of the radio's phy down (the
// access-point and station daemons keep running and keep their files); on
// brings them up again, and the daemons resume on their interfaces.
#include "netutils.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "shutils.h"
#include "sys.h"

namespace {

int switch_radio(int radio, bool on) {
    std::string phy = kx_sprintf("phy%d", get_ath9k_phy_idx(radio));
    if (!sys_exists("/sys/class/ieee80211/" + phy)) {
        kx_loginfo("radio", "radio %d: no such radio (%s)", radio, phy.c_str());
        return -1;
    }
    std::vector<std::string> names;
    sys_list_dir("/sys/class/ieee80211/" + phy + "/device/net", &names);
    int status = 0;
    for (const auto& ifname : names) {
        // The names come from the kernel; one a tool could not take is
        // passed by.
        if (!valid_ifname(ifname)) continue;
        if (sys_if_up(ifname, on) != 0) {
            kx_loginfo(
                "radio", "%s: cannot switch %s: %s", ifname.c_str(), on ? "on" : "off", std::strerror(errno));
            status = -1;
        }
    }
    kx_loginfo("radio", "radio %d (%s) switched %s", radio, phy.c_str(), on ? "on" : "off");
    return status;
}

int switch_radios(int radio, bool on) {
    if (radio >= 0) return switch_radio(radio, on);
    int status = 0;
    int count = getdevicecount();
    for (int i = 0; i < count; i++)
        if (switch_radio(i, on) != 0) status = -1;
    return status;
}

}  // namespace

int radio_on(int radio) { return switch_radios(radio, true); }

int radio_off(int radio) { return switch_radios(radio, false); }
