// The live radio reader fed with built GET_WIPHY replies, as a split dump
// sends them (this machine has no radio): one radio's attributes over
// several messages, a band's capabilities and channels apart, and replies
// and attributes that do not fit.
#include <gtest/gtest.h>

#include <linux/nl80211.h>

#include <string>
#include <vector>

#include "survey_nlmsg.h"
#include "sys_nl80211.h"

namespace {

using nlmsg::Msg;

// Opens a reply with the radio's index and name, the start shared by the built radio messages. The
// index is what ties the parts of a split dump to one radio. The name is built with length 5 so
// that its closing NUL goes into the attribute.
Msg wiphy_msg(uint32_t idx = 0) {
    Msg m(NL80211_CMD_NEW_WIPHY);
    m.u32(NL80211_ATTR_WIPHY, idx).bytes(NL80211_ATTR_WIPHY_NAME, std::string("phy0\0", 5));
    return m;
}

// Appends one channel to the frequency list the caller has already opened; the closing end() shuts
// only the channel. Power is in hundredths of a dBm, so 2000 is 20 dBm. A flag attribute has no
// value: being present is what sets it.
void channel(Msg& m, uint16_t i, uint32_t freq, uint32_t mbm, std::vector<uint16_t> flags = {}) {
    m.nest(i).u32(NL80211_FREQUENCY_ATTR_FREQ, freq);
    for (uint16_t f : flags) m.flag(f);
    m.u32(NL80211_FREQUENCY_ATTR_MAX_TX_POWER, mbm).end();
}

// A two-band radio as a split dump gives it: the radio's features, then
// the 2.4 GHz band's capabilities, then its channels and the 5 GHz band,
// then the interface combinations.
std::vector<std::string> split_dump() {
    std::vector<std::string> out;
    Msg a = wiphy_msg();
    a.u32(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 3).u32(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX, 3);
    a.u32(NL80211_ATTR_FEATURE_FLAGS, NL80211_FEATURE_STATIC_SMPS | NL80211_FEATURE_DYNAMIC_SMPS);
    a.flag(NL80211_ATTR_SUPPORT_AP_UAPSD);
    // A bitmap with one bit per feature, lowest bit first: feature 33, airtime fairness, falls in
    // byte 4 as bit 1. Eight bytes have room for features 0 to 63.
    std::string ext(8, '\0');
    ext[NL80211_EXT_FEATURE_AIRTIME_FAIRNESS / 8] =
        static_cast<char>(1 << (NL80211_EXT_FEATURE_AIRTIME_FAIRNESS % 8));
    a.bytes(NL80211_ATTR_EXT_FEATURES, ext);
    out.push_back(a.done());

    // This band has capabilities but no channels; they follow in the next message, so the reader
    // has to merge both into one band entry.
    Msg b = wiphy_msg();
    b.nest(NL80211_ATTR_WIPHY_BANDS)
        .nest(NL80211_BAND_2GHZ)
        .u16(NL80211_BAND_ATTR_HT_CAPA, 0x19ef)
        .end()
        .end();
    out.push_back(b.done());

    Msg c = wiphy_msg();
    c.nest(NL80211_ATTR_WIPHY_BANDS).nest(NL80211_BAND_2GHZ).nest(NL80211_BAND_ATTR_FREQS);
    channel(c, 0, 2412, 2000);
    channel(c, 1, 2467, 2000, {NL80211_FREQUENCY_ATTR_NO_IR});
    // Closes the channel list and the 2.4 GHz band but leaves the bands nest open, so that the 5
    // GHz band becomes its sibling.
    c.end().end();
    c.nest(NL80211_BAND_5GHZ)
        .u16(NL80211_BAND_ATTR_HT_CAPA, 0x116e)
        .u32(NL80211_BAND_ATTR_VHT_CAPA, 0x338001b2);
    c.nest(NL80211_BAND_ATTR_FREQS);
    channel(c, 0, 5180, 2300);
    channel(c, 1, 5260, 2300, {NL80211_FREQUENCY_ATTR_RADAR, NL80211_FREQUENCY_ATTR_NO_IR});
    channel(c, 2, 5845, 0, {NL80211_FREQUENCY_ATTR_DISABLED});
    c.end().end().end();
    out.push_back(c.done());

    Msg d = wiphy_msg();
    d.nest(NL80211_ATTR_INTERFACE_COMBINATIONS);
    // Only the second combination names a beacon interval divisor, so a reader that stopped at the
    // first would miss the 100.
    d.nest(1).u32(NL80211_IFACE_COMB_MAXNUM, 8).end();
    d.nest(2).u32(NL80211_IFACE_COMB_BI_MIN_GCD, 100).end();
    d.end();
    out.push_back(d.done());
    out.push_back(nlmsg::done_message());
    return out;
}

TEST(WiphyReader, SplitDumpOfTwoBands) {
    WiphyInfo w;
    ASSERT_TRUE(sysimpl::wiphy_info_from_replies(split_dump(), &w));
    EXPECT_EQ(w.driver, "");
    EXPECT_EQ(w.avail_tx_antennas, 3u);
    EXPECT_EQ(w.avail_rx_antennas, 3u);
    EXPECT_TRUE(w.static_smps);
    EXPECT_TRUE(w.dynamic_smps);
    EXPECT_TRUE(w.ap_uapsd);
    EXPECT_TRUE(w.airtime_fairness);
    EXPECT_EQ(w.beacon_int_min_gcd, 100u);
    // Two bands, not three: the 2.4 GHz band came in two messages. The assertion also guards the
    // indexing below.
    ASSERT_EQ(w.bands.size(), 2u);
    const WifiBand& two = w.bands[0];
    // The band is held as 2 or 5, not as the kernel's enum values 0 and 1.
    EXPECT_EQ(two.band, 2);
    EXPECT_TRUE(two.ht);
    EXPECT_EQ(two.ht_capa, 0x19efu);
    EXPECT_FALSE(two.vht);
    ASSERT_EQ(two.channels.size(), 2u);
    EXPECT_EQ(two.channels[0].freq, 2412);
    EXPECT_EQ(two.channels[0].max_power_mbm, 2000);
    EXPECT_FALSE(two.channels[0].no_ir);
    EXPECT_TRUE(two.channels[1].no_ir);
    const WifiBand& five = w.bands[1];
    EXPECT_EQ(five.band, 5);
    EXPECT_TRUE(five.vht);
    EXPECT_EQ(five.vht_capa, 0x338001b2u);
    ASSERT_EQ(five.channels.size(), 3u);
    EXPECT_TRUE(five.channels[1].radar);
    EXPECT_TRUE(five.channels[1].no_ir);
    EXPECT_FALSE(five.channels[1].disabled);
    EXPECT_TRUE(five.channels[2].disabled);
}

TEST(WiphyReader, NoRadioInTheReplies) {
    WiphyInfo w;
    EXPECT_FALSE(sysimpl::wiphy_info_from_replies({}, &w));
    EXPECT_FALSE(sysimpl::wiphy_info_from_replies({nlmsg::done_message()}, &w));
    // Attributes without the radio's index are no radio.
    EXPECT_FALSE(sysimpl::wiphy_info_from_replies(
        {Msg(NL80211_CMD_NEW_WIPHY).u32(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 1).done()}, &w));
}

// Each broken message is passed over; the good ones around it still count.
TEST(WiphyReader, RepliesThatDoNotFit) {
    // Sets the transmit antennas and nothing else the checks look at, so any other value found
    // must have leaked from the broken message.
    std::string good = wiphy_msg().u32(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 3).done();
    struct Bad {
        const char* what;
        std::string msg;
    };
    Msg short_fields = wiphy_msg();
    // One byte each where the reader expects four; the 7 must not turn up as receive antennas.
    short_fields.u8(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX, 7).u8(NL80211_ATTR_FEATURE_FLAGS, 0xff);
    short_fields.nest(NL80211_ATTR_WIPHY_BANDS).nest(NL80211_BAND_5GHZ).u8(NL80211_BAND_ATTR_HT_CAPA, 1);
    short_fields.u16(NL80211_BAND_ATTR_VHT_CAPA, 1).nest(NL80211_BAND_ATTR_FREQS).nest(0);
    short_fields.u16(NL80211_FREQUENCY_ATTR_FREQ, 5180).end().end().end().end();
    Msg lying_band = wiphy_msg();
    // The band claims 400 bytes but brings only four.
    lying_band.nest(NL80211_ATTR_WIPHY_BANDS).lying(NL80211_BAND_2GHZ | nlmsg::kNested, 400, "abcd").end();
    Msg unknown_band = wiphy_msg();
    unknown_band.nest(NL80211_ATTR_WIPHY_BANDS).nest(40).u16(NL80211_BAND_ATTR_HT_CAPA, 1).end().end();
    Msg short_ext = wiphy_msg();
    // One byte covers features 0 to 7 only; although all its bits are set, airtime fairness must
    // stay off.
    short_ext.bytes(NL80211_ATTR_EXT_FEATURES, std::string(1, '\xff'));
    const std::vector<Bad> cases = {
        {"a length past the bytes", good.substr(0, good.size() - 4)},
        {"a length below the headers", Msg(NL80211_CMD_NEW_WIPHY).done(12)},
        {"fields shorter than their types", short_fields.done()},
        {"a band longer than the bands", lying_band.done()},
        {"a band the program does not know", unknown_band.done()},
        {"extended features too short for airtime fairness", short_ext.done()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WiphyInfo w;
        // The broken message goes first, so a reader that gave up on it would never reach the
        // antennas.
        EXPECT_TRUE(sysimpl::wiphy_info_from_replies({c.msg, good}, &w));
        EXPECT_EQ(w.avail_tx_antennas, 3u);
        EXPECT_EQ(w.avail_rx_antennas, 0u);
        EXPECT_FALSE(w.static_smps);
        EXPECT_FALSE(w.airtime_fairness);
        // A band whose fields were all passed over may be left out or kept as an empty entry; both
        // are accepted.
        EXPECT_TRUE(w.bands.empty() || (w.bands.size() == 1 && !w.bands[0].ht && !w.bands[0].vht &&
                                           w.bands[0].channels.empty()));
    }
}

}  // namespace
