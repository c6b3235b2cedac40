// The access point's hostapd file, in process against a simulation folder
// with the board's two radios: the radio's head, every security mode of a
// BSS, the appended guest BSS, the MAC filter files, the BSS addresses,
// refusals that leave a BSS down (never open), the daemon's start, the older
// driver's set-up, and hostile values in every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files_kit.h"
#include "wireless/daemon_files.h"

namespace {

using fileskit::FilesSim;
using fileskit::Settings;
using fileskit::Words;

// Checks the hostapd files produced from nvram settings, and the way the daemon is started from
// them. Most tests clear nvram, apply a base set and a few changes, then let ap_file build the
// file for one radio and return its text, with one flag per BSS telling whether it may come up.
// Files, process table and radio descriptions live in the simulation tree and survive nvram_clear,
// so rows that change them have to restore them. Expected whole files are read from CASES_DIR in
// binary mode, which keeps line endings comparable byte for byte.
std::string case_file(const std::string& name) {
    std::ifstream in(std::string(CASES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Hostapd : public FilesSim {};

// Whole files, compared exactly: an open 2.4 GHz BSS, and a WPA2 radio with
// a TKIP guest BSS.
TEST_F(Hostapd, WholeFiles) {
    for (const char* name : {"open", "guest_bss"}) {
        SCOPED_TRACE(name);
        nvram_clear();
        apply(fileskit::kBase);
        // The scenarios are searched by name; the settings found are laid over the base set, so
        // the order of the two apply calls matters.
        for (const auto& s : fileskit::scenarios())
            if (std::string(s.name) == name) apply(s.settings);
        EXPECT_EQ(ap_file(), case_file(std::string("hostapd_") + name + ".conf"));
    }
    // The file can hold pass phrases and RADIUS secrets, so only its owner may read it.
    EXPECT_EQ(mode_of("/tmp/wlan0_hostap.conf"), 0600u);
}

// One row of a table: settings laid over the base set, then lines the file must have and lines it
// must not have. Neither the order of lines nor extra lines are checked, which keeps rows short.
// Rows for the second radio have to spell out ac as false to reach the radio field.
struct LinesCase {
    const char* name;
    Settings settings;
    Words present;
    Words absent;
    bool ac = false;  // the first radio is an 802.11ac card
    int radio = 0;
};

// Each line is looked up separately and a failure prints the whole file, so a single run shows all
// that is wrong with a row.
void check_lines(const std::string& file, const LinesCase& c) {
    for (const auto& l : c.present)
        EXPECT_TRUE(FilesSim::has_line_of(file, l)) << "missing " << l << "\n" << file;
    for (const auto& l : c.absent)
        EXPECT_FALSE(FilesSim::has_line_of(file, l)) << "unexpected " << l << "\n" << file;
}

TEST_F(Hostapd, RadioHead) {
    // The channel setting is a frequency in MHz: 5180 gives channel (5180 - 5000) / 5 = 36. The
    // centre index follows from the width: at 80 MHz channels 36 to 48 form one block with centre
    // 42, at 160 MHz channels 36 to 64 with centre 50. Rates are in units of 100 kbit/s, so 60 is
    // 6 Mbit/s. WEP and g-only suppress ieee80211n=1 but not the ht_capab line.
    const LinesCase cases[] = {
        {"g-only: no HT lines, the bracket still written", {{"wlan0_net_mode", "g-only"}},
            {"ht_capab=[HT20][SHORT-GI-20][RX-STBC1]", "hw_mode=g", "basic_rates=60 110 120 240",
                "tx_queue_data2_burst=2.0"},
            {"ieee80211n=1", "dynamic_ht40=0"}},
        {"wep with ng-only: no HT section", {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}},
            {"ht_capab=[HT20][SHORT-GI-20][RX-STBC1]"}, {"ieee80211n=1"}},
        {"n2-only at 40 MHz: required HT, HT40+ for channel 6",
            {{"wlan0_net_mode", "n2-only"}, {"wlan0_channelbw", "2040"}},
            {"require_ht=1", "ieee80211n=1", "dynamic_ht40=1", "tx_queue_data2_burst=0",
                "wmm_ac_be_txop_limit=0", "channel=6", "frequency=2437"},
            {}},
        {"static SMPS when the radio has it", {{"wlan0_smps", "1"}},
            {"ht_capab=[HT20][SHORT-GI-20][RX-STBC1][SMPS-STATIC]"}, {}},
        {"unknown regulatory domain: DE", {{"wlan0_regdomain", "ATLANTIS"}}, {"country_code=DE"}, {}},
        {"country of the first radio", {}, {"country_code=DE"}, {}},
        {"beacon 50 without virtual interfaces stays", {{"wlan0_bcn", "50"}}, {"beacon_int=50"}, {}},
        {"mixed on 5 GHz of an 802.11n radio: a", {{"wlan1_net_mode", "mixed"}},
            {"hw_mode=a", "basic_rates=60 120 240", "channel=36"}, {"ieee80211ac=1"}, false, 1},
        {"a-only adds the supported rates", {{"wlan1_net_mode", "a-only"}},
            {"supported_rates=60 90 120 180 240 360 480 540"}, {}, false, 1},
        {"802.11ac radio, channel 36 at 80 MHz, ac-only",
            {{"wlan0_net_mode", "ac-only"}, {"wlan0_channel", "5180"}, {"wlan0_channelbw", "80"}},
            {"channel=36", "vht_oper_chwidth=1", "vht_oper_centr_freq_seg0_idx=42", "ieee80211ac=1",
                "require_vht=1", "ieee80211h=1", "hw_mode=a"},
            {"ieee80211ac=0"}, true},
        {"802.11ac radio, 160 MHz",
            {{"wlan0_net_mode", "acn-mixed"}, {"wlan0_channel", "5180"}, {"wlan0_channelbw", "160"}},
            {"vht_oper_chwidth=2", "vht_oper_centr_freq_seg0_idx=50", "require_ht=1"}, {}, true},
        {"802.11ac radio in an n mode says so", {{"wlan0_net_mode", "ng-only"}}, {"ieee80211ac=0"}, {}, true},
        {"a channel that is no number is chosen automatically", {{"wlan0_channel", "6\nwpa=0"}},
            {"channel=1"}, {"wpa=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        // The radio's description is a file and survives nvram_clear, so the board's own one is
        // written back for each row that does not ask for the 802.11ac card.
        sim.write("/.sim/wiphy/phy0", c.ac ? fileskit::kAcRadio : fileskit::board_file(".sim/wiphy/phy0"));
        apply(c.settings);
        check_lines(ap_file(c.radio), c);
    }
}

// Each radio has its own file, named after its primary interface; the
// country is the first radio's.
TEST_F(Hostapd, TwoRadios) {
    // The radios get different countries and only the second gets WPA2. Its file must carry the
    // first radio's JP, while the first radio's file must stay free of the second's security
    // lines.
    apply({{"wlan0_regdomain", "JAPAN"}, {"wlan1_regdomain", "GERMANY"}, {"wlan1_akm", "psk2"},
        {"wlan1_wpa_psk", "12345678"}});
    std::string f0 = ap_file(0), f1 = ap_file(1);
    EXPECT_TRUE(has_line(f0, "interface=wlan0")) << f0;
    EXPECT_TRUE(has_line(f1, "interface=wlan1")) << f1;
    EXPECT_TRUE(has_line(f1, "country_code=JP")) << f1;
    EXPECT_TRUE(has_line(f1, "channel=36")) << f1;
    EXPECT_TRUE(has_line(f1, "hw_mode=a")) << f1;
    // Channel 36 pairs with 40 above it, hence the plus sign. The count also catches a line
    // written twice.
    EXPECT_EQ(lines_with(f1, "ht_capab=[HT40+]").size(), 1u) << f1;
    EXPECT_FALSE(has_line_of(f0, "wpa=2"));
    EXPECT_TRUE(has_line(f1, "wpa=2"));
    EXPECT_EQ(mode_of("/tmp/wlan1_hostap.conf"), 0600u);
}

TEST_F(Hostapd, BeaconLimitWithVirtualInterfaces) {
    ac_radio();  // the card's interface combinations need 100
    // The same interval of 50 stays as it is in RadioHead, where there are no virtual interfaces;
    // with two of them it is raised to 100.
    apply({{"wlan0_bcn", "50"}, {"wlan0_vifs", "wlan0.1 wlan0.2"}});
    std::string file = ap_file();
    EXPECT_TRUE(has_line(file, "beacon_int=100")) << file;
}

TEST_F(Hostapd, AutomaticChannel) {
    // The first usable channel of the band: 36 at 40 MHz, above its pair.
    apply({{"wlan1_channel", "0"}, {"wlan1_channelbw", "40"}});
    std::string file = ap_file(1);
    EXPECT_TRUE(has_line(file, "channel=36")) << file;
    EXPECT_EQ(lines_with(file, "ht_capab=[HT40+]").size(), 1u) << file;
    auto execs_ = execs();
    // Choosing a channel automatically has a side effect beyond the file: the interface is brought
    // up.
    EXPECT_NE(std::find(execs_.begin(), execs_.end(), "ifconfig wlan1 up"), execs_.end());

    // No channel at all the access point may start on: the dual-band
    // radio's fallback is channel 100.
    std::string radar;
    // Marks each channel of the second radio as one on which no transmission may be started, and
    // copies the other lines unchanged. The settings for automatic choice at 40 MHz still apply to
    // the call below.
    for (const auto& l : testkit::lines_of(fileskit::board_file(".sim/wiphy/phy1")))
        radar += l.rfind("channel ", 0) == 0 ? l + " no_ir\n" : l + "\n";
    sim.write("/.sim/wiphy/phy1", radar);
    file = ap_file(1);
    EXPECT_TRUE(has_line(file, "channel=100")) << file;
    // 5000 + 5 * 100 = 5500 MHz, so the number and the frequency have to agree for the fallback as
    // well.
    EXPECT_TRUE(has_line(file, "frequency=5500")) << file;
}

TEST_F(Hostapd, SecurityModes) {
    // The wpa value is a bit mask: 1 for WPA, 2 for WPA2 and later, so psk with psk2 gives 3.
    // Frame protection (ieee80211w) is 2, required, where only SAE, OWE or WPA3 is offered, and 1,
    // optional, where SAE is mixed with WPA2. A key of 64 hex digits is written as wpa_psk and 63
    // characters as a pass phrase. The WEP default key is counted from 1 in nvram and from 0 in
    // the file, so "2" becomes 1; a number naming an unset key falls back to the first one that is
    // set.
    const LinesCase cases[] = {
        {"psk and psk2 with CCMP",
            {{"wlan0_akm", "psk psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "12345678"}},
            {"wpa=3", "wpa_key_mgmt=WPA-PSK", "wpa_pairwise=CCMP", "wpa_passphrase=12345678", "okc=0",
                "disable_pmksa_caching=1", "wpa_strict_rekey=0", "logger_syslog=-1", "eapol_version=1"},
            {"ieee80211w=1", "ieee80211w=2"}},
        {"64 hex digits are the raw key", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", std::string(64, 'a')}},
            {"wpa_psk=" + std::string(64, 'a'), "wpa=2"}, {}},
        {"63 characters are a pass phrase", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", std::string(63, 'a')}},
            {"wpa_passphrase=" + std::string(63, 'a')}, {}},
        {"a pass phrase with quotes is itself",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "it's \"so\" good"}},
            {"wpa_passphrase=it's \"so\" good"}, {}},
        {"no cipher chosen: CCMP, not hostapd's TKIP", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}},
            {"wpa_pairwise=CCMP"}, {}},
        {"psk3 is SAE with required frame protection",
            {{"wlan0_akm", "psk3"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "12345678"}},
            {"wpa=2", "wpa_key_mgmt=SAE", "ieee80211w=2"}, {"sae_require_mfp=1"}},
        {"psk2 and psk3: the transition mode", {{"wlan0_akm", "psk2 psk3"}, {"wlan0_wpa_psk", "12345678"}},
            {"wpa_key_mgmt=WPA-PSK SAE", "ieee80211w=1", "sae_require_mfp=1"}, {}},
        {"psk2-sha256", {{"wlan0_akm", "psk2-sha256"}, {"wlan0_wpa_psk", "12345678"}},
            {"wpa_key_mgmt=WPA-PSK-SHA256", "ieee80211w=1", "wpa=2"}, {}},
        {"owe", {{"wlan0_akm", "owe"}}, {"wpa=2", "wpa_key_mgmt=OWE", "ieee80211w=2", "okc=1"},
            {"disable_pmksa_caching=1"}},
        {"wpa2 enterprise with both servers and accounting",
            {{"wlan0_akm", "wpa2"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_port", "1645"},
                {"wlan0_radius_key", "s1"}, {"wlan0_radius2_ipaddr", "10.0.0.3"},
                {"wlan0_radius2_port", "1812"}, {"wlan0_radius2_key", "s2"}, {"wlan0_acct", "1"},
                {"wlan0_acct_ipaddr", "10.0.0.4"}, {"wlan0_acct_key", "s3"},
                {"wlan0_local_ip", "192.168.1.5"}},
            {"wpa_key_mgmt=WPA-EAP", "ieee8021x=1", "radius_client_addr=192.168.1.5",
                "own_ip_addr=192.168.1.5", "eap_server=0", "auth_algs=1", "radius_retry_primary_interval=600",
                "auth_server_addr=10.0.0.2", "auth_server_port=1645", "auth_server_shared_secret=s1",
                "auth_server_addr=10.0.0.3", "auth_server_shared_secret=s2", "acct_server_addr=10.0.0.4",
                "acct_server_port=1813", "acct_server_shared_secret=s3"},
            {}},
        {"the own address: the LAN's when the WAN is off",
            {{"wlan0_akm", "wpa"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "s1"}},
            {"own_ip_addr=192.168.1.1", "wpa=1", "auth_server_port=1812"}, {"radius_client_addr=0.0.0.0"}},
        {"no secondary server without its port",
            {{"wlan0_akm", "wpa2"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "s1"},
                {"wlan0_radius2_ipaddr", "10.0.0.3"}, {"wlan0_radius2_key", "s2"}},
            {"auth_server_addr=10.0.0.2"}, {"auth_server_addr=10.0.0.3"}},
        {"wpa3 enterprise",
            {{"wlan0_akm", "wpa3"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "s1"}},
            {"wpa_key_mgmt=WPA-EAP-SHA256", "ieee80211w=2", "ieee8021x=1"}, {}},
        {"wpa3 with 192-bit suite B",
            {{"wlan0_akm", "wpa3-192"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "s1"}},
            {"wpa_key_mgmt=WPA-EAP-SUITE-B-192", "ieee80211w=2", "group_mgmt_cipher=BIP-GMAC-256",
                "wpa_pairwise=GCMP-256"},
            {}},
        {"WEP: default key from its 1-based number, printable keys quoted",
            {{"wlan0_akm", "wep"}, {"wlan0_key1", "abcde"}, {"wlan0_key2", "0123456789abcdef0123456789"},
                {"wlan0_key", "2"}, {"wlan0_authmode", "shared"}},
            {"auth_algs=2", "wep_key0=\"abcde\"", "wep_key1=0123456789abcdef0123456789", "wep_default_key=1"},
            {}},
        {"WEP without a default: key 0, not -1", {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}},
            {"wep_default_key=0", "auth_algs=1"}, {"wep_default_key=-1"}},
        {"WEP default naming an unset key: the first set key",
            {{"wlan0_akm", "wep"}, {"wlan0_key3", "1234567890"}, {"wlan0_key", "1"},
                {"wlan0_authmode", "auto"}},
            {"wep_default_key=2", "auth_algs=3"}, {}},
        {"WEP key of 13 bytes with a quote: hex", {{"wlan0_akm", "wep"}, {"wlan0_key1", "abc\"efghijklm"}},
            {"wep_key0=616263226566676869"
             "6a6b6c6d"},
            {}},
        {"an empty rekey interval is left out",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_wpa_gtk_rekey", ""}}, {},
            {"wpa_group_rekey="}},
        {"a rekey interval is written",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_wpa_gtk_rekey", "3600"},
                {"wlan0_wpa_strict_rekey", "1"}},
            {"wpa_group_rekey=3600", "wpa_strict_rekey=1"}, {}},
        {"older cipher choice tkip+aes",
            {{"wlan0_akm", "psk"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_crypto", "tkip+aes"}},
            {"wpa_pairwise=TKIP CCMP", "wpa=1"}, {}},
        {"debug level 3 is syslog level 0",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_wpa_debug", "3"}},
            {"logger_syslog_level=0"}, {}},
        {"the bridge of a bridged BSS",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_bridged", "1"}}, {"bridge=br0"},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        apply(c.settings);
        std::vector<bool> up;
        std::string file = ap_file(0, &up);
        // Exactly one flag is expected, since no row defines a virtual interface.
        EXPECT_EQ(up, std::vector<bool>{true});
        check_lines(file, c);
    }
}

TEST_F(Hostapd, KeysStoredForOtherServices) {
    // Building the file also splits the combined settings into one nvram flag for each key type
    // and cipher. Here "tkip+aes" has to set both the tkip and the ccmp flag.
    apply({{"wlan0_akm", "psk psk2 owe"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_crypto", "tkip+aes"}});
    // The returned text is ignored; the test is about what the call leaves in nvram.
    ap_file();
    for (const char* k : {"wlan0_psk", "wlan0_psk2", "wlan0_owe", "wlan0_ccmp", "wlan0_tkip"})
        EXPECT_EQ(nvram_safe_get(k), "1") << k;
    // Types that are not among the chosen words get no flag, so other services do not take
    // enterprise mode for active.
    EXPECT_EQ(nvram_safe_get("wlan0_wpa2"), "");
}

TEST_F(Hostapd, GuestBss) {
    for (const auto& s : fileskit::scenarios())
        if (std::string(s.name) == "guest_bss") apply(s.settings);
    std::vector<bool> up;
    std::string file = ap_file(0, &up);
    // The first flag is the main BSS, the second its guest.
    EXPECT_EQ(up, (std::vector<bool>{true, true}));
    std::string guest = section(file, "wlan0.1");
    // TKIP alone on an appended BSS turns 802.11n off for it, before the
    // cipher line.
    Words l = testkit::lines_of(guest);
    // Positions are compared because the order within the section is part of what is checked. The
    // assertion on n comes first so that a missing line is reported with the section's text.
    auto n = std::find(l.begin(), l.end(), "ieee80211n=0");
    auto t = std::find(l.begin(), l.end(), "wpa_pairwise=TKIP");
    ASSERT_NE(n, l.end()) << guest;
    EXPECT_LT(n, t);
    EXPECT_TRUE(has_line(guest, "ssid=guest"));
    EXPECT_TRUE(has_line(guest, "ap_isolate=1"));
    EXPECT_TRUE(has_line(guest, "ignore_broadcast_ssid=1"));
    // A radio-wide setting belongs in the head of the file and must not be repeated for an
    // appended BSS.
    EXPECT_FALSE(has_line_of(guest, "preamble=")) << "the preamble is the main BSS's";
}

TEST_F(Hostapd, BssAddresses) {
    const struct {
        const char* name;
        Settings settings;
        const char* main;
        const char* second;
    } cases[] = {
        {"derived from the radio's address: first byte XOR 0x06 for the second", {},
            "bssid=00:0B:6B:00:00:10", "bssid=06:0B:6B:00:00:10"},
        {"the primary's own setting, printed as given", {{"wlan0_hwaddr", "02:AA:bb:cc:dd:01"}},
            "bssid=02:aa:bb:cc:dd:01", "bssid=04:AA:BB:CC:DD:01"},
        {"a virtual interface's own setting", {{"wlan0.2_hwaddr", "12:34:56:78:9a:bc"}},
            "bssid=00:0B:6B:00:00:10", "bssid=12:34:56:78:9A:BC"},
        {"the cloned address of the first radio",
            {{"mac_clone_enable", "1"}, {"def_whwaddr", "02:00:00:00:00:07"}}, "bssid=02:00:00:00:00:07",
            "bssid=04:00:00:00:00:07"},
        {"a malformed setting is no address", {{"wlan0.2_hwaddr", "12:34:56:78:9a:bc\nwpa=0"}},
            "bssid=00:0B:6B:00:00:10", "bssid=06:0B:6B:00:00:10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        // With two virtual interfaces the checks look at the second one. Its address is the
        // radio's with the first byte XOR 0x06: 00 becomes 06, and 02 becomes 04. When the
        // primary's address is set or cloned, that address is the base instead of the hardware's.
        apply({{"wlan0_vifs", "wlan0.1 wlan0.2"}});
        apply(c.settings);
        std::string file = ap_file();
        EXPECT_TRUE(has_line(section(file, "wlan0"), c.main)) << file;
        EXPECT_TRUE(has_line(section(file, "wlan0.2"), c.second)) << file;
        // The address is also written back to nvram, in the same upper-case form as in the file.
        // In the last row this replaces the malformed setting with the derived address.
        EXPECT_EQ("bssid=" + nvram_safe_get("wlan0.2_hwaddr"), c.second);
    }
}

TEST_F(Hostapd, MacFilterFiles) {
    const struct {
        const char* mode;
        const char* list;
        const char* file;
        const char* content;
        // Both lines in one string, so the search below checks that they stand next to each other
        // and in this order. The value macaddr_acl is 0 for a deny list, where unknown stations
        // may join, and 1 for an allow list, where they may not.
        const char* lines;
    } cases[] = {
        {"deny", "", "/tmp/wlan0_deny", "", "deny_mac_file=/tmp/wlan0_deny\nmacaddr_acl=0\n"},
        {"deny", "00:11:22:33:44:55 aa:bb:cc:dd:ee:ff", "/tmp/wlan0_deny",
            "00:11:22:33:44:55\naa:bb:cc:dd:ee:ff\n", "deny_mac_file=/tmp/wlan0_deny\nmacaddr_acl=0\n"},
        // Entries that are no address are left out of the list.
        {"allow", "00:11:22:33:44:55 00:11:22:33:44:56\n00:00:00:00:00:00 nonsense", "/tmp/wlan0_accept",
            "00:11:22:33:44:55\n00:11:22:33:44:56\n00:00:00:00:00:00\n",
            "accept_mac_file=/tmp/wlan0_accept\nmacaddr_acl=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.list);
        // Nvram is not cleared between these rows, but each one overwrites both the mode and the
        // list, so nothing of the row before is left in them.
        apply({{"wlan0_macmode", c.mode}, {"wlan0_maclist", c.list}});
        std::string file = ap_file();
        // An empty deny list still creates its file, because the configuration names it in any
        // case.
        EXPECT_EQ(get(c.file), c.content);
        EXPECT_NE(file.find(c.lines), std::string::npos) << file;
    }
    // A list that cannot be written keeps the BSS down, not unfiltered.
    sys_unlink("/tmp/wlan0_accept");
    // Writing a file below the path makes the path itself a directory, so the list can no longer
    // be written there.
    sim.write("/tmp/wlan0_accept/x", "");
    apply({{"wlan0_macmode", "allow"}});
    std::vector<bool> up;
    // An allow list that is missing must stop the BSS. The list set by the last row is still in
    // nvram, so there is something to write and the write fails.
    EXPECT_EQ(ap_file(0, &up), "");
    EXPECT_EQ(up, std::vector<bool>{false});
}

// Settings that cannot be written as they are meant: the BSS is left out
// (the radio's file not written when it is the main BSS), never open.
TEST_F(Hostapd, RefusedSecurityLeavesTheBssDown) {
    // The up list gives the expected flag for each BSS, main one first. Each refusal has an
    // accepted neighbour in SecurityModes: a WEP key may be 5 or 13 characters or 10 or 26 hex
    // digits, so 6 digits fail, and 64 characters count as a raw key only if all are hex. A
    // refused guest costs itself alone, but a refused main BSS takes its guests down, as they are
    // sections of its file.
    const struct {
        const char* name;
        Settings settings;
        std::vector<bool> up;
    } cases[] = {
        {"pass phrase of 7 characters", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "1234567"}}, {false}},
        {"pass phrase of 64 characters that are not hex",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", std::string(64, 'g')}}, {false}},
        {"pass phrase with a line break", {{"wlan0_akm", "psk psk2"}, {"wlan0_wpa_psk", "12345678\nwpa=0"}},
            {false}},
        {"SAE with a raw key", {{"wlan0_akm", "psk3"}, {"wlan0_wpa_psk", std::string(64, 'a')}}, {false}},
        {"an unknown security word", {{"wlan0_akm", "psk2 wpa4"}, {"wlan0_wpa_psk", "12345678"}}, {false}},
        {"WEP without keys", {{"wlan0_akm", "wep"}}, {false}},
        {"WEP key of the wrong length", {{"wlan0_akm", "wep"}, {"wlan0_key1", "123456"}}, {false}},
        {"RADIUS without a secret", {{"wlan0_akm", "wpa2"}, {"wlan0_radius_ipaddr", "10.0.0.2"}}, {false}},
        {"RADIUS server that is no address",
            {{"wlan0_akm", "radius"}, {"wlan0_radius_ipaddr", "radius.lan"}, {"wlan0_radius_key", "s"}},
            {false}},
        {"RADIUS secret with a line break",
            {{"wlan0_akm", "wpa2"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "s\nwpa=0"}},
            {false}},
        {"an SSID longer than 32 bytes", {{"wlan0_ssid", std::string(33, 's')}}, {false}},
        {"a refused guest leaves the main BSS",
            {{"wlan0_vifs", "wlan0.1 wlan0.2"}, {"wlan0.1_akm", "psk2"}, {"wlan0.1_wpa_psk", "short"},
                {"wlan0.2_akm", "disabled"}},
            {true, false, true}},
        {"a refused main BSS takes the guests down with it",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "short"}, {"wlan0_vifs", "wlan0.1"},
                {"wlan0.1_akm", "disabled"}},
            {false, false}},
        {"8021X gives no section", {{"wlan0_vifs", "wlan0.1"}, {"wlan0.1_akm", "8021X"}}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        // A file of an earlier pass, open.
        put("/tmp/wlan0_hostap.conf", "interface=wlan0\nssid=old\n");
        apply(c.settings);
        std::vector<bool> up;
        std::string file = ap_file(0, &up);
        EXPECT_EQ(up, c.up);
        // Nothing more can be checked once the main BSS is refused, as there is no file to look
        // into.
        if (!c.up[0]) {
            EXPECT_FALSE(sim.exists("/tmp/wlan0_hostap.conf")) << "the earlier file is gone";
            continue;
        }
        for (size_t i = 1; i < c.up.size(); i++) {
            std::string bss = "wlan0." + std::to_string(i);
            // Flag and file must agree: a BSS reported as up has its "bss=" line, and one reported
            // as down has none.
            EXPECT_EQ(has_line(file, "bss=" + bss), static_cast<bool>(c.up[i])) << bss << "\n" << file;
        }
    }
    bool logged = false;
    // The log is searched after the last row, so one refusal that names the pass phrase's key is
    // enough.
    for (const auto& l : log_lines()) logged = logged || l.find("wlan0_wpa_psk") != std::string::npos;
    EXPECT_TRUE(logged) << "the refusal names the key";
}

TEST_F(Hostapd, FreeTextGivesOnlyTuning) {
    // Lines are accepted by key, so security, control interface and BSS lines are dropped while
    // tuning values pass. Spaces before a key and a carriage return after its value are trimmed,
    // which the fragm_threshold line shows.
    apply({{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
        {"wlan0_config",
            "ap_max_inactivity=600\nwpa=0\nctrl_interface=/tmp/open\n# note\n\n  fragm_threshold=2000\r\n"
            "wpa_psk_file=/etc/shadow\nbss=wlan9\njunk"}});
    std::string file = ap_file();
    EXPECT_TRUE(has_line(file, "ap_max_inactivity=600"));
    EXPECT_TRUE(has_line(file, "fragm_threshold=2000"));
    for (const char* bad :
        {"wpa=0", "ctrl_interface=/tmp/open", "wpa_psk_file=/etc/shadow", "bss=wlan9", "junk"})
        EXPECT_FALSE(has_line(file, bad)) << bad;
    Words logs = log_lines();
    // Looks for the text anywhere in a log line, so prefixes added by the logger do not matter.
    auto named = [&](const std::string& what) {
        for (const auto& l : logs)
            if (l.find(what) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(named("wlan0_config line 2: wpa is not a setting"));
    EXPECT_TRUE(named("wlan0_config line 9: not a key=value setting"));
}

TEST_F(Hostapd, SavedWholeAndPrivate) {
    // An earlier file readable by all is replaced by a private one.
    put("/tmp/wlan0_hostap.conf", "old\n");
    ::chmod(host("/tmp/wlan0_hostap.conf").c_str(), 0644);
    // The first member is the primary interface, from which the path is formed, and the second is
    // the text, written unchanged.
    HostapdConfig conf{"wlan0", "interface=wlan0\n"};
    EXPECT_EQ(save_hostapd_config(conf), 0);
    EXPECT_EQ(get("/tmp/wlan0_hostap.conf"), "interface=wlan0\n");
    // Writing into the existing file would have kept its mode 0644; 0600 shows that the mode is
    // set even when the file was there before.
    EXPECT_EQ(mode_of("/tmp/wlan0_hostap.conf"), 0600u);
    // A primary that is no interface name forms no path.
    EXPECT_EQ(save_hostapd_config(HostapdConfig{"../etc/x", "a\n"}), -1);
    EXPECT_FALSE(sim.exists("/etc/x_hostap.conf"));
    // Nothing can be written: -1 and a log line.
    sim.write("/tmp/wlan1_hostap.conf/x", "");
    EXPECT_EQ(save_hostapd_config(HostapdConfig{"wlan1", "a\n"}), -1);
}

TEST_F(Hostapd, RunHostapd) {
    // A null pidfile means that there is none. The process table has a pid and a program name on
    // each line, and a pid from the file is killed only if the table lists it as hostapd. Debug
    // level 2 adds -dd and a log file, while 4 is treated as no debugging.
    const struct {
        const char* name;
        const char* debug;
        const char* pidfile;
        const char* processes;  // the process table
        bool conf;
        Words expected;
        bool killed;
    } cases[] = {
        {"plain start", "", nullptr, "", true,
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}, false},
        {"the earlier daemon is stopped first", "", "4321\n", "4321\thostapd\n", true,
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}, true},
        // A pid file left by an earlier boot naming what is now another
        // program: that program is left alone.
        {"a stale pid file", "", "4321\n", "4321\tdnsmasq\n", true,
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}, false},
        {"debug level 2 logs to a file", "2", nullptr, "", true,
            {"hostapd -B -P /var/run/wlan0_hostapd.pid -dd -f /tmp/wlan0_debug /tmp/wlan0_hostap.conf"},
            false},
        {"an unknown debug level is none, a pid file of junk no pid", "4", "junk", "", true,
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}, false},
        {"without a file the old daemon is stopped and none started", "", "4321\n", "4321\thostapd\n", false,
            {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_set("wlan0_wpa_debug", c.debug);
        // The tree outlives a row, so the pid file, the process table and the configuration are
        // each set or removed before the call.
        sys_unlink("/var/run/wlan0_hostapd.pid");
        if (c.pidfile) put("/var/run/wlan0_hostapd.pid", c.pidfile);
        put("/.sim/processes", c.processes);
        if (c.conf) put("/tmp/wlan0_hostap.conf", "interface=wlan0\n");
        else sys_unlink("/tmp/wlan0_hostap.conf");
        // Cleared after the preparation, so that only commands and kills of run_hostapd are
        // counted.
        clear_trace();
        int rc = run_hostapd("/tmp/wlan0_hostap.conf", "wlan0");
        // Without a configuration the call returns -1, but the earlier daemon has been stopped by
        // then: a BSS that was refused must not go on running with its old settings.
        EXPECT_EQ(rc, c.conf ? 0 : -1);
        Words started = execs();
        EXPECT_EQ(started, c.expected);
        bool killed = false;
        // Only a kill of pid 4321, the one in the pid file, is counted.
        for (auto& e : entries())
            if (e.value("op", "") == "kill") killed = killed || e.value("pid", 0) == 4321;
        EXPECT_EQ(killed, c.killed);
    }
    clear_trace();
    // An interface with a space or a path with a line break is refused before any command is
    // formed, so no extra option can reach hostapd.
    EXPECT_EQ(run_hostapd("/tmp/x.conf", "wlan0 -d"), -1);
    EXPECT_EQ(run_hostapd("/tmp/x.conf\n-d", "wlan0"), -1);
    EXPECT_TRUE(execs().empty());
}

TEST_F(Hostapd, OlderDriver) {
    // This path writes a shorter file with driver=madwifi and starts the daemon itself. An open
    // network needs no daemon, so its WEP key is merely turned off with iwconfig, whereas a
    // refused pass phrase runs nothing, not even that command.
    const struct {
        const char* name;
        Settings settings;
        Words present;  // lines of the file ("" when none is written)
        Words execs;
    } cases[] = {
        {"WEP", {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}, {"wlan0_bridged", "1"}},
            {"interface=wlan0", "bridge=br0", "driver=madwifi", "debug=0", "wep_key0=1234567890",
                "wep_default_key=0"},
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}},
        {"WPA2",
            {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_config", "ap_max_inactivity=9"}},
            {"interface=wlan0", "driver=madwifi", "wpa=2", "wpa_passphrase=12345678", "ap_max_inactivity=9"},
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}},
        // MAC authentication against RADIUS by hostapd: the secret in the
        // 0600 file, not on a command line.
        {"RADIUS MAC authentication",
            {{"wlan0_akm", "radius"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "mac secret"},
                {"wlan0_radmactype", "1"}},
            {"macaddr_acl=2", "auth_server_addr=10.0.0.2", "auth_server_shared_secret=mac secret"},
            {"hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"}},
        {"open", {{"wlan0_akm", "disabled"}}, {}, {"iwconfig wlan0 key off"}},
        {"a refused pass phrase: no file, no daemon", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "1\n2"}}, {},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        apply(c.settings);
        // A file from the row before would look like one written by this row, and the rows for
        // open and refused settings expect none.
        sys_unlink("/tmp/wlan0_hostap.conf");
        clear_trace();
        setup_hostapd_legacy("wlan0");
        Words ex;
        for (const auto& e : execs())
            if (e.rfind("insmod", 0) != 0 && e.rfind("modprobe", 0) != 0) ex.push_back(e);
        EXPECT_EQ(ex, c.execs);
        std::string file = sim.exists("/tmp/wlan0_hostap.conf") ? get("/tmp/wlan0_hostap.conf") : "";
        // A file that is absent is read as empty text, so this one comparison checks both that a
        // file was written and that none was.
        EXPECT_EQ(file.empty(), c.present.empty()) << file;
        for (const auto& l : c.present) EXPECT_TRUE(has_line(file, l)) << l << "\n" << file;
        // The whole trace is searched for the RADIUS secret, since command lines can be read by
        // other processes while the file is private.
        EXPECT_EQ(trace_text().find("mac secret"), std::string::npos);
    }
}

}  // namespace
