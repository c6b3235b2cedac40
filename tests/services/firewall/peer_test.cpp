// Real peers judge what the firewall writes.  Runs inside tests/ns-run
// (root, fresh namespaces), each load in a network namespace of its own:
// - the expected rule text of every case file, less the lines of the
//   firmware's own extensions, loads with iptables-nft-restore and with
//   iptables-legacy-restore -w, and so does the closed fallback set;
// - every ip6tables and iptables command start_firewall6 gives for each
//   IPv6 connection type (taken from a simulation run) runs for real.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fwsim.h"
#include "testkit.h"

namespace {

using testkit::SimDir;

// Loads the text with both back ends; an empty message means both took it.
std::string load_both(const SimDir& sim, const std::string& text) {
    std::string path = sim.root() + "/peer.ipt";
    std::ofstream(path, std::ios::binary) << text;
    std::string report;
    for (std::vector<std::string> argv : {std::vector<std::string>{"/usr/sbin/iptables-nft-restore", path},
             std::vector<std::string>{"/usr/sbin/iptables-legacy-restore", "-w", "5", path}}) {
        argv.insert(argv.begin(), {"/usr/bin/unshare", "--net"});
        auto r = testkit::run(argv, "");
        if (r.status != 0) report += argv[2] + " exit " + std::to_string(r.status) + ": " + r.err + "\n";
    }
    return report;
}

class PeerLoad : public testing::TestWithParam<std::string> {};

TEST_P(PeerLoad, BothBackEndsLoadTheExpectedText) {
    fwsim::Case c = fwsim::load_case(GetParam());
    ASSERT_TRUE(c.expected.count("ipt")) << c.path;
    std::string text = fwsim::strip_extensions(c.expected["ipt"]);
    ASSERT_NE(text.find("*filter"), std::string::npos);
    SimDir sim;
    EXPECT_EQ(load_both(sim, text), "") << text;
}

INSTANTIATE_TEST_SUITE_P(
    Firewall, PeerLoad, testing::ValuesIn(fwsim::case_names()), [](const auto& info) { return info.param; });

TEST(PeerLoadClosed, TheFallbackSetLoads) {
    SimDir sim;
    fwsim::prepare(sim, fwsim::load_case("home"));
    sim.write(
        "/.sim/exits.jsonl", "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n");
    ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
    EXPECT_EQ(load_both(sim, sim.read("/tmp/.ipt.closed")), "");
}

// The check itself: a text with a broken line is refused by both.
TEST(PeerLoadClosed, ABrokenTextIsRefused) {
    SimDir sim;
    std::string report = load_both(sim, "*filter\n-A INPUT -p tcp --dport 80 -j ACCEPT -j\nCOMMIT\n");
    EXPECT_NE(report.find("iptables-nft-restore"), std::string::npos);
    EXPECT_NE(report.find("iptables-legacy-restore"), std::string::npos);
}

// Runs argv for real (a bare program name is taken from /usr/sbin, where
// Debian keeps the iptables tools); its exit status, its output in *out.
int run(fwsim::Words argv, std::string* out = nullptr) {
    if (argv[0].find('/') == std::string::npos) argv[0] = "/usr/sbin/" + argv[0];
    testkit::Result r = testkit::run(argv, "");
    if (out) *out = r.out + r.err;
    return r.status;
}

void flush_all() {
    for (const char* tool : {"iptables", "ip6tables"}) {
        run({tool, "-F"});
        run({tool, "-X"});
        run({tool, "-P", "INPUT", "ACCEPT"});
        run({tool, "-P", "FORWARD", "ACCEPT"});
    }
}

TEST(Firewall6Live, Ip6tablesTakesEveryCommand) {
    for (const char* typ : {"ipv6native", "ipv6pd", "ipv6in4", "ipv6rd", "ipv6to4"}) {
        SCOPED_TRACE(typ);
        testkit::SimDir sim;
        fwsim::StoreMap store = fwsim::store_map("plain");
        store["ipv6_enable"] = "1";
        store["ipv6_typ"] = typ;
        store["ipv6_tun_end_ipv4"] = "198.51.100.7";
        store["remote_management"] = "1";
        store["remote_mgt_ssh"] = "1";
        store["sshd_enable"] = "1";
        store["sshd_wanport"] = "2222";
        store["remote_mgt_telnet"] = "1";
        store["telnetd_enable"] = "1";
        store["telnet_wanport"] = "2323";
        fwsim::prepare_with(sim, "plain", store);
        ASSERT_EQ(testkit::service(sim, {"firewall6", "start"}).status, 0);
        flush_all();
        int count = 0;
        for (const auto& argv : fwsim::execs(sim)) {
            if (argv[0] != "ip6tables" && argv[0] != "iptables") continue;
            std::string out;
            EXPECT_EQ(run(argv, &out), 0) << testing::PrintToString(argv) << ": " << out;
            count++;
        }
        EXPECT_GT(count, 10);
        std::string rules;
        run({"ip6tables", "-S", "INPUT"}, &rules);
        EXPECT_NE(rules.find("-A INPUT -p ipv6-icmp -j ACCEPT"), std::string::npos) << rules;
    }
}

}  // namespace
