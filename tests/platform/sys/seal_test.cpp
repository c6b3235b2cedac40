// The simulation folder as a sealed box, with the built programs: links
// planted at the paths the simulator keeps for itself lead nowhere out of
// the folder, a folder that is the system's root or that another user
// could redirect is refused before anything is done, and the start of the
// program fixes its umask and its program search path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testkit.h"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// A scratch folder outside every simulation folder, removed at the end.
class Scratch {
public:
    explicit Scratch(const char* name) {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void put_file(const std::string& path, const std::string& data, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    chmod(path.c_str(), mode);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every entry below a folder, links not followed: its mode, and its content
// (a file) or target (a link).  The folder itself is "".
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& top) {
    Snapshot out;
    auto entry = [&](const fs::path& p, const std::string& rel) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        std::ostringstream v;
        v << std::oct << st.st_mode << " ";
        if (S_ISLNK(st.st_mode)) v << fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode)) v << slurp(p);
        out[rel] = v.str();
    };
    entry(top, "");
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
        entry(it->path(), it->path().string().substr(top.size()));
    return out;
}

// What differs between two snapshots, one line per entry ("" when none).
std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [name, v] : before) {
        auto it = after.find(name);
        if (it == after.end()) out += "removed " + name + "\n";
        else if (it->second != v) out += "changed " + name + "\n";
    }
    for (const auto& [name, v] : after)
        if (!before.count(name)) out += "made " + name + "\n";
    return out;
}

// The outside world the links point at: files and folders with known
// content that nothing of a simulation may change.  One file and one folder
// (with a nested folder, so a recursive removal shows) for each planted
// link, named after it.
std::string slot_name(const std::string& router_path) {
    std::string n = router_path.substr(1);
    for (char& c : n)
        if (c == '/') c = '_';
    return n;
}

struct Plant {
    const char* path;  // router path of the link
    bool folder;       // it stands for a folder (else a file)
};

// Each layout is one set of links a folder can hold at once (a link at
// /.sim and one at /.sim/processes exclude each other).
const std::vector<std::vector<Plant>> kLayouts = {
    // The simulator's own files, the module list, the host name, the
    // store's lock file, a device node and the rule text.
    {{"/trace.jsonl", false}, {"/.sim/processes", false}, {"/.sim/last_pid", false},
        {"/.sim/modules.lock", false}, {"/proc/modules", false}, {"/proc/sys/kernel/hostname", false},
        {"/tmp/.nvram.mdb-lock", false}, {"/sys/class/net/ixp0/flags", false}, {"/dev/console", false},
        {"/tmp/.ipt", false}},
    // Folders of the network and radio models (made and removed by the
    // module loaders) and of the kernel settings.
    {{"/sys/class/net", true}, {"/sys/class/ieee80211", true}, {"/proc/sys/kernel", true}},
    // The bookkeeping folder and /proc as a whole.
    {{"/.sim", true}, {"/proc", true}},
};

enum class Kind { absolute, relative, dotdot };

std::string link_target(Kind kind, const std::string& link, const std::string& target) {
    switch (kind) {
    case Kind::absolute:
        return target;
    case Kind::relative:
        return fs::relative(target, fs::path(link).parent_path()).string();
    case Kind::dotdot: {
        std::string up;
        for (int i = 0; i < 40; i++) up += "../";
        return up + target.substr(1);
    }
    }
    return target;
}

const char* kind_name(Kind k) {
    return k == Kind::absolute ? "absolute" : k == Kind::relative ? "relative" : "dotdot";
}

// The simulated board with what the runs below need: a radio driver that is
// loaded and unloaded again at boot, and a store that starts the firewall.
void prepare_board(const testkit::SimDir& sim) {
    fs::copy(SIM_BOARD, sim.root(),
        fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    std::ofstream(sim.path("/.sim/module_effects"), std::ios::app) << "ath9k_htc net wlx0\n";
    fs::create_directories(sim.path("/tmp"));
}

Words kRuns[] = {{"devinit", "start"}, {"sysinit", "start"}, {"post_sysinit", "start"}, {"firewall", "start"},
    {"firewall", "stop"}};

}  // namespace

TEST(SimSeal, PlantedLinksLeadNowhereOutOfTheFolder) {
    for (Kind kind : {Kind::absolute, Kind::relative, Kind::dotdot}) {
        for (size_t l = 0; l < kLayouts.size(); l++) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " links, layout " + std::to_string(l));
            Scratch outside("outside");
            ASSERT_FALSE(outside.path().empty());
            testkit::SimDir sim;
            prepare_board(sim);
            for (const auto& p : kLayouts[l]) {
                const std::string slot = outside.path() + "/" + slot_name(p.path);
                std::string target = slot + ".file";
                put_file(target, "outside " + std::string(p.path) + "\n", 0640);
                if (p.folder) {
                    target = slot + ".dir";
                    // What the simulator would make or remove there.
                    for (const char* f : {"keep", "modules", "hostname", "processes", "wlx0/address",
                             "wlx0/deep/keep", "ixp0/flags", "phy0/index"})
                        put_file(target + "/" + f, "outside\n", 0600);
                }
                const std::string link = sim.path(p.path);
                std::error_code ec;
                fs::remove_all(link, ec);
                fs::create_directories(fs::path(link).parent_path());
                ASSERT_EQ(symlink(link_target(kind, link, target).c_str(), link.c_str()), 0) << link;
            }
            const Snapshot before = snapshot(outside.path());
            for (const auto& args : kRuns) {
                // A run may fail on a path it cannot use: that is its right.
                testkit::service(sim, args);
            }
            EXPECT_EQ(changes(before, snapshot(outside.path())), "");
        }
    }
}

// Links that stay in the folder still work: the network model behind a
// folder link, a radio driver loaded and unloaded again through it.
TEST(SimSeal, LinksInsideTheFolderStillWork) {
    testkit::SimDir sim;
    prepare_board(sim);
    fs::rename(sim.path("/sys/class/net"), sim.path("/sys/devices/virtual-net"));
    ASSERT_EQ(symlink("/sys/devices/virtual-net", sim.path("/sys/class/net").c_str()), 0);
    for (const auto& args : {Words{"devinit", "start"}, Words{"sysinit", "start"}})
        ASSERT_EQ(testkit::service(sim, args).status, 0);
    EXPECT_EQ(slurp(sim.path("/sys/devices/virtual-net/ixp0/address")), "00:d0:12:aa:bb:01\n");
    EXPECT_FALSE(fs::exists(sim.path("/sys/devices/virtual-net/wlx0")));  // unloaded again
    EXPECT_TRUE(fs::is_symlink(sim.path("/sys/class/net")));
    EXPECT_FALSE(sim.trace_ops("exec").empty());
}

// ---------------------------------------------------------------- the folder

TEST(SimSeal, RefusesAFolderThatIsTheRootOrNotItsOwn) {
    Scratch place("place");
    const std::string p = place.path();
    ASSERT_EQ(symlink("/", (p + "/to-root").c_str()), 0);
    put_file(p + "/plain-file", "x\n", 0644);
    for (const char* d : {"/others", "/open", "/group", "/loose/sim", "/foreign/sim"})
        fs::create_directories(p + d);
    ASSERT_EQ(chown((p + "/others").c_str(), 65534, 65534), 0);
    chmod((p + "/open").c_str(), 0777);
    chmod((p + "/group").c_str(), 0770);
    chmod((p + "/loose").c_str(), 0777);  // not sticky: anyone may rename sim
    ASSERT_EQ(chown((p + "/foreign").c_str(), 65534, 65534), 0);
    chmod((p + "/loose/sim").c_str(), 0755);
    chmod((p + "/foreign/sim").c_str(), 0755);

    struct Case {
        std::string folder;
        const char* why;
    } cases[] = {
        {"/", "is the root of the system"},
        {"/tmp/..", "is the root of the system"},
        {"//", "is the root of the system"},
        {p + "/to-root", "is the root of the system"},
        {p + "/to-root/tmp/..", "is the root of the system"},
        {p + "/plain-file", "is not a directory"},
        {p + "/others", "belongs to another user"},
        {p + "/open", "is writable by other users"},
        {p + "/group", "is writable by other users"},
        {p + "/loose/sim", "which other users may change"},
        {p + "/foreign/sim", "which belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Without arguments the program only lists what it knows: nothing
        // is written, with or without the check.
        auto r = testkit::run({testkit::service_bin()}, c.folder);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("simulation: " + c.folder + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // The folders of this user are refused before anything is done in
    // them, also by a run that would write.
    const Snapshot before = snapshot(p);
    for (const char* d : {"/others", "/open", "/group", "/loose/sim", "/foreign/sim"}) {
        auto r = testkit::run({testkit::service_bin(), "firewall", "start"}, p + d);
        EXPECT_EQ(r.status, 1) << d;
        r = testkit::run({testkit::nvram_bin(), "set", "x=1"}, p + d);
        EXPECT_EQ(r.status, 1) << d;
    }
    EXPECT_EQ(changes(before, snapshot(p)), "");
}

TEST(SimSeal, TakesItsOwnFoldersAndMakesAMissingOne) {
    Scratch place("place");
    const std::string p = place.path();
    fs::create_directories(p + "/real");
    ASSERT_EQ(symlink("real", (p + "/link").c_str()), 0);
    chmod((p + "/real").c_str(), 0755);
    fs::create_directories(p + "/sticky");
    chmod((p + "/sticky").c_str(), 01777);  // like /tmp
    for (const std::string& folder : {p + "/real", p + "/link", p + "/sticky/sim", p + "/new/deeper"}) {
        SCOPED_TRACE(folder);
        auto r = testkit::run({testkit::nvram_bin(), "set", "x=1"}, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(folder + "/tmp/.nvram.mdb"));
    }
    struct stat st;
    ASSERT_EQ(stat((p + "/new/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// ---------------------------------------------------------------- umask

namespace {

mode_t mode_of(const testkit::SimDir& sim, const std::string& router_path) {
    struct stat st;
    return lstat(sim.path(router_path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Started with umask 0 (as a careless init or cron may), the program still
// makes no file or folder that others may write, except the two temporary
// folders that are meant for every user, and those sticky.
TEST(SimSeal, UmaskOfTheCallerDoesNotReachTheFiles) {
    testkit::SimDir sim;
    prepare_board(sim);
    fs::remove_all(sim.path("/tmp"));
    for (const auto& args : kRuns) {
        Words argv = {"/bin/sh", "-c", "umask 0 && exec \"$0\" \"$@\"", testkit::service_bin()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = testkit::run(argv, sim.root());
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    struct Case {
        const char* path;
        mode_t mode;
    } cases[] = {
        {"/tmp", 01777},
        {"/tmp/var/tmp", 01777},
        {"/tmp/var", 0755},
        {"/tmp/var/log", 0755},
        {"/tmp/services", 0755},
        {"/tmp/.ipt", 0644},
        {"/tmp/.ipt.last", 0644},
        {"/tmp/resolv.conf", 0644},
        {"/trace.jsonl", 0644},
        {"/.sim/modules.lock", 0644},
        {"/tmp/.nvram.mdb", 0600},
    };
    for (const auto& c : cases) EXPECT_EQ(mode_of(sim, c.path), c.mode) << c.path;
    // Nothing else is writable by others unless it is a sticky folder.
    for (auto it = fs::recursive_directory_iterator(sim.root()); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) continue;
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << it->path();
    }
}

// ---------------------------------------------------------------- PATH

// A program run by name is searched in absolute folders only: with no PATH,
// an empty one, or one with an empty or relative element, a program left in
// the current folder is never run.  A PATH of absolute folders is kept.
TEST(SimSeal, ProgramsAreNeverTakenFromTheCurrentFolder) {
    Scratch cwd("cwd");
    ASSERT_FALSE(cwd.path().empty());
    const std::string marker = cwd.path() + "/ran";
    put_file(cwd.path() + "/planted-prog", "#!/bin/sh\necho planted >'" + marker + "'\n", 0755);
    struct Case {
        const char* env;   // argument of env(1): an assignment, or "-u" to unset
        const char* path;  // PATH the program runs with
    } cases[] = {
        {"-u", "/sbin:/bin:/usr/sbin:/usr/bin"},
        {"PATH=", "/sbin:/bin:/usr/sbin:/usr/bin"},
        {"PATH=:", "/sbin:/bin:/usr/sbin:/usr/bin"},
        {"PATH=.", "/sbin:/bin:/usr/sbin:/usr/bin"},
        {"PATH=/usr/bin:", "/usr/bin"},
        {"PATH=:/usr/bin", "/usr/bin"},
        {"PATH=/usr/bin::/bin", "/usr/bin:/bin"},
        {"PATH=bin:/usr/bin", "/usr/bin"},
        {"PATH=/usr/local/bin:/usr/bin", "/usr/local/bin:/usr/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        Words argv = {"/bin/sh", "-c", "cd \"$1\" && shift && exec /usr/bin/env \"$@\"", "sh", cwd.path()};
        if (std::string(c.env) == "-u") argv.insert(argv.end(), {"-u", "PATH"});
        else argv.push_back(c.env);
        argv.insert(argv.end(), {INIT_PROBE, "planted-prog"});
        auto r = testkit::run(argv, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("PATH=" + std::string(c.path) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("run -1\n"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(marker));
        fs::remove(marker);
    }
    // The probe reports the umask it runs with, whatever it was given.
    auto r = testkit::run({"/bin/sh", "-c", "umask 0 && exec \"$0\" true", INIT_PROBE}, "");
    EXPECT_NE(r.out.find("umask 022\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run 0\n"), std::string::npos) << r.out;
}
