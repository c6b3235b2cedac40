// Inner interfaces of the IPv4/IPv6 firewall build, shared by its files:
//   ipt.cpp             rule text writer, forward-rule buffer, verdict
//                       targets, /tmp/.rule, the lock, the load with its
//                       last-good and closed fallbacks, the state of what
//                       is loaded, extension probing, entry refusal
//   firewall.cpp        start_firewall / stop_firewall: order of the run,
//                       kernel settings, mangle, filter header, INPUT/OUTPUT,
//                       log chains
//   nat.cpp             the NAT section and the forwards' filter lines
//   filter.cpp          FORWARD, lan2wan, grp_<N>, schedules, /tmp/crontab,
//                       rule_switch, filter / filtersync
//   service_filters.cpp advgrp_<N>
//   firewall6.cpp       the IPv6 rules
//
// Everything one run knows lives in one FirewallBuild value, made by the
// entry point (start_firewall, start_firewall6, filter, filtersync) and
// passed down to every writer; nothing of a run outlives it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sys.h"

// One entry of the service catalogue (service_filters.cpp).
struct FwService {
    std::string name;
    std::string kind;
    std::string port;
};

struct FirewallBuild {
    // ------------------------------------------------------------ context
    // Filled once per start_firewall (fw_fill_context) and read by every
    // section.
    std::string lan_if = "br0";       // lan_ifname, br0 when it is not a name
    std::string wan_if;               // WAN interface, may be ""
    std::string carrier_if;           // the port a PPP WAN runs over, may be ""
    std::string wan_addr;             // WAN address, "xxx.xxx.xxx.xxx" until set
    std::string lan_prefix;           // "192.168.1." or "xxx.xxx.xxx."
    std::string lan_addr;             // lan_ipaddr when it is a valid address, else ""
    int lan_bits = 24;                // prefix length of lan_netmask, 24 when it does not read
    std::string lan_net;              // "<lan_addr>/<lan_bits>", "" without a LAN address
    std::vector<std::string> iflist;  // getIfLists(), split
    std::vector<std::string> others;  // the other interfaces (fw_other_interfaces)
    int webfilter = 0;                // block_java 1, activex 2, cookie 4, proxy 8
    bool dmz = false;
    bool remote_web = false;
    bool remote_ssh = false;
    bool remote_telnet = false;
    int web_port = 80;
    bool wan_up = false;      // wanactive(wan_addr)
    bool gateway = false;     // has_gateway()
    bool filter_off = false;  // filter is "off"

    // ------------------------------------------------------------ verdicts
    // Set by fw_set_targets() from log_level.
    std::string accept = "ACCEPT";
    std::string drop = "DROP";
    std::string reject = "REJECT --reject-with tcp-reset";

    // ------------------------------------------------------------ rule text
    std::string text;        // /tmp/.ipt while it is written
    bool text_open = false;  // between ipt_begin and ipt_end
    std::string forward;     // the forward-rule buffer
    bool forward_open = false;
    bool failed = false;  // a build file could not be written
    // The access-rule flags and the schedule lines of the filter pass:
    // written beside /tmp/.rule and /tmp/crontab by ipt_end and put in
    // place only once the text they belong to has loaded.
    bool rule_files = false;  // the filter pass ran: the build has them
    std::string rule_text;
    std::string cron_text;
    bool staged = false;  // the staged files are written

    // ------------------------------------------------------------ run state
    UniqueFd lock;  // the flock on /tmp/.fw_lock while it is held
    bool lock_held = false;
    // The LAN interface of the closed rule set, read before a stop flushes
    // (fw_before_flush), so that nothing between the flush and the closed
    // set depends on the store.
    std::string closed_lan;
    bool closed_lan_read = false;
    std::set<std::string> refused;           // key and entry already named
    std::map<std::string, bool> extensions;  // probed iptables extensions
    std::vector<std::string> xtables_dirs;   // where they are looked for
    bool xtables_read = false;
    std::vector<FwService> catalogue;  // the service catalogue
    bool catalogue_read = false;
    std::set<std::string> modules;  // kernel modules asked for
    std::string modules_pending;    // ... and not loaded yet
};

// Fills the context of a build from the store and the system.
void fw_fill_context(FirewallBuild& b);
// The interfaces of the interface list other than the WAN interface, the
// port a PPP WAN runs over and the LAN interface, in list order.
std::vector<std::string> fw_other_interfaces(const FirewallBuild& b);
// An interface outside the LAN bridge: "<I>_bridged" is "0", or it is a
// bridge itself.
bool fw_unbridged(const std::string& ifname);

// Verdict targets of the build from log_level.
void fw_set_targets(FirewallBuild& b);

// The remote-access flags of the store (used by the IPv4 and IPv6 rules).
void fw_remote_flags(FirewallBuild& b, bool* web, bool* ssh, bool* telnet);
// The router's own web port the remote web access leads to.
int fw_web_port();

// ---------------------------------------------------------------- rule text
// /tmp/.ipt is collected in the build and written whole by ipt_end (a
// temporary file renamed into place); every writer adds one line ended by
// LF.  A line written outside ipt_begin ... ipt_end is logged and dropped.
void ipt_begin(FirewallBuild& b);
// Stages the build's /tmp/.rule and /tmp/crontab (when the filter pass
// wrote them) as /tmp/.rule.new and /tmp/crontab.new, then writes
// /tmp/.ipt; 0, or -1 (logged, b.failed set, nothing staged left behind)
// when a file cannot be written.
int ipt_end(FirewallBuild& b);
void ipt_write(FirewallBuild& b, const char* prefix, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void ipt_line(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_prerouting(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_postrouting(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_forward(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_input(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ipt_chain(FirewallBuild& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// sprintf into a string, as the rule writers format (a fast path for %s,
// %d, %u and %zu).
std::string fw_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The forward-rule buffer: whole filter lines (each with its LF) collected
// while the NAT section is written.
void forward_buffer_create(FirewallBuild& b);
void forward_buffer_add(FirewallBuild& b, const std::string& line);
// Writes the buffer as one item when it is not empty, then frees it.
void forward_buffer_write(FirewallBuild& b);

// The kernel modules of the list that this build has not asked for yet: a
// module asked for twice is loaded or tried once.  fw_insmod notes them for
// the load of the rule text (ipt_load loads them, with one insmod, before
// iptables-restore runs); fw_insmod_now loads them, and every module noted
// before, at once (for the commands that run right away).
void fw_insmod(FirewallBuild& b, const std::string& names);
void fw_insmod_now(FirewallBuild& b, const std::string& names);

// ---------------------------------------------------------------- checks of store values
// Every store value is checked for what its place in the rule text needs
// before it is written.  An entry with a bad field is left out with one
// system-log line naming the key and the entry (shown with log_safe), once
// per build.
void fw_refuse(FirewallBuild& b, const char* key, const std::string& entry, const char* why);
// A target address of a list entry: a valid address as it is, or a host
// number of 1 to 254 completed with the LAN prefix.  False when it is
// neither, or the LAN address is not valid (no prefix to complete with).
bool fw_target_address(const FirewallBuild& b, const std::string& value, std::string* addr);

// Whether the running system has an iptables extension (a match or target
// name such as "TRIGGER", "webstr", "layer7", "ipp2p", "ndpi", "IMQ"); a
// rule that needs a missing one is left out with one log line per
// extension and build.  See ipt.cpp for how it is probed.
bool ipt_has_extension(FirewallBuild& b, const char* name);

// ---------------------------------------------------------------- load
// Whether text is a whole rule text: every table opened ("*name") ends with
// its COMMIT, the filter table is among them, and the last line ends with
// LF.  An empty or cut text is not one.
bool fw_text_complete(const std::string& text);
// Runs iptables-restore on /tmp/.ipt and checks its status.  A text that is
// not complete is never loaded: logged, b.failed set, -1.  When it loads,
// the text is kept as the last good one (/tmp/.ipt.last) and the staged
// /tmp/.rule and /tmp/crontab are put in place.  When it is refused, the
// failure is logged and the last good text is loaded instead; when there is
// none or it is refused too, the closed rule set (the LAN keeps reaching
// the router, nothing from the WAN gets in); the staged files are dropped.
// The state file records what is loaded (see fw_after_flush).  0 when the
// built text loaded, -1 when nothing was loaded, else the refused status
// (above 0).
int ipt_load(FirewallBuild& b);
// Before the tables are flushed (stop_firewall): reads what the closed rule
// set needs from the store.
void fw_before_flush(FirewallBuild& b);
// After the tables were flushed (stop_firewall): a flush keeps the
// policies, so unless the state file knows that the loaded rules had ACCEPT
// policies on INPUT, FORWARD and OUTPUT, the closed rule set is loaded, and
// the LAN and loopback keep reaching the router.
void fw_after_flush(FirewallBuild& b);

// ---------------------------------------------------------------- lock and rule state
// Takes the firewall lock: an exclusive flock on /tmp/.fw_lock (opened
// without following a link, created 0600), waiting at most 10 s for another
// build.  The kernel drops it when its holder ends, so it is never stale;
// the file is never removed.  0, or -1 (logged) when it is not taken: the
// caller then changes nothing and ends with status 1.  Taking it again in
// a build that holds it does nothing.
int fw_lock(FirewallBuild& b);
void fw_unlock(FirewallBuild& b);
// Sets flag n (1 to 20) of /tmp/.rule; returns how many of the flags 1 to
// n-1 were 1 before, or -1 (logged) when the file cannot be read or
// written.  A missing file is recreated with twenty 0 flags.
int rule_state_update(int flag, int n);

// ---------------------------------------------------------------- sections
void write_nat_section(FirewallBuild& b);  // nat.cpp
void remove_one_to_one_aliases(const std::string& wan_if);
void write_port_triggers(FirewallBuild& b, const std::string& port_trigger);
void write_filter_pass(FirewallBuild& b);             // filter.cpp
void write_service_filters(FirewallBuild& b, int n);  // service_filters.cpp
// The IPv6 rules (firewall6.cpp), with the refusals and remote flags of b.
int write_firewall6(FirewallBuild& b);
// Brings a bridge of the "bridges" list up with its address (firewall.cpp).
void fw_bridge_up(FirewallBuild& b, const std::string& bridge);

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
// Puts the jump of rule n into lan2wan (state 1) or takes it out (0), under
// the lock (taken here unless the build holds it); 0, or -1 when the lock
// was not taken or the rule state could not be kept.
int rule_switch(FirewallBuild& b, int state, int n);
// Number of built-in service names of the catalogue (service_filters.cpp).
size_t service_catalogue_builtin_count();
