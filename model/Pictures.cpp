#include "Pictures.h"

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
    while (pictures_.count(h)) h = nextHandle(); // only after four billion pictures
    pictures_.emplace(h, std::make_unique<Picture>(std::move(picture)));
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

void PictureStore::release(uint32_t handle) { pictures_.erase(handle); }

void PictureStore::clear() { pictures_.clear(); }
