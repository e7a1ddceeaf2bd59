#include "Pictures.h"

#include <algorithm>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What a resource limit leaves the process beyond `used` bytes; no limit gives the maximum.
uint64_t leftUnder(int resource, uint64_t used) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    const uint64_t limit = r.rlim_cur;
    return limit > used ? limit - used : 0;
}
} // namespace

uint64_t pictureMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t budget = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) / 2 : UINT64_MAX;
    // The address space taken now, and the data (heap) part of it.
    uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    std::ifstream statm("/proc/self/statm");
    if (statm >> size >> resident >> shared >> text >> lib >> data && pageSize > 0) {
        budget = std::min(budget, leftUnder(RLIMIT_AS, size * uint64_t(pageSize)) / 2);
        budget = std::min(budget, leftUnder(RLIMIT_DATA, data * uint64_t(pageSize)) / 2);
    }
    return budget;
}

bool runLengthPictureFits(uint64_t decodedBytes, uint64_t storedBytes) {
    if (decodedBytes > kPictureBytesAlwaysDecoded && decodedBytes / kMaxRunLengthRatio > storedBytes)
        return false;
    return decodedBytes <= pictureMemoryBudget();
}

namespace {
// One counter for every store, so a handle is unique for the whole run (0 is "no picture").
uint32_t nextHandle() {
    static uint32_t next = 0;
    ++next;
    if (next == 0) ++next;
    return next;
}
} // namespace

PictureStore& pictureStore() {
    static PictureStore store;
    return store;
}

uint32_t PictureStore::add(Picture picture) {
    uint32_t h = nextHandle();
    while (pictures_.count(h))
        h = nextHandle(); // only after four billion pictures
    pictures_.emplace(h, std::make_shared<Picture>(std::move(picture)));
    return h;
}

const Picture* PictureStore::find(uint32_t handle) const {
    const auto it = pictures_.find(handle);
    return it == pictures_.end() ? nullptr : it->second.get();
}

Picture* PictureStore::find(uint32_t handle) {
    const auto it = pictures_.find(handle);
    return it == pictures_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Picture> PictureStore::share(uint32_t handle) const {
    const auto it = pictures_.find(handle);
    return it == pictures_.end() ? nullptr : it->second;
}

void PictureStore::release(uint32_t handle) {
    pictures_.erase(handle);
}

uint64_t PictureStore::totalBytes() const {
    uint64_t total = 0;
    for (const auto& [handle, picture] : pictures_)
        if (picture) total += picture->bytes.size();
    return total;
}

void PictureStore::clear() {
    pictures_.clear();
}
