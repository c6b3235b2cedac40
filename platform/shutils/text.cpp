// Word lists, entry fields and small string helpers.
//
// Store lists hold entries separated by blanks; an entry holds fields
// separated by one of "><:,".  Word walks skip runs of separators; field
// access does not (an empty field is a field), which is what the web
// interface writes for a field left blank.
#include "shutils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// strchr also finds the terminating NUL of the separator string, so without the first test a word
// walk would take the end of the text for a separator and run past it.
bool is_sep(char c, const char* separators) { return c != '\0' && std::strchr(separators, c) != nullptr; }

// Takes the word that starts at or after p; returns the position after it.
const char* take_word(const char* p, std::string* word, const char* separators) {
    // The word is emptied before the cursor is looked at, so a null cursor or the end of the list
    // leaves an empty word, the signal split_words stops on.
    word->clear();
    if (!p) return nullptr;
    if (!separators) separators = " \t\n";
    while (is_sep(*p, separators)) p++;
    const char* start = p;
    while (*p && !is_sep(*p, separators)) p++;
    word->assign(start, static_cast<size_t>(p - start));
    return p;
}

}  // namespace

// Starts a walk: "  a b" gives "a" and a pointer to the blank after it, ready for foreach_last.
// The pointer leads into the list's own text, so the list must not change during the walk, and the
// word must not be the list itself.
const char* foreach_first(const std::string& list, std::string* word, const char* separators) {
    return take_word(list.c_str(), word, separators);
}

const char* foreach_last(const char* cursor, std::string* word, const char* separators) {
    return take_word(cursor, word, separators);
}

std::vector<std::string> split_words(const std::string& list, const char* separators) {
    std::vector<std::string> words;
    std::string word;
    for (const char* next = foreach_first(list, &word, separators); !word.empty();
         next = foreach_last(next, &word, separators))
        words.push_back(word);
    return words;
}

// Cuts at each separator: "a,,b" at ',' gives "a", "" and "b", and an empty entry gives one empty
// field.
std::vector<std::string> split_fields(const std::string& entry, char separator) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (true) {
        size_t end = entry.find(separator, pos);
        fields.push_back(entry.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return fields;
        pos = end + 1;
    }
}

// Fields count from 0. In "a<b>", split at '<' and '>', field 1 is "b", field 2 is empty but
// present, and field 3 returns false; an empty entry has no field at all. A null field just asks
// whether the field is there. The field must not be the entry itself, which would be emptied
// before it is read.
bool getentrybyidx_d(std::string* field, const std::string& entry, int n, const char* separators) {
    std::string scratch;
    if (!field) field = &scratch;
    field->clear();
    if (n < 0 || entry.empty()) return false;
    if (!separators) separators = "";
    size_t start = 0;
    for (int i = 0;; i++) {
        size_t end = start;
        while (end < entry.size() && !is_sep(entry[end], separators)) end++;
        if (i == n) {
            field->assign(entry, start, end - start);
            return true;
        }
        if (end >= entry.size()) return false;
        start = end + 1;
    }
}

bool getentrybyidx(std::string* field, const std::string& entry, int n) {
    return getentrybyidx_d(field, entry, n, "><:,");
}

void strspcattach(std::string* list, const std::string& word) {
    if (!list || word.empty()) return;
    if (!list->empty()) list->push_back(' ');
    list->append(word);
}

bool endswith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction below is unsigned and would wrap for a
    // suffix longer than the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startswith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void chomp(std::string* text) {
    if (!text) return;
    while (!text->empty() && text->back() == '\n') {
        text->pop_back();
        if (!text->empty() && text->back() == '\r') text->pop_back();
    }
}

std::string log_safe(const std::string& text, size_t max) {
    std::string out;
    for (unsigned char c : text) {
        // The length is tested before a character is added, so the last escape may pass max: with
        // max 4, "abc\n" still becomes "abc\012", and a further character adds "...".
        if (out.size() >= max) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    return out;
}

std::string kx_vsprintf(const char* fmt, va_list ap) { return sys_vformat(fmt, ap); }

std::string kx_sprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = kx_vsprintf(fmt, ap);
    va_end(ap);
    return out;
}

int kx_snprintf(char* buf, size_t size, const char* fmt, ...) {
    if (!buf || size == 0) return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    // A failed format may leave the buffer unset, so it is made an empty string. Otherwise n is
    // the length of the whole text, and n >= size means it was cut.
    if (n < 0) buf[0] = '\0';
    return n;
}

void* kx_malloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) kx_loginfo("service", "out of memory: %zu bytes\n", size);
    return p;
}

bool is_one_line(const std::string& value) {
    // The length 3 is given so that the NUL becomes part of the searched set; as a plain C string
    // the set would end before it.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool valid_hex(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

bool valid_decimal(const std::string& text, long min, long max) {
    size_t i = 0;
    if (!text.empty() && text[0] == '-' && min < 0) i = 1;
    // At most 18 digits always fit a long long, so strtoll below cannot overflow. This line also
    // refuses an empty text and a lone "-".
    if (i == text.size() || text.size() - i > 18) return false;
    for (size_t j = i; j < text.size(); j++)
        if (text[j] < '0' || text[j] > '9') return false;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v >= min && v <= max;
}

bool decimal_value(const std::string& text, long min, long max, long* value) {
    if (!valid_decimal(text, min, max)) return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

bool valid_kernel_word(const std::string& word, size_t max) {
    if (word.empty() || word.size() > max || word[0] == '-') return false;
    for (unsigned char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}
