#include "jpeg_coefficients.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include <jerror.h>

namespace pictavo::imaging {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

CoefficientMemory& Self(j_common_ptr cinfo) {
    return *static_cast<CoefficientMemory*>(cinfo->client_data);
}

}  // namespace

CoefficientMemory::~CoefficientMemory() {
    EndPopulating();
    for (int i = 0; i < count_; ++i)
        if (arrays_[i].mapping) ::munmap(arrays_[i].mapping, arrays_[i].mappedBytes);
}

void CoefficientMemory::EndPopulating() {
    if (populating_.joinable()) populating_.join();
}

void CoefficientMemory::ReleaseBehind() {
    // Pages given back while the thread still faults them in would only come back.
    EndPopulating();
    releaseBehind_ = true;
}

void CoefficientMemory::Install(jpeg_decompress_struct& cinfo) {
    cinfo.client_data = this;
    request_ = cinfo.mem->request_virt_barray;
    realize_ = cinfo.mem->realize_virt_arrays;
    access_ = cinfo.mem->access_virt_barray;
    cinfo.mem->request_virt_barray = Request;
    cinfo.mem->realize_virt_arrays = Realize;
    cinfo.mem->access_virt_barray = Access;
}

// These run inside libjpeg, between a setjmp and its longjmp: no object with a destructor.
jvirt_barray_ptr CoefficientMemory::Request(j_common_ptr cinfo, int poolId, boolean preZero,
                                            JDIMENSION blocksPerRow, JDIMENSION numRows,
                                            JDIMENSION maxAccess) {
    CoefficientMemory& self = Self(cinfo);
    if (poolId != JPOOL_IMAGE || self.count_ == MAX_COMPONENTS)
        return self.request_(cinfo, poolId, preZero, blocksPerRow, numRows, maxAccess);
    Array& a = self.arrays_[self.count_++];
    a.blocksPerRow = blocksPerRow;
    a.numRows = numRows;
    // Only ever handed back to Access below, which knows it for one of ours.
    return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void CoefficientMemory::Realize(j_common_ptr cinfo) {
    CoefficientMemory& self = Self(cinfo);
    for (int i = 0; i < self.count_; ++i) {
        Array& a = self.arrays_[i];
        if (a.mapping) continue;
        const std::uint64_t rowBytes = std::uint64_t{a.blocksPerRow} * sizeof(JBLOCK);
        const std::uint64_t bytes = rowBytes * a.numRows;
        if (a.numRows == 0 || bytes == 0 || bytes > SIZE_MAX - kHugePage)
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        const std::size_t mapped =
            (static_cast<std::size_t>(bytes) + kHugePage - 1) / kHugePage * kHugePage;
        void* p =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        a.mapping = p;
        a.mappedBytes = mapped;
        ::madvise(p, mapped, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
        a.rows = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, a.numRows * sizeof(JBLOCKROW)));
        auto* base = static_cast<std::uint8_t*>(p);
        for (JDIMENSION r = 0; r < a.numRows; ++r)
            a.rows[r] = reinterpret_cast<JBLOCKROW>(base + r * rowBytes);
    }
    // The kernel clears every fresh page at its first write: for a 12-megapixel photo 36 MB,
    // about a tenth of the time the decoder then spends filling them, on the thread that reads
    // the file. The two-half decode runs only beside an idle processor; that processor faults
    // the pages in ahead of the decoder, which mostly finds them there (ten 12 MP photos at their
    // own size: 95 -> 85 ms a file, interleaved runs on a quiet machine). Without a thread (or a
    // kernel that does not know the advice) the decoder faults them in itself as before.
    if (self.count_ > 0 && !self.populating_.joinable()) {
        try {
            self.populating_ = std::thread([arrays = self.arrays_, count = self.count_] {
                // The decoder fills the arrays top down all at once, each at its own pace (at
                // 4:2:0 a chroma array gets a block row for every two of the luma's), so they
                // are faulted in side by side in proportion to their sizes: one array done
                // before the others left the decoder faulting in the rest itself (ten 12 MP
                // photos at their own size: 84.0 -> 79.8 ms a file, medians of 12 interleaved
                // runs).
                std::size_t largest = 0;
                for (int i = 0; i < count; ++i) largest = std::max(largest, arrays[i].mappedBytes);
                std::size_t done[MAX_COMPONENTS] = {};
                for (std::size_t step = kHugePage;; step += kHugePage) {
                    bool more = false;
                    for (int i = 0; i < count; ++i) {
                        const std::size_t size = arrays[i].mappedBytes;
                        const std::size_t due = std::min(
                            size, (step * size / largest + kHugePage - 1) / kHugePage * kHugePage);
                        if (due > done[i])
                            ::madvise(static_cast<std::uint8_t*>(arrays[i].mapping) + done[i],
                                      due - done[i], MADV_POPULATE_WRITE);
                        done[i] = std::max(done[i], due);
                        more = more || done[i] < size;
                    }
                    if (!more) break;
                }
            });
        } catch (...) {
            // No thread to spare: nothing is lost but the head start.
        }
    }
    self.realize_(cinfo);
}

JBLOCKARRAY CoefficientMemory::Access(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION startRow,
                                      JDIMENSION numRows, boolean writable) {
    CoefficientMemory& self = Self(cinfo);
    for (int i = 0; i < self.count_; ++i) {
        Array& a = self.arrays_[i];
        if (reinterpret_cast<jvirt_barray_ptr>(&a) != ptr) continue;
        if (!a.rows || startRow >= a.numRows || numRows > a.numRows - startRow)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (self.releaseBehind_) {
            const std::size_t offset =
                static_cast<std::size_t>(startRow) * a.blocksPerRow * sizeof(JBLOCK);
            // A pass that went back up would read zeros: fail instead.
            if (offset < a.released) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
            // Whole huge pages only: giving back part of one would split it.
            const std::size_t above = offset / kHugePage * kHugePage;
            if (above > a.released) {
                ::madvise(static_cast<std::uint8_t*>(a.mapping) + a.released, above - a.released,
                          MADV_DONTNEED);
                a.released = above;
            }
        }
        return a.rows + startRow;
    }
    return self.access_(cinfo, ptr, startRow, numRows, writable);
}

}  // namespace pictavo::imaging
