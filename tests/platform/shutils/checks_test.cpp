// The checks applied to names and addresses that come from the store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netutils.h"
#include "shutils.h"

namespace {

// One row of a table: a text and the verdict its check must give. The text is a std::string so
// that it can hold a zero byte with its length given by hand; a check that reads only up to that
// byte would see just the "a" of ("a\0b", 3).
struct Check {
    std::string text;
    bool ok;
};

// A name has at most 63 characters. A dash is fine inside but not in front, where modprobe would
// read it as an option; dots and slashes are refused, which keeps out paths.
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
    for (const auto& c : cases) EXPECT_EQ(valid_module_name(c.text), c.ok) << testing::PrintToString(c.text);
}

// The limit is 15 bytes, as the kernel's 16-byte name field also holds the closing zero. Dots are
// allowed inside a name, yet "." and ".." alone are not, since a name may become one part of a
// path such as /proc/sys/net/ipv4/conf/NAME.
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
    for (const auto& c : cases) EXPECT_EQ(valid_ifname(c.text), c.ok) << testing::PrintToString(c.text);
}

// The names a radio's vif list may hold: nothing but its own numbered
// interfaces (a list that names the WAN port or loopback would bridge or
// re-address them).
TEST(ChecksTest, VirtualInterfaceNames) {
    struct VifCase {
        const char* radio;
        std::string name;
        bool ok;
    };
    // An accepted name is the radio's name, one dot and a number that does not begin with 0.
    // wlan0.123456789 just fits with 5 + 1 + 9 = 15 bytes. wlan10.1 begins with "wlan1" but goes
    // on with 0 where the dot must be, so it does not belong to wlan1. An empty radio name owns
    // nothing, not even ".1".
    const VifCase cases[] = {
        {"wlan0", "wlan0.1", true},
        {"wlan0", "wlan0.2", true},
        {"wlan0", "wlan0.10", true},
        {"wlan1", "wlan1.3", true},
        {"wlan0", "wlan0.123456789", true},
        {"wlan0", "wlan0.1234567890", false},  // 16 bytes: no kernel name
        {"wlan0", "lo", false},
        {"wlan0", "eth0", false},
        {"wlan0", "vlan2", false},
        {"wlan0", "br0", false},
        {"wlan0", "wlan0", false},
        {"wlan0", "wlan1.1", false},
        {"wlan1", "wlan10.1", false},
        {"wlan1", "wlan1", false},
        {"wlan0", "wlan0.", false},
        {"wlan0", "wlan0.0", false},
        {"wlan0", "wlan0.01", false},
        {"wlan0", "wlan0.1a", false},
        {"wlan0", "wlan0.1.2", false},
        {"wlan0", "wlan0-1", false},
        {"wlan0", "wlan0_1", false},
        {"wlan0", "wlan0.-1", false},
        {"wlan0", "xwlan0.1", false},
        {"wlan0", "wlan0.1;reboot", false},
        {"wlan0", std::string("wlan0.1\0", 8), false},
        {"", ".1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_vif_name(c.radio, c.name), c.ok) << c.radio << " " << testing::PrintToString(c.name);
}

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
    for (const auto& c : cases) EXPECT_EQ(valid_ipv4(c.text), c.ok) << testing::PrintToString(c.text);
}

// Stricter than ether_atoe, tested next: each of the six groups needs two digits, so "0:1:2:3:4:5"
// is refused here while ether_atoe takes a one-digit group.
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
    for (const auto& c : cases) EXPECT_EQ(valid_mac(c.text), c.ok) << testing::PrintToString(c.text);
}

TEST(ChecksTest, EtherTextAndBytes) {
    unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ether_atoe("00:1a:2B:c:d:ff", mac));
    // One-digit groups are read as small values, c becoming 0x0c. ether_etoa writes two capital
    // digits per byte, so a text that goes through both comes out in one fixed form.
    const unsigned char want[6] = {0x00, 0x1a, 0x2b, 0x0c, 0x0d, 0xff};
    EXPECT_EQ(0, memcmp(mac, want, 6));
    EXPECT_EQ(ether_etoa(mac), "00:1A:2B:0C:0D:FF");

    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:", "001:1:2:3:4:5", "00:11:22:33:44:55 ",
             "g0:11:22:33:44:55", "00::22:33:44:55"}) {
        // Several of these texts begin with a good group, so a parser that stored bytes as it read
        // them would have put 0 into keep[0] before it failed.
        unsigned char keep[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(ether_atoe(bad, keep)) << bad;
        EXPECT_EQ(keep[0], 9) << "left untouched on failure";
    }
}

// The value checks that guard what store values may become in rule text,
// command words and generated files.
TEST(ChecksTest, PortsAndRanges) {
    const Check ports[] = {
        {"1", true},
        {"80", true},
        {"65535", true},
        {"08080", false},
        {"0", false},
        {"65536", false},
        {"", false},
        {"-1", false},
        {"+80", false},
        {"80 ", false},
        {"8o", false},
        {"123456", false},
    };
    for (const auto& c : ports) EXPECT_EQ(valid_port(c.text), c.ok) << c.text;
    // One port, or two joined by a colon or a dash with the first not above the second: 22:22
    // passes, 2000:1000 does not.
    const Check ranges[] = {
        {"80", true},
        {"1000:2000", true},
        {"1000-2000", true},
        {"22:22", true},
        {"2000:1000", false},
        {"1000:", false},
        {":2000", false},
        {"1:2:3", false},
        {"1-2-3", false},
        {"80,443", false},
        {"80 --dport 22", false},
    };
    for (const auto& c : ranges) EXPECT_EQ(valid_port_range(c.text), c.ok) << c.text;
}

TEST(ChecksTest, NetmasksAndNetworks) {
    const Check masks[] = {
        {"255.255.255.0", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"255.255.254.0", true},
        {"255.0.255.0", false},
        {"255.255.255.1", false},
        {"24", false},
        {"", false},
    };
    for (const auto& c : masks) EXPECT_EQ(valid_netmask(c.text), c.ok) << c.text;
    const Check nets[] = {
        {"192.168.1.0/24", true},
        {"10.0.0.1", true},
        {"10.0.0.0/0", true},
        {"10.0.0.0/32", true},
        {"10.0.0.0/255.255.0.0", true},
        {"10.0.0.0/33", false},
        {"10.0.0.0/", false},
        {"10.0.0.0/255.0.255.0", false},
        {"10.0.0.0/8/8", false},
        {"10.0.0.0/-1", false},
        {"10.0.0.0/24 -j ACCEPT", false},
        {"host/24", false},
    };
    for (const auto& c : nets) EXPECT_EQ(valid_ipv4_net(c.text), c.ok) << c.text;
    const Check six[] = {
        {"::1", true},
        {"2001:db8::1", true},
        {"fe80::1/64", true},
        {"2001:db8::/128", true},
        {"2001:db8::/129", false},
        {"2001:db8::1%eth0", false},
        {"1.2.3.4", false},
        {"", false},
        {"2001:db8::1 -j DROP", false},
    };
    for (const auto& c : six) EXPECT_EQ(valid_ipv6_net(c.text), c.ok) << c.text;
    EXPECT_TRUE(valid_ipv6("::ffff:1.2.3.4"));
    EXPECT_FALSE(valid_ipv6("fe80::1/64"));
}

TEST(ChecksTest, HostNames) {
    // A line break is refused because in a generated file the text after it would become a setting
    // of its own.
    const Check cases[] = {
        {"router", true},
        {"my-router.lan", true},
        {"a.b.c", true},
        {"3com", true},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
        {"-router", false},
        {"router-", false},
        {"a..b", false},
        {".lan", false},
        {"lan.", false},
        {"", false},
        {"my_router", false},
        {"a b", false},
        {"x;reboot", false},
        {"x\nserver=1.2.3.4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_hostname(c.text), c.ok) << c.text;
    // 4 * 64 - 1 = 255 characters, with each label at its allowed 63, so only the limit on the
    // whole name can refuse it.
    std::string long_name;
    for (int i = 0; i < 4; i++) long_name += std::string(63, 'a') + ".";
    long_name.pop_back();  // 255 characters
    EXPECT_FALSE(valid_hostname(long_name));
}

TEST(ChecksTest, LinesHexAndDecimals) {
    EXPECT_TRUE(is_one_line("ssid with \"quotes\" and blanks"));
    EXPECT_TRUE(is_one_line(""));
    for (const std::string& bad : {std::string("a\nwpa=0"), std::string("a\r"), std::string("a\0b", 3)})
        EXPECT_FALSE(is_one_line(bad)) << testing::PrintToString(bad);

    EXPECT_TRUE(valid_hex("00ff9A"));
    EXPECT_FALSE(valid_hex(""));
    EXPECT_FALSE(valid_hex("0x10"));

    // The bounds belong to the range: 10 passes with a maximum of 10 and 11 does not. The twenty
    // nines are more than a 64-bit long can hold and must come out as refused.
    struct {
        std::string text;
        long min, max;
        bool ok;
    } nums[] = {
        {"0", 0, 10, true},
        {"10", 0, 10, true},
        {"11", 0, 10, false},
        {"-1", 0, 10, false},
        {"-1", -5, 5, true},
        {"-", -5, 5, false},
        {"", 0, 10, false},
        {"1e3", 0, 10000, false},
        {"99999999999999999999", 0, 100, false},
        {" 1", 0, 10, false},
    };
    for (const auto& c : nums) EXPECT_EQ(valid_decimal(c.text, c.min, c.max), c.ok) << c.text;

    // Here max is the longest length allowed, so the 16 letters of the last row fail at 15.
    // Capitals are refused, and so is a dash in front.
    struct {
        std::string word;
        size_t max;
        bool ok;
    } words[] = {
        {"westwood", 15, true},
        {"minstrel_ht", 63, true},
        {"tcp-lp", 15, true},
        {"", 15, false},
        {"-x", 15, false},
        {"Bbr", 15, false},
        {"a b", 15, false},
        {"x;reboot", 63, false},
        {"x=1", 63, false},
        {"abcdefghijklmnop", 15, false},
    };
    for (const auto& c : words) EXPECT_EQ(valid_kernel_word(c.word, c.max), c.ok) << c.word;
}

}  // namespace
