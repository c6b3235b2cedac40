// Every radio up or down. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

int configure_wifi() { return not_built(); }

void deconfigure_wifi() {}

int start_configurewifi() { return not_built(); }

int start_deconfigurewifi() { return not_built(); }

void deconfigure_single_ath9k(int radio) { (void)radio; }

int start_radio_on() { return not_built(); }

int start_radio_off() { return not_built(); }

int start_radio_on_0() { return not_built(); }

int start_radio_on_1() { return not_built(); }

int start_radio_on_2() { return not_built(); }

int start_radio_off_0() { return not_built(); }

int start_radio_off_1() { return not_built(); }

int start_radio_off_2() { return not_built(); }
