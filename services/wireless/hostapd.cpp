// The access point's hostapd file: one BSS section after another (the main
// BSS after the radio's head, then "bss=" sections), the WPA and RADIUS
// lines, the MAC filter files, the daemon's start, and the set-up of a
// radio of the older driver.
//
// The file is built in memory and written whole, 0600 (it holds the pass
// phrases and RADIUS secrets).  Every store value that reaches it has a
// one-line form the daemon reads back as that same value, or it is
// refused: a refused security setting leaves its BSS out of the file (a
// refused main BSS leaves no file), so that a BSS is never up open by
// mistake.
#include <cstdio>
#include <string>
#include <vector>

#include "wireless/daemon_files.h"
#include "wireless/wireless.h"

#include "board.h"
#include "services.h"

namespace {

// Builds the hostapd text of a radio from its store settings, saves it and starts the daemon on
// it. write_hostapd_bss runs once per BSS on a shared HostapdConfig, with the main BSS first: that
// call sets conf->text, later ones append to it, and they decline while it is empty. Each section
// grows in a local string and joins the shared text only when complete, so a refusal leaves no
// half section behind. save_hostapd_config then writes or removes the file, and run_hostapd
// replaces the running daemon. setup_hostapd_legacy goes through the same steps by itself for a
// single BSS.
const char kTag[] = "hostapd";

// The settings a BSS's "<bss>_config" text may give: tuning only.  Nothing
// that changes the security (wpa, wpa_key_mgmt, auth_algs, ieee8021x,
// ieee80211w ...), reads or writes a file (wpa_psk_file, accept_mac_file,
// dump_file ...), or names an interface, a bridge or a control socket.
const std::vector<std::string> kConfigKeys = {"ap_max_inactivity", "skip_inactivity_poll",
    "max_listen_interval", "fragm_threshold", "rts_threshold", "bss_load_update_period",
    "chan_util_avg_period", "disassoc_low_ack", "wmm_enabled", "uapsd_advertisement_enabled", "ap_isolate",
    "ignore_broadcast_ssid", "dtim_period", "max_num_sta", "wpa_group_rekey", "wpa_gmk_rekey",
    "wpa_ptk_rekey", "wpa_strict_rekey", "rsn_preauth", "okc", "disable_pmksa_caching",
    "wpa_disable_eapol_key_retries", "multicast_to_unicast", "proxy_arp", "bss_transition",
    "rrm_neighbor_report", "rrm_beacon_report", "utf8_ssid", "sae_groups", "sae_anti_clogging_threshold",
    "sae_sync", "radius_retry_primary_interval", "acs_num_scans", "signal_connect", "signal_stay",
    "signal_poll_time", "signal_strikes", "tdls_prohibit"};

// The words akm_known lets through. A word added here also needs a branch that writes its security
// lines, in write_hostapd_bss or, through kWpaWords, in hostapd_security.
const char* const kAkmWords[] = {"disabled", "wep", "psk", "psk2", "psk2-sha256", "psk3", "wpa", "wpa2",
    "wpa2-sha256", "wpa3", "wpa3-128", "wpa3-192", "owe", "radius"};
// The words that send a BSS to hostapd_security. Each must add a key-management suite there, or a
// list holding just that word is refused for naming no WPA mode.
const char* const kWpaWords[] = {"psk2", "psk", "psk3", "wpa", "wpa2", "wpa3", "owe", "wpa3-128", "wpa3-192",
    "wpa2-sha256", "psk2-sha256"};

// Compares whole words, so a list holding CCMP-256 does not count as holding CCMP.
bool has_word(const std::string& list, const std::string& word) {
    for (const auto& w : split_words(list))
        if (w == word) return true;
    return false;
}

bool akm_has(const std::string& bss, const char* word) { return nvhas(bss + "_akm", word); }

bool any_wpa_word(const std::string& bss) {
    for (const char* w : kWpaWords)
        if (akm_has(bss, w)) return true;
    return false;
}

// Every word of the AKM list is one the writer knows: an unknown word
// would otherwise leave the BSS without security.
bool akm_known(const std::string& bss) {
    std::string key = bss + "_akm";
    for (const auto& w : split_words(nvram_safe_get(key))) {
        bool known = false;
        for (const char* k : kAkmWords) known = known || w == k;
        if (!known) {
            kx_loginfo(kTag, "%s: unknown security word %s, %s left down\n", key.c_str(),
                log_safe(w, 24).c_str(), bss.c_str());
            return false;
        }
    }
    return true;
}

// "0" or "1", else the default.
std::string flag_setting(const std::string& key, const char* def) {
    // def must be "0" or "1", since its first character is turned into the number. A stored 2 is
    // out of range: it is logged and the default is taken.
    return number_setting(key, 0, 1, def[0] - '0', kTag) ? "1" : "0";
}

std::string upper_mac(const unsigned char m[6]) {
    return kx_sprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// The logger lines of a secured BSS.
void logger_lines(std::string* out, const std::string& bss) {
    *out += "logger_syslog=-1\n";
    // A lower hostapd level means more detail, so the stored 3 becomes level 0, the most verbose.
    // Values other than 1, 2 and 3 write no level line and leave hostapd's default.
    std::string dbg = nvram_nget("%s_wpa_debug", bss.c_str());
    if (dbg == "1") *out += "logger_syslog_level=1\n";
    else if (dbg == "2") *out += "logger_syslog_level=2\n";
    else if (dbg == "3") *out += "logger_syslog_level=0\n";
    *out += "logger_stdout=-1\nlogger_stdout_level=2\n";
}

// hostapd_security writes this line itself, so a caller that takes the WPA branch must not add it
// a second time.
void bridge_line(std::string* out, const std::string& bss) {
    if (nvram_nmatch("1", "%s_bridged", bss.c_str())) *out += "bridge=" + getBridge(bss) + "\n";
}

// One RADIUS server's three lines; false (logged) for an address, port or
// secret that cannot stand there.  hostapd reads the secret to the end of
// the line, so any printable text is itself.
bool radius_server(std::string* out, const std::string& bss, const char* kind, const std::string& addr_key,
    const std::string& port_key, const std::string& secret_key, const char* def_port) {
    // All three values are checked before anything is appended, so a refused server leaves *out as
    // it was. kind is the prefix of the hostapd settings: "auth" gives auth_server_addr,
    // auth_server_port and auth_server_shared_secret.
    std::string addr = nvram_safe_get(addr_key), port = nvram_safe_get(port_key),
                secret = nvram_safe_get(secret_key);
    if (!valid_ipv4(addr) && !valid_ipv6(addr)) {
        kx_loginfo(kTag, "%s %s is no address (%s)\n", addr_key.c_str(), log_safe(addr).c_str(), bss.c_str());
        return false;
    }
    // Only an empty port takes the default. One that is set but invalid refuses the server, so
    // that requests do not go to a port nobody chose.
    if (port.empty()) port = def_port;
    if (!valid_port(port)) {
        kx_loginfo(kTag, "%s %s is no port (%s)\n", port_key.c_str(), log_safe(port).c_str(), bss.c_str());
        return false;
    }
    // A line break in the secret would start a new setting in the file, and printable_text refuses
    // it. The log line names the key and leaves out the value.
    if (!printable_text(secret)) {
        kx_loginfo(kTag, "%s is empty or holds bytes a shared secret cannot hold (%s)\n", secret_key.c_str(),
            bss.c_str());
        return false;
    }
    *out += kx_sprintf("%s_server_addr=%s\n%s_server_port=%s\n%s_server_shared_secret=", kind, addr.c_str(),
        kind, port.c_str(), kind);
    *out += secret + "\n";
    return true;
}

// The address hostapd names itself with towards its RADIUS servers.
void own_address(std::string* out, const std::string& bss) {
    std::string own;
    std::string local = nvram_default_get(bss + "_local_ip", "0.0.0.0");
    if (local != "0.0.0.0") {
        if (valid_ipv4(local)) {
            *out += "radius_client_addr=" + local + "\n";
            own = local;
        } else {
            kx_loginfo(kTag, "%s_local_ip %s is no address, ignored\n", bss.c_str(), log_safe(local).c_str());
        }
    }
    if (own.empty()) {
        if (nvram_match("wan_proto", "disabled")) {
            own = nvram_safe_get("lan_ipaddr");
        } else {
            own = get_wan_ipaddr();
            if (own.empty() || own == "0.0.0.0") own = nvram_safe_get("lan_ipaddr");
        }
    }
    // Without a valid IPv4 address the line is left out rather than written empty.
    if (valid_ipv4(own)) *out += "own_ip_addr=" + own + "\n";
}

// The RADIUS block: the primary server is required; a secondary or an
// accounting server that cannot be written is left out (logged).
bool radius_block(std::string* out, const std::string& bss) {
    const char* b = bss.c_str();
    *out += "ieee8021x=1\n";
    own_address(out, bss);
    *out += "eap_server=0\nauth_algs=1\n";
    *out += kx_sprintf(
        "radius_retry_primary_interval=%ld\n", number_setting(bss + "_radius_retry", 0, 86400, 600, kTag));
    *out += hostapd_eap_get_types();
    // *out already holds the lines above when this fails, so a caller that gets false must throw
    // its string away. The callers pass a local string and return without using it.
    if (!radius_server(
            out, bss, "auth", bss + "_radius_ipaddr", bss + "_radius_port", bss + "_radius_key", "1812"))
        return false;
    std::string addr2 = nvram_default_get(bss + "_radius2_ipaddr", "0.0.0.0");
    if (!addr2.empty() && addr2 != "0.0.0.0" && !nvram_nget("%s_radius2_port", b).empty()) {
        std::string lines;
        if (radius_server(&lines, bss, "auth", bss + "_radius2_ipaddr", bss + "_radius2_port",
                bss + "_radius2_key", "1812"))
            *out += lines;
        else kx_loginfo(kTag, "%s: secondary RADIUS server left out\n", b);
    }
    // Accounting has to be switched on by its own setting. Its failure does not fail the block,
    // because stations can still be authenticated without it.
    if (nvram_nmatch("1", "%s_acct", b)) {
        std::string lines;
        if (radius_server(
                &lines, bss, "acct", bss + "_acct_ipaddr", bss + "_acct_port", bss + "_acct_key", "1813"))
            *out += lines;
        else kx_loginfo(kTag, "%s: accounting server left out\n", b);
    }
    return true;
}

// The MAC filter of a BSS and its file, written whole; false when the file
// could not be written (the BSS then stays down rather than unfiltered).
bool mac_filter(std::string* out, const std::string& bss) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start setMacFilter");
    bool ok = true;
    // Any mode other than deny or allow means no filter: nothing is written and the result is
    // true.
    std::string mode = nvram_nget("%s_macmode", bss.c_str());
    if (mode == "deny" || mode == "allow") {
        // hostapd says "accept" where the store says "allow". For wlan0, allow gives
        // /tmp/wlan0_accept, accept_mac_file and macaddr_acl=1, which admits listed stations only;
        // deny gives /tmp/wlan0_deny and macaddr_acl=0, which admits all but the listed ones.
        const char* kind = mode == "deny" ? "deny" : "accept";
        std::string path = kx_sprintf("/tmp/%s_%s", bss.c_str(), kind);
        std::string key = bss + "_maclist", list;
        for (const auto& mac : split_words(nvram_safe_get(key))) {
            // A bad entry drops out alone and the rest of the list stands. An allow list left with
            // no valid entry still gets its file and admits no station.
            if (mac.size() > 32 || !valid_mac(mac)) {
                kx_loginfo(
                    kTag, "%s: %s is no MAC address, skipped\n", key.c_str(), log_safe(mac, 32).c_str());
                continue;
            }
            list += mac + "\n";
        }
        if (write_file_logged(kTag, path, list) != 0) {
            kx_loginfo(kTag, "%s: the MAC filter could not be written, left down\n", bss.c_str());
            ok = false;
        } else {
            *out += kx_sprintf(
                "%s_mac_file=%s\nmacaddr_acl=%s\n", kind, path.c_str(), mode == "deny" ? "0" : "1");
        }
    }
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave setMacFilter");
    return ok;
}

// The BSS's address: its own setting, or derived from the radio's.
void bss_address(std::string* out, const std::string& primary, const std::string& name, int position) {
    // base is the radio's address in bytes, from which the additional BSSes derive theirs. Its
    // sources in order are the cloned address (wlan0 only), the stored address of the primary
    // interface, and the one wl_hwaddr reports. text is the written form that ends up in the file.
    unsigned char base[6] = {0};
    bool have = false;
    std::string clone = nvram_safe_get("def_whwaddr");
    std::string phw = nvram_nget("%s_hwaddr", primary.c_str());
    std::string text;
    if (nvram_matchi("mac_clone_enable", 1) && !clone.empty() && clone != "00:00:00:00:00:00" &&
        primary == "wlan0" && ether_atoe(clone, base)) {
        have = true;
        text = upper_mac(base);
    } else if (valid_mac(phw) && ether_atoe(phw, base)) {
        have = true;
        text =
            kx_sprintf("%02x:%02x:%02x:%02x:%02x:%02x", base[0], base[1], base[2], base[3], base[4], base[5]);
    } else if (wl_hwaddr(primary, base)) {
        have = true;
        text = upper_mac(base);
    }
    // Position 0 is the radio itself and keeps the text from above. Other positions prefer an
    // address of their own, and a malformed one is logged and replaced by a derived one.
    if (position > 0) {
        std::string own = nvram_nget("%s_hwaddr", name.c_str());
        unsigned char m[6];
        if (!own.empty() && valid_mac(own) && ether_atoe(own, m)) {
            text = upper_mac(m);
        } else {
            if (!own.empty())
                kx_loginfo(kTag, "%s_hwaddr %s is no MAC address\n", name.c_str(), log_safe(own).c_str());
            if (have) {
                int brand = getRouterBrand();
                // These brands count up in the last byte and mark the address as locally
                // administered. With a radio at 00:11:22:33:44:55, position 2 gives
                // 02:11:22:33:44:57. The sum wraps within its byte and carries nothing into the
                // next one.
                if (brand == 1052929 || brand == 1057025) {
                    base[0] |= 0x02;
                    base[5] = static_cast<unsigned char>(base[5] + (position & 15));
                } else {
                    // The position goes into the first byte: positions 1, 2 and 3 flip 0x02, 0x06
                    // and 0x0a, so a radio at 00:11:22:33:44:55 gets first bytes 02, 06 and 0A.
                    // Positions 1 to 64 give different values, and bit 0, which marks a group
                    // address, is not touched.
                    base[0] ^= static_cast<unsigned char>(((position - 1) * 4) | 2);
                }
                text = upper_mac(base);
            } else {
                text.clear();
            }
        }
    }
    // Without a bssid line nothing is stored either, so the next pass searches for an address
    // again.
    if (text.empty()) {
        kx_loginfo(kTag, "%s: no address of the radio, hostapd chooses it\n", name.c_str());
        return;
    }
    *out += "bssid=" + text + "\n";
    // The address is stored under the BSS's own key. The next pass finds it there as an own
    // setting, so a derived address stays the same as long as that key is kept.
    nvram_set(name + "_hwaddr", text);
    fprintf(stderr, "setup %s %s\n", name.c_str(), text.c_str());
}

// "ssid=" for a plain printable name, "ssid2=" with its hex otherwise.
bool ssid_line(std::string* out, const std::string& bss) {
    std::string ssid = nvram_default_get(bss + "_ssid", "tarvex");
    // 32 bytes is the 802.11 limit. It counts bytes, not characters, so a name in UTF-8 reaches it
    // sooner.
    if (ssid.size() > 32) {
        kx_loginfo(kTag, "%s_ssid is longer than 32 bytes, %s left down\n", bss.c_str(), bss.c_str());
        return false;
    }
    // A name with a quote or a byte outside printable ASCII goes out as hex: "Café" in UTF-8
    // becomes ssid2=436166c3a9.
    if (printable_text(ssid) && ssid.find('"') == std::string::npos) *out += "ssid=" + ssid + "\n";
    else *out += "ssid2=" + hex_of(ssid) + "\n";
    return true;
}

bool wep_section(std::string* out, const std::string& bss) {
    WepKeys keys;
    if (!wep_keys(bss, kTag, &keys)) return false;
    // auth_algs is a bit field, 1 for open system and 2 for shared key, so "auto" sets both with
    // 3. Any other value means open system.
    std::string auth = nvram_nget("%s_authmode", bss.c_str());
    *out += auth == "shared" ? "auth_algs=2\n" : auth == "auto" ? "auth_algs=3\n" : "auth_algs=1\n";
    // hostapd numbers WEP keys from 0, so the store's _key1 goes out as wep_key0. The values are
    // already quoted or in hex from wep_key_value and must not be quoted again.
    for (int i = 0; i < 4; i++)
        if (!keys.keys[i].empty()) *out += kx_sprintf("wep_key%d=", i) + keys.keys[i] + "\n";
    *out += kx_sprintf("wep_default_key=%d\n", keys.default_key);
    return true;
}

}  // namespace

// Collects the ciphers switched on for the interface by walking a table, one row per cipher. A
// null group asks for the pairwise list alone, as hostapd_security does; no_tkip_group chooses
// which of the two group columns is used.
void get_cipher_lists(
    const std::string& ifname, std::string* pairwise, std::string* group, bool no_tkip_group) {
    const char* n = ifname.c_str();
    // The two WPA3 enterprise levels fix their cipher, so these words turn on GCMP-256 and GCMP
    // even when the matching switch is not set.
    bool a192 = nvhas(ifname + "_akm", "wpa3-192");
    bool a128 = nvhas(ifname + "_akm", "wpa3-128");
    struct Row {
        bool on;
        const char* word;
        const char* group_no_tkip;
        const char* group_tkip;
    } rows[] = {
        {nvram_nmatch("1", "%s_ccmp", n), "CCMP", "CCMP", "CCMP TKIP"},
        {nvram_nmatch("1", "%s_tkip", n), "TKIP", "TKIP", "TKIP"},
        {nvram_nmatch("1", "%s_ccmp-256", n), "CCMP-256", "CCMP-256 GCMP-256 GCMP CCMP",
            "CCMP-256 GCMP-256 GCMP CCMP TKIP"},
        {a192 || nvram_nmatch("1", "%s_gcmp-256", n), "GCMP-256", "GCMP-256 GCMP CCMP",
            "GCMP-256 GCMP CCMP TKIP"},
        {a128 || nvram_nmatch("1", "%s_gcmp", n), "GCMP", "GCMP CCMP", "GCMP CCMP TKIP"},
    };
    for (const auto& r : rows) {
        if (!r.on) continue;
        strspcattach(pairwise, r.word);
        if (!group) continue;
        // The group columns of different rows overlap, so each word is added once. With CCMP and
        // GCMP on and TKIP allowed, the CCMP row gives CCMP and TKIP, and the GCMP row adds only
        // GCMP.
        for (const auto& g : split_words(no_tkip_group ? r.group_no_tkip : r.group_tkip))
            if (!has_word(*group, g)) strspcattach(group, g);
    }
}

// Collects everything in s and appends it to *out as the last step, so each early return leaves
// *out unchanged. The store flags written on the way are not taken back when a later check refuses
// the BSS.
bool hostapd_security(std::string* out, const std::string& bss, bool first) {
    const char* b = bss.c_str();
    bool p = akm_has(bss, "psk"), p2 = akm_has(bss, "psk2"), o = akm_has(bss, "owe"), w = akm_has(bss, "wpa"),
         w2 = akm_has(bss, "wpa2");
    bool p2s = akm_has(bss, "psk2-sha256"), p3 = akm_has(bss, "psk3"), w2s = akm_has(bss, "wpa2-sha256"),
         w3 = akm_has(bss, "wpa3"), w3b = akm_has(bss, "wpa3-128"), w3c = akm_has(bss, "wpa3-192");
    std::string s;
    security_led(bss);
    bridge_line(&s, bss);
    logger_lines(&s, bss);
    s += kx_sprintf("eapol_version=%ld\n", number_setting(bss + "_eapol_version", 1, 2, 1, kTag));
    s += "eapol_key_index_workaround=0\n";
    if (nvram_nmatch("1", "%s_disable_eapol_key_retries", b)) s += "wpa_disable_eapol_key_retries=1\n";

    // The key-management suites and what each needs: the SHA-256 ones can
    // use management frame protection, SAE, OWE and the WPA3 enterprise
    // suites require it; WPA version 2 (RSN) for all but "psk" and "wpa".
    std::vector<std::string> suites;
    bool legacy = false, capable = false, required = false;
    // Adds a suite once and notes its demand on management frame protection: kind 0 has none, 1
    // can use it, 2 requires it. A repeated suite returns before its kind is noted, so the first
    // call for a suite decides.
    auto add = [&](bool on, const char* suite, int kind) {
        if (!on) return;
        for (const auto& x : suites)
            if (x == suite) return;
        suites.push_back(suite);
        if (kind == 0) legacy = true;
        if (kind == 1) capable = true;
        if (kind == 2) required = true;
    };
    add(p || p2, "WPA-PSK", 0);
    add(p2s, "WPA-PSK-SHA256", 1);
    add(p3, "SAE", 2);
    add(o, "OWE", 2);
    add(w || w2, "WPA-EAP", 0);
    add(w2s, "WPA-EAP-SHA256", 1);
    // Same suite name as the line above but a stricter kind. With wpa2-sha256 and wpa3 both set,
    // the line above has already added it with kind 1, so protection stays optional for the older
    // stations.
    add(w3, "WPA-EAP-SHA256", 2);
    add(w3b, "WPA-EAP-SUITE-B", 2);
    add(w3c, "WPA-EAP-SUITE-B-192", 2);
    bool eap = w || w2 || w2s || w3 || w3b || w3c;
    bool psk = p || p2 || p2s || p3;
    // Bit 1 is the original WPA and bit 2 is RSN. "psk psk2" gives 1 | 2 = 3 and serves both,
    // while "psk3" alone gives 2.
    int wpa = ((p || w) ? 1 : 0) | ((p2 || o || w2 || p2s || p3 || w2s || w3 || w3b || w3c) ? 2 : 0);
    s += kx_sprintf("wpa=%d\n", wpa);

    if (p) nvram_set(bss + "_psk", "1");
    if (p2) nvram_set(bss + "_psk2", "1");
    if (o) nvram_set(bss + "_owe", "1");
    if (w) nvram_set(bss + "_wpa", "1");
    if (w2) nvram_set(bss + "_wpa2", "1");

    if (psk) {
        // All the pre-shared key modes of a BSS share this one key, so it is checked once however
        // many of them are listed.
        std::string key = nvram_nget("%s_wpa_psk", b);
        PskForm form = psk_form(key);
        if (form == PskForm::refused) {
            kx_loginfo(kTag,
                "%s_wpa_psk is neither a pass phrase of 8 to 63 printable characters nor 64 hex digits, "
                "%s left down\n",
                b, b);
            return false;
        }
        // SAE works from the password itself, and a raw key is already the result of hashing one.
        // This refuses the whole BSS even when psk2 is listed too, instead of quietly dropping
        // SAE.
        if (form == PskForm::raw && p3) {
            kx_loginfo(kTag, "%s_wpa_psk: SAE needs a pass phrase, not a raw key; %s left down\n", b, b);
            return false;
        }
        s += (form == PskForm::raw ? "wpa_psk=" : "wpa_passphrase=") + key + "\n";
    }
    // write_hostapd_bss and setup_hostapd_legacy test any_wpa_word first, so this catches calls
    // that arrive without that test, as through write_hostapd_security.
    if (suites.empty()) {
        kx_loginfo(kTag, "%s_akm names no WPA mode, %s left down\n", b, b);
        return false;
    }
    std::string mgmt;
    for (const auto& x : suites) mgmt += (mgmt.empty() ? "" : " ") + x;
    s += "wpa_key_mgmt=" + mgmt + "\n";
    // Protection can be mandatory (2) only when every suite requires it. "psk3" alone gives 2;
    // "psk2 psk3" gives 1, since WPA-PSK stations may lack it; "psk2" alone writes no line.
    if (required) s += legacy || capable ? "ieee80211w=1\n" : "ieee80211w=2\n";
    else if (capable) s += "ieee80211w=1\n";
    // With protection optional for the BSS as a whole, this still holds the SAE stations to it.
    if (p3 && (legacy || capable)) s += "sae_require_mfp=1\n";
    // The Suite B levels need a stronger cipher for protected group management frames than
    // hostapd's default. With both levels listed, the 192-bit one decides.
    if (w3c) s += "group_mgmt_cipher=BIP-GMAC-256\n";
    else if (w3b) s += "group_mgmt_cipher=BIP-GMAC-128\n";

    if (eap && !radius_block(&s, bss)) {
        kx_loginfo(kTag, "%s: the RADIUS server cannot be written, left down\n", b);
        return false;
    }

    // The per-cipher switches come first, and _crypto is consulted only when none of them is on.
    // Its choice is then stored as switches, so the next pass takes the first branch: "tkip+aes"
    // sets _ccmp and _tkip, and from then on a change of _crypto alone has no effect.
    std::string pairwise;
    get_cipher_lists(bss, &pairwise, nullptr, false);
    if (!pairwise.empty()) {
        s += "wpa_pairwise=" + pairwise + "\n";
    } else {
        std::string crypto = nvram_nget("%s_crypto", b);
        if (crypto == "aes") nvram_set(bss + "_ccmp", "1"), s += "wpa_pairwise=CCMP\n";
        else if (crypto == "ccmp-256") nvram_set(bss + "_ccmp-256", "1"), s += "wpa_pairwise=CCMP-256\n";
        else if (crypto == "gcmp") nvram_set(bss + "_gcmp", "1"), s += "wpa_pairwise=GCMP\n";
        else if (crypto == "gcmp-256") nvram_set(bss + "_gcmp-256", "1"), s += "wpa_pairwise=GCMP-256\n";
        else if (crypto == "tkip") {
            nvram_set(bss + "_tkip", "1");
            if (!first) s += "ieee80211n=0\n";
            s += "wpa_pairwise=TKIP\n";
        } else if (crypto == "tkip+aes") {
            nvram_set(bss + "_ccmp", "1");
            nvram_set(bss + "_tkip", "1");
            s += "wpa_pairwise=TKIP CCMP\n";
        } else {
            // hostapd's own default would be TKIP alone.
            s += "wpa_pairwise=CCMP\n";
        }
    }
    if (o) s += "okc=1\n";
    else s += "okc=0\ndisable_pmksa_caching=1\n";
    // An empty rekey setting is left to hostapd: "wpa_group_rekey=" would
    // read as 0, no group rekeying at all.
    std::string rekey = nvram_nget("%s_wpa_gtk_rekey", b);
    long secs = 0;
    // A stored 0 is a valid choice and does turn group rekeying off; only an empty or malformed
    // value falls back to hostapd's default.
    if (decimal_value(rekey, 0, 86400000, &secs)) s += kx_sprintf("wpa_group_rekey=%ld\n", secs);
    else if (!rekey.empty())
        kx_loginfo(
            kTag, "%s_wpa_gtk_rekey %s is no number of seconds, left out\n", b, log_safe(rekey).c_str());
    s += kx_sprintf("wpa_strict_rekey=%ld\n", number_setting(bss + "_wpa_strict_rekey", 0, 1, 0, kTag));
    *out += s;
    return true;
}

void write_hostapd_security(std::string* out, const std::string& bss, bool first) {
    std::string s;
    if (hostapd_security(&s, bss, first)) *out += s;
}

// Adds one BSS section to conf, or returns false and leaves conf as it was. first asks for the
// radio's head and an interface line; position picks the name, so position 2 on wlan0 is wlan0.2.
bool write_hostapd_bss(HostapdConfig* conf, bool first, int position) {
    const std::string& primary = conf->primary;
    // primary must name the radio itself. A name with a dot is already an additional BSS, and
    // adding a position to it would give something like wlan0.1.2.
    if (!valid_ifname(primary) || wifi_radio_of(primary) < 0 || primary.find('.') != std::string::npos) {
        kx_loginfo(kTag, "%s is no radio's primary interface\n", log_safe(primary).c_str());
        return false;
    }
    bool placeholder = !(first && position == 0);
    std::string name = placeholder ? kx_sprintf("%s.%d", primary.c_str(), position) : primary;
    if (position < 0 || !valid_ifname(name)) {
        kx_loginfo(kTag, "%s: no BSS at position %d\n", primary.c_str(), position);
        return false;
    }
    const char* n = name.c_str();
    load_crypto_modules();
    // Declined without a log line, and ahead of akm_known, which would report 8021X as an unknown
    // word.
    if (nvram_nmatch("8021X", "%s_akm", n)) return false;
    // A bss= section is valid only after an interface= section, so with the main BSS refused the
    // additional ones cannot stand in the file.
    if (!first && conf->text.empty()) {
        kx_loginfo(kTag, "%s: the radio's main BSS is down, %s left out\n", primary.c_str(), n);
        return false;
    }
    if (!akm_known(name)) return false;

    std::string s;
    if (first) {
        write_hostapd_base(primary, &s, placeholder);
        s += "interface=" + name + "\n";
    } else {
        s += "bss=" + name + "\n";
    }
    int w = channel_width(primary);
    // 256-QAM at 2.4 GHz borrows rates from 802.11ac, which is not defined for that band. The
    // capability lines describe the whole radio and go into its head, while vendor_vht is written
    // for each BSS.
    if (has_qam256(name) && has_2ghz(name) && w < 80 && nvram_nmatch("1", "%s_turbo_qam", primary.c_str())) {
        if (first)
            s += "vht_capab=" + mac80211_get_vhtcaps(primary, false, false, false, false, false, false) +
                 "\nieee80211ac=1\n";
        s += "vendor_vht=1\n";
    }
    // The preamble belongs to the radio, so it is written at position 0 and not repeated for the
    // additional BSSes.
    if (position == 0) s += "preamble=" + flag_setting(name + "_preamble", "0") + "\n";
    s += "disassoc_low_ack=" + flag_setting(name + "_d_lowack", "1") + "\n";
    if (nvram_nmatch("wdsap", "%s_mode", n)) s += "wds_sta=1\n";
    s += "wmm_enabled=" + flag_setting(name + "_wmm", "1") + "\n";
    if (has_uapsd(name)) s += "uapsd_advertisement_enabled=" + flag_setting(name + "_uapsd", "0") + "\n";
    bss_address(&s, primary, name, position);
    if (!mac_filter(&s, name)) return false;
    if (nvram_nmatch("1", "%s_ap_isolate", n)) s += "ap_isolate=1\n";
    s += nvram_nmatch("1", "%s_closed", n) ? "ignore_broadcast_ssid=1\n" : "ignore_broadcast_ssid=0\n";
    // hostapd allows at most 2007 stations.
    s += kx_sprintf("max_num_sta=%ld\n", number_setting(name + "_maxassoc", 1, 2007, 256, kTag));
    s += kx_sprintf("dtim_period=%ld\n", number_setting(name + "_dtim", 1, 255, 2, kTag));
    if (!ssid_line(&s, name)) return false;

    std::string akm = nvram_nget("%s_akm", n);
    // The first matching branch decides. A list holding wep is written as WEP whatever else it
    // names, "disabled" counts only as the entire value, and radius matters only when no WPA word
    // is listed.
    if (akm_has(name, "wep")) {
        bridge_line(&s, name);
        security_led(name);
        logger_lines(&s, name);
        if (!wep_section(&s, name)) return false;
    } else if (akm == "disabled") {
    } else if (any_wpa_word(name)) {
        if (!hostapd_security(&s, name, first)) return false;
    } else if (akm_has(name, "radius")) {
        if (!radius_block(&s, name)) {
            kx_loginfo(kTag, "%s: the RADIUS server cannot be written, left down\n", n);
            return false;
        }
    }

    s += kx_sprintf("signal_connect=%ld\nsignal_stay=%ld\nsignal_poll_time=%ld\nsignal_strikes=%ld\n",
        number_setting(name + "_connect", -128, 0, -128, kTag),
        number_setting(name + "_stay", -128, 0, -128, kTag),
        number_setting(name + "_poll_time", 1, 3600, 10, kTag),
        number_setting(name + "_strikes", 1, 1000, 3, kTag));
    if (nvram_default_get(name + "_rts", "0") == "1")
        s += kx_sprintf("rts_threshold=%ld\n", number_setting(name + "_rtsvalue", 0, 65535, 500, kTag));
    // The user's lines close the section because hostapd lets a later line override an earlier
    // one: dtim_period=3 here wins over the value written above. Ending each section with them
    // also ties them to their own BSS.
    s += "\n" + filter_free_text(name + "_config", nvram_nget("%s_config", n), kConfigKeys, nullptr, kTag) +
         "\n";

    // The first section replaces whatever conf held, so reusing a HostapdConfig does not carry
    // over sections of an earlier build.
    if (first) conf->text = s;
    else conf->text += s;
    return true;
}

// A result of 0 also covers empty text, where no file is left behind. A caller that goes on to
// start the daemon has to check the text itself, as setup_hostapd_legacy does.
int save_hostapd_config(const HostapdConfig& conf) {
    if (!valid_ifname(conf.primary)) {
        kx_loginfo(kTag, "%s is no interface name, no file written\n", log_safe(conf.primary).c_str());
        return -1;
    }
    std::string path = "/tmp/" + conf.primary + "_hostap.conf";
    if (conf.text.empty()) {
        // A file of an earlier pass must not start the daemon on settings
        // that were refused this time.
        if (sys_exists(path) && sys_unlink(path) != 0) {
            kx_loginfo(kTag, "cannot remove %s\n", path.c_str());
            return -1;
        }
        return 0;
    }
    return write_file_logged(kTag, path, conf.text, 0600) == 0 ? 0 : -1;
}

int run_hostapd(const std::string& conf, const std::string& ifname) {
    // The emptiness test must precede the look at the first character. Requiring a leading slash
    // also keeps the path from being read as an option.
    if (!valid_ifname(ifname) || !is_one_line(conf) || conf.empty() || conf[0] != '/') {
        kx_loginfo(kTag, "no hostapd for %s on %s\n", log_safe(ifname).c_str(), log_safe(conf).c_str());
        return -1;
    }
    std::string pidfile = "/var/run/" + ifname + "_hostapd.pid";
    // The old daemon is stopped before the file is looked for, so a configuration that has been
    // removed ends with no daemon instead of one on outdated settings.
    stop_pidfile_daemon(pidfile, "hostapd");
    if (!sys_exists(conf)) {
        kx_loginfo(kTag, "%s: no file %s, hostapd not started\n", ifname.c_str(), conf.c_str());
        return -1;
    }
    // -B puts hostapd in the background and -P has it write the pid file that stop_pidfile_daemon
    // reads on the next start.
    std::vector<std::string> argv = {"hostapd", "-B", "-P", pidfile};
    std::string dbg = nvram_nget("%s_wpa_debug", ifname.c_str());
    if (dbg == "1" || dbg == "2" || dbg == "3") {
        // Each further d makes the output more detailed, and -f sends it to a file, since a
        // background daemon has no terminal to show it on.
        argv.push_back(dbg == "1" ? "-d" : dbg == "2" ? "-dd" : "-ddd");
        argv.push_back("-f");
        argv.push_back("/tmp/" + ifname + "_debug");
    }
    argv.push_back(conf);
    return _log_evalpid(argv);
}

void setup_hostapd_legacy(const std::string& ifname) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "%s is no interface name\n", log_safe(ifname).c_str());
        return;
    }
    const char* n = ifname.c_str();
    if (nvram_nmatch("8021X", "%s_akm", n)) return;
    load_crypto_modules();
    std::string path = "/tmp/" + ifname + "_hostap.conf";
    HostapdConfig conf;
    conf.primary = ifname;
    // s is conf.text itself, not a copy. Clearing it after a refusal is what makes
    // save_hostapd_config remove the file further down.
    std::string& s = conf.text;
    if (!akm_known(ifname)) {
        // Saving an empty text removes the file of an earlier pass, so it cannot be used for a BSS
        // whose security word is unknown.
        save_hostapd_config(HostapdConfig{ifname, ""});
        return;
    }
    std::string akm = nvram_nget("%s_akm", n);
    if (akm_has(ifname, "wep")) {
        security_led(ifname);
        s = "interface=" + ifname + "\n";
        bridge_line(&s, ifname);
        s += "driver=madwifi\nlogger_syslog=-1\nlogger_syslog_level=2\nlogger_stdout=-1\n"
             "logger_stdout_level=2\ndebug=0\n";
        if (!wep_section(&s, ifname)) s.clear();
    } else if (!any_wpa_word(ifname)) {
        // Without a security word only the driver's key is switched off and no hostapd is started.
        // The comparison takes the whole value, so radius must stand alone here.
        if (akm != "radius") {
            eval_va("iwconfig", ifname, "key", "off");
            return;
        }
        // MAC authentication against the RADIUS server, by hostapd, which
        // reads the shared secret from its 0600 file rather than from a
        // command line.
        s = "interface=" + ifname + "\n";
        bridge_line(&s, ifname);
        s += "driver=madwifi\nlogger_syslog=-1\nlogger_syslog_level=2\nlogger_stdout=-1\nlogger_stdout_level="
             "2\n"
             "macaddr_acl=2\n";
        own_address(&s, ifname);
        if (!radius_server(&s, ifname, "auth", ifname + "_radius_ipaddr", ifname + "_radius_port",
                ifname + "_radius_key", "1812"))
            s.clear();
        std::string fmt = nvram_nget("%s_radmactype", n);
        if (!s.empty() && !fmt.empty() && fmt != "0")
            kx_loginfo(kTag, "%s_radmactype: hostapd sends the address in its own form\n", n);
    } else {
        s = "interface=" + ifname + "\ndriver=madwifi\n";
        // A legacy interface has a single BSS, so first is true. The free text is added only after
        // the security lines have passed.
        if (hostapd_security(&s, ifname, true))
            s += "\n" +
                 filter_free_text(ifname + "_config", nvram_nget("%s_config", n), kConfigKeys, nullptr, kTag);
        else s.clear();
    }
    if (s.empty()) kx_loginfo(kTag, "%s: a security setting was refused, left down\n", n);
    // Saving comes first because it also removes the old file when s is empty. A failed write and
    // a refused setting end alike, with the daemon stopped and no new one started.
    if (save_hostapd_config(conf) != 0 || s.empty()) {
        // Nothing may keep running on the settings of an earlier pass.
        stop_pidfile_daemon("/var/run/" + ifname + "_hostapd.pid", "hostapd");
        return;
    }
    run_hostapd(path, ifname);
}
