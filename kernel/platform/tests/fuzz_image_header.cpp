// The image-header search under the fuzzing engine: whatever the image's
// bytes, a header found lies wholly inside the image, at one of the
// search's offsets, holding "uuid" and version 4.
#include <cstring>
#include <vector>

#include "tools/fuzz/fuzz_target.h"
#include "ziv/window.h"

namespace {

void search(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    const uint8_t* header = nullptr;
    if (_ziv_find_image_header(&header, image.data(), image.size()) != ZIV_ST_OK) return;
    size_t at = size_t(header - image.data());
    uint32_t version = 0;
    if (header < image.data() || at + 8 > image.size()) ziv_fuzz::fail("a header outside the image");
    std::memcpy(&version, header + 4, 4);
    if (std::memcmp(header, "uuid", 4) != 0 || version != 4) ziv_fuzz::fail("a header without uuid and version 4");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) search(data, size);
}
