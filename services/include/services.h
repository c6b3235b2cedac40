// Shared declarations of the services: the service table, the daemon
// control helpers and the operation functions that services call directly.
#pragma once

#include <cstddef>
#include <string>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "sys.h"

// One row of the service table.  Absent operations are null, so a row
// names only what it has: {.name = "cron", .start = ..., .stop = ...}.
struct ServiceEntry {
    const char* name = nullptr;
    int (*start)() = nullptr;
    const char* (*deps)() = nullptr;
    const char* (*proc)() = nullptr;
    int (*stop)() = nullptr;
    int (*main)(int argc, char** argv) = nullptr;
    int (*restart)() = nullptr;
};

// The fixed table, in listing order (service_table.cpp).
extern const ServiceEntry service_table[];
extern const size_t service_table_size;
// The first row named exactly `name`, or null.
const ServiceEntry* find_service(const std::string& name);

// The dispatcher: argv as the program received it (argv[0] is the program).
// Returns the exit status.
int service_dispatch(int argc, char** argv);
// Entry of the multi-call program: picks the dispatch by the base name of
// argv[0] (service, rc, a main routine's name, startservice, ...).
int service_main(int argc, char** argv);

// The service and operation word of this invocation, for the placeholder.
// The dispatcher sets them before it calls an operation (an emulated restart
// sets "stop", then "start").
extern const char* current_service;
extern const char* current_operation;

// The usage listing (also the source of the multi-call link names: the
// lines under "List of main routines:").  argv0 is the program name shown.
void service_usage(const char* argv0);

// The operations whose service is not built yet are bound to these; they
// write "<service>: <operation> is not built yet\n" to standard error and
// return 1.
int not_built();
int not_built_main(int argc, char** argv);

// Operations that do nothing.
int does_nothing();
int does_nothing_main(int argc, char** argv);

// ---------------------------------------------------------------- daemon control
// Stops every process called name: SIGTERM (SIGKILL when hard), waits up to
// 2 seconds, SIGKILL if it hangs.  1 when a process was signalled, else 0.
int stop_daemon_signal(const char* name, const char* description, int hard);
int stop_daemon(const char* name, const char* description);

// ---------------------------------------------------------------- operations
// Daemon stops and the small services built on them (daemons.cpp and the
// files of the small services).
int start_iptqueue();
int stop_iptqueue();
int start_resetbutton();
int stop_resetbutton();
int stop_ntpc();
int start_stabridge();
int stop_stabridge();
int start_vifs();
int stop_vifs();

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

// ---------------------------------------------------------------- calls between services
// Runs one operation ("start", "stop", "restart") of a service through the
// table, as a direct call: no dependency check, no "-f".  This is how a
// service reaches another whose code lives in another subsystem, so that
// the call does not change when that service's placeholder is replaced.
// Returns the operation's result, or -1 when the service has no such
// operation.
int service_call(const char* name, const char* op);

// ---------------------------------------------------------------- user scripts
// services/scripts.cpp
int run_scripts_in_dir(const std::string& directory, const char* selector);
void run_scripts(const char* selector);
void write_rc_script(const char* key);
// True when a stored script at path (/tmp/.rc_*) is one this program wrote:
// a regular file of the running user that nobody else may write.  Anything
// else is logged and must not be run (anyone may create files in /tmp).
bool stored_script_ok(const std::string& path);
int start_modules();
int start_modules_wait();
int start_wanup();
int start_run_rc_startup();
int start_run_rc_shutdown();
int start_run_rc_usb();
int start_wan_service();

// ---------------------------------------------------------------- boot and system
// services/boot/
int start_devinit();                        // devinit.cpp
int start_sysinit();                        // sysinit.cpp
int start_defaults();                       // defaults.cpp
int start_restore_defaults();               // defaults.cpp
int start_nvram();                          // migrate.cpp
int start_post_sysinit();                   // sequences.cpp
int start_init_start();
int start_init_stop();
int start_init_restart();
int start_init_user();
int start_radio_timer();
int start_process_monitor();
int start_notifier();
int start_watchdog();
int start_mkfiles();                        // accounts.cpp
int setpasswd_main(int argc, char** argv);
int setuserpasswd_main(int argc, char** argv);
int start_detectdrivers();                  // detectdrivers.cpp
int detect_ethernet_drivers();
int start_sysctl_config();                  // kernel.cpp
int start_sysctl_cleanup();
int start_conntrack();
int start_loadfwmodules();
int start_hwmon();
void set_tcp_params();
// The firmware commands the sequences run, reached by their multi-call
// names (firmware_commands.cpp).
int startservices_main(int argc, char** argv);
int stopservices_main(int argc, char** argv);
int start_single_service_main(int argc, char** argv);

// ---------------------------------------------------------------- wireless
// services/wireless/
// Removes the network interfaces of a radio ("phy0"), or of every radio
// when phy is null.
void delete_ath9k_devices(const char* phy);

// ---------------------------------------------------------------- firewall
// services/firewall/ (the inner interfaces are in firewall/firewall.h)
int start_firewall();
int stop_firewall();
int start_firewall6();
int stop_firewall6();
int filter_main(int argc, char** argv);
int filtersync_main(int argc, char** argv);
