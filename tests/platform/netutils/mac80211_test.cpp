// The radio library on the simulated board's two cards: capabilities,
// channel positions and brackets, the capability flags hostapd takes,
// automatic channels, regulatory names and the radio files that do not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "netutils.h"
#include "nvram.h"
#include "testkit.h"

namespace {

// Reads a whole file of the board folder that the build names in SIM_BOARD_DIR. A file that does
// not open gives an empty string and no error, so a wrong path shows only in the checks that
// follow.
std::string board_file(const std::string& rel) {
    std::ifstream in(std::string(SIM_BOARD_DIR) + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Mac80211Test : public testing::Test {
protected:
    void SetUp() override {
        // The radio descriptions are copied into the test's own folder, so a test can overwrite
        // them without changing the board's files.
        for (const char* phy : {"phy0", "phy1"}) {
            sim.write(std::string("/.sim/wiphy/") + phy, board_file(std::string(".sim/wiphy/") + phy));
            sim.write(
                std::string("/sys/class/ieee80211/") + phy + "/index", std::string(phy).substr(3) + "\n");
        }
        sys_select(sim.root());
        // Channel, width, mode and power are cleared, so each test decides only by the values it
        // sets itself.
        for (const char* k : {"wlan0_channel", "wlan0_channelbw", "wlan1_channel", "wlan1_channelbw",
                 "wlan1_net_mode", "wlan0_net_mode", "wlan1_txpwrdbm"})
            nvram_unset(k);
    }
    void TearDown() override {
        nvram_close();
        sys_select("");
    }
    testkit::SimDir sim;
};

TEST_F(Mac80211Test, CapabilitiesOfTheTwoCards) {
    EXPECT_EQ(get_ath9k_phy_idx(1), 1);
    EXPECT_TRUE(has_2ghz("wlan0"));
    EXPECT_FALSE(has_5ghz("wlan0"));
    // An interface with a dotted suffix answers for the radio it belongs to, here wlan1.
    EXPECT_TRUE(has_5ghz("wlan1.2"));
    EXPECT_TRUE(is_ath9k("wlan1"));
    EXPECT_FALSE(has_ac("wlan1"));
    EXPECT_FALSE(has_qam256("wlan0"));
    EXPECT_TRUE(has_static_smps("wlan0"));
    EXPECT_FALSE(has_airtime_fairness("wlan0"));
    EXPECT_FALSE(has_beacon_limit("wlan0"));
    // An antenna mask with one bit for each antenna: 3 is binary 11, the first two.
    EXPECT_EQ(mac80211_get_avail_tx_antenna(0), 3u);
    // No radio behind the name: it can do nothing.
    EXPECT_FALSE(has_2ghz("wlan7"));
    EXPECT_FALSE(has_2ghz("eth0"));
    EXPECT_EQ(mac80211_get_caps("wlan7", true, true, true, true), "");
}

TEST_F(Mac80211Test, ChannelNumbers) {
    // At 2.4 GHz the number is (2412 - 2407) / 5 = 1, at 5 GHz (5180 - 5000) / 5 = 36, and at 4.9
    // GHz (4920 - 4000) / 5 = 184. 2484 is off this grid and fixed at 14. 5955 gives 1 again, so a
    // number alone does not tell the band. Anything outside the bands is 0.
    const struct {
        int freq, chan;
    } cases[] = {
        {2412, 1}, {2472, 13}, {2484, 14}, {5180, 36}, {5825, 165}, {4920, 184}, {5955, 1}, {1000, 0}};
    for (const auto& c : cases) EXPECT_EQ(ieee80211_mhz2ieee(c.freq), c.chan) << c.freq;
}

// The offset is the distance from the channel to the middle of its block, in steps of 5 MHz. 5180
// at 80 MHz lies 30 MHz below the middle, 5210, so the result is +1 and 6. The bracket looks only
// at the 40 MHz pair: 5200 is paired with 5180 below it and gets HT40-, although the middle of its
// block is above.
TEST_F(Mac80211Test, OffsetsAndBracketsOfTheConfiguredChannel) {
    const struct {
        const char* freq;
        const char* bw;
        const char* bracket;
        int dir, off;
    } cases[] = {
        {"5180", "80", "HT40+", 1, 6},
        {"5200", "80", "HT40-", 1, 2},
        {"5220", "80", "HT40+", -1, 2},
        {"5240", "80", "HT40-", -1, 6},
        {"5180", "160", "HT40+", 1, 14},
        {"5320", "160", "HT40-", -1, 14},
        {"5745", "80", "HT40+", 1, 6},
        {"2437", "40", "HT40+", 1, 2},
        {"2462", "40", "HT40-", -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.freq) + "/" + c.bw);
        // The setting holds the frequency in MHz, not the channel number.
        nvram_set("wlan1_channel", c.freq);
        nvram_set("wlan1_channelbw", c.bw);
        int dir = 0, off = 0;
        const char* b = get_channeloffset("wlan1", &dir, &off);
        // Stops the test on a null result, which would otherwise be read as a string in the next
        // check.
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b, c.bracket);
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(off, c.off);
    }
    // Channel 0 names no fixed channel, so there is no bracket to give and the result is null. The
    // offset pointer may be null in this call.
    nvram_set("wlan1_channel", "0");
    int dir = 0;
    EXPECT_EQ(get_channeloffset("wlan1", &dir, nullptr), nullptr);
}

TEST_F(Mac80211Test, ChannelListsKeepWholeBlocksWithTheirPositions) {
    auto list = mac80211_get_channels_simple("wlan1", "DE", 80, 255);
    // 36-48, 52-64, 100-112, 116-128, 149-161; 132-140 and 165 have no whole block.
    std::vector<int> freqs;
    for (const auto& p : list)
        if (p.freq > 4000) freqs.push_back(p.freq);
    // Five whole blocks of four channels each.
    EXPECT_EQ(freqs.size(), 20u);
    for (const auto& p : list) {
        // One bit for each place in the block, from the lowest channel up: 0x04, 0x08, 0x10 and
        // 0x20 for 36, 40, 44 and 48.
        const struct {
            int freq;
            unsigned flag;
        } positions[] = {{5180, 0x04}, {5200, 0x08}, {5220, 0x10}, {5240, 0x20}};
        for (const auto& q : positions) {
            if (p.freq == q.freq) {
                EXPECT_EQ(p.flags, q.flag) << q.freq;
            }
        }
        // 5660 is channel 132, the first one of a block that is not complete.
        EXPECT_NE(p.freq, 5660);
    }
    // 20 MHz: every usable channel, no position; the disabled 2484 is not one.
    auto all = mac80211_get_channels_simple("wlan0", "DE", 20, 255);
    EXPECT_EQ(all.size(), 13u);
    for (const auto& p : all) EXPECT_EQ(p.flags, 0u);
}

TEST_F(Mac80211Test, AutomaticChannelFollowsTheNetModeAndSkipsRadar) {
    WifiChannelPos p;
    // The net mode picks the band: the same card gives 5180 with na-only and 2412 with ng-only.
    nvram_set("wlan1_net_mode", "na-only");
    ASSERT_TRUE(mac80211autochannel("wlan1", 2, &p));
    EXPECT_EQ(p.freq, 5180);
    // The choice comes with its position, and 0x04 marks the lowest channel of the 80 MHz block.
    EXPECT_EQ(p.flags, 0x04u);
    nvram_set("wlan1_net_mode", "ng-only");
    ASSERT_TRUE(mac80211autochannel("wlan1", 0, &p));
    EXPECT_EQ(p.freq, 2412);
    // 160 MHz: 36-64 and 100-128 hold radar channels, 149-177 is not there.
    nvram_set("wlan1_net_mode", "na-only");
    EXPECT_FALSE(mac80211autochannel("wlan1", 4, &p));
}

TEST_F(Mac80211Test, HostapdCapabilityFlags) {
    EXPECT_EQ(mac80211_get_caps("wlan0", true, false, true, true),
        "[SHORT-GI-20][SHORT-GI-40][RX-STBC1][DSSS_CCK-40]");
    // With every option refused only the receive STBC flag is left, so that one comes from the
    // radio and not from the arguments.
    EXPECT_EQ(mac80211_get_caps("wlan0", false, false, false, false), "[RX-STBC1]");
    EXPECT_EQ(mac80211_get_vhtcaps("wlan1", true, true, false, false, false, false), "");
    // The file is replaced in the middle of the test and the next call already sees the new radio,
    // so the capabilities are read afresh.
    sim.write("/.sim/wiphy/phy1", "driver ath10k\nband 5\nht 0x19ef\nvht 0x338001b2\nchannel 5180 23\n");
    EXPECT_TRUE(has_ac("wlan1"));
    // The flags follow the bits of 0x338001b2. The low part 0x1b2 has bits 1, 4, 5, 7 and 8 set:
    // MPDU size, LDPC, short guard interval and the two STBC flags. Bits 23 to 25 hold 7, the
    // A-MPDU exponent, and bits 28 and 29 are the antenna patterns.
    EXPECT_EQ(mac80211_get_vhtcaps("wlan1", true, true, false, false, true, false),
        "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7]"
        "[RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]");
    // Beamforming flags only when asked for and the radio has them.
    sim.write("/.sim/wiphy/phy1", "band 5\nvht 0x00093800\nchannel 5180 23\n");
    // In 0x00093800 bits 11, 12 and 19 are the three beamforming flags. Bits 13 to 15 and 16 to 18
    // each hold 1 and are printed one higher, as 2.
    EXPECT_EQ(mac80211_get_vhtcaps("wlan1", false, true, false, false, true, true),
        "[SU-BEAMFORMER][SU-BEAMFORMEE][BF-ANTENNA-2][SOUNDING-DIMENSION-2][MU-BEAMFORMER][MAX-A-MPDU-LEN-"
        "EXP0]");
    // The same radio without the two beamforming arguments: only the exponent stays, and it is
    // printed even when it is 0.
    EXPECT_EQ(
        mac80211_get_vhtcaps("wlan1", false, true, false, false, false, false), "[MAX-A-MPDU-LEN-EXP0]");
}

TEST_F(Mac80211Test, RadioFilesThatDoNotReadAreNoRadio) {
    // Each text has one bad line: an unknown band, a channel without its second number, an unknown
    // feature, and a word where a number belongs. One such line makes the whole file fail; it is
    // not skipped.
    for (const char* text : {"band 3\n", "channel 2412\n", "features warp_drive\n", "antennas x 3\n"}) {
        sim.write("/.sim/wiphy/phy0", text);
        WiphyInfo w;
        EXPECT_EQ(sys_wiphy_info("phy0", &w), -1) << text;
        EXPECT_FALSE(has_2ghz("wlan0")) << text;
    }
    WiphyInfo w;
    // The name becomes part of a path, so one that climbs out of the folder is refused.
    EXPECT_EQ(sys_wiphy_info("../phy0", &w), -1);
}

TEST_F(Mac80211Test, RegulatoryNamesAndPower) {
    EXPECT_EQ(getIsoName("UNITED_STATES"), "US");
    EXPECT_EQ(getIsoName("GERMANY"), "DE");
    // A two-letter code passes through unchanged, but only in capitals: "us" below gives nothing,
    // like an unknown country.
    EXPECT_EQ(getIsoName("JP"), "JP");
    EXPECT_EQ(getIsoName("ATLANTIS"), "");
    EXPECT_EQ(getIsoName("us"), "");
    nvram_set("wlan1_channel", "5745");
    nvram_set("wlan1_txpwrdbm", "20");
    adjust_regulatory(1);
    // At 5745 MHz the 20 dBm are above what is allowed and are cut to 14 in the store itself.
    EXPECT_EQ(nvram_safe_get("wlan1_txpwrdbm"), "14");
    nvram_set("wlan1_channel", "5180");
    adjust_regulatory(1);
    // The earlier 20 was overwritten, so moving to another channel does not bring it back.
    EXPECT_EQ(nvram_safe_get("wlan1_txpwrdbm"), "14");
}

}  // namespace
