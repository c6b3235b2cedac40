// The wireless services (wireless/): virtual interfaces, the station
// bridge, and the radio clean-up the boot uses.
#pragma once

int start_stabridge();
int start_vifs();
int stop_vifs();
// Removes the network interfaces of a radio ("phy0"), or of every radio
// when phy is null.
void delete_ath9k_devices(const char* phy);
