// The boot and system services (boot/): early set-up, board
// initialisation, defaults, migration, accounts, driver detection, kernel
// tuning, the start and stop sequences and the firmware commands.
#pragma once

#include "sys.h"

int start_devinit();           // devinit.cpp
int start_sysinit();           // sysinit.cpp
int start_defaults();          // defaults.cpp
int start_restore_defaults();  // defaults.cpp
int start_nvram();             // migrate.cpp
int start_post_sysinit();      // sequences.cpp
int start_init_start();
int start_init_stop();
int start_init_restart();
int start_init_user();
int start_radio_timer();
int start_process_monitor();
int start_notifier();
int start_watchdog();
int start_mkfiles();  // accounts.cpp
int setpasswd_main(int argc, char** argv);
int setuserpasswd_main(int argc, char** argv);
int start_detectdrivers();  // detectdrivers.cpp
int detect_ethernet_drivers();
int start_sysctl_config();  // kernel.cpp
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

// Steps of restore_defaults that depend on the board (defaults.cpp),
// exposed so that they can be exercised for boards the simulation cannot
// present.
// Radios whose factory keys a board keeps: 2 on the boards 43797 and 46106
// whatever is detected, else the radios found (getdevicecount).
int restore_radio_count(int brand);
// Writes the switch ports' factory VLAN lists (port0vlans to port5vlans):
// the two-VLAN layout when vlan0ports and vlan1ports exist without
// vlan2ports, else the WAN-on-port-0 layout.
void restore_port_defaults();
