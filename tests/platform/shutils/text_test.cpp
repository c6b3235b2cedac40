// Word lists, entry fields and the small string helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shutils.h"

namespace {

// Runs the text helpers over tables of inputs and expected results: splitting lists into words and
// entries into fields, then joining, matching ends, trimming, formatting and escaping. walk uses
// foreach_first and foreach_last as a cursor pair; an empty word, not the returned pointer, ends
// its loop. The same rows go through split_words, so both ways of splitting must agree. Runs of
// separators vanish between words but leave empty fields in entries.
std::vector<std::string> walk(const std::string& list, const char* seps) {
    std::vector<std::string> words;
    std::string word;
    for (const char* next = foreach_first(list, &word, seps); !word.empty();
         next = foreach_last(next, &word, seps))
        words.push_back(word);
    return words;
}

struct WalkCase {
    const char* list;
    const char* seps;
    std::vector<std::string> words;
};

TEST(ForeachTest, WalksWordsSkippingRunsOfSeparators) {
    // Separators are a set of characters: " \t\n" splits "a\tb\nc" at the tab and the newline,
    // while " " alone leaves "a\tb" whole.
    const WalkCase cases[] = {
        {"", " ", {}},
        {"   ", " ", {}},
        {"a", " ", {"a"}},
        {"a b c", " ", {"a", "b", "c"}},
        {"  a   b  ", " ", {"a", "b"}},
        {"a\tb\nc", " \t\n", {"a", "b", "c"}},
        {"a\tb", " ", {"a\tb"}},
        {"x,y,,z", ",", {"x", "y", "z"}},
        {"br0>eth0>10 br1>eth1", " ", {"br0>eth0>10", "br1>eth1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(walk(c.list, c.seps), c.words);
        EXPECT_EQ(split_words(c.list, c.seps), c.words);
    }
}

TEST(SplitFieldsTest, KeepsEmptyFields) {
    // There is one field more than separators: "br1>RSTP>>" has three, so four fields, the last
    // two empty. An empty entry still gives one empty field, whereas getentrybyidx finds none in
    // it.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {""}},
        {"br1", {"br1"}},
        {"br1>RSTP>>", {"br1", "RSTP", "", ""}},
        {">eth0", {"", "eth0"}},
        {"br0>eth0>10>0>1>100", {"br0", "eth0", "10", "0", "1", "100"}},
    };
    for (const auto& [entry, fields] : cases) EXPECT_EQ(split_fields(entry), fields) << entry;
    EXPECT_EQ(split_fields("a:b", ':'), (std::vector<std::string>{"a", "b"}));
}

TEST(ForeachTest, MacroAndNullCursor) {
    std::string list = " eth0 eth1 ";
    std::string word;
    const char* next = nullptr;
    std::vector<std::string> seen;
    foreach_word(list, word, next) seen.push_back(word);
    EXPECT_EQ(seen, (std::vector<std::string>{"eth0", "eth1"}));

    // The old value proves that a null cursor clears the word, which is what stops a loop like
    // walk's.
    word = "stale";
    EXPECT_EQ(foreach_last(nullptr, &word), nullptr);
    EXPECT_EQ(word, "");
}

struct FieldCase {
    const char* entry;
    int n;
    // Tells an empty field from a missing one: "a>" has an empty field 1 but no field 2.
    bool found;
    const char* field;
};

TEST(EntryTest, FieldsFollowStrsep) {
    // Every separator ends a field: empty fields count.
    const FieldCase cases[] = {
        {"br0>eth0>32768", 0, true, "br0"}, {"br0>eth0>32768", 1, true, "eth0"},
        {"br0>eth0>32768", 2, true, "32768"}, {"br0>eth0>32768", 3, false, ""}, {"a<b:c,d", 3, true, "d"},
        {"a>>b", 1, true, ""}, {"a>>b", 2, true, "b"}, {"a>", 1, true, ""}, {"a>", 2, false, ""},
        {">a", 0, true, ""}, {"plain", 0, true, "plain"}, {"plain", 1, false, ""}, {"", 0, false, ""},
        {"a>b", -1, false, ""}, {"a b>c", 0, true, "a b"},  // blanks are not field separators
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " #" + std::to_string(c.n));
        // Preset so that a miss which left the field untouched would fail.
        std::string field = "stale";
        EXPECT_EQ(getentrybyidx(&field, c.entry, c.n), c.found);
        EXPECT_EQ(field, c.field);
    }
}

TEST(EntryTest, CallerSeparatorsAndNullField) {
    std::string field;
    // The caller's set replaces the usual separators, so '>' stays inside the second field.
    EXPECT_TRUE(getentrybyidx_d(&field, "1.2.3.4/24>x", 1, "/"));
    EXPECT_EQ(field, "24>x");
    // With no separators the whole text is field 0 and there is no field 1.
    EXPECT_FALSE(getentrybyidx_d(&field, "a>b", 1, ""));
    EXPECT_TRUE(getentrybyidx_d(&field, "a>b", 0, ""));
    EXPECT_EQ(field, "a>b");
    // A null field just asks whether the index exists.
    EXPECT_TRUE(getentrybyidx(nullptr, "a:b", 1));
    EXPECT_FALSE(getentrybyidx(nullptr, "a:b", 2));
}

TEST(TextTest, Strspcattach) {
    std::string list;
    strspcattach(&list, "eth0");
    EXPECT_EQ(list, "eth0");
    strspcattach(&list, "");
    EXPECT_EQ(list, "eth0");
    strspcattach(&list, "wlan0");
    EXPECT_EQ(list, "eth0 wlan0");
}

TEST(TextTest, PrefixAndSuffix) {
    EXPECT_TRUE(endswith("a.startup", ".startup"));
    EXPECT_TRUE(endswith(".startup", ".startup"));
    EXPECT_TRUE(endswith("x", ""));
    EXPECT_FALSE(endswith("startup", ".startup"));
    EXPECT_FALSE(endswith("a.startup~", ".startup"));
    EXPECT_TRUE(startswith("wlan0.1", "wlan"));
    EXPECT_TRUE(startswith("", ""));
    EXPECT_FALSE(startswith("wl", "wlan"));
}

TEST(TextTest, Chomp) {
    // Line ends go repeatedly, but a '\r' goes only together with a following '\n'.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"abc\n", "abc"},
        {"abc\r\n", "abc"},
        {"abc\n\n\r\n", "abc"},
        {"abc\r", "abc\r"},
        {"a\nb\n", "a\nb"},
        {"\n", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        chomp(&text);
        EXPECT_EQ(text, out) << testing::PrintToString(std::string(in));
    }
}

TEST(TextTest, SprintfAndLogSafe) {
    EXPECT_EQ(kx_sprintf("%s_%d", "wlan0", 3), "wlan0_3");
    std::string big(5000, 'x');
    EXPECT_EQ(kx_sprintf("<%s>", big.c_str()), "<" + big + ">");
    // kx_snprintf cuts and always ends the text.
    char small[6];
    // The result is the full length, 7, though only five characters and the terminator fit.
    EXPECT_EQ(kx_snprintf(small, sizeof small, "%s", "wlan0.1"), 7);
    EXPECT_STREQ(small, "wlan0");

    EXPECT_EQ(log_safe("eth0"), "eth0");
    // Escapes are three octal digits: newline is 10, so 012. The backslash is escaped too, keeping
    // real escapes distinct from literal text.
    EXPECT_EQ(log_safe("a\nb\\"), "a\\012b\\134");
    // The limit counts kept characters; the dots come on top.
    EXPECT_EQ(log_safe(std::string(100, 'y'), 8), "yyyyyyyy...");
}

}  // namespace
