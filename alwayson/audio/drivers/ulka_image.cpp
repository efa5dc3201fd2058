/*
 * Checks a firmware image from its end: the trailer leads to the directory, the directory to the
 * segments, and segment 0 may hold an identity record whose tag list is then walked. Offsets and
 * sizes are tested against their container before the bytes behind them are read. The layout holds
 * offsets and no pointers, so it is of use only together with the same image. A refusal can leave
 * it partly filled, but the three values that `ulkaRefusalText` reads are set by then.
 */
#include "alwayson/audio/drivers/ulka_image.h"

#include <stdio.h>
#include <string.h>

namespace af {

namespace {

constexpr uint64_t kTrailer = 32, kEntry = 32, kIdentityBytes = 40;
constexpr uint64_t kIdentityOffsets[] = {0x20, 0xC0, 0x204, 0xC00, 0x1020, 0x1204, 0x4020, 0x4204};

// Copied because a tag can start at an unaligned address; the bytes are taken in the CPU's order.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint64_t u64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// [offset, offset + size) inside [0, limit), without wrapping.
bool inside(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

void findIdentity(const uint8_t* image, const UlkaSegment& seg0, UlkaIdentity* id) {
    memset(id, 0, sizeof *id);
    for (uint64_t at : kIdentityOffsets) {
        // The offsets ascend, so the first that does not fit ends the search; a new one must keep
        // that order. In a segment of 0xE8 bytes the record at 0xC0 just fits.
        if (!inside(at, kIdentityBytes, seg0.size)) break;
        const uint8_t* r = image + seg0.offset + at;
        if (memcmp(r, "uuid", 4) != 0 || u32(r + 4) != 4) continue;
        id->found = true;
        id->entryA = u32(r + 8);
        id->entryB = u32(r + 12);
        memcpy(id->bytes, r + 16, 16);
        id->tagsOffset = u32(r + 32);
        id->tagsLength = u32(r + 36);
        return;
    }
}

// Tags {4-byte tag, u32 length, the bytes}: the first "LRSD" must hold one
// byte. A tag that would run past the list ends the walk.
uint32_t findLrsd(const uint8_t* image, const UlkaSegment& seg0, UlkaIdentity* id) {
    // A missing identity or a list outside segment 0 does not refuse the image; it just leaves no
    // value offset.
    if (!id->found || !inside(id->tagsOffset, id->tagsLength, seg0.size)) return 0;
    const uint64_t end = uint64_t(id->tagsOffset) + id->tagsLength;
    for (uint64_t at = id->tagsOffset; at + 8 <= end;) {
        const uint8_t* t = image + seg0.offset + at;
        const uint64_t length = u32(t + 4);
        // The loop condition guarantees `at + 8 <= end`, so this subtraction cannot wrap.
        if (length > end - at - 8) return 0;
        if (memcmp(t, "LRSD", 4) == 0) {
            if (length != 1) return kImageInvalid;
            id->lrsdValueAt = seg0.offset + at + 8;
            return 0;
        }
        // A tag with one byte takes 9, so the next may be unaligned. An empty tag still advances
        // by 8, which guarantees that the walk ends.
        at += 8 + length;
    }
    return 0;
}

}  // namespace

uint32_t ulkaParseImage(const uint8_t* image, uint64_t size, uint64_t spaceBytes, uint64_t maxRegisterBytes,
                        UlkaImageLayout* out) {
    if (!out) return kImageInvalid;
    // Cleared before the first check so that the refusal text finds defined values after an early
    // return.
    out->declaredCount = out->preBytes = out->postBytes = 0;
    if (!image || size < kTrailer) return kImageInvalid;
    const uint8_t* trailer = image + size - kTrailer;
    if (memcmp(trailer, "fwsg", 4) != 0 || u32(trailer + 4) != 1) return kImageInvalid;
    uint64_t directory = u32(trailer + 8), count = u32(trailer + 12);
    out->declaredCount = count;
    // The count must be bounded before it sizes the directory and indexes `segments`.
    if (count > UlkaImageLayout::kMaxSegments) return kImageBadSegments;
    if (count < 2) return kImageInvalid;
    uint64_t body = size - kTrailer;
    if (!inside(directory, count * kEntry, body)) return kImageInvalid;
    out->count = uint32_t(count);
    // Read ahead of the segment checks, so that a refusal there can report both sizes.
    out->preBytes = u32(image + directory + 12);
    out->postBytes = u32(image + directory + (count - 1) * kEntry + 12);
    uint64_t registerBytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = image + directory + i * kEntry;
        UlkaSegment& s = out->segments[i];
        s = {u64(e), u32(e + 8), u32(e + 12), u32(e + 16), u64(e + 24)};
        if (!inside(s.offset, s.size, body)) return kImageBadSegments;
        // The two register segments share one limit: with a maximum of 0x100, sizes 0xC0 and 0x48
        // are refused at the last segment, at 0x108. Their load address is not checked here.
        if (i == 0 || i == count - 1) {
            registerBytes += s.size;
            if (s.size % 8 || registerBytes > maxRegisterBytes) return kImageBadSegments;
            continue;
        }
        // The copy spans the size, the check the memory size: both must fit.
        uint64_t extent = s.memorySize > s.size ? s.memorySize : s.size;
        if (!inside(s.load, extent, spaceBytes) || s.load % 4 || s.size % 4 || s.offset % 4) return kImageOutOfRegion;
    }
    // Must follow the loop, which has shown that segment 0 lies within the image.
    findIdentity(image, out->segments[0], &out->identity);
    return findLrsd(image, out->segments[0], &out->identity);
}

size_t ulkaRefusalText(const UlkaImageLayout& layout, uint32_t status, uint64_t maxRegisterBytes, char* out,
                       size_t size) {
    constexpr const char* kName = "UlkaMapperZ5540";
    int n = 0;
    // The same status also covers segments outside the image or not of whole pairs, so the numbers
    // are compared again to pick the text.
    if (status == kImageBadSegments && layout.declaredCount > UlkaImageLayout::kMaxSegments)
        n = snprintf(out, size, "%s: invalid segments %u, max %u", kName, unsigned(layout.declaredCount),
                     unsigned(UlkaImageLayout::kMaxSegments));
    else if (status == kImageBadSegments && layout.preBytes + layout.postBytes > maxRegisterBytes)
        n = snprintf(out, size, "%s: pre(%zu) + post(%zu) exceeds max(%zu)", kName, size_t(layout.preBytes),
                     size_t(layout.postBytes), size_t(maxRegisterBytes));
    else if (size) out[0] = 0;
    // This is snprintf's count: for a buffer that is too small, the length the whole line would
    // have had.
    return n > 0 ? size_t(n) : 0;
}

}  // namespace af
