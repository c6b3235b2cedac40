// Pure parts of the seam: router paths to folder paths, and the byte-safe
// JSON strings of the trace.
#include "inprocess.h"
#include "sys_mode.h"

#include <unistd.h>

using SimTest = testkit::InProcessSim;

using nlohmann::json;

// ---------------------------------------------------------------- paths

class PathTest : public SimTest {};

TEST_F(PathTest, MapsLexically) {
    struct Case {
        const char* router;
        const char* host;  // below the folder; nullptr: taken as it is
    } cases[] = {
        {"/tmp/.ipt", "/tmp/.ipt"},
        {"/", ""},
        {"//tmp///a//", "/tmp/a"},
        {"/tmp/./a/./b", "/tmp/a/b"},
        {"/tmp/a/../b", "/tmp/b"},
        {"/..", ""},
        {"/../../../etc/passwd", "/etc/passwd"},
        {"/tmp/../../../../x/../y", "/y"},
        // The simulated router's current folder is its root.
        {"relative/file", "/relative/file"},
        {"../x", "/x"},
        {"", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.router);
        std::string want = c.host ? root_ + c.host : std::string(c.router);
        EXPECT_EQ(sys_path(c.router), want);
    }
}

TEST_F(PathTest, LinksStayInsideTheFolder) {
    ASSERT_EQ(sys_mkdir_p("/etc", 0755), 0);
    ASSERT_EQ(sys_mkdir_p("/tmp/deep/er", 0755), 0);
    ASSERT_EQ(sys_symlink("/etc", "/tmp/abs"), 0);
    ASSERT_EQ(sys_symlink("../../../../../../etc", "/tmp/deep/er/rel"), 0);
    ASSERT_EQ(sys_symlink("/tmp/loop", "/tmp/loop"), 0);

    EXPECT_EQ(sys_path("/tmp/abs/passwd"), root_ + "/etc/passwd");
    EXPECT_EQ(sys_path("/tmp/deep/er/rel/passwd"), root_ + "/etc/passwd");
    EXPECT_EQ(sys_path("/tmp/abs/../x"), root_ + "/x");

    ASSERT_EQ(sys_write_file("/tmp/abs/passwd", "root:x:0:0\n"), 0);
    EXPECT_EQ(get("/etc/passwd"), "root:x:0:0\n");

    // The link itself, for the calls that do not follow it.
    std::string target;
    ASSERT_TRUE(sys_readlink("/tmp/abs", &target));
    EXPECT_EQ(target, "/etc");
    struct stat st;
    ASSERT_EQ(sys_lstat("/tmp/abs", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(sys_stat("/tmp/abs", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A loop ends like ELOOP would: the call fails, nothing escapes.
    std::string data;
    EXPECT_FALSE(sys_read_file("/tmp/loop", &data));
    EXPECT_EQ(sys_unlink("/tmp/abs"), 0);
    EXPECT_TRUE(sys_exists("/etc/passwd"));
}

TEST(PathLive, IsIdentity) {
    sys_select("");
    EXPECT_FALSE(sys_simulated());
    EXPECT_EQ(sys_path("/tmp/../x"), "/tmp/../x");
    EXPECT_EQ(sys_sim_root(), "");
}

// ---------------------------------------------------------------- JSON

namespace {

std::string utf8_of(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Through the quoted literal, a JSON parser, and back to bytes.
std::string round_trip(const std::string& bytes) {
    json j = json::parse(json_quote(bytes));
    return json_bytes_decode(j.get<std::string>());
}

}  // namespace

TEST(JsonBytes, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b <= 255; b++) {
        std::string one(1, static_cast<char>(b));
        all += one;
        EXPECT_EQ(round_trip(one), one) << "byte " << b;
        if (b >= 0x80) EXPECT_EQ(json_bytes_encode(one), utf8_of(0x10FF00 + static_cast<unsigned>(b)));
        else EXPECT_EQ(json_bytes_encode(one), one);
    }
    EXPECT_EQ(round_trip(all), all);
    EXPECT_EQ(round_trip(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(JsonBytes, Utf8TextIsKept) {
    for (const char* text : {"plain", "caf\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80",
             "\xf4\x8f\xbd\xbf" /* U+10FF7F, just below the byte range */}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_bytes_encode(text), text);
        EXPECT_EQ(json::parse(json_quote(text)).get<std::string>(), text);
        EXPECT_EQ(round_trip(text), text);
    }
}

TEST(JsonBytes, MalformedUtf8IsCarriedByteByByte) {
    struct Case {
        std::string bytes;
    } cases[] = {
        {"\xc0\xaf"},          // overlong "/"
        {"\xe0\x80\xaf"},      // overlong
        {"\xed\xa0\x80"},      // surrogate
        {"\xf4\x90\x80\x80"},  // above U+10FFFF
        {"\xc3"},              // cut short
        {"ab\xe2\x82"},        // cut short at the end
        {"\xff\xfe"},
    };
    for (auto& c : cases) {
        std::string want;
        for (unsigned char b : c.bytes)
            want += b < 0x80 ? std::string(1, static_cast<char>(b)) : utf8_of(0x10FF00 + b);
        EXPECT_EQ(json_bytes_encode(c.bytes), want);
        EXPECT_EQ(round_trip(c.bytes), c.bytes);
    }
}

TEST(JsonBytes, CharactersOfTheByteRangeAreCarriedAsBytes) {
    // A genuine U+10FF80..U+10FFFF would decode as a byte: it is written as
    // its four UTF-8 bytes instead, so the mapping stays one to one.
    for (unsigned cp : {0x10FF80u, 0x10FFC1u, 0x10FFFFu}) {
        std::string ch = utf8_of(cp);
        std::string want;
        for (unsigned char b : ch) want += utf8_of(0x10FF00 + b);
        EXPECT_EQ(json_bytes_encode(ch), want);
        EXPECT_EQ(round_trip(ch), ch);
        EXPECT_EQ(json_bytes_decode(ch), std::string(1, static_cast<char>(cp - 0x10FF00)));
    }
}

TEST(JsonQuote, EscapesLikeAJsonWriter) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"/ \x7f", "\"/ \x7f\""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(json_quote(c.in), c.out);
        EXPECT_EQ(json(c.in).dump(), c.out);
    }
}
