// The QoS start of a large configuration, batched against rule by rule:
// "service qos start" of the built program (the start the firewall build
// and the QoS page run) with 50 clients (svqos_macs 25 by MAC address,
// svqos_ips 25 by IPv4 address) and 20 services (svqos_svcs), on a veth WAN
// device of a network namespace of its own (run it inside tests/ns-run;
// bench/qos does).  Each round stops QoS and flushes the mangle table as
// the firewall's stop does, then times one whole start: the class tree,
// the client classes and service filters, the class filters, the chains
// with their hooks, handed to the kernel.  The processes a start makes are
// counted from the namespace's last process id; one more start of each
// mode under strace tells which programs it runs.  Not a test: the numbers
// depend on the machine.
//   qos_bench [ROUNDS_BATCHED [ROUNDS_PER_RULE]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "services.h"

namespace {

const char* const kWan = "vwan";
const int kMacClients = 25;
const int kIpClients = 25;
const int kServices = 20;

bool run(const std::vector<std::string>& argv) {
    ExecOptions opt;
    opt.silence = true;
    int st = sys_exec(argv, opt);
    if (st != 0) fprintf(stderr, "qos_bench: %s: status %d\n", argv[0].c_str(), st);
    return st == 0;
}

bool store(const std::vector<std::string>& pairs) {
    std::vector<std::string> argv = {NVRAM_BIN, "set"};
    argv.insert(argv.end(), pairs.begin(), pairs.end());
    return run(argv);
}

// WAN mode, HTB, the clients and services; the WAN address and
// block_loopback 0 write the NAT loopback rules too.
bool setup() {
    std::string macs, ips, svcs;
    const int levels[] = {10, 20, 30, 40, 100};
    for (int c = 0; c < kMacClients; c++) {
        char item[80];
        snprintf(item, sizeof item, "00:11:22:33:44:%02x %d 10000 x 0 30 | ", c, 2000 + 100 * c);
        macs += item;
    }
    for (int c = 0; c < kIpClients; c++) {
        char item[80];
        snprintf(item, sizeof item, "192.168.1.%d %d 10000 0 30 | ", 10 + c, 4500 + 100 * c);
        ips += item;
    }
    for (int s = 0; s < kServices; s++) {
        char item[80];
        snprintf(item, sizeof item, "svc%d %s %d:%d %d | ", s, s % 4 == 0 ? "both" : "tcp", 1000 + 10 * s,
            1005 + 10 * s, levels[s % 5]);
        svcs += item;
    }
    return store({"wshaper_enable=1", "wshaper_dev=WAN", "wshaper_uplink=20000", "wshaper_downlink=100000",
        "qos_type=0", "svqos_aqd=sfq", "wan_proto=static", std::string("wan_ifname=") + kWan,
        "wan_ipaddr=10.0.0.2", "wan_netmask=255.255.255.0", "lan_ifname=br0", "lan_ipaddr=192.168.1.1",
        "ipv6_enable=0", "block_loopback=0", "svqos_pkts=ACK | ICMP |", "svqos_macs=" + macs,
        "svqos_ips=" + ips, "svqos_svcs=" + svcs});
}

bool mode(bool per_rule) {
    if (per_rule) return store({"qos_batch=0"});
    return run({NVRAM_BIN, "unset", "qos_batch"});
}

// The last process id the namespace gave out.
long last_pid() {
    std::string text;
    if (!sys_read_file("/proc/sys/kernel/ns_last_pid", &text)) return -1;
    return atol(text.c_str());
}

// No QoS and an empty mangle table, as after the firewall's stop.
void clear() {
    run({SERVICE_BIN, "qos", "stop"});
    run({"iptables", "-t", "mangle", "-F"});
    run({"iptables", "-t", "mangle", "-X"});
}

struct Rounds {
    std::vector<double> ms;
    long processes = 0;  // of the last round
};

Rounds rounds(int n) {
    Rounds r;
    for (int i = 0; i < n; i++) {
        clear();
        long before = last_pid();
        auto t0 = std::chrono::steady_clock::now();
        run({SERVICE_BIN, "qos", "start"});
        auto t1 = std::chrono::steady_clock::now();
        r.processes = before < 0 ? -1 : last_pid() - before;
        r.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(r.ms.begin(), r.ms.end());
    return r;
}

double median(const std::vector<double>& v) {
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The programs one start runs, by name, with their count: one start under
// strace, each process by the program of its first execve (a search of
// PATH tries several files for one process; a program found nowhere, such
// as modprobe on a machine without it, still costs the process).
std::map<std::string, int> programs() {
    std::map<std::string, int> out;
    clear();
    const std::string trace = "/tmp/qos_bench.strace";
    if (!run({"strace", "-f", "-qq", "-s", "256", "-e", "trace=execve", "-e", "signal=none", "-o", trace,
            SERVICE_BIN, "qos", "start"}))
        return out;
    std::string text;
    sys_read_file(trace, &text);
    sys_unlink(trace);
    std::map<long, bool> seen;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // PID  execve("PATH", ["ARGV0", ...
        size_t at = line.find("execve(\"");
        size_t arg = line.find("[\"");
        if (at == std::string::npos || arg == std::string::npos) continue;
        long pid = atol(line.c_str());
        if (seen[pid]) continue;
        seen[pid] = true;
        arg += 2;
        std::string name = line.substr(arg, line.find('"', arg) - arg);
        size_t slash = name.rfind('/');
        out[slash == std::string::npos ? name : name.substr(slash + 1)]++;
    }
    return out;
}

void print_programs(const char* tag, const std::map<std::string, int>& p) {
    printf("programs\t%s", tag);
    for (const auto& [name, n] : p) printf("\t%s %d", name.c_str(), n);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    sys_init();
    int nb = argc > 1 ? atoi(argv[1]) : 10;
    int np = argc > 2 ? atoi(argv[2]) : 3;
    if (nb < 1 || np < 1) return 2;
    if (!run({"ip", "link", "add", kWan, "type", "veth", "peer", "name", "vpeer"}) ||
        !run({"ip", "link", "set", kWan, "up"}) || !run({"ip", "addr", "add", "10.0.0.2/24", "dev", kWan}) ||
        !setup()) {
        fprintf(stderr, "qos_bench: no WAN device %s or no store\n", kWan);
        return 1;
    }
    if (!mode(false)) return 1;
    Rounds b = rounds(nb);
    std::map<std::string, int> pb = programs();
    if (!mode(true)) return 1;
    Rounds p = rounds(np);
    std::map<std::string, int> pp = programs();
    clear();
    printf("batched\t%d\t%.1f\t%.1f\t%.1f\t%ld\n", nb, b.ms.front(), median(b.ms), b.ms.back(), b.processes);
    printf("per_rule\t%d\t%.1f\t%.1f\t%.1f\t%ld\n", np, p.ms.front(), median(p.ms), p.ms.back(), p.processes);
    printf("ratio\t%.4f\n", median(b.ms) / median(p.ms));
    print_programs("batched", pb);
    print_programs("per_rule", pp);
    return 0;
}
