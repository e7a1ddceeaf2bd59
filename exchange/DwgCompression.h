// The two LZ77 variants of the paged DWG containers, the page checksum and CRC-32 that guard
// them, and the Reed-Solomon code of the 2007 pages. Every routine works on caller-owned buffers
// and refuses, with a message, any stream that would read or write outside them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kit::dwg {

// Expands a 2004-format stream (ended by opcode 0x11) into out[0, capacity). `produced` is the
// number of bytes written.
bool decompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity, size_t& produced,
                    std::string& error);

// Expands a 2007-format stream, which ends where its input ends, into out[0, capacity).
bool decompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity, size_t& produced,
                    std::string& error);

// The Adler-like sum of the 2004 page headers and page data: two 16-bit sums modulo 0xFFF1,
// started from `seed` (low half the first sum, high half the second).
uint32_t pageChecksum(uint32_t seed, const uint8_t* data, size_t size);

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, inverted in and out).
uint32_t crc32(const uint8_t* data, size_t size);

// Reed-Solomon over GF(256) built on one of two field polynomials, with alpha = x and the roots
// alpha^1 ... alpha^parity of the generator; byte i of a 255-byte codeword is the coefficient of
// x^i, the first 255 - parity bytes carry the data. Corrects up to parity/2 wrong bytes in
// place. Returns the number of bytes corrected, or -1 when the codeword cannot be corrected.
// The 2007 file header and system pages use x^8+x^6+x^5+x^4+1 with 16 parity bytes, the data
// pages x^8+x^4+x^3+x^2+1 with 4.
constexpr unsigned kSystemField = 0x169;
constexpr unsigned kDataField = 0x11D;
int correctCodeword(uint8_t* codeword, int parity, unsigned fieldPolynomial);

// Codewords as the 2007 pages store them, `blocks` of them interleaved byte by byte: byte j of
// codeword b at src[j * blocks + b] (255 * blocks bytes). Writes the data part of each codeword
// (255 - parity bytes), corrected where needed, to out, codeword after codeword. Returns the
// number of bytes corrected, or -1 when a codeword cannot be corrected.
long deinterleaveCodewords(const uint8_t* src, size_t blocks, int parity, unsigned fieldPolynomial,
                           uint8_t* out);

// The writing side of the two codes above. encodeCodeword fills bytes 255 - parity ... 254 of a
// codeword from its data bytes; interleaveCodewords encodes `blocks` codewords whose data lie
// codeword after codeword in data[0, size) followed by zeros up to (255 - parity) * blocks bytes,
// and stores them interleaved as the pages hold them (255 * blocks bytes to dst), the inverse of
// deinterleaveCodewords. Only the two codes of the 2007 pages are built: false for any other
// parity or field, or for more data than the codewords hold.
bool encodeCodeword(uint8_t* codeword, int parity, unsigned fieldPolynomial);
bool interleaveCodewords(const uint8_t* data, size_t size, size_t blocks, int parity,
                         unsigned fieldPolynomial, uint8_t* dst);

} // namespace kit::dwg
