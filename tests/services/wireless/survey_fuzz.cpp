// Fuzz target of the site survey's parser (libFuzzer): the input is taken
// as one scan reply, as one survey reply, as a run of information elements
// and as the older driver's scan records, each in a buffer exactly as long as the input, so that any read
// past it is seen by the address sanitizer.  Built with -DSURVEY_FUZZ_SEEDS
// it is instead a program that writes a seed corpus of well-formed replies
// into the folder it is given.
#include <cstdint>
#include <cstring>
#include <string>

#include "wireless/survey.h"

#ifndef SURVEY_FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static survey::ChannelSurvey tables;
    site_survey_entry e;
    std::string why;
    if (survey::read_scan_reply(data, size, tables, &e, &why)) {
        // Every text field ended within itself.
        if (!memchr(e.ssid, 0, sizeof e.ssid) || !memchr(e.enc, 0, sizeof e.enc) ||
            !memchr(e.name, 0, sizeof e.name) || !memchr(e.bssid, 0, sizeof e.bssid))
            __builtin_trap();
        (void)survey::entry_line(0, e);
    }
    survey::read_survey_reply(data, size, &tables);
    site_survey_entry f{};
    uint32_t rate = 0;
    survey::read_elements(data, size, &f, &rate);
    if (!memchr(f.ssid, 0, sizeof f.ssid) || !memchr(f.enc, 0, sizeof f.enc) ||
        !memchr(f.name, 0, sizeof f.name))
        __builtin_trap();
    std::string notes;
    auto table = survey::legacy_table(
        data, size, [](int freq) { return freq / 5; }, &notes);
    for (const auto& l : table) {
        if (!memchr(l.ssid, 0, sizeof l.ssid) || !memchr(l.enc, 0, sizeof l.enc) ||
            !memchr(l.bssid, 0, sizeof l.bssid))
            __builtin_trap();
        if (l.frequency) (void)survey::legacy_entry_line(0, l);
    }
    return 0;
}

#else

#include <fstream>
#include <vector>

#include "survey_nlmsg.h"
#include "wext_scan.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using namespace nlmsg;
    std::string devinfo(28, 'd');
    std::vector<std::string> seeds;
    Bss b;
    b.ies = ssid("seed") + rates(8) + ds(6) + tim(2) + ht_capa(0x62, {0, 1, 2, 3, 4, 5, 6, 7}) +
            ht_oper(6, 1) + rsn_ccmp_psk_sae() + wpa_tkip_psk() + vht_capa(0x44) + vht_oper(1) +
            ie(114, "mesh") + ie(133, devinfo) + ie(221, hex("00101802 07 00 80")) +
            ie(221, hex("000c42 0000000000 04 0000000000000000 05") + "MTik1") + ie(221, hex("506f9a1c00"));
    seeds.push_back(scan_reply(b));
    seeds.push_back(survey_reply(2437, -90, 1000, 100));
    seeds.push_back(b.ies);
    wext::Record r;
    r.ies = rsn_ccmp_psk_sae() + wpa_tkip_psk() + ie(221, hex("00037f0101"));
    wext::Record hidden;
    hidden.ssid = "";
    seeds.push_back(wext::records({r, hidden}));
    for (size_t i = 0; i < seeds.size(); i++) {
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i), std::ios::binary);
        out << seeds[i];
        if (!out) return 1;
    }
    return 0;
}

#endif
