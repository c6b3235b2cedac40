// Builds nl80211 reply messages for fixtures, as the kernel sends them: a
// netlink header (16 bytes, host order), a generic netlink header (command,
// version, reserved) and attributes (length, type, payload, padding to 4),
// nested ones included.  Also the 802.11 information elements the scan
// results carry, and the replies of the two survey dumps and of the wiphy
// dump.  Lengths can be overridden to build truncated and oversized parts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nlmsg {

constexpr uint16_t kFamily = 0x1c;  // what the kernel gave nl80211 here
constexpr uint16_t kNested = 0x8000;

class Msg {
public:
    explicit Msg(uint8_t cmd, uint16_t type = kFamily) {
        buf_.assign(16, '\0');
        put16(4, type);
        put16(6, 0x2);  // NLM_F_MULTI
        buf_ += static_cast<char>(cmd);
        buf_ += '\x01';  // version
        buf_ += std::string(2, '\0');
    }
    Msg& bytes(uint16_t type, const std::string& data) {
        size_t at = buf_.size();
        buf_ += std::string(4, '\0');
        put16(at, static_cast<uint16_t>(4 + data.size()));
        put16(at + 2, type);
        buf_ += data;
        pad();
        return *this;
    }
    Msg& u8(uint16_t type, uint8_t v) { return bytes(type, std::string(1, static_cast<char>(v))); }
    Msg& u16(uint16_t type, uint16_t v) { return bytes(type, raw(&v, 2)); }
    Msg& u32(uint16_t type, uint32_t v) { return bytes(type, raw(&v, 4)); }
    Msg& u64(uint16_t type, uint64_t v) { return bytes(type, raw(&v, 8)); }
    Msg& flag(uint16_t type) { return bytes(type, ""); }
    Msg& nest(uint16_t type) {
        open_.push_back(buf_.size());
        buf_ += std::string(4, '\0');
        put16(open_.back() + 2, type | kNested);
        return *this;
    }
    Msg& end() {
        size_t at = open_.back();
        open_.pop_back();
        put16(at, static_cast<uint16_t>(buf_.size() - at));
        return *this;
    }
    // An attribute header claiming `claimed` bytes over `data` (a truncated
    // or oversized attribute).
    Msg& lying(uint16_t type, uint16_t claimed, const std::string& data) {
        size_t at = buf_.size();
        buf_ += std::string(4, '\0');
        put16(at, claimed);
        put16(at + 2, type);
        buf_ += data;
        return *this;
    }
    // The message with its length filled in (or `len` when given).
    std::string done(uint32_t len = 0) const {
        std::string out = buf_;
        uint32_t l = len ? len : static_cast<uint32_t>(out.size());
        memcpy(out.data(), &l, 4);
        return out;
    }

    static std::string raw(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

private:
    void put16(size_t at, uint16_t v) { memcpy(buf_.data() + at, &v, 2); }
    void pad() {
        while (buf_.size() % 4) buf_ += '\0';
    }
    std::string buf_;
    std::vector<size_t> open_;
};

// ---------------------------------------------------------------- elements
inline std::string ie(uint8_t id, const std::string& data) {
    return std::string(1, static_cast<char>(id)) + static_cast<char>(data.size()) + data;
}
// Bytes from hex digits; blanks between them are for the reader.
inline std::string hex(const char* h) {
    std::string out;
    int hi = -1;
    for (const char* p = h; *p; p++) {
        if (*p == ' ') continue;
        int v = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out += static_cast<char>(hi << 4 | v);
            hi = -1;
        }
    }
    return out;
}
inline std::string ssid(const std::string& name) { return ie(0, name); }
inline std::string rates(int n) { return ie(1, std::string(n, '\x82')); }
inline std::string ds(int channel) { return ie(3, std::string(1, static_cast<char>(channel))); }
inline std::string tim(int dtim) { return ie(5, std::string{0, static_cast<char>(dtim), 0, 0}); }
// HT capabilities with the capability field and the MCS indexes set.
inline std::string ht_capa(uint16_t capa, std::vector<int> mcs) {
    std::string d(26, '\0');
    d[0] = static_cast<char>(capa & 0xff);
    d[1] = static_cast<char>(capa >> 8);
    for (int i : mcs) d[3 + i / 8] = static_cast<char>(d[3 + i / 8] | (1 << (i % 8)));
    return ie(45, d);
}
inline std::string ht_oper(int primary, int second_offset) {
    std::string d(22, '\0');
    d[0] = static_cast<char>(primary);
    d[1] = static_cast<char>(second_offset);
    return ie(61, d);
}
inline std::string vht_capa(uint32_t capa) {
    std::string d(12, '\0');
    for (int i = 0; i < 4; i++) d[i] = static_cast<char>(capa >> (8 * i));
    return ie(191, d);
}
inline std::string vht_oper(int width) { return ie(192, std::string{static_cast<char>(width), 42, 0, 0, 0}); }
// RSN: group CCMP, pairwise CCMP, AKM PSK and SAE, capabilities.
inline std::string rsn_ccmp_psk_sae() {
    return ie(48, hex("0100 000fac04 0100 000fac04 0200 000fac02 000fac08 0000"));
}
// WPA: group TKIP, pairwise TKIP, AKM PSK.
inline std::string wpa_tkip_psk() {
    return ie(221, hex("0050f201 0100 0050f202 0100 0050f202 0100 0050f202"));
}

// ---------------------------------------------------------------- replies
// nl80211 numbers the fixtures use.
enum : uint16_t {
    ATTR_IFINDEX = 3,
    ATTR_BSS = 47,
    ATTR_SURVEY_INFO = 84,
    BSS_BSSID = 1,
    BSS_FREQUENCY = 2,
    BSS_BEACON_INTERVAL = 4,
    BSS_CAPABILITY = 5,
    BSS_IES = 6,
    BSS_SIGNAL_MBM = 7,
    BSS_BEACON_IES = 11,
    SURVEY_FREQUENCY = 1,
    SURVEY_NOISE = 2,
    SURVEY_TIME = 4,
    SURVEY_TIME_BUSY = 5,
};
constexpr uint8_t kCmdNewScanResults = 34;
constexpr uint8_t kCmdNewSurveyResults = 51;

struct Bss {
    std::string mac = hex("02aabbccdd01");
    uint32_t freq = 2412;
    int32_t mbm = -5500;
    uint16_t beacon = 100;
    uint16_t capa = 0x0411;
    std::string ies;
    bool beacon_ies = false;  // the elements as beacon IEs only
};
inline std::string scan_reply(const Bss& b, uint32_t ifindex = 5) {
    Msg m(kCmdNewScanResults);
    m.u32(ATTR_IFINDEX, ifindex).nest(ATTR_BSS);
    m.bytes(BSS_BSSID, b.mac).u32(BSS_FREQUENCY, b.freq).u16(BSS_BEACON_INTERVAL, b.beacon);
    m.u16(BSS_CAPABILITY, b.capa).u32(BSS_SIGNAL_MBM, static_cast<uint32_t>(b.mbm));
    m.bytes(b.beacon_ies ? BSS_BEACON_IES : BSS_IES, b.ies);
    m.end();
    return m.done();
}
inline std::string survey_reply(uint32_t freq, int noise, uint64_t active, uint64_t busy) {
    Msg m(kCmdNewSurveyResults);
    m.u32(ATTR_IFINDEX, 5).nest(ATTR_SURVEY_INFO).u32(SURVEY_FREQUENCY, freq);
    m.u8(SURVEY_NOISE, static_cast<uint8_t>(static_cast<int8_t>(noise)));
    m.u64(SURVEY_TIME, active).u64(SURVEY_TIME_BUSY, busy).end();
    return m.done();
}
inline std::string done_message() {
    std::string d(20, '\0');
    uint32_t len = 20;
    uint16_t type = 3;  // NLMSG_DONE
    memcpy(d.data(), &len, 4);
    memcpy(d.data() + 4, &type, 2);
    return d;
}
// Messages one after another, as a simulation's .sim/nl80211 file holds them.
inline std::string joined(const std::vector<std::string>& msgs) {
    std::string out;
    for (const auto& m : msgs) {
        out += m;
        while (out.size() % 4) out += '\0';
    }
    return out;
}

}  // namespace nlmsg
