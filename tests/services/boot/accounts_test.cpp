// Account files in simulation: mkfiles, setpasswd and setuserpasswd.
#include <crypt.h>
#include <pwd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "board.h"
#include "settings_kit.h"
#include "shutils.h"

using settings::value;

namespace {

// Compared byte for byte with /tmp/etc/group. The group id 99 of nobody is also the one in the
// nobody line of passwd_file, so the two must change together.
const char* const group_file = "root:x:0:\nnobody:x:99:\n";

// Builds the whole text expected in /tmp/etc/passwd. The hash fills the password field of both
// root and reboot, while nobody has a fixed x: with "!" the first line is root:!:0:0:Root
// User,,,:/tmp/root:/bin/sh. The tests compare the complete text, so an added line or another
// order of the lines fails them.
std::string passwd_file(const std::string& hash) {
    return "root:" + hash + ":0:0:Root User,,,:/tmp/root:/bin/sh\n" + "reboot:" + hash +
           ":0:0:Root User,,,:/tmp/root:/sbin/reboot\n" + "nobody:x:99:99:Nobody:/:/bin/false\n";
}

// Keeps the permission bits with the sticky and set-id bits, so a sticky folder open to everyone
// reads as 01777. A path that cannot be read gives 0, which matches none of the modes the tests
// expect, so a missing folder fails the comparison.
mode_t mode_of(const testkit::SimDir& sim, const std::string& path) {
    struct stat st {};
    if (stat(sim.path(path).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A board as the boot leaves it before mkfiles: /var exists.
void boot_folders(const testkit::SimDir& sim) { mkdir(sim.path("/var").c_str(), 0755); }

// The accounts as the C library reads them from the file:
// "name uid gid home shell password".
scenario::Words accounts(const testkit::SimDir& sim) {
    scenario::Words out;
    FILE* f = fopen(sim.path("/tmp/etc/passwd").c_str(), "r");
    if (!f) return out;
    // fgetpwent hands back storage that its next call overwrites, so the fields are joined into a
    // new string before the loop goes on. A missing file leaves the list empty, which no expected
    // list equals.
    while (struct passwd* pw = fgetpwent(f))
        out.push_back(std::string(pw->pw_name) + " " + std::to_string(pw->pw_uid) + " " +
                      std::to_string(pw->pw_gid) + " " + pw->pw_dir + " " + pw->pw_shell + " " +
                      pw->pw_passwd);
    fclose(f);
    return out;
}

bool verifies(const std::string& password, const std::string& hash) {
    // crypt_r takes the method and the salt from the stored hash given as its second argument, so
    // the same string comes out only for the same password and the test need not know the salt.
    // The work area is large, hence the heap, and make_unique zeroes it, as crypt_r needs before
    // its first use.
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(password.c_str(), hash.c_str(), data.get());
    return out && hash == out;
}

// Whether telnetd / sshd were started: the remote-access services either
// say they are not built yet or launch their daemons.
bool started(const testkit::SimDir& sim, const testkit::Result& r, const std::string& service,
    const std::string& program) {
    // The message is looked for in the output of one run, but the programs below come from the
    // trace, which goes on growing until clear_trace. A test that expects no start must therefore
    // clear the trace before the run it checks.
    if (r.err.find(service + ": start is not built yet") != std::string::npos) return true;
    for (auto& argv : scenario::execs(sim)) {
        std::string p = argv.empty() ? "" : argv[0];
        // The program may be recorded by its bare name or by a path: "dropbear" and
        // "/usr/sbin/dropbear" both count, "mydropbear" does not.
        if (p == program || endswith(p, "/" + program)) return true;
    }
    return false;
}

TEST(Mkfiles, WritesTheAccountFilesAndFoldersTheSameEachTime) {
    testkit::SimDir sim;
    boot_folders(sim);
    settings::set_all(sim, {{"http_passwd", factory_passwd_hash()}});
    mkdir(sim.path("/tmp/root").c_str(), 0755);  // an existing folder keeps its mode
    // The second run meets the files and folders the first one left and must end in the same
    // state. The trace is cleared in each round so that the list of programs checked below covers
    // one run only.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        sim.clear_trace();
        auto r = scenario::service(sim, {"mkfiles", "start"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sim.read("/tmp/etc/passwd"), passwd_file(factory_passwd_hash()));
        EXPECT_EQ(sim.read("/tmp/etc/group"), group_file);
        EXPECT_EQ(accounts(sim),
            (scenario::Words{"root 0 0 /tmp/root /bin/sh " + std::string(factory_passwd_hash()),
                "reboot 0 0 /tmp/root /sbin/reboot " + std::string(factory_passwd_hash()),
                "nobody 99 99 / /bin/false x"}));
        EXPECT_EQ(mode_of(sim, "/tmp/root"), 0755u);
        // Parents are listed beside their children because every level that is created must have
        // the closed mode, not just the deepest folder.
        for (const char* dir :
            {"/tmp/root/.ssh", "/tmp/etc", "/var/spool", "/var/spool/cron", "/var/spool/cron/crontabs",
                "/var/lock", "/var/lock/subsys", "/var/lib", "/var/lib/misc", "/var/tmp", "/var/log"})
            EXPECT_EQ(mode_of(sim, dir), 0700u) << dir;
        EXPECT_EQ(mode_of(sim, "/tmp"), 01777u);
        // The list is compared whole, so any further program run by mkfiles fails here, as does a
        // change of order.
        EXPECT_EQ(
            scenario::execs(sim), (std::vector<scenario::Words>{{"touch", "/var/spool/cron/crontabs/root"},
                                      {"touch", "/var/log/messages"}}));
        EXPECT_TRUE(sim.exists("/tmp/resolv.conf"));
        EXPECT_TRUE(sim.exists("/tmp/resolv.dnsmasq"));
    }
}

// A value that is not a crypt hash never reaches the files: the root and
// reboot logins are locked, and the files are written all the same, so a
// router without earlier files still has its group file and nobody.
TEST(Mkfiles, PasswordThatIsNotAHashLocksTheLogins) {
    // Each value breaks the form in its own way: empty, plain text, colons that would end the
    // password field, a line break, a carriage return, no digest after the salt, a space in the
    // salt. Written unchecked, the one with the line break would add a line for evil, an account
    // with user id 0 and an empty password.
    const char* const hostile[] = {
        "",
        "admin",
        "x:0:0::/:/bin/sh",
        "$1$ab$cd\nevil::0:0::/:/bin/sh",
        "$1$ab$cd\revil",
        "$1$ab$cd:0:0",
        "$1$ab$",
        "$1$ab cd$ef",
    };
    for (const char* pw : hostile) {
        for (bool earlier_files : {true, false}) {
            SCOPED_TRACE(std::string(pw) + (earlier_files ? ", earlier files" : ", no earlier files"));
            testkit::SimDir sim;
            boot_folders(sim);
            settings::set_all(sim, {{"http_passwd", pw}});
            if (earlier_files) {
                // Neither old text is what mkfiles writes, so files merely left in place would
                // fail the comparisons below.
                sim.write("/tmp/etc/passwd", "old passwd\n");
                sim.write("/tmp/etc/group", "old group\n");
            }
            auto r = scenario::service(sim, {"mkfiles", "start"});
            EXPECT_EQ(r.status, 0);
            // No password hashes to "!", so neither login can succeed, yet the line keeps all its
            // fields and still parses.
            EXPECT_EQ(sim.read("/tmp/etc/passwd"), passwd_file("!"));
            EXPECT_EQ(sim.read("/tmp/etc/group"), group_file);
            EXPECT_EQ(
                accounts(sim), (scenario::Words{"root 0 0 /tmp/root /bin/sh !",
                                   "reboot 0 0 /tmp/root /sbin/reboot !", "nobody 99 99 / /bin/false x"}));
            // The key is named, the secret never.
            EXPECT_EQ(scenario::log_lines(sim),
                scenario::Words{
                    "mkfiles: http_passwd is not a password hash; root and reboot logins locked"});
            // The rest of the work is done.
            EXPECT_EQ(mode_of(sim, "/var/log"), 0700u);
        }
    }
}

TEST(Setuserpasswd, MissingArgumentsPrintTheUsage) {
    for (const auto& args :
        {scenario::Words{"setuserpasswd", "main"}, scenario::Words{"setuserpasswd", "main", "bob"}}) {
        testkit::SimDir sim;
        settings::set_all(sim, {{"http_passwd", factory_passwd_hash()}});
        auto r = scenario::service(sim, args);
        EXPECT_EQ(r.status, 22);
        EXPECT_EQ(r.err, "usage: setuserpasswd [username] [password]\n");
        EXPECT_EQ(scenario::get(sim, "http_passwd"), factory_passwd_hash());
        // There was no account file before the run, so its absence shows that the command stopped
        // before writing any.
        EXPECT_FALSE(sim.exists("/tmp/etc/passwd"));
    }
}

TEST(Setuserpasswd, NewCredentialReachesTheRootLineAndUnblocksTheLoginsOnce) {
    testkit::SimDir sim;
    boot_folders(sim);
    // Starting from the factory credential is what makes the change unblock the logins, and both
    // daemons are enabled so that their start can be seen.
    settings::set_all(sim, {{"http_username", factory_user_hash()}, {"http_passwd", factory_passwd_hash()},
                               {"telnetd_enable", "1"}, {"sshd_enable", "1"}});
    auto r = scenario::service(sim, {"setuserpasswd", "main", "bob", "s3cret pass"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto s = settings::store(sim);
    std::string user = value(s, "http_username"), pass = value(s, "http_passwd");
    EXPECT_TRUE(valid_crypt_hash(pass));
    EXPECT_TRUE(verifies("bob", user));
    EXPECT_TRUE(verifies("s3cret pass", pass));
    // The file must carry the very hash that is in the store. Hashing the password a second time
    // with another salt would verify too, but would not match here.
    EXPECT_EQ(sim.read("/tmp/etc/passwd"), passwd_file(pass));
    EXPECT_GE(settings::commits(sim), 1);
    // The factory credential is gone: the remote logins start this once.
    EXPECT_EQ(value(s, "unblock"), "(unset)");
    EXPECT_TRUE(started(sim, r, "telnetd", "telnetd"));
    EXPECT_TRUE(started(sim, r, "sshd", "dropbear"));
    // The password is in no log or trace line.
    std::string trace;
    for (auto& e : sim.trace()) trace += e.dump();
    // Only the first word of the password is searched for, so a trace that split it at the space
    // would be caught as well.
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);

    // Without this the daemons recorded for the first run would still be in the trace and
    // started() would stay true. The run of mkfiles then shows that writing the files alone starts
    // no login.
    sim.clear_trace();
    r = scenario::service(sim, {"mkfiles", "start"});
    EXPECT_FALSE(started(sim, r, "telnetd", "telnetd"));
    EXPECT_FALSE(started(sim, r, "sshd", "dropbear"));

    // A second change is not from the factory credential: nothing to unblock.
    sim.clear_trace();
    r = scenario::service(sim, {"setuserpasswd", "main", "bob", "other"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(started(sim, r, "telnetd", "telnetd"));
    EXPECT_TRUE(verifies("other", scenario::get(sim, "http_passwd")));
}

// An empty user name or password is refused: nothing is stored, hashed or
// written.
TEST(Setuserpasswd, EmptyUserOrPasswordChangesNothing) {
    for (const auto& args : {scenario::Words{"setuserpasswd", "main", "", "secret"},
             scenario::Words{"setuserpasswd", "main", "bob", ""},
             scenario::Words{"setuserpasswd", "main", "", ""}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        testkit::SimDir sim;
        boot_folders(sim);
        settings::set_all(
            sim, {{"http_username", factory_user_hash()}, {"http_passwd", factory_passwd_hash()}});
        // Counted after the settings are in place, so that only a commit made by the command
        // itself can change the number.
        const int commits_before = settings::commits(sim);
        auto r = scenario::service(sim, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err, "setuserpasswd: the user name and the password must not be empty; nothing changed\n");
        auto s = settings::store(sim);
        EXPECT_EQ(value(s, "http_username"), factory_user_hash());
        EXPECT_EQ(value(s, "http_passwd"), factory_passwd_hash());
        EXPECT_EQ(value(s, "unblock"), "(unset)");
        EXPECT_EQ(settings::commits(sim), commits_before);
        EXPECT_FALSE(sim.exists("/tmp/etc/passwd"));
    }
}

// The status says whether the new credential is in the image: a commit
// that fails is a failure (the credential stays in force until the boot).
TEST(Setuserpasswd, FailedCommitIsAFailure) {
    testkit::SimDir sim;
    boot_folders(sim);
    settings::set_all(sim, {{"http_passwd", factory_passwd_hash()}});
    // A plain file at this path keeps the folder from being created, so the commit has nowhere to
    // put its image. Unlike a folder without write permission, this also fails for root.
    sim.write("/usr/local/nvram", "a file where the image folder belongs");
    auto r = scenario::service(sim, {"setuserpasswd", "main", "bob", "s3cret pass"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("setuserpasswd: the credential could not be committed"), std::string::npos) << r.err;
    // The failure is not rolled back: the store and the account file both hold the new credential
    // although the status is 1.
    EXPECT_TRUE(verifies("s3cret pass", scenario::get(sim, "http_passwd")));
    EXPECT_EQ(sim.read("/tmp/etc/passwd"), passwd_file(scenario::get(sim, "http_passwd")));
    std::string trace;
    for (auto& e : sim.trace()) trace += e.dump();
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

TEST(Setpasswd, RewritesTheFilesAndUnblocksOnlyWhenAsked) {
    testkit::SimDir sim;
    boot_folders(sim);
    // Only the form matters, "$1$", a salt of 8 characters and a digest of 22: the hash is copied
    // to the file and no password is checked against it.
    const std::string hash = "$1$abcdefgh$0123456789abcdefghijkl";
    settings::set_all(sim, {{"http_passwd", hash}, {"unblock", "1"}});
    // The extra word must have no effect: the file gets the hash from the store, not anything made
    // from the argument.
    auto r = scenario::service(sim, {"setpasswd", "main", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sim.read("/tmp/etc/passwd"), passwd_file(hash));
    EXPECT_TRUE(started(sim, r, "telnetd", "telnetd"));
    EXPECT_TRUE(started(sim, r, "sshd", "dropbear"));
    EXPECT_EQ(value(settings::store(sim), "unblock"), "(unset)");
    sim.clear_trace();
    // The first run removed the unblock key, so the same command now rewrites the files without
    // starting the logins.
    r = scenario::service(sim, {"setpasswd", "main"});
    EXPECT_FALSE(started(sim, r, "telnetd", "telnetd"));
    EXPECT_FALSE(started(sim, r, "sshd", "dropbear"));
}

}  // namespace
