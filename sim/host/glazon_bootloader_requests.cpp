/*
 * Builds the boot loader's requests and the calibration container as flat buffers. The request
 * builders start from boot_request, which zero-fills the stated length and writes the header, then
 * store fields at fixed offsets, so bytes they skip stay 0. boot_put writes as many bytes as its
 * argument's type has, which makes the declared type of a field part of the layout.
 */
#include "sim/host/glazon_bootloader_requests.h"

#include "sim/host/glazon_bytes.h"

namespace sim {

BootBytes boot_request(uint32_t type, uint32_t size) {
    BootBytes b(size, 0);
    // Header fields that do not fit are left out: a size of 6 gives the type and two zero bytes.
    if (size >= 4) boot_put(b, 0, type);
    if (size >= 8) boot_put(b, 4, size);
    b.resize(size);
    return b;
}

// Plane records of 44 bytes: base offset at 4, bits per pixel at 12, bytes
// per row at 16, the address at 20, its format at 36.
void boot_put_surface(BootBytes& b, size_t at, const BootSurface& s) {
    for (size_t i = 0; i < 3; ++i) {
        const BootPlane& p = s.planes[i];
        const size_t r = at + 44 * i;
        boot_put(b, r + 4, p.base_offset);
        boot_put(b, r + 12, p.bits_per_pixel);
        boot_put(b, r + 16, p.bytes_per_row);
        boot_put(b, r + 20, p.address);
        boot_put(b, r + 36, p.address_format);
    }
    boot_put(b, at + 136, s.plane_count);
    boot_put(b, at + 140, s.width);
    boot_put(b, at + 144, s.height);
    boot_put(b, at + 148, s.encoding);
    boot_put(b, at + 152, s.colour_space);
    boot_put(b, at + 156, s.transfer);
    boot_put(b, at + 160, s.transform);
}

// The surface fills bytes 24 to 187, right up to the source rectangle; the destination ends at 220
// and the last four bytes stay 0.
BootBytes boot_layer(uint32_t layer, const BootSurface& s, const uint32_t src[4], const uint32_t dst[4]) {
    BootBytes b = boot_request(16, 224);
    boot_put(b, 20, layer);
    boot_put_surface(b, 24, s);
    for (size_t i = 0; i < 4; ++i) {
        boot_put(b, 188 + 4 * i, src[i]);
        boot_put(b, 204 + 4 * i, dst[i]);
    }
    return b;
}

BootBytes boot_resources(const std::vector<BootResource>& entries) {
    BootBytes b = boot_request(0, static_cast<uint32_t>(20 + 20 * entries.size()));
    boot_put(b, 16, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Two entries make 60 bytes with the second at 40; an empty list leaves the 20 bytes that
        // type 0 takes at least.
        const size_t e = 20 + 20 * i;
        boot_put(b, e, entries[i].kind);
        boot_put(b, e + 4, entries[i].id);
        boot_put(b, e + 8, entries[i].address);
        boot_put(b, e + 16, entries[i].size);
    }
    return b;
}

std::vector<uint32_t> kqwt_container(const std::vector<KqwtBlock>& blocks) {
    std::vector<uint32_t> words = {glazon_selector("KQWT"), 0, 0};
    for (const KqwtBlock& k : blocks) {
        words.push_back(k.name);
        words.push_back(k.version);
        // Counts the block's own three words too: two payload words give 5.
        words.push_back(static_cast<uint32_t>(3 + k.payload.size()));
        words.insert(words.end(), k.payload.begin(), k.payload.end());
    }
    // Set last because it covers the header and the blocks: one block of 5 words gives 8.
    words[2] = static_cast<uint32_t>(words.size());
    return words;
}

}  // namespace sim
