// The station's wpa_supplicant file /tmp/<if>_wpa_supplicant.conf: the
// global lines and one network block (pre-shared key, SAE or OWE, open or
// WEP, mesh and ad-hoc), or one block per EAP method with its certificate
// files; and the station set-up of a radio of the older driver.
//
// The file holds pass phrases, EAP passwords and key pass phrases: it is
// written whole, 0600, and the certificate folder /tmp/<if> is 0700 with
// 0600 files.  A text value stands in the file quoted when it is plain
// printable and without '"', else as the hex of its bytes (the daemon's
// own form for both); a value that has neither form is refused, and no
// file is written then (an earlier file is removed).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wireless/daemon_files.h"
#include "wireless/wireless.h"

#include "services.h"

namespace {

// Builds the whole configuration text in one string from values of the store and writes it once at
// the end. write_supplicant_config picks one of three paths by the AKM setting: the personal
// block, one block per EAP method, or the open and WEP block. The helpers append to the string
// they are given; those that can refuse a value return false, and that result travels up until the
// text is dropped. Cipher and key settings may also be set in the store on the way.
// supplicant_main stops a running daemon, has the file written and starts the daemon on it.
const char kTag[] = "wpa_supplicant";

// The global settings "<if>_supplicantext" may give, and the settings of a
// network block it may add.  Left out: everything that loads a library or
// an engine (opensc_engine_path, pkcs11_module_path, load_dynamic_eap,
// engine ...), names a control socket or a file the daemon writes
// (ctrl_interface, update_config), or reads a file as a certificate or key.
const std::vector<std::string> kGlobalKeys = {"country", "fast_reauth", "autoscan", "p2p_disabled",
    "passive_scan", "scan_cur_freq", "bss_expiration_age", "bss_expiration_scan_count", "bss_max_count",
    "filter_ssids", "pmf", "sae_groups", "dtim_period", "beacon_int", "disassoc_low_ack", "okc",
    "ignore_old_scan_res", "freq_list", "scan_res_valid_for_connect", "mac_addr", "preassoc_mac_addr",
    "rand_addr_lifetime", "interworking", "auto_interworking", "eapol_version"};
const std::vector<std::string> kNetworkKeys = {"ssid", "scan_ssid", "bssid", "priority", "psk", "key_mgmt",
    "proto", "pairwise", "group", "group_mgmt", "ieee80211w", "sae_password", "identity",
    "anonymous_identity", "password", "eap", "phase1", "phase2", "auth_alg", "wep_key0", "wep_key1",
    "wep_key2", "wep_key3", "wep_tx_keyidx", "mode", "frequency", "bgscan", "scan_freq", "freq_list",
    "disabled", "id_str", "mesh_fwding", "beacon_int", "dtim_period", "disable_ht", "disable_ht40",
    "disable_vht", "disable_sgi", "max_oper_chwidth", "ht40", "vht", "eapol_flags", "fragment_size", "ocv",
    "mac_addr", "bssid_ignore", "bssid_accept", "bssid_blacklist", "bssid_whitelist", "eap_workaround",
    "proactive_key_caching"};

bool one_of(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

// A text field: quoted when plain printable without '"', else hex.
std::string text_value(const std::string& v) {
    // The quotes mark text and their absence marks hex, so the two forms cannot be confused: a"b
    // has a quote inside and goes out as 612262. Callers test for an empty value first, so this is
    // not asked to write one.
    if (printable_text(v) && v.find('"') == std::string::npos) return "\"" + v + "\"";
    return hex_of(v);
}

// A password field has no hex form: printable text only (the daemon takes
// the text up to the last '"', so one inside is itself).
bool password_line(std::string* out, const std::string& key, const char* field) {
    std::string v = nvram_safe_get(key);
    // The value goes between the quotes unchanged, with no escaping, which is why the test comes
    // before anything is appended. A false here drops the whole file, not just this line.
    if (!printable_text(v)) {
        kx_loginfo(kTag, "%s is empty or holds bytes a password cannot hold here\n", key.c_str());
        return false;
    }
    *out += std::string("\t") + field + "=\"" + v + "\"\n";
    return true;
}

void optional_text(std::string* out, const std::string& key, const char* field) {
    std::string v = nvram_safe_get(key);
    // An unset value leaves the line out, so the daemon keeps its own default instead of reading
    // an empty setting.
    if (!v.empty()) *out += std::string("\t") + field + "=" + text_value(v) + "\n";
}

// The user's options for an EAP method: network settings only, one a line.
void option_lines(std::string* out, const std::string& key) {
    // These lines land inside an open network block, so the network keys are the main list here
    // and no second list is given; the call for the end of the file passes both lists. Splitting
    // at line ends gives each kept line its own tab.
    std::string kept = filter_free_text(key, nvram_safe_get(key), kNetworkKeys, nullptr, kTag);
    for (const auto& line : split_words(kept, "\n")) *out += "\t" + line + "\n";
}

void write_sgi_line(const std::string& ifname, std::string* out) {
    // Only an explicit "0" turns the short guard interval off; an unset value adds nothing.
    if (is_mac80211(ifname) && nvram_nmatch("0", "%s_shortgi", ifname.c_str())) *out += "\tdisable_sgi=1\n";
}

// Each mode listed here is also in ht_net_mode, so ht_limits cannot disable HT while leaving VHT
// on. A mode added here belongs in both lists.
bool vht_net_mode(const std::string& m) { return one_of(m, {"ac-only", "acn-mixed", "mixed"}); }
bool ht_net_mode(const std::string& m) {
    return one_of(m, {"n-only", "n2-only", "ac-only", "acn-mixed", "n5-only", "na-only", "ng-only", "mixed"});
}

bool ssid_line(std::string* out, const std::string& ifname) {
    std::string ssid = nvram_nget("%s_ssid", ifname.c_str());
    // The limit counts raw bytes, before text_value: a 32-byte name with unprintable bytes is
    // accepted and stands in the file as 64 hex digits.
    if (ssid.empty() || ssid.size() > 32) {
        kx_loginfo(kTag, "%s_ssid is empty or longer than 32 bytes\n", ifname.c_str());
        return false;
    }
    *out += "\tssid=" + text_value(ssid) + "\n";
    return true;
}

// Used inside an open network block when the interface is a mesh, an ad-hoc cell or both; mesh
// decides the mode line if both are set. Mode 5 is the daemon's mesh and mode 1 its IBSS.
void write_supplicant_adhoc(std::string* out, const std::string& ifname, bool adhoc, bool mesh) {
    std::string& o = *out;
    if (mesh)
        o += kx_sprintf(
            "\tmode=5\n\tmesh_fwding=%ld\n", number_setting(ifname + "_mesh_fwding", 0, 1, 1, kTag));
    else o += "\tmode=1\n";
    long freq = number_setting(ifname + "_channel", 0, 100000, 0, kTag);
    o += kx_sprintf("\tfixed_freq=1\n\tfrequency=%ld\n", freq);
    std::string bw = nvram_nget("%s_channelbw", ifname.c_str());
    std::string ht = "20";
    int dir = 0, off = 0;
    if (one_of(bw, {"40", "2040", "80", "80+80", "160"})) {
        const char* bkt = get_channeloffset(ifname, &dir, &off);
        // Only the part after "HT" is kept, because the htmode line below puts the prefix back:
        // "HT40+" becomes "40+" and ends as HT40+. With a null or different result, ht stays "20".
        if (bkt && bkt[0] == 'H' && bkt[1] == 'T') ht = bkt + 2;
        o += "\tht40=1\n";
    }
    o += "\thtmode=HT" + ht + "\n";
    // The width codes are the daemon's own: 1 for 80 MHz, 2 for 160 MHz and 3 for 80+80. Only
    // 80+80 has a second segment, so only there is _channel2 read. A width of 40 gets the ht40
    // line above but no VHT lines.
    if (one_of(bw, {"80", "80+80", "160"})) {
        o += "\tvht=1\n";
        long centre = freq + 5 * off;
        if (bw == "80") o += kx_sprintf("\tmax_oper_chwidth=1\n\tvht_center_freq1=%ld\n", centre);
        else if (bw == "80+80")
            o += kx_sprintf("\tmax_oper_chwidth=3\n\tvht_center_freq1=%ld\n\tvht_center_freq2=%ld\n", centre,
                number_setting(ifname + "_channel2", 0, 100000, 0, kTag));
        else o += kx_sprintf("\tmax_oper_chwidth=2\n\tvht_center_freq1=%ld\n", centre);
    }
    std::string cell = nvram_nget("%s_cellid", ifname.c_str());
    // A fixed cell address matters to ad-hoc only. A malformed one costs just this line and the
    // file is still written, unlike a bad network name or key.
    if (adhoc && !cell.empty()) {
        if (valid_mac(cell)) o += "\tbssid=" + cell + "\n";
        else
            kx_loginfo(
                kTag, "%s_cellid %s is no MAC address, left out\n", ifname.c_str(), log_safe(cell).c_str());
    }
}

// "\tscan_freq=" with the listed frequencies and the 20 MHz channels of
// each range; words that are no frequency are left out (logged).
void scan_list(std::string* out, const std::string& ifname) {
    std::string key = ifname + "_scanlist";
    std::string list = nvram_default_get(key, "default");
    if (list == "default") return;
    // Semicolons and commas become blanks so that one split handles all separators:
    // "2412;5180-5240" gives the word 2412, copied as it is, and a range that is expanded from the
    // channel list below.
    for (auto& c : list)
        if (c == ';' || c == ',') c = ' ';
    std::string freqs;
    std::vector<WifiChannelPos> channels;
    bool have_channels = false;
    for (const auto& word : split_words(list)) {
        size_t dash = word.find('-');
        long lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (decimal_value(word, 1, 100000, &lo)) strspcattach(&freqs, word);
            else kx_loginfo(kTag, "%s: %s is no frequency, left out\n", key.c_str(), log_safe(word).c_str());
            continue;
        }
        if (!decimal_value(word.substr(0, dash), 1, 100000, &lo) ||
            !decimal_value(word.substr(dash + 1), 1, 100000, &hi)) {
            kx_loginfo(kTag, "%s: %s is no frequency range, left out\n", key.c_str(), log_safe(word).c_str());
            continue;
        }
        if (lo == hi) continue;
        // The channel list is fetched at the first range and kept for later ones; a list of single
        // frequencies never asks for it. The flag, not an empty vector, records the fetch, so an
        // empty answer is not asked for again.
        if (!have_channels) {
            channels =
                mac80211_get_channels_simple(ifname, getIsoName(nvram_safe_get("wlan0_regdomain")), 20, 255);
            have_channels = true;
        }
        // Finds the first channel at or above lo and the last at or below hi, then copies
        // everything between, which relies on the list rising in frequency. With channels 5180,
        // 5200, 5220 and 5240, the range 5170-5230 gives indexes 0 to 2, so 5180 5200 5220. A
        // reversed range such as 5240-5180 gives first 3 and last 0 and is skipped.
        int first = -1, last = -1;
        for (size_t i = 0; i < channels.size(); i++) {
            if (first < 0 && channels[i].freq >= lo) first = static_cast<int>(i);
            if (channels[i].freq <= hi) last = static_cast<int>(i);
        }
        if (first < 0 || last < 0 || first >= last) continue;
        for (int i = first; i <= last; i++)
            strspcattach(&freqs, std::to_string(channels[static_cast<size_t>(i)].freq));
    }
    // If no word survived, the line is left out and the daemon scans without a frequency limit.
    if (!freqs.empty()) *out += "\tscan_freq=" + freqs + "\n";
}

void bgscan_line(std::string* out, const std::string& ifname) {
    std::string mode = nvram_nget("%s_bgscan_mode", ifname.c_str());
    if (mode != "simple" && mode != "learn") return;
    // 0 (or nothing) means the default.
    long s = number_setting(ifname + "_bgscan_short_int", 0, 86400, 30, kTag);
    long t = number_setting(ifname + "_bgscan_threshold", -128, 0, -45, kTag);
    long l = number_setting(ifname + "_bgscan_long_int", 0, 86400, 300, kTag);
    // Zero lies inside all three ranges, so number_setting lets it through and it has to be
    // replaced here. A short interval of 0, an unset threshold and a long interval of 600 give
    // simple:30:-45:600.
    if (s == 0) s = 30;
    if (t == 0) t = -45;
    if (l == 0) l = 300;
    if (mode == "simple") *out += kx_sprintf("\tbgscan=\"simple:%ld:%ld:%ld\"\n", s, t, l);
    else *out += kx_sprintf("\tbgscan=\"learn:%ld:%ld:%ld:/tmp/%s_bgscan.db\"\n", s, t, l, ifname.c_str());
}

// The lines that limit HT and VHT, as the net mode and width say.
void ht_limits(std::string* out, const std::string& ifname, bool ht40_only_with_ht) {
    std::string mode = nvram_nget("%s_net_mode", ifname.c_str());
    // atoi stops at the first character that is no digit, so "80+80" reads as 80 and "2040" as
    // 2040, both wide. "20" is narrow, and so is an unset width, which reads as 0.
    bool narrow = atoi(nvram_nget("%s_channelbw", ifname.c_str()).c_str()) <= 39;
    if (!vht_net_mode(mode)) *out += "\tdisable_vht=1\n";
    bool no_ht = !ht_net_mode(mode);
    if (no_ht) *out += "\tdisable_ht=1\n";
    // The callers differ here: the open and WEP block passes true and drops this line when HT is
    // already off, while the personal block passes false and writes both lines.
    if (narrow && !(ht40_only_with_ht && no_ht)) *out += "\tdisable_ht40=1\n";
}

// The certificate folder /tmp/<if>: 0700, and not a link planted there.
bool cert_dir(const std::string& ifname) {
    std::string dir = "/tmp/" + ifname;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link fails the folder test even when it
    // points to a folder; stat would follow it. A folder from an earlier run is accepted and used
    // again.
    if (sys_lstat(dir, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            kx_loginfo(kTag, "%s is not a folder, no certificates written\n", dir.c_str());
            return false;
        }
    } else if (sys_mkdir(dir, 0700) != 0) {
        kx_loginfo(kTag, "cannot create %s\n", dir.c_str());
        return false;
    }
    // Needed for a folder that already existed, since its mode may be wider than the 0700 that
    // mkdir asks for.
    if (sys_chmod(dir, 0700) != 0) {
        kx_loginfo(kTag, "cannot make %s private\n", dir.c_str());
        return false;
    }
    return true;
}

bool cert_file(const std::string& ifname, const char* file, const std::string& key) {
    // The folder must exist already, so callers run cert_dir first. A failed write returns false
    // and ends in no configuration file, so the daemon is not pointed at a certificate that was
    // not written.
    return write_file_logged(kTag, "/tmp/" + ifname + "/" + file, nvram_safe_get(key), 0600) == 0;
}

void write_supplicant_keymgmt(std::string* out, const std::string& ifname) {
    bool e = nvhas(ifname + "_akm", "wpa") || nvhas(ifname + "_akm", "wpa2");
    bool x = nvhas(ifname + "_akm", "802.1x");
    std::string pairwise, group;
    get_cipher_lists(ifname, &pairwise, &group, false);
    if (!pairwise.empty() && e) *out += "\tpairwise=" + pairwise + "\n\tgroup=" + group + "\n";
    // Neither named: "key_mgmt=" alone is no setting the daemon takes.
    std::string mgmt = e || !x ? "WPA-EAP" : "";
    // With wpa or wpa2 and 802.1x together the result is "WPA-EAP IEEE8021X", with 802.1x alone
    // "IEEE8021X", and with neither "WPA-EAP". The cipher lines above depend on wpa or wpa2 being
    // named, so the fallback case leaves the ciphers to the daemon.
    if (x) mgmt += mgmt.empty() ? "IEEE8021X" : " IEEE8021X";
    *out += "\tkey_mgmt=" + mgmt + "\n";
}

// One block per EAP method of the AKM list, in the order TLS, PEAP, TTLS,
// LEAP; false when a value was refused or a certificate not written.
bool write_supplicant_eap(std::string* out, const std::string& ifname, bool with_sgi) {
    const char* n = ifname.c_str();
    std::string cert = "/tmp/" + ifname;
    // The order comes from this array, not from the AKM setting. Each method gets a full block of
    // its own for the same network name, built in b and appended once complete. One refused method
    // returns false for all of them, even if earlier blocks were good.
    for (const char* method : {"tls", "peap", "ttls", "leap"}) {
        if (!nvhas(ifname + "_akm", method)) continue;
        std::string m = method;
        std::string b = "network={\n";
        if (with_sgi) write_sgi_line(ifname, &b);
        if (!ssid_line(&b, ifname)) return false;
        b += "\tscan_ssid=1\n";
        write_supplicant_keymgmt(&b, ifname);
        std::string user = nvram_prefix_get(m + "8021xuser", ifname);
        // The start of this method's store keys: for wlan0 and tls it is "wlan0_tls8021x", so the
        // CA is read from "wlan0_tls8021xca".
        std::string pfx = ifname + "_" + m + "8021x";
        if (user.empty()) {
            kx_loginfo(kTag, "%s_%s8021xuser: no identity for %s\n", n, method, n);
            return false;
        }
        if (m == "tls") {
            b += "\teap=TLS\n\tidentity=" + text_value(user) + "\n";
            if (!cert_dir(ifname) || !cert_file(ifname, "ca.pem", pfx + "ca") ||
                !cert_file(ifname, "user.pem", pfx + "pem") || !cert_file(ifname, "user.prv", pfx + "prv"))
                return false;
            b += "\tca_cert=\"" + cert + "/ca.pem\"\n\tclient_cert=\"" + cert +
                 "/user.pem\"\n\tprivate_key=\"" + cert + "/user.prv\"\n";
            std::string pw = nvram_prefix_get("tls8021xpasswd", ifname);
            // A key stored without a pass phrase needs no line, so an empty value is no refusal
            // here, unlike the PEAP, TTLS and LEAP passwords.
            if (!pw.empty()) b += "\tprivate_key_passwd=" + text_value(pw) + "\n";
            b += "\teapol_flags=3\n";
        } else if (m == "peap") {
            b += "\teap=PEAP\n\tidentity=" + text_value(user) + "\n";
            if (!password_line(&b, ifname + "_peap8021xpasswd", "password")) return false;
            if (!cert_dir(ifname)) return false;
            if (!nvram_nget("%s_peap8021xca", n).empty()) {
                if (!cert_file(ifname, "ca.pem", pfx + "ca")) return false;
                b += "\tca_cert=\"" + cert + "/ca.pem\"\n";
            }
            // The default carries its own quotes because it bypasses text_value, which adds them
            // to a value the user gave.
            std::string p1 = nvram_nget("%s_peap8021xphase1", n);
            b += "\tphase1=" + (p1.empty() ? std::string("\"peapver=0\"") : text_value(p1)) + "\n";
        } else if (m == "ttls") {
            b += "\teap=TTLS\n\tidentity=" + text_value(user) + "\n";
            if (!password_line(&b, ifname + "_ttls8021xpasswd", "password")) return false;
            if (!nvram_nget("%s_ttls8021xca", n).empty()) {
                if (!cert_dir(ifname) || !cert_file(ifname, "ca.pem", pfx + "ca")) return false;
                b += "\tca_cert=\"" + cert + "/ca.pem\"\n";
            }
        } else {
            b += "\teap=LEAP\n\tauth_alg=LEAP\n\tproto=WPA RSN\n\tidentity=" + text_value(user) + "\n";
            if (!password_line(&b, ifname + "_leap8021xpasswd", "password")) return false;
        }
        // Shared tail of all four methods. The user's own options come last, after the lines built
        // here, and still inside the block that is closed below.
        optional_text(&b, pfx + "phase2", "phase2");
        optional_text(&b, pfx + "anon", "anonymous_identity");
        option_lines(&b, pfx + "addopt");
        *out += b + "}\n";
    }
    return true;
}

// The personal block: pre-shared key (WPA, WPA2), SAE, OWE.
bool personal_block(std::string* o, const std::string& ifname, bool adhoc, bool mesh) {
    const char* n = ifname.c_str();
    std::string akm = ifname + "_akm";
    bool p = nvhas(akm, "psk"), p2 = nvhas(akm, "psk2"), p3 = nvhas(akm, "psk3"), ow = nvhas(akm, "owe");
    // ap_scan is a global setting, so it has to stand before the network block opens. Ad-hoc gets
    // 2, a station 1, and a mesh no line at all.
    if (!mesh) *o += adhoc ? "ap_scan=2\n" : "ap_scan=1\n";
    *o += kx_sprintf("ctrl_interface=/var/run/wpa_supplicant\nfast_reauth=1\neapol_version=%ld\nnetwork={\n",
        number_setting(ifname + "_eapol_version", 1, 2, 1, kTag));
    ht_limits(o, ifname, false);
    write_sgi_line(ifname, o);
    if (!ssid_line(o, ifname)) return false;
    if (mesh || adhoc) {
        write_supplicant_adhoc(o, ifname, adhoc, mesh);
    } else {
        std::string bssid = nvram_nget("%s_bssid", n);
        // A value of another length is passed over silently; one of 17 characters that is no
        // address is logged. In both cases the file is still written and the station is not tied
        // to one access point.
        if (bssid.size() == 17 && bssid != "00:00:00:00:00:00") {
            if (valid_mac(bssid)) *o += "\tbssid=" + bssid + "\n";
            else kx_loginfo(kTag, "%s_bssid %s is no MAC address, left out\n", n, log_safe(bssid).c_str());
        }
        *o += "\tscan_ssid=1\n";
    }
    scan_list(o, ifname);
    bgscan_line(o, ifname);
    // A mesh secures its peer links with SAE only.
    bool psk = (p || p2) && !mesh;
    // For a station, p2 and p3 together give "WPA-PSK SAE"; p3 alone gives "SAE". A mesh with only
    // p2 has psk false and sae true, so it gets "SAE" although its setting names a pre-shared key.
    bool sae = p3 || (mesh && (p || p2));
    std::string mgmt;
    if (psk) mgmt = "WPA-PSK";
    if (sae) mgmt += mgmt.empty() ? "SAE" : " SAE";
    if (ow) mgmt += mgmt.empty() ? "OWE" : " OWE";
    *o += "\tkey_mgmt=" + mgmt + "\n";
    // SAE and OWE call for protected management frames. They are required (2) when no WPA-PSK is
    // offered, but only optional (1) beside it, since access points with plain WPA2 may lack them
    // and could not be joined otherwise.
    if ((sae || ow) && !mesh) *o += psk ? "\tieee80211w=1\n" : "\tieee80211w=2\n";

    std::string pairwise, group;
    get_cipher_lists(ifname, &pairwise, &group, mesh);
    if (mesh) *o += "\tnoscan=1\n";
    if (!pairwise.empty()) {
        *o += "\tpairwise=" + pairwise + "\n\tgroup=" + group + "\n";
    } else {
        std::string crypto = nvram_nget("%s_crypto", n);
        struct Row {
            const char *crypto, *key, *pairwise, *group;
        } rows[] = {{"aes", "_ccmp", "CCMP", mesh ? "CCMP" : "CCMP TKIP"}, {"tkip", "_tkip", "TKIP", "TKIP"},
            {"ccmp-256", "_ccmp-256", "CCMP-256", "CCMP-256"}, {"gcmp", "_gcmp", "GCMP", "GCMP"},
            {"gcmp-256", "_gcmp-256", "GCMP-256", "GCMP-256"},
            {"tkip+aes", "_tkip", "CCMP TKIP", "CCMP TKIP"}};
        // Reached only when get_cipher_lists gave no pairwise cipher: the single _crypto value is
        // translated instead. At most one row matches, and its per-cipher key is set in the store
        // too: "aes" on wlan0 sets wlan0_ccmp, "tkip+aes" sets both wlan0_tkip and wlan0_ccmp. A
        // value in no row writes no cipher lines.
        for (const auto& r : rows) {
            if (crypto != r.crypto) continue;
            nvram_set(ifname + r.key, "1");
            if (crypto == "tkip+aes") nvram_set(ifname + "_ccmp", "1");
            *o += std::string("\tpairwise=") + r.pairwise + "\n\tgroup=" + r.group + "\n";
        }
    }
    // WPA stands alone only for a station with nothing but p. Beside any newer kind both protocols
    // are offered, and a mesh with p alone falls through to RSN, which SAE needs.
    if (p && (p2 || p3 || ow)) *o += "\tproto=WPA RSN\n";
    else if (p && !mesh) *o += "\tproto=WPA\n";
    else *o += "\tproto=RSN\n";
    // OWE has no shared secret, so with OWE alone the key is neither read nor checked.
    if (p || p2 || p3) {
        std::string key = nvram_nget("%s_wpa_psk", n);
        PskForm form = psk_form(key);
        if (form == PskForm::refused) {
            kx_loginfo(kTag,
                "%s_wpa_psk is neither a pass phrase of 8 to 63 printable characters nor 64 hex digits\n", n);
            return false;
        }
        // SAE computes with the pass phrase itself, while 64 hex digits are a key already derived
        // from one. So a raw key is refused whenever SAE is among the modes, even if WPA-PSK
        // beside it could use it.
        if (form == PskForm::raw && sae) {
            kx_loginfo(kTag, "%s_wpa_psk: SAE needs a pass phrase, not a raw key\n", n);
            return false;
        }
        // The daemon takes the pass phrase up to the last '"'.
        *o += form == PskForm::raw ? "\tpsk=" + key + "\n" : "\tpsk=\"" + key + "\"\n";
    }
    *o += "}\n";
    return true;
}

bool open_block(std::string* o, const std::string& ifname, bool adhoc, bool mesh, bool wep) {
    *o += "ctrl_interface=/var/run/wpa_supplicant\n";
    if (!mesh) *o += adhoc ? "ap_scan=2\n" : "ap_scan=1\n";
    *o += "network={\n";
    ht_limits(o, ifname, true);
    write_sgi_line(ifname, o);
    if (!ssid_line(o, ifname)) return false;
    if (mesh || adhoc) write_supplicant_adhoc(o, ifname, adhoc, mesh);
    else *o += "\tscan_ssid=1\n";
    *o += "\tkey_mgmt=NONE\n";
    if (wep) {
        WepKeys keys;
        if (!wep_keys(ifname, kTag, &keys)) return false;
        *o += nvram_nmatch("shared", "%s_authmode", ifname.c_str()) ? "auth_alg=SHARED\n" : "auth_alg=OPEN\n";
        // Empty slots are left out but the others keep their numbers: keys in slots 0 and 2 give
        // wep_key0 and wep_key2. Renumbering them would make wep_tx_keyidx point at the wrong key.
        for (int i = 0; i < 4; i++)
            if (!keys.keys[i].empty()) *o += kx_sprintf("wep_key%d=", i) + keys.keys[i] + "\n";
        *o += kx_sprintf("wep_tx_keyidx=%d\n", keys.default_key);
    }
    *o += "}\n";
    return true;
}

}  // namespace

// Returns 0 once the file is written and -1 otherwise. The caller says whether the interface is
// ad-hoc, but mesh is read from the store's mode. The name is checked first because it becomes
// part of the path and of each store key used below.
int write_supplicant_config(const std::string& ifname, bool adhoc) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "%s is no interface name, no file written\n", log_safe(ifname).c_str());
        return -1;
    }
    const char* n = ifname.c_str();
    std::string path = "/tmp/" + ifname + "_wpa_supplicant.conf";
    std::string akm_key = ifname + "_akm";
    std::string akm = nvram_safe_get(akm_key);
    bool mesh = nvram_nmatch("mesh", "%s_mode", n);
    bool p = nvhas(akm_key, "psk"), p2 = nvhas(akm_key, "psk2");
    // These flags are set in the store before any value is checked, so they remain even when the
    // file is refused later.
    if (p) nvram_set(ifname + "_psk", "1");
    if (p2) nvram_set(ifname + "_psk2", "1");
    load_crypto_modules();

    std::string text;
    // Two flags keep the log clear: an unknown AKM logs its own message, while a refused value in
    // a known one adds the general message below to the specific one already logged.
    bool ok = false, known = true;
    // The order decides for mixed settings: if a personal mode and an EAP method are both listed,
    // only the personal block is written. The open and WEP case compares the whole value, so "wep"
    // next to another word does not reach it.
    if (p || p2 || nvhas(akm_key, "psk3") || nvhas(akm_key, "owe")) {
        security_led(ifname);
        ok = personal_block(&text, ifname, adhoc, mesh);
    } else if (nvhas(akm_key, "leap") || nvhas(akm_key, "peap") || nvhas(akm_key, "tls") ||
               nvhas(akm_key, "ttls")) {
        security_led(ifname);
        // The global lines are written here and not in write_supplicant_eap because that may
        // append several network blocks, and these lines belong once, ahead of them all.
        text = kx_sprintf(
            "ctrl_interface=/var/run/wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=%ld\n",
            number_setting(ifname + "_eapol_version", 1, 2, 1, kTag));
        ok = write_supplicant_eap(&text, ifname, true);
    } else if (akm == "disabled" || akm == "wep") {
        if (akm == "wep") security_led(ifname);
        ok = open_block(&text, ifname, adhoc, mesh, akm == "wep");
    } else {
        known = false;
        kx_loginfo(kTag, "%s %s: no station security of that name, no file written\n", akm_key.c_str(),
            log_safe(akm).c_str());
    }
    if (known && !ok) kx_loginfo(kTag, "%s: a setting was refused, no file written\n", n);
    if (!ok) {
        // Starting the daemon elsewhere names this path without looking at the result here, so a
        // file left from earlier would bring the old settings and secrets back into use.
        if (sys_exists(path)) sys_unlink(path);
        return -1;
    }
    // Appended after the last closing brace, so the text stands at the top level of the file. That
    // is why the global keys are the main list here.
    text += filter_free_text(
        ifname + "_supplicantext", nvram_nget("%s_supplicantext", n), kGlobalKeys, &kNetworkKeys, kTag);
    return write_file_logged(kTag, path, text, 0600) == 0 ? 0 : -1;
}

// The older (wireless-extensions) driver's station: the same file, then
// wpa_supplicant with "-Dwext".  The supplicant does the roaming (ap_scan=1,
// "host roaming"), except for an ad-hoc cell.
int supplicant_main(int argc, char** argv) {
    if (argc < 2 || !argv[1] || !valid_ifname(argv[1])) {
        fprintf(stderr, "usage: supplicant IFNAME\n");
        return 1;
    }
    std::string ifname = argv[1];
    const char* n = ifname.c_str();
    std::string pidfile = "/var/run/" + ifname + "_wpa_supplicant.pid";
    // The old daemon goes before the file is rewritten and before a new one takes over the same
    // pid file. If the configuration is then refused, the function returns 1 with no daemon
    // running.
    stop_pidfile_daemon(pidfile, "wpa_supplicant");
    std::string mode = nvram_nget("%s_mode", n);
    if (write_supplicant_config(ifname, mode == "infra") != 0) return 1;
    std::vector<std::string> argv_ = {"wpa_supplicant", "-B", "-P", pidfile};
    // Once the interface is a port of a bridge, the key handshake frames arrive through the
    // bridge, so the daemon has to be told its name. Other modes, and an interface outside a
    // bridge, go without the option.
    if (mode == "wet" && nvram_nmatch("1", "%s_bridged", n)) {
        argv_.push_back("-b");
        argv_.push_back(getBridge(ifname));
    }
    argv_.push_back("-Dwext");
    argv_.push_back("-i" + ifname);
    argv_.push_back("-c");
    argv_.push_back("/tmp/" + ifname + "_wpa_supplicant.conf");
    return _log_evalpid(argv_) == 0 ? 0 : 1;
}
