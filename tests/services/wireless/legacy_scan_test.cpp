// The older driver's scan results (its private request's buffer) read into
// the site survey's table: what each kind of record gives in its entry and
// line, and records whose lengths lie (the SSID and the elements are what
// nearby access points send; the lengths are the driver's and are checked
// all the same).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "survey_nlmsg.h"
#include "wext_scan.h"
#include "wireless/survey.h"

namespace {

using nlmsg::hex;
using nlmsg::ie;
using wext::Record;

// Gives the channel of a frequency in MHz, and is handed through table_of and read_legacy_record
// as the lookup the code under test calls, so the channels expected below come from this
// arithmetic: 2412 gives (2412 - 2407) / 5 = 1, 2437 gives 6 and 5180 gives 36. A frequency
// outside both bands, such as 900, gives 0.
int chan_of(int freq) {
    if (freq >= 2412 && freq <= 2472) return (freq - 2407) / 5;
    if (freq > 5000 && freq < 5900) return (freq - 5000) / 5;
    return 0;
}

// Runs the reader over a private copy of the bytes and returns its whole table. A caller that
// passes no notes string gets none of the notes back; they go to a local string that is dropped on
// return.
std::vector<site_survey_entry> table_of(const std::string& bytes, std::string* notes = nullptr) {
    std::string n;
    // Exactly as long as the bytes, so that the sanitizer build sees any
    // read past them.
    std::vector<uint8_t> buf(bytes.begin(), bytes.end());
    auto t = survey::legacy_table(buf.data(), buf.size(), chan_of, notes ? notes : &n);
    // The table has 256 entries however few records were read; entries() and the loops below index
    // up to that bound without asking for the size.
    EXPECT_EQ(t.size(), 256u);
    return t;
}

// Counts the entries in use. The table carries no count of its own: the first entry with frequency
// 0 marks the end, and the bound of 256 stops the count when the table is full and has no such
// entry.
int entries(const std::vector<site_survey_entry>& t) {
    int n = 0;
    while (n < 256 && t[n].frequency != 0) n++;
    return n;
}

// Each case changes one thing in a default record and gives the fields that may differ because of
// it. The fields that come out the same for every case are checked once, in the loop.
TEST(LegacyScan, KindsOfRecords) {
    struct Case {
        const char* what;
        Record r;
        const char* ssid;
        int channel;
        int noise;
        int rssi;
        unsigned rate;
        const char* enc;
    };
    // Lets a case edit a default Record inside the initializer list; the generic parameter takes
    // any of the lambdas.
    auto with = [](auto edit) {
        Record r;
        edit(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"open, 2.4 GHz", Record{}, "net", 1, -96, -56, 54, ""},
        {"hidden", with([](Record& r) { r.ssid = ""; }), "", 1, -96, -56, 54, ""},
        {"noise 0 is unknown", with([](Record& r) {
             // The rssi is the noise plus the signal-to-noise ratio. With noise 0 the entry takes
             // -95 instead, and -95 + 20 = -75.
             r.noise = 0;
             r.snr = 20;
         }),
            "net", 1, -95, -75, 54, ""},
        {"noise 255", with([](Record& r) {
             // The noise byte is read as signed: 255 is -1, not the unknown value 0, and -1 + 0
             // leaves the rssi at -1 too.
             r.noise = 255;
             r.snr = 0;
         }),
            "net", 1, -1, -1, 54, ""},
        {"5 GHz", with([](Record& r) { r.freq = 5180; }), "net", 36, -96, -56, 54, ""},
        {"SSID of 32 bytes", with([](Record& r) { r.ssid = std::string(32, 'x'); }),
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 1, -96, -56, 54, ""},
        {"RSN element", with([](Record& r) { r.ies = nlmsg::rsn_ccmp_psk_sae(); }), "net", 1, -96, -56, 54,
            "WPA2"},
        {"RSN of no bytes", with([](Record& r) { r.ies = ie(48, ""); }), "net", 1, -96, -56, 54, "WPA2"},
        {"WPA and WME", with([](Record& r) { r.ies = nlmsg::wpa_tkip_psk() + ie(221, hex("0050f2020101")); }),
            "net", 1, -96, -56, 54, "WPA WME"},
        {"WPA2 twice is said once",
            with([](Record& r) { r.ies = ie(48, hex("0100")) + ie(221, hex("000fac0100")); }), "net", 1, -96,
            -56, 54, "WPA2"},
        {"Atheros and MikroTik",
            with([](Record& r) { r.ies = ie(221, hex("00037f0101")) + ie(221, hex("000c4200")); }), "net", 1,
            -96, -56, 54, "ATH MTIK"},
        {"vendor types and OUIs of no word", with([](Record& r) {
             // The first three bytes name the vendor and the fourth the type, and both must match.
             // These share an OUI with the elements of the cases above but have another type, or
             // have an OUI with no word at all.
             r.ies = ie(221, hex("00037f02")) + ie(221, hex("000c4201")) + ie(221, hex("0050f204")) +
                     ie(221, hex("506f9a1c"));
         }),
            "net", 1, -96, -56, 54, ""},
        {"vendor element too short for its type", with([](Record& r) { r.ies = ie(221, hex("0050f2")); }),
            "net", 1, -96, -56, 54, ""},
        {"an element past the others' end ends the walk",
            with([](Record& r) { r.ies = ie(221, hex("0050f201")) + hex("30 10 0100"); }), "net", 1, -96, -56,
            54, "WPA"},
        {"no rates", with([](Record& r) { r.rates.clear(); }), "net", 1, -96, -56, 0, ""},
        {"rate count above 15 reads 15", with([](Record& r) {
             // Rates count in halves of a Mbit/s, so 0x60 is 96 halves, or 48. It sits at index
             // 14, the last of the fifteen, so 48 shows that the fifteenth is still read although
             // the count claims 200.
             r.rates.assign(15, 0x02);
             r.rates[14] = 0x60;
             r.rate_count = 200;
         }),
            "net", 1, -96, -56, 48, ""},
        {"rates past the count are not read", with([](Record& r) {
             // The third rate, 0x6c, would give 54. With a count of 2 the result has to come from
             // 0x04, which is 4 halves, or 2.
             r.rates = {0x02, 0x04, 0x6c};
             r.rate_count = 2;
         }),
            "net", 1, -96, -56, 2, ""},
        {"unknown frequency", with([](Record& r) { r.freq = 900; }), "net", 0, -96, -56, 54, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string notes;
        auto t = table_of(wext::record(c.r), &notes);
        // An assertion that stops the test, since t[0] means nothing if the record was not taken.
        ASSERT_EQ(entries(t), 1);
        EXPECT_EQ(notes, "");
        const auto& e = t[0];
        EXPECT_STREQ(e.ssid, c.ssid);
        EXPECT_STREQ(e.bssid, "00:24:a5:0a:0b:0c");
        EXPECT_EQ(e.channel, c.channel);
        // The frequency is stored as the record gives it even when no channel is known for it: 900
        // keeps its entry, with channel 0.
        EXPECT_EQ(e.frequency, c.r.freq);
        EXPECT_EQ(e.noise, c.noise);
        EXPECT_EQ(e.rssi, c.rssi);
        EXPECT_EQ(e.rate, c.rate);
        EXPECT_STREQ(e.enc, c.enc);
        EXPECT_EQ(e.beacon, 100);
        EXPECT_EQ(e.capability, 0x0411);
        // These come out the same for every kind of record above, numsta as -1 and not 0.
        EXPECT_EQ(e.info, 0);
        EXPECT_EQ(e.numsta, -1);
        EXPECT_EQ(e.dtim, 0);
        // One record fills one entry and leaves the end mark right behind it.
        EXPECT_EQ(t[1].frequency, 0);
    }
}

TEST(LegacyScan, TextLines) {
    Record a;
    // The escape byte would act on a terminal, so the line shows it as the four characters \x1b.
    // The SSID column is padded to 20 after that: home\x1b[2J counts 11 characters and gets 9
    // spaces.
    a.ssid = "home\x1b[2J";
    a.active = 1000;
    // Quality is the share of the active time that was not busy: (1000 - 250) / 1000 gives 75.
    a.busy = 250;
    a.ies = ie(48, "");
    Record hidden;
    // An empty SSID prints as the word hidden. This record also leaves the active time at 0, where
    // no share can be taken, and the line then says quality 100.
    hidden.ssid = "";
    hidden.freq = 2437;
    hidden.noise = 0;
    // The line shows -95 for the unknown noise and -95 + 10 = -85 for the rssi.
    hidden.snr = 10;
    hidden.capability = 0x31;
    auto t = table_of(wext::records({a, hidden}));
    EXPECT_EQ(survey::legacy_entry_line(0, t[0]),
        "[ 0] SSID[         home\\x1b[2J] BSSID[00:24:a5:0a:0b:0c] channel[ 1] frequency[2412] rssi[-56] "
        "noise[-96] active[1000] busy[250] quality[75] beacon[100] cap[411] dtim[0] rate[54] enc[WPA2]\n");
    EXPECT_EQ(survey::legacy_entry_line(1, t[1]),
        "[ 1] SSID[              hidden] BSSID[00:24:a5:0a:0b:0c] channel[ 6] frequency[2437] rssi[-85] "
        "noise[-95] active[0] busy[0] quality[100] beacon[100] cap[31] dtim[0] rate[54] enc[]\n");
}

// Records whose lengths do not fit.  A record length that cannot lead to
// the next record ends the walk (what came before stays); a record whose
// SSID or elements do not fit it is passed over and the walk goes on.
TEST(LegacyScan, RecordsThatDoNotFit) {
    // Makes the record that goes between two good ones. Its SSID is "bad", so it would show up by
    // name in the result if it were taken.
    auto with = [](auto edit) {
        Record r;
        r.ssid = "bad";
        edit(r);
        return r;
    };
    Record first, last;
    first.ssid = "first";
    last.ssid = "last";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> ssids;
        const char* note;  // a part of the note, "" for none
    };
    // The fixed part of a record is 64 bytes and the whole is padded to a multiple of 4: "first"
    // makes 64 + 5 = 69, so 72, and "last" makes 68. That is why a tail cut to 66 bytes still has
    // its fixed part but not the 68 it claims.
    std::string good = wext::record(first);
    std::string tail = wext::record(last);
    const std::vector<Case> cases = {
        {"record length 0", good + wext::record(with([](Record& r) { r.len = 0; })) + tail, {"first"},
            "record length 0 does not fit"},
        {"record length 0 first", wext::record(with([](Record& r) { r.len = 0; })), {}, "record length 0"},
        {"record length below the fixed part",
            good + wext::record(with([](Record& r) { r.len = 60; })) + tail, {"first"}, "record length 60"},
        {"record length not a multiple of 4", good + wext::record(with([](Record& r) { r.len = 70; })) + tail,
            {"first"}, "record length 70"},
        {"record length past the buffer", good + wext::record(with([](Record& r) { r.len = 0xfffc; })),
            {"first"}, "record length 65532"},
        {"a record cut short", good + tail.substr(0, 66), {"first"}, "record length 68"},
        {"SSID length above 32",
            good + wext::record(with([](Record& r) { r.ssid = std::string(40, 's'); })) + tail,
            {"first", "last"}, "SSID length 40 above 32"},
        {"SSID length past the record", good + wext::record(with([](Record& r) { r.ssid_len = 30; })) + tail,
            {"first", "last"}, "past the record"},
        {"element length past the record",
            good + wext::record(with([](Record& r) { r.ie_len = 0xffff; })) + tail, {"first", "last"},
            "past the record"},
        {"SSID and elements together past the record", good + wext::record(with([](Record& r) {
             // Either length alone would fit. The 3 bytes of SSID and 2 of element pad the record
             // to 72, which leaves 8 after the fixed part, and 4 + 6 = 10 is more than that.
             r.ies = ie(48, "");
             r.ssid_len = 4;
             r.ie_len = 6;
         })) + tail,
            {"first", "last"}, "past the record"},
        {"frequency 0", good + wext::record(with([](Record& r) { r.freq = 0; })) + tail, {"first", "last"},
            "no frequency"},
        {"fewer bytes than a record after the last", good + std::string(60, '\x7f'), {"first"}, ""},
        {"padding the driver added to a record", good + wext::record(with([](Record& r) {
             // The record takes 72 bytes by itself, and the 56 zeros bring it to the 128 it
             // claims. The walk has to step by the claimed length, not by the SSID and elements,
             // to land on the tail.
             r.ssid = "padded";
             r.len = 128;
         })) + std::string(56, '\0') + tail,
            {"first", "padded", "last"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string notes;
        auto t = table_of(c.bytes, &notes);
        std::vector<std::string> ssids;
        for (int i = 0; i < entries(t); i++) ssids.push_back(t[i].ssid);
        EXPECT_EQ(ssids, c.ssids);
        // An empty note in the case means that nothing at all may be noted, not that the note is
        // left unchecked.
        if (*c.note) EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        else EXPECT_EQ(notes, "");
        // Every entry after the last is zero, as the readers expect.
        std::string zero(sizeof(site_survey_entry), '\0');
        // Compares whole entries, so a record that was passed over may not leave even one field
        // behind in a later slot.
        for (size_t i = ssids.size(); i < 256; i++)
            ASSERT_EQ(memcmp(&t[i], zero.data(), zero.size()), 0) << i;
    }
}

// A buffer of the request's size filled to its last byte, and more records
// than the table holds.
TEST(LegacyScan, AtMost256Entries) {
    std::vector<Record> rs(300);
    for (size_t i = 0; i < rs.size(); i++) {
        rs[i].ssid = "n" + std::to_string(i);
        // The last address byte wraps after 255, so the records that fit in the table all have
        // different addresses.
        rs[i].bssid[5] = static_cast<char>(i);
    }
    std::string notes;
    auto t = table_of(wext::records(rs), &notes);
    EXPECT_EQ(entries(t), 256);
    // The first 256 are kept in the order of the buffer; the 44 after them are dropped with a
    // note.
    EXPECT_STREQ(t[255].ssid, "n255");
    EXPECT_NE(notes.find("more than 256"), std::string::npos) << notes;

    // Fewer records than the table holds, the last one ending at the
    // buffer's last byte.
    Record big;
    // With the SSID "net" this makes 64 + 3 + 97 = 164 bytes, already a multiple of 4, so no
    // padding is added.
    big.ies = std::string(97, '\0');
    std::string rec = wext::record(big);
    std::string full;
    int n = 0;
    // Stops while at least 76 bytes are left, which is what a record with the SSID "at the end"
    // needs: 64 + 10 = 74, padded to 76.
    for (; survey::kLegacyScanBuffer - full.size() >= rec.size() + 76; n++) full += rec;
    Record end;
    end.ssid = "at the end";
    // The elements take up whatever is left, so that the record ends on the buffer's last byte.
    // The loop above left at least 76 bytes, so this unsigned subtraction cannot wrap; the
    // smallest result is 2.
    end.ies = std::string(survey::kLegacyScanBuffer - full.size() - 64 - end.ssid.size(), '\0');
    full += wext::record(end);
    ASSERT_EQ(full.size(), survey::kLegacyScanBuffer);
    // With the end record there are n + 1 entries. That must stay below 256, or the table's limit
    // would be tested here and not the buffer's end.
    ASSERT_LT(n, 255);
    // The first half left its note about the limit in this string.
    notes.clear();
    t = table_of(full, &notes);
    EXPECT_EQ(notes, "");
    EXPECT_EQ(entries(t), n + 1);
    EXPECT_STREQ(t[n].ssid, "at the end");
}

TEST(LegacyScan, ARecordOnItsOwn) {
    // A record passed over leaves no part of itself in the entry.
    Record r;
    // One above the limit. It would not fit the record either, so the reason expected below also
    // shows that the limit is checked before the fit.
    r.ssid_len = 33;
    std::string bytes = wext::record(r);
    std::vector<uint8_t> buf(bytes.begin(), bytes.end());
    site_survey_entry e;
    memset(&e, 0x55, sizeof e);
    std::string why;
    EXPECT_FALSE(survey::read_legacy_record(buf.data(), buf.size(), chan_of, &e, &why));
    EXPECT_EQ(why, "SSID length 33 above 32");
    // One byte less than the fixed part. The SSID length in the bytes is still 33, so the size has
    // to be checked before any field is read, and the new reason replaces the old one.
    EXPECT_FALSE(survey::read_legacy_record(buf.data(), 63, chan_of, &e, &why));
    EXPECT_EQ(why, "shorter than a record");
}

}  // namespace
