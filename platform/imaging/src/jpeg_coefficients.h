// The DCT coefficients of a whole JPEG image, in memory of our own rather than libjpeg's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <thread>

#include <jpeglib.h>

#include "codec.h"

namespace pictavo::imaging {

// A multi-scan file (progressive, or a scan per component) is decoded whole into its
// coefficients before its first row: 3 bytes a pixel at 4:2:0, tens of megabytes for a photo.
// libjpeg takes them from malloc in 4 KiB pages, whose page faults alone cost about a sixth of
// the decode (measured on 12-megapixel photos). These arrays are mapped in 2 MiB pages where the
// kernel gives them, zeroed by the kernel as libjpeg needs them zeroed, and unmapped with this
// object.
//
// Better still, they live in the memory the rows will be written to where they fit there (a
// frame of 4 bytes a pixel holds the 3 bytes a pixel of 4:2:0 coefficients): the block rows of
// every component for one row of MCUs follow each other, from an offset far enough down that the
// rows, written top down, only ever reach coefficients already used. The decode then needs no
// memory beyond its frame, which is kept from one image to the next (large_memory.h).
class CoefficientMemory {
public:
    CoefficientMemory() = default;
    ~CoefficientMemory();
    CoefficientMemory(const CoefficientMemory&) = delete;
    CoefficientMemory& operator=(const CoefficientMemory&) = delete;

    // Takes over the whole-image block arrays of cinfo (created, not yet started). Uses
    // cinfo.client_data; cinfo must not outlive this object. The arrays go into `rows` where
    // they fit there, into mappings of their own otherwise.
    void Install(jpeg_decompress_struct& cinfo, const RowMemory* rows = nullptr);
    // From now on the arrays are only read, top to bottom (the output pass after all input):
    // the rows above each access are given back to the system as the pass moves down, so the
    // frame the rows go to grows while the coefficients shrink, and the peak stays near one
    // frame instead of a frame and its coefficients. Arrays in the rows' memory are checked
    // instead: a read of coefficients the rows delivered so far have covered fails.
    void ReleaseBehind();

    struct Array {
        JBLOCKARRAY rows = nullptr;
        JDIMENSION blocksPerRow = 0;
        JDIMENSION numRows = 0;
        void* mapping = nullptr;
        std::size_t mappedBytes = 0;
        std::size_t released = 0;  // bytes from the start already given back
        JDIMENSION v = 1;          // in the rows' memory: block rows per iMCU row
    };

private:
    static jvirt_barray_ptr Request(j_common_ptr cinfo, int poolId, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION numRows,
                                    JDIMENSION maxAccess);
    static void Realize(j_common_ptr cinfo);
    static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION startRow,
                              JDIMENSION numRows, boolean writable);

    // Ends the populating thread, if there is one.
    void EndPopulating();
    // Lays the arrays out in rows_ when they fit (see the class comment).
    bool LayOutInRows(j_decompress_ptr cinfo);
    // Returns once the first iMCU rows of the arrays in rows_ are cleared.
    void Cleared(JDIMENSION iMcuRows);

    // As many as a JPEG has components; libjpeg keeps any beyond these itself.
    Array arrays_[MAX_COMPONENTS];
    int count_ = 0;
    bool releaseBehind_ = false;
    RowMemory rows_{};
    bool inRows_ = false;  // the arrays live in rows_: iMCU row k at inStart_ + k * inPerRow_
    std::size_t inStart_ = 0;
    std::size_t inPerRow_ = 0;
    JDIMENSION inRowCount_ = 0;
    std::atomic<JDIMENSION> cleared_{0};  // iMCU rows of rows_ cleared
    bool clearing_ = false;               // by the populating thread
    // Faults the arrays' pages in, or clears the arrays in rows_, beside the decoder (see
    // Realize and LayOutInRows).
    std::thread populating_;
    jvirt_barray_ptr (*request_)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION,
                                 JDIMENSION) = nullptr;
    void (*realize_)(j_common_ptr) = nullptr;
    JBLOCKARRAY(*access_)
    (j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
};

}  // namespace pictavo::imaging
