// The radio inventory and the radios' operating modes.
#include "netutils.h"

#include <initializer_list>
#include <vector>

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

// The first radio "wlan<N>" whose mode is one of the modes.
std::string first_radio_in(std::initializer_list<const char*> modes) {
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string mode = nvram_nget("wlan%d_mode", i);
        for (const char* m : modes)
            if (mode == m) return "wlan" + std::to_string(i);
    }
    return "";
}

}  // namespace

int getdevicecount() {
    std::vector<std::string> names;
    if (sys_list_dir("/sys/class/ieee80211", &names) < 0) return 0;
    int count = 0;
    for (const auto& name : names)
        if (startswith(name, "phy")) count++;
    return count;
}

std::string getWET() { return first_radio_in({"wet"}); }

std::string getSTA() { return first_radio_in({"sta", "wdssta", "apsta"}); }
