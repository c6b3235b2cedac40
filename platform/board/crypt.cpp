// The credential hashes: MD5-crypt of a text with a random salt, the check
// of a stored hash before it goes into a passwd line, and the factory
// account of the build.
#include "board.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "sys.h"

// The factory account is a setting of the firmware build (CMake cache
// variables FACTORY_USER_HASH and FACTORY_PASSWD_HASH, passed to this file
// only); see docs/settings.md.
#ifndef FACTORY_USER_HASH
#error "FACTORY_USER_HASH is not set by the build"
#endif
#ifndef FACTORY_PASSWD_HASH
#error "FACTORY_PASSWD_HASH is not set by the build"
#endif

std::string zencrypt(const std::string& text) {
    // "$1$" asks for an MD5-crypt salt of 8 characters, made from random
    // bytes of the seam (so that a simulation run repeats from its seed).
    unsigned char bytes[16];
    if (sys_random(bytes, sizeof bytes) != 0) return "";
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    const char* made =
        crypt_gensalt_rn("$1$", 0, reinterpret_cast<const char*>(bytes), sizeof bytes, salt, sizeof salt);
    explicit_bzero(bytes, sizeof bytes);
    if (!made) return "";
    // struct crypt_data is large (tens of kilobytes): keep it off the stack.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(text.c_str(), salt, data.get(), sizeof *data);
    // A failure is NULL or a text starting with "*" (never a valid hash).
    if (!hash || hash[0] != '$') return "";
    std::string out = hash;
    explicit_bzero(data.get(), sizeof *data);
    return out;
}

namespace {

bool crypt_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

}  // namespace

bool valid_crypt_hash(const std::string& hash) {
    // "$id$" then fields of the crypt alphabet separated by "$"; "=" and ","
    // appear in parameter fields ("rounds=5000").  The last field (the hash
    // proper) must not be empty.  Nothing else: a ":" would start a new
    // passwd field, a line break a new account.
    if (hash.size() < 4 || hash.size() > 256 || hash[0] != '$') return false;
    size_t i = 1;
    size_t id_len = 0;
    while (i < hash.size() && ((hash[i] >= 'a' && hash[i] <= 'z') || (hash[i] >= '0' && hash[i] <= '9'))) {
        i++;
        id_len++;
    }
    if (id_len == 0 || i >= hash.size() || hash[i] != '$') return false;
    int fields = 0;
    size_t field_len = 0;
    for (i++; i < hash.size(); i++) {
        char c = hash[i];
        if (c == '$') {
            fields++;
            field_len = 0;
        } else if (crypt_char(c) || c == '=' || c == ',') {
            field_len++;
        } else {
            return false;
        }
    }
    // At least the salt (or parameter) field and the hash field.
    return fields >= 1 && field_len > 0;
}

const char* factory_user_hash() { return FACTORY_USER_HASH; }
const char* factory_passwd_hash() { return FACTORY_PASSWD_HASH; }
