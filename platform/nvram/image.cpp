// The persistent image: encoding, checking and the atomic write (layout in
// nvram_image.h).
#include "nvram_image.h"

#include "nvram.h"
#include "store_internal.h"
#include "sys.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kTrailer = 4;

void put32(std::string* s, uint32_t v) {
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
        static_cast<char>(v >> 24)};
    s->append(b, 4);
}

uint32_t get32(const std::string& s, size_t off) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[off + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int image_error(const std::string& what, const std::string& path) {
    store_log("commit: cannot " + what + " " + path + ": " + strerror(errno));
    return -1;
}

}  // namespace

// zlib's CRC-32 (the IEEE polynomial, reflected, initial value and final
// XOR all ones); crc continues an earlier result, 0 starts one.
uint32_t nvram_crc32(const void* data, size_t len, uint32_t crc) {
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), len));
}

std::string nvram_image_encode(const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t area = 0;
    for (auto& [k, v] : entries) area += 8 + k.size() + v.size();
    std::string out;
    out.reserve(kHeader + area + kTrailer);
    out.append(NVRAM_IMAGE_MAGIC, 4);
    put32(&out, NVRAM_IMAGE_VERSION);
    put32(&out, static_cast<uint32_t>(entries.size()));
    put32(&out, static_cast<uint32_t>(area));
    for (auto& [k, v] : entries) {
        put32(&out, static_cast<uint32_t>(k.size()));
        put32(&out, static_cast<uint32_t>(v.size()));
        out += k;
        out += v;
    }
    put32(&out, nvram_crc32(out.data(), out.size()));
    return out;
}

bool nvram_image_decode(
    const std::string& data, std::vector<std::pair<std::string, std::string>>* entries, std::string* why) {
    entries->clear();
    if (data.size() < kHeader + kTrailer) return fail(why, "too short");
    if (data.compare(0, 4, NVRAM_IMAGE_MAGIC, 4) != 0) return fail(why, "bad magic");
    if (get32(data, 4) != NVRAM_IMAGE_VERSION) return fail(why, "unknown version");
    uint32_t count = get32(data, 8);
    uint64_t area = get32(data, 12);
    if (kHeader + area + kTrailer != data.size()) return fail(why, "size mismatch");
    size_t end = kHeader + static_cast<size_t>(area);
    if (nvram_crc32(data.data(), end) != get32(data, end)) return fail(why, "CRC mismatch");
    // Each entry takes at least 9 bytes; a count above that is a lie.
    if (count > area / 9) return fail(why, "bad entry count");
    entries->reserve(count);
    size_t off = kHeader;
    for (uint32_t i = 0; i < count; i++) {
        if (end - off < 8) return fail(why, "truncated entry");
        uint64_t klen = get32(data, off), vlen = get32(data, off + 4);
        off += 8;
        if (klen + vlen > end - off) return fail(why, "truncated entry");
        std::string key = data.substr(off, static_cast<size_t>(klen));
        std::string value = data.substr(off + static_cast<size_t>(klen), static_cast<size_t>(vlen));
        off += static_cast<size_t>(klen + vlen);
        if (!nvram_valid_key(key) || !store_value_valid(value)) return fail(why, "bad entry");
        entries->emplace_back(std::move(key), std::move(value));
    }
    if (off != end) return fail(why, "trailing bytes in the entry area");
    return true;
}

int nvram_image_write(const std::string& path, const std::string& data) {
    std::string dir = folder_of(path);
    if (sys_mkdir_p(dir, 0755) != 0 && errno != EEXIST) return image_error("create", dir);
    UniqueFd dfd(sys_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dfd) return image_error("open", dir);
    // Commits of several processes take turns on the one temporary file;
    // the lock goes with the descriptor, also when a committer is killed.
    if (sys_flock(dfd.get(), LOCK_EX) != 0) return image_error("lock", dir);
    std::string tmp = path + ".tmp";
    {
        UniqueFd fd(sys_open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return image_error("create", tmp);
        if (sys_write_fd(fd.get(), data) != 0 || sys_fsync(fd.get()) != 0) {
            image_error("write", tmp);
            sys_unlink(tmp);
            return -1;
        }
        if (sys_close(fd.release()) != 0) {
            image_error("write", tmp);
            sys_unlink(tmp);
            return -1;
        }
    }
    if (sys_rename(tmp, path) != 0) {
        image_error("rename to", path);
        sys_unlink(tmp);
        return -1;
    }
    if (sys_fsync(dfd.get()) != 0) return image_error("sync", dir);
    return 0;
}
