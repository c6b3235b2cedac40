// The settings helpers in-process against a simulation folder: credential
// hashes, the resolver files, the radios' keys, the WDS clean-up, and the
// board-dependent steps of restore_defaults.
#include <crypt.h>

#include <gtest/gtest.h>

#include <memory>

#include "board.h"
#include "boot/boot.h"
#include "inprocess.h"
#include "nvram.h"
#include "settings_kit.h"
#include "sys.h"

namespace {

// A fresh simulation folder selected for this process.
class SettingsHelpers : public testkit::InProcessSim {};

TEST(Zencrypt, RandomSaltMd5Crypt) {
    std::string a = zencrypt("admin"), b = zencrypt("admin");
    // 34 characters are "$1$" (3), the salt (8), a "$" (1) and the digest (22). The check stops
    // the test on failure because a[11] below relies on the length.
    ASSERT_EQ(a.size(), 34u);
    EXPECT_EQ(a.substr(0, 3), "$1$");
    EXPECT_EQ(a[11], '$');
    EXPECT_NE(a, b);  // a salt of its own each time
    // crypt_data is a large structure, so it goes on the heap and not on the stack. The
    // braces-free make_unique call also zeroes it, which crypt_r needs before its first use.
    auto data = std::make_unique<crypt_data>();
    // crypt_r reads method and salt from the front of the finished hash, so hashing the right
    // password with it must give the same string again.
    EXPECT_STREQ(crypt_r("admin", a.c_str(), data.get()), a.c_str());
    EXPECT_TRUE(valid_crypt_hash(a));
    EXPECT_TRUE(valid_crypt_hash(zencrypt("")));
    // The password may hold a colon or a newline, since only its digest gets into the result,
    // never its text.
    EXPECT_TRUE(valid_crypt_hash(zencrypt("with:colon\nand line")));
}

// A passwd line is split at colons and ends at the newline. "$1$salt$hash:0:0" would therefore
// bring its own fields, and "hash\nroot2" would begin another account. The other refused rows lack
// a method, a digest or the leading "$", or have a blank or carriage return inside.
TEST(ValidCryptHash, AcceptsHashesRefusesWhatCouldBreakAPasswdLine) {
    struct Case {
        const char* hash;
        bool valid;
    };
    const Case cases[] = {
        {"$1$Kx0Fact1$1DYbwYwtrpGFtwtTXIDrH.", true},
        {"$6$rounds=5000$salt$abc./XYZ", true},
        {"$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7", true},
        {"$2b$10$abcdefghijklmnopqrstuu", true},
        {"", false},
        {"admin", false},
        {"$1$", false},
        {"$1$salt$", false},
        {"$$salt$hash", false},
        {"$1$salt$hash:0:0", false},
        {"$1$salt$hash\nroot2", false},
        {"$1$salt$ha\rsh", false},
        {"$1$sa lt$hash", false},
        {"x$1$salt$hash", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_crypt_hash(c.hash), c.valid) << c.hash;
}

TEST(FactoryAccount, HashesOfTheBuildAreWellFormed) {
    for (const char* h : {factory_user_hash(), factory_passwd_hash()}) {
        EXPECT_TRUE(valid_crypt_hash(h)) << h;
        EXPECT_EQ(std::string(h).substr(0, 3), "$1$");
        EXPECT_EQ(std::string(h).size(), 34u);
    }
    // Equal strings would mean that both were made from the same text with the same salt.
    EXPECT_STRNE(factory_user_hash(), factory_passwd_hash());
}

TEST_F(SettingsHelpers, ResolverFilesFromTheDnsSettings) {
    struct Case {
        const char* what;
        // Only the keys in which the row differs from the reset at the top of the loop.
        settings::Pairs settings;
        // Expected text of /tmp/resolv.dnsmasq: servers only, never the search line or the local
        // address.
        const char* upstream;
        const char* conf;
    };
    const Case cases[] = {
        {"nothing known, dnsmasq answers", {}, "", "nameserver 127.0.0.1\n"},
        {"nothing known, no local DNS", {{"dns_dnsmasq", "0"}}, "", ""},
        {"static first, then learnt, once each",
            {{"wan_dns", "192.0.2.1 0.0.0.0 192.0.2.2"}, {"wan_get_dns", "192.0.2.2 198.51.100.1"}},
            "nameserver 192.0.2.1\nnameserver 192.0.2.2\nnameserver 198.51.100.1\n",
            "nameserver 192.0.2.1\nnameserver 192.0.2.2\nnameserver 198.51.100.1\n"},
        {"hostile words left out",
            {{"wan_dns", "192.0.2.1\noptions debug"}, {"wan_get_dns", "1.2.3.4;reboot 192.0.2.9"}},
            "nameserver 192.0.2.9\n", "nameserver 192.0.2.9\n"},
        {"search domain, LAN first",
            {{"lan_domain", "home.lan"}, {"wan_domain", "isp.example"}, {"wan_get_dns", "192.0.2.9"}},
            "nameserver 192.0.2.9\n", "search home.lan\nnameserver 192.0.2.9\n"},
        {"a bad domain passes to the next",
            {{"lan_domain", "bad domain\nnameserver 6.6.6.6"}, {"wan_get_domain", "isp.example"}}, "",
            "search isp.example\nnameserver 127.0.0.1\n"},
        {"IPv6 servers when IPv6 is on",
            {{"ipv6_enable", "1"}, {"ipv6_get_dns", "2001:db8::53 192.0.2.1"}, {"wan_get_dns", "192.0.2.9"}},
            "nameserver 192.0.2.9\nnameserver 2001:db8::53\n",
            "nameserver 192.0.2.9\nnameserver 2001:db8::53\n"},
        {"IPv6 servers ignored when IPv6 is off", {{"ipv6_get_dns", "2001:db8::53"}}, "",
            "nameserver 127.0.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The store lives on from row to row, so every key that some row sets is put back first. A
        // key added to the table must be added here too, or it leaks into the rows after it.
        nvram_set_many({{"wan_dns", ""}, {"wan_get_dns", ""}, {"lan_domain", ""}, {"wan_domain", ""},
            {"wan_get_domain", ""}, {"ipv6_enable", "0"}, {"ipv6_get_dns", ""}, {"dns_dnsmasq", "1"},
            {"dnsmasq_enable", "1"}});
        nvram_set_many(c.settings);
        dns_to_resolv();
        EXPECT_EQ(sim.read("/tmp/resolv.dnsmasq"), c.upstream);
        EXPECT_EQ(sim.read("/tmp/resolv.conf"), c.conf);
    }
}

// The order of the rows matters. The refused values come last and expect the text of the third
// row, which shows that a bad setting leaves the file alone and does not empty it.
TEST_F(SettingsHelpers, TimeZoneFileFromTheSetting) {
    const struct {
        const char* value;
        const char* file;  // /etc/TZ afterwards
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3\n"},
        {"UTC", "UTC\n"},
        {"<+0330>-3:30", "<+0330>-3:30\n"},
        // Refused: the file keeps what it had.
        {"UTC\nTZ=EST5", "<+0330>-3:30\n"},
        {"EST5 EDT", "<+0330>-3:30\n"},
        {"-5", "<+0330>-3:30\n"},
    };
    // Creates /etc in the fresh folder before the first time zone file is written there.
    sim.write("/etc/hostname", "gw\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        nvram_set("time_zone", c.value);
        update_timezone();
        EXPECT_EQ(sim.read("/etc/TZ"), c.file);
    }
}

TEST_F(SettingsHelpers, EachRadioWithoutAKeyGetsARandomOne) {
    settings::radios(sim, 2);
    nvram_set("wlan1_wpa_psk", "chosen by the user");
    setWifiPass();
    std::string k0 = nvram_safe_get("wlan0_wpa_psk");
    EXPECT_EQ(k0.size(), 20u);
    // The alphabet has no l, I, O, 0 or 1, which are easily mistaken for one another when a key is
    // typed from paper or a label.
    EXPECT_EQ(
        k0.find_first_not_of("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);
    EXPECT_EQ(nvram_safe_get("wlan1_wpa_psk"), "chosen by the user");
    // Keys are made for the two radios present, not for a fixed number of them.
    EXPECT_FALSE(nvram_exists("wlan2_wpa_psk"));
    setWifiPass();
    EXPECT_EQ(nvram_safe_get("wlan0_wpa_psk"), k0);  // kept once set
}

// Salts and keys take their randomness from the seam: a simulation run
// repeats from the folder's seed, and another seed gives other values.
TEST_F(SettingsHelpers, SaltsAndKeysRepeatFromTheSimulationSeed) {
    settings::radios(sim, 1);
    auto run = [&](const char* seed) {
        // The seed has to be in the folder before sys_select, which starts the random stream that
        // the next calls draw from.
        sim.write("/.sim/seed", seed);
        sys_select(sim.root());  // a fresh backend: the stream from its start
        // setWifiPass keeps a key that is already set. Without this line the later runs would
        // return the first run's key and compare it with itself.
        nvram_unset("wlan0_wpa_psk");
        setWifiPass();
        // Key first, salt second: both draw on one stream, so each run has to ask in the same
        // order to repeat.
        return zencrypt("admin") + " " + nvram_safe_get("wlan0_wpa_psk");
    };
    std::string first = run("42\n");
    EXPECT_EQ(run("42\n"), first);
    EXPECT_NE(run("43\n"), first);
    // A crypt hash holds no blank, so the first one marks its end. The key follows it, giving 34 +
    // 1 + 20 characters in all.
    std::string hash = first.substr(0, first.find(' '));
    auto data = std::make_unique<crypt_data>();
    EXPECT_STREQ(crypt_r("admin", hash.c_str(), data.get()), hash.c_str());
    EXPECT_EQ(first.size(), 34u + 1 + 20u);
}

TEST_F(SettingsHelpers, WdsSecurityKeysOfOneLinkRemoved) {
    nvram_set_many(
        {{"wlan0_wds3_wpa_psk", "k"}, {"wlan0_wds3_security_mode", "psk2"}, {"wlan0_wds3_crypto", "aes"},
            {"wlan0_wds3_if", "wds0.3"}, {"wlan0_wds4_wpa_psk", "k4"}, {"wlan1_wds3_wpa_psk", "k1"}});
    // Radio 0, link 3. The security keys of that link go, its interface name stays, and so do the
    // same-named keys of link 4 and of radio 1.
    del_wds_wsec(0, 3);
    EXPECT_FALSE(nvram_exists("wlan0_wds3_wpa_psk"));
    EXPECT_FALSE(nvram_exists("wlan0_wds3_security_mode"));
    EXPECT_FALSE(nvram_exists("wlan0_wds3_crypto"));
    EXPECT_EQ(nvram_safe_get("wlan0_wds3_if"), "wds0.3");
    EXPECT_EQ(nvram_safe_get("wlan0_wds4_wpa_psk"), "k4");
    EXPECT_EQ(nvram_safe_get("wlan1_wds3_wpa_psk"), "k1");
}

TEST_F(SettingsHelpers, BoardCodesThatKeepTwoRadiosWhateverIsDetected) {
    settings::radios(sim, 1);
    EXPECT_EQ(restore_radio_count(0), 1);
    EXPECT_EQ(restore_radio_count(11023), 1);
    EXPECT_EQ(restore_radio_count(43797), 2);
    EXPECT_EQ(restore_radio_count(46106), 2);
    // With three radios present the fixed boards still get 2, so the figure replaces the detected
    // count and is not merely a minimum.
    settings::radios(sim, 3);
    EXPECT_EQ(restore_radio_count(0), 3);
    EXPECT_EQ(restore_radio_count(43797), 2);
}

TEST_F(SettingsHelpers, SwitchPortDefaultsFollowTheVlanLayout) {
    struct Case {
        std::vector<std::string> present;
        const char* port0;
        const char* ports1to4;
        const char* port5;
    };
    const Case cases[] = {
        {{"vlan0ports", "vlan1ports"}, "1", "0", "0 1 16000"},
        {{"vlan0ports", "vlan1ports", "vlan2ports"}, "2", "1", "1 2 16000"},
        {{"vlan1ports"}, "2", "1", "1 2 16000"},
        {{}, "2", "1", "1 2 16000"},
    };
    for (const auto& c : cases) {
        // Clears both the vlan keys of the previous row and the port defaults written for it,
        // which could otherwise satisfy the checks of this row.
        nvram_clear();
        // Every key gets the same value, so the rows differ only in which keys exist. The first
        // layout needs vlan0ports and vlan1ports without vlan2ports; the other three rows all get
        // the second one.
        for (auto& k : c.present) nvram_set(k, "0 1 2 5*");
        restore_port_defaults();
        EXPECT_EQ(nvram_safe_get("port0vlans"), c.port0);
        for (int i = 1; i <= 4; i++) EXPECT_EQ(nvram_nget("port%dvlans", i), c.ports1to4);
        EXPECT_EQ(nvram_safe_get("port5vlans"), c.port5);
    }
}

}  // namespace
