// The boot loader's display requests as its driver writes them (one per
// OPUX packet of type 0xC0, little-endian): a 16-byte header {u32 type,
// u32 size as stated, 8 bytes not read}, then the body at offset 16. A
// reply is {u32 type, u32 length} and its body from offset 8. Also the
// panel calibration container the boot loader hands over as a resource:
// a 3-word header ('KQWT', ignored, length in words) and named, versioned
// blocks, each {name, version, length in words} and its payload.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

using BootBytes = std::vector<uint8_t>;

// The smallest payload each of the 24 request types takes.
inline constexpr uint32_t kBootMinimum[24] = {20, 180, 17,  16, 16,  16, 64, 20, 29, 160, 100, 32,
                                              28, 292, 292, 16, 224, 24, 28, 32, 24, 92,  88,  292};
inline constexpr uint32_t kBootTypes = 24;
inline constexpr uint32_t kBootOk = 0, kBootError = 0xe00002bc, kBootNoMemory = 0xe00002bd,
                          kBootBadArgument = 0xe00002c2;

template <class T>
void boot_put(BootBytes& b, size_t at, T v) {
    if (b.size() < at + sizeof v) b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}
template <class T>
T boot_get(const BootBytes& b, size_t at) {
    T v{};
    if (b.size() >= at + sizeof v) std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A request of `type`, `size` bytes long, its size field stating `size`.
BootBytes boot_request(uint32_t type, uint32_t size);

// One plane of a surface: a linear 32-bit plane at `address`.
struct BootPlane {
    uint64_t address = 0;
    uint32_t base_offset = 0, bits_per_pixel = 32, bytes_per_row = 0, address_format = 1;
};
// The 164-byte surface description.
struct BootSurface {
    BootPlane planes[3];
    uint32_t plane_count = 1, width = 0, height = 0, encoding = 1, colour_space = 1, transfer = 1, transform = 0;
};
void boot_put_surface(BootBytes& b, size_t at, const BootSurface& s);
// Type 16: the layer request at 16 (layer, description, source and
// destination rectangles as {width, height, x, y}).
BootBytes boot_layer(uint32_t layer, const BootSurface& s, const uint32_t src[4], const uint32_t dst[4]);

// Type 0: resource entries {kind, id, address, size}.
struct BootResource {
    uint32_t kind, id;
    uint64_t address;
    uint32_t size;
};
BootBytes boot_resources(const std::vector<BootResource>& entries);

// A calibration container: the header and the blocks given, each
// {name, version, payload words}.
struct KqwtBlock {
    uint32_t name, version;
    std::vector<uint32_t> payload;
};
std::vector<uint32_t> kqwt_container(const std::vector<KqwtBlock>& blocks);

}  // namespace sim
