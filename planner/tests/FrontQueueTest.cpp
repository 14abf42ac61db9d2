// The queue of segments and blocks against a deque: the same items in the same order through
// appends, takes of every size (none, some, all) and the moves of the array between them.

#include "BkFrontQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

TEST(FrontQueue, KeepsTheOrderOfADeque)
{
    std::mt19937 rng(7);
    bk::FrontQueue<int> queue;
    std::deque<int> reference;
    int next = 0;
    for (int round = 0; round < 20000; ++round) {
        for (int n = static_cast<int>(rng() % 8); n > 0; --n) {
            queue.push_back(next);
            reference.push_back(next++);
        }
        const std::size_t take = reference.empty() ? 0 : rng() % (reference.size() + 1);
        queue.popFront(take);
        reference.erase(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(take));
        ASSERT_EQ(queue.size(), reference.size());
        ASSERT_EQ(std::vector<int>(queue.begin(), queue.end()), std::vector<int>(reference.begin(), reference.end()));
        if (!reference.empty()) {
            ASSERT_EQ(queue.front(), reference.front());
            ASSERT_EQ(queue.back(), reference.back());
            ASSERT_EQ(queue[reference.size() / 2], reference[reference.size() / 2]);
        }
    }
    queue.clear();
    EXPECT_TRUE(queue.empty());
}

} // namespace
