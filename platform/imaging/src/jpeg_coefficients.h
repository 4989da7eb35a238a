// The DCT coefficients of a whole JPEG image, in memory of our own rather than libjpeg's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <thread>

#include <jpeglib.h>

namespace pictavo::imaging {

// A decompression in buffered-image mode keeps every coefficient of the image (3 bytes a pixel
// at 4:2:0): tens of megabytes for a photo, asked for afresh for each file. libjpeg takes them
// from malloc in 4 KiB pages, and the page faults alone cost about a sixth of the decode
// (measured on 12-megapixel photos). These arrays are mapped in 2 MiB pages where the kernel
// gives them, zeroed by the kernel as libjpeg needs them zeroed, and unmapped with this object.
class CoefficientMemory {
public:
    CoefficientMemory() = default;
    ~CoefficientMemory();
    CoefficientMemory(const CoefficientMemory&) = delete;
    CoefficientMemory& operator=(const CoefficientMemory&) = delete;

    // Takes over the whole-image block arrays of cinfo (created, not yet started). Uses
    // cinfo.client_data; cinfo must not outlive this object.
    void Install(jpeg_decompress_struct& cinfo);
    // From now on the arrays are only read, top to bottom (the output pass after all input):
    // the rows above each access are given back to the system as the pass moves down, so the
    // frame the rows go to grows while the coefficients shrink, and the peak stays near one
    // frame instead of a frame and its coefficients.
    void ReleaseBehind();

    struct Array {
        JBLOCKARRAY rows = nullptr;
        JDIMENSION blocksPerRow = 0;
        JDIMENSION numRows = 0;
        void* mapping = nullptr;
        std::size_t mappedBytes = 0;
        std::size_t released = 0;  // bytes from the start already given back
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

    // As many as a JPEG has components; libjpeg keeps any beyond these itself.
    Array arrays_[MAX_COMPONENTS];
    int count_ = 0;
    bool releaseBehind_ = false;
    // Faults the arrays' pages in beside the decoder (see Realize).
    std::thread populating_;
    jvirt_barray_ptr (*request_)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION,
                                 JDIMENSION) = nullptr;
    void (*realize_)(j_common_ptr) = nullptr;
    JBLOCKARRAY(*access_)
    (j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
};

}  // namespace pictavo::imaging
