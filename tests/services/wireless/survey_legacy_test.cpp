// Radios of the older driver, in process against a simulation folder: the
// commands and driver tunables of one radio's set-up, the settings' edge
// cases (channel shift, distance, minimum rate by width), store values that
// must not become options or arguments, and the security LEDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boardkit.h"
#include "inprocess.h"
#include "nvram.h"
#include "wireless/wireless.h"
#include "sys.h"

namespace {

using Words = std::vector<std::string>;

// Drives one radio of the older driver, wlan0 on wifi0, and reads back what the simulation
// recorded. A test changes settings, calls the code in process and compares the trace through the
// helpers below, so nothing here touches real hardware.
class LegacyRadio : public testkit::InProcessSim {
protected:
    // The base set-up comes first because the writes below go into the simulation it prepares. The
    // trace is cleared last, so that a test sees its own actions and not this preparation. The
    // settings describe a plain access point, which the tests override key by key.
    void SetUp() override {
        InProcessSim::SetUp();
        sim.write("/proc/sys/dev/wifi0/distance", "0\n");
        sim.write("/sys/class/net/br0/bridge/stp_state", "0\n");
        nvram_set("lan_ifname", "br0");
        nvram_set("wlan0_mode", "ap");
        nvram_set("wlan0_net_mode", "mixed");
        nvram_set("wlan0_ssid", "legacy");
        clear_trace();
    }
    // Programs and file writes come back in one list, commands as their words joined by blanks and
    // writes as "path = value". Comparing that list therefore also checks the order between a
    // command and a tunable.
    Words effects() const { return boardkit::effects(sim, {"exec", "write"}); }
    Words programs() const { return boardkit::effects(sim, {"exec"}); }
    // Keeps the writes whose path begins with /proc/sys/dev/, in the order they were made. The
    // rfind from position 0 is a test for a prefix, so the same text further inside an entry does
    // not count.
    Words tunables() const {
        Words out;
        for (const auto& w : boardkit::effects(sim, {"write"}))
            if (w.rfind("/proc/sys/dev/", 0) == 0) out.push_back(w);
        return out;
    }
    // Compares the whole command line: a further argument or a different value makes it false.
    bool ran(const std::string& line) const {
        auto p = programs();
        return std::find(p.begin(), p.end(), line) != p.end();
    }
    // Order and repeats are kept, so comparing the result with a full list also proves that no
    // other command with this prefix ran. An empty result means none ran.
    Words matching(const std::string& prefix) const {
        Words out;
        for (const auto& p : programs())
            if (p.rfind(prefix, 0) == 0) out.push_back(p);
        return out;
    }
    // Takes the syslog entries out of the trace and joins tag and message. An entry without one of
    // these fields reads as an empty text there instead of failing.
    Words log_lines() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("tag", "") + ": " + e.value("msg", ""));
        return out;
    }
};

// The whole set-up of an access point with one station interface beside it.
TEST_F(LegacyRadio, AccessPointWithAStationInterface) {
    nvram_set("wlan0_vifs", "wlan0.1");
    nvram_set("wlan0.1_mode", "sta");
    nvram_set("wlan0.1_ssid", "uplink");
    nvram_set("wlan0.1_bridged", "0");
    nvram_set("wlan0.1_ipaddr", "10.0.5.2");
    nvram_set("wlan0.1_netmask", "255.255.255.0");
    // An ordinary distance is written unchanged, after dynack_count has been set to 0.
    nvram_set("wlan0_distance", "2000");
    // A shift of 10 becomes channelshift -2 on wlan0. The key belongs to the access point alone:
    // wlan0.1 is expected to get channelshift 0.
    nvram_set("wlan0_chanshift", "10");
    // The deny list shows as maccmd 3, maccmd 2 and one addmac on wlan0. The station interface
    // gets maccmd 3 and no addresses.
    nvram_set("wlan0_macmode", "deny");
    nvram_set("wlan0_maclist", "00:11:22:33:44:55");
    configure_legacy_radio(0);
    // The comparison is exact, so a command added, dropped or moved in the set-up fails here and
    // the list must change with it. The group xr, mode, xr, ff is expected three times for wlan0
    // and once for wlan0.1; these repeats are part of the expected sequence. Both interfaces are
    // created before any iwpriv names them.
    EXPECT_EQ(effects(), (Words{
                             "/proc/sys/dev/wifi0/pollingmode = 0",
                             "/proc/sys/dev/wifi0/maxvaps = 4",
                             "wlanconfig wlan0 create wlandev wifi0 wlanmode ap",
                             "wlanconfig wlan0.1 create wlandev wifi0 wlanmode sta nosbeacon",
                             "iwpriv wlan0.1 xr 0",
                             "iwpriv wlan0.1 mode 0",
                             "iwpriv wlan0.1 xr 0",
                             "iwpriv wlan0.1 ff 0",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 mode 0",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 ff 0",
                             "iwpriv wlan0 bintval 100",
                             "iwpriv wlan0 dtim_period 2",
                             "iwpriv wlan0 wmm 0",
                             "iwpriv wlan0 doth 0",
                             "iwpriv wlan0 setscanlist -ALL",
                             "iwpriv wlan0 setscanlist +ALL",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 mode 0",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 ff 0",
                             "iwconfig wlan0 rts off",
                             "iwpriv wlan0 protmode 0",
                             "/proc/sys/dev/wifi0/dynack_count = 0",
                             "/proc/sys/dev/wifi0/distance = 2000",
                             "/proc/sys/dev/wifi0/csma = 1",
                             "/proc/sys/dev/wifi0/intmit = -1",
                             "/proc/sys/dev/wifi0/noise_immunity = 4",
                             "/proc/sys/dev/wifi0/ofdm_weak_det = 1",
                             "/proc/sys/dev/wifi0/diversity = 0",
                             "/proc/sys/dev/wifi0/rxantenna = 1",
                             "/proc/sys/dev/wifi0/txantenna = 1",
                             "iwpriv wlan0 maxassoc 256",
                             "iwpriv wlan0 channelshift -2",
                             "iwpriv wlan0 wdssep 0",
                             "iwpriv wlan0.1 maxassoc 256",
                             "iwpriv wlan0.1 channelshift 0",
                             "iwpriv wlan0.1 setscanlist -ALL",
                             "iwpriv wlan0.1 setscanlist +ALL",
                             "iwconfig wlan0.1 rts off",
                             "iwpriv wlan0.1 protmode 0",
                             "iwpriv wlan0.1 bgscan 0",
                             "iwconfig wlan0.1 essid -- uplink",
                             "iwpriv wlan0.1 hide_ssid 0",
                             "iwpriv wlan0.1 wmm 0",
                             "iwpriv wlan0.1 addmtikie 1",
                             "iwpriv wlan0 addmtikie 1",
                             "iwconfig wlan0 essid -- legacy",
                             "iwpriv wlan0 hide_ssid 0",
                             "iwpriv wlan0 bgscan 0",
                             "iwpriv wlan0 shpreamble 0",
                             "iwconfig wlan0 txpower 20dBm",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 mode 0",
                             "iwpriv wlan0 xr 0",
                             "iwpriv wlan0 ff 0",
                             "iwpriv wlan0 maccmd 3",
                             "iwpriv wlan0 maccmd 2",
                             "iwpriv wlan0 addmac 00:11:22:33:44:55",
                             "iwpriv wlan0.1 maccmd 3",
                             "iwpriv wlan0 inact_tick 15",
                             "iwpriv wlan0 inact 300",
                             "iwpriv wlan0.1 inact_tick 15",
                             "iwpriv wlan0.1 inact 300",
                             "ifconfig wlan0 0.0.0.0 up",
                             "ifconfig wlan0.1 mtu 1500",
                             "ifconfig wlan0.1 txqueuelen 1000",
                             "ifconfig wlan0.1 10.0.5.2 netmask 255.255.255.0 up",
                             // The access point's set-up: an open one on this driver.
                             "modprobe -q crypto_hash",
                             "modprobe -q crypto_null",
                             "modprobe -q aead",
                             "modprobe -q ctr",
                             "modprobe -q ccm",
                             "modprobe -q cmac",
                             "iwconfig wlan0 key off",
                         }));
}

TEST_F(LegacyRadio, ChannelShift) {
    // The argument is the shift divided by 5 with its sign turned: 15 gives -3 and -5 gives 1. A
    // value that is none of these steps, such as 7, the empty text or a number with more text
    // behind it, gives 0; the leading 10 of the last row is not used.
    const std::vector<std::pair<std::string, std::string>> cases = {{"5", "-1"}, {"10", "-2"}, {"15", "-3"},
        {"-15", "3"}, {"-10", "2"}, {"-5", "1"}, {"7", "0"}, {"", "0"}, {"10 ; reboot", "0"}};
    for (const auto& [shift, arg] : cases) {
        SCOPED_TRACE(shift);
        nvram_set("wlan0_chanshift", shift);
        clear_trace();
        // The whole radio is set up anew for each row, with only the shift changed. Comparing with
        // a list of one line also checks that the command is sent once.
        configure_legacy_radio(0);
        EXPECT_EQ(matching("iwpriv wlan0 channelshift"), (Words{"iwpriv wlan0 channelshift " + arg}));
    }
}

// Checks two tunables that depend on each other: the distance, and the dynack_count chosen along
// with it.
TEST_F(LegacyRadio, Distance) {
    struct Case {
        std::string polling, distance;
        Words written;
    };
    // Both 0 and -1 write 100000 first and then a dynack_count of 20. Other values write
    // dynack_count 0 first and then the distance: 3000 as it is, but 500 for an empty, too large
    // or two-line value. With pollingmode 1, dynack_count is not written at all.
    const std::vector<Case> cases = {
        {"0", "0", {"/proc/sys/dev/wifi0/distance = 100000", "/proc/sys/dev/wifi0/dynack_count = 20"}},
        {"0", "", {"/proc/sys/dev/wifi0/dynack_count = 0", "/proc/sys/dev/wifi0/distance = 500"}},
        {"0", "3000", {"/proc/sys/dev/wifi0/dynack_count = 0", "/proc/sys/dev/wifi0/distance = 3000"}},
        {"0", "-1", {"/proc/sys/dev/wifi0/distance = 100000", "/proc/sys/dev/wifi0/dynack_count = 20"}},
        {"0", "99999999", {"/proc/sys/dev/wifi0/dynack_count = 0", "/proc/sys/dev/wifi0/distance = 500"}},
        {"0", "3000\n1", {"/proc/sys/dev/wifi0/dynack_count = 0", "/proc/sys/dev/wifi0/distance = 500"}},
        {"1", "0", {"/proc/sys/dev/wifi0/distance = 100000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polling + "/" + c.distance);
        nvram_set("wlan0_pollingmode", c.polling);
        nvram_set("wlan0_distance", c.distance);
        clear_trace();
        configure_legacy_radio(0);
        Words got;
        // The set-up writes further tunables, such as csma and diversity, which are left out here.
        // The order of the two that remain is kept, because it differs between the rows.
        for (const auto& t : tunables())
            if (t.find("/distance") != std::string::npos || t.find("/dynack_count") != std::string::npos)
                got.push_back(t);
        EXPECT_EQ(got, c.written);
    }
}

// A minimum rate the channel width cannot give is reset (and stored so).
TEST_F(LegacyRadio, MinimumRateByWidth) {
    // A rate that is kept is sent to the driver and stays in the store. One that is not kept sends
    // no command and leaves "0" in the store.
    struct Case {
        std::string width, xr, minrate;
        bool kept;
    };
    // The same rate changes sides with the width and with xr: 13.5 is kept at width 5, reset at
    // width 20 with xr 0, and kept at width 20 with xr 1. Turning xr on does not admit every low
    // rate, as 4.5 at width 40 shows. The last row covers an empty width, where 9 is reset.
    const std::vector<Case> cases = {
        {"5", "0", "18", false},
        {"5", "0", "13.5", true},
        {"20", "0", "13.5", false},
        {"20", "1", "13.5", true},
        {"20", "0", "18", true},
        {"40", "1", "4.5", false},
        {"10", "0", "36", false},
        {"10", "0", "2", false},
        {"10", "0", "12", true},
        {"2", "0", "9", false},
        {"2", "0", "6.75", true},
        {"", "0", "9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width + " xr " + c.xr + " min " + c.minrate);
        // All three keys are set in each round, since the call under test may itself have replaced
        // the stored minimum rate by "0" in the round before.
        nvram_set("wlan0_channelbw", c.width);
        nvram_set("wlan0_xr", c.xr);
        nvram_set("wlan0_minrate", c.minrate);
        clear_trace();
        set_legacy_rates("wlan0", "wlan0");
        EXPECT_EQ(
            matching("iwpriv wlan0 minrate"), c.kept ? Words{"iwpriv wlan0 minrate " + c.minrate} : Words{});
        // The store is read back as well as the trace, because a refused rate must not remain in
        // the settings.
        EXPECT_EQ(nvram_safe_get("wlan0_minrate"), c.kept ? c.minrate : "0");
    }
}

TEST_F(LegacyRadio, PhyModes) {
    struct Case {
        std::string net, width;
        Words calls;
    };
    // Each row begins with xr 0 and ends with ff 0. The second xr 0 appears in the rows of width
    // 20 and is absent at width 40. For g-only the width also picks the mode, 3 at 20 and 6 at 40,
    // and pureg 1 follows. A network mode that is not recognised, n-whatever, sends no mode
    // command.
    const std::vector<Case> cases = {
        {"g-only", "20",
            {"iwpriv wlan0 xr 0", "iwpriv wlan0 mode 3", "iwpriv wlan0 pureg 1", "iwpriv wlan0 xr 0",
                "iwpriv wlan0 ff 0"}},
        {"g-only", "40",
            {"iwpriv wlan0 xr 0", "iwpriv wlan0 mode 6", "iwpriv wlan0 pureg 1", "iwpriv wlan0 ff 0"}},
        {"a-only", "40", {"iwpriv wlan0 xr 0", "iwpriv wlan0 mode 5", "iwpriv wlan0 ff 0"}},
        {"b-only", "20",
            {"iwpriv wlan0 xr 0", "iwpriv wlan0 mode 2", "iwpriv wlan0 xr 0", "iwpriv wlan0 ff 0"}},
        {"ng-only", "20",
            {"iwpriv wlan0 xr 0", "iwpriv wlan0 mode 7", "iwpriv wlan0 xr 0", "iwpriv wlan0 ff 0"}},
        {"n-whatever", "20", {"iwpriv wlan0 xr 0", "iwpriv wlan0 xr 0", "iwpriv wlan0 ff 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.net + " " + c.width);
        nvram_set("wlan0_net_mode", c.net);
        nvram_set("wlan0_channelbw", c.width);
        clear_trace();
        set_legacy_phymode("wlan0", "wlan0");
        // The full list of programs is compared, so a mode command in the n-whatever row would
        // fail the test.
        EXPECT_EQ(programs(), c.calls);
    }
}

// Store values that would be options, further arguments or a shell's
// business stay one checked argument each, or are left out with a log line.
TEST_F(LegacyRadio, HostileValues) {
    // A network name may hold any of these characters, so it is accepted. The "--" expected in
    // front of it keeps the leading dash from being read as an option.
    nvram_set("wlan0_ssid", "-x; reboot");
    // A number must be the whole value: the 1 at the front is not used, and the default 256 is
    // sent.
    nvram_set("wlan0_maxassoc", "1 -x");
    nvram_set("wlan0_bcn", "100;reboot");
    // 99 is above the upper limit of 40 and gives 16 dBm, which differs from the 20 dBm the access
    // point test expects when the key is not set.
    nvram_set("wlan0_txpwrdbm", "99");
    nvram_set("wlan0_macmode", "allow");
    // List entries are judged one by one: the first address is still added although the two after
    // it are refused.
    nvram_set("wlan0_maclist", "00:11:22:33:44:55 -a aa:bb:cc:dd:ee:ff;x");
    // Channels 1 and 6 are sent as +1 and +6. The entry +ALL is refused, although the set-up
    // itself sends that word when no list is given.
    nvram_set("wlan0_scanlist", "1 6 +ALL x;y");
    // Only a name that belongs to this radio is taken, so wlan1.1 is skipped along with the path
    // ../x.
    nvram_set("wlan0_vifs", "wlan0.1 wlan1.1 ../x");
    nvram_set("wlan0.1_mode", "ap");
    // One byte over the limit of 32. The name is not shortened: no essid command is expected for
    // wlan0.1.
    nvram_set("wlan0.1_ssid", std::string(33, 's'));
    nvram_set("wlan0_minrate", "1e9");
    nvram_set("wlan0_maxrate", "54 -x");
    // Three WDS links: the first has a bad interface name, the second a bad address, and the third
    // is good. The third must still be set up, which shows that a refused link does not end the
    // loop.
    nvram_set("wlan0_wds1_if", "wds0.1;x");
    nvram_set("wlan0_wds1_enable", "1");
    nvram_set("wlan0_wds1_hwaddr", "00:11:22:33:44:66");
    nvram_set("wlan0_wds2_if", "wlan0.wds1");
    nvram_set("wlan0_wds2_enable", "1");
    nvram_set("wlan0_wds2_hwaddr", "-x");
    nvram_set("wlan0_wds3_if", "wlan0.wds2");
    nvram_set("wlan0_wds3_enable", "1");
    nvram_set("wlan0_wds3_hwaddr", "00:11:22:33:44:77");
    configure_legacy_radio(0);
    EXPECT_TRUE(ran("iwconfig wlan0 essid -- -x; reboot"));
    EXPECT_TRUE(ran("iwpriv wlan0 maxassoc 256"));
    EXPECT_TRUE(ran("iwpriv wlan0 bintval 100"));
    EXPECT_TRUE(ran("iwconfig wlan0 txpower 16dBm"));
    EXPECT_EQ(matching("iwpriv wlan0 addmac"), (Words{"iwpriv wlan0 addmac 00:11:22:33:44:55"}));
    EXPECT_EQ(matching("iwpriv wlan0 setscanlist"),
        (Words{
            "iwpriv wlan0 setscanlist -ALL", "iwpriv wlan0 setscanlist +1", "iwpriv wlan0 setscanlist +6"}));
    EXPECT_TRUE(matching("iwconfig wlan0.1 essid").empty());
    EXPECT_TRUE(matching("iwpriv wlan1.1").empty());
    // Rates have no default to fall back on, unlike the numbers above, so a refused one sends no
    // command.
    EXPECT_TRUE(matching("iwpriv wlan0 minrate").empty());
    EXPECT_TRUE(matching("iwpriv wlan0 maxrate").empty());
    EXPECT_EQ(matching("iwpriv wlan0 wds_add"), (Words{"iwpriv wlan0 wds_add 00:11:22:33:44:77"}));
    // The interface is named by the link's _if key and not by its number: link 3 brings up
    // wlan0.wds2.
    EXPECT_EQ(matching("ifconfig wlan0.wds"), (Words{"ifconfig wlan0.wds2 0.0.0.0 up"}));
    // Every refusal names its key.
    EXPECT_EQ(log_lines(), (Words{
                               "legacy: wlan0_vifs: wlan1.1 is not a virtual interface of wlan0, skipped",
                               "legacy: wlan0_vifs: ../x is not a virtual interface of wlan0, skipped",
                               "legacy: wlan0_bcn: 100;reboot is not a number from 15 to 65535, 100 taken",
                               "legacy: wlan0_scanlist: +ALL is not a channel, skipped",
                               "legacy: wlan0_scanlist: x;y is not a channel, skipped",
                               "legacy: wlan0_maxassoc: 1 -x is not a number from 1 to 4096, 256 taken",
                               "legacy: wlan0.1_ssid: a network name of 33 bytes is longer than 32, not set",
                               "legacy: wlan0_txpwrdbm: 99 is not a number from 0 to 40, 16 taken",
                               "legacy: wlan0_minrate: 1e9 is not a rate, not set",
                               "legacy: wlan0_maxrate: 54 -x is not a rate, not set",
                               "legacy: wlan0_maclist: -a is not a MAC address, skipped",
                               "legacy: wlan0_maclist: aa:bb:cc:dd:ee:ff;x is not a MAC address, skipped",
                               "legacy: wlan0_wds1_if: wds0.1;x is not an interface name, skipped",
                               "legacy: wlan0_wds2_hwaddr: -x is not a MAC address, skipped",
                               // Again for the rates of the WDS link.
                               "legacy: wlan0_minrate: 1e9 is not a rate, not set",
                               "legacy: wlan0_maxrate: 54 -x is not a rate, not set",
                           }));
}

TEST_F(LegacyRadio, DisabledRadioDoesNothing) {
    nvram_set("wlan0_net_mode", "disabled");
    // The mode is still ap from the fixture, so the disabled network mode alone must stop the
    // set-up before any program or write.
    configure_legacy_radio(0);
    EXPECT_TRUE(effects().empty());
}

// The security LEDs: both lit, then each radio whose access point (or any
// of its virtual interfaces) is secured has its LED switched.
class SesLeds : public testkit::InProcessSim {
protected:
    // Two radios and two LEDs, with radio1 standing for wlan0 and radio2 for wlan1. The
    // max_brightness of 255 is the value the tests expect for a switched LED. Neither radio has an
    // akm yet, so both count as open.
    void SetUp() override {
        InProcessSim::SetUp();
        for (const char* led : {"radio1", "radio2"}) {
            sim.write(std::string("/sys/class/leds/") + led + "/brightness", "0\n");
            sim.write(std::string("/sys/class/leds/") + led + "/max_brightness", "255\n");
        }
        sim.write("/sys/class/ieee80211/phy0/index", "0\n");
        sim.write("/sys/class/ieee80211/phy1/index", "1\n");
        nvram_set("wlan0_mode", "ap");
        nvram_set("wlan1_mode", "ap");
        nvram_set("wlan0_net_mode", "mixed");
        nvram_set("wlan1_net_mode", "mixed");
    }
    // The slash in the pattern matters: it keeps a path ending in max_brightness from matching.
    Words brightness() const {
        Words out;
        for (const auto& w : boardkit::effects(sim, {"write"}))
            if (w.find("/brightness") != std::string::npos) out.push_back(w);
        return out;
    }
};

TEST_F(SesLeds, SecuredRadios) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;
        Words switched;
    };
    // Puts the two writes of 0, which every row expects, in front of the row's own writes. Open
    // networks pass an empty list and so expect just those two.
    auto with = [&](Words more) {
        Words w = {"/sys/class/leds/radio1/brightness = 0", "/sys/class/leds/radio2/brightness = 0"};
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    // The akm is matched by whole words: psk2 in "psk psk2" counts, but xpsk2 does not. The word
    // wep counts only when it is the entire value. A station or a disabled radio is left out even
    // with a secured akm, while a virtual interface's akm switches the LED of its radio.
    const std::vector<Case> cases = {
        {"open networks", {}, with({})},
        {"wlan0 with psk2", {{"wlan0_akm", "psk2"}}, with({"/sys/class/leds/radio1/brightness = 255"})},
        {"wlan1 with wep only", {{"wlan1_akm", "wep"}}, with({"/sys/class/leds/radio2/brightness = 255"})},
        {"wep among others is no match", {{"wlan1_akm", "wep radius"}}, with({})},
        {"a station is not counted", {{"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}}, with({})},
        {"a secured virtual interface", {{"wlan0_vifs", "wlan0.1"}, {"wlan0.1_akm", "psk psk2"}},
            with({"/sys/class/leds/radio1/brightness = 255"})},
        {"a word inside another is no match", {{"wlan0_akm", "xpsk2"}}, with({})},
        {"a disabled radio", {{"wlan1_net_mode", "disabled"}, {"wlan1_akm", "wpa3"}}, with({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs fresh settings: psk2 left on wlan0 by the second row would switch radio1
        // in the third.
        SetUp();
        for (const auto& [k, v] : c.keys) nvram_set(k, v);
        // Cleared after the row's keys are set, so that only writes made by the LED control itself
        // are compared.
        clear_trace();
        EXPECT_EQ(start_ses_led_control(), 0);
        EXPECT_EQ(brightness(), c.switched);
    }
}

}  // namespace
