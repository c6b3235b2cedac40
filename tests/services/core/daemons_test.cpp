// Daemon stops in simulation: the helper's signals, pauses and log lines,
// and every stop operation built on it.
#include <gtest/gtest.h>

#include "scenario.h"

using scenario::Words;

namespace {

TEST(StopDaemon, DaemonThatDiesOnSigterm) {
    testkit::SimDir sim;
    // Sets the simulated process table. Without an entry the stop would send no signal, as the
    // cron case below shows.
    scenario::processes(sim, {"iptqueue"});
    auto r = scenario::service(sim, {"iptqueue", "stop"});
    EXPECT_EQ(r.status, 0);
    // Gone at the first check after the signal: no pause at all.
    EXPECT_EQ(scenario::kill_steps(sim), Words{"killall iptqueue 15"});
    EXPECT_EQ(scenario::log_lines(sim), Words{"iptqueue: daemon successfully stopped"});
    EXPECT_EQ(scenario::running(sim), Words{});
}

TEST(StopDaemon, DaemonThatIgnoresSigtermGetsSigkillAfterTwoSeconds) {
    testkit::SimDir sim;
    // httpd is a bystander: it must still be running at the end, which shows that the signals go
    // by name.
    scenario::processes(sim, {"resetbutton", "httpd"});
    // Makes the simulated process survive signal 15, so the stop has to go on to signal 9.
    sim.write("/.sim/ignore_sigterm", "resetbutton\n");
    auto r = scenario::service(sim, {"resetbutton", "stop"});
    EXPECT_EQ(r.status, 0);
    Words steps{"killall resetbutton 15"};
    // 20 pauses of 100000 microseconds make the two seconds. The list is compared exactly, so a
    // different step length fails even if the total stays the same.
    for (int i = 0; i < 20; i++) steps.push_back("sleep 100000");
    steps.push_back("killall resetbutton 9");
    EXPECT_EQ(scenario::kill_steps(sim), steps);
    // Both lines are expected: the first is logged when the wait runs out, and the success line
    // still follows once SIGKILL has worked.
    EXPECT_EQ(scenario::log_lines(sim),
        (Words{"resetbutton: daemon hanging, send SIGKILL", "resetbutton: daemon successfully stopped"}));
    EXPECT_EQ(scenario::running(sim), Words{"httpd"});
}

TEST(StopDaemon, NotRunningIsSilentAndConsoleDebugAddsOneLine) {
    testkit::SimDir sim;
    auto r = scenario::service(sim, {"cron", "stop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(scenario::kill_steps(sim), Words{});
    EXPECT_EQ(scenario::log_lines(sim), Words{});

    // With debugging on, the attempt is logged even though no cron process exists. No success line
    // may follow, since nothing was stopped.
    scenario::set(sim, "console_debug", "1");
    scenario::service(sim, {"cron", "stop"});
    EXPECT_EQ(scenario::log_lines(sim), Words{"cron: daemon trying to stop"});

    scenario::processes(sim, {"cron"});
    scenario::service(sim, {"cron", "stop"});
    // With a process present the attempt is logged before the result. The line from the previous
    // run is not in the list, so each check sees the log of its own run.
    EXPECT_EQ(scenario::log_lines(sim),
        (Words{"cron: daemon trying to stop", "cron: daemon successfully stopped"}));
}

// Every stop of the family: its processes (all running) in order, their
// descriptions, and the pid file it removes.
TEST(StopOperations, ProcessesDescriptionsAndPidFiles) {
    struct Case {
        const char* service;
        // The process name, which often differs from the service's, and the text for the log. For
        // ntpc the stop signals ntpclient and logs "ntpclient: Network Time Protocol client
        // successfully stopped".
        std::vector<std::pair<const char*, const char*>> daemons;
        // nullptr in rows where no pid file is checked.
        const char* pidfile;
    };
    // The order within a row is the order of the signals. klogd ends before syslogd, which
    // receives its messages, and watchquagga comes before the routing daemons because its job is
    // to restart them when they die.
    const Case cases[] = {
        {"iptqueue", {{"iptqueue", "daemon"}}, nullptr},
        {"resetbutton", {{"resetbutton", "daemon"}}, nullptr},
        {"ntpc", {{"ntpclient", "Network Time Protocol client"}}, nullptr},
        {"ddns", {{"inadyn", "dynamic dns daemon"}}, nullptr},
        {"igmprt", {{"igmprt", "multicast daemon"}}, nullptr},
        {"httpd", {{"httpd", "daemon"}}, "/var/run/httpd.pid"},
        {"cron", {{"cron", "daemon"}}, nullptr},
        {"syslog", {{"klogd", "kernel log daemon"}, {"syslogd", "syslog daemon"}}, nullptr},
        {"redial", {{"redial", "ppp redial daemon"}}, nullptr},
        {"ttraff", {{"ttraff", "traffic counter daemon"}}, nullptr},
        {"radio_timer", {{"radio_timer", "daemon"}}, nullptr},
        {"process_monitor", {{"process_monitor", "daemon"}}, nullptr},
        {"wland", {{"wland", "daemon"}}, nullptr},
        {"notifier", {{"notifier", "conntrack notifier"}}, nullptr},
        {"watchdog", {{"watchdog", "watchdog timer"}}, nullptr},
        {"dhcp6s", {{"dhcp6s", "daemon"}}, nullptr},
        {"nstxd", {{"nstxd", "daemon"}}, nullptr},
        {"stabridge", {{"relayd", "Client Bridge Relay Daemon"}}, nullptr},
        {"wifidog", {{"wifidog", "daemon"}}, nullptr},
        {"pppoerelay", {{"pppoe-relay", "daemon"}}, nullptr},
        {"upnp", {{"upnp", "daemon"}}, "/tmp/bcmupnp.pid"},
        {"telnetd", {{"telnetd", "daemon"}}, nullptr},
        {"sshd", {{"dropbear", "ssh daemon"}}, nullptr},
        {"radvd", {{"radvd", "daemon"}}, "/var/run/radvd.pid"},
        {"dhcpfwd", {{"dhcpfwd", "dhcp forwarder"}}, nullptr},
        {"zebra",
            {{"watchquagga", "daemon"}, {"zebra", "daemon"}, {"ripd", "daemon"}, {"ospfd", "daemon"},
                {"ospf6d", "daemon"}, {"bgpd", "daemon"}},
            nullptr},
        {"snmp", {{"snmpd", "daemon"}}, nullptr},
        {"wol", {{"wol", "Wake On LAN Daemon"}}, nullptr},
        {"olsrd", {{"olsrd", "daemon"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        testkit::SimDir sim;
        Words names, kills, logs;
        // The three lists grow together, so entry n of the signals and of the log lines belongs to
        // daemon n of the row.
        for (auto& [name, description] : c.daemons) {
            names.push_back(name);
            kills.push_back(std::string("killall ") + name + " 15");
            logs.push_back(std::string(name) + ": " + description + " successfully stopped");
        }
        // In reverse, so that the order of the stops is not the table's.
        scenario::processes(sim, Words(names.rbegin(), names.rend()));
        // The file has to exist beforehand, or the check for its removal would pass without the
        // stop doing anything.
        if (c.pidfile) sim.write(c.pidfile, "123\n");
        auto r = scenario::service(sim, {c.service, "stop"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // None of these processes ignores SIGTERM, so each costs one killall and no pause. A sleep
        // or a signal 9 in the trace would fail the row.
        EXPECT_EQ(scenario::kill_steps(sim), kills);
        EXPECT_EQ(scenario::log_lines(sim), logs);
        if (c.pidfile) {
            EXPECT_FALSE(sim.exists(c.pidfile));
        }
    }
}

TEST(StopOperations, DdnsRemovesTheCacheOfTheSelectedProviderAndTheLog) {
    struct Case {
        const char* enable;
        const char* host_key;
        const char* host;
        const char* cache;  // the file of the settings
        bool cache_removed;
    };
    // The number in ddns_enable selects the hostname key: 1 uses plain ddns_hostname, 3 uses
    // ddns_hostname_3. 33 selects no provider even though a key with that suffix is stored. In the
    // last row /tmp/ddns/../../etc/passwd.cache would resolve to /etc/passwd.cache, which must
    // stay.
    const Case cases[] = {
        {"1", "ddns_hostname", "a.example.org", "/tmp/ddns/a.example.org.cache", true},
        {"3", "ddns_hostname_3", "b.example.org", "/tmp/ddns/b.example.org.cache", true},
        // Off: the cache is kept for the next start.
        {"0", "ddns_hostname", "a.example.org", "/tmp/ddns/a.example.org.cache", false},
        {"33", "ddns_hostname_33", "a.example.org", "/tmp/ddns/a.example.org.cache", false},
        // A name that leaves /tmp/ddns names no file.
        {"1", "ddns_hostname", "../../etc/passwd", "/etc/passwd.cache", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enable) + " " + c.host);
        testkit::SimDir sim;
        scenario::set(sim, "ddns_enable", c.enable);
        scenario::set(sim, c.host_key, c.host);
        // Written in every row, so that a cache which must be kept is known to have been there
        // before the stop.
        sim.write(c.cache, "cache\n");
        sim.write("/tmp/ddns/ddns.log", "log\n");
        // No inadyn process is set up here, so the files must be dealt with even when there is no
        // daemon to stop.
        scenario::service(sim, {"ddns", "stop"});
        EXPECT_EQ(sim.exists(c.cache), !c.cache_removed);
        // The log goes in every row, also when the service is off or the hostname is refused; only
        // the cache depends on the settings.
        EXPECT_FALSE(sim.exists("/tmp/ddns/ddns.log"));
    }
}

}  // namespace
