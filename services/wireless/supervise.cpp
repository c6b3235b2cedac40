// Daemon start and supervision. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

void start_single_ath9k(int radio, const std::string& dev) {
    (void)radio;
    (void)dev;
}

void check_wireless_daemon(const std::string& ifname, int how) {
    (void)ifname;
    (void)how;
}

void supervise_wireless_daemons(int how) { (void)how; }

int start_checkhostapd() { return not_built(); }

int start_restarthostapd() { return not_built(); }

int start_restarthostapd_ifneeded() { return not_built(); }
