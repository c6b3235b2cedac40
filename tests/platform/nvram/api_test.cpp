// The store library on a fresh simulation folder.  nvram_close() between
// steps stands for a new invocation of the program.
#include "nvram.h"
#include "nvram_image.h"
#include "sys.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { sys_select(sim.root()); }
    void TearDown() override { nvram_close(); }

    // Removes the live store, as a reboot does.
    void reboot() {
        nvram_close();
        std::remove(sim.path(NVRAM_LIVE_PATH).c_str());
        std::remove((sim.path(NVRAM_LIVE_PATH) + "-lock").c_str());
    }

    testkit::SimDir sim;
};

std::string factory_value(const std::string& name) {
    std::vector<NvramDefault>* table = load_defaults();
    std::string value = "<absent>";
    for (auto& d : *table)
        if (d.name == name) value = d.value;
    free_defaults(table);
    return value;
}

TEST_F(StoreTest, FreshStoreHoldsTheFactoryTable) {
    std::vector<NvramDefault>* table = load_defaults();
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->size(), 2u);
    EXPECT_TRUE(table->back().name.empty());
    // Everything but the mark of a store the boot has set up.
    auto all = nvram_getall();
    EXPECT_EQ(all.size(), table->size() - 2);
    for (size_t i = 0; i + 1 < table->size(); i++) {
        if ((*table)[i].name == NVRAM_SETUP_MARK) {
            EXPECT_FALSE(nvram_exists((*table)[i].name));
            continue;
        }
        EXPECT_TRUE(nvram_exists((*table)[i].name)) << (*table)[i].name;
        EXPECT_EQ(nvram_safe_get((*table)[i].name), (*table)[i].value);
    }
    free_defaults(table);
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
    EXPECT_EQ(nvram_safe_get("lan_ifname"), "br0");
    EXPECT_TRUE(nvram_exists("syslogd_rem_ip"));
    EXPECT_EQ(nvram_safe_get("syslogd_rem_ip"), "");
    EXPECT_FALSE(nvram_exists("http_passwd"));
}

// The store makes /tmp when a folder has none: shared and sticky as the
// boot makes it, whatever the umask (the program runs under 022).
TEST_F(StoreTest, MadeTmpIsSharedAndSticky) {
    mode_t old = umask(022);
    EXPECT_EQ(nvram_set("a", "b"), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(sim.path("/tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST_F(StoreTest, ReadsAndMatches) {
    ASSERT_EQ(nvram_set("n", "42"), 0);
    ASSERT_EQ(nvram_set("neg", "  -7x"), 0);
    ASSERT_EQ(nvram_set("word", "abc"), 0);
    ASSERT_EQ(nvram_set("huge", "99999999999999"), 0);
    ASSERT_EQ(nvram_set("empty", ""), 0);
    ASSERT_EQ(nvram_set("wlan0_mode", "sta"), 0);
    ASSERT_EQ(nvram_set("wlan0.1_ssid", "guest"), 0);

    struct {
        const char* key;
        int geti;
    } ints[] = {{"n", 42}, {"neg", -7}, {"word", 0}, {"huge", INT_MAX}, {"empty", 0}, {"missing", 0}};
    for (auto& c : ints) EXPECT_EQ(nvram_geti(c.key), c.geti) << c.key;

    EXPECT_EQ(nvram_default_get("missing", "d"), "d");
    EXPECT_EQ(nvram_default_get("empty", "d"), "d");
    EXPECT_EQ(nvram_default_get("word", "d"), "abc");
    EXPECT_EQ(nvram_default_geti("missing", 5), 5);
    EXPECT_EQ(nvram_default_geti("empty", 5), 5);
    EXPECT_EQ(nvram_default_geti("n", 5), 42);

    EXPECT_EQ(nvram_nget("%s_mode", "wlan0"), "sta");
    EXPECT_EQ(nvram_nget("wlan%d.%d_ssid", 0, 1), "guest");
    EXPECT_EQ(nvram_ngeti("%s", "n"), 42);
    EXPECT_EQ(nvram_prefix_get("mode", "wlan0"), "sta");

    EXPECT_TRUE(nvram_match("word", "abc"));
    EXPECT_FALSE(nvram_match("word", "ab"));
    EXPECT_TRUE(nvram_invmatch("word", "ab"));
    EXPECT_TRUE(nvram_match("missing", ""));
    EXPECT_TRUE(nvram_matchi("n", 42));
    EXPECT_FALSE(nvram_matchi("neg", -7));  // the text is "  -7x"
    EXPECT_TRUE(nvram_invmatchi("n", 41));
    EXPECT_TRUE(nvram_nmatch("sta", "%s_mode", "wlan0"));
    EXPECT_FALSE(nvram_nmatch("ap", "%s_mode", "wlan0"));
    EXPECT_TRUE(nvram_default_match("missing", "x", "x"));
    EXPECT_FALSE(nvram_default_match("word", "x", "x"));
    EXPECT_TRUE(nvram_default_matchi("empty", 3, 3));
    EXPECT_TRUE(nvram_default_matchi("n", 42, 3));

    // A long formatted key goes past the first formatting buffer.
    std::string longkey(300, 'k');
    ASSERT_EQ(nvram_nset("long", "%s_x", longkey.c_str()), 0);
    EXPECT_EQ(nvram_safe_get(longkey + "_x"), "long");
    ASSERT_EQ(nvram_nseti(7, "%s_%d", "if", 3), 0);
    EXPECT_EQ(nvram_safe_get("if_3"), "7");
    ASSERT_EQ(nvram_seti("s", -12), 0);
    EXPECT_EQ(nvram_safe_get("s"), "-12");
}

TEST_F(StoreTest, Nvhas) {
    ASSERT_EQ(nvram_set("list", " ixp0  wlan0\twlan0.1 br0 "), 0);
    struct {
        const char* word;
        bool has;
    } cases[] = {{"ixp0", true}, {"wlan0", true}, {"wlan0.1", true}, {"br0", true}, {"wlan", false},
        {"lan0", false}, {"", false}, {"ixp0 wlan0", false}};
    for (auto& c : cases) EXPECT_EQ(nvhas("list", c.word), c.has) << c.word;
    EXPECT_FALSE(nvhas("missing", "x"));
}

TEST_F(StoreTest, UnsetAndEmptyReadTheSame) {
    ASSERT_EQ(nvram_set("k", ""), 0);
    EXPECT_TRUE(nvram_exists("k"));
    EXPECT_EQ(nvram_safe_get("k"), "");
    ASSERT_EQ(nvram_unset("k"), 0);
    EXPECT_FALSE(nvram_exists("k"));
    EXPECT_EQ(nvram_safe_get("k"), "");
    EXPECT_EQ(nvram_unset("k"), 0);
    EXPECT_EQ(nvram_safe_unset("k"), 0);
    ASSERT_EQ(nvram_set("k", "v"), 0);
    EXPECT_EQ(nvram_safe_unset("k"), 0);
    EXPECT_FALSE(nvram_exists("k"));
}

TEST_F(StoreTest, BadKeysAndValuesChangeNothing) {
    std::string nul_key("a\0b", 3), nul_value("x\0y", 3);
    std::string max_key(NVRAM_KEY_MAX, 'm'), too_long(NVRAM_KEY_MAX + 1, 'm');
    EXPECT_EQ(nvram_set("", "v"), -1);
    EXPECT_EQ(nvram_set("a=b", "v"), -1);
    EXPECT_EQ(nvram_set(nul_key, "v"), -1);
    EXPECT_EQ(nvram_set("k", nul_value), -1);
    EXPECT_EQ(nvram_set(too_long, "v"), -1);
    EXPECT_EQ(nvram_unset(""), -1);
    EXPECT_EQ(nvram_set(max_key, "v"), 0);
    EXPECT_EQ(nvram_safe_get(max_key), "v");
    EXPECT_FALSE(nvram_exists("a=b"));
    EXPECT_FALSE(nvram_exists(""));
    EXPECT_EQ(nvram_safe_get(too_long), "");

    // One bad pair spoils the whole batch.
    EXPECT_EQ(nvram_set_many({{"good", "1"}, {"bad=", "2"}}), -1);
    EXPECT_FALSE(nvram_exists("good"));
    EXPECT_EQ(nvram_set_many({{"good", "1"}}, {""}), -1);
    EXPECT_FALSE(nvram_exists("good"));
}

TEST_F(StoreTest, SetManySetsAndRemovesTogether) {
    ASSERT_EQ(nvram_set("old", "1"), 0);
    ASSERT_EQ(nvram_set_many({{"a", "1"}, {"b", "line1\nline2"}}, {"old", "never_there"}), 0);
    EXPECT_EQ(nvram_safe_get("a"), "1");
    EXPECT_EQ(nvram_safe_get("b"), "line1\nline2");
    EXPECT_FALSE(nvram_exists("old"));
}

TEST_F(StoreTest, ValuesAreSeenByTheNextInvocation) {
    ASSERT_EQ(nvram_set("k", "v"), 0);
    nvram_close();
    EXPECT_EQ(nvram_safe_get("k"), "v");
    // Not refilled: the store was filled once.
    ASSERT_EQ(nvram_unset("lan_ipaddr"), 0);
    nvram_close();
    EXPECT_FALSE(nvram_exists("lan_ipaddr"));
}

// A process whose first use is a read opens the store read-only; its first
// write opens it again for writing, and nothing of either is lost.
TEST_F(StoreTest, ReadFirstThenWrite) {
    ASSERT_EQ(nvram_set("before", "1"), 0);
    nvram_close();
    EXPECT_EQ(nvram_safe_get("before"), "1");
    EXPECT_EQ(nvram_states("before"), 1);
    EXPECT_EQ(nvram_set("after", "2"), 0);
    EXPECT_EQ(nvram_safe_get("after"), "2");
    EXPECT_EQ(nvram_states("before"), 0);
    nvram_close();
    EXPECT_EQ(nvram_safe_get("before"), "1");
    EXPECT_EQ(nvram_safe_get("after"), "2");
    EXPECT_EQ(nvram_states("before"), 0);
    // A fresh store whose first use is a read is filled all the same.
    reboot();
    EXPECT_EQ(nvram_safe_get("after"), "");
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
    EXPECT_EQ(nvram_set("after", "3"), 0);
    nvram_close();
    EXPECT_EQ(nvram_safe_get("after"), "3");
}

TEST_F(StoreTest, StatesReportChanges) {
    const std::string list = "sshd_enable sshd_port missing_key";
    EXPECT_NE(nvram_states(list), 0);  // nothing recorded yet
    EXPECT_EQ(nvram_states(list), 0);
    ASSERT_EQ(nvram_set("sshd_port", "2222"), 0);
    EXPECT_NE(nvram_states(list), 0);
    EXPECT_EQ(nvram_states(list), 0);
    // Unset and "" are the same value.
    ASSERT_EQ(nvram_set("missing_key", ""), 0);
    EXPECT_EQ(nvram_states(list), 0);
    // Recorded across invocations.
    nvram_close();
    EXPECT_EQ(nvram_states(list), 0);
    nvram_delstates(list);
    EXPECT_NE(nvram_states(list), 0);
    EXPECT_EQ(nvram_states(list), 0);
    // A record belongs to exactly its list text.
    EXPECT_NE(nvram_states("sshd_port sshd_enable missing_key"), 0);
    EXPECT_EQ(nvram_states(list), 0);
    nvram_delstates("never recorded");

    // A value that moves between keys is a change.
    ASSERT_EQ(nvram_set("p", "a"), 0);
    ASSERT_EQ(nvram_set("q", ""), 0);
    EXPECT_NE(nvram_states("p q"), 0);
    ASSERT_EQ(nvram_set("p", ""), 0);
    ASSERT_EQ(nvram_set("q", "a"), 0);
    EXPECT_NE(nvram_states("p q"), 0);

    EXPECT_NE(nvram_states(""), 0);
    EXPECT_EQ(nvram_states(""), 0);
}

TEST_F(StoreTest, StatesOfALongList) {
    std::string list;
    for (int i = 0; i < 100; i++) list += "long_list_key_" + std::to_string(i) + " ";
    ASSERT_GT(list.size(), size_t(NVRAM_KEY_MAX));
    EXPECT_NE(nvram_states(list), 0);
    EXPECT_EQ(nvram_states(list), 0);
    ASSERT_EQ(nvram_set("long_list_key_99", "x"), 0);
    EXPECT_NE(nvram_states(list), 0);
    EXPECT_EQ(nvram_states(list), 0);
    nvram_delstates(list);
    EXPECT_NE(nvram_states(list), 0);
}

TEST_F(StoreTest, StateChangeOfOneKey) {
    EXPECT_NE(nvram_state_change("time_zone"), 0);
    EXPECT_EQ(nvram_state_change("time_zone"), 0);
    ASSERT_EQ(nvram_set("time_zone", "Europe/Berlin"), 0);
    // The list form keeps its own record and does not take the change.
    EXPECT_NE(nvram_states("time_zone"), 0);
    EXPECT_NE(nvram_state_change("time_zone"), 0);
    EXPECT_EQ(nvram_state_change("time_zone"), 0);
}

TEST_F(StoreTest, ClearGetallSize) {
    ASSERT_EQ(nvram_clear(), 0);
    EXPECT_TRUE(nvram_getall().empty());
    EXPECT_EQ(nvram_size(), 0u);
    ASSERT_EQ(nvram_set("b", "22"), 0);
    ASSERT_EQ(nvram_set("a", ""), 0);
    ASSERT_EQ(nvram_set("c", "x\ny"), 0);
    auto all = nvram_getall();
    std::vector<std::pair<std::string, std::string>> want = {{"a", ""}, {"b", "22"}, {"c", "x\ny"}};
    EXPECT_EQ(all, want);
    EXPECT_EQ(nvram_size(), (1 + 0 + 2) + (1 + 2 + 2) + (1 + 3 + 2));
    // A cleared store stays cleared in the next invocation.
    ASSERT_EQ(nvram_clear(), 0);
    nvram_close();
    EXPECT_TRUE(nvram_getall().empty());
}

TEST_F(StoreTest, CommitThenRebootFillsFromTheImage) {
    ASSERT_EQ(nvram_clear(), 0);
    ASSERT_EQ(nvram_set("kept", "1"), 0);
    ASSERT_EQ(nvram_set("multi", "a\nb\\c\"d"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    ASSERT_EQ(nvram_set("lost", "2"), 0);  // after the commit
    EXPECT_EQ(nvram_states("kept"), 1);
    reboot();
    EXPECT_EQ(nvram_safe_get("kept"), "1");
    EXPECT_EQ(nvram_safe_get("multi"), "a\nb\\c\"d");
    EXPECT_FALSE(nvram_exists("lost"));
    EXPECT_FALSE(nvram_exists("lan_ipaddr"));  // the image, not the defaults
    EXPECT_NE(nvram_states("kept"), 0);        // states are not persistent

    std::string data;
    ASSERT_TRUE(sys_read_file(NVRAM_IMAGE_PATH, &data));
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(nvram_image_decode(data, &entries, nullptr));
    EXPECT_EQ(entries.size(), 2u);
    struct stat st;
    ASSERT_EQ(stat(sim.path(NVRAM_IMAGE_PATH).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(sim.exists(std::string(NVRAM_IMAGE_PATH) + ".tmp"));
    EXPECT_EQ(sim.trace_ops("nvram_commit").size(), 1u);
}

TEST_F(StoreTest, AsyncCommitInSimulationIsDoneOnReturn) {
    ASSERT_EQ(nvram_set("async", "yes"), 0);
    ASSERT_EQ(nvram_async_commit(), 0);
    reboot();
    EXPECT_EQ(nvram_safe_get("async"), "yes");
}

TEST(ImageFormat, RoundTripAndRejections) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"a", ""}, {"b", std::string("\x01\xff\n", 3)}, {"key", "value"}};
    std::string good = nvram_image_encode(entries);
    std::vector<std::pair<std::string, std::string>> back;
    ASSERT_TRUE(nvram_image_decode(good, &back, nullptr));
    EXPECT_EQ(back, entries);
    EXPECT_EQ(good.compare(0, 4, "KXNV"), 0);
    EXPECT_EQ(nvram_crc32("123456789", 9), 0xCBF43926u);  // the standard check value

    // Re-seals a changed image with a valid CRC, to reach the checks behind it.
    auto reseal = [](std::string img) {
        img.resize(img.size() - 4);
        uint32_t crc = nvram_crc32(img.data(), img.size());
        for (int i = 0; i < 4; i++) img.push_back(static_cast<char>(crc >> (8 * i)));
        return img;
    };
    std::string flipped = good;
    flipped[20] ^= 0x40;
    std::string bad_magic = reseal("XXNV" + good.substr(4));
    std::string bad_version = good;
    bad_version[4] = 2;
    bad_version = reseal(bad_version);
    std::string bad_count = good;
    bad_count[8] = 9;
    bad_count = reseal(bad_count);
    std::string bad_key = nvram_image_encode({{"a=b", "v"}});
    struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"longer", good + "x"},
        {"flipped byte", flipped},
        {"bad magic", bad_magic},
        {"bad version", bad_version},
        {"bad count", bad_count},
        {"bad key", bad_key},
    };
    for (auto& c : cases) {
        std::string why;
        EXPECT_FALSE(nvram_image_decode(c.data, &back, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// The image format is fixed: images written by earlier builds must still be
// read, and theirs by this one.  Bytes of a two-entry image, and the CRC-32
// (the standard one of zlib and IEEE 802.3) continued over two pieces.
TEST(ImageFormat, BytesAndChecksumAreFixed) {
    const char kImage[] =
        "KXNV"
        "\x01\0\0\0"
        "\x02\0\0\0"
        "\x19\0\0\0"
        "\x01\0\0\0"
        "\0\0\0\0"
        "a"
        "\x03\0\0\0"
        "\x05\0\0\0"
        "keyvalue"
        "\xba\x68\x4d\x20";
    std::string expected(kImage, sizeof kImage - 1);
    EXPECT_EQ(nvram_image_encode({{"a", ""}, {"key", "value"}}), expected);
    struct {
        const char* text;
        uint32_t start;
        uint32_t crc;
    } cases[] = {
        {"", 0, 0}, {"123456789", 0, 0xCBF43926u}, {"hello, ", 0, 0x11EA5699u},
        {"world", 0x11EA5699u, 0xFFAB723Au},  // continues "hello, "
    };
    for (auto& c : cases) EXPECT_EQ(nvram_crc32(c.text, strlen(c.text), c.start), c.crc) << c.text;
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 131 + (i >> 9));
    uint32_t half = nvram_crc32(big.data(), 123457);
    EXPECT_EQ(
        nvram_crc32(big.data() + 123457, big.size() - 123457, half), nvram_crc32(big.data(), big.size()));
}

TEST_F(StoreTest, CorruptImageFallsBackToDefaults) {
    ASSERT_EQ(nvram_set("lan_ipaddr", "10.0.0.1"), 0);
    ASSERT_EQ(nvram_set("custom", "1"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    std::string img = sim.read(NVRAM_IMAGE_PATH);
    img[img.size() / 2] ^= 0x01;
    sim.write(NVRAM_IMAGE_PATH, img);
    reboot();
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), factory_value("lan_ipaddr"));
    EXPECT_FALSE(nvram_exists("custom"));
}

// The store's lines in the system log (simulation trace), in order.
std::vector<std::string> store_log_lines(const testkit::SimDir& sim) {
    std::vector<std::string> out;
    for (auto& e : sim.trace_ops("syslog"))
        if (e.value("tag", "") == "nvram") out.push_back(e.value("msg", ""));
    return out;
}

bool any_line_has(const std::vector<std::string>& lines, const std::string& text) {
    for (auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Each commit keeps the image it replaces, when it checks out; a damaged
// or missing image falls back to that one (the refused image kept aside),
// and only when both are gone or damaged to the factory table.
TEST_F(StoreTest, DamagedImageFallsBackToThePreviousOne) {
    const std::string img = NVRAM_IMAGE_PATH, prev = NVRAM_PREV_IMAGE_PATH,
                      refused = NVRAM_REFUSED_IMAGE_PATH;
    auto flip_bit = [&](const std::string& path) {
        std::string data = sim.read(path);
        data[data.size() / 2] ^= 0x04;
        sim.write(path, data);
    };
    auto too_large = [&](const std::string& path) {
        // Sparse: a size no store can have, no disk taken.
        ASSERT_EQ(truncate(sim.path(path).c_str(), static_cast<off_t>(NVRAM_IMAGE_MAX) + 1), 0);
    };
    struct {
        const char* name;
        std::function<void()> damage;
        const char* logged;  // in the fill's line
        bool refused_kept;   // the image was moved to .refused
        bool from_prev;      // else from the factory table
    } cases[] = {
        {"one flipped bit", [&] { flip_bit(img); }, "refused (CRC mismatch), kept as", true, true},
        {"cut short",
            [&] {
                std::string data = sim.read(img);
                sim.write(img, data.substr(0, data.size() - 3));
            },
            "refused (size mismatch)", true, true},
        {"larger than a store can be", [&] { too_large(img); }, "larger than a store can be", true, true},
        {"missing", [&] { std::remove(sim.path(img).c_str()); }, "missing; filled from the previous image",
            false, true},
        {"both damaged",
            [&] {
                flip_bit(img);
                flip_bit(prev);
            },
            "not usable (CRC mismatch); filled from the factory defaults", true, false},
        {"damaged, no previous one",
            [&] {
                flip_bit(img);
                std::remove(sim.path(prev).c_str());
            },
            "no previous image; filled from the factory defaults", true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        reboot();
        sim.renew();
        sys_select(sim.root());
        ASSERT_EQ(nvram_clear(), 0);  // the images hold only this key
        ASSERT_EQ(nvram_set("setting", "first"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        EXPECT_FALSE(sim.exists(prev));  // nothing was replaced yet
        const std::string first = sim.read(img);
        ASSERT_EQ(nvram_set("setting", "second"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        EXPECT_EQ(sim.read(prev), first);
        c.damage();
        struct stat dst {};
        const bool small = stat(sim.path(img).c_str(), &dst) == 0 && dst.st_size < 1000000;
        const std::string damaged = small ? sim.read(img) : "";
        reboot();
        sim.clear_trace();
        EXPECT_EQ(nvram_safe_get("setting"), c.from_prev ? "first" : "");
        EXPECT_EQ(nvram_safe_get("lan_ipaddr"), c.from_prev ? "" : factory_value("lan_ipaddr"));
        auto lines = store_log_lines(sim);
        EXPECT_TRUE(any_line_has(lines, c.logged)) << testing::PrintToString(lines);
        EXPECT_EQ(any_line_has(lines, "filled from the previous image " + prev), c.from_prev);
        EXPECT_EQ(sim.exists(refused), c.refused_kept);
        if (c.refused_kept) {
            EXPECT_FALSE(sim.exists(img));
            if (small) {
                EXPECT_EQ(sim.read(refused), damaged);
            }
        }
        // The next commit does not take a damaged or missing image for the
        // previous one: the good one stays.
        const std::string kept_prev = sim.exists(prev) ? sim.read(prev) : "<none>";
        ASSERT_EQ(nvram_set("setting", "third"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        EXPECT_EQ(sim.exists(prev) ? sim.read(prev) : "<none>", kept_prev);
    }
}

TEST_F(StoreTest, CommitKeepsTheImageItReplaces) {
    ASSERT_EQ(nvram_set("v", "1"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    const std::string one = sim.read(NVRAM_IMAGE_PATH);
    // The same content again: the previous image is not overwritten by it.
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_FALSE(sim.exists(NVRAM_PREV_IMAGE_PATH));
    ASSERT_EQ(nvram_set("v", "2"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(sim.read(NVRAM_PREV_IMAGE_PATH), one);
    const std::string two = sim.read(NVRAM_IMAGE_PATH);
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(sim.read(NVRAM_PREV_IMAGE_PATH), one);
    struct stat st;
    ASSERT_EQ(stat(sim.path(NVRAM_IMAGE_PATH).c_str(), &st), 0);
    const ino_t two_inode = st.st_ino;
    ASSERT_EQ(nvram_set("v", "3"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(sim.read(NVRAM_PREV_IMAGE_PATH), two);
    // The replaced image itself is kept, not a copy written again.
    ASSERT_EQ(stat(sim.path(NVRAM_PREV_IMAGE_PATH).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, two_inode);
    ASSERT_EQ(stat(sim.path(NVRAM_PREV_IMAGE_PATH).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(sim.exists(std::string(NVRAM_PREV_IMAGE_PATH) + ".tmp"));
}

// A refused image replaced by a commit before it is moved aside stays
// where it is; a later refusal replaces the refused one kept before.
TEST_F(StoreTest, NewestRefusedImageIsKept) {
    for (const char* value : {"a", "b"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(nvram_set("v", value), 0);
        ASSERT_EQ(nvram_commit(), 0);
        std::string data = sim.read(NVRAM_IMAGE_PATH);
        data[5] ^= 0x01;
        sim.write(NVRAM_IMAGE_PATH, data);
        reboot();
        nvram_safe_get("v");
        EXPECT_EQ(sim.read(NVRAM_REFUSED_IMAGE_PATH), data);
    }
}

// A key is one word of one line: control characters are refused, so that
// "nvram show" never prints a line that looks like another key.  Bytes of
// 0x80 and above (UTF-8, Latin-1) stay keys.
TEST_F(StoreTest, KeysWithControlCharactersAreRefused) {
    struct {
        std::string key;
        bool valid;
    } cases[] = {
        {"a\nb", false},
        {"a\rb", false},
        {"\tkey", false},
        {std::string("k\x01", 2), false},
        {"k\x1f", false},
        {"k\x7f", false},
        {"\x1b[31mred", false},
        {"evil\nlan_ipaddr", false},
        {"k\x80", true},
        {"k\xff", true},
        {"gr\xc3\xbc\xc3\x9f", true},
        {"a b", true},
        {"~!", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        EXPECT_EQ(nvram_valid_key(c.key), c.valid);
        EXPECT_EQ(nvram_set(c.key, "1"), c.valid ? 0 : -1);
        EXPECT_EQ(nvram_exists(c.key), c.valid);
        EXPECT_EQ(nvram_set_many({{"batch_mate", "1"}, {c.key, "2"}}), c.valid ? 0 : -1);
        EXPECT_EQ(nvram_exists("batch_mate"), c.valid);
        nvram_unset("batch_mate");
    }
}

// An image or an import of an earlier store may hold such keys: those
// entries are left out with a log line, the rest is taken.
TEST_F(StoreTest, ControlKeysOfAnImageOrImportAreLeftOut) {
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"a_good", "1"}, {"bad\nkey", "2"}, {"tab\tkey", "3"}, {"z_good", "4"}};
    const std::vector<std::pair<std::string, std::string>> kept = {{"a_good", "1"}, {"z_good", "4"}};
    std::vector<std::pair<std::string, std::string>> back;
    std::vector<std::string> skipped;
    std::string why;
    ASSERT_TRUE(nvram_image_decode(nvram_image_encode(stored), &back, &why, &skipped)) << why;
    EXPECT_EQ(back, kept);
    EXPECT_EQ(skipped, (std::vector<std::string>{"bad\nkey", "tab\tkey"}));

    sim.write(NVRAM_IMAGE_PATH, nvram_image_encode(stored));
    reboot();
    sim.clear_trace();
    EXPECT_EQ(nvram_getall(), kept);
    auto lines = store_log_lines(sim);
    EXPECT_TRUE(any_line_has(lines, "left out the key \"bad?key\" (it holds a control character)"))
        << testing::PrintToString(lines);
    EXPECT_TRUE(any_line_has(lines, "left out the key \"tab?key\""));

    std::string error;
    skipped.clear();
    ASSERT_EQ(nvram_import_json("{\"x\": \"1\", \"line\\nbreak\": \"2\", \"y\": \"3\"}", &error, &skipped), 0)
        << error;
    EXPECT_EQ(nvram_getall(), (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "3"}}));
    EXPECT_EQ(skipped, std::vector<std::string>{"line\nbreak"});
}

// Errors name their cause: a store that is full says so.
TEST_F(StoreTest, FullStoreIsNamedInTheLog) {
    std::vector<std::pair<std::string, std::string>> big;
    for (int i = 0; i < 70; i++)
        big.emplace_back("big" + std::to_string(i), std::string(size_t(1) << 20, 'x'));
    sim.clear_trace();
    EXPECT_EQ(nvram_set_many(big), -1);
    EXPECT_FALSE(nvram_exists("big0"));
    auto lines = store_log_lines(sim);
    EXPECT_TRUE(any_line_has(lines, "cannot write the store: the store is full (MDB_MAP_FULL"))
        << testing::PrintToString(lines);
    EXPECT_EQ(nvram_set("small", "still fits"), 0);
}

TEST_F(StoreTest, WritesValuesIntoFiles) {
    ASSERT_EQ(nvram_set("cert", "-----BEGIN-----\nabc\n"), 0);
    ASSERT_EQ(write_nvram("/tmp/cert.pem", "cert"), 0);
    EXPECT_EQ(sim.read("/tmp/cert.pem"), "-----BEGIN-----\nabc\n");
    struct stat st;
    ASSERT_EQ(stat(sim.path("/tmp/cert.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // An existing file keeps its mode; an unset key leaves it empty.
    ASSERT_EQ(chmod(sim.path("/tmp/cert.pem").c_str(), 0600), 0);
    ASSERT_EQ(nvram2file("missing", "/tmp/cert.pem"), 0);
    EXPECT_EQ(sim.read("/tmp/cert.pem"), "");
    ASSERT_EQ(stat(sim.path("/tmp/cert.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(write_nvram("/no/such/dir/f", "cert"), -1);

    File f = sys_fopen("/tmp/out", "w");
    ASSERT_TRUE(f);
    EXPECT_EQ(fwritenvram("cert", f.get()), 0);
    EXPECT_EQ(fwritenvram("missing", f.get()), 0);
    ASSERT_EQ(f.close(), 0);
    EXPECT_EQ(sim.read("/tmp/out"), "-----BEGIN-----\nabc\n");
    EXPECT_EQ(fwritenvram("cert", nullptr), -1);
}

TEST_F(StoreTest, JsonRoundTripAndRefusals) {
    std::string every;
    for (int c = 1; c < 256; c++) every.push_back(static_cast<char>(c));
    ASSERT_EQ(nvram_clear(), 0);
    ASSERT_EQ(nvram_set("bytes", every), 0);
    ASSERT_EQ(nvram_set(std::string("k\xe9y", 3), "\"quoted\"\n\\"), 0);
    std::string json;
    ASSERT_EQ(nvram_export_json(&json), 0);
    auto before = nvram_getall();
    ASSERT_EQ(nvram_clear(), 0);
    std::string err;
    ASSERT_EQ(nvram_import_json(json, &err), 0) << err;
    EXPECT_EQ(nvram_getall(), before);

    struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"broken", "{\"a\": "},
        {"not an object", "[\"a\"]"},
        {"number value", "{\"a\": 1}"},
        {"null value", "{\"a\": null}"},
        {"empty key", "{\"\": \"x\"}"},
        {"key with =", "{\"a=b\": \"x\"}"},
        {"NUL in value", "{\"a\": \"x\\u0000y\"}"},
        {"empty text", ""},
    };
    for (auto& c : bad) {
        err.clear();
        EXPECT_EQ(nvram_import_json(c.text, &err), -1) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(nvram_getall(), before) << c.name;
    }
    EXPECT_EQ(nvram_import_json("{}", nullptr), 0);
    EXPECT_TRUE(nvram_getall().empty());
    ASSERT_EQ(nvram_export_json(&json), 0);
    EXPECT_EQ(json, "{}\n");
}

// A store that cannot be read ends the invocation: status 1 and the cause
// on standard error (and in the system log), never an empty view.  Writes
// fail with -1 as before, and no image is written.
TEST_F(StoreTest, UnusableStoreEndsReadsAndRefusesWrites) {
    struct {
        const char* name;
        std::function<void(testkit::SimDir&)> damage;
        const char* cause;
    } stores[] = {
        {"a directory where the store's file belongs",
            [](testkit::SimDir& d) { d.write("/tmp/.nvram.mdb/x", ""); }, "cannot open /tmp/.nvram.mdb"},
        {"a file that is no store",
            [](testkit::SimDir& d) { d.write("/tmp/.nvram.mdb", std::string(16384, 'x')); }, "MDB_INVALID"},
    };
    for (auto& st : stores) {
        SCOPED_TRACE(st.name);
        sim.renew();
        sys_select(sim.root());
        st.damage(sim);
        const std::string message = std::string("nvram: cannot read the live store: .*") + st.cause;
        EXPECT_EXIT(nvram_safe_get("lan_ipaddr"), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(nvram_exists("lan_ipaddr"), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(nvram_getall(), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(nvram_size(), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(
            {
                std::string text;
                nvram_export_json(&text);
            },
            testing::ExitedWithCode(1), message);
        EXPECT_EXIT(nvram_commit(), testing::ExitedWithCode(1), message);
        EXPECT_EQ(nvram_set("k", "v"), -1);
        EXPECT_EQ(nvram_clear(), -1);
        EXPECT_NE(nvram_states("k"), 0);
        EXPECT_FALSE(sim.exists(NVRAM_IMAGE_PATH));
        nvram_close();
    }
}

// The cause reaches a handler of the caller's, which may let the read
// return (as for a missing key).
std::vector<std::string>* g_causes = nullptr;
void record_cause(const std::string& why) { g_causes->push_back(why); }

TEST_F(StoreTest, FailureHandlerHearsTheCause) {
    std::vector<std::string> causes;
    g_causes = &causes;
    nvram_set_failure_handler(record_cause);
    sim.write("/tmp/.nvram.mdb", std::string(16384, 'x'));
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "");
    EXPECT_TRUE(nvram_getall().empty());
    std::string text = "stale";
    EXPECT_EQ(nvram_export_json(&text), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(nvram_commit(), -1);
    nvram_set_failure_handler(nullptr);
    g_causes = nullptr;
    ASSERT_EQ(causes.size(), 4u);
    for (auto& c : causes) EXPECT_NE(c.find("MDB_INVALID"), std::string::npos) << c;
    EXPECT_FALSE(sim.exists(NVRAM_IMAGE_PATH));
}

// Slots of the reader table held by another process of this store (an
// environment of the test's own, MDB_NOTLS: one slot per open read).
class HeldSlots {
public:
    explicit HeldSlots(const std::string& file) {
        mdb_env_create(&env_);
        mdb_env_set_maxdbs(env_, 3);
        ok_ = mdb_env_open(env_, file.c_str(), MDB_NOSUBDIR | MDB_RDONLY | MDB_NOTLS, 0600) == 0;
    }
    ~HeldSlots() {
        for (MDB_txn* t : txns_) mdb_txn_abort(t);
        mdb_env_close(env_);
    }
    // Holds up to n more reads (until the table is full); how many it holds.
    size_t hold(size_t n = SIZE_MAX) {
        for (size_t i = 0; i < n; i++) {
            MDB_txn* t = nullptr;
            if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &t) != 0) break;
            txns_.push_back(t);
        }
        return txns_.size();
    }
    bool ok() const { return ok_; }

private:
    MDB_env* env_ = nullptr;
    bool ok_ = false;
    std::vector<MDB_txn*> txns_;
};

// A full reader table is a read that cannot be answered, not an empty
// store; the table is sized well past LMDB's default of 126.
TEST_F(StoreTest, FullReaderTableEndsTheRead) {
    ASSERT_EQ(nvram_set("k", "v"), 0);
    nvram_close();
    HeldSlots held(sim.path(NVRAM_LIVE_PATH));
    ASSERT_TRUE(held.ok());
    EXPECT_GE(held.hold(), 1000u);
    EXPECT_EXIT(nvram_safe_get("k"), testing::ExitedWithCode(1),
        "nvram: cannot read the live store: .*MDB_READERS_FULL");
}

// Reads hold a slot only while they read: many more processes than the
// table of LMDB's default holds, all with the store open and each holding
// a slot besides (as a long read would), read the real values.
TEST_F(StoreTest, ManyConcurrentReadersReadTheValues) {
    ASSERT_EQ(nvram_set("k", "the value"), 0);
    nvram_close();
    constexpr int kProcs = 200;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            int bad = nvram_safe_get("k") != "the value";
            HeldSlots held(sim.path(NVRAM_LIVE_PATH));
            // A slot for the whole life of the process.
            bad += !held.ok() || held.hold(1) != 1;
            (void)!write(ready[1], "r", 1);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3);
            bad += nvram_safe_get("k") != "the value";
            bad += !nvram_exists("k");
            _exit(bad ? 1 : 0);
        }
        kids.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    char c;
    for (int p = 0; p < kProcs; p++) ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(go[1]);  // every child holds its slot: read now
    for (pid_t pid : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    close(ready[0]);
}

}  // namespace
