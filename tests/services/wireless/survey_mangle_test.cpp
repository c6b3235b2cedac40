// A seeded run of mangled replies through the site survey's parser: well
// formed scan and survey replies, and the older driver's scan records, with
// bytes changed, lengths rewritten and ends cut, each in a buffer exactly as long as itself (so that the
// sanitizer build sees any read past it).  The same seed gives the same run
// on every machine; the fuzz target (survey_fuzz.cpp) searches further.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "survey_nlmsg.h"
#include "wext_scan.h"
#include "wireless/survey.h"

namespace {

std::vector<std::string> fixtures() {
    using namespace nlmsg;
    std::string devinfo(28, 'd');
    Bss b;
    b.ies = ssid("seed") + rates(8) + ds(6) + tim(2) + ht_capa(0x62, {0, 1, 2, 3, 4, 5, 6, 7}) +
            ht_oper(6, 1) + rsn_ccmp_psk_sae() + wpa_tkip_psk() + vht_capa(0x44) + vht_oper(1) +
            ie(114, "mesh") + ie(133, devinfo) + ie(221, hex("00101802 07 00 80")) +
            ie(221, hex("000c42 0000000000 04 0000000000000000 05") + "MTik1") + ie(221, hex("506f9a1c00"));
    return {scan_reply(b), survey_reply(2437, -90, 1000, 100), b.ies};
}

bool ended(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

// The bytes with one to four edits: a byte changed, the end cut, a 16-bit
// length field rewritten, a byte inserted.
std::string mangled(const std::string& base, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    std::string m = base;
    int edits = 1 + static_cast<int>(pick(4));
    for (int k = 0; k < edits && !m.empty(); k++) {
        switch (pick(4)) {
        case 0:
            m[pick(m.size())] = static_cast<char>(rng());
            break;
        case 1:
            m.resize(pick(m.size() + 1));
            break;
        case 2: {  // a 16-bit length field somewhere claiming something else
            size_t at = pick(m.size()) & ~static_cast<size_t>(1);
            if (at + 2 <= m.size()) {
                uint16_t v = static_cast<uint16_t>(rng());
                memcpy(&m[at], &v, 2);
            }
            break;
        }
        default:
            m.insert(pick(m.size()), 1, static_cast<char>(rng()));
            break;
        }
    }
    return m;
}

TEST(SurveyMangle, NothingReadPastAReply) {
    std::mt19937 rng(20261224);
    survey::ChannelSurvey tables;
    for (const auto& base : fixtures()) {
        for (int round = 0; round < 20000; round++) {
            std::string m = mangled(base, rng);
            std::vector<uint8_t> buf(m.begin(), m.end());
            site_survey_entry e;
            std::string why;
            if (survey::read_scan_reply(buf.data(), buf.size(), tables, &e, &why)) {
                ASSERT_TRUE(ended(e.ssid, sizeof e.ssid) && ended(e.enc, sizeof e.enc) &&
                            ended(e.name, sizeof e.name) && ended(e.bssid, sizeof e.bssid));
                ASSERT_NE(e.frequency, 0);
                ASSERT_EQ(survey::entry_line(0, e).back(), '\n');
            }
            survey::read_survey_reply(buf.data(), buf.size(), &tables);
            site_survey_entry f{};
            uint32_t rate = 0;
            survey::read_elements(buf.data(), buf.size(), &f, &rate);
            ASSERT_TRUE(
                ended(f.ssid, sizeof f.ssid) && ended(f.enc, sizeof f.enc) && ended(f.name, sizeof f.name));
        }
    }
}

// The older driver's records: the walk ends (a record length of 0 among
// the edits must not hold it), each entry's text fields are ended, and no
// entry of frequency 0 stands before a used one.
TEST(SurveyMangle, NothingReadPastTheLegacyRecords) {
    std::mt19937 rng(20261225);
    using namespace nlmsg;
    wext::Record a, b, c;
    a.ies = rsn_ccmp_psk_sae() + wpa_tkip_psk() + ie(221, hex("00037f0101")) + ie(221, hex("000c4200"));
    b.ssid = std::string(32, 'b');
    b.ies = ie(221, hex("0050f2020101")) + ie(221, hex("000fac01"));
    c.ssid = "";
    c.rates.assign(15, 0x6c);
    const std::vector<std::string> bases = {wext::records({a, b, c}), wext::record(b), a.ies};
    auto chan = [](int freq) { return freq / 5; };
    for (const auto& base : bases) {
        for (int round = 0; round < 20000; round++) {
            std::string m = mangled(base, rng);
            std::vector<uint8_t> buf(m.begin(), m.end());
            std::string notes;
            auto t = survey::legacy_table(buf.data(), buf.size(), chan, &notes);
            ASSERT_EQ(t.size(), 256u);
            bool seen_end = false;
            for (const auto& e : t) {
                ASSERT_TRUE(ended(e.ssid, sizeof e.ssid) && ended(e.enc, sizeof e.enc) &&
                            ended(e.name, sizeof e.name) && ended(e.bssid, sizeof e.bssid));
                if (e.frequency == 0) {
                    seen_end = true;
                    continue;
                }
                ASSERT_FALSE(seen_end);
                ASSERT_EQ(survey::legacy_entry_line(0, e).back(), '\n');
            }
            site_survey_entry f{};
            survey::read_legacy_elements(buf.data(), buf.size(), &f);
            ASSERT_TRUE(ended(f.enc, sizeof f.enc));
        }
    }
}

}  // namespace
