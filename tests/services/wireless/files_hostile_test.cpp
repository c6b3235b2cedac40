// Every hostile value in every wireless key the file writers read, for the
// access point and the station: no part of a value after a line break
// becomes a line of the file, no NUL or CR reaches it, each BSS or network
// keeps its security or is left out, the file is 0600, and no secret (of
// the setup, or the hostile value of a secret key) reaches the trace's log
// lines or command lines.
#include <gtest/gtest.h>

#include <string>

#include "files_hostile.h"
#include "files_kit.h"

namespace {

using fileskit::FilesSim;

int count_lines(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const auto& l : testkit::lines_of(text)) n += l.rfind(prefix, 0) == 0;
    return n;
}

class Hostile : public FilesSim, public testing::WithParamInterface<fileskit::Hostile> {};

TEST_P(Hostile, NothingInjectedNothingOpen) {
    const fileskit::Hostile& h = GetParam();
    // The sections and network blocks of the file without the hostile key.
    apply(h.setup);
    std::string path;
    std::string plain = fileskit::scenario_file(*this, fileskit::Scenario{"plain", {}, 0, h.station}, &path);
    int sections = count_lines(plain, "network={") + count_lines(plain, "bss=");
    for (const auto& value : fileskit::hostile_values()) {
        SCOPED_TRACE(h.key + " = " + log_safe(value));
        nvram_clear();
        clear_trace();
        apply(fileskit::kBase);
        apply(h.setup);
        nvram_set(h.key, value);
        std::string file =
            fileskit::scenario_file(*this, fileskit::Scenario{"hostile", {}, 0, h.station}, &path);
        // Each part after a line break of the value must not be a line of
        // its own, and no further section or network block may appear.  The
        // user's free text keys are the settings they may give: the filter
        // keeps those (its own tests show what it refuses).
        bool free_text =
            endswith(h.key, "_config") || endswith(h.key, "_supplicantext") || endswith(h.key, "addopt");
        size_t start = 0;
        while (!free_text && (start = value.find_first_of("\r\n", start)) != std::string::npos) {
            std::string rest = value.substr(start + 1);
            rest = rest.substr(0, rest.find_first_of("\r\n"));
            if (!rest.empty() && rest != "}" && rest != "network={") {
                EXPECT_FALSE(has_line_of(file, rest)) << file;
            }
            start++;
        }
        if (!free_text) {
            EXPECT_EQ(file.find("evil"), std::string::npos) << file;
        }
        // (The list of virtual interfaces chooses how many sections there are.)
        if (h.key != "wlan0_vifs") {
            EXPECT_LE(count_lines(file, "network={") + count_lines(file, "bss="), sections) << file;
        }
        EXPECT_EQ(file.find('\0'), std::string::npos);
        for (const auto& l : testkit::lines_of(file)) EXPECT_TRUE(l.find('\r') == std::string::npos) << l;
        if (!file.empty() && !h.marker.empty()) {
            // Every section (BSS or network block) keeps its security.
            if (h.station) {
                EXPECT_NE(file.find(h.marker), std::string::npos) << file;
            } else {
                for (const char* bss : {"wlan0", "wlan0.1"}) {
                    std::string sec = section(file, bss);
                    bool secured = false;
                    for (const auto& [k, v] : h.setup) secured = secured || k == std::string(bss) + "_akm";
                    secured = secured && h.key != std::string(bss) + "_akm";
                    if (secured && !sec.empty()) {
                        EXPECT_NE(sec.find(h.marker), std::string::npos) << bss << "\n" << file;
                    }
                }
            }
        }
        if (!file.empty()) {
            EXPECT_EQ(mode_of(path), 0600u);
        }
        std::string trace = trace_text();
        for (const auto& [k, v] : h.setup)
            if (v.size() >= 6 && (k.find("psk") != std::string::npos || k.find("key") != std::string::npos ||
                                     k.find("passwd") != std::string::npos)) {
                EXPECT_EQ(trace.find(v), std::string::npos) << k << " in the trace";
            }
        if (h.secret && value.size() >= 3) {
            std::string q = json_quote(value);
            EXPECT_EQ(trace.find(q.substr(1, q.size() - 2)), std::string::npos) << "the secret in the trace";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, Hostile, testing::ValuesIn(fileskit::hostile_keys()),
    [](const testing::TestParamInfo<fileskit::Hostile>& info) { return fileskit::test_name(info.param); });

}  // namespace
