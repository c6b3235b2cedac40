// The site survey's parser fed with built nl80211 replies: what each kind of
// network gives in its entry and its text line, and replies, attributes and
// elements that are cut short or claim more than they hold (the elements
// come from the air: any nearby access point chooses them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "survey_nlmsg.h"
#include "wireless/survey.h"

namespace {

using nlmsg::Bss;
using nlmsg::hex;
using nlmsg::ie;

// Handed to build_table as its way from a frequency to a channel number: 2437 gives (2437 - 2407)
// / 5 = 6, and 5180 gives (5180 - 5000) / 5 = 36.
int chan_of(int freq) {
    if (freq >= 2412 && freq <= 2472) return (freq - 2407) / 5;
    if (freq > 5000 && freq < 5900) return (freq - 5000) / 5;
    // A frequency outside both ranges has channel 0, which the 6215 case below expects in its
    // entry.
    return 0;
}

// The survey of the fixtures: 2412 and 5180 reported, 2437 not.
std::vector<std::string> surveys() {
    // The two frequencies differ in noise and times, so an entry that picked up the wrong one's
    // figures fails its comparison. An entry on 2437 finds nothing here and must show noise -95
    // and times of 0.
    return {nlmsg::survey_reply(2412, -92, 1000, 250), nlmsg::survey_reply(5180, -101, 2000, 2000)};
}

// Takes raw replies through the whole of build_table. The replies of surveys() supply the noise,
// active and busy figures, matched to each scan by frequency. The table has 256 entries however
// few scans go in: accepted replies fill it from the front and the unused entries stay zero.
std::vector<site_survey_entry> table_of(const std::vector<std::string>& scans, std::string* notes = nullptr) {
    std::string n;
    // Lines for the log go to the caller's string, or to the local one when the caller passes
    // none, so the pointer handed on is never null.
    auto t = survey::build_table(surveys(), scans, chan_of, notes ? notes : &n);
    EXPECT_EQ(t.size(), 256u);
    return t;
}

// Entry 0 exists even when the reply is refused. It is then a zeroed entry, and the caller's
// comparisons fail rather than the access.
site_survey_entry one(const Bss& b) { return table_of({nlmsg::scan_reply(b)})[0]; }

// Only the first argument is hex digits; the rest is appended as raw bytes. Byte positions in
// these tests count from the start of the OUI, so after "000c42" the first byte of the rest is
// byte 3.
std::string vendor(const char* oui_type_hex, const std::string& rest) {
    return ie(221, hex(oui_type_hex) + rest);
}

// One row of the table below: the elements and frequency that go into a reply, then the fields
// expected in its entry. Rows are filled by position, so a new field must be added at the same
// place in each of them.
struct Case {
    const char* what;
    std::string ies;
    uint32_t freq;
    // Expected.
    std::string ssid, enc, name;
    // The low byte of channel is the primary channel and the upper byte tells the width: 0x1124 is
    // channel 0x24 = 36 with a VHT operation width of 1, 0x1224 the same with 2. The info bits add
    // up: 1 mesh ID, 2 HT, 4 VHT, 8 a 40 MHz channel, 16 the Broadcom flag, 32 the MikroTik flag.
    // So 0x0a is HT at 40 MHz, and 6 is VHT plus an HT operation element.
    unsigned channel, info, rate;
    // A numsta of -1 means that no element gave a station count, which keeps it apart from a real
    // count of 0.
    int noise, numsta, dtim;
    unsigned long long active, busy;
};

// Each row builds one good reply and compares the entry it gives field by field. The fields that
// the rows do not vary (BSSID, signal, beacon interval, capability) come from the defaults of Bss
// and are checked for each row as well.
TEST(SurveyParse, KindsOfNetworks) {
    // Capability bits 5 and 6 are short GI at 20 and 40 MHz. Bit 1, 40 MHz support, is clear, so
    // the word expected is HT20SGI; the 0x0042 row sets bits 1 and 6 and gets HT40SGI.
    std::string ht15 = nlmsg::ht_capa(0x0060, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // MikroTik: flags at 8, the name's length at 17, the name from 18.
    std::string mikrotik = vendor("000c42",
        std::string(5, '\0') + '\x04' + std::string(8, '\0') + '\x05' + "MTik1" + std::string(4, '\0'));
    // Broadcom type 2: stations at 4, flags at 6.
    std::string broadcom = vendor("00101802", std::string{0x07, 0x00, '\x80'});
    // The name sits from byte 10 and its 15 characters end at byte 24, so byte 25 stays zero. The
    // station count is in the last two bytes, high byte first: 0x01 0x02 is 256 + 2 = 258.
    std::string devinfo(28, '\0');
    memcpy(&devinfo[10], "ap-kitchen-0001", 15);
    devinfo[26] = 0x01;
    devinfo[27] = 0x02;
    // Without usable MCS indexes, rate is the number of bytes in the rate elements: 8 in element 1
    // and 4 in element 50 give 12. An unbroken MCS 0 to 15 replaces that with 300, and 0 to 7 with
    // 32 gives 150, while the gap in 0, 1, 3 leaves the count of 8. An RSN element that ends
    // before its AKM list gets IEEE 802.1X, but one of only 4 bytes stops at CCMP.
    const std::vector<Case> cases = {
        {"a plain network on a surveyed channel",
            nlmsg::ssid("home") + nlmsg::rates(8) + nlmsg::ds(1) + nlmsg::tim(3) +
                ie(50, std::string(4, '\x30')),
            2412, "home", "", "", 1, 0, 12, -92, -1, 3, 1000, 250},
        {"a hidden network", nlmsg::ssid("") + nlmsg::ds(1), 2412, "", "", "", 1, 0, 0, -92, -1, 0, 1000,
            250},
        {"RSN and WPA each name their suites once, in order",
            nlmsg::ssid("mixed") + nlmsg::rsn_ccmp_psk_sae() + nlmsg::wpa_tkip_psk(), 2412, "mixed",
            "CCMP PSK2 SAE/PSK3 TKIP PSK", "", 1, 0, 0, -92, -1, 0, 1000, 250},
        {"HT MCS 0 to 15: rate 300", nlmsg::ssid("n") + nlmsg::rates(8) + ht15, 2412, "n", "HT20SGI", "", 1,
            2, 300, -92, -1, 0, 1000, 250},
        {"HT MCS 0 to 7 and 32, 40 MHz: rate 150",
            nlmsg::ht_capa(0x0042, {0, 1, 2, 3, 4, 5, 6, 7, 32}) + nlmsg::ht_oper(6, 1), 2437, "", "HT40SGI",
            "", 0x3006, 0x0a, 150, -95, -1, 0, 0, 0},
        {"HT MCS with a gap keeps the rate elements' figure", nlmsg::rates(8) + nlmsg::ht_capa(0, {0, 1, 3}),
            2412, "", "HT20", "", 1, 2, 8, -92, -1, 0, 1000, 250},
        {"a channel the survey did not report", nlmsg::ssid("far"), 2437, "far", "", "", 6, 0, 0, -95, -1, 0,
            0, 0},
        {"an RSN element of 4 bytes gives only CCMP", ie(48, hex("0100000f")), 2412, "", "CCMP", "", 1, 0, 0,
            -92, -1, 0, 1000, 250},
        {"an RSN element without AKM", ie(48, hex("0100 000fac02 0100 000fac04")), 2412, "",
            "TKIP CCMP IEEE 802.1X", "", 1, 0, 0, -92, -1, 0, 1000, 250},
        {"RSN with capabilities, a PMKID and a management cipher",
            ie(48, hex("0100 000fac04 0100 000fac04 0100 000fac01 0000 0100") + std::string(16, 'P') +
                       hex("000fac06")),
            2412, "", "CCMP EAP/WPA2 AES-128-CMAC", "", 1, 0, 0, -92, -1, 0, 1000, 250},
        {"the OWE vendor element", vendor("506f9a1c", "x"), 2412, "", "OWE", "", 1, 0, 0, -92, -1, 0, 1000,
            250},
        {"the Broadcom element's stations and flag", broadcom, 2412, "", "", "", 1, 16, 0, -92, 7, 0, 1000,
            250},
        {"the MikroTik element's name and flag", mikrotik, 2412, "", "", "MTik1", 1, 32, 0, -92, -1, 0, 1000,
            250},
        {"device information: name and stations", ie(133, devinfo), 2412, "", "", "ap-kitchen-0001", 1, 0, 0,
            -92, 258, 0, 1000, 250},
        {"a mesh ID names the network, the SSID element after it does not",
            ie(114, "meshnet") + nlmsg::ssid("other"), 2412, "meshnet", "", "", 1, 1, 0, -92, -1, 0, 1000,
            250},
        {"VHT 160 with short GI and an 80+80 operation",
            nlmsg::vht_capa(0x0044) + nlmsg::vht_oper(1) + nlmsg::ht_oper(36, 0), 5180, "", "VHT160SGI", "",
            0x1124, 6, 0, -101, -1, 0, 2000, 2000},
        {"VHT 80+80 capable", nlmsg::vht_capa(0x0008) + nlmsg::vht_oper(2), 5180, "", "VHT160 VHT80+80", "",
            0x1224, 4, 0, -101, -1, 0, 2000, 2000},
        {"VHT 80 without short GI", nlmsg::vht_capa(0), 5180, "", "VHT80", "", 36, 4, 0, -101, -1, 0, 2000,
            2000},
        {"a frequency above the survey's tables", nlmsg::ssid("six"), 6215, "six", "", "", 0, 0, 0, 0, -1, 0,
            0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bss b;
        b.freq = c.freq;
        b.ies = c.ies;
        site_survey_entry e = one(b);
        // The conversion to std::string stops at the first zero byte, so what is compared is the
        // text and not the whole field.
        EXPECT_EQ(std::string(e.ssid), c.ssid);
        EXPECT_EQ(std::string(e.enc), c.enc);
        EXPECT_EQ(std::string(e.name), c.name);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.info, c.info);
        EXPECT_EQ(e.rate, c.rate);
        EXPECT_EQ(e.noise, c.noise);
        EXPECT_EQ(e.numsta, c.numsta);
        EXPECT_EQ(e.dtim, c.dtim);
        EXPECT_EQ(e.active, c.active);
        EXPECT_EQ(e.busy, c.busy);
        EXPECT_EQ(e.frequency, c.freq);
        EXPECT_STREQ(e.bssid, "02:AA:BB:CC:DD:01");
        // The signal is sent in hundredths of a dBm: the default of -5500 becomes -55.
        EXPECT_EQ(e.rssi, -55);
        EXPECT_EQ(e.beacon, 100);
        EXPECT_EQ(e.capability, 0x0411);
    }
}

// With beacon_ies set, scan_reply writes the elements under BSS_BEACON_IES and sends no BSS_IES at
// all, so the name can only have come from the beacon's elements.
TEST(SurveyParse, BeaconElementsStandInWhenTheProbeOnesAreMissing) {
    Bss b;
    b.ies = nlmsg::ssid("beacon-only");
    b.beacon_ies = true;
    EXPECT_STREQ(one(b).ssid, "beacon-only");
}

// Elements and fields that claim more than they hold: nothing past them is
// read, what came before them stays.
TEST(SurveyParse, ElementsThatDoNotFit) {
    // These rows go straight to read_elements, without a reply around them, so they have no
    // frequency and no survey figures to check.
    struct Bad {
        const char* what;
        std::string ies;
        std::string ssid, enc, name;
        int numsta;
    };
    // Put in front of a broken element, this shows that the walk keeps what it had already read
    // when it meets the bad one.
    std::string ok = nlmsg::ssid("ok");
    // The name would start at byte 10, so these 24 bytes do reach into it; even so, no part of it
    // may be copied.
    std::string short_devinfo(24, 'n');
    const std::vector<Bad> cases = {
        {"an element longer than the rest", ok + std::string{48, 40} + hex("0100000fac04"), "ok", "", "", -1},
        {"one byte left over", ok + std::string(1, '\x30'), "ok", "", "", -1},
        {"an SSID of 33 bytes", ie(0, std::string(33, 'x')), "", "", "", -1},
        {"a mesh ID of 33 bytes", ok + ie(114, std::string(33, 'x')), "ok", "", "", -1},
        {"an HT capabilities element of 25 bytes", ie(45, std::string(25, '\xff')), "", "", "", -1},
        {"an RSN pairwise count past the element", ie(48, hex("0100 000fac04 ffff 000fac04")), "", "CCMP", "",
            -1},
        {"an RSN AKM count past the element", ie(48, hex("0100 000fac04 0100 000fac04 0900 000fac02")), "",
            "CCMP", "", -1},
        {"a PMKID count past the element",
            ie(48, hex("0100 000fac04 0100 000fac04 0100 000fac02 0000 0200") + std::string(16, 'P') +
                       hex("000fac06")),
            "", "CCMP PSK2", "", -1},
        {"a WPA element of its OUI and type only", ie(221, hex("0050f201")), "", "TKIP", "", -1},
        {"a WPA element with a short version", ie(221, hex("0050f201 01")), "", "TKIP", "", -1},
        {"a MikroTik name length of 16",
            vendor("000c42", std::string(14, '\0') + '\x10' + std::string(20, 'A')), "", "", "", -1},
        {"a MikroTik name longer than the element",
            vendor("000c42", std::string(14, '\0') + '\x0f' + std::string(5, 'A')), "", "", "", -1},
        {"a MikroTik element too short for its length byte", vendor("000c42", std::string(10, '\x0f')), "",
            "", "", -1},
        {"a Broadcom element of 5 bytes", vendor("00101802", "\x09"), "", "", "", 9},
        {"device information too short for a name", ie(133, short_devinfo), "", "", "", -1},
        {"a vendor element of 3 bytes", ie(221, hex("001018")), "", "", "", -1},
        {"an RSN and a WPA element without AKM name 802.1X once",
            ie(48, hex("0100 000fac04 0100 000fac04")) + ie(221, hex("0050f201 0100 0050f202 0100 0050f202")),
            "", "CCMP IEEE 802.1X TKIP", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly as long as the elements, so that a read past them is one
        // past the allocation (the sanitizer build sees it).
        std::vector<uint8_t> buf(c.ies.begin(), c.ies.end());
        // read_elements fills in only what it finds, so the entry must be set up first: zeroed,
        // with numsta at -1 for "no count given". The Broadcom row of 5 bytes still changes it to
        // 9, because the station byte is there even though the flag byte is not.
        site_survey_entry e{};
        e.numsta = -1;
        uint32_t rate = 0;
        survey::read_elements(buf.data(), buf.size(), &e, &rate);
        EXPECT_EQ(std::string(e.ssid), c.ssid);
        EXPECT_EQ(std::string(e.enc), c.enc);
        EXPECT_EQ(std::string(e.name), c.name);
        EXPECT_EQ(e.numsta, c.numsta);
    }
}

// Every suite name at once: more than the field holds.  Words that do not
// fit are left out whole and the field stays ended.
TEST(SurveyParse, EncWordsStopAtTheField) {
    // The AKM types 1 to 18 and the cipher types 0 to 13 give 18 and 14 suites, which the counts
    // 1200 and 0e00 below state with the low byte first. Changing either loop means changing its
    // count.
    std::string akm;
    for (int t = 1; t <= 18; t++) akm += hex("000fac") + static_cast<char>(t);
    std::string ciphers;
    for (int t = 0; t <= 13; t++) ciphers += hex("000fac") + static_cast<char>(t);
    // The element comes to 2 + 4 + 2 + 56 + 2 + 72 = 138 bytes, which still fits the one-byte
    // length that ie() writes.
    std::string rsn = hex("0100 000fac09 0e00") + ciphers + hex("1200") + akm;
    Bss b;
    b.ies = ie(48, rsn) + nlmsg::ht_capa(0x0002, {}) + nlmsg::vht_capa(0x0008);
    site_survey_entry e = one(b);
    std::string enc(e.enc);
    EXPECT_LT(enc.size(), sizeof e.enc);
    // The group cipher, type 9, comes first, then the pairwise ones from type 0 up. Type 3 adds no
    // word between TKIP and CCMP.
    EXPECT_EQ(enc.rfind("GCMP-256 Use group cipher suite WEP-40 TKIP CCMP WEP-104", 0), 0u) << enc;
    // A separator written before finding that its word does not fit would be left at the end, or
    // doubled in the middle.
    EXPECT_NE(enc.back(), ' ') << enc;
    EXPECT_EQ(enc.find("  "), std::string::npos);
}

// Replies that are cut short or claim more than they hold.
TEST(SurveyParse, RepliesThatDoNotFit) {
    Bss good;
    good.ies = nlmsg::ssid("good");
    std::string g = nlmsg::scan_reply(good);
    // Opens the BSS attribute, lets the caller fill it and closes it with its true length. Only
    // what the caller puts inside is wrong, so the outer checks pass and the nested ones are
    // reached.
    auto bss_with = [](auto fill) {
        nlmsg::Msg m(nlmsg::kCmdNewScanResults);
        m.u32(nlmsg::ATTR_IFINDEX, 5).nest(nlmsg::ATTR_BSS);
        fill(m);
        m.end();
        return m.done();
    };
    auto bssid = nlmsg::hex("02aabbccdd02");
    // Some replies are refused with a line for the log and others silently; the note tells which
    // is expected.
    struct Bad {
        const char* what;
        std::string msg;
        const char* note;  // the line for the log, "" when passed over silently
    };
    const std::vector<Bad> cases = {
        {"a message length past the buffer", g.substr(0, g.size() - 8), ""},
        {"a message length below its headers", nlmsg::Msg(34).done(8), ""},
        {"a reply of 10 bytes", g.substr(0, 10), ""},
        {"the end of the dump", nlmsg::done_message(), ""},
        {"no BSS attribute", nlmsg::Msg(34).u32(nlmsg::ATTR_IFINDEX, 5).done(), "bss info missing!"},
        {"a BSS attribute longer than the message",
            nlmsg::Msg(34).lying(nlmsg::ATTR_BSS | nlmsg::kNested, 200, std::string(12, '\0')).done(),
            "bss info missing!"},
        {"a nested attribute longer than the BSS", bss_with([&](nlmsg::Msg& m) {
             m.bytes(nlmsg::BSS_BSSID, bssid).lying(nlmsg::BSS_IES, 60, "abcd");
         }),
            "failed to parse nested attributes!"},
        {"a nested attribute shorter than its header",
            bss_with([&](nlmsg::Msg& m) { m.bytes(nlmsg::BSS_BSSID, bssid).lying(nlmsg::BSS_IES, 2, "ab"); }),
            "failed to parse nested attributes!"},
        {"no BSSID", bss_with([](nlmsg::Msg& m) { m.u32(nlmsg::BSS_FREQUENCY, 2412); }), ""},
        {"a BSSID of 3 bytes",
            bss_with([](nlmsg::Msg& m) { m.bytes(nlmsg::BSS_BSSID, "abc").u32(nlmsg::BSS_FREQUENCY, 2412); }),
            ""},
        {"a frequency of 2 bytes", bss_with([&](nlmsg::Msg& m) {
             m.bytes(nlmsg::BSS_BSSID, bssid).u16(nlmsg::BSS_FREQUENCY, 2412);
         }),
            ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string notes;
        // The bad reply goes first. Finding "good" in entry 0 shows that a refused reply takes up
        // no entry and does not stop those after it.
        auto t = table_of({c.msg, g}, &notes);
        EXPECT_STREQ(t[0].ssid, "good");
        EXPECT_EQ(t[1].frequency, 0);
        EXPECT_EQ(notes, *c.note ? std::string(c.note) + "\n" : "");
        // Exactly as long as the message, for the sanitizer build.
        std::vector<uint8_t> buf(c.msg.begin(), c.msg.end());
        // The same message again, this time straight into the reader: false is expected for silent
        // refusals as well as for noted ones.
        survey::ChannelSurvey tables;
        site_survey_entry e;
        std::string why;
        EXPECT_FALSE(survey::read_scan_reply(buf.data(), buf.size(), tables, &e, &why));
    }
    // Short fixed-size fields count as missing; the BSS stays.
    std::string short_fields = bss_with([&](nlmsg::Msg& m) {
        // One byte each where the reply should hold four or two. The padding after them is zero,
        // so a reader that ignored the attribute's length would see a capability and beacon
        // interval of 1 instead of 0.
        m.bytes(nlmsg::BSS_BSSID, bssid).u32(nlmsg::BSS_FREQUENCY, 2412).u8(nlmsg::BSS_SIGNAL_MBM, 9);
        m.u8(nlmsg::BSS_CAPABILITY, 1).u8(nlmsg::BSS_BEACON_INTERVAL, 1);
    });
    auto t = table_of({short_fields});
    EXPECT_STREQ(t[0].bssid, "02:AA:BB:CC:DD:02");
    EXPECT_EQ(t[0].rssi, 0);
    EXPECT_EQ(t[0].capability, 0);
    EXPECT_EQ(t[0].beacon, 0);
}

TEST(SurveyParse, SurveyReplies) {
    // Unlike survey_reply this sends no interface index, and the rows still expect it to be taken.
    // The bare numbers in the rows are the attributes 1 frequency, 2 noise, 4 time and 5 busy
    // time.
    auto nested = [](auto fill) {
        nlmsg::Msg m(nlmsg::kCmdNewSurveyResults);
        m.nest(nlmsg::ATTR_SURVEY_INFO);
        fill(m);
        m.end();
        return m.done();
    };
    struct C {
        const char* what;
        std::string msg;
        bool taken;
        int freq, noise;
        unsigned long long active, busy;
    };
    // The noise byte is signed: 0xa0 is 160 - 256 = -96, and a missing one leaves -95. The two
    // times count only as a pair, so when one is missing or has the wrong size both stay 0.
    const std::vector<C> cases = {
        {"noise and times", nlmsg::survey_reply(2462, -88, 500, 100), true, 2462, -88, 500, 100},
        {"no noise", nested([](nlmsg::Msg& m) { m.u32(1, 2462).u64(4, 7).u64(5, 3); }), true, 2462, -95, 7,
            3},
        {"the busy time missing", nested([](nlmsg::Msg& m) { m.u32(1, 2462).u8(2, 0xa0).u64(4, 7); }), true,
            2462, -96, 0, 0},
        {"a time of 4 bytes", nested([](nlmsg::Msg& m) { m.u32(1, 2462).u32(4, 7).u64(5, 3); }), true, 2462,
            -95, 0, 0},
        {"no frequency", nested([](nlmsg::Msg& m) { m.u8(2, 0xa0); }), false, 0, 0, 0, 0},
        {"the frequency 6200", nlmsg::survey_reply(6200, -80, 1, 1), false, 0, 0, 0, 0},
        {"a frequency far past the tables", nlmsg::survey_reply(0xffffffffu, -80, 1, 1), false, 0, 0, 0, 0},
        {"a nested attribute past the survey info",
            nested([](nlmsg::Msg& m) { m.u32(1, 2462).lying(2, 40, "x"); }), false, 0, 0, 0, 0},
        {"no survey info", nlmsg::Msg(51).u32(3, 5).done(), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh tables for each row, so that no figure from an earlier one can satisfy the checks.
        survey::ChannelSurvey t;
        std::vector<uint8_t> buf(c.msg.begin(), c.msg.end());
        EXPECT_EQ(survey::read_survey_reply(buf.data(), buf.size(), &t), c.taken);
        // The frequency is the index into the tables, so a refused row stops here; its zeros are
        // not expected values.
        if (!c.taken) continue;
        EXPECT_EQ(t.noise[c.freq], c.noise);
        EXPECT_EQ(t.active[c.freq], c.active);
        EXPECT_EQ(t.busy[c.freq], c.busy);
    }
}

TEST(SurveyParse, AtMost256Entries) {
    std::vector<std::string> scans;
    for (int i = 0; i < 300; i++) {
        Bss b;
        // The last byte of the address wraps after 255, so scans 256 to 299 repeat the addresses
        // of the first 44.
        b.mac[5] = static_cast<char>(i);
        b.ies = nlmsg::ssid("n" + std::to_string(i));
        scans.push_back(nlmsg::scan_reply(b));
    }
    auto t = table_of(scans);
    // The first 256 scans are kept in order, and the 44 after them are dropped without overwriting
    // the last entry.
    EXPECT_STREQ(t[255].ssid, "n255");
    auto bytes = survey::to_bytes(t);
    // 256 entries of 248 bytes each.
    EXPECT_EQ(bytes.size(), 63488u);
    EXPECT_STREQ(survey::from_bytes(bytes)[255].ssid, "n255");
}

// Pins the byte positions of the fields in the file, so that a change to site_survey_entry that
// moves one of them fails here.
TEST(SurveyParse, FileLayoutInHostOrder) {
    Bss b;
    b.freq = 2437;
    b.ies = nlmsg::ssid("layout") + nlmsg::ds(6) + nlmsg::tim(2);
    auto bytes = survey::to_bytes(table_of({nlmsg::scan_reply(b)}));
    ASSERT_EQ(bytes.size(), 63488u);
    // Copies the two bytes out rather than casting the pointer, as the offset into the string need
    // not be aligned for a uint16_t.
    auto at16 = [&](size_t off) {
        uint16_t v;
        memcpy(&v, bytes.data() + off, 2);
        return v;
    };
    EXPECT_EQ(std::string(bytes.data(), 6), "layout");
    // The SSID takes 33 bytes, 32 and its ending zero, which puts the BSSID at 33. That is 17
    // characters and a zero, up to byte 50.
    EXPECT_EQ(std::string(bytes.data() + 33, 17), "02:AA:BB:CC:DD:01");
    EXPECT_EQ(at16(52), 6);
    EXPECT_EQ(at16(54), 2437);
    // The signal is stored in 16 bits as 65481, which is -55 once read as signed.
    EXPECT_EQ(static_cast<int16_t>(at16(56)), -55);
    EXPECT_EQ(static_cast<int16_t>(at16(58)), -95);
    EXPECT_EQ(at16(60), 100);
    EXPECT_EQ(static_cast<uint8_t>(bytes[200]), 2);
    // Here -1 is "no count given", but only in a used entry; the unused ones hold 0.
    EXPECT_EQ(static_cast<int16_t>(at16(224)), -1);
    // The second entry and everything after it zero, numsta included.
    EXPECT_EQ(bytes.find_first_not_of('\0', 248), std::string::npos);
}

TEST(SurveyParse, TextLines) {
    Bss b;
    b.ies = ie(0, std::string("a\x01\\b\n\xff", 6)) + nlmsg::ds(1) + nlmsg::rsn_ccmp_psk_sae();
    auto t = table_of({nlmsg::scan_reply(b)});
    // The entry keeps the SSID's bytes as they came; the escaping belongs to the text line alone.
    EXPECT_EQ(std::string(t[0].ssid, 6), std::string("a\x01\\b\n\xff", 6));
    // Unprintable bytes become \x and two digits and a backslash is doubled, so a newline in an
    // SSID cannot split the line. The escaped name is 16 characters, padded to 20 on the left.
    // Quality is the idle share of the time: (1000 - 250) / 1000 is 75 percent.
    EXPECT_EQ(survey::entry_line(0, t[0]),
        "[ 0] SSID[    a\\x01\\\\b\\x0a\\xff] BSSID[02:AA:BB:CC:DD:01] channel[ 1/   1] frequency[2412] "
        "numsta[-1] rssi[-55] noise[-92] active[1000] busy[250] quality[75] beacon[100] cap[411] dtim[0] "
        "rate[0] enc[CCMP PSK2 SAE/PSK3]\n");
    site_survey_entry hidden{};
    hidden.frequency = 5180;
    hidden.channel = 0x1124;
    hidden.active = 100;
    hidden.busy = 300;  // more than active: a driver's counters
    // An empty SSID prints as "hidden". The channel is shown as its low byte and then the whole
    // value: 0x1124 is 4388, with 0x24 = 36 below. Busy above active gives a quality of 0 and not
    // a negative figure.
    EXPECT_EQ(survey::entry_line(12, hidden),
        "[12] SSID[              hidden] BSSID[] channel[36/4388] frequency[5180] numsta[0] rssi[0] noise[0] "
        "active[100] busy[300] quality[0] beacon[0] cap[0] dtim[0] rate[0] enc[]\n");
}

}  // namespace
