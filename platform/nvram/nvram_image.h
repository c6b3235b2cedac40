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
// CRC and every entry check out; anything else is rejected whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define NVRAM_IMAGE_MAGIC "KXNV"
#define NVRAM_IMAGE_VERSION 1u

uint32_t nvram_crc32(const void* data, size_t len, uint32_t crc = 0);

std::string nvram_image_encode(const std::vector<std::pair<std::string, std::string>>& entries);
// False (and *why, when not null) for an image that does not check out.
bool nvram_image_decode(
    const std::string& data, std::vector<std::pair<std::string, std::string>>* entries, std::string* why);
// Writes data to the router path atomically: a temporary file in the same
// folder, fsync, rename, fsync of the folder; concurrent writers take turns.
// 0, or -1 with a log line.
int nvram_image_write(const std::string& path, const std::string& data);
