// The checks applied to names and addresses that come from the store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netutils.h"
#include "shutils.h"

namespace {

// The text is a std::string so that a case can carry a NUL inside it: built with an explicit
// length, as in std::string("a\0b", 3), the bytes after the NUL still reach the check.
struct Check {
    std::string text;
    bool ok;
};

// Pins the length limit at 63 characters, with 64 refused, and refuses a dot or slash, so a file
// name such as x.ko does not pass as a module name. A leading dash is refused although ip-gre
// shows that one inside the name is fine.
TEST(ChecksTest, ModuleNames) {
    const Check cases[] = {
        {"ath9k", true},
        {"nf_conntrack_ftp", true},
        {"ip-gre", true},
        {std::string(63, 'm'), true},
        {std::string(64, 'm'), false},
        {"", false},
        {"miimon=100", false},
        {"/lib/modules/x.ko", false},
        {"../x", false},
        {"-r", false},
        {"--remove", false},
        {"a b", false},
        {"a;reboot", false},
        {"x.ko", false},
        {std::string("a\0b", 3), false},
    };
    // PrintToString escapes NULs and line ends, so a failing case can be recognised in the
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(valid_module_name(c.text), c.ok) << testing::PrintToString(c.text);
}

// The longest accepted name has 15 characters, since Linux keeps interface names in 16 bytes
// including the final NUL; the 16-letter case must fail.
TEST(ChecksTest, InterfaceNames) {
    const Check cases[] = {
        {"eth0", true},
        {"wlan0.1", true},
        {"br-lan", true},
        {"vlan_2", true},
        {"abcdefghijklmno", true},
        {"abcdefghijklmnop", false},
        {"", false},
        {".", false},
        {"..", false},
        {"-eth0", false},
        {"eth0/..", false},
        {"../etc", false},
        {"eth0 up", false},
        {"eth0;reboot", false},
        {"eth0\n", false},
        {"$(id)", false},
        {"eth\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_ifname(c.text), c.ok) << testing::PrintToString(c.text);
}

// The whole text must be the address. The nine-byte case holds a valid address, a NUL and an x,
// which a check working on the C string alone would accept.
TEST(ChecksTest, Ipv4Addresses) {
    const Check cases[] = {
        {"192.168.1.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.4 ", false},
        {" 1.2.3.4", false},
        {"1.2.3.4/24", false},
        {"0x7f.0.0.1", false},
        {"", false},
        {"1.2.3.4;id", false},
        {std::string("1.2.3.4\0x", 9), false},
        {"::1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_ipv4(c.text), c.ok) << testing::PrintToString(c.text);
}

// Two hex digits are required per byte here, unlike ether_atoe below, which takes "c" for 0x0c.
TEST(ChecksTest, MacAddresses) {
    const Check cases[] = {
        {"00:11:22:aa:BB:ff", true},
        {"00:11:22:33:44", false},
        {"00:11:22:33:44:55:66", false},
        {"00-11-22-33-44-55", false},
        {"0:1:2:3:4:5", false},
        {"00:11:22:33:44:5g", false},
        {"00:11:22:33:44:55\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_mac(c.text), c.ok) << testing::PrintToString(c.text);
}

TEST(ChecksTest, EtherTextAndBytes) {
    unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ether_atoe("00:1a:2B:c:d:ff", mac));
    const unsigned char want[6] = {0x00, 0x1a, 0x2b, 0x0c, 0x0d, 0xff};
    EXPECT_EQ(0, memcmp(mac, want, 6));
    EXPECT_EQ(ether_etoa(mac), "00:1A:2B:0C:0D:FF");

    // Each text breaks one rule: too few bytes, a trailing colon or space, three digits in a byte,
    // a non-hex digit, or an empty byte.
    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:", "001:1:2:3:4:5",
                            "00:11:22:33:44:55 ", "g0:11:22:33:44:55", "00::22:33:44:55"}) {
        unsigned char keep[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(ether_atoe(bad, keep)) << bad;
        EXPECT_EQ(keep[0], 9) << "left untouched on failure";
    }
}

}  // namespace
