#pragma once

#include <fstream>
#include <string>

// Blocks L1..L8, each holding ten references to the next, the last ten lines, and one reference to
// L1 in model space: 10^8 lines when all is exploded, from three kilobytes.
inline void writeNestedBlocksDxf(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "  0\nSECTION\n  2\nBLOCKS\n";
    for (int level = 1; level <= 8; ++level) {
        out << "  0\nBLOCK\n  2\nL" << level << "\n 70\n0\n 10\n0\n 20\n0\n";
        for (int k = 0; k < 10; ++k) {
            if (level == 8)
                out << "  0\nLINE\n 10\n" << k << "\n 20\n0\n 11\n" << k << "\n 21\n1\n";
            else
                out << "  0\nINSERT\n  2\nL" << level + 1 << "\n 10\n" << k << "\n 20\n0\n";
        }
        out << "  0\nENDBLK\n";
    }
    out << "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nL1\n 10\n0\n 20\n0\n  0\nENDSEC\n  "
           "0\nEOF\n";
}
