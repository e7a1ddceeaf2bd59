// The entities' own heap: cells of every size keep what was written into them while others come
// and go, freed cells are used again, and the memory goes back when the last entity goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "KitDatabase.h"
#include "KitEntityHeap.h"

namespace kit {
namespace {

bool heapInUse() {
    auto probe = std::make_unique<Line>();
    return entityheap::liveCount() > 0; // zero when the general allocator serves (sanitized builds)
}

// Entities of different sizes made and dropped in a shuffled order: each keeps its own values,
// so no two cells overlap and no freed cell is handed out while in use.
TEST(KitEntityHeap, EntitiesOfEverySizeKeepTheirValuesWhileOthersComeAndGo) {
    std::mt19937 random(7);
    std::vector<EntityPtr> alive;
    for (int round = 0; round < 20000; ++round) {
        const int kind = static_cast<int>(random() % 4);
        EntityPtr e;
        if (kind == 0)
            e = std::make_unique<Line>();
        else if (kind == 1)
            e = std::make_unique<Text>();
        else if (kind == 2)
            e = std::make_unique<BlockReference>();
        else
            e = std::make_unique<Polyline>();
        e->handle = static_cast<uint64_t>(round);
        e->thickness = round * 0.5;
        if (auto* t = dynamic_cast<Text*>(e.get()))
            t->textString = "text " + std::to_string(round) + " of a length past the short string";
        alive.push_back(std::move(e));
        if (random() % 3 == 0 && !alive.empty()) {
            const std::size_t k = random() % alive.size();
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    for (const EntityPtr& e : alive) {
        ASSERT_EQ(e->thickness, static_cast<double>(e->handle) * 0.5);
        if (auto* t = dynamic_cast<Text*>(e.get()))
            EXPECT_EQ(t->textString,
                      "text " + std::to_string(e->handle) + " of a length past the short string");
    }
    std::vector<const Entity*> addresses;
    for (const EntityPtr& e : alive)
        addresses.push_back(e.get());
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());
}

TEST(KitEntityHeap, TheBlocksGoBackWhenTheLastEntityGoes) {
    if (!heapInUse()) GTEST_SKIP() << "the general allocator serves entities in this build";
    const std::size_t before = entityheap::liveCount();
    {
        auto db = Database::createDatabase();
        for (int i = 0; i < 200000; ++i)
            db->append(std::make_unique<Arc>());
        EXPECT_EQ(entityheap::liveCount(), before + 200000);
        EXPECT_GT(entityheap::blockBytes(), std::size_t{8} << 20);
    }
    EXPECT_EQ(entityheap::liveCount(), before);
    if (before == 0) {
        EXPECT_LE(entityheap::blockBytes(), std::size_t{8} << 20);
    }
}

} // namespace
} // namespace kit
