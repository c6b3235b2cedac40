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
#include <cstring>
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

// Host-order numbers of a byte buffer (the kernel's replies and the older
// driver's records are in the host's order), read without alignment.
inline uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint64_t get64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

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

// ---------------------------------------------------------------- older driver
// The older (wireless-extensions) driver hands its scan results out through
// its private request 35321 into a buffer of 24,576 bytes: records one
// after another, each as long as its first field says.  Fields are in the
// host's byte order (the board's driver writes them so: little-endian):
//
//   offset size
//     0     2   record length, a multiple of 4, the fixed part included
//     2     2   frequency (MHz)
//     4     4   channel flags (not read)
//     8     1   noise (the byte; 0 when the driver has no figure)
//     9     1   rssi: signal to noise (dB)
//    10     2   beacon interval
//    12     2   capability
//    14     2   ERP (not read)
//    16     6   BSSID
//    22     1   rate count (at most 15)
//    23    15   rates, 500 kbit/s units, bit 7 "basic"
//    38     1   SSID length (at most 32)
//    39     1   padding
//    40     2   length of the information elements
//    42     6   padding
//    48     8   channel active time
//    56     8   channel busy time
//    64         SSID bytes, then the information elements, then padding
//               up to the record length
//
// Every length is checked before it is used: a record length below the
// fixed part, past the buffer or not a multiple of 4 ends the walk (the
// next record cannot be found); an SSID longer than 32 bytes, or an SSID
// and elements that do not fit the record, pass that record over.
constexpr unsigned kLegacyScanRequest = 35321;
constexpr size_t kLegacyScanBuffer = 24576;
constexpr size_t kLegacyRecordHeader = 64;

// One record's entry from its fixed part, SSID and elements: channel =
// chan_of(frequency), noise = byte - 256 (-95 for 0), rssi = snr + noise,
// rate = the highest of its rates in Mbit/s, numsta -1.  False (and *why
// set) when the record is passed over.  rec holds len bytes, the record
// length already checked against the buffer.
bool read_legacy_record(
    const uint8_t* rec, size_t len, int (*chan_of)(int freq), site_survey_entry* e, std::string* why);
// The enc words of the older driver's scan: element 48 (RSN) "WPA2"; vendor
// elements 00:50:f2 type 1 "WPA", 00:0f:ac type 1 "WPA2", 00:50:f2 type 2
// "WME", 00:03:7f type 1 "ATH", 00:0c:42 type 0 "MTIK".
void read_legacy_elements(const uint8_t* ies, size_t len, site_survey_entry* e);
// The whole table from the request's bytes: 256 entries, the unused ones
// zero; records passed over are said in *notes, one a line.
std::vector<site_survey_entry> legacy_table(
    const uint8_t* buf, size_t size, int (*chan_of)(int freq), std::string* notes);
std::vector<site_survey_entry> legacy_table(
    const std::string& bytes, int (*chan_of)(int freq), std::string* notes);
// The older driver's text line (no stations, the channel number only).
std::string legacy_entry_line(int i, const site_survey_entry& e);

// The table as the file holds it (kFileSize bytes), and back.  from_bytes
// takes at most 256 entries and leaves the rest zero.
std::string to_bytes(const std::vector<site_survey_entry>& table);
std::vector<site_survey_entry> from_bytes(const std::string& bytes);

// Adds an enc word once (matched whole, blanks included); a word that would
// not fit the field is left out whole.
void add_word(site_survey_entry* e, const char* word);

// The text line of entry i (index from 0): non-printable bytes of the SSID
// shown as \xNN (and "\" as "\\"), an empty SSID as "hidden".
std::string entry_line(int i, const site_survey_entry& e);
// The channel's quality in the line: 100 - busy * 100 / active, 100 without
// an active time, 0 when the busy time is not below the active time.
unsigned long long quality(const site_survey_entry& e);
// The SSID made printable as in the line.
std::string printable(const char* text, size_t max);

}  // namespace survey
