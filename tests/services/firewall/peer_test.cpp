// Every rule text the scenarios generate, less the lines of the firmware's
// own extensions, loaded for real by iptables-nft-restore and by
// iptables-legacy-restore -w, each in a network namespace of its own.
// Runs inside tests/ns-run (root, fresh namespaces).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fw_board.h"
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

class PeerLoad : public testing::TestWithParam<fwboard::Scenario> {};

TEST_P(PeerLoad, BothBackEndsLoadTheText) {
    SimDir sim;
    fwboard::build(sim, GetParam().settings, true, !GetParam().wan_down);
    std::string text = fwboard::strip_extensions(sim.read("/tmp/.ipt"));
    ASSERT_NE(text.find("*filter"), std::string::npos);
    EXPECT_EQ(load_both(sim, text), "") << text;
}

std::vector<fwboard::Scenario> all_scenarios() {
    auto list = fwboard::scenarios();
    list.push_back(fwboard::hostile());
    list.push_back({"badlan", fwboard::with(fwboard::home_router(),
                                            {{"lan_ipaddr", "192.168.1.1\n-A INPUT -j ACCEPT"},
                                             {"forward_port", "games:on:tcp:27000:27015>5"},
                                             {"dmz_enable", "1"}, {"dmz_ipaddr", "100"}})});
    list.push_back({"logging", fwboard::with(fwboard::home_router(),
                                             {{"log_level", "2"}, {"log_enable", "1"},
                                              {"log_dropped", "1"}, {"log_accepted", "1"},
                                              {"log_rejected", "1"}, {"limit_ssh", "1"},
                                              {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"},
                                              {"sshd_wanport", "2222"}, {"filter_tos", "1"}})});
    list.push_back({"filteroff", fwboard::with(fwboard::home_router(),
                                               {{"filter", "off"}, {"block_loopback", "1"}})});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Firewall, PeerLoad, testing::ValuesIn(all_scenarios()),
                         [](const auto& info) { return info.param.name; });

TEST(PeerLoadClosed, TheFallbackSetLoads) {
    SimDir sim;
    sim.write("/.sim/exits.jsonl",
              "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n");
    fwboard::build(sim, fwboard::home_router());
    EXPECT_EQ(load_both(sim, sim.read("/tmp/.ipt.closed")), "");
}

// The check itself: a text with a broken line is refused by both.
TEST(PeerLoadClosed, ABrokenTextIsRefused) {
    SimDir sim;
    std::string report = load_both(sim, "*filter\n-A INPUT -p tcp --dport 80 -j ACCEPT -j\nCOMMIT\n");
    EXPECT_NE(report.find("iptables-nft-restore"), std::string::npos);
    EXPECT_NE(report.find("iptables-legacy-restore"), std::string::npos);
}

}  // namespace
