// The pieces of the firewall build run in the test process against a fresh
// simulation folder: the rule text writer, the forward-rule buffer, the
// verdict targets, the lock, /tmp/.rule, the checked load, the WAN and LAN
// helpers and the address checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "inprocess.h"
#include "firewall/fw_build.h"
#include "services.h"

using SimTest = testkit::InProcessSim;

namespace {

// googletest makes a new fixture object for each test, so b starts out unused every time: no lock
// held, no rule text and no remembered probe or refusal from an earlier test.
class FwUnit : public SimTest {
protected:
    FirewallBuild b;  // the build of the test
    // The base comes first, because the store and the file below belong to the folder it sets up.
    // TearDown goes the other way round, closing the store while its folder is still there. The
    // empty file gives the folder a /tmp for the code under test to write into.
    void SetUp() override {
        SimTest::SetUp();
        nvram_close();
        put("/tmp/.keep", "");
    }
    void TearDown() override {
        nvram_close();
        SimTest::TearDown();
    }
    // Counts the waits in the trace; 0 shows that a lock was taken at the first try.
    int sleeps() const {
        int n = 0;
        for (const auto& l : lines())
            if (l.find("\"op\":\"sleep\"") != std::string::npos) n++;
        return n;
    }
    // Searches the whole trace so far, so a message from an earlier step or loop pass also counts
    // unless clear_trace() is called in between. The part may match anywhere in the trace line,
    // not just in the message text.
    bool logged(const std::string& part) const {
        for (const auto& l : lines())
            if (l.find("\"op\":\"syslog\"") != std::string::npos && l.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Fakes an interface through the files the helpers read. ipv4 holds "address netmask" and is
    // left out when there is no address; the bridge directory is what makes the interface count as
    // a bridge.
    void iface(const std::string& name, const std::string& ipv4 = "", bool bridge = false) const {
        put("/sys/class/net/" + name + "/flags", "0x1003\n");
        put("/sys/class/net/" + name + "/operstate", "up\n");
        if (!ipv4.empty()) put("/sys/class/net/" + name + "/ipv4", ipv4 + "\n");
        if (bridge) put("/sys/class/net/" + name + "/bridge/stp_state", "0\n");
    }
};

// ---------------------------------------------------------------- writer

TEST_F(FwUnit, WritersGiveOneLinePerCallWithTheirPrefixes) {
    // ipt_begin starts an empty text, so these old rules must not show up in the result.
    put("/tmp/.ipt", "old rules\n");
    ipt_begin(b);
    // ipt_line takes a ready block that may span lines, unlike the formatting writers, which
    // refuse a line break in their result.
    ipt_line(b, "*nat\n:PREROUTING ACCEPT [0:0]");
    ipt_prerouting(b, "-d %s -j DNAT --to-destination %s", "10.0.0.2", "192.168.1.5");
    ipt_postrouting(b, "-o %s -j MASQUERADE", "ixp1");
    ipt_forward(b, "-i %s -o %s -j %s", "br0", "ixp1", "ACCEPT");
    ipt_input(b, "-j %s", "DROP");
    ipt_chain(b, "logdrop -j %s", "DROP");
    // Without a prefix the text stands alone; with one, as in the next call, a space is put
    // between the two.
    ipt_write(b, nullptr, "%s", "COMMIT");
    ipt_write(b, "-A upnp", "-p %s", "tcp");
    ipt_end(b);
    EXPECT_EQ(get("/tmp/.ipt"),
        "*nat\n:PREROUTING ACCEPT [0:0]\n"
        "-A PREROUTING -d 10.0.0.2 -j DNAT --to-destination 192.168.1.5\n"
        "-A POSTROUTING -o ixp1 -j MASQUERADE\n"
        "-A FORWARD -i br0 -o ixp1 -j ACCEPT\n"
        "-A INPUT -j DROP\n"
        "-A logdrop -j DROP\n"
        "COMMIT\n"
        "-A upnp -p tcp\n");
}

TEST_F(FwUnit, ClosedStreamAndLineBreaksWriteNothing) {
    ipt_begin(b);
    // A line break inside a value would start a second rule. The whole line is dropped, not cut at
    // the break, so nothing of these two calls reaches the file.
    ipt_forward(b, "-s %s -j ACCEPT", "1.2.3.4\n-A INPUT -j ACCEPT");
    ipt_input(b, "-s %s -j DROP", "1.2.3.4\r");
    ipt_input(b, "-j DROP");
    ipt_end(b);
    ipt_input(b, "-j ACCEPT");  // after the end: logged, not written
    EXPECT_EQ(get("/tmp/.ipt"), "-A INPUT -j DROP\n");
    EXPECT_TRUE(logged("line break"));
    EXPECT_TRUE(logged("outside of a build"));
}

TEST_F(FwUnit, ForwardBuffer) {
    ipt_begin(b);
    forward_buffer_create(b);
    forward_buffer_write(b);  // empty: nothing at all
    // A write uses the buffer up, even an empty one, so a new buffer has to be created before more
    // can be added.
    forward_buffer_create(b);
    forward_buffer_add(b, "-A FORWARD -d 192.168.1.5 -j ACCEPT\n");
    // An entry must be exactly one line with its LF at the end. This one and the next are dropped
    // whole, while the good entries around them keep their order.
    forward_buffer_add(b, "-A FORWARD -d 1.2.3.4 -j ACCEPT\n-A INPUT -j ACCEPT\n");  // two lines
    forward_buffer_add(b, "-A FORWARD -d 1.2.3.5 -j ACCEPT");                        // no LF
    forward_buffer_add(b, "-I INPUT -p tcp -m tcp -d 192.168.1.1 --dport 80 -j ACCEPT\n");
    // Writing a filled buffer adds one more LF after the entries, which is the blank line at the
    // end of the expected text.
    forward_buffer_write(b);
    forward_buffer_add(b, "-A upnp -j ACCEPT\n");  // after the write: no buffer
    ipt_end(b);
    EXPECT_EQ(get("/tmp/.ipt"),
        "-A FORWARD -d 192.168.1.5 -j ACCEPT\n"
        "-I INPUT -p tcp -m tcp -d 192.168.1.1 --dport 80 -j ACCEPT\n"
        "\n");
}

// Levels below 1 and text that is no number log nothing. Level 1 sends drops and rejects through
// the logging chains, and from 2 upwards accepts go there as well.
TEST_F(FwUnit, VerdictTargetsFollowLogLevel) {
    struct Case {
        const char* level;
        const char *accept, *drop, *reject;
    } cases[] = {
        {"", "ACCEPT", "DROP", "REJECT --reject-with tcp-reset"},
        {"0", "ACCEPT", "DROP", "REJECT --reject-with tcp-reset"},
        {"-3", "ACCEPT", "DROP", "REJECT --reject-with tcp-reset"},
        {"x", "ACCEPT", "DROP", "REJECT --reject-with tcp-reset"},
        {"1", "ACCEPT", "logdrop", "logreject"},
        {"2", "logaccept", "logdrop", "logreject"},
        {"7", "logaccept", "logdrop", "logreject"},
    };
    for (const auto& c : cases) {
        nvram_set("log_level", c.level);
        // The same build is used for all rows, so each call has to replace all three targets left
        // by the row before.
        fw_set_targets(b);
        EXPECT_EQ(b.accept, c.accept) << c.level;
        EXPECT_EQ(b.drop, c.drop) << c.level;
        EXPECT_EQ(b.reject, c.reject) << c.level;
    }
}

TEST_F(FwUnit, RemoteFlagsNeedAValidPort) {
    nvram_set_many({{"remote_management", "1"}, {"http_wanport", "8080"}, {"remote_mgt_ssh", "1"},
        {"sshd_enable", "1"}, {"sshd_wanport", "0"}, {"remote_mgt_telnet", "1"}, {"telnetd_enable", "1"},
        {"telnet_wanport", "23 -j ACCEPT"}});
    // Left without a value on purpose of the check: fw_remote_flags has to set all three, also
    // those it turns off.
    bool web, ssh, telnet;
    fw_remote_flags(b, &web, &ssh, &telnet);
    // Web has its switch on and a proper port. SSH is switched on too, but port 0 turns it off,
    // and the telnet port carries extra text, which is refused and logged under its key.
    EXPECT_TRUE(web);
    EXPECT_FALSE(ssh);
    EXPECT_FALSE(telnet);
    EXPECT_TRUE(logged("telnet_wanport"));
}

// Each build probes the system it runs on: the answers of one build (or of
// another simulation folder) are not those of the next.
TEST_F(FwUnit, ExtensionProbeBelongsToTheBuild) {
    put("/usr/lib/xtables/libipt_TRIGGER.so", "x");
    put("/usr/lib/xtables/libxt_mac.so", "mac-source mac-destination");
    // TRIGGER is found by the name of its library file. mac-destination has no file of its own and
    // is found by the text inside libxt_mac.so, which is why the second folder, whose file lacks
    // that word, gives false.
    EXPECT_TRUE(ipt_has_extension(b, "TRIGGER"));
    EXPECT_TRUE(ipt_has_extension(b, "mac-destination"));
    EXPECT_FALSE(ipt_has_extension(b, "layer7"));

    // Another folder without the firmware's libraries, another build.
    SimTest::TearDown();
    // The base versions are called directly to swap the folder in the middle of the test; the
    // fixture's own TearDown later clears away this second one.
    SimTest::SetUp();
    put("/usr/lib/xtables/libxt_mac.so", "mac-source");
    FirewallBuild next;
    EXPECT_FALSE(ipt_has_extension(next, "TRIGGER"));
    EXPECT_FALSE(ipt_has_extension(next, "mac-destination"));
    EXPECT_TRUE(logged("extension TRIGGER is missing"));
}

// A refusal is named once per build, and again by the next build.
TEST_F(FwUnit, RefusalsAreNamedOncePerBuild) {
    // Counts over the whole trace, which is not cleared between the builds, so the second build's
    // message raises the count from 1 to 2.
    auto count = [&]() {
        int n = 0;
        for (const auto& l : lines())
            if (l.find("\"op\":\"syslog\"") != std::string::npos && l.find("sshd_port") != std::string::npos)
                n++;
        return n;
    };
    fw_refuse(b, "sshd_port", "22 -j ACCEPT", "not a port");
    fw_refuse(b, "sshd_port", "22 -j ACCEPT", "not a port");
    EXPECT_EQ(count(), 1);
    FirewallBuild next;
    fw_refuse(next, "sshd_port", "22 -j ACCEPT", "not a port");
    EXPECT_EQ(count(), 2);
}

// Port ranges as iptables takes them after --dport: the low end may be 0.
TEST(PortRange, LowEndMayBeZero) {
    // The high end must be at least 1 and not below the low end, so "0:1024" passes and "0:0" does
    // not. Leading zeros, signs, blanks and hex are refused.
    struct Case {
        const char *first, *last;
        bool ok;
    } cases[] = {
        {"0", "1024", true},
        {"1", "65535", true},
        {"80", "80", true},
        {"0", "65535", true},
        {"0", "0", false},
        {"00", "5", false},
        {"5", "0", false},
        {"81", "80", false},
        {"0", "65536", false},
        {"-1", "5", false},
        {"", "5", false},
        {"0", "", false},
        {"0x1", "5", false},
        {"1 ", "5", false},
    };
    // The colon stays when an end is empty, so ":5" and "0:" are checked here. iptables would read
    // these as open ranges, but here both ends have to be written out.
    for (const auto& c : cases)
        EXPECT_EQ(valid_port_range(std::string(c.first) + ":" + c.last), c.ok) << c.first << ":" << c.last;
}

// ---------------------------------------------------------------- lock

// Whether another open of the lock file can take its flock now.
static bool flock_free(const std::string& host_path) {
    // There is no O_CREAT, so a missing lock file gives false rather than being created by the
    // check.
    int fd = open(host_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // An flock belongs to the open file, not to the process, so this second open is refused even
    // when the same process holds the lock. LOCK_NB makes it return at once instead of waiting.
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing also gives back the flock just taken, so the check leaves the lock as it found it.
    close(fd);
    return free;
}

TEST_F(FwUnit, LockIsAnFlockOnAFileThatStays) {
    ASSERT_EQ(fw_lock(b), 0);
    struct stat st;
    // lstat does not follow links, so the checks below are about the entry at this path itself.
    ASSERT_EQ(lstat(host("/tmp/.fw_lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(flock_free(host("/tmp/.fw_lock")));
    // A second call on the build that holds the lock must notice that. Opening and locking the
    // file again would wait for its own first flock.
    EXPECT_EQ(fw_lock(b), 0);  // held already: nothing more
    EXPECT_EQ(sleeps(), 0);
    fw_unlock(b);
    EXPECT_TRUE(flock_free(host("/tmp/.fw_lock")));
    // The file has to outlive the lock. If unlocking removed it, a waiter with the old file open
    // and a newcomer creating a new one could both hold a lock at the same time.
    EXPECT_TRUE(sys_exists("/tmp/.fw_lock"));
    // Taking and releasing runs no program.
    for (const auto& l : lines()) EXPECT_EQ(l.find("\"op\":\"exec\""), std::string::npos) << l;
}

// A file left by a run that ended (or by the old lock) holds no flock.
TEST_F(FwUnit, LeftoverLockFileIsTakenAtOnce) {
    put("/tmp/.fw_lock", "stale");
    ASSERT_EQ(fw_lock(b), 0);
    EXPECT_EQ(sleeps(), 0);
    EXPECT_FALSE(flock_free(host("/tmp/.fw_lock")));
    fw_unlock(b);
}

// Two builds of one process (the unit tests' case) exclude each other as
// two processes do: the second gets the lock once the first lets go.
TEST_F(FwUnit, SecondBuildWaitsForTheFirst) {
    ASSERT_EQ(fw_lock(b), 0);
    std::thread release([&] {
        usleep(200 * 1000);
        fw_unlock(b);
    });
    FirewallBuild other;
    // Waits here until the thread lets go after about 200 ms.
    EXPECT_EQ(fw_lock(other), 0);
    // The join has to come before b.lock_held is read: the thread writes that flag, and the second
    // build may have the lock before fw_unlock(b) has returned.
    release.join();
    EXPECT_FALSE(b.lock_held);
    EXPECT_TRUE(other.lock_held);
    fw_unlock(other);
}

TEST_F(FwUnit, UnlockLeavesAnotherRunsLock) {
    put("/tmp/.fw_lock", "L");
    fw_unlock(b);  // not taken by this run
    EXPECT_TRUE(sys_exists("/tmp/.fw_lock"));
}

// ---------------------------------------------------------------- /tmp/.rule

TEST_F(FwUnit, RuleStateUpdate) {
    // The result is the number of flags set below rule n, with n counted from 1 and its own flag
    // left out. In "1,1,0,1,1,0" with n = 5, rules 1, 2 and 4 are on, which gives 3; the jump then
    // belongs at position 4. The rewrite puts a comma after each flag, also where the last one had
    // none.
    struct Case {
        const char* before;
        int flag, n;
        int result;
        const char* after;
    } cases[] = {
        {"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,", 1, 1, 0, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"},
        {"1,1,0,1,1,0", 0, 5, 3, "1,1,0,1,0,0,"},
        {"1,1,0,1,1,0,", 1, 6, 4, "1,1,0,1,1,1,"},
        {"1,0,x,1,1,", 1, 2, 1, "1,1,"},  // read as two flags
        {"1,0,", 1, 5, 1, "1,0,"},        // beyond the flags: unchanged
        {"0,0,0\n", 1, 3, 0, "0,0,1,"},
        {"", 1, 1, 0, ""},
    };
    for (const auto& c : cases) {
        put("/tmp/.rule", c.before);
        // Reading stops at the first item that is no flag, and the rewrite keeps only what was
        // read: "1,0,x,1,1," becomes "1,1,". A rule number beyond the flags is still counted for,
        // but adds no flag.
        EXPECT_EQ(rule_state_update(c.flag, c.n), c.result) << c.before << " n=" << c.n;
        EXPECT_EQ(get("/tmp/.rule"), c.after) << c.before << " n=" << c.n;
    }
}

TEST_F(FwUnit, MissingRuleFileIsRecreated) {
    // A missing file is replaced by twenty flags at 0 before rule 3 is set, whereas an empty one
    // stays empty, as the last row of the table above shows.
    EXPECT_EQ(rule_state_update(1, 3), 0);
    EXPECT_EQ(get("/tmp/.rule"), "0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    EXPECT_TRUE(logged("recreated"));
}

// ---------------------------------------------------------------- load

// The smallest whole rule text.
const char* const kWholeText =
    "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n";

// Leaves the build open, so the caller has to call ipt_end before loading.
static void whole_text(FirewallBuild& b) {
    ipt_begin(b);
    ipt_line(b, "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT");
}

TEST_F(FwUnit, RejectedTextLoadsTheClosedSet) {
    nvram_set("lan_ifname", "br0");
    // The failure is tied to the argument /tmp/.ipt, so the load of /tmp/.ipt.closed that follows
    // can still succeed.
    put("/.sim/exits.jsonl", "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":2}\n");
    whole_text(b);
    ipt_end(b);
    // The result stays a failure even though the closed set was loaded in place of the text.
    EXPECT_NE(ipt_load(b), 0);
    // INPUT and FORWARD drop by default, and mangle and nat are emptied. Loopback, replies to open
    // connections and the LAN interface still reach the router, so it can be managed while nothing
    // is forwarded.
    EXPECT_EQ(get("/tmp/.ipt.closed"),
        "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
        "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        "-A INPUT -i lo -j ACCEPT\n"
        "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
        "-A INPUT -i br0 -j ACCEPT\n"
        "COMMIT\n");
    std::vector<std::string> restores;
    for (const auto& l : lines())
        if (l.find("\"op\":\"exec\"") != std::string::npos && l.find("iptables-restore") != std::string::npos)
            restores.push_back(l);
    // An ASSERT, because the next line reads restores[1] and must not run with fewer than two
    // entries. The order matters as well: the built text is tried first and the closed set second.
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_NE(restores[1].find("/tmp/.ipt.closed"), std::string::npos);
    EXPECT_TRUE(logged("closed rule set"));
    EXPECT_EQ(get("/tmp/.fw_state"), "loaded closed\nINPUT DROP\nFORWARD DROP\nOUTPUT ACCEPT\n");
}

TEST_F(FwUnit, ClosedSetLeavesOutABadLanName) {
    nvram_set("lan_ifname", "br0 -j ACCEPT");
    put("/.sim/exits.jsonl", "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":1}\n");
    whole_text(b);
    ipt_end(b);
    ipt_load(b);
    std::string text = get("/tmp/.ipt.closed");
    // The accept line for the LAN is left out as a whole rather than shortened to "br0", and the
    // DROP policies stay.
    EXPECT_EQ(text.find("br0"), std::string::npos);
    EXPECT_NE(text.find(":INPUT DROP"), std::string::npos);
}

TEST_F(FwUnit, AcceptedTextIsLoadedOnce) {
    whole_text(b);
    ipt_end(b);
    EXPECT_EQ(ipt_load(b), 0);
    int runs = 0;
    for (const auto& l : lines())
        if (l.find("\"op\":\"exec\"") != std::string::npos && l.find("iptables-restore") != std::string::npos)
            runs++;
    EXPECT_EQ(runs, 1);
    // The closed text is written when a load fails, not prepared beforehand.
    EXPECT_FALSE(sys_exists("/tmp/.ipt.closed"));
    EXPECT_EQ(get("/tmp/.fw_state"), "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
}

TEST(RuleText, WholeOrNot) {
    // Two tables with the filter table last, used to cut the text at different points: 4
    // characters less ends it in "COM", and the cut after ":INPUT" is found ends it in ":IN".
    const std::string home = std::string("*nat\n:PREROUTING ACCEPT [0:0]\nCOMMIT\n") + kWholeText;
    // A whole text has a *filter table, closes each table with COMMIT before the next one begins,
    // and ends in an LF. This is checked ahead of the load because iptables-restore puts each
    // table in place at its COMMIT, so a text cut later on would already have replaced the earlier
    // tables.
    struct Case {
        std::string text;
        bool whole;
    } cases[] = {
        {kWholeText, true},
        {home, true},
        {"*filter\nCOMMIT\n", true},
        {"", false},
        {"\n", false},
        {"*filter\n", false},                                          // never committed
        {home.substr(0, home.size() - 1), false},                      // last line without its LF
        {home.substr(0, home.size() - 4), false},                      // cut inside COMMIT
        {home.substr(0, home.find(":INPUT") + 3), false},              // cut mid-line
        {"*nat\nCOMMIT\n", false},                                     // no filter table
        {"*filter\n*nat\nCOMMIT\nCOMMIT\n", false},                    // a table inside another
        {"COMMIT\n*filter\nCOMMIT\n", false},                          // COMMIT outside a table
        {"*filter\nCOMMIT\n*mangle\n-A PREROUTING -j MARK\n", false},  // a later table cut
        {"*filterx\nCOMMIT\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw_text_complete(c.text), c.whole) << testing::PrintToString(c.text);
}

// A text that is not whole is never loaded: nothing runs, the state and
// the tables stay as they were.
TEST_F(FwUnit, IncompleteTextIsNotLoaded) {
    for (const char* text : {"", "*filter\n:INPUT ACCEPT [0:0]\n", "*nat\nCOMMIT\n"}) {
        SCOPED_TRACE(text);
        // Without this, logged() below could be satisfied by the message of the pass before.
        clear_trace();
        put("/tmp/.fw_state", "loaded last\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
        // A new build for each text, because failed would still be set from the last one.
        FirewallBuild one;
        ipt_begin(one);
        // The text is put straight into the build, past the writers, to get exactly these broken
        // forms.
        one.text = text;
        EXPECT_EQ(ipt_load(one), -1);
        EXPECT_TRUE(one.failed);
        for (const auto& l : lines()) EXPECT_EQ(l.find("\"op\":\"exec\""), std::string::npos) << l;
        EXPECT_TRUE(logged("not a whole rule text"));
        EXPECT_EQ(get("/tmp/.fw_state"), "loaded last\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
    }
}

// ---------------------------------------------------------------- address helpers

TEST(CidrList, Table) {
    // Each block is the widest one that may start at the next address and does not pass the end.
    // From .10 to .20: .10 allows two addresses (/31), .12 four (/30), .16 would allow sixteen but
    // five are left, so four (/30), then .20 alone (/32). A space follows each block, also the
    // last.
    struct Case {
        const char *first, *last, *blocks;
    } cases[] = {
        {"192.168.1.10", "192.168.1.20", "192.168.1.10/31 192.168.1.12/30 192.168.1.16/30 192.168.1.20/32 "},
        {"192.168.1.10", "192.168.1.12", "192.168.1.10/31 192.168.1.12/32 "},
        {"10.0.0.7", "10.0.0.7", "10.0.0.7/32 "},
        {"10.0.0.6", "10.0.0.7", "10.0.0.6/31 "},
        {"10.0.0.7", "10.0.0.8", "10.0.0.7/32 10.0.0.8/32 "},
        {"10.0.0.0", "10.0.0.255", "10.0.0.0/24 "},
        {"10.0.0.0", "10.0.1.255", "10.0.0.0/23 "},
        {"0.0.0.0", "255.255.255.255", "0.0.0.0/0 "},
        {"0.0.0.0", "127.255.255.255", "0.0.0.0/1 "},
        {"10.0.0.1", "10.0.0.254",
            "10.0.0.1/32 10.0.0.2/31 10.0.0.4/30 10.0.0.8/29 10.0.0.16/28 10.0.0.32/27 "
            "10.0.0.64/26 10.0.0.128/26 10.0.0.192/27 10.0.0.224/28 10.0.0.240/29 10.0.0.248/30 "
            "10.0.0.252/31 10.0.0.254/32 "},
        {"10.0.0.20", "10.0.0.10", ""},  // reversed
        {"10.0.0", "10.0.0.10", ""},
        {"10.0.0.1", "10.0.0.256", ""},
        {"10.0.0.1 ", "10.0.0.2", ""},
        {"", "", ""},
        {"-s 1.2.3.4", "1.2.3.5", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range_to_cidr_list(c.first, c.last), c.blocks) << c.first << " - " << c.last;
}

TEST(CidrList, WidestRangeIsCompleteAndAscending) {
    std::string out = range_to_cidr_list("0.0.0.1", "255.255.255.254");
    std::vector<std::string> blocks = split_words(out);
    EXPECT_EQ(blocks.size(), 62u);
    EXPECT_EQ(blocks.front(), "0.0.0.1/32");
    EXPECT_EQ(blocks.back(), "255.255.255.254/32");
}

TEST(AddressChecks, HostNumbersAndCompletion) {
    EXPECT_TRUE(sv_valid_ipaddr("192.168.1.5"));
    EXPECT_FALSE(sv_valid_ipaddr("5"));
    EXPECT_FALSE(sv_valid_ipaddr("192.168.1.5 "));
    struct Range {
        const char* v;
        bool ok;
    } ranges[] = {{"1", true}, {"254", true}, {"0", false}, {"255", false}, {"05", false}, {"-1", false},
        {"", false}, {"1a", false}, {"3 -j", false}};
    for (const auto& r : ranges) EXPECT_EQ(sv_valid_range(r.v, 1, 254), r.ok) << r.v;
    // A bare host number replaces the last part of the first address, while a full address is
    // taken as it is. If the first address is incomplete or the number is not a valid one, the
    // result is empty.
    EXPECT_EQ(get_complete_ip("192.168.1.10", "20"), "192.168.1.20");
    EXPECT_EQ(get_complete_ip("192.168.1.10", "10.0.0.9"), "10.0.0.9");
    EXPECT_EQ(get_complete_ip("192.168.1.10", "256"), "");
    EXPECT_EQ(get_complete_ip("192.168.1", "20"), "");
    EXPECT_EQ(get_complete_ip("192.168.1.10", "2;reboot"), "");
}

TEST(AddressChecks, ProtocolWordsAndQuotedText) {
    for (const char* w : {"tcp", "udp", "both"}) EXPECT_TRUE(valid_fw_proto(w)) << w;
    for (const char* w : {"", "TCP", "icmp", "tcp ", "-j", "disable"}) EXPECT_FALSE(valid_fw_proto(w)) << w;
    EXPECT_TRUE(valid_quoted_text("www.example.com"));
    EXPECT_TRUE(valid_quoted_text("/path?x=1&y=2"));
    // The last string is given its length, because without it the constructor would stop at the
    // NUL and leave "a", which is valid text.
    for (std::string bad : {std::string(""), std::string("a\"b"), std::string("a\\"), std::string("a\nb"),
             std::string("a\tb"), std::string("a\x7f"), std::string("a\0b", 3)})
        EXPECT_FALSE(valid_quoted_text(bad)) << testing::PrintToString(bad);
}

// ---------------------------------------------------------------- WAN and LAN helpers

TEST_F(FwUnit, WanFaceByProtocol) {
    // The three dial-up protocols give ppp0 whatever wan_ifname says. The others use wan_ifname,
    // and a name with extra text gives an empty face instead of a shortened one.
    struct Case {
        const char *proto, *ifname, *face;
    } cases[] = {
        {"dhcp", "ixp1", "ixp1"},
        {"static", "vlan2", "vlan2"},
        {"pppoe", "ixp1", "ppp0"},
        {"pptp", "ixp1", "ppp0"},
        {"l2tp", "ixp1", "ppp0"},
        {"disabled", "ixp1", ""},
        {"dhcp", "ixp1 -j ACCEPT", ""},
        {"dhcp", "", ""},
    };
    for (const auto& c : cases) {
        nvram_set_many({{"wan_proto", c.proto}, {"wan_ifname", c.ifname}});
        EXPECT_EQ(safe_get_wan_face(), c.face) << c.proto << " " << c.ifname;
    }
}

TEST_F(FwUnit, WanAddressAndState) {
    iface("ixp1", "10.0.0.2 255.255.255.0");
    nvram_set_many({{"wan_proto", "dhcp"}, {"wan_ifname", "ixp1"}, {"wan_ipaddr", "0.0.0.0"}});
    EXPECT_EQ(get_wan_ipaddr(), "10.0.0.2");  // from the interface
    nvram_set("wan_ipaddr", "10.9.9.9");
    EXPECT_EQ(get_wan_ipaddr(), "10.9.9.9");  // the published address first
    nvram_set("wan_ipaddr", "10.9.9.9\n-A INPUT");
    // A published value that is not a plain address is passed over, and the interface answers
    // again.
    EXPECT_EQ(get_wan_ipaddr(), "10.0.0.2");
    EXPECT_TRUE(wanactive("10.0.0.2"));
    EXPECT_FALSE(wanactive("0.0.0.0"));
    EXPECT_FALSE(wanactive("xxx.xxx.xxx.xxx"));
    EXPECT_FALSE(wanactive(""));
    nvram_set("wan_proto", "disabled");
    EXPECT_EQ(get_wan_ipaddr(), "0.0.0.0");
    EXPECT_FALSE(wanactive("10.0.0.2"));
    EXPECT_EQ(osl_ifaddr("ixp1"), "10.0.0.2");
    EXPECT_EQ(osl_ifaddr("nosuch"), "");
    EXPECT_EQ(osl_ifaddr("../x"), "");
}

TEST_F(FwUnit, GatewayModeAndInterfaceKinds) {
    for (const char* mode : {"", "gateway", "ospf", "olsr"}) {
        nvram_set("wk_mode", mode);
        EXPECT_TRUE(has_gateway()) << mode;
    }
    nvram_set("wk_mode", "router");
    EXPECT_FALSE(has_gateway());

    iface("br0", "", true);
    iface("ixp0");
    // eth0.7 counts as a VLAN through this entry, while vlan2 has none and is known by its name,
    // which needs a number after "vlan".
    put("/proc/net/vlan/eth0.7", "");
    EXPECT_TRUE(isbridge("br0"));
    EXPECT_FALSE(isbridge("ixp0"));
    EXPECT_FALSE(isbridge("../br0"));
    EXPECT_TRUE(isvlan("vlan2"));
    EXPECT_TRUE(isvlan("eth0.7"));
    EXPECT_FALSE(isvlan("vlan"));
    EXPECT_FALSE(isvlan("vlanx"));
    EXPECT_FALSE(isvlan("ixp1"));
}

TEST_F(FwUnit, InterfaceListAndMulticast) {
    for (const char* n : {"lo", "br0", "ixp0", "ixp1", "wlan0", "imq0", "ifb0", "sit0", "teql0"}) iface(n);
    // Loopback and the imq, ifb, sit and teql devices are left out.
    EXPECT_EQ(getIfLists(), "br0 ixp0 ixp1 wlan0");
    // Forty names of nine characters come to about 400 with their blanks, well past the limit of
    // 255 checked below.
    for (int i = 0; i < 40; i++) iface("wlan0." + std::to_string(100 + i));
    std::string list = getIfLists();
    EXPECT_LE(list.size(), 255u);
    // The list must be cut between names: a piece such as "wlan0.1" would name an interface that
    // does not exist.
    for (const std::string& w : split_words(list)) EXPECT_TRUE(sys_exists("/sys/class/net/" + w)) << w;

    nvram_set("block_multicast", "1");
    EXPECT_EQ(doMultiCast(), 0);
    nvram_set("block_multicast", "0");
    EXPECT_EQ(doMultiCast(), 1);
    // The steps build on each other: this setting counts here because block_multicast was set to 0
    // before it.
    nvram_set("wlan0_multicast", "1");
    EXPECT_EQ(doMultiCast(), 2);
}

TEST_F(FwUnit, TargetAddressesNeedALanPrefix) {
    b.lan_addr = "192.168.100.1";
    // The prefix keeps its final dot, as the host number is simply put behind it: "5" becomes
    // 192.168.100.5. A full address need not lie in the LAN, and host numbers run from 1 to 254.
    b.lan_prefix = "192.168.100.";
    std::string a;
    EXPECT_TRUE(fw_target_address(b, "5", &a));
    EXPECT_EQ(a, "192.168.100.5");
    EXPECT_TRUE(fw_target_address(b, "254", &a));
    EXPECT_EQ(a, "192.168.100.254");
    EXPECT_TRUE(fw_target_address(b, "10.1.2.3", &a));
    EXPECT_EQ(a, "10.1.2.3");
    EXPECT_FALSE(fw_target_address(b, "255", &a));
    EXPECT_FALSE(fw_target_address(b, "5 -j ACCEPT", &a));
    b.lan_addr = "";
    // With no LAN address the prefix is a filler text, and joining it with a valid host number
    // would give "xxx.xxx.xxx.5", so the call has to fail.
    b.lan_prefix = "xxx.xxx.xxx.";
    EXPECT_FALSE(fw_target_address(b, "5", &a));
}

}  // namespace
