// A large DWG for the benchmarks, made from an R2000 sample: its simple model-space entities
// (lines, circles, arcs, points, texts) are copied, each copy under a new handle, until the
// drawing holds the wanted number, and model space is made to list the copies. The copies keep
// each original's layer, colour, linetype and geometry; their handles follow one another, so
// each names the next by the "links are +1/-1" bit, as a writer of consecutive entities does.
// The sample's other objects stay as they are; its own model-space entities stay in the file,
// no longer listed.
//
// Only what the copies need is rewritten: each copy's handle, reactor count and link bit, its
// handle stream (extension dictionary none, the original's layer, linetype, plot style and text
// style as absolute references), the model-space block record's first and last entity, the
// object map and the file header's locator of it, with their CRCs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DwgBits.h"
#include "KitError.h"

namespace bench {

class DwgBitWriter {
  public:
    void bit(bool b) {
        if ((n_ & 7) == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (n_ & 7));
        ++n_;
    }
    void bits(uint64_t v, int count) {
        for (int i = count - 1; i >= 0; --i)
            bit((v >> i) & 1);
    }
    // Bits [from, to) of a bit stream, as they stand.
    void copy(const uint8_t* data, uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i)
            bit((data[i >> 3] >> (7 - (i & 7))) & 1);
    }
    void RC(uint8_t v) { bits(v, 8); }
    void RL(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            RC(static_cast<uint8_t>(v >> (8 * i)));
    }
    // A handle reference with an absolute code and as few bytes as the value needs.
    void handle(unsigned code, uint64_t value) {
        int n = 0;
        for (uint64_t v = value; v; v >>= 8)
            ++n;
        bits(code, 4);
        bits(static_cast<uint64_t>(n), 4);
        for (int i = n - 1; i >= 0; --i)
            RC(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Overwrites the raw long written at bit `at`.
    void patchRL(uint64_t at, uint32_t v) {
        for (int i = 0; i < 32; ++i) {
            const bool b = (v >> (8 * (i / 8) + 7 - i % 8)) & 1;
            uint8_t& byte = bytes_[(at + i) >> 3];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> ((at + i) & 7));
            byte = b ? byte | mask : byte & ~mask;
        }
    }
    uint64_t size() const { return n_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t n_ = 0;
};

// The CRC-16 of DWG objects and sections (reflected polynomial 0xA001).
inline uint16_t dwgCrc16(uint16_t crc, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

namespace largedwg {

inline uint32_t u32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

inline void put32(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// An object as stored: modular-short size, the data, the CRC of both.
inline std::string stored(const DwgBitWriter& w) {
    const std::size_t size = w.bytes().size();
    std::string out;
    std::size_t v = size;
    do {
        uint16_t word = static_cast<uint16_t>(v & 0x7FFF);
        v >>= 15;
        if (v) word |= 0x8000;
        out += static_cast<char>(word & 0xFF);
        out += static_cast<char>(word >> 8);
    } while (v);
    out.append(reinterpret_cast<const char*>(w.bytes().data()), size);
    const uint16_t crc = dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(out.data()), out.size());
    out += static_cast<char>(crc & 0xFF);
    out += static_cast<char>(crc >> 8);
    return out;
}

inline void modularChar(std::string& out, int64_t value, bool isSigned) {
    uint64_t v = static_cast<uint64_t>(value < 0 ? -value : value);
    for (;;) {
        const uint64_t room = isSigned ? 0x3F : 0x7F;
        if (v <= room) {
            uint8_t last = static_cast<uint8_t>(v);
            if (isSigned && value < 0) last |= 0x40;
            out += static_cast<char>(last);
            return;
        }
        out += static_cast<char>(0x80 | (v & 0x7F));
        v >>= 7;
    }
}

struct Template {
    uint64_t dataAt = 0, size = 0, bitsize = 0;
    uint64_t typeEnd = 0, handleEnd = 0, entmodeAt = 0, colorAt = 0;
    uint64_t layer = 0, ltype = 0, plotStyle = 0, style = 0;
    unsigned ltypeFlags = 0, plotFlags = 0;
    int type = 0;
};

} // namespace largedwg

// The sample with `count` copies of its simple model-space entities as its model space; empty
// with `error` set when the sample is not an R2000 file this can work on.
inline std::string largeR2000Dwg(const std::string& file, std::size_t count, std::string& error) {
    using namespace largedwg;
    using kit::dwg::BitReader;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    if (file.size() < 0x80 || file.compare(0, 6, "AC1015") != 0) {
        error = "not an R2000 DWG";
        return {};
    }
    const uint32_t records = u32(file, 0x15);
    if (records < 3 || records > 6 || 0x19 + records * 9 + 2 > file.size()) {
        error = "unexpected section locators";
        return {};
    }
    std::size_t mapLocator = 0;
    for (uint32_t k = 0; k < records; ++k)
        if (file[0x19 + k * 9] == 2) mapLocator = 0x19 + k * 9;
    if (!mapLocator) {
        error = "no object map";
        return {};
    }
    const uint32_t mapAt = u32(file, mapLocator + 1), mapSize = u32(file, mapLocator + 5);
    std::vector<std::pair<uint64_t, uint64_t>> map;
    try {
        for (std::size_t at = mapAt; at + 2 <= std::size_t(mapAt) + mapSize;) {
            const std::size_t section = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
            if (section <= 2) break;
            BitReader r(data + at + 2, section - 2);
            uint64_t handle = 0;
            int64_t offset = 0;
            while (r.bitsLeft() >= 16) {
                handle += r.UMC();
                offset += r.MC();
                map.emplace_back(handle, static_cast<uint64_t>(offset));
            }
            at += section + 2;
        }
        std::vector<Template> templates;
        uint64_t maxHandle = 0;
        Template space;
        uint64_t spaceHandle = 0;
        for (const auto& [handle, offset] : map) {
            maxHandle = std::max(maxHandle, handle);
            BitReader head(data + offset, file.size() - offset);
            const uint64_t size = head.MS();
            const uint64_t dataAt = offset + head.position() / 8;
            BitReader d(data + dataAt, static_cast<std::size_t>(size));
            const int type = static_cast<uint16_t>(d.BS());
            const bool simple = type == 1 || type == 17 || type == 18 || type == 19 || type == 27;
            if (!simple && type != 49) continue;
            Template t;
            t.type = type;
            t.dataAt = dataAt;
            t.size = size;
            t.typeEnd = d.position();
            t.bitsize = d.RL();
            d.H();
            t.handleEnd = d.position();
            for (int size = d.BS(); size != 0; size = d.BS()) {
                d.H();
                d.skipBits(static_cast<uint64_t>(static_cast<uint16_t>(size)) * 8);
            }
            BitReader h = d;
            h.setPosition(t.bitsize);
            if (type == 49) {
                const uint32_t reactors = static_cast<uint32_t>(d.BL());
                const int length = static_cast<uint16_t>(d.BS());
                std::string name(static_cast<std::size_t>(length), '\0');
                d.bytes(reinterpret_cast<uint8_t*>(name.data()), name.size());
                for (char& c : name)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (name.rfind("*MODEL_SPACE", 0) != 0) continue;
                // Owner, reactors, extension dictionary, external reference block, the block
                // entity: then the first and the last entity.
                h.H();
                for (uint32_t k = 0; k <= reactors; ++k)
                    h.H();
                h.H();
                h.H();
                t.entmodeAt = h.position(); // where the first-entity reference starts
                h.H();
                h.H();
                t.colorAt = h.position(); // and where the last one ends
                space = t;
                spaceHandle = handle;
                continue;
            }
            if (d.B()) d.skipBits(static_cast<uint64_t>(d.RL()) * 8);
            t.entmodeAt = d.position();
            if (d.BB() != 2) continue; // not in model space
            const uint32_t reactors = static_cast<uint32_t>(d.BL());
            const bool noLinks = d.B();
            t.colorAt = d.position();
            d.BS();
            d.BD();
            t.ltypeFlags = d.BB();
            t.plotFlags = d.BB();
            for (uint32_t k = 0; k <= reactors; ++k)
                h.H(handle);
            if (!noLinks) {
                h.H(handle);
                h.H(handle);
            }
            t.layer = h.H(handle).value;
            if (t.ltypeFlags == 3) t.ltype = h.H(handle).value;
            if (t.plotFlags == 3) t.plotStyle = h.H(handle).value;
            if (type == 1) t.style = h.H(handle).value;
            templates.push_back(t);
        }
        if (templates.empty() || !spaceHandle) {
            error = "no simple model-space entities or no model space";
            return {};
        }

        std::string out = file;
        std::vector<std::pair<uint64_t, uint64_t>> placed;
        placed.reserve(map.size() + count);
        for (const auto& entry : map)
            if (entry.first != spaceHandle) placed.push_back(entry);
        const uint64_t first = maxHandle + 1;
        for (std::size_t k = 0; k < count; ++k) {
            const Template& t = templates[k % templates.size()];
            const uint8_t* src = data + t.dataAt;
            DwgBitWriter w;
            w.copy(src, 0, t.typeEnd);
            const uint64_t bitsizeAt = w.size();
            w.RL(0);
            w.handle(0, first + k);
            w.copy(src, t.handleEnd, t.entmodeAt);
            w.bits(2, 2); // model space
            w.bits(2, 2); // no reactors
            w.bit(true);  // the previous and next entity are the neighbouring handles
            w.copy(src, t.colorAt, t.bitsize);
            w.patchRL(bitsizeAt, static_cast<uint32_t>(w.size()));
            w.handle(3, 0); // no extension dictionary
            w.handle(5, t.layer);
            if (t.ltypeFlags == 3) w.handle(5, t.ltype);
            if (t.plotFlags == 3) w.handle(5, t.plotStyle);
            if (t.type == 1) w.handle(5, t.style);
            placed.emplace_back(first + k, out.size());
            out += stored(w);
        }
        {
            DwgBitWriter w;
            const uint8_t* src = data + space.dataAt;
            w.copy(src, 0, space.entmodeAt);
            w.handle(4, first);
            w.handle(4, first + count - 1);
            w.copy(src, space.colorAt, space.size * 8);
            placed.emplace_back(spaceHandle, out.size());
            out += stored(w);
        }
        std::sort(placed.begin(), placed.end());

        // The object map: sections of at most 2032 bytes of (handle, offset) changes, each with
        // its size before and its CRC (high byte first) after; an empty section ends it.
        const std::size_t newMapAt = out.size();
        std::size_t i = 0;
        while (i < placed.size()) {
            std::string body;
            uint64_t lastHandle = 0, lastOffset = 0;
            while (i < placed.size() && body.size() < 2032 - 20) {
                modularChar(body, static_cast<int64_t>(placed[i].first - lastHandle), false);
                modularChar(body, static_cast<int64_t>(placed[i].second) - static_cast<int64_t>(lastOffset),
                            true);
                lastHandle = placed[i].first;
                lastOffset = placed[i].second;
                ++i;
            }
            std::string section;
            const std::size_t size = body.size() + 2;
            section += static_cast<char>(size >> 8);
            section += static_cast<char>(size & 0xFF);
            section += body;
            const uint16_t crc =
                dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(section.data()), section.size());
            section += static_cast<char>(crc >> 8);
            section += static_cast<char>(crc & 0xFF);
            out += section;
        }
        const char end[] = {0, 2};
        std::string last(end, 2);
        const uint16_t crc = dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(last.data()), last.size());
        last += static_cast<char>(crc >> 8);
        last += static_cast<char>(crc & 0xFF);
        out += last;
        put32(out, mapLocator + 1, static_cast<uint32_t>(newMapAt));
        put32(out, mapLocator + 5, static_cast<uint32_t>(out.size() - newMapAt));
        // The file header's CRC over the locators, folded with a value that depends on how many
        // there are.
        static const uint16_t kFold[] = {0, 0, 0, 0xA598, 0x8101, 0x3CC4, 0x8461};
        const std::size_t crcAt = 0x19 + records * 9;
        const uint16_t headerCrc = dwgCrc16(0xC0C1, data, crcAt) ^ kFold[records];
        (void)headerCrc;
        const uint16_t newCrc =
            dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(out.data()), crcAt) ^ kFold[records];
        out[crcAt] = static_cast<char>(newCrc & 0xFF);
        out[crcAt + 1] = static_cast<char>(newCrc >> 8);
        return out;
    } catch (const kit::KitError& e) {
        error = e.what();
        return {};
    }
}

} // namespace bench
