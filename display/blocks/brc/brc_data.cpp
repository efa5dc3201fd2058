// The BRC stage's host data: the table data of block type 51 (checked
// against the tables and the PSF buffer before anything is written, and
// LZFSE-decoded to exactly its expected length) and the tunables words of
// block type 54.
#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/brc/brc.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/codec/decode_buffer.h"

namespace GLB {

namespace {

using namespace brc;

using bytes::at;

// The request's counts, and the bytes its data takes.
struct Shape {
    uint32_t kind, a, b, c, d, e, f, g;
    // c and d are stored as count minus one, while a and b are plain counts, so a zero in either
    // of those gives no entries. The 64-bit product cannot overflow with byte-sized factors.
    uint64_t n() const { return uint64_t(c + 1) * a * b * (d + 1); }
    uint64_t m() const { return uint64_t(d + 1) * f * e * (c + 1); }
    uint64_t p() const { return uint64_t(d + 1) * f * g; }
    // There is always some padding, as in psf_size(): p = 10 gives 40 bytes of values in a 64-byte
    // row, so a stride of 32.
    uint64_t rowStride() const { return (((p() * 4) & ~uint64_t(31)) + 32) / 2; }  // in u16
    uint64_t bytes() const {
        // Kind 1 carries 4 bytes per table A word, then a * b unpadded rows of 4 * p() bytes. The
        // other kinds take 10 bytes per entry plus a tail: one flag byte, or for kind 2 also a
        // 32-bit offset and its valid byte.
        if (kind == 1) return 4 * (m() + uint64_t(d + 1) * f * a * b * g);
        return 10 * n() + (kind == 2 ? 6 : 1);
    }
};

Shape shape_of(const uint8_t* r) { return {r[8], r[26], r[27], r[28], r[29], r[48], r[49], r[50]}; }

// The tunables words of block type 54, by request offset, width and BRC
// image word (the tenth, word E, is the run-time word the block fills).
struct Field {
    uint32_t offset, bits;
    int image;  // -1: run-time word E
};
constexpr Field kFields[] = {{8, 27, 20},   {12, 23, 21},  {16, 23, 22},  {20, 23, 23},  {96, 27, 9},
                             {100, 23, 10}, {104, 27, -1}, {108, 12, 24}, {112, 22, 25}, {116, 1, 26}};

// A shift by 32 would be undefined, hence the separate case; 23 bits give 0x7FFFFF.
uint32_t mask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

}  // namespace

// Every size is checked before apply_table_data, which has no bounds checks of its own. The stage
// must be inactive, and a kind above 2 is ignored with status 0.
uint32_t UPBlock_PCC2DBrc_v1::set_table_data(const uint8_t* r, const void* buffer, uint32_t length) {
    if (active_) {
        GLB_LOG("Cannot set brc data while the display is on");
        return kRefused;
    }
    const Shape s = shape_of(r);
    if (s.kind > 2) return 0;
    if (!tableA_ || !tableB_) return kRefused;
    if ((s.kind != 1 && s.n() > kTableBEntries) || (s.kind == 1 && s.m() > kTableAWords)) {
        GLB_LOG("GLB %s: table data of %llu entries does not fit the tables\n", "UPBlock_PCC2DBrc_v1::set",
                (unsigned long long)(s.kind == 1 ? s.m() : s.n()));
        return kBadArgument;
    }
    // A missing PSF buffer counts as size 0, so any request with rows is refused. The padded
    // stride is used here because that is what gets written.
    if (s.kind == 1 && uint64_t(s.a) * s.b * s.rowStride() * 2 > (psf_.pointer ? psf_.size : 0)) {
        GLB_LOG("GLB %s: PSF rows do not fit the PSF buffer\n", "UPBlock_PCC2DBrc_v1::set");
        return kBadArgument;
    }
    if (!buffer || s.bytes() > 0xFFFFFFFFu) return kBadArgument;
    const uint32_t expected = uint32_t(s.bytes());
    if (!r[9]) {
        // Raw data may be longer than needed; only the first expected bytes are used.
        if (length < expected) return kBadArgument;
        return apply_table_data(s.kind, r, static_cast<const uint8_t*>(buffer), expected);
    }
    // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
    // requested.
    auto* decoded = static_cast<uint8_t*>(malloc(expected ? expected : 1));
    if (!decoded) return kNoMemory;
    const uint64_t got = decode_buffer(decoded, expected, static_cast<const uint8_t*>(buffer), length, nullptr, kLzfse);
    uint32_t status = kRefused;
    // Decoding into a scratch buffer keeps the tables unchanged when the result is short.
    if (got == expected) status = apply_table_data(s.kind, r, decoded, expected);
    else GLB_LOG("decompress failed \n ");
    free(decoded);
    return status;
}

// `data` holds exactly the shape's bytes; the tables and the PSF buffer
// were found large enough.
uint32_t UPBlock_PCC2DBrc_v1::apply_table_data(uint32_t kind, const uint8_t* r, const uint8_t* data, uint32_t) {
    const Shape s = shape_of(r);
    if (kind != 1) {
        const uint64_t n = s.n();
        for (uint64_t i = 0; i < n; ++i) {
            // The data holds all n first words, then all n second words. Each keeps its top 23
            // bits, so 0x80000000 becomes 0x400000, and the upper 9 bits of the stored half
            // survive.
            const uint32_t first = at<uint32_t>(data, 4 * i), second = at<uint32_t>(data, 4 * (n + i));
            const uint64_t old = tableB_[i];
            const uint32_t lo = (uint32_t(old) & 0xFF800000u) | first >> 9;
            const uint32_t hi = (uint32_t(old >> 32) & 0xFF800000u) | second >> 9;
            tableB_[i] = uint64_t(hi) << 32 | lo;
        }
        // The tail starts at 10 * n although the loop reads only 8 * n bytes; it has to agree with
        // Shape::bytes().
        const uint64_t tail = 10 * n;
        psfFlag_ = data[tail] != 0;
        tableEntries_ = uint32_t(n);
        // Kind 0 brings no offset, so an earlier one is dropped and program_tables falls back to
        // 0x400000.
        offsetValid_ = false;
        if (kind == 2) {
            offsetValue_ = at<uint32_t>(data, tail + 1);
            offsetValid_ = data[tail + 5] != 0;
        }
        return 0;
    }
    const uint64_t m = s.m();
    // Low halves come first, then high halves: with m = 6561 the high ones begin at byte 13122.
    for (uint64_t i = 0; i < m; ++i)
        tableA_[i] = at<uint16_t>(data, 2 * i) | uint32_t(at<uint16_t>(data, 2 * (m + i))) << 16;
    const uint64_t rowValues = 2 * s.p(), stride = s.rowStride();
    const uint8_t* rows = data + 4 * m;
    for (uint64_t row = 0; row < uint64_t(s.a) * s.b; ++row) {
        // Rows arrive packed and are spread to the padded stride directly in the PSF buffer, with
        // the gap zeroed: for p = 10, 40 bytes are copied and 24 cleared.
        uint8_t* out = psf_.pointer + row * stride * 2;
        memcpy(out, rows + row * rowValues * 2, rowValues * 2);
        memset(out + rowValues * 2, 0, (stride - rowValues) * 2);
    }
    return 0;
}

// The version and the two options are filled in for every configuration; for others than set 1
// with target 3 the remaining request bytes stay as the caller sent them.
uint32_t UPBlock_PCC2DBrc_v1::tunables_get(uint8_t* r) {
    const uint32_t version = 1;
    memcpy(r, &version, 4);
    r[4] = optionA_, r[5] = optionB_;
    if (!uses_set1_target3()) return 0;
    const uint32_t* image = tunables::brc_image();
    for (const Field& f : kFields) {
        const uint32_t v = (f.image < 0 ? tunables::runtime_word(tunables::kWordE) : image[f.image]) & mask(f.bits);
        memcpy(r + f.offset, &v, 4);
    }
    // These two runs cover image words 0 to 8 and 11 to 19; kFields covers 9, 10 and 20 to 26, so
    // no word is handled twice. tunables_set must keep the same mapping.
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t a = image[i] & 0xFFFF, b = image[11 + i] & 0xFFFF;
        memcpy(r + 24 + 4 * i, &a, 4);
        memcpy(r + 60 + 4 * i, &b, 4);
    }
    return 0;
}

uint32_t UPBlock_PCC2DBrc_v1::tunables_set(const uint8_t* r) {
    optionA_ = r[4] != 0, optionB_ = r[5] != 0;
    if (!uses_set1_target3()) return 0;
    uint32_t* image = tunables::brc_image();
    for (const Field& f : kFields) {
        // Masking on the way in keeps stray host bits out of the image, so a later get returns the
        // truncated value.
        const uint32_t v = at<uint32_t>(r, f.offset) & mask(f.bits);
        if (f.image < 0) tunables::set_runtime_word(tunables::kWordE, v);
        else image[f.image] = v;
    }
    for (uint32_t i = 0; i < 9; ++i) {
        image[i] = at<uint32_t>(r, 24 + 4 * i) & 0xFFFF;
        image[11 + i] = at<uint32_t>(r, 60 + 4 * i) & 0xFFFF;
    }
    return 0;
}

void UPBlock_PCC2DBrc_v1::register_data_blocks(BlockManager* manager) {
    if (!manager) return;
    static const BlockBufferDescriptor kBuffer[] = {{1, 40, 32}};
    const PBTBlockHandler::Shape data = {kDataType, 0, 0, kDataRequestBytes, kBuffer, 1, false};
    const PBTBlockHandler::Shape words = {kTunablesType, 0, 0, kTunablesRequestBytes, nullptr, 0, false};
    // The handlers keep a bare pointer to this block as context, so it must outlive them. The
    // table data has no get callback and can only be set.
    PBTBlockHandler* handlers[2] = {
        PBTBlockHandler::create(
            data, this, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
                return static_cast<UPBlock_PCC2DBrc_v1*>(c)->set_table_data(
                    static_cast<const uint8_t*>(r), reinterpret_cast<const void*>(buffer), length);
            },
            nullptr),
        PBTBlockHandler::create(
            words, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                // The get callback answers inside the request record itself, which is why the
                // const is cast away.
                return static_cast<UPBlock_PCC2DBrc_v1*>(c)->tunables_get(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PCC2DBrc_v1*>(c)->tunables_set(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        // The reference from create is given up only after the manager has the handler; h must not
        // be used afterwards.
        h->release();
    }
}

}  // namespace GLB
