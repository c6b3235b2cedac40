// The QoS start of the built program ("service qos start", as the firewall
// build or the QoS page runs it) against the real tc, iptables-restore and
// ip6tables-restore of this system, inside the namespaces of tests/ns-run:
// a veth pair stands for the WAN device, the store is set up for WAN mode
// with HTB, MAC, address and device clients, services of every kind,
// control packets and IPv6.
//
// This kernel lacks the IMQ device and target, the layer7, ipp2p and ndpi
// matches and the sfq leaf queue (and hfsc): those commands are refused,
// logged and left out; the rest must be in place.  The state is read back
// with tc -j and iptables-save, and compared between a batched start, a
// second one, and the same starts rule by rule (qos_batch 0).  Module
// loading is a no-op (PATH); the system log is a socket of the test's own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../firewall/livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;

const char* const kWan = "vwan";

// WAN mode, HTB, the WAN address on vwan (so that the NAT loopback rules
// are written), three MAC clients, two address clients, a device with a
// service of its own (a user's catalogue entry) and one without, services
// of the kinds tcp, both, udp, l7 and p2p, ACK and ICMP as control packets.
const std::vector<std::string> kStore = {"wshaper_enable=1", "wshaper_dev=WAN", "wshaper_uplink=2000",
    "wshaper_downlink=10000", "qos_type=0", "svqos_aqd=sfq", "wan_proto=static", "wan_ifname=vwan",
    "wan_ipaddr=10.0.0.2", "wan_netmask=255.255.255.0", "lan_ifname=br0", "lan_ipaddr=192.168.1.1",
    "ipv6_enable=1", "block_loopback=0", "svqos_pkts=ACK | ICMP |",
    "svqos_macs=00:11:22:33:44:01 500 4000 x 0 10 | 00:11:22:33:44:02 500 4000 x 0 20 | "
    "00:11:22:33:44:03 0 0 x 0 30 |",
    "svqos_ips=192.168.1.20 0 0 0 40 | 192.168.1.128/25 1000 2000 0 10 |",
    "svqos_devs=vpeer 1000 1000 0 100 mygame | vdev 800 800 0 30 none |",
    "svqos_svcs=www tcp 80:80 10 | dns both 53:53 20 | sip udp 5060:5061 30 | http l7 0:0 30 | "
    "edonkey p2p 0:0 40 |",
    "filter_services=$NAME:006:mygame$PROT:003:tcp$PORT:011:27000:27050<&nbsp;>"};

// 3 MAC, 2 address and 2 device clients.
const int kClients = 7;

void store(const std::vector<std::string>& pairs) {
    std::vector<std::string> argv = {testkit::nvram_bin(), "set"};
    argv.insert(argv.end(), pairs.begin(), pairs.end());
    auto r = testkit::run(argv, "");
    ASSERT_EQ(r.status, 0) << r.err;
}

void qos(const char* what) {
    auto r = testkit::run({testkit::service_bin(), "qos", what}, "");
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
}

// What the kernel holds: qdiscs, classes and filters of the WAN device, and
// both mangle tables (without iptables-save's dated comments and counters).
std::string state() {
    // The count of packets htb sent past its classes (the kernel's own
    // router solicitations, say) is traffic, not state.
    const std::string strip = " | grep -v '^#' | sed 's/\\[[0-9]*:[0-9]*\\]//g'";
    return capture(
               std::string("tc -j qdisc show dev ") + kWan + " | sed 's/\"direct_packets_stat\":[0-9]*,//'") +
           "\n" + capture(std::string("tc -j class show dev ") + kWan) + "\n" +
           capture(std::string("tc -j filter show dev ") + kWan) + "\n" +
           capture("iptables-save -t mangle" + strip) + capture("ip6tables-save -t mangle" + strip);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The rules of an iptables-save text that are there more than once.
std::vector<std::string> twice(const std::string& saved) {
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    for (const std::string& line : testkit::lines_of(saved))
        if (line.compare(0, 3, "-A ") == 0 && ++seen[line] == 2) out.push_back(line);
    return out;
}

// Each hook rule of the built-in chains once, in both families, and no
// other rule twice.
void one_copy_each() {
    const std::string v4 = capture("iptables-save -t mangle"), v6 = capture("ip6tables-save -t mangle");
    EXPECT_EQ(twice(v4), std::vector<std::string>{}) << v4;
    EXPECT_EQ(twice(v6), std::vector<std::string>{}) << v6;
    for (const char* rule : {"-A PREROUTING -j FILTER_IN\n", "-A POSTROUTING -j FILTER_OUT\n",
             "-A FILTER_IN -i vpeer -j FILTER_vpeer_IN\n", "-A FILTER_OUT -o vdev -j FILTER_vdev_OUT\n",
             "-A PREROUTING -j CONNMARK --save-mark --nfmask 0xffffffff --ctmask 0xffffffff\n"}) {
        EXPECT_EQ(count(v4, rule), 1) << rule << v4;
        EXPECT_EQ(count(v6, rule), 1) << rule << v6;
    }
    // The NAT loopback mark is IPv4 only.
    const char* loopback =
        "-A PREROUTING -d 10.0.0.2/32 ! -i vwan -j MARK --set-xmark 0x11000000/0xff000000\n";
    EXPECT_EQ(count(v4, loopback), 1) << v4;
    EXPECT_EQ(count(v6, "10.0.0.2"), 0) << v6;
}

// Back to no QoS: the stop, and the mangle table flushed as the firewall's
// stop does.
void clear() {
    qos("stop");
    ASSERT_EQ(sh("iptables -t mangle -F && iptables -t mangle -X && ip6tables -t mangle -F && ip6tables -t "
                 "mangle -X"),
        0);
}

// The stop leaves no root qdisc of the tree: the device has its default.
void expect_no_tree() {
    EXPECT_EQ(capture(std::string("tc qdisc show dev ") + kWan).find("htb"), std::string::npos);
    EXPECT_EQ(capture(std::string("tc class show dev ") + kWan), "");
    EXPECT_EQ(capture(std::string("tc filter show dev ") + kWan), "");
}

// The system log of the started programs: a datagram socket at /dev/log,
// on a tmpfs over /dev of this test's mount namespace (with the devices
// the programs use).  A thread takes the lines as they come (a full socket
// queue would hold the sender up).
class Log {
public:
    bool open() {
        if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
        for (auto [name, minor] : {std::pair{"/dev/null", 3}, {"/dev/zero", 5}, {"/dev/urandom", 9}})
            if (mknod(name, S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, "/dev/log");
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        std::thread([this] {
            for (;;) take(100);
        }).detach();
        return true;
    }
    // The lines received since the last call, one a line.
    std::string lines() {
        take(0);
        std::lock_guard<std::mutex> hold(mutex_);
        return std::move(text_);
    }

private:
    int fd_ = -1;
    std::mutex mutex_;
    std::string text_;

    void take(int wait_ms) {
        char buf[4096];
        for (;;) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0) return;
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return;
            std::lock_guard<std::mutex> hold(mutex_);
            text_.append(buf, static_cast<size_t>(n));
            text_ += '\n';
        }
    }
};

Log& syslog_lines() {
    static Log log;
    return log;
}

class QosLive : public testing::Test {
protected:
    static void SetUpTestSuite() {
        livenet::stub_module_loaders("/tmp/qosbin");
        ASSERT_EQ(
            sh("ip link add vwan type veth peer name vpeer && ip link set vwan up && ip link set vpeer "
               "up && ip addr add 10.0.0.2/24 dev vwan && ip link add vdev type veth peer name vdevp && "
               "ip link set vdev up"),
            0);
        ASSERT_TRUE(syslog_lines().open()) << strerror(errno);
        store(kStore);
    }
    void SetUp() override {
        store({"qos_type=0"});
        testkit::run({testkit::nvram_bin(), "unset", "qos_batch"}, "");
        log();
    }
    void TearDown() override { clear(); }

    static std::string log() { return syslog_lines().lines(); }
};

TEST_F(QosLive, StartsAlikeBatchedAndRuleByRule) {
    qos("start");
    const std::string logged = log();
    const std::string s = state();
    const std::string v4 = capture("iptables-save -t mangle"), v6 = capture("ip6tables-save -t mangle");
    const std::string classes = capture(std::string("tc class show dev ") + kWan);
    const std::string filters = capture(std::string("tc filter show dev ") + kWan);
    // The tree: the htb root and every class the filters point to, the
    // service classes and six per client (its own and five levels).
    EXPECT_NE(s.find("\"kind\":\"htb\",\"handle\":\"1:\",\"root\":true"), std::string::npos) << s;
    EXPECT_EQ(count(classes, "class htb"), 1 + 5 + 6 * kClients) << classes;
    for (const char* cls : {"1:10 ", "1:20 ", "1:30 ", "1:40 ", "1:100 ", "1:213 ", "1:263 ", "1:275 "})
        EXPECT_NE(classes.find(std::string("class htb ") + cls), std::string::npos) << cls;
    // Filters: five class filters per family, the two ACK and ICMP ones,
    // five per client.
    EXPECT_EQ(count(filters, "flowid"), 5 + 5 + 2 + 5 * kClients) << filters;
    for (const char* f : {"protocol ip pref 12 u32", "protocol ipv6 pref 22 u32", "flowid 1:213 "})
        EXPECT_NE(filters.find(f), std::string::npos) << f;
    // ACK priority: pure ACKs and ICMP to the control class, ahead of the
    // mark filters.
    EXPECT_NE(filters.find("protocol ip pref 1 u32"), std::string::npos) << filters;
    EXPECT_NE(filters.find("protocol ip pref 2 u32"), std::string::npos) << filters;
    // The leaf queue the kernel lacks (sfq) is refused: the classes keep
    // htb's own default queue.
    EXPECT_EQ(count(s, "\"kind\":\"sfq\""), 0);
    // The chains and their hooks, the client rules with their marks in
    // their field, the services of each kind this kernel has.
    for (const char* rule :
        {"-A FILTER_IN -p tcp -m mac --mac-source 00:11:22:33:44:01 -m mark --mark 0x0/0xfffff -m tcp "
         "--dport 80 -j MARK --set-xmark 0xd3/0xfffff\n",
            "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:03 -m mark --mark 0x0/0xfffff -j MARK "
            "--set-xmark 0xe9/0xfffff\n",
            "-A FILTER_OUT -d 192.168.1.128/25 -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0xfd/0xfffff\n",
            "-A FILTER_vpeer_IN -p tcp -m mark --mark 0x0/0xfffff -m tcp --dport 27000:27050 -j MARK "
            "--set-xmark 0x109/0xfffff\n",
            "-A FILTER_vdev_OUT -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0x111/0xfffff\n",
            "-A SVQOS_SVCS -p udp -m udp --sport 53 -j MARK --set-xmark 0x14/0xfffff\n",
            "-A SVQOS_SVCS -p tcp -m tcp --dport 53 -j MARK --set-xmark 0x14/0xfffff\n",
            "-A SVQOS_SVCS -p udp -m udp --dport 5060:5061 -j MARK --set-xmark 0x1e/0xfffff\n",
            "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY "
            "--set-class 0001:0100\n",
            "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 0001:0100\n",
            "-A FILTER_IN -m mark --mark 0x0/0xfffff -j SVQOS_SVCS\n", "-A SVQOS_SVCS -j RETURN\n"})
        EXPECT_EQ(count(v4, rule), 1) << rule << v4;
    // The device without a service of its own takes the global services.
    EXPECT_NE(v4.find("-A FILTER_vdev_IN -p tcp -m mark --mark 0x0/0xfffff -m tcp --dport 80 -j MARK"),
        std::string::npos)
        << v4;
    EXPECT_EQ(count(v4, "FILTER_vpeer_IN -p tcp -m mark --mark 0x0/0xfffff -m tcp --dport 80 "), 0) << v4;
    EXPECT_NE(v6.find("--mac-source 00:11:22:33:44:03"), std::string::npos) << v6;
    EXPECT_NE(v6.find("-A FILTER_OUT -p ipv6-icmp -j CLASSIFY --set-class 0001:0100"), std::string::npos)
        << v6;
    EXPECT_EQ(count(v6, "192.168.1.20"), 0);  // address clients are IPv4 only
    // Nothing of the missing extensions, and each refusal logged.
    for (const char* missing : {"IMQ", "layer7", "ipp2p"}) {
        EXPECT_EQ(count(v4, missing), 0) << missing;
        EXPECT_EQ(count(v6, missing), 0) << missing;
    }
    for (const char* line : {"-A INPUT -i vwan -j IMQ --todev 0", "-A FORWARD -i vwan -j IMQ --todev 0",
             "layer7 is missing, rule left out: -A SVQOS_SVCS -m layer7 --l7proto http",
             "ipp2p is missing, rule left out: -A SVQOS_SVCS -p tcp -m ipp2p --edk",
             "tc refused: qdisc add dev vwan parent 1:10 ", "tc refused: qdisc add dev vwan parent 1:275 ",
             "tc refused: qdisc add dev imq0 root"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    one_copy_each();

    // A second start leaves the same state: the tree rebuilt from its root,
    // each hook rule once.
    qos("start");
    EXPECT_EQ(state(), s);
    one_copy_each();

    qos("stop");
    expect_no_tree();

    // Rule by rule, from a clean table, the same state; and after a second
    // start, and after a batched start over it.
    clear();
    store({"qos_batch=0"});
    qos("start");
    EXPECT_EQ(state(), s);
    qos("start");
    EXPECT_EQ(state(), s);
    one_copy_each();
    qos("stop");
    expect_no_tree();
    qos("start");
    testkit::run({testkit::nvram_bin(), "unset", "qos_batch"}, "");
    qos("start");
    EXPECT_EQ(state(), s);
    one_copy_each();
}

TEST_F(QosLive, LegacyIptablesTakesTheSameText) {
    // The same start with the legacy back end of iptables (as on boards
    // without nf_tables): the programs by the same names, first in PATH.
    ASSERT_EQ(sh("mkdir -p /tmp/qoslegacy && for p in iptables ip6tables; do for s in '' -save -restore; do "
                 "ln -sf /usr/sbin/$p-legacy$s /tmp/qoslegacy/$p$s; done; done"),
        0);
    std::string path = getenv("PATH");
    setenv("PATH", ("/tmp/qoslegacy:" + path).c_str(), 1);
    qos("start");
    std::string s = state();
    std::string v4 = capture("iptables-save -t mangle");
    EXPECT_NE(capture("iptables -V").find("legacy"), std::string::npos);
    EXPECT_EQ(count(v4, "-A PREROUTING -j FILTER_IN\n"), 1);
    EXPECT_NE(v4.find("-A FILTER_vdev_OUT -m mark --mark 0x0/0xfffff -j MARK --set-xmark 0x111/0xfffff"),
        std::string::npos)
        << v4;
    EXPECT_EQ(count(v4, "IMQ"), 0);
    qos("start");
    EXPECT_EQ(state(), s);
    one_copy_each();
    clear();
    store({"qos_batch=0"});
    qos("start");
    EXPECT_EQ(state(), s);
    qos("start");
    EXPECT_EQ(state(), s);
    clear();
    setenv("PATH", path.c_str(), 1);
}

TEST_F(QosLive, HfscIsRefusedWhole) {
    // This kernel has no hfsc: every command of its tree is refused
    // (logged), and nothing is left on the device; the mangle rules load.
    store({"qos_type=1"});
    qos("start");
    EXPECT_EQ(capture(std::string("tc class show dev ") + kWan), "");
    EXPECT_EQ(capture(std::string("tc qdisc show dev ") + kWan).find("hfsc"), std::string::npos);
    EXPECT_NE(log().find("tc refused: qdisc add dev vwan root handle 1: hfsc"), std::string::npos);
    EXPECT_NE(capture("iptables-save -t mangle").find("-A PREROUTING -j FILTER_IN\n"), std::string::npos);
}

}  // namespace
