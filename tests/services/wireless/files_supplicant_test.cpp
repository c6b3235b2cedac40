// The station's wpa_supplicant file, in process against a simulation
// folder with the board's two radios: the personal, SAE, OWE, open and WEP
// blocks, mesh and ad-hoc lines, scan lists and background scans, the EAP
// methods with their private certificate folder, the user's free text,
// refusals that leave no file, and the older driver's station start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "files_kit.h"

namespace {

using fileskit::FilesSim;
using fileskit::Settings;
using fileskit::Words;

// Reads the expected file byte for byte from CASES_DIR, which is set at build time. A name that
// cannot be opened gives "" rather than an error, so a missing case file shows up as a failed
// comparison.
std::string case_file(const std::string& name) {
    std::ifstream in(std::string(CASES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test sets nvram keys, lets write_supplicant_config() build the file inside the simulation
// folder, then looks at the file, its mode, the result or the trace. Nothing here starts a real
// wpa_supplicant.
class Supplicant : public FilesSim {
protected:
    // The station file of dev ("" when none was written) and the result.
    std::string sta_file(const std::string& dev = "wlan0", bool adhoc = false, int* rc = nullptr) const {
        // adhoc is passed on as given and is not worked out from the mode key, so a case for an
        // ad-hoc cell has to set both.
        int r = write_supplicant_config(dev, adhoc);
        if (rc) *rc = r;
        std::string path = "/tmp/" + dev + "_wpa_supplicant.conf";
        // A file that is there but empty also gives "". Checks for absent lines pass on "", which
        // is why callers should look at rc as well.
        return sim.exists(path) ? get(path) : "";
    }
};

// Compares the complete file, so the order of the lines and the blanks count here, while the tests
// below look for single lines only.
TEST_F(Supplicant, WholeFile) {
    apply(
        {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"}, {"wlan0_wpa_psk", "station pass"},
            {"wlan0_bssid", "00:11:22:33:44:55"}, {"wlan0_bgscan_mode", "learn"},
            {"wlan0_scanlist", "2412,2437"}, {"wlan0_supplicantext", "autoscan=periodic:10"}});
    // This call writes the file, so it has to come before the mode and nvram checks below.
    EXPECT_EQ(sta_file(), case_file("supplicant_psk2.conf"));
    // The file holds the pass phrase in clear, so only its owner may read it.
    EXPECT_EQ(mode_of("/tmp/wlan0_wpa_supplicant.conf"), 0600u);
    // The settings above give the security only as wlan0_akm=psk2; this separate key has to read 1
    // once the file is written.
    EXPECT_EQ(nvram_safe_get("wlan0_psk2"), "1");
}

// One row of the tables below: settings laid over the base ones, and what the file must and must
// not hold. The last two fields have defaults, so most rows leave them out.
struct LinesCase {
    const char* name;
    Settings settings;
    // Whole lines, with the leading tab of those inside the network block. "\tgroup=CCMP" is not
    // met by a line "\tgroup=CCMP TKIP", so one may be listed as present and the other as absent.
    Words present;
    // Also whole lines: "\tkey_mgmt=" here means a line with an empty value, not every line that
    // starts this way.
    Words absent;
    // wlan1 serves the rows that need the 5 GHz radio; their setting keys must then start with
    // wlan1_ too.
    const char* dev = "wlan0";
    bool adhoc = false;
};

// Covers everything but EAP: one row for each choice that changes the lines of the network block
// or the scan mode above it.
TEST_F(Supplicant, Blocks) {
    // Some values are worked out. A scan range runs in 5 MHz steps from 2412, so 2410-2414 holds
    // only 2412 and adds nothing. At 80 MHz, 5180 is the lowest of four 20 MHz channels, which
    // puts the centre at 5180 + 30 = 5210. WEP keys count from 1 in nvram and from 0 in the file:
    // key 3 becomes wep_key2 and index 2. Five characters are quoted as text, ten hex digits stand
    // bare. The SSID a"b<tab>c becomes the bytes 61 22 62 09 63.
    const LinesCase cases[] = {
        {"mesh with psk2 and CCMP: SAE, no scan, no TKIP group",
            {{"wlan0_mode", "mesh"}, {"wlan0_akm", "psk2"}, {"wlan0_ccmp", "1"},
                {"wlan0_wpa_psk", "mesh pass"}},
            {"\tmode=5", "\tmesh_fwding=1", "\tnoscan=1", "\tgroup=CCMP", "\tpairwise=CCMP", "\tkey_mgmt=SAE",
                "\tfixed_freq=1", "\tfrequency=2437", "\thtmode=HT20", "\tproto=RSN"},
            {"ap_scan=1", "ap_scan=2", "\tgroup=CCMP TKIP", "\tscan_ssid=1", "\tkey_mgmt=WPA-PSK"}},
        {"a scan list with a range and a frequency",
            {{"wlan1_mode", "sta"}, {"wlan1_akm", "psk2"}, {"wlan1_wpa_psk", "12345678"},
                {"wlan1_scanlist", "2412-2462;5180"}},
            {"\tscan_freq=2412 2417 2422 2427 2432 2437 2442 2447 2452 2457 2462 5180"}, {}, "wlan1"},
        {"a range holding one channel adds nothing, equal ends neither",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_scanlist", "2410-2414 2437-2437,2462"}},
            {"\tscan_freq=2462"}, {}},
        {"words that are no frequency are left out",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_scanlist", "2412 x;2437\nscan_freq=1"}},
            {"\tscan_freq=2412 2437"}, {"scan_freq=1"}},
        {"simple background scan with zeros: the defaults",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_bgscan_mode", "simple"}, {"wlan0_bgscan_short_int", "0"},
                {"wlan0_bgscan_threshold", "0"}, {"wlan0_bgscan_long_int", "0"}},
            {"\tbgscan=\"simple:30:-45:300\""}, {}},
        {"learning background scan with its database",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_bgscan_mode", "learn"}, {"wlan0_bgscan_short_int", "10"}},
            {"\tbgscan=\"learn:10:-45:300:/tmp/wlan0_bgscan.db\""}, {}},
        {"ng-only at 20 MHz, open: no VHT, HT kept, no HT40",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"}},
            {"\tdisable_vht=1", "\tdisable_ht40=1", "\tkey_mgmt=NONE", "\tscan_ssid=1", "ap_scan=1"},
            {"\tdisable_ht=1"}},
        {"g-only, open: HT off, so no HT40 line",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"}, {"wlan0_net_mode", "g-only"}},
            {"\tdisable_ht=1"}, {"\tdisable_ht40=1"}},
        {"g-only with a key: both lines",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_net_mode", "g-only"}},
            {"\tdisable_ht=1", "\tdisable_ht40=1"}, {}},
        {"mixed at 40 MHz keeps VHT and HT40",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"}, {"wlan0_net_mode", "mixed"},
                {"wlan0_channelbw", "40"}},
            {}, {"\tdisable_vht=1", "\tdisable_ht=1", "\tdisable_ht40=1"}},
        {"a fixed access point, not all zero",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_bssid", "00:11:22:33:44:55"}},
            {"\tbssid=00:11:22:33:44:55"}, {}},
        {"an all-zero access point is none",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_bssid", "00:00:00:00:00:00"}},
            {}, {"\tbssid=00:00:00:00:00:00"}},
        {"ad-hoc cell",
            {{"wlan0_mode", "infra"}, {"wlan0_akm", "disabled"}, {"wlan0_cellid", "02:11:22:33:44:55"}},
            {"ap_scan=2", "\tmode=1", "\tfixed_freq=1", "\tfrequency=2437", "\thtmode=HT20",
                "\tbssid=02:11:22:33:44:55"},
            {"\tscan_ssid=1"}, "wlan0", true},
        {"mesh at 80 MHz on channel 36",
            {{"wlan1_mode", "mesh"}, {"wlan1_akm", "disabled"}, {"wlan1_channelbw", "80"},
                {"wlan1_channel", "5180"}, {"wlan1_mesh_fwding", "0"}},
            {"\tht40=1", "\thtmode=HT40+", "\tvht=1", "\tmax_oper_chwidth=1", "\tvht_center_freq1=5210",
                "\tmesh_fwding=0", "\tmode=5"},
            {}, "wlan1"},
        {"64 hex digits are the raw key",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", std::string(64, 'f')}},
            {"\tpsk=" + std::string(64, 'f')}, {}},
        {"a pass phrase with a quote stays the pass phrase",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "say \"hi\" now"}},
            {"\tpsk=\"say \"hi\" now\""}, {}},
        {"psk and psk2", {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk psk2"}, {"wlan0_wpa_psk", "12345678"}},
            {"\tproto=WPA RSN", "\tkey_mgmt=WPA-PSK"}, {}},
        {"psk alone", {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk"}, {"wlan0_wpa_psk", "12345678"}},
            {"\tproto=WPA"}, {}},
        {"psk3 is SAE with required frame protection",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk3"}, {"wlan0_wpa_psk", "12345678"}},
            {"\tkey_mgmt=SAE", "\tieee80211w=2", "\tproto=RSN"}, {}},
        {"psk2 and psk3: either",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2 psk3"}, {"wlan0_wpa_psk", "12345678"}},
            {"\tkey_mgmt=WPA-PSK SAE", "\tieee80211w=1"}, {}},
        {"owe", {{"wlan0_mode", "sta"}, {"wlan0_akm", "owe"}}, {"\tkey_mgmt=OWE", "\tieee80211w=2"},
            {"\tpsk="}},
        {"older cipher choice aes",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_crypto", "aes"}},
            {"\tpairwise=CCMP", "\tgroup=CCMP TKIP"}, {}},
        {"cipher keys: CCMP-256 and GCMP",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"},
                {"wlan0_ccmp-256", "1"}, {"wlan0_gcmp", "1"}},
            {"\tpairwise=CCMP-256 GCMP", "\tgroup=CCMP-256 GCMP-256 GCMP CCMP TKIP"}, {}},
        {"WEP",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "wep"}, {"wlan0_key1", "abcde"},
                {"wlan0_key3", "0123456789"}, {"wlan0_key", "3"}, {"wlan0_authmode", "shared"}},
            {"auth_alg=SHARED", "wep_key0=\"abcde\"", "wep_key2=0123456789", "wep_tx_keyidx=2",
                "\tkey_mgmt=NONE"},
            {"wep_tx_keyidx=-1"}},
        {"WEP without a default key: key 0",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "wep"}, {"wlan0_key1", "abcde"}},
            {"auth_alg=OPEN", "wep_tx_keyidx=0"}, {}},
        {"an SSID that is not plain printable is hex",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"}, {"wlan0_ssid", "a\"b\tc"}},
            {"\tssid=61226209"
             "63"},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the clearing, a key set by an earlier row, such as a scan list or a cipher,
        // would still shape this row's file. The base goes in before the row's settings so that
        // the row wins where both name a key.
        nvram_clear();
        apply(fileskit::kBase);
        apply(c.settings);
        // Neither 0 nor -1, the two results this file expects, so a result that was never stored
        // cannot pass for either.
        int rc = -2;
        std::string file = sta_file(c.dev, c.adhoc, &rc);
        // Needed beside the line checks: rows with an empty present list would otherwise pass when
        // no file was written.
        EXPECT_EQ(rc, 0);
        for (const auto& l : c.present) EXPECT_TRUE(has_line(file, l)) << "missing " << l << "\n" << file;
        for (const auto& l : c.absent) EXPECT_FALSE(has_line(file, l)) << "unexpected " << l << "\n" << file;
    }
}

// In wlan0_akm one word names the EAP method and another the key management: wpa or wpa2 gives
// WPA-EAP, 802.1x gives IEEE8021X, and a method alone falls back to WPA-EAP. The user name,
// password and certificates are read from keys that carry the method's name, as in
// wlan0_peap8021xuser.
TEST_F(Supplicant, EapMethods) {
    // The TLS row expects both eapol_flags=3 and eapol_flags=0: the user's added options join the
    // block's own lines and do not replace them, while engine=1 among them is dropped. PEAP
    // without a phase 1 setting gets peapver=0, and without a CA no ca_cert line at all. The
    // identity b"b cannot stand in quotes, so it is written as the bytes 62 22 62.
    const LinesCase cases[] = {
        {"TLS with its certificates",
            {{"wlan0_akm", "tls wpa2"}, {"wlan0_ccmp", "1"}, {"wlan0_tls8021xuser", "alice"},
                {"wlan0_tls8021xpasswd", "key pass"}, {"wlan0_tls8021xca", "CA"},
                {"wlan0_tls8021xpem", "CERT"}, {"wlan0_tls8021xprv", "KEY"},
                {"wlan0_tls8021xphase2", "auth=MSCHAPV2"}, {"wlan0_tls8021xanon", "anon"},
                {"wlan0_tls8021xaddopt", "priority=3\neapol_flags=0\nengine=1"}},
            {"\teap=TLS", "\tidentity=\"alice\"", "\tca_cert=\"/tmp/wlan0/ca.pem\"",
                "\tclient_cert=\"/tmp/wlan0/user.pem\"", "\tprivate_key=\"/tmp/wlan0/user.prv\"",
                "\tprivate_key_passwd=\"key pass\"", "\teapol_flags=3", "\tphase2=\"auth=MSCHAPV2\"",
                "\tanonymous_identity=\"anon\"", "\tpairwise=CCMP", "\tgroup=CCMP TKIP", "\tkey_mgmt=WPA-EAP",
                "\tpriority=3", "\teapol_flags=0", "ctrl_interface=/var/run/wpa_supplicant", "ap_scan=1",
                "fast_reauth=1", "eapol_version=1", "\tscan_ssid=1"},
            {"\tengine=1"}},
        {"PEAP without a CA certificate",
            {{"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "bob"}, {"wlan0_peap8021xpasswd", "pw"}},
            {"\teap=PEAP", "\tidentity=\"bob\"", "\tpassword=\"pw\"", "\tphase1=\"peapver=0\""},
            {"\tca_cert=\"/tmp/wlan0/ca.pem\""}},
        {"PEAP with a CA and phase 1",
            {{"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "bob"}, {"wlan0_peap8021xpasswd", "pw"},
                {"wlan0_peap8021xca", "CA"}, {"wlan0_peap8021xphase1", "peapver=1"}},
            {"\tca_cert=\"/tmp/wlan0/ca.pem\"", "\tphase1=\"peapver=1\""}, {}},
        {"TTLS over 802.1X",
            {{"wlan0_akm", "ttls 802.1x"}, {"wlan0_ttls8021xuser", "carol"}, {"wlan0_ttls8021xpasswd", "pw"}},
            {"\teap=TTLS", "\tkey_mgmt=IEEE8021X"}, {"\tca_cert=\"/tmp/wlan0/ca.pem\""}},
        {"LEAP",
            {{"wlan0_akm", "leap wpa"}, {"wlan0_leap8021xuser", "dave"}, {"wlan0_leap8021xpasswd", "pw"}},
            {"\teap=LEAP", "\tauth_alg=LEAP", "\tproto=WPA RSN", "\tkey_mgmt=WPA-EAP"}, {}},
        {"a method without wpa or 802.1x still names a key management",
            {{"wlan0_akm", "peap"}, {"wlan0_peap8021xuser", "bob"}, {"wlan0_peap8021xpasswd", "pw"}},
            {"\tkey_mgmt=WPA-EAP"}, {"\tkey_mgmt="}},
        {"an identity with a quote is hex",
            {{"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "b\"b"}, {"wlan0_peap8021xpasswd", "pw"}},
            {"\tidentity=622262"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        // Set between the base and the row's settings, so the rows need not repeat the mode.
        apply({{"wlan0_mode", "sta"}});
        apply(c.settings);
        int rc = -2;
        std::string file = sta_file("wlan0", false, &rc);
        EXPECT_EQ(rc, 0);
        for (const auto& l : c.present) EXPECT_TRUE(has_line(file, l)) << "missing " << l << "\n" << file;
        for (const auto& l : c.absent) EXPECT_FALSE(has_line(file, l)) << "unexpected " << l << "\n" << file;
    }
}

// The certificates and the private key are written to files in a folder named after the interface,
// and the configuration refers to them by path. Both the folder and the files must be closed to
// other users.
TEST_F(Supplicant, CertificatesArePrivate) {
    apply({{"wlan0_mode", "sta"}, {"wlan0_akm", "tls"}, {"wlan0_tls8021xuser", "alice"},
        {"wlan0_tls8021xca", "-----BEGIN CERTIFICATE-----\nCA\n"}, {"wlan0_tls8021xpem", "CERT"},
        {"wlan0_tls8021xprv", "PRIVATE KEY"}});
    // A folder left open by an earlier run is made private again.
    sys_mkdir("/tmp/wlan0", 0777);
    // The mode given to mkdir is cut down by the umask; chmod sets 0777 in full, so the folder
    // really starts open.
    sys_chmod("/tmp/wlan0", 0777);
    // An assertion that stops the test, as all the checks below read what this call wrote.
    ASSERT_EQ(write_supplicant_config("wlan0", false), 0);
    EXPECT_EQ(mode_of("/tmp/wlan0"), 0700u);
    // The text arrives unchanged, line breaks included.
    EXPECT_EQ(get("/tmp/wlan0/ca.pem"), "-----BEGIN CERTIFICATE-----\nCA\n");
    EXPECT_EQ(get("/tmp/wlan0/user.prv"), "PRIVATE KEY");
    for (const char* f : {"/tmp/wlan0/ca.pem", "/tmp/wlan0/user.pem", "/tmp/wlan0/user.prv"})
        EXPECT_EQ(mode_of(f), 0600u) << f;

    // A link planted where the folder goes is no folder: no file.
    sys_unlink("/tmp/wlan0/ca.pem");
    // rmdir takes an empty folder only, so each of the three files has to go before the link can
    // take the folder's name.
    sys_unlink("/tmp/wlan0/user.pem");
    sys_unlink("/tmp/wlan0/user.prv");
    sys_rmdir("/tmp/wlan0");
    sys_symlink("/etc", "/tmp/wlan0");
    // Had the link been followed, the certificate files would have landed in the simulated /etc.
    EXPECT_EQ(write_supplicant_config("wlan0", false), -1);
    // The first call succeeded and left its file behind, so this also shows that a failed call
    // removes the earlier one.
    EXPECT_FALSE(sim.exists("/tmp/wlan0_wpa_supplicant.conf"));
    EXPECT_FALSE(sim.exists("/etc/user.prv"));
}

// Values the file cannot hold as they are meant: no file (an earlier one
// removed), a log line naming the key, never the value.
TEST_F(Supplicant, RefusedValuesLeaveNoFile) {
    // In each row the settings cannot give a working block. 64 hex digits are a ready-made key,
    // which WPA-PSK takes but SAE cannot use, so they are refused for psk3 and also for mesh,
    // where psk2 turns into SAE. A pass phrase needs at least 8 characters and an SSID has at most
    // 32 bytes, so 7 and 33 lie just outside.
    const struct {
        const char* name;
        Settings settings;
        // Part of a log line that must appear: the name of the key at fault, or the message itself
        // where no single key is to blame.
        const char* logged;
        // Text that must not turn up in the trace; nullptr where the row has nothing to look for.
        const char* secret;
    } cases[] = {
        {"pass phrase of 7", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "1234567"}}, "wlan0_wpa_psk",
            "1234567"},
        {"pass phrase with a line break", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678\n}\nx=1"}},
            "wlan0_wpa_psk", "12345678"},
        {"SAE with a raw key", {{"wlan0_akm", "psk3"}, {"wlan0_wpa_psk", std::string(64, 'a')}},
            "wlan0_wpa_psk", nullptr},
        {"mesh with a raw key",
            {{"wlan0_mode", "mesh"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", std::string(64, 'a')}},
            "wlan0_wpa_psk", nullptr},
        {"an EAP password with a line break",
            {{"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xuser", "bob"},
                {"wlan0_peap8021xpasswd", "pw\n\tpsk=\"x\""}},
            "wlan0_peap8021xpasswd", "pw\n"},
        {"an EAP method without an identity", {{"wlan0_akm", "ttls wpa2"}, {"wlan0_ttls8021xpasswd", "pw"}},
            "wlan0_ttls8021xuser", nullptr},
        {"no SSID", {{"wlan0_akm", "disabled"}, {"wlan0_ssid", ""}}, "wlan0_ssid", nullptr},
        {"an SSID of 33 bytes", {{"wlan0_akm", "disabled"}, {"wlan0_ssid", std::string(33, 's')}},
            "wlan0_ssid", nullptr},
        {"an unknown security", {{"wlan0_akm", "wpa4"}}, "wlan0_akm", nullptr},
        {"WEP without a key", {{"wlan0_akm", "wep"}}, "WEP without a key", nullptr},
        {"WEP key that is none", {{"wlan0_akm", "wep"}, {"wlan0_key1", "abcdefg"}}, "wlan0_key1", "abcdefg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        // Comes before the row's settings, so the mesh row can replace the mode.
        apply({{"wlan0_mode", "sta"}});
        apply(c.settings);
        // An earlier file that is valid in itself. Left in place, it would let a daemon go on with
        // the old network after the new settings were refused.
        put("/tmp/wlan0_wpa_supplicant.conf", "network={\n\tssid=\"old\"\n\tkey_mgmt=NONE\n}\n");
        // Comes after the settings and the old file are in place, so the log and the search for
        // the secret cover this row's call alone.
        clear_trace();
        // Starts as success, so the -1 expected below can come only from the call.
        int rc = 0;
        EXPECT_EQ(sta_file("wlan0", false, &rc), "");
        EXPECT_EQ(rc, -1);
        bool named = false;
        for (const auto& l : log_lines()) named = named || l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(named) << c.logged;
        if (c.secret) {
            // The trace holds its strings in JSON form, so the secret must be escaped the same way
            // or a line break in it would never match. The outer quotes are cut off: "pw" with a
            // line break is quoted to 6 characters, of which the middle 4 are searched for.
            std::string q = json_quote(c.secret);
            // Searches the whole trace, not only the log lines.
            EXPECT_EQ(trace_text().find(q.substr(1, q.size() - 2)), std::string::npos);
        }
    }
    // The interface name becomes part of the file's path, so a name with a slash or a blank is
    // refused before it can lead elsewhere.
    EXPECT_EQ(write_supplicant_config("../wlan0", false), -1);
    EXPECT_EQ(write_supplicant_config("wlan0 -c", false), -1);
}

// The user's free text is filtered setting by setting and not taken or refused as a whole: country
// stays, settings that load libraries, let the daemon rewrite its file or move its control socket
// go.
TEST_F(Supplicant, FreeTextKeepsSafeSettings) {
    apply({{"wlan0_mode", "sta"}, {"wlan0_akm", "disabled"},
        {"wlan0_supplicantext",
            "country=DE\nopensc_engine_path=/tmp/evil.so\npkcs11_module_path=/tmp/evil.so\nupdate_config=1\n"
            "network={\n  ssid=\"second\"\n  key_mgmt=NONE\n  engine=1\n}\nctrl_interface=/tmp/open\n"
            "network={\nssid=\"unterminated\"\n"}});
    std::string file = sta_file();
    EXPECT_TRUE(has_line(file, "country=DE"));
    // The second block is kept but written anew: two blanks of indent become a tab, and engine=1
    // is gone from between key_mgmt and the closing brace.
    EXPECT_NE(file.find("network={\n\tssid=\"second\"\n\tkey_mgmt=NONE\n}\n"), std::string::npos) << file;
    // These are searched for anywhere in the file, not as whole lines. ctrl_interface therefore
    // carries the user's value, since the file has a ctrl_interface line of its own. A block
    // without its closing brace is dropped entirely.
    for (const char* bad : {"opensc_engine_path", "pkcs11_module_path", "update_config", "engine=1",
             "ctrl_interface=/tmp/open", "unterminated"})
        EXPECT_EQ(file.find(bad), std::string::npos) << bad << "\n" << file;
}

// Runs the supplicant command as a program would be run, from its arguments to the daemon's
// command line. The older driver shows in -Dwext, and a bridged interface adds -b br0.
TEST_F(Supplicant, OlderDriverStation) {
    const struct {
        const char* name;
        Settings settings;
        // The exit status of the command: refused settings end in 1, not in the -1 of
        // write_supplicant_config().
        int rc;
        // The complete list of programs started, in order, apart from the loading of modules.
        Words execs;
    } cases[] = {
        {"a station", {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678"}}, 0,
            {"wpa_supplicant -B -P /var/run/wlan0_wpa_supplicant.pid -Dwext -iwlan0 -c "
             "/tmp/wlan0_wpa_supplicant.conf"}},
        {"a bridged client bridge",
            {{"wlan0_mode", "wet"}, {"wlan0_akm", "disabled"}, {"wlan0_bridged", "1"}}, 0,
            {"wpa_supplicant -B -P /var/run/wlan0_wpa_supplicant.pid -b br0 -Dwext -iwlan0 -c "
             "/tmp/wlan0_wpa_supplicant.conf"}},
        {"refused settings: no daemon",
            {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "1"}}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nvram_clear();
        apply(fileskit::kBase);
        apply(c.settings);
        // The pid file and the simulated process table must agree: together they make 777 a
        // running wpa_supplicant left by an earlier start.
        put("/var/run/wlan0_wpa_supplicant.pid", "777\n");
        put("/.sim/processes", "777\twpa_supplicant\n");
        clear_trace();
        // Arrays and not literals, because argv is made of pointers to writable characters.
        char a0[] = "supplicant", a1[] = "wlan0";
        char* argv[] = {a0, a1, nullptr};
        EXPECT_EQ(supplicant_main(2, argv), c.rc);
        Words ex;
        // rfind with position 0 matches at the start only, so this skips commands that begin with
        // insmod or modprobe.
        for (const auto& e : execs())
            if (e.rfind("insmod", 0) != 0 && e.rfind("modprobe", 0) != 0) ex.push_back(e);
        // Compares the lists whole, so the refused row also proves that no daemon was started.
        EXPECT_EQ(ex, c.execs);
        bool killed = false;
        // The defaults "" and 0 stand in for entries that have no op or pid, so other kinds of
        // trace entries are passed over.
        for (auto& e : entries())
            killed = killed || (e.value("op", "") == "kill" && e.value("pid", 0) == 777);
        // Expected in the refused row too: the old daemon is stopped even when no new one follows.
        EXPECT_TRUE(killed) << "the earlier daemon is stopped";
    }
    // A name that a shell would split into two commands.
    char a0[] = "supplicant", a1[] = "wlan0;reboot";
    char* argv[] = {a0, a1, nullptr};
    clear_trace();
    EXPECT_EQ(supplicant_main(2, argv), 1);
    // Unfiltered here: the name is refused before any program runs, module loading included.
    EXPECT_TRUE(execs().empty());
}

}  // namespace
