#include "jpeg_coefficients.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <jerror.h>

#include "large_memory.h"

namespace pictavo::imaging {
namespace {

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
    // Pages given back while the thread still faults them in would only come back; a clearing
    // thread has long finished.
    EndPopulating();
    clearing_ = false;
    // Rows of the arrays that no input reached read as zeros: cleared now, before any row is
    // written over what lies above them.
    if (inRows_) Cleared(inRowCount_);
    releaseBehind_ = true;
}

void CoefficientMemory::Install(jpeg_decompress_struct& cinfo, const RowMemory* rows) {
    if (rows) rows_ = *rows;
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

bool CoefficientMemory::LayOutInRows(j_decompress_ptr cinfo) {
    // Only a picture made at its full size into rows of exactly its size, every array ours.
    if (!rows_.data || count_ != cinfo->num_components ||
        cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
        cinfo->min_DCT_scaled_size != DCTSIZE || rows_.rows < 0 ||
        static_cast<JDIMENSION>(rows_.rows) != cinfo->output_height)
        return false;
    const std::int64_t iMcuRows = cinfo->total_iMCU_rows;
    std::int64_t perIMcuRow = 0;  // the block rows of every component for one iMCU row
    for (int i = 0; i < count_; ++i) {
        const int v = cinfo->comp_info[i].v_samp_factor;
        const Array& a = arrays_[i];
        if (v <= 0 || a.numRows % v != 0 || a.numRows / v > iMcuRows) return false;
        perIMcuRow += std::int64_t{v} * a.blocksPerRow * std::int64_t{sizeof(JBLOCK)};
    }
    // Before the coefficients of iMCU row k are read, at most its k predecessors' rows are
    // written, and the earliest block row read then is of iMCU row k - 2 (block smoothing looks
    // two up); one row more is kept in hand. The offset that keeps every such read below what
    // is written is largest at the first or the last iMCU row.
    constexpr std::int64_t kRowsInHand = 3;
    const std::int64_t written =
        std::int64_t{cinfo->max_v_samp_factor} * DCTSIZE * static_cast<std::int64_t>(rows_.stride);
    std::int64_t start = kRowsInHand * perIMcuRow;
    if (iMcuRows > 0)
        start =
            std::max(start, (iMcuRows - 1) * written - (iMcuRows - 1 - kRowsInHand) * perIMcuRow);
    start = (start + 127) / 128 * 128;
    if (start + iMcuRows * perIMcuRow > static_cast<std::int64_t>(rows_.size)) return false;

    std::int64_t inner = 0;  // where a component's block rows begin within an iMCU row
    for (int i = 0; i < count_; ++i) {
        Array& a = arrays_[i];
        const JDIMENSION v = static_cast<JDIMENSION>(cinfo->comp_info[i].v_samp_factor);
        const JDIMENSION rowBytes = a.blocksPerRow * static_cast<JDIMENSION>(sizeof(JBLOCK));
        a.v = v;
        a.rows = static_cast<JBLOCKARRAY>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, a.numRows * sizeof(JBLOCKROW)));
        for (JDIMENSION r = 0; r < a.numRows; ++r)
            a.rows[r] = reinterpret_cast<JBLOCKROW>(rows_.data + start + (r / v) * perIMcuRow +
                                                    inner + (r % v) * rowBytes);
        inner += std::int64_t{v} * rowBytes;
    }
    inRows_ = true;
    inStart_ = static_cast<std::size_t>(start);
    inPerRow_ = static_cast<std::size_t>(perIMcuRow);
    inRowCount_ = static_cast<JDIMENSION>(iMcuRows);
    // Fresh memory is zeroed already (its pages are faulted in by the rows' owner, see
    // PixelFill). Memory used before is cleared by a thread ahead of the decoder, which waits
    // for it where it catches up (see Cleared): clearing takes a tenth of the time decoding
    // takes to fill it.
    cleared_.store(rows_.zeroed ? inRowCount_ : 0, std::memory_order_relaxed);
    if (!rows_.zeroed) {
        try {
            populating_ = std::thread([this] {
                for (JDIMENSION k = 0; k < inRowCount_; ++k) {
                    std::memset(rows_.data + inStart_ + k * inPerRow_, 0, inPerRow_);
                    cleared_.store(k + 1, std::memory_order_release);
                }
            });
            clearing_ = true;
        } catch (...) {
            // No thread to spare: the decoder clears rows itself as it goes.
        }
    }
    return true;
}

void CoefficientMemory::Cleared(JDIMENSION iMcuRows) {
    JDIMENSION done = cleared_.load(std::memory_order_acquire);
    if (done >= iMcuRows) return;
    if (clearing_) {
        // The clearing thread is ahead but for the first rows, or when it lost its processor.
        while ((done = cleared_.load(std::memory_order_acquire)) < iMcuRows)
            std::this_thread::yield();
        return;
    }
    for (; done < iMcuRows; ++done)
        std::memset(rows_.data + inStart_ + done * inPerRow_, 0, inPerRow_);
    cleared_.store(done, std::memory_order_relaxed);
}

void CoefficientMemory::Realize(j_common_ptr cinfo) {
    CoefficientMemory& self = Self(cinfo);
    if (self.inRows_ || (self.count_ > 0 && !self.arrays_[0].mapping &&
                         self.LayOutInRows(reinterpret_cast<j_decompress_ptr>(cinfo)))) {
        self.realize_(cinfo);
        return;
    }
    for (int i = 0; i < self.count_; ++i) {
        Array& a = self.arrays_[i];
        if (a.mapping) continue;
        const std::uint64_t rowBytes = std::uint64_t{a.blocksPerRow} * sizeof(JBLOCK);
        const std::uint64_t bytes = rowBytes * a.numRows;
        if (a.numRows == 0 || bytes == 0) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        const LargeBlock block = MapLargeBlock(static_cast<std::size_t>(bytes));
        if (!block.data) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        a.mapping = block.data;
        a.mappedBytes = block.size;
        a.rows = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, a.numRows * sizeof(JBLOCKROW)));
        std::uint8_t* const base = block.data;
        for (JDIMENSION r = 0; r < a.numRows; ++r)
            a.rows[r] = reinterpret_cast<JBLOCKROW>(base + r * rowBytes);
    }
    // The kernel clears every fresh page at its first write: for a 12-megapixel photo 36 MB,
    // about a tenth of the time the decoder then spends filling them, on the thread that reads
    // the file. A decode apart runs only beside an idle processor; that processor faults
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
        if (self.inRows_) {
            if (self.releaseBehind_) {
                // The rows delivered so far are written over what lay there: a read that
                // reached them would get pixels for coefficients. Fail instead.
                const std::size_t written =
                    std::size_t{reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline} *
                    self.rows_.stride;
                const auto at = static_cast<std::size_t>(
                    reinterpret_cast<std::uint8_t*>(a.rows[startRow]) - self.rows_.data);
                if (at < written) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
            }
            // The memory holds what was there before: libjpeg wants the arrays zeroed (once
            // the output starts, they all are).
            self.Cleared((startRow + numRows + a.v - 1) / a.v);
            return a.rows + startRow;
        }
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
