// The QoS start of a large configuration, batched against rule by rule:
// 50 clients (25 by MAC address, 25 by IPv4 address) with 20 services each,
// on a veth WAN device of a network namespace of its own (run it inside
// tests/ns-run; bench/qos does).  Each round clears the device and the
// mangle table, then times one whole start: the library's class tree, the
// client classes and service filters, the class filters and the chains
// with their hooks, handed to the kernel by qos_apply().  Not a test: the
// numbers depend on the machine.
//   qos_bench [ROUNDS_BATCHED [ROUNDS_PER_RULE]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qos/qos.h"
#include "services.h"

namespace {

const char* const kWan = "vwan";
const int kClients = 50;
const int kServices = 20;

struct Counts {
    size_t tc = 0, mangle = 0;
};

Counts start(bool per_rule) {
    QosRun run;
    run.wan = kWan;
    run.per_rule = per_rule;
    Counts counts;
    init_qos(run, "htb", 20000, 100000, kWan, 1500, "imq0", "sfq", "");
    const std::string mark0 = qos_nfmark(0);
    const int filters[][2] = {{100, 12}, {10, 11}, {20, 10}, {30, 9}, {40, 3}};
    for (const auto& f : filters)
        qos_tc(run, {"filter", "add", "dev", kWan, "protocol", "ip", "parent", "1:", "prio",
                        std::to_string(f[1]), "u32", "match", "mark", get_tcfmark(f[0], 1),
                        get_tcfmark(f[0], 2), "flowid", "1:" + std::to_string(f[0])});
    init_ackprio(run, kWan);
    for (const char* chain : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"}) {
        qos_mangle(run, {"-F", chain});
        qos_mangle(run, {"-X", chain});
        qos_mangle(run, {"-N", chain});
    }
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle_da(run, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    qos_mangle_da(run, "-I", {"POSTROUTING", "-j", "FILTER_OUT"});
    const int levels[] = {10, 20, 30, 40, 100};
    int base = 210;
    for (int c = 0; c < kClients; c++, base += 10) {
        add_client_classes(run, base, 2000 + 100 * c, 10000, 0, 30);
        bool by_mac = c < kClients / 2;
        char who[32];
        if (by_mac) snprintf(who, sizeof who, "00:11:22:33:44:%02x", c);
        else snprintf(who, sizeof who, "192.168.1.%d", 10 + c);
        for (int s = 0; s < kServices; s++) {
            std::string ports = std::to_string(1000 + 10 * s) + ":" + std::to_string(1005 + 10 * s);
            const char* kind = s % 4 == 0 ? "both" : "tcp";
            int level = levels[s % 5];
            std::string name = "svc" + std::to_string(s);
            if (by_mac) add_client_mac_srvfilter(run, name, kind, ports, level, base, who);
            else add_client_ip_srvfilter(run, name, kind, ports, level, base, who);
        }
        if (by_mac) {
            qos_mangle(run, {"-A", "FILTER_IN", "-m", "mac", "--mac-source", who, "-m", "mark", "--mark",
                                mark0, "-j", "MARK", "--set-mark", qos_nfmark(base + 3)});
        } else {
            for (const char* chain : {"FILTER_OUT", "FILTER_IN"})
                for (const char* dir : {"-s", "-d"})
                    qos_mangle(run, {"-A", chain, dir, who, "-m", "mark", "--mark", mark0, "-j", "MARK",
                                        "--set-mark", qos_nfmark(base + 3)});
        }
    }
    qos_mangle(run, {"-A", "FILTER_IN", "-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(run, {"-A", "FILTER_IN", "-j", "RETURN"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-m", "mark", "--mark", mark0, "-j", "SVQOS_SVCS"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(run, {"-A", "FILTER_OUT", "-j", "RETURN"});
    qos_mangle(run, {"-A", "SVQOS_SVCS", "-j", "RETURN"});
    counts.tc = run.tc.size();
    counts.mangle = run.mangle4.size();
    qos_apply(run);
    return counts;
}

void clear() {
    QosRun run;
    deinit_qos(run, kWan, "imq0", "imq1");
    qos_apply(run);
    eval_va_silence("iptables", "-t", "mangle", "-F");
    eval_va_silence("iptables", "-t", "mangle", "-X");
}

std::vector<double> rounds(bool per_rule, int n, Counts* counts) {
    std::vector<double> ms;
    for (int i = 0; i < n; i++) {
        clear();
        auto t0 = std::chrono::steady_clock::now();
        *counts = start(per_rule);
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double median(const std::vector<double>& v) {
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    sys_init();
    int nb = argc > 1 ? atoi(argv[1]) : 10;
    int np = argc > 2 ? atoi(argv[2]) : 3;
    if (nb < 1 || np < 1) return 2;
    if (eval_va_silence("ip", "link", "add", kWan, "type", "veth", "peer", "name", "vpeer") != 0 ||
        eval_va_silence("ip", "link", "set", kWan, "up") != 0)
        fprintf(stderr, "qos_bench: no veth device %s\n", kWan);
    Counts cb, cp;
    std::vector<double> b = rounds(false, nb, &cb);
    std::vector<double> p = rounds(true, np, &cp);
    clear();
    // Counts: commands of one start (the per-rule run collects none).
    printf("commands\t%zu\t%zu\n", cb.tc, cb.mangle);
    printf("batched\t%d\t%.1f\t%.1f\t%.1f\n", nb, b.front(), median(b), b.back());
    printf("per_rule\t%d\t%.1f\t%.1f\t%.1f\n", np, p.front(), median(p), p.back());
    printf("ratio\t%.4f\n", median(b) / median(p));
    return 0;
}
