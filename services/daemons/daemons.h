// The daemons' services (daemons/): their stops, the reset-button and
// time-client services, and the deps/proc functions the table binds.
#pragma once

int start_resetbutton();
int stop_resetbutton();
int stop_ntpc();

int stop_ddns();
int stop_igmprt();
int stop_httpd();
int stop_cron();
int stop_syslog();
int stop_redial();
int stop_ttraff();
int stop_radio_timer();
int stop_process_monitor();
int stop_wland();
int stop_notifier();
int stop_watchdog();
int stop_dhcp6s();
int stop_nstxd();
int stop_wifidog();
int stop_pppoerelay();
int stop_upnp();
int stop_telnetd();
int stop_sshd();
int stop_radvd();
int stop_dhcpfwd();
int stop_zebra();
int stop_snmp();
int stop_wol();
int stop_olsrd();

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
