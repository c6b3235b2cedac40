// The calls the program reads, tests and writes the store with, built on
// the engine's primitives (store.cpp), and the factory table.
#include "nvram.h"

#include "factory_table.h"
#include "store_internal.h"
#include "sys.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <new>

namespace {

// atoi without its undefined overflow: leading blanks, a sign, digits;
// clamped to the int range.
int to_int(const std::string& s) {
    errno = 0;
    // strtol stops at the first character that is no digit and gives 0 when there is no number:
    // "12abc" is 12, "abc" and "" are 0. Beyond the range of long it returns the nearest limit, so
    // the tests below still clamp correctly: "3000000000" ends as INT_MAX.
    long v = strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Logs the key alone; the refused value stays out of the log.
void refused(const std::string& key) {
    store_log("refused to set a bad key or value (key \"" + store_shown(key) + "\")");
}

}  // namespace

// ---------------------------------------------------------------- reads

std::string nvram_safe_get(const std::string& key) {
    std::string value;
    // An unset key and a key set to "" look the same from here on; nvram_exists tells them apart.
    if (!store_get(key, &value)) value.clear();
    return value;
}

int nvram_geti(const std::string& key) { return to_int(nvram_safe_get(key)); }

// The default also stands in for a key that is set but empty.
std::string nvram_default_get(const std::string& key, const std::string& def) {
    std::string value = nvram_safe_get(key);
    return value.empty() ? def : value;
}

// The default covers only an unset or empty value. Text without a number is still converted, so
// "abc" gives 0, not def.
int nvram_default_geti(const std::string& key, int def) {
    std::string value = nvram_safe_get(key);
    return value.empty() ? def : to_int(value);
}

// The key is built printf-style: nvram_nget("wlan%d_mode", 0) reads "wlan0_mode". The arguments
// must match the format.
std::string nvram_nget(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = sys_vformat(fmt, ap);
    va_end(ap);
    return nvram_safe_get(key);
}

int nvram_ngeti(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = sys_vformat(fmt, ap);
    va_end(ap);
    return nvram_geti(key);
}

// The interface comes second in the call but first in the key: ("mode", "wlan0") reads
// "wlan0_mode".
std::string nvram_prefix_get(const std::string& name, const std::string& iface) {
    return nvram_safe_get(iface + "_" + name);
}

// True for a key set to "" as well, since only the presence is asked for and no value is fetched.
bool nvram_exists(const std::string& key) { return store_get(key, nullptr); }

// ---------------------------------------------------------------- tests

bool nvram_match(const std::string& key, const std::string& text) { return nvram_safe_get(key) == text; }

// An unset key reads as "", so this is true for it unless text is empty too.
bool nvram_invmatch(const std::string& key, const std::string& text) { return !nvram_match(key, text); }

// Compares text, not numbers: a stored "01" does not match 1, and an unset key does not match 0.
// nvram_default_matchi converts first, so there "01" does match 1.
bool nvram_matchi(const std::string& key, int n) { return nvram_match(key, std::to_string(n)); }

bool nvram_invmatchi(const std::string& key, int n) { return !nvram_matchi(key, n); }

// The text to compare comes before the format because the variadic arguments must be last; a null
// text counts as "".
bool nvram_nmatch(const char* text, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = sys_vformat(fmt, ap);
    va_end(ap);
    return nvram_match(key, text ? text : "");
}

bool nvram_default_match(const std::string& key, const std::string& text, const std::string& def) {
    return nvram_default_get(key, def) == text;
}

bool nvram_default_matchi(const std::string& key, int n, int def) {
    return nvram_default_geti(key, def) == n;
}

// Looks for word as a whole blank-separated item. In "wan lan2" the items span 0 to 3 and 4 to 8,
// so "lan" is not found: the second item has four characters. A word that itself holds a blank can
// never match.
bool nvhas(const std::string& key, const std::string& word) {
    if (word.empty()) return false;
    std::string value = nvram_safe_get(key);
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && is_blank(value[i])) i++;
        size_t start = i;
        while (i < value.size() && !is_blank(value[i])) i++;
        // After trailing blanks the item has length 0, which cannot equal the non-empty word. The
        // length test also keeps a mere prefix from matching.
        if (i - start == word.size() && value.compare(start, word.size(), word) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------- writes

int nvram_set(const std::string& key, const std::string& value) {
    if (!nvram_valid_key(key) || !store_value_valid(value)) {
        refused(key);
        return -1;
    }
    return store_apply({{key, value}}, {});
}

int nvram_seti(const std::string& key, int n) { return nvram_set(key, std::to_string(n)); }

// The value precedes the format, the reverse of nvram_set's key and value.
int nvram_nset(const std::string& value, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = sys_vformat(fmt, ap);
    va_end(ap);
    return nvram_set(key, value);
}

int nvram_nseti(int n, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = sys_vformat(fmt, ap);
    va_end(ap);
    return nvram_seti(key, n);
}

// A bad key fails without a log line, unlike in nvram_set.
int nvram_unset(const std::string& key) {
    if (!nvram_valid_key(key)) return -1;
    return store_apply({}, {key});
}

// A key that is not there counts as success and causes no write.
int nvram_safe_unset(const std::string& key) {
    if (!nvram_exists(key)) return 0;
    return nvram_unset(key);
}

int nvram_set_many(
    const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& unset) {
    // All pairs are checked before the single store_apply, so one bad pair means that none of the
    // call's changes is made.
    for (auto& [k, v] : set)
        if (!nvram_valid_key(k) || !store_value_valid(v)) {
            refused(k);
            return -1;
        }
    return store_apply(set, unset);
}

// ---------------------------------------------------------------- whole store

std::vector<std::pair<std::string, std::string>> nvram_getall() {
    NvramEntries all;
    store_snapshot(&all);
    return all;
}

size_t nvram_size() {
    NvramEntries all;
    store_snapshot(&all);
    size_t size = 0;
    // The 2 stands for the "=" and the line end, the same sum the show command prints: key "a"
    // with value "bc" counts 5.
    for (auto& [k, v] : all) size += k.size() + v.size() + 2;
    return size;
}

// ---------------------------------------------------------------- factory table

std::vector<NvramDefault>* load_defaults() {
    // The caller owns the table and gives it back through free_defaults.
    auto* table = new (std::nothrow) std::vector<NvramDefault>;
    if (!table) return nullptr;
    table->reserve(nvram_factory_count + 1);
    // Bounded by the count, not the array: for an empty defaults.txt the generator still writes
    // one row of null pointers, and the count of 0 keeps it from being read.
    for (unsigned i = 0; i < nvram_factory_count; i++)
        table->push_back({nvram_factory_table[i].name, nvram_factory_table[i].value});
    // An empty closing entry follows the factory ones, so three defaults give a table of size
    // four; the extra place was reserved above.
    table->push_back({});
    return table;
}

void free_defaults(std::vector<NvramDefault>* table) { delete table; }

// ---------------------------------------------------------------- files

int fwritenvram(const std::string& key, FILE* file) {
    if (!file) return -1;
    std::string value = nvram_safe_get(key);
    // An empty value writes nothing and still succeeds. The bytes go out as they are, with no
    // newline added, and the stream stays open for the caller.
    if (!value.empty() && fwrite(value.data(), 1, value.size(), file) != value.size()) return -1;
    return 0;
}

// An unset key gives an empty file, so that no stale content survives.
int write_nvram(const std::string& path, const std::string& key) {
    return sys_write_file(path, nvram_safe_get(key), 0644) < 0 ? -1 : 0;
}

// Same as write_nvram with the arguments the other way round; both are strings, so the compiler
// does not notice a swap.
int nvram2file(const std::string& key, const std::string& path) { return write_nvram(path, key); }
