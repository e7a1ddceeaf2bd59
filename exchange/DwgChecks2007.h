// The integrity values of DWG 2007 (AC1021) files, for the writer that stores them and for the
// checks that recompute them from a file's own bytes.
//
// Every one reads its message in the same order: each aligned eight-byte chunk as its four
// 16-bit words from the last to the first (bytes 6 7 4 5 2 3 0 1), then a four-byte tail as its
// two words the same way, then a two-byte and a one-byte tail as they stand. Their seeds come
// from the message length through the linear congruential step n -> 214013 n + 2531011, folded
// two ways into 64 bits (`lengthSeedA`, `lengthSeedB`).
//   - data pages: a 32-bit checksum of the expanded bytes (the two 16-bit sums modulo 0xFFF1 of
//     the 2004 pages, seeded by one step from the length) and a 64-bit CRC of the stored bytes;
//   - page map and section map: the same 64-bit CRC of their stored and of their expanded bytes;
//   - the file header: a forward CRC-64 (ECMA-182 polynomial, inverted at the end) of its
//     record, of the stored record and of its key, and a 0x28-byte block of check data.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kit::dwg {

uint64_t lengthSeedA(uint64_t length);
uint64_t lengthSeedB(uint64_t length);

// Reflected CRC-64 with polynomial 0xAD93D23594C935A9, from `seed`, no inversion at the end.
uint64_t crc64Mirrored(uint64_t seed, const uint8_t* data, size_t size);
// Forward CRC-64 with polynomial 0x42F0E1EBA9EA3693, from `seed`, inverted at the end.
uint64_t crc64Normal(uint64_t seed, const uint8_t* data, size_t size);

// The CRC of pages, page map and section map: crc64Mirrored from lengthSeedA(size).
uint64_t pageCrc2007(const uint8_t* data, size_t size);
// The checksum of a data page's expanded bytes.
uint32_t pageChecksum2007(const uint8_t* data, size_t size);

// The CRC that vouches for the file header's key: of the key and the key rotated left by its own
// low five bits, both little-endian.
uint64_t keyCrc2007(uint64_t key);
// The CRC of the header record (with its own CRC field zero) and of the record as stored:
// crc64Normal from lengthSeedB(size).
uint64_t recordCrc2007(const uint8_t* data, size_t size);

// The two CRCs of the check data that ends the file header page at 0x458: they are made from its
// two free words r1 and r2 alone, through a chain of rotations.
void checkDataCrcs2007(uint64_t r1, uint64_t r2, uint64_t& normal, uint64_t& mirrored);

} // namespace kit::dwg
