// Builds the older driver's scan-result records for fixtures, in the layout
// the site survey reads (survey.h): a 64-byte fixed part in the host's byte
// order, the SSID, the information elements, padding to 4.  The lengths
// written can be overridden to build records that lie about themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wext {

struct Record {
    uint16_t freq = 2412;
    uint8_t noise = 0xa0;  // -96 dBm
    uint8_t snr = 40;
    uint16_t beacon = 100;
    uint16_t capability = 0x0411;
    std::string bssid = std::string("\x00\x24\xa5\x0a\x0b\x0c", 6);
    std::vector<uint8_t> rates = {0x82, 0x84, 0x8b, 0x96, 0x24, 0x30, 0x48, 0x6c};
    std::string ssid = "net";
    std::string ies;
    uint64_t active = 0;
    uint64_t busy = 0;
    // Written instead of the true values when set (>= 0).
    int len = -1;
    int ssid_len = -1;
    int ie_len = -1;
    int rate_count = -1;
};

inline void put16(std::string* s, size_t at, uint16_t v) { memcpy(&(*s)[at], &v, 2); }
inline void put64(std::string* s, size_t at, uint64_t v) { memcpy(&(*s)[at], &v, 8); }

inline std::string record(const Record& r) {
    std::string s(64, '\0');
    size_t body = r.ssid.size() + r.ies.size();
    size_t len = (64 + body + 3) & ~static_cast<size_t>(3);
    put16(&s, 0, static_cast<uint16_t>(r.len >= 0 ? r.len : static_cast<int>(len)));
    put16(&s, 2, r.freq);
    s[8] = static_cast<char>(r.noise);
    s[9] = static_cast<char>(r.snr);
    put16(&s, 10, r.beacon);
    put16(&s, 12, r.capability);
    memcpy(&s[16], r.bssid.data(), 6);
    s[22] = static_cast<char>(r.rate_count >= 0 ? r.rate_count : static_cast<int>(r.rates.size()));
    for (size_t i = 0; i < r.rates.size() && i < 15; i++) s[23 + i] = static_cast<char>(r.rates[i]);
    s[38] = static_cast<char>(r.ssid_len >= 0 ? r.ssid_len : static_cast<int>(r.ssid.size()));
    put16(&s, 40, static_cast<uint16_t>(r.ie_len >= 0 ? r.ie_len : static_cast<int>(r.ies.size())));
    put64(&s, 48, r.active);
    put64(&s, 56, r.busy);
    s += r.ssid + r.ies;
    s.resize(len, '\0');
    return s;
}

inline std::string records(const std::vector<Record>& rs) {
    std::string out;
    for (const auto& r : rs) out += record(r);
    return out;
}

}  // namespace wext
