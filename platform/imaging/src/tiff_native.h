// Reading the TIFF layouts of tiff_samples.h ourselves: by scanline, by band of strips (one per
// plane when the samples are stored in planes) or by row of tiles.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pixels.h"
#include "tiff_samples.h"

namespace pictavo::imaging::tiff {

// The layout of the current directory when it is one we convert ourselves; empty otherwise.
std::optional<SampleLayout> NativeLayout(TIFF* tif);

// Delivers the picture of the current directory to sink, rows as stored. libtiffError is where
// the handle's error handler keeps libtiff's first message, for the failure's detail.
Status DecodeNative(TIFF* tif, const SampleLayout& layout, std::uint32_t width,
                    std::uint32_t height, const std::string& libtiffError, RowSink& sink);

}  // namespace pictavo::imaging::tiff
