// The site survey's result table and the parser of the nl80211 replies it
// is built from (survey_parse.cpp).  The parser touches nothing of the
// system: it reads the reply messages as bytes and fills the table, so that
// tests and the fuzzer feed it replies of their own.  Every length it reads
// (netlink header, attribute, information element, the counts inside RSN
// and WPA elements, the vendor elements' fields) is checked against what
// remains of its container first: the kernel's replies carry what nearby
// access points send, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One network of /tmp/site_survey, as the web interface reads it: 248 bytes,
// numbers in the host's byte order, padding zero.
struct site_survey_entry {
    char ssid[33];   // NUL-terminated, at most 32 bytes; empty when hidden
    char bssid[18];  // "AA:BB:CC:DD:EE:FF"
    // The channel number in the low byte; flags in the upper byte: 0x10 HT
    // or VHT operation seen, 0x01 / 0x02 VHT operation width, 0x20 40 MHz.
    uint16_t channel;
    uint16_t frequency;  // MHz; 0 ends the table
    int16_t rssi;        // dBm
    int16_t noise;       // dBm
    uint16_t beacon;
    uint16_t capability;
    // 1 name from a mesh ID, 2 HT seen, 4 VHT seen, 8 HT secondary channel;
    // or exactly 16 / 32 when a vendor element sets it.
    uint16_t info;
    char enc[128];  // blank-separated words, NUL-terminated
    uint32_t rate;  // rate figure
    uint8_t dtim;
    alignas(8) uint64_t active;  // channel active time
    uint64_t busy;               // channel busy time
    int16_t numsta;              // stations announced; -1 unknown
    char name[22];               // device name announced, NUL-terminated
};

namespace survey {

constexpr size_t kEntrySize = 248;
constexpr int kMaxEntries = 256;
constexpr size_t kFileSize = kEntrySize * kMaxEntries;  // 63,488 bytes
// The channel survey covers frequencies below this (MHz).
constexpr int kSurveyFreqs = 6200;
constexpr int kNoiseUnknown = -95;

// nl80211 commands of the two dumps.
constexpr int kCmdGetScan = 32;
constexpr int kCmdGetSurvey = 50;

// The channel survey, indexed by frequency in MHz.  A frequency the survey
// did not report has noise -95 and times 0.
struct ChannelSurvey {
    ChannelSurvey();
    std::vector<int> noise;
    std::vector<uint64_t> active;
    std::vector<uint64_t> busy;
};

// Reads one GET_SURVEY reply into the tables.  False when it was passed over
// (not a reply of the dump, no survey info, a nested attribute that does not
// fit, no frequency, a frequency of 6200 MHz or above).
bool read_survey_reply(const std::string& msg, ChannelSurvey* tables);
bool read_survey_reply(const uint8_t* msg, size_t size, ChannelSurvey* tables);

// Reads one GET_SCAN reply (one BSS) into e, which is cleared first.  False
// when the BSS was passed over; *why then says why ("" for a reply that is
// passed over silently: not a BSS reply, no BSSID, no frequency).
bool read_scan_reply(
    const std::string& msg, const ChannelSurvey& tables, site_survey_entry* e, std::string* why);
bool read_scan_reply(
    const uint8_t* msg, size_t size, const ChannelSurvey& tables, site_survey_entry* e, std::string* why);

// The information elements of one BSS into e; *rate is the rate figure
// (the accumulated length of the rate elements, or what the HT MCS set
// gives).
void read_elements(const uint8_t* ies, size_t len, site_survey_entry* e, uint32_t* rate);

// The whole table from the replies of the two dumps: 256 entries, the
// unused ones zero.  chan_of gives the channel number of a frequency for a
// BSS whose elements named none.  Messages for the log (BSSes passed over)
// go to *notes, one a line.
std::vector<site_survey_entry> build_table(const std::vector<std::string>& survey_replies,
    const std::vector<std::string>& scan_replies, int (*chan_of)(int freq), std::string* notes);

// The table as the file holds it (kFileSize bytes), and back.  from_bytes
// takes at most 256 entries and leaves the rest zero.
std::string to_bytes(const std::vector<site_survey_entry>& table);
std::vector<site_survey_entry> from_bytes(const std::string& bytes);

// The text line of entry i (index from 0): non-printable bytes of the SSID
// shown as \xNN (and "\" as "\\"), an empty SSID as "hidden".
std::string entry_line(int i, const site_survey_entry& e);
// The SSID made printable as in the line.
std::string printable(const char* text, size_t max);

}  // namespace survey
