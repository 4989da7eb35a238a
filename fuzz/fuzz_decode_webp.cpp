// Fuzzes the webp decoder's open and decode with arbitrary file content.
#include "decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pictavo::imaging::fuzz::RunDecoder(pictavo::imaging::OpenWebp, data, size);
}
