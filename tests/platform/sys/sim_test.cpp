// The simulation backend in the test process: trace lines of each effect,
// the process table across invocations, chosen exit statuses, and files.
#include "inprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

using SimTest = testkit::InProcessSim;

using nlohmann::json;

namespace {

// Runs fn in a child process, as another invocation of the program would.
void in_child(const std::function<void()>& fn) {
    // The child gets a copy of the test's memory but shares the simulated folder on disk, so what
    // fn changes reaches the parent through files alone.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fn();
        // _exit skips exit handlers and the flush of stdio buffers copied from the parent, so the
        // child neither repeats pending output nor goes on into the test framework.
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A crash or a nonzero exit of the child fails here, so fn reports trouble with _exit(1). A
    // failed EXPECT inside fn would not change the status. The ASSERT returns from this helper,
    // not from the calling test.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

std::string fs_cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets two listings of the same folder be compared
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---------------------------------------------------------------- trace

TEST_F(SimTest, RecordsEachEffectAsOneLine) {
    ExecOptions bg;
    bg.wait = false;
    ExecOptions out;
    out.output = "/tmp/out.txt";
    // Copied after the output path is set, so both runs name the same file and differ in append
    // alone.
    ExecOptions app = out;
    app.append = true;
    // Made straight on the host, so it adds no trace line; the runs with an output file below need
    // the folder to exist.
    mkdir(host("/tmp").c_str(), 0755);

    EXPECT_EQ(sys_exec({"iptables", "-F"}), 0);
    EXPECT_EQ(sys_exec({"/usr/sbin/udhcpc", "-i", "vlan2"}, bg), 0);
    EXPECT_EQ(sys_exec({"ip", "route"}, out), 0);
    EXPECT_EQ(sys_exec({"ip", "addr"}, app), 0);
    EXPECT_EQ(sys_shell("echo 1 > /proc/x"), 0);
    EXPECT_EQ(sys_kill(1, SIGHUP), 0);
    // Nothing of that name runs, so the call fails, yet the attempt still gets its trace line.
    EXPECT_EQ(sys_killall("nothing", SIGTERM), -1);
    EXPECT_EQ(sys_mount("tmpfs", "/tmp", "tmpfs", 0, "size=8m"), 0);
    EXPECT_EQ(sys_umount("/jffs"), 0);
    sys_usleep(500000);
    // The newline at the end of the message is dropped in the trace.
    sys_syslog(LOG_INFO, "dnsmasq", "dnsmasq successfully stopped\n");
    // The facility is masked off: LOG_DAEMON | LOG_ERR is traced as plain "err".
    sys_syslog(LOG_DAEMON | LOG_ERR, "fw", "bad \"rule\"");
    sys_debug(2, "start_service: lan", false);
    // The caller hands over a finished JSON object, which becomes the line unchanged.
    sys_trace("{\"op\":\"nvram_set\",\"key\":\"a\"}");

    std::vector<std::string> want = {
        R"({"op":"exec","argv":["iptables","-F"],"wait":true})",
        R"({"op":"exec","argv":["/usr/sbin/udhcpc","-i","vlan2"],"wait":false})",
        R"({"op":"exec","argv":["ip","route"],"wait":true,"output":"/tmp/out.txt"})",
        R"({"op":"exec","argv":["ip","addr"],"wait":true,"output":"/tmp/out.txt","append":true})",
        R"({"op":"shell","cmd":"echo 1 > /proc/x"})",
        R"({"op":"kill","pid":1,"signal":1})",
        R"({"op":"killall","name":"nothing","signal":15})",
        R"({"op":"mount","source":"tmpfs","target":"/tmp","fstype":"tmpfs","flags":0,"data":"size=8m"})",
        R"({"op":"umount","target":"/jffs"})",
        R"({"op":"sleep","usec":500000})",
        R"({"op":"syslog","priority":"info","tag":"dnsmasq","msg":"dnsmasq successfully stopped"})",
        R"({"op":"syslog","priority":"err","tag":"fw","msg":"bad \"rule\""})",
        R"({"op":"debug","level":2,"msg":"start_service: lan"})",
        R"({"op":"nvram_set","key":"a"})",
    };
    // Comparing whole vectors also fixes the order of the lines and rules out extra ones, so a new
    // call above needs its line at the same place in want.
    EXPECT_EQ(lines(), want);
}

TEST_F(SimTest, ArbitraryBytesInATraceLine) {
    // A newline, a quote, a backslash, a byte that is not valid UTF-8 (0xff) and a valid two-byte
    // character (0xc3 0xa9).
    std::string nasty = "a\nb\"c\\\xff\xc3\xa9";
    sys_exec({"echo", nasty});
    auto e = entries();
    // One entry shows that the newline in the argument was escaped and did not split the line.
    ASSERT_EQ(e.size(), 1u);
    // The byte 0xff travels as the character U+10FFFF (0x10FF00 + 0xff), so the parsed string must
    // be decoded before it equals the original bytes.
    EXPECT_EQ(json_bytes_decode(e[0]["argv"][1].get<std::string>()), nasty);
}

TEST_F(SimTest, KernelFileWritesAreRecordedAndStored) {
    // The kernel file must be there first: a write does not create one, as the ENOENT case further
    // down shows.
    put("/proc/sys/net/ipv4/ip_forward", "0\n");
    mkdir(host("/tmp").c_str(), 0755);

    EXPECT_EQ(sys_write_file("/proc/sys/net/ipv4/ip_forward", "1"), 0);
    EXPECT_EQ(sys_write_file("/tmp/plain", "not recorded"), 0);
    // The path is normalised to decide that it is a kernel file and where the data goes, while the
    // trace keeps it as the caller wrote it.
    EXPECT_EQ(sys_write_file("/dev/../proc/sys/net/ipv4/ip_forward", "2\n", 0644, true), 0);
    {
        // No close() here: leaving the scope is enough to get the write of "3" into the trace.
        File f = sys_fopen("/proc/sys/net/ipv4/ip_forward", "w");
        ASSERT_TRUE(f);
        fputs("3", f.get());
    }
    {
        File f = sys_fopen("/proc/sys/net/ipv4/ip_forward", "a");
        ASSERT_TRUE(f);
        fputs("4", f.get());
        EXPECT_EQ(f.close(), 0);
    }
    {
        // Opening for reading is no effect, so want holds no line for it.
        File f = sys_fopen("/proc/sys/net/ipv4/ip_forward", "r");
        ASSERT_TRUE(f);
    }
    // A kernel file the model lacks fails as on a kernel without it; the
    // attempt is in the trace with its cause.
    EXPECT_EQ(sys_write_file("/proc/sys/net/ipv6/conf/all/forwarding", "1"), -1);
    EXPECT_EQ(errno, ENOENT);

    std::vector<std::string> want = {
        R"({"op":"write","path":"/proc/sys/net/ipv4/ip_forward","data":"1"})",
        R"({"op":"write","path":"/dev/../proc/sys/net/ipv4/ip_forward","data":"2\n","append":true})",
        R"({"op":"write","path":"/proc/sys/net/ipv4/ip_forward","data":"3"})",
        R"({"op":"write","path":"/proc/sys/net/ipv4/ip_forward","data":"4","append":true})",
        R"({"op":"write","path":"/proc/sys/net/ipv6/conf/all/forwarding","data":"1","error":"No such file or directory"})",
    };
    EXPECT_EQ(lines(), want);
    // The content goes "1", then "12\n" by the append, then "3" because mode "w" truncates, then
    // "34".
    EXPECT_EQ(get("/proc/sys/net/ipv4/ip_forward"), "34");
    EXPECT_EQ(get("/tmp/plain"), "not recorded");
}

// A write that fails says so in the trace and leaves its cause in errno; a
// path that maps to nothing never becomes a file in the current folder; a
// program whose output file cannot be written fails to run, as it does live.
TEST_F(SimTest, FailedWritesAreReportedAsFailed) {
    put("/proc/sys/kernel/hostname", "router\n");
    // The target is relative to the link's own folder, so the link names itself and resolving it
    // never ends.
    ASSERT_EQ(symlink("loop", host("/proc/loop").c_str()), 0);
    mkdir(host("/tmp").c_str(), 0755);
    // A regular file where the output path below needs a folder, so /tmp/file/log cannot be
    // opened.
    put("/tmp/file", "");
    // The real current folder of the test process, not the simulated one: a failed mapping used as
    // a file name would leave its file here.
    const std::string cwd = fs_cwd();
    std::vector<std::string> before = dir_names(cwd);

    errno = 0;
    EXPECT_EQ(sys_write_file_atomic("/proc/loop/x", "x"), -1);
    EXPECT_EQ(errno, ELOOP);
    errno = 0;
    EXPECT_EQ(sys_write_file("/proc/sys/kernel/hostname/x", "x"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    ExecOptions out;
    out.output = "/tmp/file/log";
    EXPECT_EQ(sys_exec({"iptables", "-L"}, out), -1);
    EXPECT_EQ(dir_names(cwd), before);

    std::vector<std::string> got = lines();
    // Two failed writes and the failed program run, which is traced too; the text of its line is
    // not compared.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0],
        R"({"op":"write","path":"/proc/loop/x","data":"x","error":"Too many levels of symbolic links"})");
    EXPECT_EQ(got[1],
        R"({"op":"write","path":"/proc/sys/kernel/hostname/x","data":"x","error":"Not a directory"})");
}

TEST_F(SimTest, MknodLeavesAnEmptyFile) {
    EXPECT_EQ(sys_mknod("/dev/nvram", S_IFCHR | 0666, makedev(229, 0)), 0);
    // The mode is in decimal and includes the file type: S_IFCHR is 8192 and 0666 is 438, together
    // 8630.
    EXPECT_EQ(lines(),
        std::vector<std::string>{R"({"op":"mknod","path":"/dev/nvram","mode":8630,"major":229,"minor":0})"});
    EXPECT_TRUE(sys_exists("/dev/nvram"));
    // The node is an ordinary file on the host, so what is written to it can be read back.
    EXPECT_EQ(sys_write_file("/dev/nvram", "x"), 0);
    EXPECT_EQ(get("/dev/nvram"), "x");
}

TEST_F(SimTest, ConcurrentInvocationsNeverInterleave) {
    std::vector<pid_t> kids;
    // Long lines give the six writers more chance to collide; a torn line would fail to parse or
    // upset the count below.
    const std::string big(3000, 'x');
    for (int k = 0; k < 6; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 100; i++) sys_exec({"prog" + std::to_string(k), std::to_string(i), big});
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    auto all = lines();
    // 6 children times 100 runs; the children's exit statuses are ignored, so this count is what
    // notices a lost line.
    ASSERT_EQ(all.size(), 600u);
    // For each program, the number its next line must carry. Lines of different programs may come
    // in any order between each other.
    std::vector<int> next(6, 0);
    for (auto& l : all) {
        json j = json::parse(l);
        // The digits after "prog": "prog3" gives 3.
        int k = std::stoi(j["argv"][0].get<std::string>().substr(4));
        // Each invocation's lines keep their order.
        EXPECT_EQ(std::stoi(j["argv"][1].get<std::string>()), next[static_cast<size_t>(k)]++);
    }
}

// ---------------------------------------------------------------- processes

TEST_F(SimTest, LaunchedProgramsLiveAcrossInvocations) {
    in_child([] {
        ExecOptions bg;
        bg.wait = false;
        pid_t pid = 0;
        sys_exec({"/usr/sbin/pppd", "file", "/tmp/ppp/options"}, bg, &pid);
        // The first pid in a fresh folder is 1000. Exiting with 1 makes the ASSERT in in_child
        // fail.
        if (pid != 1000) _exit(1);
        sys_exec({"pppd", "call", "second"}, bg);
    });
    EXPECT_EQ(sys_pidof("pppd"), 1000);
    // Lookup goes by the base name, so both launches are found whether they were started by full
    // path or by bare name.
    EXPECT_EQ(sys_pidof_all("/usr/sbin/pppd"), (std::vector<pid_t>{1000, 1001}));
    // The whole name must match, a prefix is not enough.
    EXPECT_EQ(sys_pidof("ppp"), -1);
    // One row per process: pid, base name and the argument list as JSON, separated by tabs. The
    // list keeps the path as it was given.
    EXPECT_EQ(get("/.sim/processes"),
        "1000\tpppd\t[\"/usr/sbin/pppd\",\"file\",\"/tmp/ppp/options\"]\n"
        "1001\tpppd\t[\"pppd\",\"call\",\"second\"]\n");

    in_child([] { sys_killall("pppd", SIGTERM); });
    EXPECT_EQ(sys_pidof("pppd"), -1);

    // Pids are not given twice, even after the table emptied.
    pid_t pid = 0;
    ExecOptions bg;
    bg.wait = false;
    sys_exec({"pppd"}, bg, &pid);
    EXPECT_EQ(pid, 1002);
}

TEST_F(SimTest, SignalsFollowTheTable) {
    // Rows written by hand need no launch; the one for 1202 has no argument list and is still
    // found by its name.
    put("/.sim/processes",
        "1200\thttpd\t[\"httpd\",\"-p\",\"80\"]\n"
        "1201\tstubborn\t[\"stubborn\"]\n"
        "1202\tstubborn\n"
        "1203\tdnsmasq\t[\"dnsmasq\"]\n");
    put("/.sim/ignore_sigterm", "# ignore TERM\nstubborn\n");

    // The steps build on each other: the lists are the table after the call, and each step starts
    // from what the one before left. Reordering or dropping one changes the rows after it.
    struct Step {
        const char* what;
        std::function<int()> call;
        // For killall the number of processes signalled, counting those that ignore it (2 for
        // "stubborn" on TERM), or -1 if there are none; for kill 0 or -1.
        int result;
        std::vector<pid_t> httpd, stubborn, dnsmasq;
    } steps[] = {
        {"HUP only records", [] { return sys_killall("httpd", SIGHUP); }, 1, {1200}, {1201, 1202}, {1203}},
        {"probe", [] { return sys_kill(1203, 0); }, 0, {1200}, {1201, 1202}, {1203}},
        {"USR1", [] { return sys_kill(1200, SIGUSR1); }, 0, {1200}, {1201, 1202}, {1203}},
        {"TERM ignored", [] { return sys_killall("stubborn", SIGTERM); }, 2, {1200}, {1201, 1202}, {1203}},
        {"TERM by pid", [] { return sys_kill(1203, SIGTERM); }, 0, {1200}, {1201, 1202}, {}},
        {"gone pid", [] { return sys_kill(1203, SIGTERM); }, -1, {1200}, {1201, 1202}, {}},
        {"INT", [] { return sys_killall("httpd", SIGINT); }, 1, {}, {1201, 1202}, {}},
        {"KILL always", [] { return sys_kill(1201, SIGKILL); }, 0, {}, {1202}, {}},
        {"KILL by name", [] { return sys_killall("stubborn", SIGKILL); }, 1, {}, {}, {}},
        {"none left", [] { return sys_killall("stubborn", SIGKILL); }, -1, {}, {}, {}},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.call(), s.result);
        EXPECT_EQ(sys_pidof_all("httpd"), s.httpd);
        EXPECT_EQ(sys_pidof_all("stubborn"), s.stubborn);
        EXPECT_EQ(sys_pidof_all("dnsmasq"), s.dnsmasq);
    }
    // One line per signal call, failed ones included; the pidof lookups in the loop add none.
    EXPECT_EQ(entries().size(), std::size(steps));
}

TEST_F(SimTest, SelfDaemonizingProgramsEnterTheTable) {
    // This list adds a name to the programs known to go to the background by themselves; dnsmasq,
    // for one, needs no entry here.
    put("/.sim/daemons", "mydaemon\n");
    put("/.sim/exits.jsonl", R"({"program":"radvd","status":1})"
                             "\n");
    struct Case {
        std::vector<std::string> argv;
        bool listed;
    } cases[] = {
        {{"dnsmasq", "-C", "/tmp/dnsmasq.conf"}, true},
        {{"dnsmasq", "--test"}, true},
        {{"/usr/sbin/dropbear", "-p", "22"}, true},
        {{"dropbear", "-F"}, false},
        {{"hostapd", "/tmp/ath0.conf"}, false},
        {{"hostapd", "-B", "/tmp/ath0.conf"}, true},
        {{"zebra", "-d", "-f", "/tmp/zebra.conf"}, true},
        {{"mydaemon"}, true},
        {{"radvd", "-C", "/tmp/radvd.conf"}, false},  // failed: status 1
        {{"iptables", "-F"}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv.back());
        // Clears what an earlier row left: without it "dropbear -F" would still find the process
        // of "dropbear -p 22".
        sys_killall(c.argv[0], SIGKILL);
        // Run with the default options, which wait, so a listed process comes from the program's
        // own daemonizing and not from a background launch.
        sys_exec(c.argv);
        EXPECT_EQ(sys_pidof(c.argv[0]) > 0, c.listed);
    }
}

TEST_F(SimTest, BackgroundShellLinesEnterTheTable) {
    // The assignment in front and the closing "&" are not part of the command: the process is
    // "listen", with the arguments checked at the end.
    EXPECT_EQ(sys_shell("LANG=C /usr/sbin/listen br0 &"), 0);
    EXPECT_EQ(sys_shell("startservice wan  & "), 0);
    // "&&" joins two commands and does not put the line in the background.
    EXPECT_EQ(sys_shell("ping -c 1 x && echo ok"), 0);
    EXPECT_GT(sys_pidof("listen"), 0);
    EXPECT_GT(sys_pidof("startservice"), 0);
    EXPECT_EQ(sys_pidof("ping"), -1);
    EXPECT_NE(get("/.sim/processes").find("\tlisten\t[\"/usr/sbin/listen\",\"br0\"]\n"), std::string::npos);
}

TEST_F(SimTest, ManyInvocationsGetDistinctPids) {
    std::vector<pid_t> kids;
    for (int k = 0; k < 5; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ExecOptions bg;
            bg.wait = false;
            for (int i = 0; i < 20; i++) sys_exec({"worker"}, bg);
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    auto pids = sys_pidof_all("worker");
    // 5 children times 20 launches: the count notices a row lost when two children update the
    // table at once, the set below a pid given twice.
    EXPECT_EQ(pids.size(), 100u);
    EXPECT_EQ(std::set<pid_t>(pids.begin(), pids.end()).size(), 100u);
}

// Simulated pids are not the host's: one that equals the caller's real pid
// is a process of the table like any other.
TEST_F(SimTest, SimulatedPidEqualToTheCallersIsReported) {
    put("/.sim/processes", std::to_string(getpid()) + "\tworker\t[\"worker\"]\n");
    EXPECT_EQ(sys_pidof_all("worker"), std::vector<pid_t>{getpid()});
    EXPECT_EQ(sys_pidof("worker"), getpid());
}

// ---------------------------------------------------------------- exit rules

TEST_F(SimTest, ChosenExitStatusesAndOutput) {
    // A bare program name matches in any folder, a full path only as written; a rule without args
    // takes any arguments. The unreadable line is passed over and the rules after it still work.
    put("/.sim/exits.jsonl",
        "{\"program\":\"iptables-restore\",\"args\":[\"/tmp/.ipt\"],\"status\":1}\n"
        "not json\n"
        "{\"program\":\"/sbin/ip\",\"args\":[\"-V\"],\"stdout\":\"ip utility, iproute2-6.1\\n\"}\n"
        "{\"program\":\"iptables-restore\",\"status\":2}\n"
        "{\"program\":\"nvram\",\"args\":[\"get\",\"x\"],\"stdout\":\"\\udbff\\udfff\",\"status\":0}\n"
        "{\"program\":\"cat\",\"stdout\":\"text\"}\n"
        "{\"shell\":\"exit 3\",\"status\":3}\n"
        "{\"shell\":\"daemon &\",\"status\":1}\n");
    mkdir(host("/tmp").c_str(), 0755);

    // Both iptables-restore rules fit this call, and the earlier one, which names the argument,
    // decides: 1. With "-T nat" added its args no longer match and the general rule gives 2.
    EXPECT_EQ(sys_exec({"iptables-restore", "/tmp/.ipt"}), 1);
    EXPECT_EQ(sys_exec({"/usr/sbin/iptables-restore", "/tmp/.ipt"}), 1);
    EXPECT_EQ(sys_exec({"iptables-restore", "-T", "nat", "/tmp/.ipt"}), 2);
    EXPECT_EQ(sys_exec({"iptables-restore"}), 2);
    EXPECT_EQ(sys_exec({"iptables"}), 0);

    // Old content shows that the output replaces the string; a run without a matching rule leaves
    // it empty.
    std::string out = "old";
    EXPECT_EQ(sys_exec_output({"/sbin/ip", "-V"}, &out), 0);
    EXPECT_EQ(out, "ip utility, iproute2-6.1\n");
    EXPECT_EQ(sys_exec_output({"ip", "-V"}, &out), 0);  // rule names the full path
    EXPECT_EQ(out, "");
    EXPECT_EQ(sys_exec_output({"nvram", "get", "x"}, &out), 0);
    EXPECT_EQ(out, "\xff");

    ExecOptions to_file;
    to_file.output = "/tmp/cat.out";
    EXPECT_EQ(sys_exec({"cat", "a"}, to_file), 0);
    to_file.append = true;
    EXPECT_EQ(sys_exec({"cat", "b"}, to_file), 0);
    EXPECT_EQ(get("/tmp/cat.out"), "texttext");
    to_file.output = "/tmp/empty.out";
    // A program that prints nothing still creates its output file.
    EXPECT_EQ(sys_exec({"true"}, to_file), 0);
    EXPECT_TRUE(sys_exists("/tmp/empty.out"));

    EXPECT_EQ(sys_shell("exit 3"), 3);
    EXPECT_EQ(sys_shell("exit 3 "), 0);  // exact lines only
    // A rule's failure status is returned even for a background line, and no process is entered.
    EXPECT_EQ(sys_shell("daemon &"), 1);
    EXPECT_EQ(sys_pidof("daemon"), -1);

    // A launch that fails at once returns like a launch, leaves no process.
    put("/.sim/exits.jsonl", "{\"program\":\"pppd\",\"status\":1}\n");
    ExecOptions bg;
    bg.wait = false;
    pid_t pid = 0;
    // The caller does not wait, so it sees 0 and a pid and not the status 1 of the rule; only the
    // process table tells that the program is gone.
    EXPECT_EQ(sys_exec({"pppd"}, bg, &pid), 0);
    EXPECT_GE(pid, 1000);
    EXPECT_EQ(sys_pidof("pppd"), -1);
}

// ---------------------------------------------------------------- files

TEST_F(SimTest, FileCallsActBelowTheFolder) {
    EXPECT_EQ(sys_write_file("/tmp/x", "1"), -1);  // no /tmp in the folder yet
    ASSERT_EQ(sys_mkdir_p("/tmp/a/b", 0755), 0);
    // A folder that already exists counts as success.
    EXPECT_EQ(sys_mkdir_p("/tmp/a/b", 0755), 0);
    EXPECT_EQ(sys_write_file("/tmp/a/f", "one", 0600), 0);
    EXPECT_EQ(sys_write_file("/tmp/a/f", "two", 0644, true), 0);
    std::string data;
    ASSERT_TRUE(sys_read_file("/tmp/a/f", &data));
    EXPECT_EQ(data, "onetwo");
    struct stat st;
    ASSERT_EQ(sys_stat("/tmp/a/f", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // an existing file keeps its mode

    EXPECT_EQ(sys_write_file_atomic("/tmp/a/secret", "pw", 0600), 0);
    ASSERT_EQ(sys_stat("/tmp/a/secret", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(get("/tmp/a/secret"), "pw");

    std::vector<std::string> names;
    ASSERT_EQ(sys_list_dir("/tmp/a", &names), 0);
    std::sort(names.begin(), names.end());
    // The exact list also shows that the atomic write left no temporary file behind, and that "."
    // and ".." are not reported.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "f", "secret"}));

    EXPECT_EQ(sys_rename("/tmp/a/f", "/tmp/a/g"), 0);
    EXPECT_FALSE(sys_exists("/tmp/a/f"));
    EXPECT_EQ(sys_access("/tmp/a/g", R_OK), 0);
    EXPECT_EQ(sys_chmod("/tmp/a/g", 0700), 0);
    EXPECT_EQ(sys_unlink("/tmp/a/g"), 0);
    EXPECT_EQ(sys_rmdir("/tmp/a/b"), 0);

    UniqueFd fd(sys_open("/tmp/a/fd", O_WRONLY | O_CREAT | O_EXCL, 0640));
    ASSERT_TRUE(fd);
    EXPECT_EQ(write(fd.get(), "z", 1), 1);
    // write() has no buffer of its own, so the data can be read while the descriptor is still
    // open.
    EXPECT_EQ(get("/tmp/a/fd"), "z");
    EXPECT_TRUE(lines().empty());  // nothing here is an effect on the kernel
}
