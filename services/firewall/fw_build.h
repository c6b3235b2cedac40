// Inner interfaces of the IPv4/IPv6 firewall build, shared by its files:
//   ipt.cpp             rule text writer, forward-rule buffer, verdict
//                       targets, /tmp/.rule, the lock, the load and the
//                       closed fallback, extension probing, entry refusal
//   firewall.cpp        start_firewall / stop_firewall: order of the run,
//                       kernel settings, mangle, filter header, INPUT/OUTPUT,
//                       log chains
//   nat.cpp             the NAT section and the forwards' filter lines
//   filter.cpp          FORWARD, lan2wan, grp_<N>, schedules, /tmp/crontab,
//                       rule_switch, filter / filtersync
//   service_filters.cpp advgrp_<N>
//   firewall6.cpp       the IPv6 rules
#pragma once

#include <string>
#include <vector>

// ---------------------------------------------------------------- build context
// Filled once per start_firewall (firewall.cpp) and read by every section.
struct FirewallContext {
    std::string lan_if;          // lan_ifname
    std::string wan_if;          // WAN interface, may be ""
    std::string wan_addr;        // WAN address, "xxx.xxx.xxx.xxx" until set
    std::string lan_prefix;      // "192.168.1." or "xxx.xxx.xxx."
    std::string lan_addr;        // lan_ipaddr when it is a valid address, else ""
    int lan_bits = 24;           // prefix length of lan_netmask (getmask)
    std::string iflist;          // getIfLists()
    int webfilter = 0;           // block_java 1, activex 2, cookie 4, proxy 8
    bool dmz = false;
    bool remote_web = false;
    bool remote_ssh = false;
    bool remote_telnet = false;
    int web_port = 80;
    bool wan_up = false;         // wanactive(wan_addr)
    bool gateway = false;        // has_gateway()
    bool filter_off = false;     // filter is "off"
};
extern FirewallContext fw;

// The interfaces of the interface list other than the WAN and the LAN
// interface, in list order (firewall.cpp).
std::vector<std::string> fw_other_interfaces();
// An interface outside the LAN bridge: "<I>_bridged" is "0", or it is a
// bridge itself.
bool fw_unbridged(const std::string& ifname);

// Verdict targets of this build, set by fw_set_targets() from log_level.
extern std::string fw_accept, fw_drop, fw_reject;
void fw_set_targets();

// The remote-access flags of the store (used by the IPv4 and IPv6 rules).
void fw_remote_flags(bool* web, bool* ssh, bool* telnet);

// ---------------------------------------------------------------- rule text
// /tmp/.ipt is written through one open stream: ipt_begin() removes an old
// file and opens it (exit status 1 when it cannot be opened: the lock stays,
// nothing is loaded); every writer appends one line ended by LF; ipt_end()
// flushes and closes it before the load.  The bytes are the same as one
// open-append-close per line would give.
void ipt_begin();
void ipt_end();
void ipt_write(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ipt_prerouting(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ipt_postrouting(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ipt_forward(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ipt_input(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ipt_chain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The forward-rule buffer: whole filter lines (each with its LF) collected
// while the NAT section is written.
void forward_buffer_create();
void forward_buffer_add(const std::string& line);
// Writes the buffer as one item when it is not empty, then frees it.
void forward_buffer_write();

// ---------------------------------------------------------------- checks of store values
// Every store value is checked for what its place in the rule text needs
// before it is written.  An entry with a bad field is left out with one
// system-log line naming the key and the entry (shown with log_safe).
void fw_refuse(const char* key, const std::string& entry, const char* why);
// A target address of a list entry: a valid address as it is, or a host
// number of 1 to 254 completed with the LAN prefix.  False when it is
// neither, or the LAN address is not valid (no prefix to complete with).
bool fw_target_address(const std::string& value, std::string* addr);

// Whether the running system has an iptables extension (a match or target
// name such as "TRIGGER", "webstr", "layer7", "ipp2p", "ndpi", "IMQ"); a
// rule that needs a missing one is left out with one log line per
// extension and build.  See ipt.cpp for how it is probed.
bool ipt_has_extension(const char* name);

// ---------------------------------------------------------------- load
// Runs iptables-restore on /tmp/.ipt and checks its status; when it fails,
// the failure is logged and the closed rule set is loaded instead (the LAN
// keeps reaching the router, nothing from the WAN gets in).  0 when the
// built text loaded.
int ipt_load();
// After the tables were flushed (stop_firewall): when the closed rule set is
// in force, loads it again, so the LAN keeps reaching the router.
void fw_keep_closed();

// ---------------------------------------------------------------- lock and rule state
void fw_lock();
void fw_unlock();
// Sets flag n (1 to 20) of /tmp/.rule; returns how many of the flags 1 to
// n-1 were 1 before.  A missing file is recreated with twenty 0 flags.
int rule_state_update(int flag, int n);

// ---------------------------------------------------------------- sections
void write_nat_section();                              // nat.cpp
void remove_one_to_one_aliases(const std::string& wan_if);
void write_port_triggers(const std::string& port_trigger);
void write_filter_pass();                              // filter.cpp
void write_service_filters(int n);                     // service_filters.cpp
// Brings a bridge of the "bridges" list up with its address (firewall.cpp).
void fw_bridge_up(const std::string& bridge);

// ---------------------------------------------------------------- schedules (filter.cpp)
// The local time as the access-rule schedules see it: now = hour * 100 +
// minute, weekday 0 (Sunday) to 6.
struct FilterClock {
    int now = 0;
    int weekday = 0;
};
FilterClock filter_clock();
// A schedule "SH:SM EH:EM DAYS" (filter_tod<N>).  parse_schedule is false
// when it does not read as the five fields, or a field is out of range (an
// hour 0 to 23, a minute 0 to 59, days made of digits, "," and "-" only).
struct FilterSchedule {
    int start_hour = 0, start_min = 0, end_hour = 0, end_min = 0;
    std::string days;
};
bool parse_schedule(const std::string& tod, FilterSchedule* s);
bool day_listed(const std::string& days, int weekday);
bool in_time_window(int start_hour, int start_min, int end_hour, int end_min, int now);
// 0 not active now, 1 always active, 2 scheduled and active now.
int schedule_state(const std::string& tod, const FilterClock& clock);
int rule_schedule_state(int n, const FilterClock& clock);
// Puts the jump of rule n into lan2wan (state 1) or takes it out (0).
void rule_switch(int state, int n);
// Number of built-in service names of the catalogue (service_filters.cpp).
size_t service_catalogue_builtin_count();
