// The 6in4 tunnel in process against a simulation folder: its commands,
// its rebuild, the values checked before a command is formed, and the
// tear-down of each tunnel type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linkskit.h"
#include "services.h"
#include "wan/wan.h"

namespace {

using linkskit::Settings;
using linkskit::Words;

// Checks the commands that build and remove an IPv6 tunnel. Each test loads settings, calls
// start_ipv6_tunnel or stop_ipv6_tunnel with the WAN interface, and compares the recorded
// commands. Starting deletes any earlier tunnel before it adds the new one, so it can be called
// again after an address change. The table tests set the simulation up afresh for each row, so no
// row sees another's settings or commands.
class Tunnel : public linkskit::LinkSim {};

// A complete, valid 6in4 set-up that the tests alter one key at a time. The empty ipv6_mtu asks
// for a value derived from wan_mtu.
const Settings kTunnel{{"ipv6_typ", "ipv6in4"}, {"wan_ipaddr", "198.51.100.2"},
    {"ipv6_tun_end_ipv4", "192.0.2.1"}, {"ipv6_tun_client_addr", "2001:db8::2"},
    {"ipv6_tun_client_addr_pref", "64"}, {"ipv6_prefix", "2001:db8:1::"}, {"ipv6_pf_len", "48"},
    {"wan_mtu", "1492"}, {"ipv6_mtu", ""}, {"lan_ifname", "br0"}};

TEST_F(Tunnel, SixInFourCommands) {
    settings(kTunnel);
    start_ipv6_tunnel("eth1");
    // The MTU is 1492 less the 20 bytes of the outer IPv4 header, 1472. The route comes last
    // because it needs the device up and addressed.
    EXPECT_EQ(
        execs(), (std::vector<Words>{{"ip", "tunnel", "del", "ip6tun"},
                     {"ip", "tunnel", "add", "ip6tun", "mode", "sit", "ttl", "64", "local", "198.51.100.2",
                         "remote", "192.0.2.1"},
                     {"ip", "link", "set", "ip6tun", "mtu", "1472"}, {"ip", "link", "set", "ip6tun", "up"},
                     {"ip", "-6", "addr", "add", "2001:db8::2/64", "dev", "ip6tun"},
                     {"ip", "-6", "addr", "add", "2001:db8:1::/48", "dev", "br0"},
                     {"ip", "-6", "route", "add", "2000::/3", "dev", "ip6tun"}}));

    // A new WAN address: the old tunnel goes first, the new one has it.
    clear_trace();
    nvram_set("wan_ipaddr", "198.51.100.9");
    nvram_set("ipv6_mtu", "1400");
    start_ipv6_tunnel("eth1");
    auto ips = execs();
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_GE(ips.size(), 3u);
    EXPECT_EQ(ips[0], (Words{"ip", "tunnel", "del", "ip6tun"}));
    // Word 9 is the value that follows "local" in the tunnel add command.
    EXPECT_EQ(ips[1][9], "198.51.100.9");
    // An explicit ipv6_mtu is taken as it is, with nothing subtracted.
    EXPECT_EQ(ips[2], (Words{"ip", "link", "set", "ip6tun", "mtu", "1400"}));
}

TEST_F(Tunnel, CheckedValues) {
    struct Case {
        const char* key;
        const char* value;
        bool built;     // the tunnel is made
        bool lan_addr;  // the LAN gets the routed prefix
    };
    // A bad routed prefix costs only the LAN address, as the tunnel works without it. A bad
    // endpoint, client address, client prefix length, MTU or WAN address prevents the tunnel
    // itself.
    const Case cases[] = {
        {"ipv6_pf_len", "", true, false},
        {"ipv6_pf_len", "0", true, false},
        {"ipv6_prefix", "", true, false},
        {"ipv6_prefix", "2001:db8:1::/48 dev eth0", true, false},
        {"ipv6_tun_end_ipv4", "192.0.2.1 dev eth0", false, false},
        {"ipv6_tun_end_ipv4", "", false, false},
        {"ipv6_tun_client_addr", "2001:db8::2/64", false, false},
        {"ipv6_tun_client_addr_pref", "0", false, false},
        {"ipv6_mtu", "9999999", false, false},
        {"wan_ipaddr", "0.0.0.0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        SetUp();
        settings(kTunnel);
        // Must follow settings(), which would otherwise put the valid value back.
        nvram_set(c.key, c.value);
        start_ipv6_tunnel("eth1");
        EXPECT_EQ(ran({"ip", "-6", "route", "add", "2000::/3", "dev", "ip6tun"}), c.built);
        EXPECT_EQ(ran({"ip", "-6", "addr", "add", "2001:db8:1::/48", "dev", "br0"}), c.lan_addr);
        // A prefix length of 0 or an empty one must not end up as "::/0" in a command, which would
        // cover every IPv6 address.
        for (auto& argv : execs())
            for (auto& w : argv) EXPECT_EQ(w.find("::/0"), std::string::npos);
        TearDown();
    }
}

TEST_F(Tunnel, StopOfEachType) {
    struct Case {
        const char* typ;
        std::vector<Words> commands;
    };
    // 6in4 has a device of its own, while 6to4 and 6rd use the name passed in. Their flush is
    // limited to global scope, so the LAN keeps its link-local addresses.
    const Case cases[] = {
        {"ipv6in4", {{"ip", "tunnel", "del", "ip6tun"}}},
        {"ipv6to4", {{"ip", "tunnel", "del", "eth1"},
                        {"ip", "-6", "addr", "flush", "dev", "br0", "scope", "global"}}},
        {"ipv6rd", {{"ip", "tunnel", "del", "eth1"},
                       {"ip", "-6", "addr", "flush", "dev", "br0", "scope", "global"}}},
        {"ipv6native", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typ);
        SetUp();
        settings({{"ipv6_typ", c.typ}, {"lan_ifname", "br0"}});
        stop_ipv6_tunnel("eth1");
        EXPECT_EQ(execs(), c.commands);
        TearDown();
    }
    // Without a LAN interface there is no flush at all (never one of every
    // interface).
    SetUp();
    settings({{"ipv6_typ", "ipv6to4"}, {"lan_ifname", ""}});
    stop_ipv6_tunnel("eth1");
    EXPECT_EQ(execs(), (std::vector<Words>{{"ip", "tunnel", "del", "eth1"}}));
}

}  // namespace
