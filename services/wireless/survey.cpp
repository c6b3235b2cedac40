// site_survey: scans for the networks around one radio and leaves them in
// /tmp/site_survey, the table of 256 entries the web interface reads, with
// one text line per network on standard error.  A mac80211 radio is asked
// over nl80211 (the channel survey, then the scan results; the parser is in
// survey_parse.cpp); a radio of the older driver through its own scan and
// private request (legacy_scan.cpp).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wireless/survey.h"
#include "wireless/wireless.h"
#include "services.h"

namespace {

constexpr const char* kResultFile = "/tmp/site_survey";

// Writes the table whole, reads it back and prints what the file holds, so
// that the lines show what the web interface will read.
int write_and_print(
    const std::vector<site_survey_entry>& table, std::string (*line_of)(int, const site_survey_entry&)) {
    if (write_file_logged("site_survey", kResultFile, survey::to_bytes(table), 0644) != 0) return 1;
    std::string bytes;
    if (!sys_read_file(kResultFile, &bytes) || bytes.size() != survey::kFileSize) {
        kx_loginfo("site_survey", "cannot read back %s\n", kResultFile);
        return 1;
    }
    auto back = survey::from_bytes(bytes);
    for (int i = 0; i < survey::kMaxEntries && back[i].frequency != 0; i++)
        fputs(line_of(i, back[i]).c_str(), stderr);
    return 0;
}

int site_survey_nl80211(const std::string& ifname) {
    // A fresh scan first; its own listing is not wanted.
    eval_va_silence("iw", "dev", ifname, "scan");
    std::vector<std::string> surveys, scans;
    if (sys_nl80211_dump(survey::kCmdGetSurvey, ifname, &surveys) != 0) {
        // Without the survey every network gets noise -95 and no times.
        kx_loginfo("site_survey", "%s: no channel survey: %s\n", ifname.c_str(), strerror(errno));
        surveys.clear();
    }
    int status = 0;
    if (sys_nl80211_dump(survey::kCmdGetScan, ifname, &scans) != 0) {
        kx_loginfo("site_survey", "%s: no scan results: %s\n", ifname.c_str(), strerror(errno));
        scans.clear();
        status = 1;
    }
    std::string notes;
    auto table = survey::build_table(surveys, scans, ieee80211_mhz2ieee, &notes);
    fputs(notes.c_str(), stderr);
    if (write_and_print(table, survey::entry_line) != 0) return 1;
    return status;
}

// The older driver's scan: iwlist starts it, the driver's private request
// hands out the results (records described in survey.h).  No results, or
// fewer bytes than one record, leave no file.
int site_survey_legacy(const std::string& ifname) {
    eval_va_silence("iwlist", ifname, "scan");
    std::string bytes;
    if (sys_wext_private(ifname, survey::kLegacyScanRequest, survey::kLegacyScanBuffer, &bytes) != 0) {
        int err = errno;
        fputs("unable to get scan results\n", stderr);
        kx_loginfo("site_survey", "%s: no scan results: %s\n", ifname.c_str(), strerror(err));
        return 1;
    }
    if (bytes.size() < survey::kLegacyRecordHeader) {
        fputs("unable to get scan results\n", stderr);
        kx_loginfo("site_survey", "%s: %zu bytes of scan results, less than one record\n", ifname.c_str(),
            bytes.size());
        return 1;
    }
    std::string notes;
    auto table = survey::legacy_table(bytes, ieee80211_mhz2ieee, &notes);
    for (size_t at = 0; at < notes.size();) {
        size_t nl = notes.find('\n', at);
        if (nl == std::string::npos) nl = notes.size();
        kx_loginfo("site_survey", "%s: %s\n", ifname.c_str(), notes.substr(at, nl - at).c_str());
        at = nl + 1;
    }
    return write_and_print(table, survey::legacy_entry_line);
}

}  // namespace

int site_survey_main(int argc, char** argv) {
    sys_unlink(kResultFile);
    std::string display = nvram_safe_get("wifi_display");
    if (!valid_ifname(display)) {
        kx_loginfo("site_survey", "wifi_display: %s is not an interface name\n", log_safe(display).c_str());
        return 1;
    }
    if (!is_mac80211(display)) return site_survey_legacy(display);
    std::string ifname = argc > 1 && argv[1] ? argv[1] : display;
    if (!valid_ifname(ifname)) {
        kx_loginfo("site_survey", "%s is not an interface name\n", log_safe(ifname).c_str());
        return 1;
    }
    return site_survey_nl80211(ifname);
}
