/*
 * Feeds image pyramids from a file to the simulated memory and later checks the detection blocks
 * written for them. read_file() fills a File, lay() copies its planes, metadata and a prefilled
 * block into DRAM and returns the address of the descriptor that points to them. laid_ links the
 * two halves: lay() notes each block's address and frame there, and report() reads those blocks
 * back. report() therefore belongs after the frames were processed, as a block still holding its
 * fill is taken for a dropped frame.
 */
#include "sim/host/zizazoz_pyramids.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

// The detection block as the host reads it.
constexpr uint32_t kVersion = 0x20080000u, kFrameAt = 4, kWidthAt = 16, kHeightAt = 20, kFacesAt = 24, k3300At = 28,
                   kOnesAt = 32, kDebugAt = 48, kFaceRecordsAt = 52, kFaceBytes = 104, kScaleAt = 6708,
                   kObjectCountAt = 7096, kObjectsAt = 7100, kObjectBytes = 40, kSalValidAt = 7500, kMapAt = 7544,
                   kMapValidAt = 7550, kTailAt = 12032;
constexpr uint8_t kFill = 0xEE;  // the block as laid: the filter clears it

// Copying the bytes allows any alignment; the value is read in the machine's own byte order.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

}  // namespace

// On failure the error is set, but the file may already hold its header and the levels before the
// bad one. The channel is not in the file format and stays as the caller set it.
bool ZizazozPyramids::read_file(const std::string& path, File* file, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size comes first so that the magic, version and header fields can be read without
    // further checks.
    if (b.size() < 16 || std::memcmp(b.data(), "ZPYR", 4) != 0 || u32(&b[4]) != 1) {
        *error = path + ": not a pyramid file (\"ZPYR\", version 1)";
        return false;
    }
    file->width = u16(&b[8]);
    file->height = u16(&b[10]);
    file->frame = u32(&b[12]);
    size_t at = 16;
    for (uint32_t L = 0; L < kLevels; ++L) {
        if (b.size() - at < 12) {
            *error = host_format("%s: level %u past the file's end", path.c_str(), L);
            return false;
        }
        const uint32_t w = u32(&b[at]), h = u32(&b[at + 4]), stride = u32(&b[at + 8]);
        at += 12;
        // The chroma has half the rows, rounded up: stride 64 and height 33 give 2112 bytes of
        // luma and 64 x 17 = 1088 of chroma.
        const uint64_t luma = uint64_t{stride} * h, chroma = uint64_t{stride} * ((h + 1) / 2);
        if (!w || !h || stride < w || luma + chroma > b.size() - at) {
            *error = host_format("%s: level %u (%ux%u, stride %u) past the file's end", path.c_str(), L, w, h, stride);
            return false;
        }
        file->w[L] = w, file->h[L] = h, file->stride[L] = stride;
        file->luma[L].assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + luma));
        at += luma;
        file->chroma[L].assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                               b.begin() + static_cast<std::ptrdiff_t>(at + chroma));
        at += chroma;
    }
    return true;
}

// Returns 0 as soon as an allocation fails. Buffers placed before that stay in DRAM, but no entry
// is added to laid_, so report() does not look for a block the caller never got a descriptor for.
uint64_t ZizazozPyramids::lay(Dram& dram, const Allocate& allocate, const File& file) {
    // {channel u32, width u16, height u16}, then eleven {address u64, bytes
    // u32, stride u32}: frame metadata, auxiliary metadata, four luma planes,
    // four chroma planes (the first unused), the block.
    uint8_t d[8 + 16 * 11] = {};
    // Slot 2, for example, has its address at byte 40, its size at 48 and its stride at 52. A slot
    // never passed here, such as the auxiliary metadata's slot 1, stays zero.
    auto plane = [&](uint32_t slot, const std::vector<uint8_t>& bytes, uint32_t stride) {
        const uint64_t at = allocate(bytes.size());
        if (!at) return false;
        dram.write(at, bytes.data(), bytes.size());
        put64(d + 8 + 16 * slot, at);
        put32(d + 16 + 16 * slot, static_cast<uint32_t>(bytes.size()));
        put32(d + 20 + 16 * slot, stride);
        return true;
    };
    put32(d, file.channel);
    std::memcpy(d + 4, &file.width, 2);
    std::memcpy(d + 6, &file.height, 2);
    std::vector<uint8_t> meta(kMetaBytes, 0);
    put32(&meta[4], file.frame);
    // Widened before the product, which would wrap in 32 bits from frame 128851 on.
    put64(&meta[8], uint64_t{file.frame} * 33333);
    meta[12851] = 8;
    put32(&meta[12852], 1);
    if (!plane(0, meta, 0)) return 0;
    for (uint32_t L = 0; L < kLevels; ++L)
        if (!plane(2 + L, file.luma[L], file.stride[L]) || !plane(7 + L, file.chroma[L], file.stride[L])) return 0;
    // The unused chroma slot still gets a real address, with 64 zero bytes behind it.
    if (!plane(6, std::vector<uint8_t>(64, 0), 64)) return 0;
    const std::vector<uint8_t> block(kBlockBytes, kFill);
    if (!plane(10, block, 0)) return 0;
    // plane() returns only success, so the block's address is taken back out of slot 10.
    uint64_t block_at;
    std::memcpy(&block_at, d + 8 + 16 * 10, 8);
    const uint64_t at = allocate(sizeof d);
    if (!at) return 0;
    // Written last, because the descriptor is complete only once every buffer has its address.
    dram.write(at, d, sizeof d);
    laid_.push_back({block_at, file.frame, file.channel});
    return at;
}

// Leaves laid_ untouched, so a second call reports the same blocks again. The result is false when
// at least one written block is wrong.
bool ZizazozPyramids::report(Dram& dram, const std::function<void(const std::string&)>& say) const {
    bool ok = true;
    for (size_t k = 0; k < laid_.size(); ++k) {
        std::vector<uint8_t> b(kBlockBytes);
        dram.read(laid_[k].block, b.data(), b.size());
        const uint8_t* p = b.data();
        // Only the first word is compared, where a written block has its version. A dropped frame
        // is mentioned but does not make the result false.
        if (u32(p) == 0xEEEEEEEEu) {  // as laid: the filter dropped the frame
            say(host_format("zerx block %zu: frame %u not written", k, laid_[k].frame));
            continue;
        }
        const uint32_t faces = u32(p + kFacesAt), objects = u32(p + kObjectCountAt);
        // The limits on the counts also bound the loops below: 32 faces end at byte 3380, and 10
        // objects end at 7500, where the salient flag starts.
        bool fine = u32(p) == kVersion && u32(p + kFrameAt) == laid_[k].frame && u32(p + k3300At) == 3300 &&
                    u32(p + kOnesAt) == 0xFFFFFFFFu && u32(p + kDebugAt) == 0 && faces <= 32 && objects <= 10 &&
                    u32(p + kSalValidAt) <= 1 && p[kMapValidAt] <= 1;
        // fine in the loop condition ends the scan at the first nonzero byte and skips it if a
        // field was already wrong.
        for (uint32_t i = kTailAt; fine && i < kBlockBytes; ++i) fine = p[i] == 0;
        // Records past the counts are zero: the filter cleared the whole block.
        for (uint32_t i = faces; fine && i < 32; ++i)
            for (uint32_t j = 0; fine && j < kFaceBytes; ++j) fine = p[kFaceRecordsAt + kFaceBytes * i + j] == 0;
        // Said for a wrong block too, so its fields can be seen; its faces and objects are listed
        // only when it is fine, since a bad count could lead past the records.
        say(host_format(
            "zerx block %zu: version 0x%x, frame %u, preview %ux%u, scale %.3f, %u faces, %u objects, "
            "salient %u, map %ux%u valid %u%s",
            k, u32(p), u32(p + kFrameAt), u32(p + kWidthAt), u32(p + kHeightAt), f32(p + kScaleAt), faces, objects,
            u32(p + kSalValidAt), u16(p + kMapAt), u16(p + kMapAt + 2), p[kMapValidAt], fine ? "" : ": WRONG"));
        ok = ok && fine;
        for (uint32_t i = 0; fine && i < faces; ++i) {
            // The id is the last word of the 104-byte record, after the confidence at 96.
            const uint8_t* f = p + kFaceRecordsAt + kFaceBytes * i;
            say(host_format("zerx block %zu face %u: id %u box %d %d %u %u thousandths %u %u %u %u confidence %u", k, i,
                            u32(f + 100), s32(f), s32(f + 4), u32(f + 8), u32(f + 12), u16(f + 48), u16(f + 50),
                            u16(f + 52), u16(f + 54), u32(f + 96)));
        }
        for (uint32_t j = 0; fine && j < objects; ++j) {
            // The first two box values are signed here as for faces, so a box may start at a
            // negative position.
            const uint8_t* o = p + kObjectsAt + kObjectBytes * j;
            say(host_format("zerx block %zu object %u: id %u class %u box %d %d %u %u confidence %u", k, j, u32(o + 28),
                            u32(o + 32), s32(o), s32(o + 4), u32(o + 8), u32(o + 12), u32(o + 24)));
        }
    }
    return ok;
}

}  // namespace sim
