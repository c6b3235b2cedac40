// The user-script runner: the script directories, the scripts kept in the
// store, and the services built on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "bootkit.h"

using bootkit::Words;
using scenario::set;

namespace {

// The scripts of the directories are run by path, with no arguments.
Words scripts_run(const testkit::SimDir& sim) {
    // The result keeps the order of the exec records, so comparing it with a list checks the order
    // of the runs too. A script started with arguments fails the size check but is still listed,
    // because EXPECT_EQ does not end the test.
    Words out;
    for (auto& w : scenario::execs(sim)) {
        EXPECT_EQ(w.size(), 1u) << w[0];
        out.push_back(w[0]);
    }
    return out;
}

TEST(InitScripts, OnlyExecutableTwoDigitScriptsRunAtStartup) {
    testkit::SimDir sim;
    bootkit::mkdirs(sim, "/tmp");
    struct Case {
        const char* name;
        mode_t mode;
        bool runs;
    };
    // A name qualifies with a capital S and exactly two digits before the rest, and the file needs
    // the owner's execute bit. S30z has mode 0744, which shows that the owner's bit alone is
    // enough.
    const Case cases[] = {
        {"S10x", 0644, false},                                             // no owner-execute bit
        {"S20y", 0755, true}, {"S30z", 0744, true}, {"S1x", 0755, false},  // three characters
        {"S123abc", 0755, false},                                          // three digits
        {"S5ab", 0755, false},                                             // one digit
        {"K10x", 0755, false},                                             // a shutdown script
        {"s10x", 0755, false}, {"a.startup", 0755, false},  // other selectors are not asked for here
    };
    for (const auto& c : cases)
        bootkit::put(sim, std::string("/opt/etc/init.d/") + c.name, "#!/bin/sh\n", c.mode);

    auto r = scenario::service(sim, {"run_rc_startup", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // No rc_startup key is set and /tmp is empty, so the list holds scripts from the directory and
    // no stored one.
    EXPECT_EQ(scripts_run(sim), (Words{"/opt/etc/init.d/S20y", "/opt/etc/init.d/S30z"}));

    // The same file becomes a script once it may be executed.
    chmod(sim.path("/opt/etc/init.d/S10x").c_str(), 0755);
    // The expected list below has three entries, not the two of the first run plus three, so the
    // exec record is that of the latest service run alone.
    scenario::service(sim, {"run_rc_startup", "start"});
    EXPECT_EQ(
        scripts_run(sim), (Words{"/opt/etc/init.d/S10x", "/opt/etc/init.d/S20y", "/opt/etc/init.d/S30z"}));
}

TEST(InitScripts, ShutdownRunsTheKScriptsOfEveryDirectoryBeforeTheStoredScript) {
    testkit::SimDir sim;
    bootkit::mkdirs(sim, "/tmp");
    // K20b is made before K10a, so a runner that followed creation order would fail. K15off lacks
    // the execute bit, S50foo is a startup script and K1x has a single digit, so none of these
    // three may appear in the result.
    bootkit::put(sim, "/jffs/etc/config/K20b", "", 0755);
    bootkit::put(sim, "/jffs/etc/config/K10a", "", 0700);
    bootkit::put(sim, "/etc/config/K90z", "", 0755);
    bootkit::put(sim, "/etc/config/K15off", "", 0644);
    bootkit::put(sim, "/opt/etc/init.d/K50foo", "", 0755);
    bootkit::put(sim, "/opt/etc/init.d/S50foo", "", 0755);
    bootkit::put(sim, "/tmp/etc/config/K1x", "", 0755);
    set(sim, "rc_shutdown", "logger bye");

    auto r = scenario::service(sim, {"run_rc_shutdown", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The number orders scripts only within one directory: /etc/config/K90z runs before
    // /jffs/etc/config/K10a because its directory comes first. The stored script follows all of
    // them.
    EXPECT_EQ(scripts_run(sim), (Words{"/etc/config/K90z", "/jffs/etc/config/K10a", "/jffs/etc/config/K20b",
                                    "/opt/etc/init.d/K50foo", "/tmp/.rc_shutdown"}));
    // The value had no final newline and the file gets none: only the interpreter line is put in
    // front.
    EXPECT_EQ(sim.read("/tmp/.rc_shutdown"), "#!/bin/sh\nlogger bye");
}

// Event scripts are chosen by the ending of the name and, unlike the S and K scripts, need no
// execute bit: a.startup has mode 0644 and still runs. As with those scripts, names are sorted
// inside a directory, never across directories.
TEST(EventScripts, RunInNameOrderDirectoryByDirectory) {
    testkit::SimDir sim;
    // Created out of order, so that directory order is not name order.
    bootkit::put(sim, "/tmp/etc/config/b.startup", "", 0644);
    bootkit::put(sim, "/tmp/etc/config/c.wanup", "", 0755);
    bootkit::put(sim, "/tmp/etc/config/a.startup", "", 0644);
    // This file and the next are executable, so only their names keep them out: one has no dot
    // before "startup", the other has a further ending after it.
    bootkit::put(sim, "/tmp/etc/config/startup", "", 0755);
    bootkit::put(sim, "/tmp/etc/config/x.startup.bak", "", 0755);
    bootkit::put(sim, "/jffs/etc/config/z.startup", "", 0755);
    bootkit::put(sim, "/opt/etc/init.d/S10a.startup", "", 0644);

    scenario::service(sim, {"modules", "start"});
    EXPECT_EQ(scripts_run(sim), (Words{"/jffs/etc/config/z.startup", "/tmp/etc/config/a.startup",
                                    "/tmp/etc/config/b.startup", "/opt/etc/init.d/S10a.startup"}));

    // The same folders serve a second event, which must pick c.wanup alone and leave the .startup
    // files.
    scenario::service(sim, {"wanup", "start"});
    EXPECT_EQ(scripts_run(sim), (Words{"/tmp/etc/config/c.wanup"}));
}

// Here /etc/config is a plain file and the other script directories do not exist. Neither may
// count as an error: the service still ends with status 0 and prints nothing on standard error.
TEST(EventScripts, AFolderThatIsMissingOrAFileRunsNothing) {
    testkit::SimDir sim;
    sim.write("/etc/config", "not a folder");
    auto r = scenario::service(sim, {"modules", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(scenario::execs(sim).empty());
}

// A stored script is written to /tmp/.<key> as it will run.
TEST(StoredScripts, AreWrittenWithAnInterpreterLineAndWithoutCarriageReturns) {
    struct Case {
        const char* what;
        std::string value;
        std::string file;
    };
    // The interpreter line is added unless the value already has one, and a bare "#!" does not
    // count, so that value ends up as the second line. Carriage returns are dropped wherever they
    // stand, not only before a newline: "echo a\rb" becomes "echo ab". A final newline is neither
    // added nor removed.
    const Case cases[] = {
        {"a plain command gets the shell line", "echo hi\n", "#!/bin/sh\necho hi\n"},
        {"an interpreter line is kept", "#!/bin/ash\necho hi", "#!/bin/ash\necho hi"},
        {"two characters are too short to be one", "#!", "#!/bin/sh\n#!"},
        {"a short command", "ls", "#!/bin/sh\nls"},
        {"Windows line ends", "#!/bin/sh\r\necho a\r\necho b\r\n", "#!/bin/sh\necho a\necho b\n"},
        {"a lone carriage return", "echo a\rb", "#!/bin/sh\necho ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        bootkit::mkdirs(sim, "/tmp");
        set(sim, "rc_startup", c.value);
        scenario::service(sim, {"run_rc_startup", "start"});
        EXPECT_EQ(sim.read("/tmp/.rc_startup"), c.file);
        // The mask removes the file type but keeps the set-id and sticky bits, so the mode must be
        // exactly 0700 with none of those set.
        EXPECT_EQ(bootkit::mode_of(sim, "/tmp/.rc_startup") & 07777, 0700u);
        EXPECT_EQ(scripts_run(sim), Words{"/tmp/.rc_startup"});
    }
}

TEST(StoredScripts, APlantedLinkIsReplacedNotWrittenThrough) {
    testkit::SimDir sim;
    // The mode differs from the 0700 a stored script gets, so a changed mode would show as well as
    // changed content.
    bootkit::put(sim, "/tmp/victim", "keep\n", 0644);
    symlink("/tmp/victim", sim.path("/tmp/.rc_startup").c_str());
    set(sim, "rc_startup", "echo hi");
    scenario::service(sim, {"run_rc_startup", "start"});
    EXPECT_EQ(sim.read("/tmp/victim"), "keep\n");
    EXPECT_EQ(bootkit::mode_of(sim, "/tmp/victim") & 07777, 0644u);
    mode_t m = bootkit::mode_of(sim, "/tmp/.rc_startup");
    EXPECT_TRUE(S_ISREG(m));
    EXPECT_EQ(m & 07777, 0700u);
    EXPECT_EQ(sim.read("/tmp/.rc_startup"), "#!/bin/sh\necho hi");
}

TEST(StoredScripts, AnEmptyKeyLeavesTheEarlierFileToRun) {
    testkit::SimDir sim;
    // The file has mode 0700 and belongs to the user running the test, which is what the runner
    // asks of a file it did not just write.
    bootkit::put(sim, "/tmp/.rc_startup", "#!/bin/sh\nold\n", 0700);
    set(sim, "rc_startup", "");
    scenario::service(sim, {"run_rc_startup", "start"});
    EXPECT_EQ(sim.read("/tmp/.rc_startup"), "#!/bin/sh\nold\n");
    EXPECT_EQ(scripts_run(sim), Words{"/tmp/.rc_startup"});

    // Without any file nothing runs.
    testkit::SimDir bare;
    // A separate folder is used because the first one still holds the earlier script.
    bootkit::mkdirs(bare, "/tmp");
    scenario::service(bare, {"run_rc_startup", "start"});
    EXPECT_TRUE(scenario::execs(bare).empty());
}

// With the key empty, a file at the script's path in /tmp runs only when it
// is one the program wrote: anyone may create files in /tmp.
TEST(StoredScripts, AFileOthersCouldHavePlantedIsNotRun) {
    // Each refused case differs from the first in one property, so a failure points at the check
    // that let it through.
    struct Case {
        const char* what;
        mode_t mode;
        bool link;
        bool foreign_owner;
        bool runs;
    };
    const Case cases[] = {
        {"our own file", 0700, false, false, true},
        {"group-writable", 0770, false, false, false},
        {"world-writable", 0777, false, false, false},
        {"a link to a script", 0700, true, false, false},
        {"another user's file", 0700, false, true, false},
    };
    // The three services must apply the same rule. None of their keys is set in the loop, so the
    // file found at the path is the one the test put there.
    const struct {
        const char* service;
        const char* path;
    } scripts[] = {
        {"run_rc_startup", "/tmp/.rc_startup"},
        {"run_rc_shutdown", "/tmp/.rc_shutdown"},
        {"run_rc_usb", "/tmp/.rc_usb"},
    };
    for (const auto& c : cases) {
        // Without root this one case is passed over and the others still run.
        if (c.foreign_owner && geteuid() != 0) continue;  // chown needs root
        for (const auto& s : scripts) {
            SCOPED_TRACE(std::string(c.what) + ", " + s.service);
            testkit::SimDir sim;
            bootkit::mkdirs(sim, "/tmp");
            if (c.link) {
                bootkit::put(sim, "/tmp/real", "#!/bin/sh\n", c.mode);
                // The target is a real script with mode 0700 and the right owner, so being a link
                // is the only ground for refusing it.
                ASSERT_EQ(symlink(sim.path("/tmp/real").c_str(), sim.path(s.path).c_str()), 0);
            } else {
                bootkit::put(sim, s.path, "#!/bin/sh\n", c.mode);
                if (c.foreign_owner) {
                    // The owner changes after the file is written and the mode stays 0700, so
                    // ownership alone separates this case from the first.
                    ASSERT_EQ(chown(sim.path(s.path).c_str(), 65534, 65534), 0);
                }
            }
            scenario::service(sim, {s.service, "start"});
            // Only runs of the path under test are collected, so other programs the service may
            // start do not matter. The comparison still wants exactly one run, or none.
            Words run;
            for (auto& w : scenario::execs(sim))
                if (!w.empty() && w[0] == s.path) run.push_back(w[0]);
            EXPECT_EQ(run, c.runs ? Words{s.path} : Words{});
        }
    }
}

TEST(UsbScript, TheEventReachesTheScriptAsTwoArgumentsAndIsForgotten) {
    struct Case {
        std::string reason, dev;
    };
    // The values hold shell syntax, leading dashes, a line break, a space and nothing at all. Each
    // must arrive unchanged as one argument: two empty strings still give a list of three, the
    // script path and two empty arguments.
    const Case cases[] = {
        {"add", "/dev/sda1"},
        {"add; reboot", "$(reboot) `halt` 'x' \"y\""},
        {"-rf", "--help"},
        {"line\nbreak", " "},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        testkit::SimDir sim;
        bootkit::mkdirs(sim, "/tmp");
        set(sim, "rc_usb", "logger usb \"$1\" \"$2\"");
        set(sim, "usb_reason", c.reason);
        set(sim, "usb_dev", c.dev);
        auto r = scenario::service(sim, {"run_rc_usb", "start"});
        ASSERT_EQ(r.status, 0);
        // The outer list has one entry, so the script must run once and nothing else may be
        // started.
        EXPECT_EQ(scenario::execs(sim), (std::vector<Words>{{"/tmp/.rc_usb", c.reason, c.dev}}));
        // No command line goes through a shell, so text such as $(reboot) in the event is never
        // expanded on the way to the script.
        EXPECT_TRUE(scenario::shells(sim).empty());
        auto shown = testkit::nvram(sim, {"show"}).out;
        // The keys are looked for by name with the equals sign, so a key that was only blanked and
        // still listed would fail too.
        EXPECT_EQ(shown.find("usb_reason="), std::string::npos);
        EXPECT_EQ(shown.find("usb_dev="), std::string::npos);
    }
}

// There is neither an rc_usb key nor a file at its path. Removing the event must therefore not
// depend on a script having run, or the old event would still be in the store for the next one.
TEST(UsbScript, WithoutAScriptTheEventIsStillForgotten) {
    testkit::SimDir sim;
    bootkit::mkdirs(sim, "/tmp");
    set(sim, "usb_reason", "remove");
    set(sim, "usb_dev", "sda");
    scenario::service(sim, {"run_rc_usb", "start"});
    EXPECT_TRUE(scenario::execs(sim).empty());
    auto shown = testkit::nvram(sim, {"show"}).out;
    EXPECT_EQ(shown.find("usb_reason="), std::string::npos);
    EXPECT_EQ(shown.find("usb_dev="), std::string::npos);
}

TEST(ModulesWait, RunsTheUsersHooksInBootOrder) {
    testkit::SimDir sim;
    // The /jffs copy is made first, yet the /etc one must run first.
    bootkit::put(sim, "/jffs/etc/init.d/rcS", "", 0755);
    bootkit::put(sim, "/etc/init.d/rcS", "", 0755);
    bootkit::put(sim, "/etc/config/net.startup", "", 0755);
    bootkit::put(sim, "/opt/etc/init.d/S10late", "", 0755);
    set(sim, "rc_startup", "echo up");
    set(sim, "rc_custom", "echo custom\r\n");

    auto r = scenario::service(sim, {"modules_wait", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The stored script runs before S10late, unlike at shutdown, where the K scripts come before
    // the stored one. The .startup scripts come between the rcS files and the stored script.
    EXPECT_EQ(scripts_run(sim), (Words{"/etc/init.d/rcS", "/jffs/etc/init.d/rcS", "/etc/config/net.startup",
                                    "/tmp/.rc_startup", "/opt/etc/init.d/S10late"}));
    // The custom script is kept as it was typed, for the user; not run.
    EXPECT_EQ(sim.read("/tmp/.rc_custom"), "echo custom\r\n");
    // The file gets the same mode as the scripts that are run, though it gets no interpreter line
    // and keeps its carriage return.
    EXPECT_EQ(bootkit::mode_of(sim, "/tmp/.rc_custom") & 07777, 0700u);
}

TEST(WanService, RestartsTheProcessMonitorAndTheDynamicDns) {
    testkit::SimDir sim;
    set(sim, "pmonitor_enable", "1");
    // One instance is already running, so the test can tell a restart from a second start: after
    // the kill with signal 15 and the new launch, exactly one must remain.
    scenario::processes(sim, {"process_monitor"});
    auto r = scenario::service(sim, {"wan_service", "start"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(scenario::kill_steps(sim).front(), "killall process_monitor 15");
    // With pmonitor_enable as the only key set, no program besides the monitor is launched.
    EXPECT_EQ(bootkit::programs(sim), Words{"process_monitor"});
    EXPECT_EQ(scenario::running(sim), Words{"process_monitor"});
}

}  // namespace
