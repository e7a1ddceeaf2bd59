/*
 * Holds the file-dialog seam and cuts a '|'-separated filter string into pairs of neighbouring
 * parts.
 */
#include "FileDialogs.h"

namespace platform {

Seam<FileDialogs>& fileDialogs() {
    static Seam<FileDialogs> seam;
    return seam;
}

std::vector<std::pair<std::string, std::string>> splitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        const std::string part =
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // An empty part ends the list: "A|*.a||B|*.b" yields only the pair (A, *.a).
        if (part.empty()) break;
        parts.push_back(part);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A last part without a partner is dropped, so three parts give one pair.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

} // namespace platform
