// The built program's site_survey on the simulated board: the channel
// survey and scan results of wlan0 are fixtures built as the kernel sends
// them (.sim/nl80211/wlan0.50 and wlan0.32), those of the older driver's
// ath0 the bytes of its private request (.sim/wext/ath0.35321); the result
// file is read back as the web interface reads it, and the text lines are
// compared whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"
#include "survey_nlmsg.h"
#include "wext_scan.h"
#include "testkit.h"
#include "wireless/survey.h"

namespace {

namespace fs = std::filesystem;
using scenario::Words;

class SiteSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(SIM_BOARD, sim.root(),
            fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                fs::copy_options::overwrite_existing);
        // wlan0 and wlan1 are interfaces of the two ath9k cards.
        sim.write("/sys/class/net/wlan0/phy80211/name", "phy0\n");
        sim.write("/sys/class/net/wlan1/phy80211/name", "phy1\n");
        scenario::set(sim, "wifi_display", "wlan0");
        using namespace nlmsg;
        sim.write("/.sim/nl80211/wlan0.50", joined({survey_reply(2412, -92, 1000, 250),
                                                survey_reply(2437, -90, 4000, 1000), done_message()}));
        Bss home;
        home.mac = hex("0024a5010203");
        home.mbm = -4700;
        home.ies = ssid("home") + rates(8) + ds(1) + tim(2) +
                   ht_capa(0x006e, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) +
                   rsn_ccmp_psk_sae() + wpa_tkip_psk();
        Bss hidden;
        hidden.mac = hex("0024a5010204");
        hidden.freq = 2437;
        hidden.mbm = -8150;
        hidden.ies = ssid("") + ds(6) + ie(48, hex("0100000f"));
        Bss far;
        far.mac = hex("0024a5010205");
        far.freq = 2462;
        far.mbm = -9000;
        far.ies = ssid("caf\xc3\xa9\n") + ds(11);
        sim.write("/.sim/nl80211/wlan0.32",
            joined({scan_reply(home), scan_reply(hidden), scan_reply(far), done_message()}));
        sim.write("/tmp/site_survey", "stale");
    }
    std::vector<site_survey_entry> result() const {
        std::string bytes = sim.read("/tmp/site_survey");
        EXPECT_EQ(bytes.size(), 63488u);
        return survey::from_bytes(bytes);
    }
    testkit::SimDir sim;
};

TEST_F(SiteSurvey, WritesTheTableAndPrintsItsLines) {
    auto r = scenario::service(sim, {"site_survey", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testkit::lines_of(r.err),
        (Words{
            "[ 0] SSID[                home] BSSID[00:24:A5:01:02:03] channel[ 1/8193] frequency[2412] "
            "numsta[-1] rssi[-47] noise[-92] active[1000] busy[250] quality[75] beacon[100] cap[411] dtim[2] "
            "rate[300] enc[HT40SGI CCMP PSK2 SAE/PSK3 TKIP PSK]",
            "[ 1] SSID[              hidden] BSSID[00:24:A5:01:02:04] channel[ 6/   6] frequency[2437] "
            "numsta[-1] rssi[-81] noise[-90] active[4000] busy[1000] quality[75] beacon[100] cap[411] "
            "dtim[0] "
            "rate[0] enc[CCMP]",
            "[ 2] SSID[     caf\\xc3\\xa9\\x0a] BSSID[00:24:A5:01:02:05] channel[11/  11] frequency[2462] "
            "numsta[-1] rssi[-90] noise[-95] active[0] busy[0] quality[100] beacon[100] cap[411] dtim[0] "
            "rate[0] enc[]"}));
    auto t = result();
    EXPECT_STREQ(t[0].ssid, "home");
    EXPECT_STREQ(t[1].ssid, "");
    EXPECT_STREQ(t[2].ssid, "caf\xc3\xa9\n");
    EXPECT_EQ(t[3].frequency, 0);
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"iw", "dev", "wlan0", "scan"}}));
}

TEST_F(SiteSurvey, AnInterfaceGivenOnTheCommandLine) {
    using namespace nlmsg;
    Bss five;
    five.freq = 5180;
    five.ies = ssid("five") + vht_capa(0x0044) + vht_oper(1);
    sim.write("/.sim/nl80211/wlan1.32", joined({scan_reply(five)}));
    sim.write("/.sim/nl80211/wlan1.50", "");
    auto r = scenario::service(sim, {"site_survey", "main", "wlan1"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto t = result();
    EXPECT_STREQ(t[0].ssid, "five");
    EXPECT_EQ(t[0].channel, 0x1124);
    EXPECT_EQ(t[1].frequency, 0);
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"iw", "dev", "wlan1", "scan"}}));
}

// Interface names that could not be ones, from the store or the command
// line, reach no program and no path; the old result is gone all the same.
TEST_F(SiteSurvey, NamesThatAreNoInterfaces) {
    struct Case {
        std::string display;
        Words args;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"wlan0;reboot", {"site_survey", "main"},
            "site_survey: wifi_display: wlan0;reboot is not an interface name"},
        {"-x", {"site_survey", "main"}, "site_survey: wifi_display: -x is not an interface name"},
        {"wlan0", {"site_survey", "main", "../../etc"}, "site_survey: ../../etc is not an interface name"},
        {"wlan0", {"site_survey", "main", "-h"}, "site_survey: -h is not an interface name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display + " " + c.args.back());
        scenario::set(sim, "wifi_display", c.display);
        sim.write("/tmp/site_survey", "stale");
        auto r = scenario::service(sim, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(scenario::execs(sim).empty());
        EXPECT_FALSE(sim.exists("/tmp/site_survey"));
        EXPECT_EQ(scenario::log_lines(sim), (Words{c.log}));
    }
}

TEST_F(SiteSurvey, NoScanResults) {
    fs::remove(sim.path("/.sim/nl80211/wlan0.32"));
    fs::remove(sim.path("/.sim/nl80211/wlan0.50"));
    auto r = scenario::service(sim, {"site_survey", "main"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // An empty table: the web interface shows no networks rather than old ones.
    EXPECT_EQ(sim.read("/tmp/site_survey"), std::string(63488, '\0'));
    auto logs = scenario::log_lines(sim);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].rfind("site_survey: wlan0: no channel survey: ", 0), 0u) << logs[0];
    EXPECT_EQ(logs[1].rfind("site_survey: wlan0: no scan results: ", 0), 0u) << logs[1];
}

// A result that cannot be written is a failure with its cause, never a
// silent run (here a folder stands where the file goes).
TEST_F(SiteSurvey, AResultThatCannotBeWritten) {
    fs::remove(sim.path("/tmp/site_survey"));
    sim.write("/tmp/site_survey/x", "");
    auto r = scenario::service(sim, {"site_survey", "main"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    auto logs = scenario::log_lines(sim);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("site_survey: cannot write /tmp/site_survey: ", 0), 0u) << logs[0];
}

TEST_F(SiteSurvey, ARadioOfTheOlderDriver) {
    scenario::set(sim, "wifi_display", "ath0");
    auto r = scenario::service(sim, {"site_survey", "main"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unable to get scan results\n");
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"iwlist", "ath0", "scan"}}));
    EXPECT_FALSE(sim.exists("/tmp/site_survey"));
}

// ath0 is no mac80211 radio: its results come from the older driver's
// private request.  A record that does not fit is passed over with a note
// in the log; the others make the table.
TEST_F(SiteSurvey, TheOlderDriversScanResults) {
    using namespace nlmsg;
    scenario::set(sim, "wifi_display", "ath0");
    wext::Record home;
    home.ssid = "home";
    home.noise = 0xa2;
    home.snr = 45;
    home.active = 4000;
    home.busy = 1000;
    home.ies = rsn_ccmp_psk_sae() + wpa_tkip_psk() + ie(221, hex("0050f2020101"));
    wext::Record bad;
    bad.ssid = std::string(40, 'x');
    wext::Record hidden;
    hidden.ssid = "";
    hidden.freq = 5180;
    hidden.noise = 0;
    hidden.snr = 12;
    hidden.bssid[5] = '\x0d';
    hidden.capability = 0x0001;
    hidden.rates = {0x8c, 0x12, 0x98, 0x24};
    hidden.ies = ie(221, hex("00037f0101")) + ie(221, hex("000c4200"));
    std::string bytes = wext::records({home, bad, hidden});
    sim.write("/.sim/wext/ath0.35321", bytes);
    // The wlan0 fixtures stay: ath0's scan must not take them.
    auto r = scenario::service(sim, {"site_survey", "main", "wlan0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testkit::lines_of(r.err),
        (Words{
            "[ 0] SSID[                home] BSSID[00:24:a5:0a:0b:0c] channel[ 1] frequency[2412] rssi[-49] "
            "noise[-94] active[4000] busy[1000] quality[75] beacon[100] cap[411] dtim[0] rate[54] "
            "enc[WPA2 WPA WME]",
            "[ 1] SSID[              hidden] BSSID[00:24:a5:0a:0b:0d] channel[36] frequency[5180] rssi[-83] "
            "noise[-95] active[0] busy[0] quality[100] beacon[100] cap[1] dtim[0] rate[18] enc[ATH MTIK]"}));
    auto t = result();
    EXPECT_STREQ(t[0].ssid, "home");
    EXPECT_EQ(t[0].channel, 1);
    EXPECT_EQ(t[0].numsta, -1);
    EXPECT_STREQ(t[1].ssid, "");
    EXPECT_EQ(t[1].channel, 36);
    EXPECT_EQ(t[2].frequency, 0);
    EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"iwlist", "ath0", "scan"}}));
    size_t at = wext::record(home).size();
    EXPECT_EQ(scenario::log_lines(sim), (Words{"site_survey: ath0: scan result at " + std::to_string(at) +
                                               " passed over: SSID length 40 above 32"}));
}

// No results from the older driver, or fewer bytes than one record: the
// old file is gone, no new one is written, and the cause is in the log.
TEST_F(SiteSurvey, TheOlderDriverWithoutResults) {
    struct Case {
        const char* what;
        bool fixture;
        std::string bytes;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"no request answered", false, "", "site_survey: ath0: no scan results: No such device"},
        {"no bytes", true, "", "site_survey: ath0: 0 bytes of scan results, less than one record"},
        {"fewer than a record", true, wext::record(wext::Record{}).substr(0, 63),
            "site_survey: ath0: 63 bytes of scan results, less than one record"},
        {"more than the buffer holds", true, std::string(24577, '\0'),
            "site_survey: ath0: no scan results: Argument list too long"},
    };
    scenario::set(sim, "wifi_display", "ath0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(sim.path("/.sim/wext/ath0.35321"));
        if (c.fixture) sim.write("/.sim/wext/ath0.35321", c.bytes);
        sim.write("/tmp/site_survey", "stale");
        auto r = scenario::service(sim, {"site_survey", "main"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "unable to get scan results\n");
        EXPECT_FALSE(sim.exists("/tmp/site_survey"));
        EXPECT_EQ(scenario::log_lines(sim), (Words{c.log}));
        EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"iwlist", "ath0", "scan"}}));
    }
}

}  // namespace
