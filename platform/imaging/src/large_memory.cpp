#include "large_memory.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace pictavo::imaging {
namespace {

// What is kept: a few conversions' frames at most, for a few seconds.
constexpr int kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;
constexpr std::int64_t kKeptNanoseconds = 3'000'000'000;
// A kept block serves a request it exceeds by at most a quarter.
constexpr std::size_t kSlackDivisor = 4;

struct Kept {
    std::uint8_t* data;
    std::size_t size;
    std::int64_t since;  // steady clock, nanoseconds
};

struct KeptBlocks {
    std::mutex lock;
    Kept blocks[kKeptBlocks];
    int count;
    std::size_t bytes;
};
// The blocks kept between images: state of the process's allocator, like malloc's free lists.
// Constant-initialised and trivially destroyed, so a block given back while the process exits
// finds it intact.
constinit KeptBlocks g_kept{};

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Unmap(const Kept& k) {
    ::munmap(k.data, k.size);
}

// Takes out block i (the lock held).
Kept Remove(int i) {
    Kept k = g_kept.blocks[i];
    g_kept.blocks[i] = g_kept.blocks[--g_kept.count];
    g_kept.bytes -= k.size;
    return k;
}

// Removes the blocks kept too long into `out` (the lock held); returns how many.
int RemoveStale(std::int64_t now, Kept* out) {
    int n = 0;
    for (int i = 0; i < g_kept.count;) {
        if (now - g_kept.blocks[i].since > kKeptNanoseconds)
            out[n++] = Remove(i);
        else
            ++i;
    }
    return n;
}

LargeBlock MapFresh(std::size_t size) {
    if (size > SIZE_MAX - kHugePage) return {};
    // Aligned to a huge page: map one more and cut off what lies outside.
    void* p = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (p == MAP_FAILED) return {};
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    auto* data = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(data, size, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    return {data, size, true};
}

}  // namespace

LargeBlock TakeLargeBlock(std::size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return {};
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    Kept stale[kKeptBlocks];
    int staleCount = 0;
    Kept found{};
    {
        std::lock_guard<std::mutex> hold(g_kept.lock);
        staleCount = RemoveStale(Now(), stale);
        int best = -1;
        for (int i = 0; i < g_kept.count; ++i) {
            const std::size_t have = g_kept.blocks[i].size;
            if (have >= size && have - size <= size / kSlackDivisor &&
                (best < 0 || have < g_kept.blocks[best].size))
                best = i;
        }
        if (best >= 0) found = Remove(best);
    }
    for (int i = 0; i < staleCount; ++i) Unmap(stale[i]);
    if (found.data) return {found.data, found.size, false};
    return MapFresh(size);
}

LargeBlock MapLargeBlock(std::size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return {};
    return MapFresh((bytes + kHugePage - 1) / kHugePage * kHugePage);
}

void GiveBackLargeBlock(std::uint8_t* data, std::size_t size) {
    if (!data) return;
    if (size > kKeptBytes) {
        ::munmap(data, size);
        return;
    }
    // The system may take the pages back while the block is kept; then they read as zeros.
    ::madvise(data, size, MADV_FREE);
    const std::int64_t now = Now();
    Kept out[kKeptBlocks];
    int outCount = 0;
    {
        std::lock_guard<std::mutex> hold(g_kept.lock);
        outCount = RemoveStale(now, out);
        // Room for this one: the oldest go first.
        while (g_kept.count > 0 &&
               (g_kept.count == kKeptBlocks || g_kept.bytes + size > kKeptBytes)) {
            int oldest = 0;
            for (int i = 1; i < g_kept.count; ++i)
                if (g_kept.blocks[i].since < g_kept.blocks[oldest].since) oldest = i;
            out[outCount++] = Remove(oldest);
        }
        g_kept.blocks[g_kept.count++] = {data, size, now};
        g_kept.bytes += size;
    }
    for (int i = 0; i < outCount; ++i) Unmap(out[i]);
}

void DropKeptLargeBlocks() {
    Kept out[kKeptBlocks];
    int outCount = 0;
    {
        std::lock_guard<std::mutex> hold(g_kept.lock);
        while (g_kept.count > 0) out[outCount++] = Remove(0);
    }
    for (int i = 0; i < outCount; ++i) Unmap(out[i]);
}

}  // namespace pictavo::imaging
