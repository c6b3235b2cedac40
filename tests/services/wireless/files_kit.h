// The daemon files' test kit: the simulated board's two radios in a fresh
// simulation folder (plus, for a test that asks, an 802.11ac radio of its
// own), the hostapd file of a radio built as the radio configuration builds
// it (the main BSS, then each virtual interface), and the scenarios that
// both the in-process tests and the real daemons' checks go through.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inprocess.h"
#include "nvram.h"
#include "services.h"
#include "sys.h"
#include "wireless/wireless.h"

namespace fileskit {

using Words = std::vector<std::string>;
using Settings = std::vector<std::pair<std::string, std::string>>;

inline std::string board_file(const std::string& rel) {
    std::ifstream in(std::string(SIM_BOARD_DIR) + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An 802.11ac radio, 2x2, 2.4 and 5 GHz (VHT 80 MHz, short GI 80, LDPC,
// single-user beamformer and beamformee).
inline const char kAcRadio[] =
    "driver ath10k\n"
    "antennas 3 3\n"
    "features static_smps dynamic_smps ap_uapsd\n"
    "beacon_int_min_gcd 100\n"
    "band 2\n"
    "ht 0x19ef\n"
    "channel 2412 20\nchannel 2437 20\nchannel 2462 20\n"
    "band 5\n"
    "ht 0x19ef\n"
    "vht 0x339b79b1\n"
    "channel 5180 23\nchannel 5200 23\nchannel 5220 23\nchannel 5240 23\n"
    "channel 5260 23 radar\nchannel 5280 23 radar\nchannel 5300 23 radar\nchannel 5320 23 radar\n";

// The settings every scenario starts from: an 802.11n access point on
// channel 6 of the first radio, open, on the LAN.
inline const Settings kBase = {{"wlan0_mode", "ap"}, {"wlan0_net_mode", "ng-only"}, {"wlan0_channel", "2437"},
    {"wlan0_channelbw", "20"}, {"wlan0_ssid", "home"}, {"wlan0_akm", "disabled"},
    {"wlan0_regdomain", "GERMANY"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_ifname", "br0"},
    {"wan_proto", "disabled"}, {"wlan1_mode", "ap"}, {"wlan1_net_mode", "na-only"}, {"wlan1_channel", "5180"},
    {"wlan1_channelbw", "40"}, {"wlan1_ssid", "home5"}, {"wlan1_akm", "disabled"}};

class FilesSim : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        for (int i = 0; i < 2; i++) {
            std::string phy = "phy" + std::to_string(i);
            sim.write("/.sim/wiphy/" + phy, board_file(".sim/wiphy/" + phy));
            sim.write("/sys/class/ieee80211/" + phy + "/index", std::to_string(i) + "\n");
            sim.write(
                "/sys/class/ieee80211/" + phy + "/macaddress", "00:0b:6b:00:0" + std::to_string(i) + ":10\n");
        }
        apply(kBase);
    }
    // The first radio becomes an 802.11ac card.
    void ac_radio() const { sim.write("/.sim/wiphy/phy0", kAcRadio); }

    static void apply(const Settings& settings) {
        for (const auto& [k, v] : settings) nvram_set(k, v);
    }

    // The hostapd file of radio N as the radio configuration builds it:
    // the main BSS, then a "bss=" section for each entry of wlanN_vifs.
    // up receives write_hostapd_bss's answer for each.
    std::string ap_file(int radio = 0, std::vector<bool>* up = nullptr) const {
        HostapdConfig conf;
        conf.primary = "wlan" + std::to_string(radio);
        bool ok = write_hostapd_bss(&conf, true, 0);
        if (up) up->push_back(ok);
        int pos = 1;
        for (const auto& v : split_words(nvram_safe_get(conf.primary + "_vifs"))) {
            (void)v;
            ok = write_hostapd_bss(&conf, false, pos++);
            if (up) up->push_back(ok);
        }
        EXPECT_EQ(save_hostapd_config(conf), 0);
        return sim.exists("/tmp/" + conf.primary + "_hostap.conf")
                   ? get("/tmp/" + conf.primary + "_hostap.conf")
                   : "";
    }

public:
    // The lines of a file that begin with prefix.
    static Words lines_with(const std::string& text, const std::string& prefix) {
        Words out;
        for (const auto& l : testkit::lines_of(text))
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    // The same with leading tabs and blanks ignored on both sides.
    static bool has_line_of(const std::string& text, const std::string& line) {
        auto bare = [](const std::string& l) {
            size_t i = l.find_first_not_of(" \t");
            return i == std::string::npos ? std::string() : l.substr(i);
        };
        for (const auto& l : testkit::lines_of(text))
            if (bare(l) == bare(line)) return true;
        return false;
    }
    static bool has_line(const std::string& text, const std::string& line) {
        for (const auto& l : testkit::lines_of(text))
            if (l == line) return true;
        return false;
    }
    // The section of one BSS: from its "interface=" or "bss=" line to the
    // next "bss=" line.
    static std::string section(const std::string& text, const std::string& bss) {
        std::string out;
        bool in = false;
        for (const auto& l : testkit::lines_of(text)) {
            if (l.rfind("bss=", 0) == 0 || l.rfind("interface=", 0) == 0)
                in = l == "bss=" + bss || l == "interface=" + bss;
            if (in) out += l + "\n";
        }
        return out;
    }

protected:
    Words log_lines() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
        return out;
    }
    Words execs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "exec") {
                std::string s;
                for (const auto& w : e["argv"].get<Words>()) s += (s.empty() ? "" : " ") + w;
                out.push_back(s);
            }
        return out;
    }
    // The whole trace as text, to look for a secret anywhere in it.
    std::string trace_text() const { return get("/trace.jsonl"); }
    mode_t mode_of(const std::string& router_path) const {
        struct stat st;
        if (::stat(host(router_path).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
};

// Keys only the router's own daemon builds know, left out of a file before
// the stock Debian daemons judge it: hostapd's signal-strength steering,
// 256-QAM on 2.4 GHz, the 20/40 MHz coexistence switch and the frequency
// line; wpa_supplicant's mesh and ad-hoc HT mode and its no-scan switch.
inline const Words kHostapdFirmwareKeys = {"signal_connect", "signal_stay", "signal_poll_time",
    "signal_strikes", "vendor_vht", "dynamic_ht40", "frequency"};
inline const Words kSupplicantFirmwareKeys = {"htmode", "noscan"};

// The file without the lines of those keys (leading tabs ignored).
inline std::string strip_firmware_keys(const std::string& text, const Words& keys) {
    std::string out;
    for (const auto& l : testkit::lines_of(text)) {
        std::string t =
            l.substr(l.find_first_not_of('\t') == std::string::npos ? 0 : l.find_first_not_of('\t'));
        bool drop = false;
        for (const auto& k : keys) drop = drop || t.rfind(k + "=", 0) == 0;
        if (!drop) out += l + "\n";
    }
    return out;
}

// A scenario: settings over the base, the radio, and whether it makes an
// access point (hostapd file) or a station (wpa_supplicant file of wlanN).
struct Scenario {
    const char* name;
    Settings settings;
    int radio = 0;
    bool station = false;
};

inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Every security mode and the edge cases of both files; each of them must
// give a file the real daemon reads without a complaint.
inline std::vector<Scenario> scenarios() {
    return {
        {"open", {}},
        {"open_two_radios", {{"wlan1_net_mode", "mixed"}}, 1},
        {"g_only", {{"wlan0_net_mode", "g-only"}}},
        {"b_only", {{"wlan0_net_mode", "b-only"}}},
        {"wep", {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}, {"wlan0_key2", "abcde"},
                    {"wlan0_key", "2"}, {"wlan0_authmode", "auto"}}},
        {"wep_no_default", {{"wlan0_akm", "wep"}, {"wlan0_key1", "0123456789abcdef0123456789"}}},
        {"wpa_psk_mixed", {{"wlan0_akm", "psk psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_tkip", "1"},
                              {"wlan0_wpa_psk", "correct horse battery"}, {"wlan0_wpa_gtk_rekey", "3600"}}},
        {"wpa2_raw_key",
            {{"wlan0_akm", "psk2"}, {"wlan0_crypto", "aes"},
                {"wlan0_wpa_psk", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}}},
        {"wpa3_sae", {{"wlan0_akm", "psk3"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "sae pass phrase"}}},
        {"wpa2_wpa3_transition",
            {{"wlan0_akm", "psk2 psk3"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "12345678"}}},
        {"psk2_sha256", {{"wlan0_akm", "psk2-sha256"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "12345678"}}},
        {"owe", {{"wlan0_akm", "owe"}, {"wlan0_ccmp", "1"}}},
        {"wpa2_enterprise",
            {{"wlan0_akm", "wpa2"}, {"wlan0_ccmp", "1"}, {"wlan0_radius_ipaddr", "192.168.1.10"},
                {"wlan0_radius_port", "1812"}, {"wlan0_radius_key", "radius secret"},
                {"wlan0_radius2_ipaddr", "192.168.1.11"}, {"wlan0_radius2_port", "1812"},
                {"wlan0_radius2_key", "second secret"}, {"wlan0_acct", "1"},
                {"wlan0_acct_ipaddr", "192.168.1.10"}, {"wlan0_acct_port", "1813"},
                {"wlan0_acct_key", "acct secret"}, {"wlan0_local_ip", "192.168.1.1"}}},
        {"wpa3_enterprise",
            {{"wlan0_akm", "wpa3"}, {"wlan0_ccmp", "1"}, {"wlan0_radius_ipaddr", "192.168.1.10"},
                {"wlan0_radius_key", "radius secret"}}},
        {"wpa3_192", {{"wlan0_akm", "wpa3-192"}, {"wlan0_radius_ipaddr", "192.168.1.10"},
                         {"wlan0_radius_key", "radius secret"}}},
        {"radius_8021x", {{"wlan0_akm", "radius"}, {"wlan0_radius_ipaddr", "192.168.1.10"},
                             {"wlan0_radius_key", "radius secret"}}},
        {"mac_deny", {{"wlan0_macmode", "deny"}, {"wlan0_maclist", "00:11:22:33:44:55 66:77:88:99:AA:BB"}}},
        {"mac_allow", {{"wlan0_macmode", "allow"}, {"wlan0_maclist", "00:11:22:33:44:55"}}},
        {"guest_bss",
            {{"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "main pass phrase"},
                {"wlan0_vifs", "wlan0.1"}, {"wlan0.1_mode", "ap"}, {"wlan0.1_ssid", "guest"},
                {"wlan0.1_akm", "psk2"}, {"wlan0.1_crypto", "tkip"}, {"wlan0.1_wpa_psk", "guest pass"},
                {"wlan0.1_ap_isolate", "1"}, {"wlan0.1_closed", "1"}}},
        {"ht40_5ghz", {{"wlan1_channelbw", "40"}, {"wlan1_net_mode", "n5-only"}}, 1},
        {"automatic_channel", {{"wlan1_channel", "0"}, {"wlan1_channelbw", "40"}}, 1},
        {"rts_and_free_text", {{"wlan0_rts", "1"}, {"wlan0_rtsvalue", "2347"},
                                  {"wlan0_config", "ap_max_inactivity=600\nmax_listen_interval=100"}}},
        {"hex_ssid", {{"wlan0_ssid", "caf\xc3\xa9 \"quoted\""}}},
        // Stations.
        {"sta_psk2",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"},
                {"wlan0_wpa_psk", "station pass"}, {"wlan0_bssid", "00:11:22:33:44:55"}},
            0, true},
        {"sta_psk_mixed_scanlist",
            {{"wlan1_mode", "sta"}, {"wlan1_akm", "psk psk2"}, {"wlan1_crypto", "tkip+aes"},
                {"wlan1_wpa_psk", "station pass"}, {"wlan1_scanlist", "2412-2462;5180"},
                {"wlan1_bgscan_mode", "simple"}},
            1, true},
        {"sta_sae", {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk3"}, {"wlan0_wpa_psk", "sae pass phrase"}}, 0,
            true},
        {"sta_owe", {{"wlan0_mode", "sta"}, {"wlan0_akm", "owe"}}, 0, true},
        {"sta_open", {{"wlan0_mode", "wet"}, {"wlan0_akm", "disabled"}}, 0, true},
        {"sta_wep",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "wep"}, {"wlan0_key1", "abcde"},
                {"wlan0_key3", "0123456789"}, {"wlan0_key", "3"}, {"wlan0_authmode", "shared"}},
            0, true},
        {"sta_tls",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "tls wpa2"}, {"wlan0_ccmp", "1"},
                {"wlan0_tls8021xuser", "alice"}, {"wlan0_tls8021xpasswd", "key pass"},
                {"wlan0_tls8021xca", "CA PEM"}, {"wlan0_tls8021xpem", "USER PEM"},
                {"wlan0_tls8021xprv", "USER KEY"}, {"wlan0_tls8021xanon", "anonymous"}},
            0, true},
        {"sta_peap",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "bob"},
                {"wlan0_peap8021xpasswd", "pa\"ss word"}, {"wlan0_peap8021xphase2", "auth=MSCHAPV2"}},
            0, true},
        {"sta_ttls",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "ttls 802.1x"}, {"wlan0_ttls8021xuser", "carol"},
                {"wlan0_ttls8021xpasswd", "secret"}, {"wlan0_ttls8021xca", "CA PEM"},
                {"wlan0_ttls8021xphase2", "auth=PAP"}, {"wlan0_ttls8021xaddopt", "priority=5"}},
            0, true},
        {"sta_leap",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "leap wpa"}, {"wlan0_leap8021xuser", "dave"},
                {"wlan0_leap8021xpasswd", "secret"}},
            0, true},
        {"sta_peap_plain",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "peap"}, {"wlan0_peap8021xuser", "bob"},
                {"wlan0_peap8021xpasswd", "secret"}},
            0, true},
        {"mesh_psk2",
            {{"wlan0_mode", "mesh"}, {"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"},
                {"wlan0_wpa_psk", "mesh pass phrase"}, {"wlan0_channelbw", "40"}},
            0, true},
        {"mesh_open", {{"wlan0_mode", "mesh"}, {"wlan0_akm", "disabled"}}, 0, true},
        {"adhoc_open",
            {{"wlan0_mode", "infra"}, {"wlan0_akm", "disabled"}, {"wlan0_cellid", "02:11:22:33:44:55"}}, 0,
            true},
        {"sta_free_text",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"},
                {"wlan0_supplicantext",
                    "autoscan=periodic:10\nnetwork={\n\tssid=\"other\"\n"
                    "\tkey_mgmt=NONE\n\tpriority=1\n}"}},
            0, true},
    };
}

// The file of a scenario, built in process: hostapd's for an access point,
// wpa_supplicant's (ad-hoc for "infra") for a station.  "" when none.
inline std::string scenario_file(const testkit::InProcessSim& t, const Scenario& s, std::string* path) {
    std::string dev = "wlan" + std::to_string(s.radio);
    if (s.station) {
        *path = "/tmp/" + dev + "_wpa_supplicant.conf";
        bool adhoc = nvram_safe_get(dev + "_mode") == "infra";
        if (write_supplicant_config(dev, adhoc) != 0) return "";
    } else {
        *path = "/tmp/" + dev + "_hostap.conf";
        HostapdConfig conf;
        conf.primary = dev;
        write_hostapd_bss(&conf, true, 0);
        int pos = 1;
        for (const auto& v : split_words(nvram_safe_get(dev + "_vifs"))) {
            (void)v;
            write_hostapd_bss(&conf, false, pos++);
        }
        if (save_hostapd_config(conf) != 0) return "";
    }
    (void)t;
    std::string text;
    if (!sys_read_file(*path, &text)) return "";
    return text;
}

}  // namespace fileskit
