// The access-point file. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

void write_hostapd_base(const std::string& ifname, std::string* out, bool placeholder) {
    (void)ifname;
    (void)out;
    (void)placeholder;
}

bool write_hostapd_bss(HostapdConfig* conf, bool first, int position) {
    (void)conf;
    (void)first;
    (void)position;
    return false;
}

void write_hostapd_security(std::string* out, const std::string& bss, bool first) {
    (void)out;
    (void)bss;
    (void)first;
}

void get_cipher_lists(
    const std::string& ifname, std::string* pairwise, std::string* group, bool no_tkip_group) {
    (void)ifname;
    (void)pairwise;
    (void)group;
    (void)no_tkip_group;
}

int save_hostapd_config(const HostapdConfig& conf) {
    (void)conf;
    return not_built();
}

int run_hostapd(const std::string& conf, const std::string& ifname) {
    (void)conf;
    (void)ifname;
    return not_built();
}

void setup_hostapd_legacy(const std::string& ifname) { (void)ifname; }
