// Older-driver radios. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

void configure_legacy_radio(int radio) { (void)radio; }

void set_legacy_macfilter(const std::string& ifname) { (void)ifname; }

void set_legacy_rts(const std::string& ifname) { (void)ifname; }

void set_legacy_rates(const std::string& keyname, const std::string& ifname) {
    (void)keyname;
    (void)ifname;
}

void set_legacy_phymode(const std::string& keyname, const std::string& ifname) {
    (void)keyname;
    (void)ifname;
}

void set_legacy_scanlist(const std::string& ifname) { (void)ifname; }

int start_ses_led_control() { return not_built(); }
