// Build-time generator of the factory table: reads defaults.txt (format at
// the top of that file) and writes a C++ source holding the entries as
// constant data, so that the program pays nothing for the table until
// load_defaults() is called.
//
//   nvram_gen_defaults defaults.txt factory_table.cpp
//
// Any error in the data file stops the build with "file:line: reason".
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    std::string value;
};

bool read_all(const char* path, std::string* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Decodes the escapes of a value; false on an unknown sequence.
bool unescape(const std::string& in, std::string* out) {
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case '\\':
            out->push_back('\\');
            break;
        default:
            return false;
        }
    }
    return true;
}

// A C++ string literal of arbitrary bytes; octal escapes are used for
// anything unusual since they never swallow the following character.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    out += "\"";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s defaults.txt output.cpp\n", argv[0]);
        return 2;
    }
    std::string text;
    if (!read_all(argv[1], &text)) {
        perror(argv[1]);
        return 1;
    }
    std::vector<Entry> entries;
    std::set<std::string> seen;
    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        lineno++;
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const char* why) {
            fprintf(stderr, "%s:%d: %s\n", argv[1], lineno, why);
            return 1;
        };
        if (line.find('\0') != std::string::npos) return fail("NUL byte");
        if (line.back() == '\r') return fail("carriage return at the end of the line");
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("no \"=\" in the entry");
        Entry e;
        e.name = line.substr(0, eq);
        if (e.name.empty()) return fail("empty key");
        if (e.name.find_first_of(" \t") != std::string::npos) return fail("blank in the key");
        if (!unescape(line.substr(eq + 1), &e.value)) return fail("unknown escape in the value");
        if (!seen.insert(e.name).second) return fail("key given twice");
        entries.push_back(std::move(e));
    }

    std::string out;
    out += "// Generated from defaults.txt by gen_defaults.cpp; edit the data file.\n";
    out += "#include \"factory_table.h\"\n\n";
    out += "const FactoryEntry nvram_factory_table[] = {\n";
    for (auto& e : entries) out += "    {" + literal(e.name) + ", " + literal(e.value) + "},\n";
    if (entries.empty()) out += "    {nullptr, nullptr},\n";
    out += "};\n";
    out += "const unsigned nvram_factory_count = " + std::to_string(entries.size()) + ";\n";

    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        perror(tmp.c_str());
        return 1;
    }
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), argv[2]) != 0) {
        perror(argv[2]);
        remove(tmp.c_str());
        return 1;
    }
    return 0;
}
