// The IPv6 rules in simulation: the ip6tables and iptables vectors of each
// IPv6 connection type, the final verdicts, and store values that must not
// reach the commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fwsim.h"

namespace {

using Store = fwsim::StoreMap;
using fwsim::Words;

// Drives "firewall6 start" in a simulated router folder and compares the ip6tables and iptables
// commands it ran, word by word and in order. Settings are laid over the "plain" case, the service
// runs once, and this filter takes the firewall commands out of the recorded execs, both programs
// in one list so that their relative order is checked too. The tests cover the vectors of each
// connection type, the closing verdicts, refused store values and the wait for the firewall lock.
// Each run has its own folder, so no state passes from one run to the next.
std::vector<Words> firewall_commands(const testkit::SimDir& sim) {
    std::vector<Words> out;
    for (auto& argv : fwsim::execs(sim))
        if (argv[0] == "ip6tables" || argv[0] == "iptables") out.push_back(argv);
    return out;
}

Words v6(const Words& rest) {
    Words w{"ip6tables"};
    w.insert(w.end(), rest.begin(), rest.end());
    return w;
}

// The switch ipv6_enable is set to 1 before extra is laid over the store, so a caller can still
// turn it off by passing "0". Since the store is a map, a key in extra replaces the case's value
// instead of standing beside it.
std::vector<Words> run_firewall6(const Store& extra, testkit::Result* result = nullptr) {
    testkit::SimDir sim;
    fwsim::make_board(sim, fwsim::load_case("plain").board);
    Store store = fwsim::store_map("plain");
    store["ipv6_enable"] = "1";
    for (const auto& [k, v] : extra) store[k] = v;
    fwsim::prepare_with(sim, "plain", store);
    auto r = testkit::service(sim, {"firewall6", "start"});
    if (result) *result = r;
    return firewall_commands(sim);
}

TEST(Firewall6, CommandsOfEachConnectionType) {
    // The SSH rule expects port 22 although the run sets sshd_wanport to 2222: the IPv6 rule must
    // not use the WAN port number. The br0 accept has to come before the INPUT drop, or LAN hosts
    // would be cut off from the router.
    const std::vector<Words> head = {
        v6({"-F", "INPUT"}),
        v6({"-F", "FORWARD"}),
        v6({"-F", "OUTPUT"}),
        v6({"-A", "INPUT", "-i", "ixp1", "-p", "tcp", "--dport", "22", "-j", "ACCEPT"}),
        v6({"-A", "INPUT", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT"}),
        v6({"-A", "INPUT", "-p", "icmpv6", "-j", "ACCEPT"}),
        v6({"-A", "INPUT", "-s", "fe80::/64", "-j", "ACCEPT"}),
        v6({"-A", "INPUT", "-i", "br0", "-j", "ACCEPT"}),
    };
    const Words mss = v6({"-A", "FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j",
        "TCPMSS", "--clamp-mss-to-pmtu"});
    // Tunnelled IPv6 arrives inside IPv4 as protocol 41, so this rule goes to iptables. It uses
    // -I, which puts it ahead of the IPv4 rules already in INPUT; appended, it could land behind a
    // drop.
    const Words proto41 = {"iptables", "-I", "INPUT", "-p", "41", "-j", "ACCEPT"};
    const Words dhcp6 = v6({"-A", "INPUT", "-p", "udp", "--dport", "546", "-j", "ACCEPT"});
    const Words in_drop = v6({"-A", "INPUT", "-j", "DROP"});
    const Words fwd_est =
        v6({"-A", "FORWARD", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT"});
    const Words echo = v6({"-A", "FORWARD", "-p", "icmpv6", "--icmpv6-type", "echo-request", "-m", "limit",
        "--limit", "2/s", "-j", "ACCEPT"});
    const Words fwd_drop = v6({"-A", "FORWARD", "-j", "DROP"});
    // The two lists hold only what differs between types. For ipv6in4 the whole vector is 8 head
    // commands, 4 middle, the INPUT drop, the FORWARD accept, 1 forward, the echo rule and the
    // FORWARD drop: 17. For ipv6rd, with an empty forward list, it is 14.
    struct Case {
        std::string typ;
        std::vector<Words> middle;   // between the head and the INPUT drop
        std::vector<Words> forward;  // between the FORWARD accept and the echo rule
    } cases[] = {
        {"ipv6native", {dhcp6}, {v6({"-A", "FORWARD", "-o", "ixp1", "-j", "ACCEPT"})}},
        {"ipv6pd", {dhcp6}, {v6({"-A", "FORWARD", "-o", "ixp1", "-j", "ACCEPT"})}},
        {"ipv6in4",
            {proto41, mss, {"iptables", "-I", "INPUT", "-p", "icmp", "-s", "198.51.100.7", "-j", "ACCEPT"},
                dhcp6},
            {v6({"-A", "FORWARD", "-o", "ip6tun", "-j", "ACCEPT"})}},
        {"ipv6rd", {proto41, mss}, {}},
        {"ipv6to4", {proto41, mss}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typ);
        std::vector<Words> expected = head;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.push_back(in_drop);
        expected.push_back(fwd_est);
        expected.insert(expected.end(), c.forward.begin(), c.forward.end());
        expected.push_back(echo);
        expected.push_back(fwd_drop);
        // Every type gets the tunnel end address, but only ipv6in4 expects a rule with it. The
        // comparison is exact, so a stray rule for another type fails here.
        EXPECT_EQ(run_firewall6({{"ipv6_typ", c.typ}, {"ipv6_tun_end_ipv4", "198.51.100.7"},
                      {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_wanport", "2222"}}),
            expected);
    }
}

TEST(Firewall6, VerdictsAndTheForwardInterface) {
    // Disabled: nothing runs.
    EXPECT_TRUE(run_firewall6({{"ipv6_enable", "0"}}).empty());

    // Filter off: both chains end with ACCEPT, whatever block_wan says.
    auto off = run_firewall6({{"ipv6_typ", "ipv6native"}, {"filter", "off"}, {"block_wan", "1"}});
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_GE(off.size(), 2u);
    EXPECT_EQ(off.back(), v6({"-A", "FORWARD", "-j", "ACCEPT"}));
    // Matches the whole vector, so the "-i br0" accept cannot stand in for the open verdict.
    EXPECT_NE(std::find(off.begin(), off.end(), v6({"-A", "INPUT", "-j", "ACCEPT"})), off.end());

    // No WAN: forwarding out of the LAN bridge is accepted.
    auto pd = run_firewall6({{"ipv6_typ", "ipv6pd"}, {"wan_proto", "disabled"}});
    EXPECT_NE(std::find(pd.begin(), pd.end(), v6({"-A", "FORWARD", "-o", "br0", "-j", "ACCEPT"})), pd.end());

    // Remote web and telnet open their ports on the WAN interface (web port
    // 80 when the service runs by itself).
    auto remote = run_firewall6({{"ipv6_typ", "ipv6native"}, {"remote_management", "1"},
        {"remote_mgt_telnet", "1"}, {"telnetd_enable", "1"}, {"telnet_wanport", "2323"}});
    // Entries 0 to 2 are the three flushes, so 3 and 4 are the first rules added, web before
    // telnet. Telnet is expected on 23, not on the 2323 of telnet_wanport.
    EXPECT_EQ(remote[3], v6({"-A", "INPUT", "-i", "ixp1", "-p", "tcp", "--dport", "80", "-j", "ACCEPT"}));
    EXPECT_EQ(remote[4], v6({"-A", "INPUT", "-i", "ixp1", "-p", "tcp", "--dport", "23", "-j", "ACCEPT"}));
}

// Values that would add options or name something else are left out; the
// rest of the rules stay.
TEST(Firewall6, HostileValuesAreLeftOut) {
    struct Case {
        Store store;
        std::string key;
    } cases[] = {
        {{{"sshd_port", "22 -j DROP"}, {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"},
             {"sshd_wanport", "2222"}},
            "sshd_port"},
        {{{"sshd_port", "-1"}, {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_wanport", "2222"}},
            "sshd_port"},
        {{{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "1.2.3.4 -j DROP"}}, "ipv6_tun_end_ipv4"},
        {{{"ipv6_typ", "ipv6pd"}, {"wan_proto", "disabled"}, {"lan_ifname", "-j DROP"}}, "lan_ifname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        testkit::SimDir sim;
        fwsim::make_board(sim, fwsim::load_case("plain").board);
        Store store = fwsim::store_map("plain");
        store["ipv6_enable"] = "1";
        store["ipv6_typ"] = "ipv6native";
        // Laid over last, so a case that names its own ipv6_typ replaces the ipv6native set above.
        for (const auto& [k, v] : c.store) store[k] = v;
        fwsim::prepare_with(sim, "plain", store);
        testkit::service(sim, {"firewall6", "start"});
        auto cmds = firewall_commands(sim);
        for (const auto& argv : cmds)
            for (size_t i = 1; i < argv.size(); i++) {
                // A value such as "22 -j DROP" passed on as one argument would show up as a word
                // with a blank in it. A value that is itself a single option word, "-1", needs the
                // separate check below.
                EXPECT_EQ(argv[i].find(' '), std::string::npos) << testing::PrintToString(argv);
                EXPECT_NE(argv[i], "-1");
                if (argv[i] == "-j") {
                    EXPECT_LT(i + 1, argv.size());
                }
            }
        // The closing rules are still there.
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(cmds.back(), v6({"-A", "FORWARD", "-j", "DROP"}));
        bool named = false;
        // Leaving a value out silently is not enough: some log line has to name the store key.
        for (const auto& l : fwsim::log_lines(sim)) named = named || l.find(c.key) != std::string::npos;
        EXPECT_TRUE(named) << c.key;
    }
}

}  // namespace

namespace {

// On its own, the IPv6 start waits for a build that holds the firewall
// lock: no ip6tables command runs before the lock is free.
TEST(Firewall6, StartOnItsOwnWaitsForTheLock) {
    testkit::SimDir sim;
    fwsim::make_board(sim, fwsim::load_case("plain").board);
    Store store = fwsim::store_map("plain");
    store["ipv6_enable"] = "1";
    fwsim::prepare_with(sim, "plain", store);
    // O_CLOEXEC keeps the descriptor out of the programs started below. An inherited copy would
    // share the lock, and close() here would no longer release it.
    int fd = open(sim.path("/tmp/.fw_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already taken fail the test instead of hanging it. Both ASSERTs
    // come before the thread exists, since returning with a joinable thread would end the whole
    // process.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    testkit::Result r;
    std::thread t([&] { r = testkit::service(sim, {"firewall6", "start"}); });
    usleep(300 * 1000);
    EXPECT_TRUE(firewall_commands(sim).empty()) << "nothing runs while a build holds the lock";
    // Closing the only descriptor drops the lock. This has to precede join(), because the service
    // is still waiting for the lock and the thread for the service.
    close(fd);
    t.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // Shows that the empty list seen earlier came from the wait and not from settings that produce
    // no commands.
    EXPECT_FALSE(firewall_commands(sim).empty());
}

}  // namespace
