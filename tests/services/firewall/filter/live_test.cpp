// Real peers judge what the firewall writes.  Runs through tests/ns-run, in
// fresh network namespaces of its own:
// - every ip6tables and iptables command start_firewall6 gives for each
//   IPv6 connection type (taken from a simulation run) is run for real;
// - every golden rule set of the filter pass, less the lines of the
//   firmware's own extensions, loads with iptables-nft-restore and with
//   iptables-legacy-restore -w.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter_sim.h"

namespace fs = std::filesystem;

namespace {

using filtersim::Store;
using filtersim::Words;

// Runs argv for real (a bare program name is taken from /usr/sbin, where
// Debian keeps the iptables tools); its exit status, its output in *out.
int run(Words argv, std::string* out = nullptr) {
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
        filtersim::board(sim);
        Store store = filtersim::base_store();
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
        filtersim::import_store(sim, store);
        ASSERT_EQ(testkit::service(sim, {"firewall6", "start"}).status, 0);
        flush_all();
        int count = 0;
        for (const auto& argv : filtersim::execs(sim)) {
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

TEST(FilterLive, GoldenRuleSetsLoad) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(GOLDEN_DIR))
        if (e.path().extension() == ".ipt") files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::ifstream in(f);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string path = "/tmp/" + f.filename().string();
        std::ofstream(path) << filtersim::strip_extensions(ss.str());
        for (const Words& argv : {Words{"iptables-nft-restore", path}, Words{"iptables-legacy-restore", "-w", "5", path}}) {
            std::string out;
            EXPECT_EQ(run(argv, &out), 0) << argv[0] << ": " << out;
        }
    }
}

}  // namespace
