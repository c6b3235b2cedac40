// The real daemons judge the files (run only through tests/ns-run): each
// scenario's hostapd file is read by Debian's hostapd and each station
// file by Debian's wpa_supplicant, in a network namespace without any
// radio.  A file they read whole ends at the missing driver; a line they
// refuse ends with "Line N: ..." or "errors found in configuration file"
// (hostapd) and "Failed to read or parse configuration" (wpa_supplicant).
// The files' /tmp companions (MAC lists, certificates) are copied to this
// namespace's own /tmp, where the files name them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "files_hostile.h"
#include "files_kit.h"
#include "testkit.h"

namespace {

using fileskit::Scenario;

struct Verdict {
    bool read_whole = false;
    std::string output;
};

bool in_own_namespace() {
    // The test's network namespace has loopback only.
    testkit::Result r = testkit::run({"/bin/sh", "-c", "ls /sys/class/net"}, "");
    return r.status == 0 && r.out == "lo\n";
}

Verdict judge(const std::string& file, bool station) {
    Verdict v;
    std::ofstream("/tmp/files-check.conf") << file;
    testkit::Result r =
        testkit::run({"/bin/sh", "-c",
                         station ? "timeout 5 wpa_supplicant -Dnl80211 -iwlan0 -c /tmp/files-check.conf"
                                 : "timeout 5 hostapd /tmp/files-check.conf"},
            "");
    v.output = r.out + r.err;
    bool refused = v.output.find("Line ") != std::string::npos ||
                   v.output.find("errors found in configuration file") != std::string::npos ||
                   v.output.find("Failed to read or parse configuration") != std::string::npos;
    bool driver = v.output.find("Failed to initialize driver 'nl80211'") != std::string::npos ||
                  v.output.find("nl80211: 'nl80211' generic netlink not found") != std::string::npos;
    v.read_whole = !refused && driver;
    return v;
}

class RealDaemons : public fileskit::FilesSim, public testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        ASSERT_TRUE(in_own_namespace()) << "not in a namespace of the test's own";
        FilesSim::SetUp();
        testkit::run({"/bin/sh", "-c", "rm -rf /tmp/wlan* /tmp/files-check.conf"}, "");
    }
    // The file's companions to where the file names them.
    void companions() const { testkit::run({"/bin/sh", "-c", "cp -a '" + host("/tmp") + "/.' /tmp/"}, ""); }
};

TEST_P(RealDaemons, ReadTheFileWhole) {
    const Scenario& s = GetParam();
    apply(s.settings);
    std::string path;
    std::string file = fileskit::scenario_file(*this, s, &path);
    ASSERT_FALSE(file.empty()) << "no file for " << s.name;
    companions();
    std::string checked = fileskit::strip_firmware_keys(
        file, s.station ? fileskit::kSupplicantFirmwareKeys : fileskit::kHostapdFirmwareKeys);
    Verdict v = judge(checked, s.station);
    EXPECT_TRUE(v.read_whole) << s.name << ":\n" << checked << "\n---\n" << v.output;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RealDaemons, testing::ValuesIn(fileskit::scenarios()),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Hostile values: whatever file is written, the daemon reads it whole (a
// value that could not stand in it left no file or no section).
class RealDaemonsHostile : public fileskit::FilesSim, public testing::WithParamInterface<fileskit::Hostile> {
protected:
    void SetUp() override {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        ASSERT_TRUE(in_own_namespace()) << "not in a namespace of the test's own";
        FilesSim::SetUp();
        testkit::run({"/bin/sh", "-c", "rm -rf /tmp/wlan* /tmp/files-check.conf"}, "");
    }
};

TEST_P(RealDaemonsHostile, NeverRefuseALine) {
    const fileskit::Hostile& h = GetParam();
    for (const auto& value : fileskit::hostile_values()) {
        SCOPED_TRACE(h.key + " = " + log_safe(value));
        nvram_clear();
        apply(fileskit::kBase);
        apply(h.setup);
        nvram_set(h.key, value);
        std::string path;
        std::string file = fileskit::scenario_file(*this, Scenario{"hostile", {}, 0, h.station}, &path);
        if (file.empty()) continue;
        testkit::run({"/bin/sh", "-c", "rm -rf /tmp/wlan*; cp -a '" + host("/tmp") + "/.' /tmp/"}, "");
        std::string checked = fileskit::strip_firmware_keys(
            file, h.station ? fileskit::kSupplicantFirmwareKeys : fileskit::kHostapdFirmwareKeys);
        Verdict v = judge(checked, h.station);
        EXPECT_TRUE(v.read_whole) << checked << "\n---\n" << v.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RealDaemonsHostile, testing::ValuesIn(fileskit::hostile_keys()),
    [](const testing::TestParamInfo<fileskit::Hostile>& info) { return fileskit::test_name(info.param); });

}  // namespace

namespace {

// The older driver's files: the same daemon with the madwifi driver, which
// Debian's hostapd is built without; the check names nl80211 instead.
class RealDaemonsLegacy : public fileskit::FilesSim {};

TEST_F(RealDaemonsLegacy, ReadTheFileWhole) {
    if (!in_own_namespace()) GTEST_SKIP() << "not in a namespace of the test's own";
    const fileskit::Settings cases[] = {
        {{"wlan0_akm", "wep"}, {"wlan0_key1", "1234567890"}, {"wlan0_bridged", "1"}},
        {{"wlan0_akm", "psk psk2"}, {"wlan0_wpa_psk", "12345678"}, {"wlan0_config", "ap_max_inactivity=9"}},
        {{"wlan0_akm", "radius"}, {"wlan0_radius_ipaddr", "10.0.0.2"}, {"wlan0_radius_key", "mac secret"}},
    };
    for (const auto& c : cases) {
        nvram_clear();
        apply(fileskit::kBase);
        apply(c);
        setup_hostapd_legacy("wlan0");
        std::string file = get("/tmp/wlan0_hostap.conf");
        ASSERT_NE(file.find("driver=madwifi\n"), std::string::npos) << file;
        file.replace(file.find("driver=madwifi\n"), 15, "driver=nl80211\n");
        Verdict v = judge(file, false);
        EXPECT_TRUE(v.read_whole) << file << "\n---\n" << v.output;
    }
}

// The judge itself: a file with a bad line is told from one that reaches
// the missing radio, for both daemons.
TEST(RealDaemonJudge, TellsABadLineFromTheMissingRadio) {
    if (!in_own_namespace()) GTEST_SKIP() << "not in a namespace of the test's own";
    const struct {
        bool station;
        const char* file;
        bool whole;
    } cases[] = {
        {false, "interface=wlan0\nssid=a\n", true},
        {false, "interface=wlan0\nssid=a\nwpa=2\nwpa_key_mgmt=WPA-PSK\nwpa_passphrase=short\n", false},
        {false, "interface=wlan0\nssid=a\nsignal_connect=-128\n", false},
        {true, "network={\n\tssid=\"a\"\n\tkey_mgmt=NONE\n}\n", true},
        {true, "network={\n\tssid=\"a\"\n\tkey_mgmt=NONE\n\thtmode=HT20\n}\n", false},
        {true, "network={\n\tssid=\"a\"\n\tpsk=\"short\"\n}\n", false},
    };
    for (const auto& c : cases) {
        Verdict v = judge(c.file, c.station);
        EXPECT_EQ(v.read_whole, c.whole) << c.file << "\n---\n" << v.output;
    }
}

}  // namespace
