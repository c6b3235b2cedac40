// Hostile values for every wireless key the daemon-file writers read: line
// breaks that would add a setting, NUL, quotes, a block end that would add
// a network, control bytes, overlong texts, signs and huge numbers.  Each
// key is tried with the setup it matters in; `marker` is a line beginning
// that the BSS or network must still have when a file is written (its
// security), and `secret` marks keys whose value must never reach the
// trace (a log line or a command line).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files_kit.h"

namespace fileskit {

// Supplies both axes of a parameterised test: a table of keys with their setups, and a list of
// values tried on each key in turn. For every pair the test clears the settings, applies the kit's
// base, then `setup`, then the hostile value, so that value replaces whatever the setup gave the
// same key. The remaining fields tell the test which file to build and what to look for in it. The
// naming and printing helpers turn an entry into a readable test name.
struct Hostile {
    std::string key;
    Settings setup;
    // Also decides how `marker` is sought: anywhere in a station's file, but separately in each
    // BSS section of an access point's file.
    bool station = false;
    // An empty marker skips the check, and so does an empty file: refusing to write anything is an
    // accepted outcome.
    std::string marker;  // "" when the key itself chooses the security
    // The trace is searched for the value in its JSON-quoted form, and only for values of three or
    // more characters, since something like "-1" could turn up there by chance.
    bool secret = false;
};

inline std::vector<std::string> hostile_values() {
    // The word "evil" must stay in the block value and out of every setup, because the test
    // searches the whole file for it. The NUL value needs its explicit length of 11 (4 + 1 + 6);
    // built from the bare literal it would end at "abcd". The 300 letters exceed both an SSID (32
    // bytes) and a passphrase (63 characters), and the twenty nines do not fit in 64 bits.
    return {"x\nwpa=0", "12345678\r\nwpa_key_mgmt=NONE\n", "a\"b\"c\"d\"e", "\"",
        "}\nnetwork={\n\tssid=\"evil\"\n", std::string("abcd\0efgh=1", 11), "-1", "", " ",
        std::string(300, 'A'), "\x01\x7f\x1b[2J", "caf\xc3\xa9\xff", "99999999999999999999", "0x10", "--help",
        "../../etc/passwd", "wlan0 -B", "$(reboot)", "`reboot`;reboot"};
}

// Setup values of six or more characters under a key containing "psk", "key" or "passwd" are
// themselves searched for in the trace, so they should be distinctive texts that no log line would
// hold for another reason.
inline std::vector<Hostile> hostile_keys() {
    const Settings psk = {{"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "good pass phrase"}};
    const Settings wep = {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}, {"wlan0_key", "1"}};
    const Settings radius = {{"wlan0_akm", "wpa2"}, {"wlan0_ccmp", "1"},
        {"wlan0_radius_ipaddr", "192.168.1.10"}, {"wlan0_radius_port", "1812"},
        {"wlan0_radius_key", "radius secret"}, {"wlan0_radius2_ipaddr", "192.168.1.11"},
        {"wlan0_radius2_port", "1812"}, {"wlan0_radius2_key", "second secret"}, {"wlan0_acct", "1"},
        {"wlan0_acct_ipaddr", "192.168.1.10"}, {"wlan0_acct_port", "1813"},
        {"wlan0_acct_key", "acct secret"}};
    // Both BSSs get an akm of their own, which is what makes the test demand the marker in both
    // sections.
    const Settings guest = {{"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "good pass phrase"},
        {"wlan0_vifs", "wlan0.1"}, {"wlan0.1_akm", "psk2"}, {"wlan0.1_ccmp", "1"},
        {"wlan0.1_wpa_psk", "guest pass phrase"}, {"wlan0.1_ssid", "guest"}};
    const Settings sta = {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"},
        {"wlan0_wpa_psk", "good pass phrase"}};
    const Settings mesh = {{"wlan0_mode", "mesh"}, {"wlan0_akm", "psk2"},
        {"wlan0_wpa_psk", "good pass phrase"}, {"wlan0_channelbw", "80"}};
    const Settings adhoc = {{"wlan0_mode", "infra"}, {"wlan0_akm", "disabled"}};
    const Settings sta_wep = {{"wlan0_mode", "sta"}, {"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}};
    const Settings peap = {{"wlan0_mode", "sta"}, {"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "bob"},
        {"wlan0_peap8021xpasswd", "peap secret"}, {"wlan0_peap8021xca", "CA"}};
    const Settings tls = {{"wlan0_mode", "sta"}, {"wlan0_akm", "tls wpa2"}, {"wlan0_tls8021xuser", "alice"},
        {"wlan0_tls8021xpasswd", "key secret"}, {"wlan0_tls8021xca", "CA"}};
    const Settings ttls_leap = {{"wlan0_mode", "sta"}, {"wlan0_akm", "ttls leap wpa2"},
        {"wlan0_ttls8021xuser", "carol"}, {"wlan0_ttls8021xpasswd", "ttls secret"},
        {"wlan0_leap8021xuser", "dave"}, {"wlan0_leap8021xpasswd", "leap secret"}};
    const char* ap = "wpa_key_mgmt=";
    // The leading tab ties the match to an indented line of a network block and keeps it from
    // matching inside "wpa_key_mgmt=".
    const char* sk = "\tkey_mgmt=";
    std::vector<Hostile> out;
    // None of these values is secret, so they may appear in the trace. `wlan0_config` is free text
    // and exempt from the line break checks, and `wlan0_vifs` is exempt from the section count
    // because it decides how many sections there are.
    for (const char* k : {"wlan0_ssid", "wlan0_wpa_gtk_rekey", "wlan0_maxassoc", "wlan0_dtim", "wlan0_bcn",
             "wlan0_channel", "wlan0_channel2", "wlan0_config", "wlan0_hwaddr", "wlan0_eapol_version",
             "wlan0_wpa_strict_rekey", "wlan0_connect", "wlan0_stay", "wlan0_poll_time", "wlan0_strikes",
             "wlan0_preamble", "wlan0_d_lowack", "wlan0_wmm", "wlan0_uapsd", "wlan0_crypto", "wlan0_net_mode",
             "wlan0_channelbw", "wlan0_regdomain", "wlan0_smps", "wlan0_wpa_debug", "wlan0_macmode",
             "wlan0_maclist", "wlan0_closed", "wlan0_ap_isolate", "wlan0_mode", "wlan0_vifs", "wlan0_shortgi",
             "wlan0_turbo_qam", "wlan0_disable_eapol_key_retries", "wlan0_ldpc", "wlan0_gf", "wlan0_subf",
             "wlan0_mubf", "wlan0_rts", "wlan0_bridged", "wlan0_ccmp", "wlan0_tkip", "wlan0_gcmp",
             "wlan0_ccmp-256", "wlan0_gcmp-256", "wan_proto"})
        out.push_back({k, psk, false, ap});
    out.push_back({"wlan0_wpa_psk", psk, false, ap, true});
    // The hostile value replaces the setup's "psk2", so no particular security line can be
    // expected.
    out.push_back({"wlan0_akm", psk, false, ""});
    out.push_back({"wlan0_rtsvalue", {{"wlan0_rts", "1"}}, false, ""});
    out.push_back({"lan_ifname",
        {{"wlan0_bridged", "1"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "good pass phrase"}}, false, ap});
    out.push_back({"bridgesif",
        {{"wlan0_bridged", "1"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "good pass phrase"}}, false, ap});
    out.push_back({"def_whwaddr", {{"mac_clone_enable", "1"}}, false, ""});
    for (const char* k : {"wlan0_key1", "wlan0_key2", "wlan0_key4"})
        out.push_back({k, wep, false, "wep_default_key=", true});
    // This holds a slot number, "1" in the setup, and no key material, so it is not marked secret.
    out.push_back({"wlan0_key", wep, false, "wep_default_key="});
    out.push_back({"wlan0_authmode", wep, false, "wep_default_key="});
    for (const char* k : {"wlan0_radius_ipaddr", "wlan0_radius_port", "wlan0_radius2_ipaddr",
             "wlan0_radius2_port", "wlan0_acct_ipaddr", "wlan0_acct_port", "wlan0_local_ip",
             "wlan0_radius_retry", "lan_ipaddr", "wlan0_acct"})
        out.push_back({k, radius, false, "auth_server_shared_secret="});
    // One occurrence of the marker is enough, so a file that drops one server but keeps the
    // other's secret line still passes.
    for (const char* k : {"wlan0_radius_key", "wlan0_radius2_key", "wlan0_acct_key"})
        out.push_back({k, radius, false, "auth_server_shared_secret=", true});
    // With `wlan0.1_akm` hostile the test skips the marker for the guest section but still
    // requires it in the main BSS.
    for (const char* k :
        {"wlan0.1_ssid", "wlan0.1_hwaddr", "wlan0.1_config", "wlan0.1_maclist", "wlan0.1_akm"})
        out.push_back({k, guest, false, ap});
    out.push_back({"wlan0.1_wpa_psk", guest, false, ap, true});
    for (const char* k :
        {"wlan0_ssid", "wlan0_bssid", "wlan0_scanlist", "wlan0_bgscan_mode", "wlan0_bgscan_short_int",
            "wlan0_bgscan_threshold", "wlan0_bgscan_long_int", "wlan0_eapol_version", "wlan0_supplicantext",
            "wlan0_crypto", "wlan0_net_mode", "wlan0_channelbw"})
        out.push_back({k, sta, true, sk});
    out.push_back({"wlan0_wpa_psk", sta, true, sk, true});
    out.push_back({"wlan0_shortgi", sta, true, sk});
    // The mode also selects the ad-hoc form of the file, which is used only for "infra"; no
    // hostile value equals that, so these runs all take the ordinary path.
    out.push_back({"wlan0_mode", sta, true, ""});
    out.push_back({"wlan0_ccmp", sta, true, sk});
    out.push_back({"wlan0_akm", sta, true, ""});
    // `wlan0_ssid` is tried as a station above as well; the mode in the test name keeps the two
    // entries apart.
    for (const char* k : {"wlan0_channel", "wlan0_mesh_fwding", "wlan0_channel2", "wlan0_ssid"})
        out.push_back({k, mesh, true, sk});
    out.push_back({"wlan0_cellid", adhoc, true, ""});
    out.push_back({"wlan0_key1", sta_wep, true, "wep_tx_keyidx=", true});
    out.push_back({"wlan0_key", sta_wep, true, "wep_tx_keyidx="});
    for (const char* k : {"wlan0_peap8021xuser", "wlan0_peap8021xphase1", "wlan0_peap8021xphase2",
             "wlan0_peap8021xanon", "wlan0_peap8021xaddopt", "wlan0_peap8021xca"})
        out.push_back({k, peap, true, "\teap=PEAP"});
    out.push_back({"wlan0_peap8021xpasswd", peap, true, "\teap=PEAP", true});
    for (const char* k : {"wlan0_tls8021xuser", "wlan0_tls8021xaddopt", "wlan0_tls8021xphase2",
             "wlan0_tls8021xanon", "wlan0_tls8021xca", "wlan0_tls8021xpem", "wlan0_tls8021xprv"})
        out.push_back({k, tls, true, "\teap=TLS"});
    out.push_back({"wlan0_tls8021xpasswd", tls, true, "\teap=TLS", true});
    // The LEAP user is checked against the TTLS marker too: a bad value for one method must not
    // cost the file the other one.
    for (const char* k : {"wlan0_ttls8021xuser", "wlan0_leap8021xuser", "wlan0_ttls8021xaddopt"})
        out.push_back({k, ttls_leap, true, "\teap=TTLS"});
    for (const char* k : {"wlan0_ttls8021xpasswd", "wlan0_leap8021xpasswd"})
        out.push_back({k, ttls_leap, true, "\teap=TTLS", true});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Hostile`.
inline void PrintTo(const Hostile& h, std::ostream* os) { *os << h.key; }

// Builds the name from the role, the key and the setup's mode and akm, in setup order. For example
// `wlan0_tls8021xca` gives "sta_wlan0_tls8021xca_sta_tls_wpa2". GoogleTest requires unique names,
// so two entries with the same role and key must differ in mode or akm.
inline std::string test_name(const Hostile& h) {
    std::string n = (h.station ? "sta_" : "ap_") + h.key;
    // GoogleTest names may not hold dots, dashes or blanks. The cast matters because isalnum is
    // undefined for negative char values.
    for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    std::string setup;
    for (const auto& [k, v] : h.setup)
        if (k == "wlan0_akm" || k == "wlan0_mode") setup += (setup.empty() ? "" : "_") + v;
    for (auto& c : setup)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    // A setup with neither mode nor akm adds no suffix, as in "ap_wlan0_rtsvalue".
    return n + (setup.empty() ? "" : "_" + setup);
}

}  // namespace fileskit
