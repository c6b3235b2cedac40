// Quality of service (qos/): the service qos, the shaping rules and the
// QoS library that builds the class tree, the per-client classes and the
// service filters.  docs/qos.md describes the class tree, the rates and
// the mark layout.
//
// One start or stop is one QosRun.  The library calls and the shaping
// rules do not run a process per command: they add tc commands and mangle
// rules to the run, in order, and qos_apply() hands them to the kernel in
// batches (one "tc -force -batch" and one "iptables-restore --noflush" per
// family), keeping the order and the delete-then-add of the hook rules.
// With per_rule set every command runs at once as its own process instead
// (the benchmark's and the comparison tests' reference).
#pragma once

#include <set>
#include <string>
#include <vector>

using QosWords = std::vector<std::string>;

// A device init_qos built a class tree on, with its link rate (kbit/s) and
// the client number that gives a client's ceiling on it (1 uplink, 2
// downlink, 3 LAN side).
struct QosShaped {
    std::string dev;
    int rate = 0;
    int number = 1;
};

struct QosRun {
    std::string wan;  // shaped WAN device; "" when there is none
    bool lan_mode = false;
    bool v6 = false;  // ipv6_enable is "1": mangle rules twinned for IPv6
    bool per_rule = false;
    std::vector<QosWords> tc;       // words after "tc", in order
    std::vector<QosWords> mangle4;  // mangle rules as iptables words after "-t mangle"
    std::vector<QosWords> mangle6;
    std::vector<std::string> taken_down;  // interfaces the device rules took down
    bool failed = false;                  // a batch the kernel refused (logged)
    // Set by init_qos for the client classes of the same run.
    std::vector<QosShaped> shaped;
    bool hfsc = false;
    std::string aqd;  // leaf discipline
    int mtu = 1500;
    std::set<std::string> modules;  // kernel modules asked for (qos_insmod)
};

// ---------------------------------------------------------------- commands of a run (qos_batch.cpp)
// "tc WORDS".
void qos_tc(QosRun& run, QosWords words);
// A mangle rule, "-A CHAIN ...", "-I CHAIN ...", "-N CHAIN", "-F CHAIN",
// "-X CHAIN": IPv4, and IPv6 too when both is set and run.v6.
void qos_mangle(QosRun& run, QosWords words, bool both = true);
// Delete-then-add of a hook rule: the rule ("CHAIN ...", no operation) is
// first deleted wherever a copy is loaded, then added with op ("-A" or "-I").
void qos_mangle_da(QosRun& run, const char* op, QosWords rule, bool both = true);
// Hands what the run collected to the kernel; 0, or -1 when a batch could
// not be run or was refused (the cause logged, run.failed set).
int qos_apply(QosRun& run);
// Loads the kernel modules of the blank-separated list that this run has
// not asked for yet (a module asked for once per run, not once per rule).
void qos_insmod(QosRun& run, const std::string& names);
// Whether a run batches its commands: the store key qos_batch, "0" runs
// every command as its own process (per_rule), anything else batches.
bool qos_batched();
// A word a batch line can carry: not empty, no blank, control byte, quote,
// backslash or "#" (which would split the word, end the line or start a
// comment in tc's or iptables-restore's reader).  A command with such a
// word is refused by qos_tc and qos_mangle (logged, left out).
bool qos_word_ok(const std::string& word);
// The batch texts (for qos_apply and its tests): the tc batch, one command
// a line; the lines of the mangle restore for the rules in order, given the
// loaded table as iptables-save prints it (a -D only for each copy that is
// loaded, -F/-X/-N as chain declarations with the same result), and the
// whole restore text of those lines.
std::string qos_tc_text(const std::vector<QosWords>& commands);
std::vector<std::string> qos_mangle_lines(const std::vector<QosWords>& rules, const std::string& saved);
std::string qos_mangle_text(const std::vector<std::string>& lines);
// From a refused restore's output: the line it names (-1 when none), and
// the match or target it could not load ("" when none; *target tells which).
int qos_refused_line(const std::string& output);
std::string qos_missing_extension(const std::string& output, bool* target);
// The option a restore did not know ("--todev" of 'unknown option
// "--todev"': the target that takes it is missing), or "".
std::string qos_unknown_option(const std::string& output);

// ---------------------------------------------------------------- the library (qos_lib.cpp)
// Root qdiscs and the class tree: type "htb" or "hfsc", the link rates in
// kbit/s, the WAN device ("" or "xx": none), the MTU, the first IMQ device,
// the leaf discipline, the second IMQ device ("" in WAN mode).
void init_qos(QosRun& run, const std::string& type, int uplink, int downlink, const std::string& wandev,
    int mtu, const std::string& imq0, const std::string& aqd, const std::string& imq1);
void deinit_qos(QosRun& run, const std::string& wandev, const std::string& imq0, const std::string& imq1);
int get_mtu_val();
// Mark texts for iptables ("VALUE/MASK") of class number n.
std::string qos_nfmark(int n);
// The tc match value (which 1) or mask (which 2) of class number n.
std::string get_tcfmark(int n, int which);
// The mark of NAT-loopback traffic.
std::string get_NFServiceMark(const std::string& chain, int n);
void init_ackprio(QosRun& run, const std::string& dev);
void add_client_classes(QosRun& run, int base, int n1, int n2, int n3, int n4);
// A service item: name, kind ("tcp", "udp", "both", "l7", "dpi", "p2p"),
// ports "first:last", level.
void add_client_mac_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& mac);
void add_client_ip_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& addr);
void add_client_dev_srvfilter(QosRun& run, const std::string& name, const std::string& kind,
    const std::string& ports, int level, int base, const std::string& chain);
// The predefined service filters (the firewall's service catalogue).
struct QosFilter {
    std::string name;
    int first = 0, last = 0;
    int proto = 0;  // 1 tcp, 2 udp, 3 both, 4 l7, 5 dpi, 6 p2p
};
std::vector<QosFilter> get_filters_list();
// The class number of a service level for a client of the given base
// (level 10, 20, 30, 40, 100: base + 1 ... base + 5), or of the service
// classes themselves with base 0 (the level itself); -1 for a level that
// names no class.
int qos_level_class(int base, int level);
// The ipp2p option of a peer-to-peer service name (case ignored), or
// nullptr for a name ipp2p does not know.
const char* qos_p2p_option(const std::string& name);

// ---------------------------------------------------------------- the service (qos.cpp, shaping.cpp)
// The table's start and stop: they take the firewall lock (/tmp/.fw_lock)
// first, so that a run on its own never interleaves with a firewall build,
// and end the process with status 1 when it is not taken or a batch was
// refused.
int start_qos();
int stop_qos();
// The same work for a caller that holds the firewall lock (the firewall
// build, which must not take it a second time): 0, or 1 when something did
// not apply (logged).
int qos_start_locked();
int qos_stop_locked();
void write_shaping_rules(QosRun& run);
