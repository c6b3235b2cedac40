// The stop operations of the daemons that consist of stopping them, and
// the deps/proc functions that the dispatcher's dependency and process
// checks use.
#include "daemons/daemons.h"

#include "services.h"

// ---------------------------------------------------------------- deps and proc
// The keys whose change makes the next start (re)start the daemon, and the
// process that must be running while the service is up.
const char* notifier_deps() { return "warn_enabled"; }
const char* notifier_proc() { return "notifier"; }
const char* snmp_deps() {
    return "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
           "snmpd_rwcommunity";
}
const char* snmp_proc() { return "snmpd"; }
const char* sshd_deps() {
    return "sshd_enable http_username http_passwd sshd_rsa_host_key sshd_authorized_keys "
           "sshd_port sshd_passwd_auth sshd_forwarding";
}
const char* sshd_proc() { return "dropbear"; }
const char* syslog_deps() { return "syslogd_enable syslogd_rem_ip klogd_enable"; }
const char* syslog_proc() { return "syslogd"; }
const char* telnetd_deps() { return "telnetd_enable http_username http_passwd"; }
const char* telnetd_proc() { return "telnetd"; }
const char* ttraff_deps() { return "ttraff_enable ttraff_iface wan_proto"; }
const char* ttraff_proc() { return "ttraff"; }
const char* vpn_modules_deps() { return "pptp_pass"; }
const char* wol_deps() { return "wol_enable"; }
const char* wol_proc() { return "wol"; }

// ---------------------------------------------------------------- stops
// A stop of a service with a deps list also forgets the recorded values, so
// that the next start runs even when no key changed.

int stop_ntpc() {
    stop_daemon("ntpclient", "Network Time Protocol client");
    return 0;
}

int stop_igmprt() {
    stop_daemon("igmprt", "multicast daemon");
    return 0;
}

int stop_httpd() {
    stop_daemon("httpd", "daemon");
    sys_unlink("/var/run/httpd.pid");
    return 0;
}

int stop_cron() {
    stop_daemon("cron", "daemon");
    return 0;
}

int stop_syslog() {
    stop_daemon("klogd", "kernel log daemon");
    stop_daemon("syslogd", "syslog daemon");
    nvram_delstates(syslog_deps());
    return 0;
}

int stop_redial() {
    stop_daemon("redial", "ppp redial daemon");
    return 0;
}

int stop_ttraff() {
    stop_daemon("ttraff", "traffic counter daemon");
    nvram_delstates(ttraff_deps());
    return 0;
}

int stop_radio_timer() {
    stop_daemon("radio_timer", "daemon");
    return 0;
}

int stop_process_monitor() {
    stop_daemon("process_monitor", "daemon");
    return 0;
}

int stop_wland() {
    stop_daemon("wland", "daemon");
    return 0;
}

// The notifier's recorded state is kept: only a change of warn_enabled or
// the death of the process restarts it.
int stop_notifier() {
    stop_daemon("notifier", "conntrack notifier");
    return 0;
}

int stop_watchdog() {
    stop_daemon("watchdog", "watchdog timer");
    return 0;
}

int stop_dhcp6s() {
    stop_daemon("dhcp6s", "daemon");
    return 0;
}

int stop_nstxd() {
    stop_daemon("nstxd", "daemon");
    return 0;
}

int stop_wifidog() {
    stop_daemon("wifidog", "daemon");
    return 0;
}

int stop_pppoerelay() {
    stop_daemon("pppoe-relay", "daemon");
    return 0;
}

int stop_upnp() {
    stop_daemon("upnp", "daemon");
    sys_unlink("/tmp/bcmupnp.pid");
    return 0;
}

int stop_telnetd() {
    stop_daemon("telnetd", "daemon");
    nvram_delstates(telnetd_deps());
    return 0;
}

int stop_sshd() {
    stop_daemon("dropbear", "ssh daemon");
    nvram_delstates(sshd_deps());
    return 0;
}

int stop_radvd() {
    stop_daemon("radvd", "daemon");
    sys_unlink("/var/run/radvd.pid");
    return 0;
}

int stop_dhcpfwd() {
    stop_daemon("dhcpfwd", "dhcp forwarder");
    return 0;
}

// The watcher first, so that it does not restart the daemons being stopped.
int stop_zebra() {
    for (const char* d : {"watchquagga", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"})
        stop_daemon(d, "daemon");
    return 0;
}

int stop_snmp() {
    stop_daemon("snmpd", "daemon");
    nvram_delstates(snmp_deps());
    return 0;
}

int stop_wol() {
    stop_daemon("wol", "Wake On LAN Daemon");
    nvram_delstates(wol_deps());
    return 0;
}

int stop_olsrd() {
    stop_daemon("olsrd", "daemon");
    return 0;
}
