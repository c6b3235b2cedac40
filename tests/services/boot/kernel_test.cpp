// The network tuning step of the boot sequences (set_tcp_params), in
// process against a simulation folder.
#include <gtest/gtest.h>

#include "boardkit.h"
#include "inprocess.h"
#include "nvram.h"
#include "boot/boot.h"
#include "services.h"

namespace {

using scenario::Words;

class TcpParams : public testkit::InProcessSim {};

// The file tcp_available_congestion_control marks the kernel with pluggable algorithms, which
// takes the name itself in a single write. The older kernel's test leaves that file out.
TEST_F(TcpParams, PluggableKernel) {
    struct Case {
        const char* algo;  // nullptr: unset
        Words writes;
    };
    // bbr is written although the available list below does not name it, so the list does not
    // filter the choice. A name with a line break or a leading dash causes no write at all, not
    // even of the default westwood.
    const Case cases[] = {
        {nullptr, {"/proc/sys/net/ipv4/tcp_congestion_control = westwood"}},
        {"bbr", {"/proc/sys/net/ipv4/tcp_congestion_control = bbr"}},
        {"cubic\nreno", {}},
        {"-x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algo ? c.algo : "(unset)");
        sim.write("/proc/sys/net/ipv4/tcp_available_congestion_control", "reno cubic westwood\n");
        if (c.algo) nvram_set("tcp_congestion_control", c.algo);
        else nvram_unset("tcp_congestion_control");
        // The rows share the fixture's folder, so the trace is emptied to leave only this call's
        // effects.
        sim.clear_trace();
        set_tcp_params();
        Words got = boardkit::effects(sim, {"exec", "write"});
        // The two checks below read the first element and start a range after it, which needs a
        // list that is not empty.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], "/etc/preinit");
        EXPECT_EQ(Words(got.begin() + 1, got.end()), c.writes);
    }
}

// Without the list of available algorithms, three separate switches are written in a fixed order,
// and those not chosen are set to 0 explicitly: "bic" gives westwood 0, vegas 0, bic 1. The vegas
// parameters follow whichever algorithm is chosen.
TEST_F(TcpParams, OlderKernelSwitches) {
    struct Case {
        const char* algo;
        const char* westwood;
        const char* vegas;
        const char* bic;
    };
    const Case cases[] = {
        {"westwood", "1", "0", "0"},
        {"bic", "0", "0", "1"},
        {"vegas", "0", "1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algo);
        nvram_set("tcp_congestion_control", c.algo);
        // An unset alpha must come out as the built-in 3, while the stored beta of 6 is passed
        // through.
        nvram_unset("net.ipv4.vegas_alpha");
        nvram_set("net.ipv4.vegas_beta", "6");
        sim.clear_trace();
        set_tcp_params();
        Words want = {"/etc/preinit", std::string("/proc/sys/net/ipv4/tcp_westwood = ") + c.westwood,
            std::string("/proc/sys/net/ipv4/tcp_vegas_cong_avoid = ") + c.vegas,
            std::string("/proc/sys/net/ipv4/tcp_bic = ") + c.bic, "/proc/sys/net/ipv4/tcp_vegas_alpha = 3",
            "/proc/sys/net/ipv4/tcp_vegas_beta = 6"};
        EXPECT_EQ(boardkit::effects(sim, {"exec", "write"}), want);
    }
}

// The connection limit is written between preinit and the choice of algorithm.
TEST_F(TcpParams, RunsConntrackAfterPreinit) {
    sim.write("/proc/sys/net/nf_conntrack_max", "1\n");
    sim.write("/proc/sys/net/ipv4/tcp_available_congestion_control", "reno\n");
    nvram_set("ip_conntrack_max", "8192");
    nvram_set("tcp_congestion_control", "reno");
    set_tcp_params();
    EXPECT_EQ(boardkit::effects(sim, {"exec", "write"}),
        (Words{"/etc/preinit", "/proc/sys/net/nf_conntrack_max = 8192",
            "/proc/sys/net/ipv4/tcp_congestion_control = reno"}));
}

}  // namespace
