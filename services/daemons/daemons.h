// The daemons' services (daemons/): the stops that only stop daemons (one
// row each in daemon_stops below), the ddns and reset-button services, and
// the deps/proc functions the table binds.
#pragma once

#include <cstddef>

int start_resetbutton();  // resetbutton.cpp
int stop_ddns();          // ddns.cpp

// deps and proc functions (daemons.cpp).
const char* notifier_deps();
const char* notifier_proc();
const char* snmp_deps();
const char* snmp_proc();
const char* sshd_deps();
const char* sshd_proc();
const char* syslog_deps();
const char* syslog_proc();
const char* telnetd_deps();
const char* telnetd_proc();
const char* ttraff_deps();
const char* ttraff_proc();
const char* vpn_modules_deps();
const char* wol_deps();
const char* wol_proc();

// ---------------------------------------------------------------- daemon stops
// One process a stop ends: its program name and the description its log
// lines carry ("cron: daemon successfully stopped").
struct DaemonProcess {
    const char* name = nullptr;
    const char* description = nullptr;
};

// A service whose stop is stopping its daemons, in order, and then at most
// a file removed (a pid file the daemon leaves) and the recorded values of
// the service's deps list forgotten, so that the next start runs even when
// no key changed.
struct DaemonStop {
    const char* service = nullptr;
    DaemonProcess processes[6] = {};  // the unused entries stay empty
    const char* remove = nullptr;
    bool forget_deps = false;
};

// Every such stop; the table binds a row with stop_daemons<"service">.
inline constexpr DaemonStop daemon_stops[] = {
    {.service = "cron", .processes = {{"cron", "daemon"}}},
    {.service = "dhcp6s", .processes = {{"dhcp6s", "daemon"}}},
    {.service = "dhcpfwd", .processes = {{"dhcpfwd", "dhcp forwarder"}}},
    {.service = "httpd", .processes = {{"httpd", "daemon"}}, .remove = "/var/run/httpd.pid"},
    {.service = "igmprt", .processes = {{"igmprt", "multicast daemon"}}},
    // The notifier's recorded state is kept: only a change of warn_enabled
    // or the death of the process restarts it.
    {.service = "notifier", .processes = {{"notifier", "conntrack notifier"}}},
    {.service = "nstxd", .processes = {{"nstxd", "daemon"}}},
    {.service = "ntpc", .processes = {{"ntpclient", "Network Time Protocol client"}}},
    {.service = "olsrd", .processes = {{"olsrd", "daemon"}}},
    {.service = "pppoerelay", .processes = {{"pppoe-relay", "daemon"}}},
    {.service = "process_monitor", .processes = {{"process_monitor", "daemon"}}},
    {.service = "radio_timer", .processes = {{"radio_timer", "daemon"}}},
    {.service = "radvd", .processes = {{"radvd", "daemon"}}, .remove = "/var/run/radvd.pid"},
    {.service = "redial", .processes = {{"redial", "ppp redial daemon"}}},
    {.service = "resetbutton", .processes = {{"resetbutton", "daemon"}}},
    {.service = "snmp", .processes = {{"snmpd", "daemon"}}, .forget_deps = true},
    {.service = "sshd", .processes = {{"dropbear", "ssh daemon"}}, .forget_deps = true},
    {.service = "stabridge", .processes = {{"relayd", "Client Bridge Relay Daemon"}}},
    {.service = "syslog",
        .processes = {{"klogd", "kernel log daemon"}, {"syslogd", "syslog daemon"}},
        .forget_deps = true},
    {.service = "telnetd", .processes = {{"telnetd", "daemon"}}, .forget_deps = true},
    {.service = "ttraff", .processes = {{"ttraff", "traffic counter daemon"}}, .forget_deps = true},
    {.service = "upnp", .processes = {{"upnp", "daemon"}}, .remove = "/tmp/bcmupnp.pid"},
    {.service = "watchdog", .processes = {{"watchdog", "watchdog timer"}}},
    {.service = "wifidog", .processes = {{"wifidog", "daemon"}}},
    {.service = "wland", .processes = {{"wland", "daemon"}}},
    {.service = "wol", .processes = {{"wol", "Wake On LAN Daemon"}}, .forget_deps = true},
    // The watcher first, so that it does not restart the daemons being
    // stopped.
    {.service = "zebra",
        .processes = {{"watchquagga", "daemon"}, {"zebra", "daemon"}, {"ripd", "daemon"}, {"ospfd", "daemon"},
            {"ospf6d", "daemon"}, {"bgpd", "daemon"}}},
};

// Runs one row: stops its processes in order, removes its file, forgets
// its deps states (the deps list of the service's table row).  Returns 0.
int run_daemon_stop(const DaemonStop& row);

// A service name as a template argument: stop_daemons<"cron">.
template <size_t N>
struct ServiceName {
    char text[N] = {};
    constexpr ServiceName(const char (&name)[N]) {
        for (size_t i = 0; i < N; i++) text[i] = name[i];
    }
};

constexpr bool same_name(const char* a, const char* b) {
    for (; *a && *a == *b; a++, b++) {
    }
    return *a == *b;
}

// The index of the service's row in daemon_stops; the row count when it
// has none.
constexpr size_t daemon_stop_index(const char* service) {
    size_t i = 0;
    for (const DaemonStop& row : daemon_stops) {
        if (same_name(row.service, service)) return i;
        i++;
    }
    return i;
}

// The stop operation of the service's row in daemon_stops, as a plain
// function the service table and the sequences can bind.  A name without
// a row does not compile.
template <ServiceName Name>
int stop_daemons() {
    constexpr size_t index = daemon_stop_index(Name.text);
    static_assert(
        index < sizeof(daemon_stops) / sizeof(daemon_stops[0]), "no row in daemon_stops for this service");
    return run_daemon_stop(daemon_stops[index]);
}
