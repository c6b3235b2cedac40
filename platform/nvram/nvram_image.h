// The persistent image of the store: one file written whole by
// nvram_commit() and read when the live store is filled after boot.
//
// Layout (integers are unsigned 32-bit, little-endian):
//
//   offset  size  field
//   0       4     magic "KXNV"
//   4       4     format version (1)
//   8       4     number of entries
//   12      4     length L of the entry area in bytes
//   16      L     entries, sorted by key: key length, value length, the key
//                 bytes, the value bytes (no terminators)
//   16+L    4     CRC-32 (IEEE 802.3, as zlib's crc32) of bytes 0 .. 16+L-1
//
// A reader takes the image only when the magic, the version, the sizes, the
// CRC and every entry check out; anything else is rejected whole.  The one
// exception: an entry whose key holds a control character (keys an earlier
// store took) is left out, so that such an image stays readable.  An image
// is never larger than NVRAM_IMAGE_MAX, the map size of the live store (an
// image takes less room than the store it was taken from): a larger file is
// refused without being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define NVRAM_IMAGE_MAGIC "KXNV"
#define NVRAM_IMAGE_VERSION 1u
#define NVRAM_IMAGE_MAX (size_t(64) << 20)

uint32_t nvram_crc32(const void* data, size_t len, uint32_t crc = 0);

std::string nvram_image_encode(const std::vector<std::pair<std::string, std::string>>& entries);
// False (and *why, when not null) for an image that does not check out.
// entries may be null (only the check); the keys of entries left out go
// into *skipped when that is not null.
bool nvram_image_decode(const std::string& data, std::vector<std::pair<std::string, std::string>>* entries,
    std::string* why, std::vector<std::string>* skipped = nullptr);

enum class ImageLoad {
    ok,          // read and checked out
    missing,     // no file at the path
    refused,     // a file that does not check out (or too large to be one)
    unreadable,  // it could not be read (*why says why)
};
// Reads the image at a router path: stat first, a file larger than
// NVRAM_IMAGE_MAX is refused unread, the rest is read with a bounded read
// and checked.  *data (when not null) gets the bytes, *entries (when not
// null) the entries; *why says what is wrong for any result but ok.
ImageLoad nvram_image_load(const std::string& path, std::string* data,
    std::vector<std::pair<std::string, std::string>>* entries, std::vector<std::string>* skipped,
    std::string* why);

// Writes data to the router path atomically: a temporary file in the same
// folder, fsync, rename, fsync of the folder; concurrent writers take turns.
// The image it replaces is kept as path ".prev" when it checks out (and
// differs from data); a failure to keep it is logged and does not fail the
// write.  0, or -1 with a log line.
int nvram_image_write(const std::string& path, const std::string& data);

// The entries a fresh live store is filled with: the image, else (missing
// or refused; a refused image is moved to NVRAM_REFUSED_IMAGE_PATH) the
// previous image, else nothing.  Returns "image", "previous image" or
// "defaults" (the caller then takes the factory table); every fallback is
// logged, with the image that was used.
std::string nvram_image_for_fill(std::vector<std::pair<std::string, std::string>>* entries);
