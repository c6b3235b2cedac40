// The deps/proc functions that the dispatcher's dependency and process
// checks use, and the runner of the daemon stops (their rows are in
// daemons.h).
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
int run_daemon_stop(const DaemonStop& row) {
    for (const DaemonProcess& p : row.processes)
        if (p.name) stop_daemon(p.name, p.description);
    if (row.remove) sys_unlink(row.remove);
    if (row.forget_deps) {
        const ServiceEntry* e = find_service(row.service);
        if (e && e->deps) nvram_delstates(e->deps());
        else kx_loginfo(row.service, "%s has no deps list to forget\n", row.service);
    }
    return 0;
}
