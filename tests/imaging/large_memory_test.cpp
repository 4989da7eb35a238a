// Large blocks are kept from one image to the next: a block given back serves the next request
// of about its size, what a fresh frame must read as (transparent black) still holds when its
// memory held an earlier picture, and what is kept stays bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "large_memory.h"
#include "pixels.h"

namespace {

using namespace pictavo::imaging;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Every test starts with nothing kept.
class LargeMemory : public ::testing::Test {
protected:
    void SetUp() override { DropKeptLargeBlocks(); }
    void TearDown() override { DropKeptLargeBlocks(); }
};

TEST_F(LargeMemory, ABlockGivenBackServesTheNextImageOfAboutItsSize) {
    const LargeBlock first = TakeLargeBlock(47 * kMiB);
    ASSERT_NE(first.data, nullptr);
    EXPECT_TRUE(first.zeroed);
    EXPECT_EQ(first.size, 48 * kMiB);  // whole huge pages
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.data) % kHugePage, 0u);
    std::memset(first.data, 0x5A, first.size);
    GiveBackLargeBlock(first.data, first.size);

    // Of the same size once rounded, or up to a quarter smaller: the kept block.
    const LargeBlock again = TakeLargeBlock(40 * kMiB);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(again.size, first.size);
    EXPECT_FALSE(again.zeroed);

    // Larger, or much smaller, than anything kept: fresh memory.
    GiveBackLargeBlock(again.data, again.size);
    const LargeBlock larger = TakeLargeBlock(49 * kMiB);
    const LargeBlock smaller = TakeLargeBlock(16 * kMiB);
    EXPECT_NE(larger.data, first.data);
    EXPECT_NE(smaller.data, first.data);
    EXPECT_TRUE(larger.zeroed);
    EXPECT_TRUE(smaller.zeroed);
    GiveBackLargeBlock(larger.data, larger.size);
    GiveBackLargeBlock(smaller.data, smaller.size);

    // Once dropped (the imaging service shut down), nothing is kept.
    DropKeptLargeBlocks();
    const LargeBlock after = TakeLargeBlock(48 * kMiB);
    EXPECT_TRUE(after.zeroed);
    GiveBackLargeBlock(after.data, after.size);
}

TEST_F(LargeMemory, AtMostFourBlocksAreKeptTheOldestGoFirst) {
    std::vector<LargeBlock> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(TakeLargeBlock(8 * kMiB));
    for (const LargeBlock& b : blocks) GiveBackLargeBlock(b.data, b.size);
    // The first given back went when the fifth came; the other four serve the next requests.
    int reused = 0;
    std::vector<LargeBlock> again;
    for (int i = 0; i < 5; ++i) {
        again.push_back(TakeLargeBlock(8 * kMiB));
        reused += again.back().zeroed ? 0 : 1;
        EXPECT_NE(again.back().data == blocks[0].data && !again.back().zeroed, true)
            << "the oldest block was still kept";
    }
    EXPECT_EQ(reused, 4);
    for (const LargeBlock& b : again) GiveBackLargeBlock(b.data, b.size);
}

// A frame on kept memory holds the earlier picture's bytes until written: what it promises
// (zeros written at once, or transparent black when read) must hold regardless.
TEST_F(LargeMemory, AFrameOnKeptMemoryReadsAsANewFrame) {
    constexpr int kW = 2000, kH = 1500;  // 12 MB: a large block
    {
        Pixels earlier;
        ASSERT_EQ(Pixels::Allocate(kW, kH, earlier, Pixels::Fill::Overwrite), Ok);
        std::memset(earlier.data.get(), 0xC3, earlier.stride * kH);
    }
    for (Pixels::Fill fill : {Pixels::Fill::Zero, Pixels::Fill::Deferred}) {
        Pixels frame;
        ASSERT_EQ(Pixels::Allocate(kW, kH, frame, fill), Ok);
        frame.EnsureWritten();
        bool zero = true;
        for (int y = 0; y < kH && zero; ++y)
            for (int x = 0; x < kW * 4; ++x)
                if (frame.Row(y)[x] != 0) {
                    zero = false;
                    break;
                }
        EXPECT_TRUE(zero) << (fill == Pixels::Fill::Zero ? "zeroed" : "deferred");
        std::memset(frame.data.get(), 0x3C, frame.stride * kH);  // for the next round
    }
}

}  // namespace
