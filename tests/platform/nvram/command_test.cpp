// The nvram command, run as a program against a simulation folder.
#include "nvram.h"
#include "nvram_image.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testkit::nvram;

class CommandTest : public ::testing::Test {
protected:
    // The whole store as the command exports it.
    std::string store() {
        auto r = nvram(sim, {"export"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    testkit::SimDir sim;
};

// Started with its standard descriptors closed (as hotplug and cron may do),
// the command must not hand them to the store's files and then print into
// the store.
TEST_F(CommandTest, ClosedStandardDescriptorsLeaveTheStoreAlone) {
    ASSERT_EQ(nvram(sim, {"set", "probe=a value that must stay out of the files"}).status, 0);
    std::string before = store();
    std::string lock = sim.read("/tmp/.nvram.mdb-lock");
    auto r =
        testkit::run({"/bin/sh", "-c", "\"$0\" get probe <&- >&- 2>&-; \"$0\" nosuch <&- >&- 2>&-; exit 0",
                         testkit::nvram_bin()},
            sim.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.read("/tmp/.nvram.mdb-lock").size(), lock.size());
    EXPECT_EQ(sim.read("/tmp/.nvram.mdb-lock").find("must stay out"), std::string::npos);
    EXPECT_EQ(store(), before);
}

TEST_F(CommandTest, GetSetUnset) {
    auto r = nvram(sim, {"get", "lan_ipaddr"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "192.168.1.1\n");

    EXPECT_EQ(nvram(sim, {"set", "a=x=y"}).status, 0);  // value after the first "="
    EXPECT_EQ(nvram(sim, {"set", "empty="}).status, 0);
    EXPECT_EQ(nvram(sim, {"set", "b=1", "c=two words"}).status, 0);
    r = nvram(sim, {"get", "a", "empty", "missing", "c", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "x=y\n\n\ntwo words\n1\n");
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(nvram(sim, {"unset", "a", "b", "never_set"}).status, 0);
    EXPECT_EQ(nvram(sim, {"get", "a", "b"}).out, "\n\n");
    EXPECT_NE(store().find("\"empty\": \"\""), std::string::npos);
}

TEST_F(CommandTest, ShowListsSortedWithTheSize) {
    ASSERT_EQ(nvram(sim, {"import"}, "{\"zeta\": \"1\", \"alpha\": \"x y\", \"mid\": \"\"}").status, 0);
    auto r = nvram(sim, {"show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "alpha=x y\nmid=\nzeta=1\n");
    EXPECT_EQ(r.err, "size: 22 bytes\n");
}

TEST_F(CommandTest, CommitWritesTheImage) {
    ASSERT_EQ(nvram(sim, {"set", "committed=yes"}).status, 0);
    auto r = nvram(sim, {"commit"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(nvram_image_decode(sim.read(NVRAM_IMAGE_PATH), &entries, nullptr));
    bool found = false;
    for (auto& [k, v] : entries) found |= k == "committed" && v == "yes";
    EXPECT_TRUE(found);
}

TEST_F(CommandTest, BadInputChangesNothing) {
    ASSERT_EQ(nvram(sim, {"set", "keep=1"}).status, 0);
    ASSERT_EQ(nvram(sim, {"commit"}).status, 0);
    const std::string before = store();
    const std::string image = sim.read(NVRAM_IMAGE_PATH);
    sim.write("/tmp/broken.json", "{\"a\": \"1\",");

    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"no command", {}, ""},
        {"unknown command", {"frobnicate"}, ""},
        {"set without =", {"set", "novalue"}, ""},
        {"set with one bad of two", {"set", "ok=1", "bad"}, ""},
        {"set an empty key", {"set", "=v"}, ""},
        {"set nothing", {"set"}, ""},
        {"get nothing", {"get"}, ""},
        {"get an empty key", {"get", ""}, ""},
        {"unset nothing", {"unset"}, ""},
        {"unset an empty key", {"unset", "keep", ""}, ""},
        {"show with an argument", {"show", "x"}, ""},
        {"commit with an argument", {"commit", "x"}, ""},
        {"export to two files", {"export", "a", "b"}, ""},
        {"import of two files", {"import", "a", "b"}, ""},
        {"import of a missing file", {"import", "/tmp/none.json"}, ""},
        {"broken JSON file", {"import", "/tmp/broken.json"}, ""},
        {"broken JSON", {"import"}, "{\"a\": "},
        {"not an object", {"import"}, "[1, 2]"},
        {"a string", {"import"}, "\"keep\""},
        {"non-string value", {"import"}, "{\"a\": \"1\", \"b\": 2}"},
        {"nested object", {"import"}, "{\"a\": {\"b\": \"c\"}}"},
        {"bad key", {"import"}, "{\"a=b\": \"1\"}"},
        {"empty input", {"import"}, ""},
    };
    for (auto& c : cases) {
        auto r = nvram(sim, c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("nvram: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(store(), before) << c.name;
    }
    EXPECT_EQ(sim.read(NVRAM_IMAGE_PATH), image);
    // A usage line where it helps.
    EXPECT_NE(nvram(sim, {"set", "novalue"}).err.find("usage: nvram"), std::string::npos);
    auto help = nvram(sim, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: nvram"), std::string::npos);
}

TEST_F(CommandTest, JsonRoundTripOfAnyBytes) {
    std::string every;
    for (int c = 1; c < 256; c++) every.push_back(static_cast<char>(c));
    struct {
        std::string key, value;
    } values[] = {
        {"newlines", "line 1\nline 2\n\n"},
        {"quotes", "say \"hi\" and 'bye'"},
        {"backslashes", "C:\\dir\\ \\n \\\\"},
        {"every_byte", every},
        {"utf8", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"lookalike", "\xf4\x8f\xbc\x81"},  // the UTF-8 of a byte-carrying code point
        {std::string("key\xff\x80"), "odd key"},
        {"empty", ""},
    };
    for (auto& v : values) ASSERT_EQ(nvram(sim, {"set", v.key + "=" + v.value}).status, 0) << v.key;
    auto exported = nvram(sim, {"export"});
    ASSERT_EQ(exported.status, 0);
    ASSERT_EQ(nvram(sim, {"export", "/tmp/store.json"}).status, 0);
    EXPECT_EQ(sim.read("/tmp/store.json"), exported.out);

    // Into a fresh store, from standard input and from a file.
    testkit::SimDir other, third;
    ASSERT_EQ(nvram(other, {"import"}, exported.out).status, 0);
    third.write("/tmp/in.json", exported.out);
    ASSERT_EQ(nvram(third, {"import", "/tmp/in.json"}).status, 0);
    for (auto* dst : {&other, &third}) {
        for (auto& v : values) {
            auto r = nvram(*dst, {"get", v.key});
            EXPECT_EQ(r.out, v.value + "\n") << v.key;
        }
        EXPECT_EQ(nvram(*dst, {"export"}).out, exported.out);
    }
    // Import replaces the whole store.
    EXPECT_EQ(nvram(other, {"get", "lan_ipaddr"}).out, "192.168.1.1\n");
    ASSERT_EQ(nvram(other, {"import"}, "{\"only\": \"this\"}").status, 0);
    EXPECT_EQ(nvram(other, {"export"}).out, "{\n  \"only\": \"this\"\n}\n");
}

// A store that cannot be read is an error the caller sees: the command
// fails with the cause and prints no value, and a service dies before it
// does anything (the firewall loads no rules, so the current ones stay).
TEST_F(CommandTest, UnreadableStoreFailsEveryReader) {
    struct {
        const char* name;
        std::string store_file;
    } damages[] = {
        {"not a store", std::string(16384, 'x')},
        {"a damaged header", std::string(4096, '\0') + std::string(12288, '\xff')},
    };
    for (auto& d : damages) {
        SCOPED_TRACE(d.name);
        sim.renew();
        sim.write("/tmp/.nvram.mdb", d.store_file);
        for (auto args : {std::vector<std::string>{"get", "lan_ipaddr"}, std::vector<std::string>{"show"},
                 std::vector<std::string>{"export"}, std::vector<std::string>{"commit"}}) {
            SCOPED_TRACE(args[0]);
            sim.clear_trace();
            auto r = nvram(sim, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("nvram: cannot read the live store: cannot open /tmp/.nvram.mdb: "),
                std::string::npos)
                << r.err;
            bool logged = false;
            for (auto& e : sim.trace_ops("syslog"))
                logged |= e.value("msg", "").rfind("cannot read the live store: ", 0) == 0;
            EXPECT_TRUE(logged);
        }
        EXPECT_FALSE(sim.exists(NVRAM_IMAGE_PATH));

        sim.clear_trace();
        auto r = testkit::service(sim, {"firewall", "start"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot read the live store: "), std::string::npos) << r.err;
        for (auto& e : sim.trace_ops("exec")) {
            std::string argv0 =
                e.contains("argv") && !e["argv"].empty() ? e["argv"][0].get<std::string>() : "";
            EXPECT_EQ(argv0.find("iptables"), std::string::npos) << e.dump();
        }
    }
}

// An image far larger than a store can be is refused without being read:
// under a limit of data memory well below its size, the first use fills
// the store from the factory table.  (A limit of the data segment, not of
// address space: an emulator of another processor, as the cross tests run
// under, reserves the guest's whole address space up front.)
TEST_F(CommandTest, HugeImageIsRefusedUnread) {
    sim.write(NVRAM_IMAGE_PATH, "");
    ASSERT_EQ(truncate(sim.path(NVRAM_IMAGE_PATH).c_str(), 3LL << 30), 0);  // sparse
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory takes more than any such limit leaves:
    // the refusal is checked without the limit.
    const char* limit = "";
#else
    const char* limit = "ulimit -d 524288 && ";
#endif
    auto r = testkit::run(
        {"/bin/sh", "-c", std::string(limit) + "exec \"$0\" get lan_ipaddr", testkit::nvram_bin()},
        sim.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "192.168.1.1\n");
    bool logged = false;
    for (auto& e : sim.trace_ops("syslog"))
        logged |= e.value("msg", "").find("refused (3221225472 bytes, larger than a store can be") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(sim.exists(NVRAM_REFUSED_IMAGE_PATH));
}

// A key with a line break cannot be set, so "nvram show" prints one line
// per key; an import that carries one leaves it out and says so.
TEST_F(CommandTest, KeysAreOneLineEach) {
    ASSERT_EQ(nvram(sim, {"import"}, "{\"a\": \"1\"}").status, 0);
    for (const char* arg : {"evil\nlan_ipaddr=10.6.6.6", "esc\x1b=1", "del\x7f=1"}) {
        auto r = nvram(sim, {"set", arg});
        EXPECT_EQ(r.status, 1) << testing::PrintToString(arg);
        EXPECT_NE(r.err.find("control character"), std::string::npos) << r.err;
    }
    EXPECT_EQ(nvram(sim, {"show"}).out, "a=1\n");
    auto r = nvram(sim, {"import"}, "{\"a\": \"1\", \"b\\nlan_ipaddr\": \"10.6.6.6\"}");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "nvram: import: left out the key \"b\\nlan_ipaddr\" (it holds a control character)\n");
    EXPECT_EQ(nvram(sim, {"show"}).out, "a=1\n");
}

}  // namespace
