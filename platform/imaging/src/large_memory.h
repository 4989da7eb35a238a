// Memory for the largest buffers of an image: frames and whole-image JPEG coefficients.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo::imaging {

// Large buffers are mapped in 2 MiB pages where the kernel gives them: a 12-megapixel frame in
// 4 KiB pages costs 12,000 page faults, a fifth of a same-size conversion.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of at least the asked size, whole huge pages, aligned to one.
struct LargeBlock {
    std::uint8_t* data = nullptr;  // null: no memory
    std::size_t size = 0;          // bytes mapped, a multiple of kHugePage
    bool zeroed = false;           // every byte is 0 (fresh from the kernel)
};

// A block for `bytes`, for a frame. A conversion would map and unmap a frame for every file,
// and each fresh page costs a fault and a clearing by the kernel (on a virtual machine more, when
// another process has just freed the memory: a same-size 12 MP conversion took a quarter longer
// right after another converter ran). So blocks given back are kept for a later image of about
// the same size: a batch maps its frame once. A kept block is the system's to take back under
// pressure (its pages are freed lazily) and is unmapped after a few idle seconds, when more than
// a few are kept, or when the imaging service shuts down.
LargeBlock TakeLargeBlock(std::size_t bytes);
// Gives back a block from TakeLargeBlock (data and size as returned).
void GiveBackLargeBlock(std::uint8_t* data, std::size_t size);
// Unmaps every kept block.
void DropKeptLargeBlocks();

// A fresh block for `bytes`, never kept: for memory given back page by page as it is used (the
// coefficient arrays of a multi-scan JPEG), which munmap releases. Null data when none.
LargeBlock MapLargeBlock(std::size_t bytes);

}  // namespace pictavo::imaging
