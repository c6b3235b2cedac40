// One radio. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

void configure_single_ath9k(int radio) { (void)radio; }

const char* gethtmode(const std::string& ifname) {
    (void)ifname;
    return "HT20";
}

void setRTS(const std::string& ifname) { (void)ifname; }

std::string iface_hwaddr_string(const std::string& ifname) {
    (void)ifname;
    return "";
}
