// The start and stop sequences and the small daemons started on them.
#include <gtest/gtest.h>

#include <algorithm>

#include "bootkit.h"

using bootkit::Words;
using scenario::set;

namespace {

// A store that restore_defaults takes as initialised (no factory reset).
void initialised(const testkit::SimDir& sim) {
    // Call this before setting a test's own keys: the host name test sets router_name again
    // afterwards and relies on the later value winning.
    bootkit::mkdirs(sim, "/tmp");
    set(sim, "sv_restore_defaults", "0");
    set(sim, "router_name", "router");
}

// Expects exactly one hostname call. Any other number gives a text such as "(0 calls)" or "(2
// calls)", which matches no expected name and shows the count in the failure message.
std::string hostname_set(const testkit::SimDir& sim) {
    auto h = sim.trace_ops("hostname");
    return h.size() == 1 ? h[0].value("name", "") : "(" + std::to_string(h.size()) + " calls)";
}

TEST(PostSysinit, TheHostNameChain) {
    struct Case {
        const char* wan_hostname;
        const char* router_name;
        const char* expected;
        bool logged;
    };
    // The first usable name wins, from wan_hostname, then router_name, then the fixed "tarvex". An
    // empty value is passed over silently, an invalid one with a log line. With "x;reboot" and
    // "-r" both are refused, so the result is "tarvex" and logged is true.
    const Case cases[] = {
        {"gateway", "router", "gateway", false},
        {"", "office-ap", "office-ap", false},
        {"", "", "tarvex", false},
        {"bad name", "router", "router", true},
        {"x;reboot", "-r", "tarvex", true},
        {"", "a\nb", "tarvex", true},
        {"host.example.net", "", "host.example.net", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        testkit::SimDir sim;
        initialised(sim);
        set(sim, "wan_hostname", c.wan_hostname);
        set(sim, "router_name", c.router_name);
        auto r = scenario::service(sim, {"post_sysinit", "start"});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(hostname_set(sim), c.expected);
        // One matching line is enough; how many names were refused is not checked.
        bool logged = false;
        for (auto& l : scenario::log_lines(sim))
            if (l.find("is not a valid host name") != std::string::npos) logged = true;
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(PostSysinit, TheLoginBanner) {
    struct Case {
        const char* what;
        // This tells a key that is absent from one set to an empty string, since the two give
        // different banners.
        bool has_alternate;
        std::string alternate, board;
        std::string line;
    };
    // An alternate name that is set replaces the board name, even when empty. One with a line
    // break is refused and the board name is used; a board name with a line break leaves the field
    // blank. Otherwise a value could add lines of its own to the prompt.
    const Case cases[] = {
        {"the board name", false, "", "Linksys NSLU2", "Board: Linksys NSLU2\n"},
        {"an alternate name", true, "Office Router", "Gateworks Avila GW2348-4", "Board: Office Router\n"},
        {"an empty alternate name still counts", true, "", "Gateworks Avila GW2348-4", "Board: \n"},
        {"a line break in the alternate name", true, "x\nroot::0:0::/:/bin/sh", "Avila", "Board: Avila\n"},
        {"a line break in the board name", false, "", "Avila\r\nfake", "Board: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        initialised(sim);
        if (c.has_alternate) set(sim, "alternate_name", c.alternate);
        set(sim, "KX_BOARD", c.board);
        scenario::service(sim, {"post_sysinit", "start"});
        // The whole file is compared, so an extra line smuggled in by a value would fail the test.
        EXPECT_EQ(sim.read("/tmp/loginprompt"), "TARVEX v3.0-r50841 std\nRelease: 11/08/22\n" + c.line);
    }
}

TEST(PostSysinit, StepsInOrder) {
    testkit::SimDir sim;
    initialised(sim);
    set(sim, "vm.dirty_writeback_centisecs", "");
    auto r = scenario::service(sim, {"post_sysinit", "start"});
    ASSERT_EQ(r.status, 0);
    // The list is exact, so a step that is added, dropped or moved in post_sysinit must be changed
    // here as well.
    EXPECT_EQ(bootkit::steps(sim, "post_sysinit"),
        (Words{"nvram start", "restore_defaults start", "set_tcp_params", "mkfiles start", "httpd stop"}));
    EXPECT_EQ(scenario::get(sim, "ntp_done"), "0");
    // Each write becomes "path=data", so one search checks the file and its content together. Only
    // presence is tested, not the order or what else is written.
    Words writes;
    for (auto& w : sim.trace_ops("write")) writes.push_back(w.value("path", "") + "=" + w.value("data", ""));
    auto has = [&](const std::string& w) {
        return std::find(writes.begin(), writes.end(), w) != writes.end();
    };
    EXPECT_TRUE(has("/proc/sys/net/ipv4/ip_forward=1"));
    // The key was set to an empty string, so 1500 is the value used when none is given.
    EXPECT_TRUE(has("/proc/sys/vm/dirty_writeback_centisecs=1500"));

    // A value that is no number is not written.
    testkit::SimDir bad;
    initialised(bad);
    set(bad, "vm.dirty_writeback_centisecs", "100\n200");
    scenario::service(bad, {"post_sysinit", "start"});
    // The path must not be written at all, not even with the 1500 used for an empty key. The bad
    // value starts with digits, so a parser that stopped at the line break would wrongly accept
    // 100.
    for (auto& w : bad.trace_ops("write"))
        EXPECT_NE(w.value("path", ""), "/proc/sys/vm/dirty_writeback_centisecs");
}

// The order of init_start: its steps, with the firmware commands and the
// post-init script where they run.
Words init_start_order(const testkit::SimDir& sim) {
    // Merges two kinds of record from one trace, so that steps and commands can be compared in a
    // single order. Commands get a "$ " in front to set them apart from steps.
    Words out;
    for (auto& e : sim.trace()) {
        std::string op = e.value("op", "");
        if (op == "debug" && e.value("msg", "").rfind("init_start: ", 0) == 0) {
            // The prefix "init_start: " is 12 characters long, so "init_start: lan start" becomes
            // "lan start".
            out.push_back(e.value("msg", "").substr(12));
        } else if (op == "exec") {
            // Of the programs run directly, only the two service starters are kept, with their
            // first argument if there is one. Other launches are left out, so they do not disturb
            // the expected list.
            auto argv = e["argv"].get<Words>();
            if (argv[0] == "startservices" || argv[0] == "startservice_f")
                out.push_back("$ " + argv[0] + (argv.size() > 1 ? " " + argv[1] : ""));
        } else if (op == "shell") {
            out.push_back("$ " + e.value("cmd", ""));
        }
    }
    return out;
}

TEST(InitStart, StepsInOrder) {
    testkit::SimDir sim;
    initialised(sim);
    set(sim, "wl_lazy_wds", "1");
    auto r = scenario::service(sim, {"init_start", "start"});
    ASSERT_EQ(r.status, 0);
    // Some steps are meant to appear more than once: setup_vlans runs before bridging and again
    // after lan, and resetbutton is started early, then stopped and started again near the end.
    // Removing a repeat as a duplicate breaks this test.
    EXPECT_EQ(init_start_order(sim),
        (Words{"set_tcp_params", "syslog start", "ipv6 start", "resetbutton start", "setup_vlans start",
            "bridging start", "lan start", "setup_vlans start", "bonding start", "mkfiles start",
            "stabridge start", "vlantagging start", "bridgesif start", "$ startservices", "wan_boot start",
            "$ cat /proc/net/ip_conntrack_flush 2>&1",
            "$ cat /proc/sys/net/netfilter/nf_conntrack_flush 2>&1", "ttraff start", "radio_on start",
            "radio_timer start", "chilli start", "wifidog start", "$ /etc/postinit&", "httpd start",
            "resetbutton stop", "resetbutton start", "$ startservice_f modules_wait"}));
    EXPECT_EQ(scenario::get(sim, "sysup"), "1");
    // The general wl_lazy_wds value set above has been copied to the key of the first interface.
    EXPECT_EQ(scenario::get(sim, "wl0_lazy_wds"), "1");
}

TEST(InitStart, TheRadiosAtBoot) {
    struct Case {
        const char* button;
        const char* boot_off;
        const char* step;
    };
    // The radios stay off only when both keys are "1". Either one alone, or both empty, turns them
    // on.
    const Case cases[] = {
        {"1", "1", "radio_off start"},
        {"1", "0", "radio_on start"},
        {"0", "1", "radio_on start"},
        {"", "", "radio_on start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + "/" + c.boot_off);
        testkit::SimDir sim;
        initialised(sim);
        set(sim, "radiooff_button", c.button);
        set(sim, "radiooff_boot_off", c.boot_off);
        scenario::service(sim, {"init_start", "start"});
        Words radio;
        // The prefix "radio_o" matches radio_on and radio_off but not radio_timer, which is also a
        // step of init_start. Exactly one of the two must be found.
        for (auto& s : bootkit::steps(sim, "init_start"))
            if (s.rfind("radio_o", 0) == 0) radio.push_back(s);
        EXPECT_EQ(radio, Words{c.step});
    }
}

TEST(InitStop, StepsInOrder) {
    testkit::SimDir sim;
    initialised(sim);
    // Two clients of the same name are listed, so the check at the end also shows that no second
    // instance survives.
    scenario::processes(sim, {"udhcpc", "udhcpc", "radio_timer"});
    bootkit::put(sim, "/jffs/etc/config/K50save", "", 0755);
    auto r = scenario::service(sim, {"init_stop", "start"});
    ASSERT_EQ(r.status, 0);

    auto trace = sim.trace();
    ASSERT_FALSE(trace.empty());
    // The DHCP clients are killed first, before stopservices runs.
    Words first;
    // Takes the first two kills or launches from the trace and ignores other records between them.
    // A launch before the kill, or another kill before stopservices, would change the pair.
    for (auto& e : trace) {
        std::string op = e.value("op", "");
        if (op == "killall")
            first.push_back("killall " + e.value("name", "") + " " + std::to_string(e.value("signal", 0)));
        if (op == "exec") first.push_back("$ " + e["argv"][0].get<std::string>());
        if (first.size() == 2) break;
    }
    EXPECT_EQ(first, (Words{"killall udhcpc 9", "$ stopservices"}));
    EXPECT_EQ(bootkit::steps(sim, "init_stop"),
        (Words{"radio_timer stop", "ttraff stop", "wan stop", "stabridge stop", "bridging stop",
            "bonding stop", "bridgesif stop", "vlantagging stop", "lan stop", "resetbutton stop", "ipv6 stop",
            "run_rc_shutdown start"}));
    // The user's shutdown scripts run last.
    EXPECT_EQ(bootkit::programs(sim).back(), "/jffs/etc/config/K50save");
    // Covers the radio timer as well as both DHCP clients: none of the processes set up at the
    // start may be left.
    EXPECT_TRUE(scenario::running(sim).empty());
}

TEST(InitRestartAndUser, SmallReentryPoints) {
    testkit::SimDir sim;
    initialised(sim);
    set(sim, "wl_lazy_wds", "0");
    set(sim, "wl0_lazy_wds", "1");
    scenario::service(sim, {"init_restart", "start"});
    EXPECT_EQ(scenario::get(sim, "wl0_lazy_wds"), "0");
    EXPECT_TRUE(scenario::execs(sim).empty());

    scenario::service(sim, {"init_user", "start"});
    EXPECT_EQ(bootkit::programs(sim), Words{"start_single_service"});
    EXPECT_EQ(bootkit::steps(sim, "init_user"), (Words{"chilli start", "wifidog start"}));
}

TEST(RadioTimer, RunsOnlyWithATimerOnARadioInUse) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;
        bool launched;
    };
    // The timer and the radio in use need not belong together: a timer on radio 0 with only wlan1
    // active is enough for a launch. A timer without an active radio, or an active radio without a
    // timer, is not.
    const Case cases[] = {
        {"every timer off", {{"wlan0_net_mode", "mixed"}}, false},
        {"a timer on, every radio disabled",
            {{"radio1_timer_enable", "1"}, {"wlan0_net_mode", "disabled"}, {"wlan1_net_mode", "disabled"}},
            false},
        {"a timer on, a radio in use", {{"radio0_timer_enable", "1"}, {"wlan1_net_mode", "n-only"}}, true},
        {"a timer on the third radio", {{"radio2_timer_enable", "1"}, {"wlan2_net_mode", "mixed"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        // The factory settings: timers off, radios disabled, no third radio.
        for (const char* k : {"radio0_timer_enable", "radio1_timer_enable", "radio2_timer_enable"})
            set(sim, k, "0");
        set(sim, "wlan0_net_mode", "disabled");
        set(sim, "wlan1_net_mode", "disabled");
        // These come after the factory values, so a case names only the keys in which it differs.
        for (auto& [k, v] : c.keys) set(sim, k, v);
        scenario::service(sim, {"radio_timer", "start"});
        auto launches = sim.trace_ops("exec");
        if (c.launched) {
            ASSERT_EQ(launches.size(), 1u);
            EXPECT_EQ(launches[0]["argv"], nlohmann::json::array({"radio_timer"}));
            // The daemon must be started without waiting for it to end. The fallback is true, so a
            // record that lacks the field fails too.
            EXPECT_FALSE(launches[0].value("wait", true));
        } else {
            EXPECT_TRUE(launches.empty());
        }
    }
}

TEST(SmallDaemons, StartWhenEnabledAndReplaceAnEarlierInstance) {
    struct Case {
        const char* service;
        const char* key;
        const char* value;
        bool launched;
    };
    // The watchdog key works the other way round: "1" keeps it from starting, while "0" and an
    // empty value both let it start.
    const Case cases[] = {
        {"process_monitor", "pmonitor_enable", "0", false},
        {"process_monitor", "pmonitor_enable", "1", true},
        {"notifier", "warn_enabled", "0", false},
        {"notifier", "warn_enabled", "1", true},
        {"watchdog", "disable_watchdog", "1", false},
        {"watchdog", "disable_watchdog", "0", true},
        {"watchdog", "disable_watchdog", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.key + "=" + c.value);
        testkit::SimDir sim;
        set(sim, c.key, c.value);
        // An instance is running before every case, enabled or not, so the test shows both that a
        // start replaces it and that a disabled start leaves it alone.
        scenario::processes(sim, {c.service});
        scenario::service(sim, {c.service, "start"});
        if (c.launched) {
            EXPECT_EQ(bootkit::programs(sim), Words{c.service});
            EXPECT_EQ(scenario::kill_steps(sim).front(), std::string("killall ") + c.service + " 15");
            EXPECT_EQ(scenario::running(sim), Words{c.service});  // one, not two
        } else {
            EXPECT_TRUE(scenario::execs(sim).empty());
            EXPECT_TRUE(scenario::kill_steps(sim).empty());  // a disabled start stops nothing
        }
    }
}

}  // namespace
