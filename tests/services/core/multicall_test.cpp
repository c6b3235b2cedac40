// The multi-call names of the program and the install step that makes
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scenario.h"

namespace fs = std::filesystem;
using scenario::Words;

namespace {

// A folder of links to the built program, as /sbin has them.
class Links {
public:
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer and not
    // the string's own c_str(). Each Links object gets a folder of its own, and two tests can run
    // side by side.
    Links() {
        std::string tmpl = (fs::temp_directory_path() / "linksXXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        dir_ = mkdtemp(buf.data());
    }
    // remove_all takes away the links themselves and does not follow them, so the built program
    // stays. The error_code form keeps a failed removal from throwing out of the destructor.
    ~Links() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Returns the full path, so a run through it has the folder in argv[0] and the program must
    // cut that down to the base name. A second call with the same name on one object throws,
    // because the link is already there.
    std::string make(const std::string& name) const {
        std::string path = dir_ + "/" + name;
        fs::create_symlink(testkit::service_bin(), path);
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// One run and all it must show. err is compared with the whole standard error, so "" means the run
// is silent there, and debug is the complete list of dispatcher lines in order.
struct NameCase {
    std::string link;
    Words args;
    int status;
    std::string err;
    Words debug;
};

TEST(MultiCall, TheBaseNameChoosesTheDispatch) {
    // startservice and stopservice carry the operation in their name and take the service from the
    // first argument. rc and service take both from the arguments. The hook names are services
    // themselves and go to main, with the dash dropped (ip-up is ipup) or turned into an
    // underscore (dhcp6c-state is dhcp6c_state). Names are case sensitive: DNSMASQ finds no row
    // although dnsmasq does.
    const NameCase cases[] = {
        {"startservice", {"ntpc"}, 255, "", {"call service for ntpc", "function start_ntpc not found"}},
        {"startservice", {"dnsmasq"}, 0, "", {"call service for dnsmasq", "call start for dnsmasq"}},
        {"stopservice", {"dnsmasq", "-f"}, 0, "", {"call service for dnsmasq", "call stop for dnsmasq"}},
        {"rc", {"dnsmasq", "restart"}, 0, "", {"call service for dnsmasq", "call restart for dnsmasq"}},
        {"service", {"DNSMASQ", "start"}, 255, "method DNSMASQ not found\n",
            {"call service for DNSMASQ", "function start_DNSMASQ not found"}},
        // The WAN's hooks answer themselves: ip-up without pppd's IFNAME
        // refuses (22), ip-down ends with 1, a bound event without a lease 0.
        {"ip-up", {"ppp0", "/dev/ttyS0"}, 22, "", {"call service for ipup", "call main for ipup"}},
        {"ip-down", {"ppp0"}, 1, "",
            {"call service for ipdown", "call main for ipdown", "ipdown: ddns stop", "ipdown: ntpc stop"}},
        {"dhcp6c-state", {}, 0, "", {"call service for dhcp6c_state", "call main for dhcp6c_state"}},
        {"getmask", {"255.255.255.0"}, 1, "getmask: main is not built yet\n",
            {"call service for getmask", "call main for getmask",
                "getmask_main: argc 2, argv \"getmask\" \"255.255.255.0\""}},
        {"udhcpc", {"bound"}, 0, "", {"call service for udhcpc", "call main for udhcpc"}},
        // A row without a main routine, and a name that is no row: the
        // dispatcher as it is.
        {"cron", {"cron", "stop"}, 0, "", {"call service for cron", "call stop for cron"}},
        {"other", {"ntpc", "stop"}, 0, "", {"call service for ntpc", "call stop for ntpc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " " + testing::PrintToString(c.args));
        // A fresh simulation for each case, so that a daemon started by one row cannot change what
        // the next row does.
        testkit::SimDir sim;
        Links links;
        Words argv{links.make(c.link)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Drops what the trace holds before the run, so that debug_lines below reads this run
        // alone.
        sim.clear_trace();
        auto r = testkit::run(argv, sim.root());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(scenario::debug_lines(sim), c.debug);
    }
}

// Named nvram, the program is the store's command: its words, its messages
// and its exit statuses, not the dispatcher's.
TEST(MultiCall, NvramNameRunsTheStoreCommand) {
    testkit::SimDir sim;
    Links links;
    std::string nvram = links.make("nvram");
    // Each call is a process of its own, so the later get finds the value only if set has stored
    // it below the simulation's root.
    auto set = testkit::run({nvram, "set", "multi_call=one program"}, sim.root());
    EXPECT_EQ(set.status, 0) << set.err;
    auto get = testkit::run({nvram, "get", "multi_call", "no_such_key"}, sim.root());
    EXPECT_EQ(get.status, 0);
    // A key that does not exist prints an empty line and leaves the status at 0, hence the second
    // line break.
    EXPECT_EQ(get.out, "one program\n\n");
    // The same value through the build's own bin/nvram.
    EXPECT_EQ(testkit::run({testkit::nvram_bin(), "get", "multi_call"}, sim.root()).out, "one program\n");
    // "start" is an operation to the dispatcher; here it must be refused as a store command. Only
    // the first line of the message is compared, so the text after it may change.
    auto bad = testkit::run({nvram, "start"}, sim.root());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "nvram: unknown command \"start\"");
    EXPECT_EQ(bad.out, "");
    auto none = testkit::run({nvram}, sim.root());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.substr(0, none.err.find('\n')), "nvram: missing command");
}

TEST(MultiCall, StartserviceFForcesAndStopserviceStops) {
    testkit::SimDir sim;
    Links links;
    std::string start = links.make("startservice");
    std::string start_f = links.make("startservice_f");
    std::string stop = links.make("stopservice");
    // This message comes from the start routine, so seeing it on standard error proves that the
    // routine ran, and an empty standard error that it was skipped.
    const std::string ran = "syslog: start is not built yet\n";

    EXPECT_EQ(testkit::run({start, "syslog"}, sim.root()).err, ran);
    // With syslogd in the process table a plain start has nothing to do. Both forced forms below
    // run the routine in this same state.
    scenario::processes(sim, {"syslogd"});
    EXPECT_EQ(testkit::run({start, "syslog"}, sim.root()).err, "");
    EXPECT_EQ(testkit::run({start_f, "syslog"}, sim.root()).err, ran);
    // "startservice NAME -f", as the hooks write it.
    EXPECT_EQ(testkit::run({start, "syslog", "-f"}, sim.root()).err, ran);

    sim.clear_trace();
    EXPECT_EQ(testkit::run({stop, "syslog"}, sim.root()).status, 0);
    EXPECT_EQ(scenario::kill_steps(sim), Words{"killall syslogd 15"});
}

TEST(MultiCall, ServiceFormWithoutANameShowsTheUsage) {
    testkit::SimDir sim;
    Links links;
    std::string start = links.make("startservice");
    auto r = testkit::run({start}, sim.root());
    EXPECT_EQ(r.status, 255);
    // The usage shows the program as it was called, with the full path of the link and not just
    // its base name.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), start + " servicename start|stop|restart|main args... [-f]");
}

// Runs the install script into an empty folder that stands for the board's root. Each test gets a
// new folder, so nothing is left from an earlier install.
class InstallRoot : public ::testing::Test {
protected:
    testkit::SimDir root;

    testkit::Result install() { return testkit::run({"/bin/sh", INSTALL_ROOT, root.root(), BUILD_DIR}, ""); }
};

TEST_F(InstallRoot, InstallsTheProgramsAndWorkingLinks) {
    auto r = install();
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(root.path("/sbin/service").c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 0755 also means that none of
    // them is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // One program on the board: nvram is a link to it.
    std::error_code lec;
    // The target is relative so that it stays inside the installed tree: from /usr/sbin, two steps
    // up is the root, then sbin/service. An absolute target would lead to the host's own /sbin.
    EXPECT_EQ(fs::read_symlink(root.path("/usr/sbin/nvram"), lec), "../../sbin/service");
    // stat follows the link, so this fails if the link leads nowhere.
    ASSERT_EQ(stat(root.path("/usr/sbin/nvram").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    const Words names{"rc", "startservice", "startservice_f", "stopservice", "ip-up", "ip-down",
        "dhcp6c-state", "ipup", "ipdown", "ipfmt", "filter", "dhcp6c_state", "gpio", "udhcpc_tv",
        "site_survey", "ddns_success"};
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        std::error_code ec;
        // On a missing name read_symlink gives an empty path through ec and does not throw, so the
        // comparison fails for that name and the loop goes on to the others.
        EXPECT_EQ(fs::read_symlink(root.path("/sbin/" + n), ec), "service");
    }
    // The DHCP client and the PPTP server run under these names.
    EXPECT_FALSE(root.exists("/sbin/udhcpc"));
    EXPECT_FALSE(root.exists("/sbin/pptpd"));

    // The links reach the installed program.
    testkit::SimDir sim;
    auto f = testkit::run({root.path("/sbin/getmask"), "255.255.255.0"}, sim.root());
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "getmask: main is not built yet\n");
    auto n = testkit::run({root.path("/usr/sbin/nvram"), "set", "installed=1"}, sim.root());
    EXPECT_EQ(n.status, 0) << n.err;
    EXPECT_EQ(testkit::run({root.path("/usr/sbin/nvram"), "get", "installed"}, sim.root()).out, "1\n");
    scenario::processes(sim, {"cron"});
    auto s = testkit::run({root.path("/sbin/stopservice"), "cron"}, sim.root());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(scenario::kill_steps(sim), Words{"killall cron 15"});
}

TEST_F(InstallRoot, RunningAgainGivesTheSameTree) {
    ASSERT_EQ(install().status, 0);
    // One line for each path with its link target, which is empty for what is no link. Contents
    // and modes are not compared. The lines are sorted because the iterator gives no fixed order.
    auto listing = [&] {
        Words out;
        for (auto& e : fs::recursive_directory_iterator(root.root())) {
            std::error_code ec;
            out.push_back(e.path().string() + " -> " + fs::read_symlink(e.path(), ec).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    Words first = listing();
    // The second install meets files and links that already exist, and must replace or keep them
    // without a word on standard error.
    auto again = install();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(listing(), first);
}

}  // namespace
