// Program runners, shell quoting, process calls, module loading, /proc
// writers and log lines, against a simulation folder of their own (and,
// for the quoting, against the real /bin/sh).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nvram.h"
#include "shutils.h"
#include "inprocess.h"
#include "testkit.h"

namespace {

using Words = std::vector<std::string>;
using nlohmann::json;

// The tests call the runners in this process; what they would do to the system shows up as trace
// entries of the simulation folder, grouped by op ("exec", "shell", "syslog", "debug", "write"). A
// test acts first, then reads the entries back and compares them.
class SimTest : public testkit::InProcessSim {
protected:
    Words argv_of(const json& entry) const { return entry.at("argv").get<Words>(); }
    // Messages of the trace entries of one op ("syslog", "debug").
    std::vector<std::string> messages(const std::string& op) const {
        std::vector<std::string> out;
        for (auto& e : sim.trace_ops(op)) out.push_back(e.at("msg").get<std::string>());
        return out;
    }
};

// clang-format off
const Words kHostile = {"plain",   "it's",      "$(echo INJECTED)", "`echo INJECTED`",
                        "a;b",     "a|b",       "a&&b",             "line\nbreak",
                        "*",       "-rf",       "",                 "sp ace",
                        "\"dq\"",  "back\\slash", "~root",          "#hash"};
// clang-format on

TEST_F(SimTest, EvalRecordsTheArgvExactlyAndWaits) {
    Words argv = {"iptables"};
    // The words hold blanks, quotes, a line break and an empty string. They must arrive as the
    // same separate elements, since no shell is there to split or expand them; the last line of
    // the test checks that none was called.
    argv.insert(argv.end(), kHostile.begin(), kHostile.end());
    EXPECT_EQ(eval_argv(argv), 0);
    EXPECT_EQ(eval_va("ifconfig", std::string("eth0"), "up"), 0);

    auto execs = sim.trace_ops("exec");
    ASSERT_EQ(execs.size(), 2u);
    EXPECT_EQ(argv_of(execs[0]), argv);
    EXPECT_TRUE(execs[0].at("wait").get<bool>());
    EXPECT_FALSE(execs[0].contains("output"));
    EXPECT_EQ(argv_of(execs[1]), (Words{"ifconfig", "eth0", "up"}));
    EXPECT_TRUE(sim.trace_ops("shell").empty());
}

TEST_F(SimTest, EvalReturnsTheStatusAndRefusesAnEmptyVector) {
    sim.write("/.sim/exits.jsonl", R"({"program":"brctl","status":3})"
                                   "\n");
    EXPECT_EQ(eval_va("brctl", "addbr", "br1"), 3);
    EXPECT_EQ(eval_va_silence("brctl", "addbr", "br1"), 3);
    EXPECT_EQ(eval_argv({}), -1);
    EXPECT_EQ(eval_argv_silence({}), -1);
    EXPECT_EQ(log_eval_argv({}), -1);
    EXPECT_EQ(_evalpid({}, ">/tmp/x", 0, nullptr), -1);
    // Two entries, from the two brctl calls: an empty vector is refused with -1 before anything is
    // launched.
    EXPECT_EQ(sim.trace_ops("exec").size(), 2u);
}

TEST_F(SimTest, OutputRedirection) {
    sim.write("/.sim/exits.jsonl", R"({"program":"iw","stdout":"phy0\n"})"
                                   "\n");
    sim.write("/tmp/.keep", "");
    struct Case {
        const char* path;
        const char* output;
        bool append;
    };
    // The marks choose the mode and are cut from the path: ">>" appends, ">" and a path without
    // marks replace.
    const Case cases[] = {
        {">/tmp/iw.out", "/tmp/iw.out", false},
        {">>/tmp/iw.log", "/tmp/iw.log", true},
        {"/tmp/iw.plain", "/tmp/iw.plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sim.clear_trace();
        EXPECT_EQ(_evalpid({"iw", "dev"}, c.path, 5, nullptr), 0);
        auto execs = sim.trace_ops("exec");
        ASSERT_EQ(execs.size(), 1u);
        EXPECT_EQ(execs[0].at("output"), c.output);
        EXPECT_EQ(execs[0].value("append", false), c.append);
    }
    // The appending form keeps what was there.
    EXPECT_EQ(_evalpid({"iw", "dev"}, ">>/tmp/iw.out", 0, nullptr), 0);
    // One "phy0" is left from the ">" case of the table and one is added here; a truncating open
    // would leave just one.
    EXPECT_EQ(sim.read("/tmp/iw.out"), "phy0\nphy0\n");
}

TEST_F(SimTest, LaunchWithoutWaitingEntersTheProcessTable) {
    int pid = 0;
    EXPECT_EQ(pidof("udhcpc"), -1);
    // With a pointer for the pid, the call returns without waiting: 0 tells of the launch, not of
    // the program's end, and the pid goes to the caller.
    EXPECT_EQ(_evalpid({"udhcpc", "-i", "vlan2"}, nullptr, 0, &pid), 0);
    EXPECT_GT(pid, 0);
    auto execs = sim.trace_ops("exec");
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_FALSE(execs[0].at("wait").get<bool>());
    EXPECT_EQ(pidof("udhcpc"), pid);

    EXPECT_EQ(killall("udhcpc", SIGTERM), 0);
    EXPECT_EQ(pidof("udhcpc"), -1);
    EXPECT_EQ(killall("udhcpc", SIGTERM), -1);
    EXPECT_EQ(pidof(""), -1);
    EXPECT_EQ(killall("", SIGTERM), -1);
}

TEST_F(SimTest, LoggedLaunchTracesTheLineAtDebugLevelOnly) {
    EXPECT_EQ(log_eval_va("pppd", "file", "/tmp/ppp/options", "password", "s3cr3t x"), 0);
    int pid = 0;
    EXPECT_EQ(_log_evalpid({"dnsmasq", "-C", "/tmp/dnsmasq.conf"}, nullptr, 0, &pid), 0);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pidof("dnsmasq"), pid);

    auto execs = sim.trace_ops("exec");
    ASSERT_EQ(execs.size(), 2u);
    EXPECT_FALSE(execs[0].at("wait").get<bool>());
    EXPECT_EQ(argv_of(execs[0]), (Words{"pppd", "file", "/tmp/ppp/options", "password", "s3cr3t x"}));

    auto debug = sim.trace_ops("debug");
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0].at("level"), 1);
    EXPECT_EQ(debug[0].at("msg"), "pppd file /tmp/ppp/options password 's3cr3t x'");
    EXPECT_EQ(debug[1].at("msg"), "dnsmasq -C /tmp/dnsmasq.conf");
    // The command line can hold a password, so it may go to the debug trace but not to the system
    // log.
    for (auto& m : messages("syslog")) EXPECT_EQ(m.find("s3cr3t"), std::string::npos) << m;
}

TEST_F(SimTest, LoggedLineCannotBreakIntoTwo) {
    EXPECT_EQ(log_eval_va("x", "a\nb"), 0);
    auto debug = messages("debug");
    ASSERT_EQ(debug.size(), 1u);
    // The line break, byte 10, is written as a backslash and its octal value 012, so one launch
    // stays one line of log.
    EXPECT_EQ(debug[0], "x 'a\\012b'");
}

TEST_F(SimTest, ShellLines) {
    EXPECT_EQ(kx_system("iptables -F"), 0);
    // sysprintf fills in the text and hands it to a shell as it is, so quoting is up to the
    // caller. The empty last argument leaves a bare -B.
    EXPECT_EQ(sysprintf("relayd -I %s -I %s -B%s &", "br0", sh_quote("wlan0").c_str(), ""), 0);
    auto shells = sim.trace_ops("shell");
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_EQ(shells[0].at("cmd"), "iptables -F");
    EXPECT_EQ(shells[1].at("cmd"), "relayd -I br0 -I 'wlan0' -B &");
    EXPECT_TRUE(sim.trace_ops("exec").empty());
}

TEST(ShQuoteTest, Forms) {
    EXPECT_EQ(sh_quote(""), "''");
    EXPECT_EQ(sh_quote("abc"), "'abc'");
    // Single quotes cannot hold a single quote: the quoted part is closed, the quote is written
    // with a backslash, and a new part is opened.
    EXPECT_EQ(sh_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(sh_quote("''"), "''\\'''\\'''");
    // A shell word cannot hold a zero byte, so the text ends there: of 5 bytes, 2 are kept.
    EXPECT_EQ(sh_quote(std::string("ab\0cd", 5)), "'ab'");
}

// The quoted word reaches a real /bin/sh and comes out byte for byte.
TEST(ShQuoteTest, RealShellGivesTheWordBack) {
    // An empty root leaves the simulation, so that sysprintf below starts the real shell.
    sys_select("");
    char dir[] = "/tmp/shquoteXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/out";
    Words words = kHostile;
    words.push_back("'");
    words.push_back("'\\''");
    words.push_back("$HOME ${PATH} $((1+1))");
    words.push_back("\t\r\n\x01\x7f\xff");
    words.push_back("-n");
    words.push_back("%s %d %%");
    words.push_back("a' ; echo INJECTED ; '");
    for (const auto& w : words) {
        SCOPED_TRACE(testing::PrintToString(w));
        std::remove(out.c_str());
        // "%%s" reaches the shell as "%s", which makes the word an argument of printf and not its
        // format; otherwise "%s %d %%" would be changed. No line end is added, so the file can be
        // compared whole.
        ASSERT_EQ(sysprintf("printf %%s %s > %s", sh_quote(w).c_str(), sh_quote(out).c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        std::stringstream got;
        got << f.rdbuf();
        EXPECT_EQ(got.str(), w);
    }
    std::remove(out.c_str());
    rmdir(dir);
}

TEST_F(SimTest, ModulesFollowTheLoadedList) {
    sim.write("/proc/modules",
        "ath9k 126976 0 - Live 0x0000000000000000\n"
        "nf_conntrack_ftp 24576 0 - Live 0x0\n"
        "mac80211 999 1 ath9k, Live 0x0\n");
    // ath9k and nf-conntrack-ftp are in the list already, the latter because dash and underscore
    // count as the same, so they are skipped. cfg80211 is named twice but loaded once, though the
    // planted list does not name it.
    insmod("ath9k  cfg80211 nf-conntrack-ftp miimon=100 ../x /lib/x.ko -r bonding cfg80211");
    // rmmod works the other way round: only modules in the list are removed, so usbcore is passed
    // over. The name goes to the program as it was spelled here, with dashes.
    rmmod("ath9k usbcore nf-conntrack-ftp $(reboot)");

    std::vector<Words> argvs;
    for (auto& e : sim.trace_ops("exec")) argvs.push_back(argv_of(e));
    EXPECT_EQ(argvs, (std::vector<Words>{{"modprobe", "-q", "cfg80211"}, {"modprobe", "-q", "bonding"},
                         {"rmmod", "ath9k"}, {"rmmod", "nf-conntrack-ftp"}}));
    auto logs = messages("syslog");
    for (const char* refused : {"miimon=100", "../x", "/lib/x.ko", "-r", "$(reboot)"}) {
        bool named = false;
        for (auto& m : logs) named |= m.find(std::string("\"") + refused + "\"") != std::string::npos;
        EXPECT_TRUE(named) << refused;
    }
}

TEST_F(SimTest, ModulesWithoutAList) {
    insmod("tun");
    // With no list to read, insmod still tries to load, while rmmod takes nothing as loaded and
    // runs no program.
    rmmod("tun");
    auto execs = sim.trace_ops("exec");
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(argv_of(execs[0]), (Words{"modprobe", "-q", "tun"}));
}

TEST_F(SimTest, ProcWriters) {
    // The board's /proc: a write reaches only a setting that exists.
    for (const char* f : {"/proc/sys/net/ipv4/ip_forward", "/proc/sys/kernel/panic",
             "/proc/sys/net/ipv4/tcp_syncookies", "/proc/sys/net/ipv4/conf/eth0/rp_filter"})
        sim.write(f, "");
    EXPECT_EQ(writeproc("/proc/sys/net/ipv4/ip_forward", "1"), 0);
    EXPECT_EQ(writeprocsys("kernel/panic", "3"), 0);
    EXPECT_EQ(writeprocsysnet("ipv4/tcp_syncookies", "1"), 0);
    EXPECT_EQ(writevaproc("0", "/proc/sys/net/ipv4/conf/%s/rp_filter", "eth0"), 0);
    // Five steps up from conf reach the root, so the path would end at /etc/rp_filter. The check
    // thus has to look at the path after the name is filled in.
    EXPECT_EQ(writevaproc("0", "/proc/sys/net/ipv4/conf/%s/rp_filter", "../../../../../etc"), -1);
    EXPECT_EQ(writeproc("/etc/passwd", "x"), -1);
    EXPECT_EQ(writeproc("/proc/../etc/passwd", "x"), -1);
    // Begins with the same letters but is not inside /proc; comparing the letters alone would
    // accept it.
    EXPECT_EQ(writeproc("/procfs", "x"), -1);
    EXPECT_EQ(writeproc("proc/sys/x", "x"), -1);

    std::vector<std::pair<std::string, std::string>> writes;
    for (auto& e : sim.trace_ops("write"))
        writes.emplace_back(e.at("path").get<std::string>(), e.at("data").get<std::string>());
    EXPECT_EQ(
        writes, (std::vector<std::pair<std::string, std::string>>{{"/proc/sys/net/ipv4/ip_forward", "1"},
                    {"/proc/sys/kernel/panic", "3"}, {"/proc/sys/net/ipv4/tcp_syncookies", "1"},
                    {"/proc/sys/net/ipv4/conf/eth0/rp_filter", "0"}}));
    EXPECT_EQ(sim.read("/proc/sys/kernel/panic"), "3");
    EXPECT_FALSE(sim.exists("/etc/passwd"));
    EXPECT_EQ(writeprocsys("no/such/setting", "1"), -1);
}

TEST_F(SimTest, FileHelpers) {
    EXPECT_FALSE(f_exists("/tmp/hosts"));
    EXPECT_FALSE(f_exists(""));
    sim.write("/tmp/.keep", "");
    EXPECT_EQ(buf_to_file("/tmp/hosts", "127.0.0.1 localhost\n"), 0);
    EXPECT_TRUE(f_exists("/tmp/hosts"));
    EXPECT_EQ(sim.read("/tmp/hosts"), "127.0.0.1 localhost\n");
    EXPECT_EQ(buf_to_file("/tmp/hosts", "x"), 0);
    EXPECT_EQ(sim.read("/tmp/hosts"), "x");
    // A missing folder is not created on the way; the write fails with -1.
    EXPECT_EQ(buf_to_file("/no/such/dir/f", "x"), -1);
}

TEST_F(SimTest, LogLines) {
    kx_loginfo("dnsmasq", "%s successfully stopped\n", "daemon");
    kx_logstart("ddns", 0);
    kx_logstart("ppp_redial", 127);
    kx_debug(2, "service %s %s\n", "lan", "start");

    auto logs = sim.trace_ops("syslog");
    // Three entries for four calls, as the debug line goes to its own op. A status of 0 given to
    // kx_logstart is logged as a start, 127 as an error with its number.
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].at("priority"), "info");
    EXPECT_EQ(logs[0].at("tag"), "dnsmasq");
    EXPECT_EQ(logs[0].at("msg"), "daemon successfully stopped");
    EXPECT_EQ(logs[1].at("tag"), "ddns");
    EXPECT_EQ(logs[1].at("msg"), "ddns : daemon successfully started");
    EXPECT_EQ(logs[2].at("msg"), "ppp_redial : error while starting daemon (127)");
    auto debug = sim.trace_ops("debug");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].at("level"), 2);
    EXPECT_EQ(debug[0].at("msg"), "service lan start");
}

}  // namespace
