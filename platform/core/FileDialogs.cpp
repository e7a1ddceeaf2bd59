#include "FileDialogs.h"

namespace platform {

namespace {
class CancellingDialogs : public FileDialogs {
  public:
    std::optional<std::string> choose(const FileDialogRequest&) override { return std::nullopt; }
};
CancellingDialogs fallback;
FileDialogs* current = &fallback;
} // namespace

FileDialogs& fileDialogs() {
    return *current;
}

FileDialogs* setFileDialogs(FileDialogs* d) {
    FileDialogs* previous = current == &fallback ? nullptr : current;
    current = d ? d : &fallback;
    return previous;
}

std::optional<std::string> QueuedFileDialogs::choose(const FileDialogRequest& request) {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<std::pair<std::string, std::string>> splitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        const std::string part =
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty()) break;
        parts.push_back(part);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

} // namespace platform
