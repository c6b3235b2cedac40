// The older driver's scan results (its private request's buffer) into the
// site survey's table.  Plain byte reading, nothing of the system; the
// record layout is described in survey.h.  The records carry what nearby
// access points send: every length is checked against the record and the
// buffer before a byte behind it is read.
#include <cstdio>
#include <cstring>

#include "wireless/survey.h"

namespace survey {

namespace {

// Offsets in a record.
constexpr size_t kLen = 0;
// Frequency, beacon interval, capability and element length are read as 16-bit values, so each
// takes two bytes from its offset.
constexpr size_t kFreq = 2;
constexpr size_t kNoise = 8;
constexpr size_t kSnr = 9;
constexpr size_t kBeacon = 10;
constexpr size_t kCapability = 12;
constexpr size_t kBssid = 16;
constexpr size_t kRateCount = 22;
constexpr size_t kRates = 23;
// Rates start at 23, so 15 of them end at byte 37, just before the SSID length at 38. A larger
// limit would read that length as a rate.
constexpr size_t kMaxRates = 15;
constexpr size_t kSsidLen = 38;
constexpr size_t kIeLen = 40;
constexpr size_t kActive = 48;
// The last fixed field: eight bytes from 56, so kLegacyRecordHeader must be at least 64 for the
// reads to stay inside a checked record.
constexpr size_t kBusy = 56;
constexpr size_t kMaxSsid = 32;

// One vendor element to recognise: the first three bytes of its body and the type byte after them
// select the word.
struct VendorWord {
    uint8_t oui[3];
    uint8_t type;
    const char* word;
};
const VendorWord kVendorWords[] = {
    {{0x00, 0x50, 0xf2}, 1, "WPA"},
    {{0x00, 0x0f, 0xac}, 1, "WPA2"},
    {{0x00, 0x50, 0xf2}, 2, "WME"},
    {{0x00, 0x03, 0x7f}, 1, "ATH"},
    {{0x00, 0x0c, 0x42}, 0, "MTIK"},
};

}  // namespace

// Walks the elements (id, length, body) and adds a word for each one it knows. Words found before
// a broken element are kept.
void read_legacy_elements(const uint8_t* ies, size_t len, site_survey_entry* e) {
    size_t pos = 0;
    while (len - pos >= 2) {
        uint8_t id = ies[pos];
        size_t el = ies[pos + 1];
        // With 4 bytes left and a length of 3, only 2 belong to the body, so the walk stops. This
        // also keeps pos at or below len, without which the unsigned len - pos would wrap.
        if (el > len - pos - 2) break;
        const uint8_t* d = ies + pos + 2;
        pos += 2 + el;
        if (id == 48) {
            add_word(e, "WPA2");
        } else if (id == 221 && el >= 4) {
            for (const auto& v : kVendorWords)
                if (memcmp(d, v.oui, 3) == 0 && d[3] == v.type) add_word(e, v.word);
        }
    }
}

bool read_legacy_record(
    const uint8_t* rec, size_t len, int (*chan_of)(int freq), site_survey_entry* e, std::string* why) {
    why->clear();
    memset(e, 0, sizeof *e);
    // -1 is set before the checks, so a refused record leaves the entry not quite zero;
    // legacy_table clears it again.
    e->numsta = -1;
    if (len < kLegacyRecordHeader) {
        *why = "shorter than a record";
        return false;
    }
    size_t ssid_len = rec[kSsidLen];
    size_t ie_len = get16(rec + kIeLen);
    if (ssid_len > kMaxSsid) {
        *why = "SSID length " + std::to_string(ssid_len) + " above 32";
        return false;
    }
    // The subtraction cannot wrap, since len was checked against the header above.
    if (ssid_len + ie_len > len - kLegacyRecordHeader) {
        *why = "SSID and elements (" + std::to_string(ssid_len) + " + " + std::to_string(ie_len) +
               " bytes) past the record of " + std::to_string(len);
        return false;
    }
    uint16_t freq = get16(rec + kFreq);
    // An entry of frequency 0 would end the table for the readers.
    if (freq == 0) {
        *why = "no frequency";
        return false;
    }
    e->frequency = freq;
    // Without a lookup function, or when its result does not fit 16 bits, the channel is 0 and the
    // entry is still kept.
    int chan = chan_of ? chan_of(freq) : 0;
    e->channel = static_cast<uint16_t>(chan > 0 && chan <= 0xffff ? chan : 0);
    // The byte holds a negative value plus 256: 161 gives -95. With a signal-to-noise byte of 40
    // the rssi is then -55.
    int noise = rec[kNoise] ? static_cast<int>(rec[kNoise]) - 256 : kNoiseUnknown;
    e->noise = static_cast<int16_t>(noise);
    e->rssi = static_cast<int16_t>(static_cast<int>(rec[kSnr]) + noise);
    e->beacon = get16(rec + kBeacon);
    e->capability = get16(rec + kCapability);
    const uint8_t* m = rec + kBssid;
    snprintf(e->bssid, sizeof e->bssid, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    size_t nrates = rec[kRateCount] < kMaxRates ? rec[kRateCount] : kMaxRates;
    unsigned best = 0;
    // The top bit is a flag and not part of the rate. The rest counts half Mbit/s: 0x96 gives 22,
    // so 11 Mbit/s; 11 gives 5, as the half is cut off.
    for (size_t i = 0; i < nrates; i++)
        if ((rec[kRates + i] & 0x7fu) > best) best = rec[kRates + i] & 0x7fu;
    e->rate = best / 2;
    e->active = get64(rec + kActive);
    e->busy = get64(rec + kBusy);
    const uint8_t* ssid = rec + kLegacyRecordHeader;
    // Leaves at least one byte of the cleared field at zero, so the name stays terminated.
    size_t n = ssid_len < sizeof e->ssid - 1 ? ssid_len : sizeof e->ssid - 1;
    memcpy(e->ssid, ssid, n);
    // Starts after the full SSID length, not after the n bytes copied.
    read_legacy_elements(ssid + ssid_len, ie_len, e);
    return true;
}

std::vector<site_survey_entry> legacy_table(
    const std::string& bytes, int (*chan_of)(int freq), std::string* notes) {
    return legacy_table(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), chan_of, notes);
}

std::vector<site_survey_entry> legacy_table(
    const uint8_t* buf, size_t size, int (*chan_of)(int freq), std::string* notes) {
    // The table has its full size even for an empty buffer. The first entry of frequency 0 marks
    // the end, so unused entries must be zero.
    std::vector<site_survey_entry> table(kMaxEntries);
    for (auto& e : table) memset(&e, 0, sizeof e);
    int n = 0;
    size_t pos = 0;
    // A rest shorter than a header ends the walk without a note. pos cannot pass size, because
    // each len is checked against what is left.
    while (size - pos >= kLegacyRecordHeader) {
        size_t len = get16(buf + pos + kLen);
        // A length that does not step to a next record ends the walk:
        // nothing after it can be found (and a length of 0 would never move).
        if (len < kLegacyRecordHeader || len > size - pos || len % 4 != 0) {
            *notes += "scan result at " + std::to_string(pos) + ": record length " + std::to_string(len) +
                      " does not fit the " + std::to_string(size - pos) + " bytes left\n";
            return table;
        }
        // Must come before table[n] is used; n can equal the size of the table here.
        if (n >= kMaxEntries) {
            *notes += "more than " + std::to_string(kMaxEntries) + " scan results: the rest passed over\n";
            return table;
        }
        std::string why;
        if (read_legacy_record(buf + pos, len, chan_of, &table[n], &why)) {
            n++;
        } else {
            // n does not move, so the next good record takes this place and the table has no gap
            // that would end it early.
            memset(&table[n], 0, sizeof table[n]);
            *notes += "scan result at " + std::to_string(pos) + " passed over: " + why + "\n";
        }
        pos += len;
    }
    return table;
}

std::string legacy_entry_line(int i, const site_survey_entry& e) {
    // An empty name is shown as "hidden".
    std::string ssid = e.ssid[0] ? printable(e.ssid, sizeof e.ssid) : "hidden";
    char buf[640];
    // snprintf cuts a line that is too long and still terminates it. The printable() temporaries
    // live until the call is over, so their c_str() pointers hold.
    snprintf(buf, sizeof buf,
        "[%2d] SSID[%20s] BSSID[%s] channel[%2d] frequency[%4d] rssi[%d] noise[%d] active[%llu] busy[%llu] "
        "quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%s]\n",
        i, ssid.c_str(), printable(e.bssid, sizeof e.bssid).c_str(), e.channel, e.frequency, e.rssi, e.noise,
        static_cast<unsigned long long>(e.active), static_cast<unsigned long long>(e.busy), quality(e),
        e.beacon, e.capability, e.dtim, static_cast<int>(e.rate), printable(e.enc, sizeof e.enc).c_str());
    return buf;
}

}  // namespace survey
