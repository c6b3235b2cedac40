// The site survey's parser: nl80211 GET_SURVEY and GET_SCAN replies into the
// result table.  Plain byte reading, nothing of the system, so that the same
// code runs in the program, in the tests and under the fuzzer.
//
// A reply is a netlink message (16-byte header), a generic netlink header
// (4 bytes) and attributes (2-byte length including the 4-byte attribute
// header, 2-byte type, payload, padding to 4).  Every read below is checked
// against the end of its container; what does not fit is not read.
#include "wireless/survey.h"

#include <cstdio>
#include <cstring>

static_assert(sizeof(site_survey_entry) == survey::kEntrySize);
static_assert(offsetof(site_survey_entry, bssid) == 33);
static_assert(offsetof(site_survey_entry, channel) == 52);
static_assert(offsetof(site_survey_entry, frequency) == 54);
static_assert(offsetof(site_survey_entry, info) == 64);
static_assert(offsetof(site_survey_entry, enc) == 66);
static_assert(offsetof(site_survey_entry, rate) == 196);
static_assert(offsetof(site_survey_entry, dtim) == 200);
static_assert(offsetof(site_survey_entry, active) == 208);
static_assert(offsetof(site_survey_entry, busy) == 216);
static_assert(offsetof(site_survey_entry, numsta) == 224);
static_assert(offsetof(site_survey_entry, name) == 226);

namespace survey {

namespace {

// Netlink framing.
constexpr size_t kNlHdr = 16;
constexpr size_t kGenlHdr = 4;
constexpr size_t kAttrHdr = 4;
constexpr uint16_t kMinMsgType = 0x10;  // below: NOOP, ERROR, DONE, OVERRUN
constexpr uint16_t kAttrTypeMask = 0x3fff;

// nl80211 attribute numbers.
constexpr int kAttrBss = 47;
constexpr int kAttrSurveyInfo = 84;
constexpr int kBssBssid = 1;
constexpr int kBssFrequency = 2;
constexpr int kBssBeaconInterval = 4;
constexpr int kBssCapability = 5;
constexpr int kBssIes = 6;
constexpr int kBssSignalMbm = 7;
constexpr int kBssBeaconIes = 11;
constexpr int kBssMax = 20;
constexpr int kSurveyFrequency = 1;
constexpr int kSurveyNoise = 2;
constexpr int kSurveyTime = 4;
constexpr int kSurveyTimeBusy = 5;
constexpr int kSurveyMax = 12;

struct Span {
    const uint8_t* p = nullptr;
    size_t len = 0;
    bool present() const { return p != nullptr; }
};

size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Walks the attributes of [p, p + len) into table[0 .. max] (later ones of
// a type replace earlier ones; types above max are passed over).  False
// when bytes are left that do not form a whole attribute.
bool parse_attrs(const uint8_t* p, size_t len, Span* table, int max) {
    size_t pos = 0;
    while (len - pos >= kAttrHdr) {
        uint16_t alen = get16(p + pos);
        uint16_t type = get16(p + pos + 2) & kAttrTypeMask;
        if (alen < kAttrHdr || alen > len - pos) return false;
        if (type <= max) table[type] = Span{p + pos + kAttrHdr, static_cast<size_t>(alen - kAttrHdr)};
        size_t step = align4(alen);
        if (step > len - pos) step = len - pos;  // the last one's padding may be missing
        pos += step;
    }
    return pos == len;
}

// The attributes of a reply of the dump; false when it is none (too short,
// its own length past the buffer, a control message).  A top-level
// attribute that does not fit ends the walk (those before it count).
bool message_attrs(const uint8_t* p, size_t size, Span* table, int max) {
    if (size < kNlHdr + kGenlHdr) return false;
    uint32_t len = get32(p);
    uint16_t type = get16(p + 4);
    if (len < kNlHdr + kGenlHdr || len > size || type < kMinMsgType) return false;
    parse_attrs(p + kNlHdr + kGenlHdr, len - kNlHdr - kGenlHdr, table, max);
    return true;
}

bool u16_of(const Span& s, uint16_t* v) {
    if (!s.present() || s.len < 2) return false;
    *v = get16(s.p);
    return true;
}
bool u32_of(const Span& s, uint32_t* v) {
    if (!s.present() || s.len < 4) return false;
    *v = get32(s.p);
    return true;
}
bool u64_of(const Span& s, uint64_t* v) {
    if (!s.present() || s.len < 8) return false;
    *v = get64(s.p);
    return true;
}

// ---------------------------------------------------------------- enc words
// The word (which may hold blanks: "IEEE 802.1X") stands in the list
// between blanks or the ends.
bool has_word(const char* list, const char* word) {
    size_t wl = strlen(word);
    for (const char* p = strstr(list, word); p; p = strstr(p + 1, word))
        if ((p == list || p[-1] == ' ') && (p[wl] == ' ' || p[wl] == '\0')) return true;
    return false;
}

// ---------------------------------------------------------------- RSN / WPA
const uint8_t kOuiIeee[3] = {0x00, 0x0f, 0xac};
const uint8_t kOuiMs[3] = {0x00, 0x50, 0xf2};

const char* const kCiphers[14] = {"Use group cipher suite", "WEP-40", "TKIP", "", "CCMP", "WEP-104",
    "AES-128-CMAC", "NO-GROUP", "GCMP-128", "GCMP-256", "CCMP-256", "AES-128-GMAC", "AES-256-GMAC",
    "AES-256-CMAC"};

// The name of the 4-byte cipher suite at p ("" when it has none).
const char* cipher_name(const uint8_t* p) {
    if (memcmp(p, kOuiIeee, 3) == 0 && p[3] <= 13) return kCiphers[p[3]];
    if (memcmp(p, kOuiMs, 3) == 0 && p[3] <= 5) return kCiphers[p[3]];
    return "";
}

const char* akm_name(uint8_t type, bool rsn) {
    switch (type) {
    case 1:
        return rsn ? "EAP/WPA2" : "EAP/WPA";
    case 2:
        return rsn ? "PSK2" : "PSK";
    case 3:
        return "FT/EAP";
    case 4:
        return "FT/PSK";
    case 5:
        return "EAP/SHA-256";
    case 6:
        return "PSK/SHA-256";
    case 7:
        return "TDLS/TPK";
    case 8:
        return "SAE/PSK3";
    case 9:
        return "FT/SAE";
    case 11:
        return "EAP/SUITE-B";
    case 12:
        return "EAP/SUITE-B-192";
    case 14:
        return "FILS/SHA256";
    case 15:
        return "FILS/SHA384";
    case 16:
        return "FT-FILS/SHA256";
    case 17:
        return "FT-FILS/SHA384";
    case 18:
        return "OWE";
    default:
        return "";
    }
}

// An RSN element's data (version first), or a WPA element's after its OUI
// and type.  Each count is checked against what remains before a suite of
// it is read.
void read_rsn(const uint8_t* p, size_t len, const char* defcipher, bool rsn, site_survey_entry* e) {
    if (len < 6) {
        add_word(e, defcipher);
        return;
    }
    size_t pos = 2;  // the version
    add_word(e, cipher_name(p + pos));
    pos += 4;
    if (len - pos < 2) return;
    // Counts are little-endian, whatever the host's order.
    size_t count = static_cast<size_t>(p[pos]) | static_cast<size_t>(p[pos + 1]) << 8;
    pos += 2;
    if (count > (len - pos) / 4) return;
    for (size_t i = 0; i < count; i++, pos += 4) add_word(e, cipher_name(p + pos));
    if (len - pos < 2) {
        add_word(e, "IEEE 802.1X");
        return;
    }
    count = static_cast<size_t>(p[pos]) | static_cast<size_t>(p[pos + 1]) << 8;
    pos += 2;
    if (count > (len - pos) / 4) return;
    for (size_t i = 0; i < count; i++, pos += 4)
        if (memcmp(p + pos, kOuiIeee, 3) == 0 || memcmp(p + pos, kOuiMs, 3) == 0)
            add_word(e, akm_name(p[pos + 3], rsn));
    if (len - pos >= 2) pos += 2;  // the capabilities
    if (len - pos >= 2) {
        size_t pmkids = static_cast<size_t>(p[pos]) | static_cast<size_t>(p[pos + 1]) << 8;
        pos += 2;
        if (pmkids > (len - pos) / 16) return;
        pos += pmkids * 16;
    }
    if (len - pos >= 4) add_word(e, cipher_name(p + pos));
}

// ---------------------------------------------------------------- elements
// Copies n bytes into a text field of size cap, cut to cap - 1 and ended.
void copy_text(char* field, size_t cap, const uint8_t* p, size_t n) {
    if (n > cap - 1) n = cap - 1;
    memset(field, 0, cap);
    memcpy(field, p, n);
}

// The HT capabilities' MCS set: 150 .. 600 for an unbroken run from MCS 0
// up to 7, 15, 23 or 31 (MCS 32 does not count as a break).
void read_mcs(const uint8_t* mcs, uint32_t* rate) {
    int last = -1;
    bool run = true;
    for (int i = 0; i <= 76; i++) {
        if (!(mcs[i / 8] & (1u << (i % 8)))) continue;
        if (i == 32) {
            run = true;
            continue;
        }
        if (i != last + 1) run = false;
        last = i;
    }
    if (!run) return;
    switch (last) {
    case 7:
        *rate = 150;
        break;
    case 15:
        *rate = 300;
        break;
    case 23:
        *rate = 450;
        break;
    case 31:
        *rate = 600;
        break;
    default:
        break;
    }
}

void read_vendor(const uint8_t* d, size_t len, site_survey_entry* e) {
    static const uint8_t kOuiBroadcom[3] = {0x00, 0x10, 0x18};
    static const uint8_t kOuiMikrotik[3] = {0x00, 0x0c, 0x42};
    static const uint8_t kOuiWfa[3] = {0x50, 0x6f, 0x9a};
    if (memcmp(d, kOuiBroadcom, 3) == 0 && d[3] == 2) {
        if (len > 4) e->numsta = d[4];
        if (len > 6 && (d[6] & 0x80)) e->info = 16;
    } else if (memcmp(d, kOuiMikrotik, 3) == 0) {
        if (len > 17 && d[17] <= 15 && len - 18 >= d[17]) copy_text(e->name, sizeof e->name, d + 18, d[17]);
        if (len > 8 && (d[8] & 0x04)) e->info = 32;
    } else if (memcmp(d, kOuiMs, 3) == 0) {
        if (d[3] == 1) read_rsn(d + 4, len - 4, "TKIP", false, e);
    } else if (memcmp(d, kOuiWfa, 3) == 0 && d[3] == 28) {
        add_word(e, "OWE");
    }
}

}  // namespace

void add_word(site_survey_entry* e, const char* word) {
    if (!*word || has_word(e->enc, word)) return;
    size_t used = strnlen(e->enc, sizeof e->enc);
    size_t need = strlen(word) + (used ? 1 : 0);
    if (used + need >= sizeof e->enc) return;
    if (used) e->enc[used++] = ' ';
    memcpy(e->enc + used, word, strlen(word) + 1);
}

ChannelSurvey::ChannelSurvey()
    : noise(kSurveyFreqs, kNoiseUnknown), active(kSurveyFreqs, 0), busy(kSurveyFreqs, 0) {}

void read_elements(const uint8_t* ies, size_t len, site_survey_entry* e, uint32_t* rate) {
    size_t pos = 0;
    while (len - pos >= 2) {
        uint8_t id = ies[pos];
        size_t el = ies[pos + 1];
        if (el > len - pos - 2) break;
        const uint8_t* d = ies + pos + 2;
        pos += 2 + el;
        switch (id) {
        case 0:  // SSID
            if (el <= 32 && !(e->info & 1)) copy_text(e->ssid, sizeof e->ssid, d, el);
            break;
        case 1:   // supported rates
        case 50:  // extended supported rates
            *rate += static_cast<uint32_t>(el);
            break;
        case 3:  // DS parameter set
            if (el == 1) e->channel = d[0];
            break;
        case 5:  // TIM
            if (el >= 4) e->dtim = d[1];
            break;
        case 45: {  // HT capabilities
            if (el != 26) break;
            e->info |= 2;
            unsigned capa = d[0] | d[1] << 8;
            if (capa & 0x02) {
                e->channel |= 0x2000;
                add_word(e, (capa & 0x40) ? "HT40SGI" : "HT40");
            } else {
                add_word(e, (capa & 0x20) ? "HT20SGI" : "HT20");
            }
            read_mcs(d + 3, rate);
            break;
        }
        case 48:  // RSN
            if (el >= 2) read_rsn(d, el, "CCMP", true, e);
            break;
        case 61:  // HT operation
            if (el != 22) break;
            e->channel |= 0x1000;
            e->info |= 2;
            if (d[1] & 0x03) e->info |= 0x0a;
            break;
        case 114:  // mesh ID
            if (el > 32) break;
            e->info |= 1;
            copy_text(e->ssid, sizeof e->ssid, d, el);
            break;
        case 133:  // device information: name at 10 (15 bytes), stations at 26
            if (el >= 25) copy_text(e->name, sizeof e->name, d + 10, 15);
            if (el >= 28) e->numsta = static_cast<int16_t>(d[26] << 8 | d[27]);
            break;
        case 191: {  // VHT capabilities
            if (el < 12) break;
            e->info |= 4;
            uint32_t capa = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
            switch ((capa >> 2) & 3) {
            case 0:
                add_word(e, (capa & 0x20) ? "VHT80SGI" : "VHT80");
                break;
            case 1:
                add_word(e, (capa & 0x40) ? "VHT160SGI" : "VHT160");
                e->channel |= 0x1100;
                break;
            case 2:
                add_word(e, "VHT160");
                add_word(e, "VHT80+80");
                e->channel |= 0x1200;
                break;
            default:
                break;
            }
            break;
        }
        case 192:  // VHT operation
            if (el < 5) break;
            e->channel |= 0x1000;
            if (d[0] == 1) e->channel |= 0x1100;
            else if (d[0] == 2 || d[0] == 3) e->channel |= 0x0200;
            e->info |= 4;
            break;
        case 221:  // vendor specific
            if (el > 3) read_vendor(d, el, e);
            break;
        default:
            break;
        }
    }
}

bool read_survey_reply(const std::string& msg, ChannelSurvey* tables) {
    return read_survey_reply(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), tables);
}

bool read_survey_reply(const uint8_t* msg, size_t size, ChannelSurvey* tables) {
    Span top[kAttrSurveyInfo + 1];
    if (!message_attrs(msg, size, top, kAttrSurveyInfo)) return false;
    const Span& info = top[kAttrSurveyInfo];
    if (!info.present()) return false;
    Span in[kSurveyMax + 1];
    if (!parse_attrs(info.p, info.len, in, kSurveyMax)) return false;
    uint32_t freq = 0;
    if (!u32_of(in[kSurveyFrequency], &freq) || freq >= static_cast<uint32_t>(kSurveyFreqs)) return false;
    tables->noise[freq] = in[kSurveyNoise].present() && in[kSurveyNoise].len >= 1
                              ? static_cast<int8_t>(in[kSurveyNoise].p[0])
                              : kNoiseUnknown;
    uint64_t active = 0, busy = 0;
    if (u64_of(in[kSurveyTime], &active) && u64_of(in[kSurveyTimeBusy], &busy)) {
        tables->active[freq] = active;
        tables->busy[freq] = busy;
    } else {
        tables->active[freq] = 0;
        tables->busy[freq] = 0;
    }
    return true;
}

bool read_scan_reply(
    const std::string& msg, const ChannelSurvey& tables, site_survey_entry* e, std::string* why) {
    return read_scan_reply(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), tables, e, why);
}

bool read_scan_reply(
    const uint8_t* msg, size_t size, const ChannelSurvey& tables, site_survey_entry* e, std::string* why) {
    why->clear();
    memset(e, 0, sizeof *e);
    e->numsta = -1;
    Span top[kAttrBss + 1];
    if (!message_attrs(msg, size, top, kAttrBss)) return false;
    const Span& bss = top[kAttrBss];
    if (!bss.present()) {
        *why = "bss info missing!";
        return false;
    }
    Span in[kBssMax + 1];
    if (!parse_attrs(bss.p, bss.len, in, kBssMax)) {
        *why = "failed to parse nested attributes!";
        return false;
    }
    if (!in[kBssBssid].present() || in[kBssBssid].len < 6) return false;
    uint32_t freq = 0;
    // A BSS without a frequency would end the table for the readers.
    if (!u32_of(in[kBssFrequency], &freq) || freq == 0 || freq > 0xffff) return false;
    const uint8_t* m = in[kBssBssid].p;
    snprintf(e->bssid, sizeof e->bssid, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    e->frequency = static_cast<uint16_t>(freq);
    u16_of(in[kBssBeaconInterval], &e->beacon);
    u16_of(in[kBssCapability], &e->capability);
    uint32_t mbm = 0;
    if (u32_of(in[kBssSignalMbm], &mbm)) e->rssi = static_cast<int16_t>(static_cast<int32_t>(mbm) / 100);
    uint32_t rate = 0;
    const Span& ies = in[kBssIes].present() ? in[kBssIes] : in[kBssBeaconIes];
    if (ies.present()) read_elements(ies.p, ies.len, e, &rate);
    e->rate = rate;
    if (freq < static_cast<uint32_t>(kSurveyFreqs)) {
        e->noise = static_cast<int16_t>(tables.noise[freq]);
        e->active = tables.active[freq];
        e->busy = tables.busy[freq];
    }
    return true;
}

std::vector<site_survey_entry> build_table(const std::vector<std::string>& survey_replies,
    const std::vector<std::string>& scan_replies, int (*chan_of)(int freq), std::string* notes) {
    ChannelSurvey tables;
    for (const auto& msg : survey_replies) read_survey_reply(msg, &tables);
    std::vector<site_survey_entry> table(kMaxEntries);
    for (auto& e : table) memset(&e, 0, sizeof e);
    int n = 0;
    for (const auto& msg : scan_replies) {
        if (n >= kMaxEntries) break;
        std::string why;
        if (!read_scan_reply(msg, tables, &table[n], &why)) {
            memset(&table[n], 0, sizeof table[n]);
            if (!why.empty()) *notes += why + "\n";
            continue;
        }
        site_survey_entry& e = table[n];
        if ((e.channel & 0xff) == 0 && chan_of)
            e.channel |= static_cast<uint16_t>(chan_of(e.frequency) & 0xff);
        n++;
    }
    // Unused entries are all zero, numsta included, as the readers expect.
    return table;
}

std::string to_bytes(const std::vector<site_survey_entry>& table) {
    std::string out(kFileSize, '\0');
    size_t n = table.size() < static_cast<size_t>(kMaxEntries) ? table.size() : kMaxEntries;
    if (n) memcpy(out.data(), table.data(), n * kEntrySize);
    return out;
}

std::vector<site_survey_entry> from_bytes(const std::string& bytes) {
    std::vector<site_survey_entry> table(kMaxEntries);
    for (auto& e : table) memset(&e, 0, sizeof e);
    size_t n = bytes.size() / kEntrySize;
    if (n > static_cast<size_t>(kMaxEntries)) n = kMaxEntries;
    if (n) memcpy(table.data(), bytes.data(), n * kEntrySize);
    for (auto& e : table) {
        // Text fields as the file has them may lack their end.
        e.ssid[sizeof e.ssid - 1] = '\0';
        e.bssid[sizeof e.bssid - 1] = '\0';
        e.enc[sizeof e.enc - 1] = '\0';
        e.name[sizeof e.name - 1] = '\0';
    }
    return table;
}

std::string printable(const char* text, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && text[i]; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[5];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

unsigned long long quality(const site_survey_entry& e) {
    unsigned long long active = e.active, busy = e.busy;
    // A busy time above the active time (a driver's counters) reads as a
    // fully busy channel rather than as a wrapped number.
    if (!active) return 100;
    if (busy >= active) return 0;
    // busy * 100 without overflow: a busy time that large has an active
    // time of at least 100.
    unsigned long long pct = busy <= ~0ULL / 100 ? busy * 100 / active : busy / (active / 100);
    return 100 - (pct < 100 ? pct : 100);
}

std::string entry_line(int i, const site_survey_entry& e) {
    std::string ssid = e.ssid[0] ? printable(e.ssid, sizeof e.ssid) : "hidden";
    unsigned long long active = e.active, busy = e.busy;
    char buf[640];
    snprintf(buf, sizeof buf,
        "[%2d] SSID[%20s] BSSID[%s] channel[%2d/%4d] frequency[%4d] numsta[%d] rssi[%d] noise[%d] "
        "active[%llu] "
        "busy[%llu] quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%s]\n",
        i, ssid.c_str(), printable(e.bssid, sizeof e.bssid).c_str(), e.channel & 0xff, e.channel, e.frequency,
        e.numsta, e.rssi, e.noise, active, busy, quality(e), e.beacon, e.capability, e.dtim,
        static_cast<int>(e.rate), printable(e.enc, sizeof e.enc).c_str());
    return buf;
}

}  // namespace survey
