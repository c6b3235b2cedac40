// The QoS library and its batches in the test process, against a fresh
// simulation folder: the mark layout, the class trees for htb and hfsc in
// WAN and LAN mode, the client classes and service filters with their
// checks, the predefined filters, the batch texts (order, the deletes of
// hook rules against a loaded table, the chain declarations), the refused
// lines and hostile words, and per-rule mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inprocess.h"
#include "qos/qos.h"
#include "services.h"

namespace {

using Words = std::vector<std::string>;

// Puts a single space between words and none while the result is still empty. The boundaries
// between words are lost: {"a b"} and {"a", "b"} give the same text. That is why the checks on
// refused words look at whether the collected lists are empty and not at joined text.
std::string joined(const Words& w) {
    std::string s;
    for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

// Keeps the order of the commands, so a comparison with a literal list checks the sequence as well
// as the contents.
Words joined_all(const std::vector<QosWords>& cmds) {
    Words out;
    for (const auto& c : cmds) out.push_back(joined(c));
    return out;
}

// The tests see the library's work in two places: the lists a QosRun collects (tc, mangle4,
// mangle6) and the trace of the simulation, which holds the syslog messages and the programs run.
// The trace grows through a test, so a test calls clear_trace() before the step whose entries it
// counts.
class QosLib : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        put("/tmp/.keep", "");
        // The kernel lists its loaded modules here. Empty, it says that none is loaded, so a match
        // that needs a module makes the library ask for it, which ServiceFiltersOfAClient counts.
        put("/proc/modules", "");
    }
    // Reads the trace anew at each call, in the order the messages were written. An entry without
    // an "op" falls back to the empty string and is passed over.
    Words logs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "syslog") out.push_back(e.value("msg", ""));
        return out;
    }
    // The argument vector of each program run, joined to one line with the program's name first.
    // This shows what was started, not whether it succeeded.
    Words execs() const {
        Words out;
        for (auto& e : entries())
            if (e.value("op", "") == "exec") out.push_back(joined(e["argv"].get<Words>()));
        return out;
    }
    // Searches the whole trace held so far, so a message from an earlier step of the same test
    // satisfies it too. The text looked for must therefore be peculiar to the step being checked.
    bool logged(const std::string& part) const {
        for (const auto& l : logs())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Sets what the simulated programs answer, one JSON object a line: the program, its arguments
    // if the answer is for one particular call, the exit status and the output. Without "args" the
    // answer holds for calls with differing arguments, which RetriesAreBounded needs because each
    // attempt loads another file name.
    void exits(const std::string& jsonl) const { put("/.sim/exits.jsonl", jsonl); }

    // A run in WAN mode on vlan2 with the tree built.
    QosRun wan_run(const std::string& type = "htb") {
        // The link used by the client tests: 1000 kbit/s up on vlan2, 8000 kbit/s down on imq0,
        // MTU 1500, and no second imq device, so two devices are shaped.
        QosRun run;
        run.wan = "vlan2";
        init_qos(run, type, 1000, 8000, "vlan2", 1500, "imq0", "sfq", "");
        // Drops the tree's own commands, so that run.tc holds just what a test adds. The list of
        // shaped devices stays in the run; the client classes and the ACK filters depend on it.
        run.tc.clear();
        return run;
    }
};

// ---------------------------------------------------------------- marks
TEST_F(QosLib, MarksKeepToTheirField) {
    // One number with its two spellings: value/mask in one word for iptables, and the value alone
    // for tc, which takes the mask as a separate word. The field is 20 bits wide, so 0xfffff is
    // the last number that fits and 0x100000 the first that does not.
    struct Case {
        int n;
        const char* nf;
        const char* tc;
    } cases[] = {
        {0, "0x0/0xfffff", "0x0"},
        {10, "0xa/0xfffff", "0xa"},
        {100, "0x64/0xfffff", "0x64"},
        {213, "0xd5/0xfffff", "0xd5"},
        {9999, "0x270f/0xfffff", "0x270f"},
        {0xfffff, "0xfffff/0xfffff", "0xfffff"},
        // Outside the field: mark 0 rather than a bit of the firewall's.
        {0x100000, "0x0/0xfffff", "0x0"},
        {-1, "0x0/0xfffff", "0x0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(qos_nfmark(c.n), c.nf);
        // The second argument picks the half: 1 gives the value, 2 the mask. For 213 they make up
        // the "0xd5 0xfffff" of a "u32 match mark" filter.
        EXPECT_EQ(get_tcfmark(c.n, 1), c.tc);
        EXPECT_EQ(get_tcfmark(c.n, 2), "0xfffff");
    }
    // The firewall's bit 20 and the service marks' top byte are outside the
    // QoS mask, and apart from each other.
    const unsigned qos = 0xfffff, firewall = 0x100000;
    // A service mark lives in the top byte. The three masks must stay disjoint because all of them
    // share the one 32-bit packet mark: a rule that sets bits under its own mask then leaves the
    // other two fields as they were.
    EXPECT_EQ(get_NFServiceMark("FORWARD", 1), "0x11000000/0xff000000");
    const unsigned service = 0xff000000u;
    EXPECT_EQ(qos & firewall, 0u);
    EXPECT_EQ(qos & service, 0u);
    EXPECT_EQ(firewall & service, 0u);
    // The same sequence number under two names must give two marks, or the packets of one service
    // would pass for the other's.
    EXPECT_NE(get_NFServiceMark("FORWARD", 1), get_NFServiceMark("HOTSPOT", 1));
}

// With base 0 the class number is the level itself. With a client's base the five levels 10, 20,
// 30, 40 and 100 become base + 1 to base + 5, so level 30 of client 210 is class 213. A level that
// is none of these gives -1, including values between two levels, such as 35.
TEST_F(QosLib, LevelsNameTheirClasses) {
    struct Case {
        int base, level, cls;
    } cases[] = {
        {0, 10, 10},
        {0, 20, 20},
        {0, 30, 30},
        {0, 40, 40},
        {0, 100, 100},
        {0, 50, -1},
        {0, 0, -1},
        {210, 10, 211},
        {210, 20, 212},
        {210, 30, 213},
        {210, 40, 214},
        {210, 100, 215},
        {210, 35, -1},
        {210, -10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.level));
        EXPECT_EQ(qos_level_class(c.base, c.level), c.cls);
    }
}

// ---------------------------------------------------------------- class tree
TEST_F(QosLib, HtbTreeOnTheWanDevice) {
    // The rates are in kbit/s and the MTU comes back as the quantum. Of the 1000 kbit/s uplink the
    // classes are guaranteed 10% (1:100), 30% (1:10), 25% (1:20), 20% (1:30) and 5% (1:40), 90% in
    // total; each may borrow up to the full link. Unclassified packets go to 1:30, the root's
    // default.
    QosRun run;
    init_qos(run, "htb", 1000, 8000, "vlan2", 1492, "imq0", "fq_codel", "");
    Words cmds = joined_all(run.tc);
    // The uplink's tree, whole: the old root deleted first, the link class,
    // the service classes with their shares, each with its leaf queue.
    Words vlan2(cmds.begin(), cmds.begin() + 13);
    EXPECT_EQ(vlan2,
        (Words{
            "qdisc del dev vlan2 root",
            "qdisc add dev vlan2 root handle 1: htb default 30",
            "class add dev vlan2 parent 1: classid 1:1 htb rate 1000kbit ceil 1000kbit prio 0 quantum 1492",
            "class add dev vlan2 parent 1:1 classid 1:100 htb rate 100kbit ceil 1000kbit prio 0 quantum 1492",
            "qdisc add dev vlan2 parent 1:100 handle 100: fq_codel",
            "class add dev vlan2 parent 1:1 classid 1:10 htb rate 300kbit ceil 1000kbit prio 1 quantum 1492",
            "qdisc add dev vlan2 parent 1:10 handle 10: fq_codel",
            "class add dev vlan2 parent 1:1 classid 1:20 htb rate 250kbit ceil 1000kbit prio 2 quantum 1492",
            "qdisc add dev vlan2 parent 1:20 handle 20: fq_codel",
            "class add dev vlan2 parent 1:1 classid 1:30 htb rate 200kbit ceil 1000kbit prio 3 quantum 1492",
            "qdisc add dev vlan2 parent 1:30 handle 30: fq_codel",
            "class add dev vlan2 parent 1:1 classid 1:40 htb rate 50kbit ceil 1000kbit prio 7 quantum 1492",
            "qdisc add dev vlan2 parent 1:40 handle 40: fq_codel",
        }));
    // The downlink's tree on imq0 at its own rate.
    ASSERT_EQ(cmds.size(), 26u);
    // A tree takes 13 commands: delete, root, link class, then five classes with a leaf each. The
    // second device thus starts at index 13 and has its link class at 15, and two trees make 26.
    EXPECT_EQ(cmds[13], "qdisc del dev imq0 root");
    EXPECT_EQ(cmds[15],
        "class add dev imq0 parent 1: classid 1:1 htb rate 8000kbit ceil 8000kbit prio 0 quantum 1492");
    // Building the trees is a matter for tc alone; the hooks and marking rules are collected by
    // other calls.
    EXPECT_TRUE(run.mangle4.empty());
}

TEST_F(QosLib, TreesByModeAndShaper) {
    // Covers which devices get a tree for a given WAN name and second imq device. The roots are
    // compared in order, since the order of the shaped devices decides whose link class comes
    // first; the deletes are compared as a set.
    struct Case {
        const char* type;
        const char* wan;
        const char* imq1;
        Words roots;             // the root qdiscs added, in order
        Words deletes;           // the roots deleted
        const char* link_class;  // the link class of the first device
    } cases[] = {
        {"htb", "vlan2", "", {"vlan2 htb", "imq0 htb"}, {"vlan2", "imq0"},
            "class add dev vlan2 parent 1: classid 1:1 htb rate 1000kbit ceil 1000kbit prio 0 quantum 1500"},
        {"hfsc", "vlan2", "", {"vlan2 hfsc", "imq0 hfsc"}, {"vlan2", "imq0"},
            "class add dev vlan2 parent 1: classid 1:1 hfsc sc rate 1000kbit ul rate 1000kbit"},
        // LAN mode: the downlink on imq0, the LAN side on imq1 at the
        // uplink's rate; the WAN device keeps no tree of its own.
        {"htb", "vlan2", "imq1", {"imq0 htb", "imq1 htb"}, {"imq0", "imq1", "vlan2"},
            "class add dev imq0 parent 1: classid 1:1 htb rate 8000kbit ceil 8000kbit prio 0 quantum 1500"},
        // No WAN device ("xx"): the downlink alone.
        {"htb", "xx", "", {"imq0 htb"}, {"imq0"},
            "class add dev imq0 parent 1: classid 1:1 htb rate 8000kbit ceil 8000kbit prio 0 quantum 1500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.wan + " " + c.imq1);
        QosRun run;
        init_qos(run, c.type, 1000, 8000, c.wan, 1500, "imq0", "sfq", c.imq1);
        Words roots, deletes, link;
        // Picks the commands apart by word position. In "qdisc add dev vlan2 root handle 1: htb"
        // word 3 is the device and word 7 the kind; in "class add dev vlan2 parent 1: classid 1:1
        // ..." word 7 is the class id. A root delete is the form with exactly five words.
        for (const auto& w : run.tc) {
            if (w.size() >= 7 && w[0] == "qdisc" && w[1] == "add" && w[4] == "root")
                roots.push_back(w[3] + " " + w[7]);
            if (w.size() == 5 && w[1] == "del") deletes.push_back(w[3]);
            if (w[0] == "class" && w[7] == "1:1") link.push_back(joined(w));
        }
        // Sorted on both sides because the position of a delete among the others does not matter
        // here. In LAN mode the WAN device is among the deletes though it gets no new root, so a
        // tree left from WAN mode goes away.
        std::sort(deletes.begin(), deletes.end());
        Words want_deletes = c.deletes;
        std::sort(want_deletes.begin(), want_deletes.end());
        EXPECT_EQ(roots, c.roots);
        EXPECT_EQ(deletes, want_deletes);
        ASSERT_FALSE(link.empty());
        EXPECT_EQ(link[0], c.link_class);
        // Every shaped device has the classes the class filters point to.
        for (const auto& dev : run.shaped)
            for (const char* id : {"1:10", "1:20", "1:30", "1:40", "1:100"}) {
                // The filters send packets to these ids by number, so a tree that lacks one would
                // leave a filter pointing to nothing. The loop runs over run.shaped, so it covers
                // the devices the library itself says it has shaped.
                bool found = false;
                for (const auto& w : run.tc)
                    found = found || (w[0] == "class" && w[3] == dev.dev && w[7] == id);
                EXPECT_TRUE(found) << dev.dev << " " << id;
            }
    }
}

// One bad argument stops both trees, not just that of the device concerned: with an uplink of 0
// the valid downlink of 1000 is not built either. Zero, a negative rate and 20000000 are refused
// alike, as is a shaper other than htb and hfsc.
TEST_F(QosLib, BadTreeArgumentsBuildNothing) {
    struct Case {
        const char* type;
        int up, down;
    } cases[] = {{"cbq", 1000, 1000}, {"htb", 0, 1000}, {"htb", 1000, -5}, {"hfsc", 20000000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QosRun run;
        init_qos(run, c.type, c.up, c.down, "vlan2", 1500, "imq0", "sfq", "");
        EXPECT_TRUE(run.tc.empty());
        // The list of shaped devices must stay empty along with the commands. The later calls take
        // it as the sign of a built tree and would otherwise add classes and filters under a root
        // that does not exist.
        EXPECT_TRUE(run.shaped.empty());
    }
    // A hostile discipline name falls back to sfq; a hostile device is not
    // shaped.
    QosRun run;
    // Here the build goes on with what is usable. The device name with a space is passed over and
    // imq0 still gets its tree, so the last word of the last command is the kind of imq0's last
    // leaf. The log names the setting the discipline came from.
    init_qos(run, "htb", 1000, 1000, "vlan2 -x", 1500, "imq0", "sfq limit 1", "");
    for (const auto& w : run.tc) EXPECT_NE(w[3], "vlan2 -x");
    EXPECT_EQ(run.tc.back().back(), "sfq");
    EXPECT_TRUE(logged("svqos_aqd"));
}

// Deleting a root qdisc takes its classes, leaves and filters with it, so one command a device is
// enough. The name "xx" is skipped, and the imq devices are still cleared.
TEST_F(QosLib, DeinitRemovesTheRoots) {
    QosRun run;
    deinit_qos(run, "vlan2", "imq0", "imq1");
    EXPECT_EQ(joined_all(run.tc),
        (Words{"qdisc del dev vlan2 root", "qdisc del dev imq0 root", "qdisc del dev imq1 root"}));
    QosRun none;
    deinit_qos(none, "xx", "imq0", "imq1");
    EXPECT_EQ(joined_all(none.tc), (Words{"qdisc del dev imq0 root", "qdisc del dev imq1 root"}));
}

// A value out of range or with anything but digits in it gives the default of 1500 and is not
// clamped or cut: "14x" does not become 14, nor "100" the lower limit. 576 is still accepted.
TEST_F(QosLib, MtuFromTheStore) {
    struct Case {
        const char* value;
        int mtu;
    } cases[] = {{"", 1500}, {"1492", 1492}, {"576", 576}, {"100", 1500}, {"9001", 1500}, {"14x", 1500}};
    for (const auto& c : cases) {
        nvram_set("wan_mtu", c.value);
        EXPECT_EQ(get_mtu_val(), c.mtu) << c.value;
    }
}

// The two filters send to class 1:100, which has the best priority (0) of the tree. Device eth9 is
// not among the run's shaped devices, so it gets no filter: there is no class there to point to.
TEST_F(QosLib, AckPriorityOnlyOnABuiltTree) {
    QosRun run = wan_run();
    init_ackprio(run, "vlan2");
    ASSERT_EQ(run.tc.size(), 2u);
    // The first 49 characters are the part up to and including "protocol ip"; the match that
    // follows is left open by this check.
    EXPECT_EQ(joined(run.tc[0]).substr(0, 49), "filter add dev vlan2 parent 1: prio 1 protocol ip");
    EXPECT_EQ(run.tc[0].back(), "1:100");
    run.tc.clear();
    init_ackprio(run, "eth9");
    EXPECT_TRUE(run.tc.empty());
}

// ---------------------------------------------------------------- clients
TEST_F(QosLib, ClientClassesOnEveryShapedDevice) {
    QosRun run = wan_run();
    // The numbers after the base are the limits by direction, then the level. For vlan2 the limit
    // 500 gives a guarantee of 500 / 20 = 25; the subclasses share those 25 as the service classes
    // share the link, rounded down: 211 gets 30%, 7.5 and so 7, and 213 gets 20%, which is 5. For
    // imq0 the link's 8000 / 20 gives 400.
    add_client_classes(run, 210, 500, 0, 0, 10);
    Words cmds = joined_all(run.tc);
    // vlan2: the ceiling is number 1 (500), the guarantee a twentieth (25).
    EXPECT_EQ(Words(cmds.begin(), cmds.begin() + 4),
        (Words{
            "class add dev vlan2 parent 1:1 classid 1:210 htb rate 25kbit ceil 500kbit prio 1 quantum 1500",
            "class add dev vlan2 parent 1:210 classid 1:211 htb rate 7kbit ceil 500kbit prio 1 quantum 1500",
            "qdisc add dev vlan2 parent 1:211 handle 211: sfq",
            "filter add dev vlan2 parent 1: prio 5 protocol all u32 match mark 0xd3 0xfffff flowid 1:211",
        }));
    // The client's own class (213, the mark of its unclassified packets)
    // takes the priority of level 10; every subclass gets its filter.
    Words filters;
    // Keeps the text from "match" on, which cuts off the device name. Two shaped devices with five
    // subclasses each give ten filters; the first five belong to vlan2 in the order 211 to 215, so
    // index 2 is the one for 213.
    for (const auto& c : cmds)
        if (c.compare(0, 10, "filter add") == 0) filters.push_back(c.substr(c.find("match")));
    EXPECT_EQ(filters.size(), 10u);
    EXPECT_EQ(filters[2], "match mark 0xd5 0xfffff flowid 1:213");
    EXPECT_NE(
        std::find(cmds.begin(), cmds.end(),
            "class add dev vlan2 parent 1:210 classid 1:213 htb rate 5kbit ceil 500kbit prio 1 quantum 1500"),
        cmds.end());
    // imq0: number 2 is 0, so the ceiling is the link's.
    EXPECT_NE(
        std::find(cmds.begin(), cmds.end(),
            "class add dev imq0 parent 1:1 classid 1:210 htb rate 400kbit ceil 8000kbit prio 1 quantum 1500"),
        cmds.end());
}

// Any one bad number refuses the client as a whole, on both devices. The base has to leave room
// for base + 1 to base + 5: 205 would reach 210, the base of another client, and 100 would begin
// on the service class 1:100. A limit of 0 is not an error; it stands for the link's own rate.
TEST_F(QosLib, ClientNumbersAreChecked) {
    struct Case {
        int base, n1, n2, n3, n4;
    } cases[] = {
        {210, -1, 100, 100, 30},
        {210, 100, -100, 100, 30},
        {210, 100, 100, -1, 30},
        {210, 100, 100, 100, 35},  // a level that names no class
        {205, 100, 100, 100, 30},  // not a client base
        {100, 100, 100, 100, 30},  // the service classes' range
        {9995, 100, 100, 100, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.n1) + " " + std::to_string(c.n4));
        QosRun run = wan_run();
        add_client_classes(run, c.base, c.n1, c.n2, c.n3, c.n4);
        EXPECT_TRUE(run.tc.empty());
    }
    // Without a class tree there is nothing to hang a client on.
    QosRun bare;
    // A run on which init_qos has not been called has no shaped device. The call then collects
    // nothing and says so in the log, so the tree must be set up before the clients.
    add_client_classes(bare, 210, 100, 100, 100, 30);
    EXPECT_TRUE(bare.tc.empty());
    EXPECT_TRUE(logged("no class tree"));
}

// The mark is the client's base plus the place of the level: 210 and level 10 give 211 (0xd3), 220
// and 20 give 222 (0xde), 230 and 40 give 234 (0xea), 230 and 100 give 235 (0xeb), 230 and 30 give
// 233 (0xe9). A MAC client gets rules in FILTER_IN alone, since the match knows just the source
// address. An IP client gets eight: two chains, source and destination address, destination and
// source port.
TEST_F(QosLib, ServiceFiltersOfAClient) {
    QosRun run = wan_run();
    add_client_mac_srvfilter(run, "www", "tcp", "80:80", 10, 210, "00:11:22:33:44:55");
    add_client_ip_srvfilter(run, "dns", "udp", "53", 20, 220, "192.168.1.20");
    add_client_dev_srvfilter(run, "bittorrent", "p2p", "0:0", 40, 230, "FILTER_eth1_IN");
    add_client_dev_srvfilter(run, "http", "l7", "0:0", 100, 230, "FILTER_eth1_OUT");
    add_client_dev_srvfilter(run, "skype", "dpi", "0:0", 30, 230, "FILTER_eth1_OUT");
    // The test for mark 0 in each rule makes the first match win. The MARK target does not end the
    // walk through the chain, so without that test a later rule would overwrite the class already
    // chosen.
    EXPECT_EQ(joined_all(run.mangle4),
        (Words{
            "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfffff -p tcp -m tcp "
            "--dport 80:80 -j MARK --set-mark 0xd3/0xfffff",
            "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfffff -p tcp -m tcp "
            "--sport 80:80 -j MARK --set-mark 0xd3/0xfffff",
            "-A FILTER_OUT -s 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --dport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_OUT -s 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --sport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_OUT -d 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --dport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_OUT -d 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --sport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_IN -s 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --dport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_IN -s 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --sport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_IN -d 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --dport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_IN -d 192.168.1.20 -m mark --mark 0x0/0xfffff -p udp -m udp --sport 53 -j MARK "
            "--set-mark 0xde/0xfffff",
            "-A FILTER_eth1_IN -m mark --mark 0x0/0xfffff -p tcp -m ipp2p --bit -j MARK --set-mark "
            "0xea/0xfffff",
            "-A FILTER_eth1_OUT -m mark --mark 0x0/0xfffff -m layer7 --l7proto http -j MARK --set-mark "
            "0xeb/0xfffff",
            "-A FILTER_eth1_OUT -m mark --mark 0x0/0xfffff -m ndpi --proto skype -j MARK --set-mark "
            "0xe9/0xfffff",
        }));
    // The modules of the matches are asked for once a run.
    auto layer7 = [&] {
        // Counts the programs run so far that have "layer7" in their command line, whatever loader
        // it was.
        int n = 0;
        for (const auto& e : execs()) n += e.find("layer7") != std::string::npos;
        return n;
    };
    int first = layer7();
    EXPECT_GT(first, 0);
    // Another protocol, client and chain, but the same run and the same match: the run remembers
    // that it has asked for the module, so the count stays where it was.
    add_client_dev_srvfilter(run, "ftp", "l7", "0:0", 10, 240, "FILTER_eth1_IN");
    EXPECT_EQ(layer7(), first);
}

// Each row breaks one field and leaves the others usable, so a refusal can be put down to that
// field. The selector rows carry text that would add options to the rule if it got through;
// "90:80" is a range that runs backwards, and "--dport" as a name would be read as an option.
TEST_F(QosLib, ServiceItemsThatDoNotCheckAreLeftOut) {
    struct Case {
        const char* name;
        const char* kind;
        const char* ports;
        int level;
        int base;
        const char* selector;  // MAC, address or chain of the call
        int call;              // 0 mac, 1 ip, 2 dev
    } cases[] = {
        {"www", "tcp", "80:80", 10, 210, "00:11:22:33:44", 0},
        {"www", "tcp", "80:80", 10, 210, "00:11:22:33:44:55 -j ACCEPT", 0},
        {"www", "tcp", "80:80", 10, 210, "192.168.1.300", 1},
        {"www", "tcp", "80:80", 10, 210, "1.2.3.4 -j DROP", 1},
        {"www", "tcp", "80:80", 10, 210, "FILTER X", 2},
        {"www", "tcp", "80:80", 10, 210, "-FILTER", 2},
        {"www", "tcp", "90:80", 10, 210, "FILTER_a_IN", 2},
        {"www", "tcp", "80;x", 10, 210, "FILTER_a_IN", 2},
        {"www", "tcp", "", 10, 210, "FILTER_a_IN", 2},
        {"www", "tcp", "80", 50, 210, "FILTER_a_IN", 2},  // no class for level 50
        {"www", "tcp", "80", 10, 211, "FILTER_a_IN", 2},  // no client base
        {"x y", "l7", "0:0", 10, 210, "FILTER_a_IN", 2},
        {"--dport", "dpi", "0:0", 10, 210, "FILTER_a_IN", 2},
        {"foo", "p2p", "0:0", 10, 210, "FILTER_a_IN", 2},   // no ipp2p protocol
        {"foo", "icmp", "0:0", 10, 210, "FILTER_a_IN", 2},  // no such kind
        // A device service the catalogue does not know: empty fields.
        {"", "", "", 30, 210, "FILTER_a_IN", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.kind + "|" + c.ports + "|" + c.selector);
        QosRun run = wan_run();
        // Clears what building the tree may have logged, so that the check on the log below speaks
        // of the filter call alone.
        clear_trace();
        if (c.call == 0) add_client_mac_srvfilter(run, c.name, c.kind, c.ports, c.level, c.base, c.selector);
        if (c.call == 1) add_client_ip_srvfilter(run, c.name, c.kind, c.ports, c.level, c.base, c.selector);
        if (c.call == 2) add_client_dev_srvfilter(run, c.name, c.kind, c.ports, c.level, c.base, c.selector);
        EXPECT_TRUE(run.mangle4.empty());
        // Leaving an item out must not be silent: the log is the one place where the user can
        // learn why a service has no rule.
        EXPECT_FALSE(logs().empty());
    }
}

// ---------------------------------------------------------------- predefined filters
TEST_F(QosLib, PredefinedFiltersFromTheCatalogue) {
    // Each field is stored as name, a three-digit length and the value. The length lets a value
    // hold a colon itself: "$PORT:005:80:90" is the five characters "80:90", a range. A single
    // port such as 1194 comes back as both first and last.
    nvram_set("filter_services",
        "$NAME:003:web$PROT:003:tcp$PORT:005:80:90<&nbsp;>$NAME:003:vpn$PROT:004:both$PORT:004:1194<&nbsp;>"
        "$NAME:004:ping$PROT:004:icmp$PORT:003:0:0<&nbsp;>");
    auto list = get_filters_list();
    // A missing name gives a default QosFilter, whose name does not match, so the loop below
    // reports which entry is missing instead of reading past the list.
    auto find = [&](const std::string& name) {
        for (const auto& f : list)
            if (f.name == name) return f;
        return QosFilter{};
    };
    // The first three rows come from the value set above. The other three are not in it: the list
    // joins the stored services with the library's own, which have no ports (0, 0) and carry their
    // kind in proto.
    struct Case {
        const char* name;
        int first, last, proto;
    } cases[] = {
        {"web", 80, 90, 1},
        {"vpn", 1194, 1194, 3},
        {"ping", 0, 0, 0},
        {"aim", 0, 0, 4},
        {"kazaa", 0, 0, 6},
        {"bittorrent", 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QosFilter f = find(c.name);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.last, c.last);
        EXPECT_EQ(f.proto, c.proto);
    }
    // The lookup ignores case, and several programs may share the option of their network. An
    // unknown name gives a null pointer, which a caller has to test before it builds a rule; that
    // is how "foo" as p2p is left out above.
    EXPECT_EQ(qos_p2p_option("BitTorrent"), std::string("bit"));
    EXPECT_EQ(qos_p2p_option("bearshare"), std::string("gnu"));
    EXPECT_EQ(qos_p2p_option("napster"), nullptr);
}

// ---------------------------------------------------------------- batch texts
TEST_F(QosLib, RestoreLinesAgainstTheLoadedTable) {
    // The state the cases start from: the hook to FILTER_IN is loaded twice, FILTER_IN holds a
    // rule, and OLD is empty with nothing referring to it. The filter table has a hook of its own
    // that must not be mistaken for one of mangle.
    const std::string saved =
        "# Generated by iptables-save v1.8.9 (nf_tables)\n"
        "*mangle\n"
        ":PREROUTING ACCEPT [0:0]\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n"
        ":OUTPUT ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n"
        ":FILTER_IN - [0:0]\n:OLD - [0:0]\n"
        "-A PREROUTING -j FILTER_IN\n"
        "-A PREROUTING -j FILTER_IN\n"
        "-A POSTROUTING -o vlan2 -j MARK --set-xmark 0x100000/0x100000\n"
        "-A FILTER_IN -j CONNMARK --restore-mark --nfmask 0xffffffff --ctmask 0xffffffff\n"
        "COMMIT\n"
        "*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -j FILTER_OUT\nCOMMIT\n";
    // iptables-restore loads a table as a whole or not at all, so a delete that finds no rule
    // would cost the entire batch. The rules are therefore played against a picture of the loaded
    // table, and what would fail is left out. That picture moves along with the batch: after "-A
    // FORWARD -j X" one delete finds the rule and the second finds none.
    struct Case {
        const char* what;
        std::vector<QosWords> rules;
        Words lines;
    } cases[] = {
        {"a hook rule loaded twice is deleted twice, then added",
            {{"-D", "PREROUTING", "-j", "FILTER_IN"}, {"-I", "PREROUTING", "-j", "FILTER_IN"}},
            {"-D PREROUTING -j FILTER_IN", "-D PREROUTING -j FILTER_IN", "-I PREROUTING -j FILTER_IN"}},
        {"a hook rule not loaded is only added (the filter table is not mangle)",
            {{"-D", "INPUT", "-j", "FILTER_OUT"}, {"-A", "INPUT", "-j", "FILTER_OUT"}},
            {"-A INPUT -j FILTER_OUT"}},
        {"a rule in a form other than iptables-save's is not found",
            {{"-D", "POSTROUTING", "-o", "vlan2", "-j", "MARK", "--set-mark", "0x100000/0x100000"}}, {}},
        {"a rule added in the batch can be deleted in it",
            {{"-A", "FORWARD", "-j", "X"}, {"-D", "FORWARD", "-j", "X"}, {"-D", "FORWARD", "-j", "X"}},
            {"-A FORWARD -j X", "-D FORWARD -j X"}},
        {"a chain a hook refers to is flushed and kept",
            {{"-F", "FILTER_IN"}, {"-X", "FILTER_IN"}, {"-N", "FILTER_IN"},
                {"-A", "FILTER_IN", "-j", "RETURN"}},
            {":FILTER_IN - [0:0]", "-A FILTER_IN -j RETURN"}},
        {"a chain nothing refers to is flushed, deleted and made again",
            {{"-F", "OLD"}, {"-X", "OLD"}, {"-N", "OLD"}}, {":OLD - [0:0]", "-X OLD", ":OLD - [0:0]"}},
        {"a missing chain: the flush and delete fail one by one, the create makes it",
            {{"-F", "NEW"}, {"-X", "NEW"}, {"-N", "NEW"}, {"-N", "NEW"}}, {":NEW - [0:0]"}},
        {"a chain with rules is not deleted", {{"-X", "FILTER_IN"}, {"-X", "PREROUTING"}}, {}},
        {"a built-in chain is flushed as it is, and its hooks are gone after",
            {{"-F", "PREROUTING"}, {"-D", "PREROUTING", "-j", "FILTER_IN"}, {"-X", "FILTER_IN"}},
            {"-F PREROUTING"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins again from the same saved text. In the batch ":CHAIN - [0:0]" stands
        // for both flush and create: with --noflush it empties a user chain that exists and makes
        // one that does not. A built-in chain keeps "-F", as that line would just set its policy.
        EXPECT_EQ(qos_mangle_lines(c.rules, saved), c.lines);
    }
    // The whole text.
    EXPECT_EQ(qos_mangle_text({"-A X -j RETURN"}), "*mangle\n-A X -j RETURN\nCOMMIT\n");
    EXPECT_EQ(qos_tc_text({{"qdisc", "del", "dev", "v0", "root"}, {"filter", "show"}}),
        "qdisc del dev v0 root\nfilter show\n");
}

TEST_F(QosLib, RefusedLinesAndExtensionsFromTheOutput) {
    struct Case {
        const char* out;
        int line;
        const char* ext;
        bool target;
    } cases[] = {
        {"iptables-restore v1.8.9 (nf_tables): Couldn't load match `layer7':No such file or directory\n\n"
         "Error occurred at line: 5\nTry `iptables-restore -h' for more information.\n",
            5, "layer7", false},
        {"iptables-restore v1.8.9 (legacy): Couldn't load target `IMQ':No such file or directory\n\n"
         "Error occurred at line: 12\n",
            12, "IMQ", true},
        {"iptables-restore v1.8.9 (nf_tables): unknown option \"--todev\"\nError occurred at line: 2\n", 2,
            "", false},
        {"iptables-restore v1.8.9 (nf_tables): \nline 7: CHAIN_DEL failed (Device or resource busy): chain "
         "X\n",
            7, "", false},
        {"iptables-restore: line 3 failed\n", 3, "", false},
        {"iptables-restore: unable to initialize table 'mangle'\n", -1, "", false},
        {"", -1, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(qos_refused_line(c.out), c.line);
        bool target = false;
        EXPECT_EQ(qos_missing_extension(c.out, &target), c.ext);
        if (*c.ext) {
            // The flag has a meaning only together with a name, so it is not compared for output
            // without one.
            EXPECT_EQ(target, c.target);
        }
    }
    // The option is accepted only if it looks like one: it starts with dashes and is a single
    // word. Other output gives an empty string, and the caller then falls back to dropping the one
    // line named.
    EXPECT_EQ(qos_unknown_option(cases[2].out), "--todev");
    EXPECT_EQ(qos_unknown_option(cases[0].out), "");
    EXPECT_EQ(qos_unknown_option("unknown option \"--a b\"\n"), "");
    EXPECT_EQ(qos_unknown_option("unknown option \"x\"\n"), "");
}

// ---------------------------------------------------------------- collection and hostile words
TEST_F(QosLib, HostileWordsNeverReachABatch) {
    EXPECT_TRUE(qos_word_ok("1:100"));
    EXPECT_TRUE(qos_word_ok("0xd5/0xfffff"));
    EXPECT_TRUE(qos_word_ok("sina(weibo)"));
    const char* bad[] = {"", "a b", "a\tb", "a\nb", "a\rb", "x\"y", "x'y", "a\\", "#c", "a\x7f"};
    // These characters separate, quote, escape or start a comment in the batch formats, so a word
    // with one of them could change how the line is read. The empty word is refused too, as it
    // would vanish between two spaces.
    for (const char* w : bad) EXPECT_FALSE(qos_word_ok(w)) << w;
    // Given with its length, since a plain C string would end at the zero byte and leave "a", a
    // good word.
    EXPECT_FALSE(qos_word_ok(std::string("a\0b", 3)));

    QosRun run;
    run.v6 = true;
    // Written to the batch, the newline would turn this one command into two, the second deleting
    // the root on eth0.
    qos_tc(run, {"filter", "add", "dev", "vlan2\nqdisc del dev eth0 root"});
    qos_tc(run, {});
    qos_mangle(run, {"-A", "FILTER_IN", "-s", "1.2.3.4 -j ACCEPT"});
    qos_mangle(run, {"-A", "FILTER_IN", "-m", "comment", "--comment", "\"x\""});
    qos_mangle_da(run, "-I", {"PREROUTING", "-i", ""});
    // The number of words is limited as well; this rule is refused for its length though each word
    // in it is fine.
    qos_mangle(run, QosWords(101, "x"));
    EXPECT_TRUE(run.tc.empty());
    EXPECT_TRUE(run.mangle4.empty());
    EXPECT_TRUE(run.mangle6.empty());
    // Six calls, six messages. The words are checked before the rule is copied to the IPv6 list
    // and before the pair is split into delete and add, so a refusal is logged once and no half of
    // a pair is left behind.
    EXPECT_EQ(logs().size(), 6u);
    // What is refused is named in the log, made fit for one line.
    EXPECT_TRUE(logged("vlan2\\012qdisc"));
}

TEST_F(QosLib, FamiliesAndDeleteThenAdd) {
    QosRun run;
    run.v6 = true;
    qos_mangle(run, {"-N", "FILTER_IN"});
    // The last argument keeps a rule out of the IPv6 list. A rule with an IPv4 address needs that,
    // because ip6tables would refuse it.
    qos_mangle(run, {"-A", "FILTER_OUT", "-s", "1.2.3.4", "-j", "RETURN"}, false);
    // Collects the delete ahead of the insert, so applying the rules again replaces the hook and
    // does not stack a second copy on the first.
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    EXPECT_EQ(joined_all(run.mangle4), (Words{"-N FILTER_IN", "-A FILTER_OUT -s 1.2.3.4 -j RETURN",
                                           "-D PREROUTING -j FILTER_IN", "-I PREROUTING -j FILTER_IN"}));
    EXPECT_EQ(joined_all(run.mangle6),
        (Words{"-N FILTER_IN", "-D PREROUTING -j FILTER_IN", "-I PREROUTING -j FILTER_IN"}));
    // IPv6 is off in a new run and has to be switched on before the rules are collected; it does
    // not copy earlier ones over.
    QosRun v4;
    qos_mangle(v4, {"-N", "FILTER_IN"});
    EXPECT_TRUE(v4.mangle6.empty());
}

// ---------------------------------------------------------------- apply
TEST_F(QosLib, ApplyRunsOneBatchPerKind) {
    exits(
        "{\"program\":\"iptables-save\",\"args\":[\"-t\",\"mangle\"],\"stdout\":\"*mangle\\n:PREROUTING "
        "ACCEPT [0:0]\\n"
        "-A PREROUTING -j FILTER_IN\\nCOMMIT\\n\"}\n");
    QosRun run = wan_run();
    run.v6 = true;
    qos_tc(run, {"qdisc", "del", "dev", "vlan2", "root"});
    qos_tc(run, {"qdisc", "add", "dev", "vlan2", "root", "handle", "1:", "htb"});
    qos_mangle(run, {"-N", "FILTER_IN"});
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    clear_trace();
    // Each family's table is read right before its load, since the saved text decides which
    // deletes go into the batch. --noflush keeps the rules of others in the table, and -force lets
    // tc carry on past a failing command. The number at the end of the file name is the attempt.
    EXPECT_EQ(qos_apply(run), 0);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(execs(), (Words{
                           "tc -force -batch /tmp/qos_tc.batch",
                           "iptables-save -t mangle",
                           "iptables-restore --noflush /tmp/qos_mangle4.1",
                           "ip6tables-save -t mangle",
                           "ip6tables-restore --noflush /tmp/qos_mangle6.1",
                       }));
    // The batch files are gone afterwards, and the run is empty.
    EXPECT_FALSE(sim.exists("/tmp/qos_tc.batch"));
    EXPECT_FALSE(sim.exists("/tmp/qos_mangle4.1"));
    EXPECT_FALSE(sim.exists("/tmp/qos_batch.out"));
    // The lists are emptied by the apply, so a second one cannot load the same rules twice; it
    // starts no program at all.
    EXPECT_TRUE(run.tc.empty() && run.mangle4.empty() && run.mangle6.empty());
    // Nothing collected: nothing run.
    clear_trace();
    EXPECT_EQ(qos_apply(run), 0);
    EXPECT_TRUE(execs().empty());
}

TEST_F(QosLib, RefusedRulesAreDroppedAndTheRestLoaded) {
    // The first load refuses the layer7 match (every rule with it goes at
    // once), the second the IMQ target's line; the third loads.
    exits(
        "{\"program\":\"iptables-restore\",\"args\":[\"--noflush\",\"/tmp/qos_mangle4.1\"],\"status\":2,"
        "\"stdout\":\"iptables-restore v1.8.9 (nf_tables): Couldn't load match `layer7':No such file or "
        "directory\\n"
        "\\nError occurred at line: 3\\n\"}\n"
        "{\"program\":\"iptables-restore\",\"args\":[\"--noflush\",\"/tmp/qos_mangle4.2\"],\"status\":2,"
        "\"stdout\":\"iptables-restore v1.8.9 (nf_tables): unknown option \\\"--todev\\\"\\nError occurred "
        "at line: 3\\n\"}\n");
    QosRun run;
    qos_mangle(run, {"-N", "SVQOS_SVCS"});
    qos_mangle(run, {"-A", "SVQOS_SVCS", "-m", "layer7", "--l7proto", "http", "-j", "RETURN"});
    qos_mangle(run, {"-A", "INPUT", "-i", "vlan2", "-j", "IMQ", "--todev", "0"});
    qos_mangle(run, {"-A", "SVQOS_SVCS", "-m", "layer7", "--l7proto", "ftp", "-j", "RETURN"});
    qos_mangle(run, {"-A", "FORWARD", "-i", "vlan2", "-j", "IMQ", "--todev", "0"});
    qos_mangle(run, {"-A", "SVQOS_SVCS", "-j", "RETURN"});
    clear_trace();
    // Rules left out do not make the run fail. The table is saved once for the three attempts,
    // because a refused restore has changed nothing in it.
    EXPECT_EQ(qos_apply(run), 0);
    // The unknown option of the missing target takes every rule that gives
    // it in one step.
    EXPECT_EQ(execs(), (Words{"iptables-save -t mangle", "iptables-restore --noflush /tmp/qos_mangle4.1",
                           "iptables-restore --noflush /tmp/qos_mangle4.2",
                           "iptables-restore --noflush /tmp/qos_mangle4.3"}));
    Words l = logs();
    // Guards the indexes below: two layer7 rules, then two IMQ rules, each logged in full so that
    // it is clear what is not in force.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_NE(l[0].find("match layer7 is missing, rule left out: -A SVQOS_SVCS -m layer7 --l7proto http"),
        std::string::npos);
    EXPECT_NE(l[1].find("--l7proto ftp"), std::string::npos);
    EXPECT_NE(l[2].find("option --todev is unknown, rule left out: -A INPUT -i vlan2 -j IMQ --todev 0"),
        std::string::npos);
    EXPECT_NE(l[3].find("left out: -A FORWARD -i vlan2 -j IMQ --todev 0"), std::string::npos);
}

TEST_F(QosLib, RetriesAreBounded) {
    // A restore that always names line 2: each attempt drops one rule, and
    // once none is left nothing more is run.
    exits(
        "{\"program\":\"iptables-restore\",\"status\":1,\"stdout\":\"iptables-restore: line 2 "
        "failed\\n\"}\n");
    QosRun run;
    for (int i = 0; i < 3; i++) qos_mangle(run, {"-A", "FORWARD", "-j", "R" + std::to_string(i)});
    clear_trace();
    EXPECT_EQ(qos_apply(run), 0);
    int restores = 0;
    // The 16 characters are the length of "iptables-restore", so the saves are not counted, nor
    // the IPv6 programs.
    for (const auto& e : execs()) restores += e.compare(0, 16, "iptables-restore") == 0;
    EXPECT_EQ(restores, 3);
    EXPECT_EQ(logs().size(), 3u);

    // A line that is no rule ("COMMIT", line 3 of one rule): nothing to
    // drop, logged, failed.
    exits(
        "{\"program\":\"iptables-restore\",\"status\":1,\"stdout\":\"iptables-restore: line 3 "
        "failed\\n\"}\n");
    QosRun commit;
    qos_mangle(commit, {"-A", "FORWARD", "-j", "R"});
    // Retrying makes sense only if the next text is shorter. With nothing to drop the same text
    // would be refused again, so the apply stops with -1 and sets run.failed.
    EXPECT_EQ(qos_apply(commit), -1);
    EXPECT_TRUE(commit.failed);
    EXPECT_TRUE(logged("refused the mangle rules"));

    // A restore that names no line: nothing to drop, logged, failed.
    exits(
        "{\"program\":\"iptables-restore\",\"status\":1,\"stdout\":\"iptables-restore: unable to initialize "
        "table 'mangle'\\n\"}\n");
    QosRun again;
    qos_mangle(again, {"-A", "FORWARD", "-j", "R"});
    EXPECT_EQ(qos_apply(again), -1);
    // The program's own message is passed on to the log, as there is no rule to name.
    EXPECT_TRUE(logged("unable to initialize table"));
}

TEST_F(QosLib, TcRefusalsAreLogged) {
    exits(
        "{\"program\":\"tc\",\"status\":1,\"stdout\":\"Error: Cannot delete qdisc with handle of zero.\\n"
        "Command failed /tmp/qos_tc.batch:1\\nError: Specified qdisc kind is unknown.\\n"
        "Command failed /tmp/qos_tc.batch:3\\n\"}\n");
    QosRun run;
    qos_tc(run, {"qdisc", "del", "dev", "v0", "root"});
    qos_tc(run, {"qdisc", "add", "dev", "v0", "root", "handle", "1:", "htb"});
    qos_tc(run, {"qdisc", "add", "dev", "v0", "parent", "1:10", "handle", "10:", "sfq"});
    clear_trace();
    // tc goes on past its failing lines: the run is not failed.
    EXPECT_EQ(qos_apply(run), 0);
    EXPECT_EQ(logs(), (Words{"tc refused: qdisc add dev v0 parent 1:10 handle 10: sfq (Error: Specified "
                             "qdisc kind is unknown.)"}));
    // A tc that cannot run at all fails the run.
    exits("{\"program\":\"tc\",\"status\":1,\"stdout\":\"Cannot find device\\n\"}\n");
    // The status is 1 as above, but the output names no batch line. That is how a failure of tc as
    // a whole is told from the refusal of single commands.
    QosRun bad;
    qos_tc(bad, {"qdisc", "show"});
    EXPECT_EQ(qos_apply(bad), -1);
}

TEST_F(QosLib, PerRuleRunsEachCommandAtOnce) {
    QosRun run;
    run.per_rule = true;
    run.v6 = true;
    // With "xx" as the WAN device there is one tree, on imq0, and so 13 tc commands. The chain
    // adds two, one for each family, and the hook two more, delete and insert for IPv4 alone: 17
    // in all.
    init_qos(run, "htb", 1000, 1000, "xx", 1500, "imq0", "sfq", "");
    qos_mangle(run, {"-N", "FILTER_IN"});
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"}, false);
    // Each command has already been run at the time of the call, so nothing is collected and the
    // apply at the end finds no work.
    EXPECT_TRUE(run.tc.empty());
    EXPECT_TRUE(run.mangle4.empty());
    Words e = execs();
    ASSERT_EQ(e.size(), 17u);
    EXPECT_EQ(e[0], "tc qdisc del dev imq0 root");
    EXPECT_EQ(e[1], "tc qdisc add dev imq0 root handle 1: htb default 30");
    // The two families alternate within one call, and the delete still comes before the insert.
    EXPECT_EQ(Words(e.end() - 4, e.end()),
        (Words{"iptables -t mangle -N FILTER_IN", "ip6tables -t mangle -N FILTER_IN",
            "iptables -t mangle -D PREROUTING -j FILTER_IN",
            "iptables -t mangle -I PREROUTING -j FILTER_IN"}));
    clear_trace();
    EXPECT_EQ(qos_apply(run), 0);
    EXPECT_TRUE(execs().empty());
}

// An unset value means batches; "0" switches them off and "1" on again. The value is read at each
// call and not kept, so a change takes effect at once.
TEST_F(QosLib, BatchingIsTheDefault) {
    EXPECT_TRUE(qos_batched());
    nvram_set("qos_batch", "0");
    EXPECT_FALSE(qos_batched());
    nvram_set("qos_batch", "1");
    EXPECT_TRUE(qos_batched());
}

}  // namespace
