/*
 * Checks how a filter string becomes label and pattern pairs, and how the test double for file
 * dialogs replays queued answers and records the requests.
 */
#include <gtest/gtest.h>

#include "PlatformDoubles.h"

namespace {

TEST(FileDialogs, TheDrawingFilterSplitsIntoLabelAndPatternPairs) {
    const auto pairs = platform::splitFilter("(*.vlm)|*.vlm|All files (*.*)|*.*||");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"(*.vlm)", "*.vlm"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"All files (*.*)", "*.*"}));
    // A label without a pattern makes no pair.
    EXPECT_TRUE(platform::splitFilter("").empty());
    EXPECT_TRUE(platform::splitFilter("label only").empty());
}

TEST(FileDialogs, TheQueuedDialogsAnswerInTurnAndThenCancel) {
    // Without queued answers the dialogs in place behave as cancelled.
    EXPECT_FALSE(platform::fileDialogs()->choose({}).has_value());
    platform::ScopedFileDialogs scoped;
    // The first request gets the path, the second Cancel, and the third finds the queue empty.
    scoped.dialogs.answers = {std::string("/tmp/a.vlm"), std::nullopt};
    EXPECT_EQ(platform::fileDialogs()->choose({true, "f", ".vlm", ""}),
              std::optional<std::string>("/tmp/a.vlm"));
    EXPECT_FALSE(platform::fileDialogs()->choose({}).has_value());
    EXPECT_FALSE(platform::fileDialogs()->choose({}).has_value()); // an empty queue answers Cancel
    ASSERT_EQ(scoped.dialogs.requests.size(), 3u);
    EXPECT_TRUE(scoped.dialogs.requests[0].save);
}

} // namespace
