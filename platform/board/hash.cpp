// Short printable hashes of texts and files: 64-bit FNV-1a, written as 16
// lower-case hex digits.  The hashes fingerprint hardware lists (driver
// detection), so they only need to be stable, not secret.
#include "board.h"

#include <cstdio>

#include "sys.h"

namespace {

std::string fnv1a64(const std::string& data) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    char out[17];
    snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace

std::string hash_string(const std::string& text) { return fnv1a64(text); }

std::string hash_file_string(const std::string& path) {
    std::string data;
    if (path.empty() || !sys_read_file(path, &data)) return "";
    return fnv1a64(data);
}
