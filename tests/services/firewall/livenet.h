// What the live firewall tests share: shell helpers, module loaders that do
// nothing, and the three-namespace network they run in.
//
//   LAN host 192.168.1.10 -- ixp0 [br0 192.168.1.1]  router  ixp1 10.0.0.2 -- 10.0.0.1 WAN host
//
// The router is the test's own namespace (made by tests/ns-run); the WAN
// host has no route to the LAN, so a LAN packet only comes back when the
// router translated it.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace livenet {

inline int sh(const std::string& cmd) {
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

// Standard output of a shell line.
inline std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Puts no-op modprobe, rmmod and insmod in dir and dir first in PATH: no
// module is loaded from inside a test.  Times are taken in UTC.
inline void stub_module_loaders(const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    for (const char* tool : {"modprobe", "rmmod", "insmod"}) {
        std::string p = dir + "/" + tool;
        std::ofstream(p) << "#!/bin/sh\nexit 0\n";
        chmod(p.c_str(), 0755);
    }
    std::string path = dir + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("TZ", "UTC", 1);
}

// The shell lines that make the network drawn above.
inline const char* const kNetwork =
    "set -e\n"
    "ip netns add lan; ip netns add wan\n"
    "ip link add ixp0 type veth peer name eth0 netns lan\n"
    "ip link add ixp1 type veth peer name eth0 netns wan\n"
    "ip link add br0 type bridge\n"
    "ip link set ixp0 master br0\n"
    "ip addr add 192.168.1.1/24 dev br0\n"
    "ip link set br0 up; ip link set ixp0 up\n"
    "ip addr add 10.0.0.2/24 dev ixp1; ip link set ixp1 up\n"
    "ip route add default via 10.0.0.1\n"
    "ip -n lan link set lo up; ip -n lan link set eth0 up\n"
    "ip -n lan addr add 192.168.1.10/24 dev eth0\n"
    "ip -n lan route add default via 192.168.1.1\n"
    "ip -n wan link set lo up; ip -n wan link set eth0 up\n"
    "ip -n wan addr add 10.0.0.1/24 dev eth0\n";

}  // namespace livenet
