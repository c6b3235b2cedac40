// The user scripts (core/scripts.cpp): the stored start-up, shutdown, USB
// and firewall scripts, the script folders, and the services built on them.
#pragma once

#include <string>

int run_scripts_in_dir(const std::string& directory, const char* selector);
void run_scripts(const char* selector);
void write_rc_script(const char* key);
// True when a stored script at path (/tmp/.rc_*) is one this program wrote:
// a regular file of the running user that nobody else may write.  Anything
// else is logged and must not be run (anyone may create files in /tmp).
bool stored_script_ok(const std::string& path);
// The user's firewall additions: the ".firewall" scripts of the script
// folders, then the stored rc_firewall written to /tmp/.rc_firewall and run
// with a fixed PATH.  The firewall build runs them, and QoS again once its
// mangle rules are in place.
void run_firewall_scripts();
int start_modules();
int start_modules_wait();
int start_wanup();
int start_run_rc_startup();
int start_run_rc_shutdown();
int start_run_rc_usb();
int start_wan_service();
