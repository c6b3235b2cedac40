// The persistent image: encoding, checking and the atomic write (layout in
// nvram_image.h).
#include "nvram_image.h"

#include "nvram.h"
#include "store_internal.h"
#include "sys.h"

#include <zlib.h>

#include <algorithm>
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

bool nvram_image_decode(const std::string& data, std::vector<std::pair<std::string, std::string>>* entries,
    std::string* why, std::vector<std::string>* skipped) {
    if (entries) entries->clear();
    if (skipped) skipped->clear();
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
    if (entries) entries->reserve(count);
    std::vector<std::string> left_out;
    size_t off = kHeader;
    for (uint32_t i = 0; i < count; i++) {
        if (end - off < 8) return fail(why, "truncated entry");
        uint64_t klen = get32(data, off), vlen = get32(data, off + 4);
        off += 8;
        if (klen + vlen > end - off) return fail(why, "truncated entry");
        std::string key = data.substr(off, static_cast<size_t>(klen));
        size_t voff = off + static_cast<size_t>(klen);
        off += static_cast<size_t>(klen + vlen);
        if (!store_key_storable(key) || data.find('\0', voff) < off) return fail(why, "bad entry");
        // A key an earlier store took, that this one refuses: the entry is
        // left out, the rest of the image stays good.
        if (!nvram_valid_key(key)) {
            left_out.push_back(std::move(key));
            continue;
        }
        if (entries) entries->emplace_back(std::move(key), data.substr(voff, static_cast<size_t>(vlen)));
    }
    if (off != end) {
        if (entries) entries->clear();
        return fail(why, "trailing bytes in the entry area");
    }
    if (skipped) *skipped = std::move(left_out);
    return true;
}

namespace {

// Reads at most limit + 1 bytes of an open file, so a file that grows
// while it is read is still seen as too large.
bool read_bounded(int fd, size_t expect, size_t limit, std::string* out) {
    out->clear();
    out->resize(std::min(expect, limit) + 1);
    size_t got = 0;
    for (;;) {
        if (got == out->size()) {
            if (out->size() > limit) break;
            out->resize(std::min(out->size() * 2, limit + 1));
        }
        long n = sys_read(fd, &(*out)[got], out->size() - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out->resize(got);
    return true;
}

std::string size_text(unsigned long long bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

ImageLoad nvram_image_load(const std::string& path, std::string* data,
    std::vector<std::pair<std::string, std::string>>* entries, std::vector<std::string>* skipped,
    std::string* why) {
    std::string local;
    std::string& bytes = data ? *data : local;
    bytes.clear();
    if (entries) entries->clear();
    struct stat st;
    if (sys_stat(path, &st) != 0) {
        *why = strerror(errno);
        return errno == ENOENT ? ImageLoad::missing : ImageLoad::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return ImageLoad::refused;
    }
    if (static_cast<unsigned long long>(st.st_size) > NVRAM_IMAGE_MAX) {
        *why = size_text(static_cast<unsigned long long>(st.st_size)) + ", larger than a store can be (" +
               size_text(NVRAM_IMAGE_MAX) + ")";
        return ImageLoad::refused;
    }
    UniqueFd fd(sys_open(path, O_RDONLY | O_CLOEXEC));
    if (!fd || !read_bounded(fd.get(), static_cast<size_t>(st.st_size), NVRAM_IMAGE_MAX, &bytes)) {
        *why = strerror(errno);
        bytes.clear();
        return ImageLoad::unreadable;
    }
    if (bytes.size() > NVRAM_IMAGE_MAX) {
        *why = "larger than a store can be (" + size_text(NVRAM_IMAGE_MAX) + ")";
        bytes.clear();
        return ImageLoad::refused;
    }
    if (!nvram_image_decode(bytes, entries, why, skipped)) return ImageLoad::refused;
    return ImageLoad::ok;
}

namespace {

// Writes data whole into the temporary file beside path: its name, or ""
// after a log line.
std::string write_temporary(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    {
        UniqueFd fd(sys_open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            image_error("create", tmp);
            return "";
        }
        if (sys_write_fd(fd.get(), data) != 0 || sys_fsync(fd.get()) != 0 || sys_close(fd.release()) != 0) {
            image_error("write", tmp);
            sys_unlink(tmp);
            return "";
        }
    }
    return tmp;
}

// Gives the image at path the second name prev (replacing an older one),
// without writing its bytes again: 0, or -1 with a log line.
int keep_as(const std::string& path, const std::string& prev) {
    std::string tmp = prev + ".tmp";
    sys_unlink(tmp);
    if (sys_link(path, tmp) != 0) return image_error("link", tmp);
    if (sys_rename(tmp, prev) != 0) {
        image_error("rename to", prev);
        sys_unlink(tmp);
        return -1;
    }
    return 0;
}

}  // namespace

int nvram_image_write(const std::string& path, const std::string& data) {
    std::string dir = folder_of(path);
    if (sys_mkdir_p(dir, 0755) != 0 && errno != EEXIST) return image_error("create", dir);
    UniqueFd dfd(sys_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dfd) return image_error("open", dir);
    // Commits of several processes take turns on the one temporary file;
    // the lock goes with the descriptor, also when a committer is killed.
    if (sys_flock(dfd.get(), LOCK_EX) != 0) return image_error("lock", dir);
    // The image this one replaces, kept when it checks out.
    std::string old, why;
    bool keep = nvram_image_load(path, &old, nullptr, nullptr, &why) == ImageLoad::ok && old != data;
    std::string tmp = write_temporary(path, data);
    if (tmp.empty()) return -1;
    // The old image gets its second name before the new one takes its
    // place: a cut in between leaves the old image under both names, never
    // no image at all; its bytes are not written again.
    if (keep && keep_as(path, path + ".prev") != 0)
        store_log("commit: the image it replaced is not kept as " + path + ".prev");
    if (sys_rename(tmp, path) != 0) {
        image_error("rename to", path);
        sys_unlink(tmp);
        return -1;
    }
    if (sys_fsync(dfd.get()) != 0) return image_error("sync", dir);
    return 0;
}

namespace {

// Moves a refused image aside (the newest refused one is kept), under the
// lock of the commits, and only when it is still the file that was read.
// The text for the log line.
std::string keep_refused(const std::string& path, const struct stat& seen) {
    std::string dir = folder_of(path);
    UniqueFd dfd(sys_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dfd || sys_flock_wait(dfd.get(), 5000) != 0)
        return std::string("not kept aside: ") + strerror(errno);
    struct stat now;
    if (sys_stat(path, &now) != 0 || now.st_ino != seen.st_ino || now.st_dev != seen.st_dev)
        return "replaced by a commit meanwhile";
    if (sys_rename(path, NVRAM_REFUSED_IMAGE_PATH) != 0)
        return std::string("not kept aside as " NVRAM_REFUSED_IMAGE_PATH ": ") + strerror(errno);
    sys_fsync(dfd.get());
    return "kept as " NVRAM_REFUSED_IMAGE_PATH;
}

void log_skipped(const std::string& what, const std::vector<std::string>& keys) {
    constexpr size_t kNamed = 16;
    for (size_t i = 0; i < keys.size() && i < kNamed; i++)
        store_log(
            what + ": left out the key \"" + store_shown(keys[i]) + "\" (it holds a control character)");
    if (keys.size() > kNamed)
        store_log(what + ": left out " + std::to_string(keys.size() - kNamed) + " more such keys");
}

}  // namespace

std::string nvram_image_for_fill(std::vector<std::pair<std::string, std::string>>* entries) {
    const std::string image = NVRAM_IMAGE_PATH, prev = NVRAM_PREV_IMAGE_PATH;
    std::vector<std::string> skipped;
    std::string why;
    struct stat seen {};
    bool stat_ok = sys_stat(image, &seen) == 0;
    ImageLoad first = nvram_image_load(image, nullptr, entries, &skipped, &why);
    if (first == ImageLoad::ok) {
        log_skipped("image " + image, skipped);
        return "image";
    }
    std::string what;
    if (first == ImageLoad::missing) {
        what = "image " + image + " missing";
    } else if (first == ImageLoad::refused) {
        what = "image " + image + " refused (" + why + "), " +
               (stat_ok ? keep_refused(image, seen) : std::string("not kept aside"));
    } else {
        what = "image " + image + " cannot be read (" + why + ")";
    }
    ImageLoad second = nvram_image_load(prev, nullptr, entries, &skipped, &why);
    if (second == ImageLoad::ok) {
        store_log(what + "; filled from the previous image " + prev);
        log_skipped("image " + prev, skipped);
        return "previous image";
    }
    entries->clear();
    // A first boot: neither image exists yet.
    if (first == ImageLoad::missing && second == ImageLoad::missing) return "defaults";
    if (second == ImageLoad::missing)
        store_log(what + "; no previous image; filled from the factory defaults");
    else
        store_log(what + "; previous image " + prev + " not usable (" + why +
                  "); filled from the factory defaults");
    return "defaults";
}
