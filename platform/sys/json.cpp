// JSON text for the trace: arbitrary bytes carried in JSON strings, and the
// builder of one trace line.
#include "sys_backend.h"

namespace {

// Code points U+10FF80..U+10FFFF stand for the raw bytes 0x80..0xFF.
constexpr unsigned kByteBase = 0x10FF00;

// Writes a code point as one to four bytes, the lead byte first and then six bits per byte.
// U+10FF80 becomes F4 8F BE 80.
void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ASCII stays as it is; a higher byte becomes a four-byte character, for example 0xC3 becomes
// U+10FFC3, written F4 8F BF 83.
void put_byte(std::string& out, unsigned char b) {
    if (b < 0x80) out += static_cast<char>(b);
    else put_utf8(out, kByteBase + b);
}

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when there is none; the
// code point goes to *cp.
size_t utf8_seq(const std::string& s, size_t i, unsigned* cp) {
    // Past the end this gives 0x100, which fails each range test below, so a sequence cut off by
    // the end of the string is refused without a length check of its own.
    auto at = [&](size_t k) -> unsigned { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100; };
    auto cont = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
    unsigned c = at(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(at(i + 1))) return 0;
        *cp = ((c & 0x1F) << 6) | (at(i + 1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = at(i + 1);
        // The second byte has narrower limits after some lead bytes. E0 80 80 would be an overlong
        // form of NUL, and ED A0 80 would be the surrogate U+D800.
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : 0xBF;
        if (c1 < lo || c1 > hi || !cont(at(i + 2))) return 0;
        *cp = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (at(i + 2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = at(i + 1);
        // The same for four bytes: after F0 a second byte below 90 would be overlong, and after F4
        // one above 8F would pass U+10FFFF.
        unsigned lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
        if (c1 < lo || c1 > hi || !cont(at(i + 2)) || !cont(at(i + 3))) return 0;
        *cp = ((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

// Makes valid UTF-8 from arbitrary bytes, and json_bytes_decode reverses it exactly. Well-formed
// text passes unchanged, so "é" (C3 A9) stays two bytes, while a lone C3 grows to four.
std::string json_bytes_encode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned cp = 0;
        size_t n = utf8_seq(bytes, i, &cp);
        if (n == 0) {
            put_byte(out, static_cast<unsigned char>(bytes[i]));
            i++;
        } else if (cp >= kByteBase + 0x80) {
            // A genuine character of the byte range is carried byte by byte,
            // so that decoding gives back exactly these bytes.
            for (size_t k = 0; k < n; k++) put_byte(out, static_cast<unsigned char>(bytes[i + k]));
            i += n;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

// Characters of the byte range turn back into single bytes and other characters are copied.
// Malformed input is no error: a byte that starts no sequence is copied as it is.
std::string json_bytes_decode(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned cp = 0;
        size_t n = utf8_seq(utf8, i, &cp);
        if (n == 0) {
            out += utf8[i];
            i++;
        } else if (cp >= kByteBase + 0x80) {
            out += static_cast<char>(cp - kByteBase);
            i += n;
        } else {
            out.append(utf8, i, n);
            i += n;
        }
    }
    return out;
}

std::string json_quote(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text = json_bytes_encode(bytes);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        // The byte must be unsigned here: with a signed char the UTF-8 bytes from 0x80 up would be
        // negative, fall below 0x20 and be written as control characters.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

namespace sysimpl {

// Opens the object and leaves it open; "op" is always the first member, which is why key() can put
// a comma before each later one without a test.
JsonLine::JsonLine(const char* op) {
    s_ = "{\"op\":";
    s_ += json_quote(op);
}

void JsonLine::key(const char* k) {
    s_ += ',';
    s_ += json_quote(k);
    s_ += ':';
}

JsonLine& JsonLine::str(const char* k, const std::string& value) {
    key(k);
    s_ += json_quote(value);
    return *this;
}

JsonLine& JsonLine::num(const char* k, long long value) {
    key(k);
    s_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(const char* k, bool value) {
    key(k);
    s_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::strs(const char* k, const std::vector<std::string>& values) {
    key(k);
    s_ += '[';
    for (size_t i = 0; i < values.size(); i++) {
        if (i) s_ += ',';
        s_ += json_quote(values[i]);
    }
    s_ += ']';
    return *this;
}

// The value goes in unquoted and unchecked, so it must already be one complete JSON value, or the
// whole line is broken.
JsonLine& JsonLine::raw(const char* k, const std::string& json) {
    key(k);
    s_ += json;
    return *this;
}

// Closes the object at the first call and returns the same text at later ones. A member added
// after that would land behind the closing brace, so add the members first. The reference lives as
// long as the builder.
const std::string& JsonLine::text() {
    if (!closed_) {
        s_ += '}';
        closed_ = true;
    }
    return s_;
}

}  // namespace sysimpl
