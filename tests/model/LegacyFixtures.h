// Drawing files of the two older layouts, built byte by byte for the tests: records in the old
// field-by-field form, the value block row by row (rows named by their number in the layout),
// then the metafile payloads.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Element.h"
#include "FileBytes.h"
#include "LegacyDrawing.h"

namespace legacytest {

// The 875 bytes an old program wrote for record `e`: each field a slice of the record.
inline std::vector<uint8_t> oldRecord(const elemento& e) {
    std::vector<uint8_t> out;
    for (const auto& [offset, size] : oldRecordFields())
        out.insert(out.end(), e.bytes.begin() + offset, e.bytes.begin() + offset + size);
    return out;
}

struct LegacyContents {
    bool layoutB = true;
    std::vector<elemento> records;               // array indexes 0..n (n = size - 1)
    std::map<int, std::vector<uint8_t>> rows;    // value rows by their number in the block
    std::map<int, std::string> strings;          // string rows by number
    std::vector<std::vector<uint8_t>> metafiles; // payload bytes of the type-10 records among 1..n, in order
    int32_t countOverride = -100;                // the count written, when not the records' own
};

template <class T> std::vector<uint8_t> bytesOf(const T& v) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

inline std::vector<uint8_t> build(const LegacyContents& s) {
    filetest::Bytes b;
    const int32_t n = s.countOverride != -100 ? s.countOverride : static_cast<int32_t>(s.records.size()) - 1;
    if (s.layoutB)
        b.i32(-1).i32(n);
    else
        b.i32(n);
    for (const elemento& e : s.records)
        b.raw(oldRecord(e));
    const std::vector<LegacyRow>& rows = legacyBlockRows(s.layoutB);
    const int firstRow = s.layoutB ? 2 : 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = firstRow + static_cast<int>(i);
        const LegacyRow& r = rows[i];
        if (r.kind == LegacyRow::code || r.kind == LegacyRow::skipString) {
            const auto it = s.strings.find(row);
            b.shortString(it == s.strings.end() ? std::string() : it->second);
            continue;
        }
        const auto it = s.rows.find(row);
        if (it != s.rows.end()) {
            std::vector<uint8_t> v = it->second;
            v.resize(r.size, 0);
            b.raw(v);
        } else if (r.kind == LegacyRow::record1 || r.kind == LegacyRow::record2) {
            // The saving program wrote its reference records' own fields here.
            const elemento& ref = s.records.at(r.kind == LegacyRow::record1 ? 0 : 1);
            b.raw(ref.bytes.data() + r.target, r.size);
        } else if (r.kind == LegacyRow::skip) {
            for (int k = 0; k < r.size; ++k)
                b.u8(0xEE); // unused rows hold whatever; never taken
        } else {
            b.zeros(r.size);
        }
    }
    size_t m = 0;
    for (size_t i = 1; i < s.records.size(); ++i)
        if (s.records[i].type() == typeMetafile) {
            const std::vector<uint8_t>& p = s.metafiles.at(m++);
            b.u32(static_cast<uint32_t>(p.size())).raw(p);
        }
    return b.b;
}

// Sensible values for the rows a drawing cannot do without (circle segments, capacity, sheet).
inline void sensibleDefaults(LegacyContents& s) {
    const bool B = s.layoutB;
    auto row = [&](int a, int b) { return B ? b : a; };
    s.rows[row(115, 107)] = bytesOf<uint16_t>(40);    // circleSegments
    s.rows[row(68, 60)] = bytesOf<int32_t>(450000);   // elementCapacity
    s.rows[row(117, 108)] = bytesOf<double>(10000.0); // unitFactor
    s.rows[row(120, 111)] = bytesOf<double>(100.0);   // designScale
    s.rows[row(127, 118)] = bytesOf<double>(0.01);    // worldUnitsPerSheetUnit
    s.rows[row(233, 225)] = bytesOf<int32_t>(8400);   // sheetWidth
    s.rows[row(234, 226)] = bytesOf<int32_t>(6000);   // sheetHeight
    s.rows[row(52, 44)] = bytesOf<uint16_t>(7);       // colorCount
}

inline elemento reference1() {
    elemento r;
    r.setType(typeSheetReference);
    return r;
}

inline elemento reference2() {
    elemento r;
    r.setType(typeWorldReference);
    r.setF64(off::world2X, 1.0);
    r.setF64(off::world2Y, 1.0);
    return r;
}

} // namespace legacytest
