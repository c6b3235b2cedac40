// The wireless services (wireless/): bringing the radios up and down, the
// radio configuration, the access-point (hostapd) and station
// (wpa_supplicant) files, the daemons' start and supervision, mesh
// parameters, the site survey, radios of the older wireless-extensions
// driver, virtual interfaces and the station bridge.  The radio library
// calls (capabilities, channels, regulatory) are in netutils.h.
#pragma once

#include <string>
#include <vector>

// wifi.cpp: every radio up or down.
// Brings every radio up from the store; the status of the final
// "startservice resetleds".
int configure_wifi();
void deconfigure_wifi();
int start_configurewifi();
int start_deconfigurewifi();
// A radio driven by mac80211: its primary interface is one, or, before the
// interface exists (after a tear-down), its phy is there.
bool mac80211_radio(int radio);
// The virtual interfaces of a radio's list ("<dev>_vifs") that are its own;
// the others are logged and left out.  Each keeps its 1-based place in the
// list, so a refused or disabled entry still counts.
struct Vif {
    std::string name;
    int position;
};
std::vector<Vif> radio_vifs(const std::string& dev);
// Tears down one mac80211 radio (index N).
void deconfigure_single_ath9k(int radio);
int start_radio_on();
int start_radio_off();
int start_radio_on_0();
int start_radio_on_1();
int start_radio_on_2();
int start_radio_off_0();
int start_radio_off_1();
int start_radio_off_2();

// ath9k_devices.cpp: removes the network interfaces of a radio ("phy0"),
// or of every radio when phy is null.
void delete_ath9k_devices(const char* phy);

// radio.cpp: one mac80211 radio's interfaces and files.
void configure_single_ath9k(int radio);
// "NOHT", "HT20", "HT40+", "HT40-", "80MHz", "160MHz" or "80+80MHz".
const char* gethtmode(const std::string& ifname);
void setRTS(const std::string& ifname);
// The interface's address as upper-case "AA:BB:CC:DD:EE:FF", "" when it
// cannot be read.
std::string iface_hwaddr_string(const std::string& ifname);

// hostapd.cpp: the access-point daemon's file of one radio.  The file is
// built in memory over one configuration pass (the main BSS first, then
// one "bss=" section per further access point) and written whole, mode
// 0600, by save_hostapd_config.
struct HostapdConfig {
    std::string primary;  // the radio's primary interface ("wlan0")
    std::string text;     // the file so far; empty until the main BSS
};
// The radio-wide head of the file (driver, WMM, country, HT/VHT, band,
// channel, beacon interval); placeholder when the main BSS is a virtual
// interface of a station radio (the channel then follows the station).
void write_hostapd_base(const std::string& ifname, std::string* out, bool placeholder);
// One BSS: the main one when first (position 0 for the primary, else the
// virtual interface's 1-based position), else an appended "bss=" section.
// false when the BSS was left out (no section for "8021X", or a security
// setting that was refused: such a BSS is never written open).
bool write_hostapd_bss(HostapdConfig* conf, bool first, int position);
// The WPA lines of one BSS.
void write_hostapd_security(std::string* out, const std::string& bss, bool first);
// Appends blank-separated cipher names to pairwise and, when group is not
// null, to group.
void get_cipher_lists(
    const std::string& ifname, std::string* pairwise, std::string* group, bool no_tkip_group);
// Writes /tmp/<primary>_hostap.conf whole (0600); 0, or -1 when it could
// not be written (logged).  Nothing is written for an empty text.
int save_hostapd_config(const HostapdConfig& conf);
// (Re)starts hostapd on a file; the start's status.
int run_hostapd(const std::string& conf, const std::string& ifname);
// The access-point set-up of a radio of the older driver.
void setup_hostapd_legacy(const std::string& ifname);

// supplicant.cpp: the station daemon's file /tmp/<ifname>_wpa_supplicant.conf
// (0600, written whole); adhoc for a primary created as an IBSS.  0, or -1
// when no file was written (an unknown security mode or a refused value).
int write_supplicant_config(const std::string& ifname, bool adhoc);
// Service "supplicant": the station set-up of a radio of the older driver.
int supplicant_main(int argc, char** argv);

// supervise.cpp: the daemons of one radio, and their supervision.
void start_single_ath9k(int radio, const std::string& dev);
// how: 0 check, 1 force a restart, 2 restart if needed.
void check_wireless_daemon(const std::string& ifname, int how);
void supervise_wireless_daemons(int how);
int start_checkhostapd();
int start_restarthostapd();
int start_restarthostapd_ifneeded();

// mesh.cpp: the 802.11s mesh parameters.
void set_mesh_params(const std::string& ifname);
int mesh_params_main(int argc, char** argv);

// survey.cpp: the site survey.
int site_survey_main(int argc, char** argv);

// legacy.cpp: radios of the older wireless-extensions driver.
void configure_legacy_radio(int radio);
void set_legacy_macfilter(const std::string& ifname);
void set_legacy_rts(const std::string& ifname);
void set_legacy_rates(const std::string& keyname, const std::string& ifname);
void set_legacy_phymode(const std::string& keyname, const std::string& ifname);
void set_legacy_scanlist(const std::string& ifname);
int start_ses_led_control();

// vifs.cpp, stabridge.cpp: virtual interfaces, the station bridge.
int start_vifs();
int stop_vifs();
int start_stabridge();
