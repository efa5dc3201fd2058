/*
 * Prepares the DSP's 16 MB space through register writes: it zeroes the cores' memories and then
 * places a parsed firmware image there. A load first parses and checks the layout, then copies the
 * two register segments into kept buffers, and only then writes: first pairs, memory segments,
 * last pairs. Identity and entry addresses are taken over at the end, so a failed load leaves the
 * earlier ones standing. The kept buffers tie successive loads together, since their sizes are
 * fixed until release. Loads must not overlap, because the parsed layout is a static shared by
 * every instance.
 */
#include "alwayson/audio/drivers/ulka_cluster.h"

#include <stdlib.h>
#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {
constexpr uint32_t kCoreRegisters[] = {0x80024, 0x800AC, 0x800CC, 0x800EC, 0x8014C, 0x8016C, 0x801CC, 0x801EC, 0x8024C,
                                       0x8026C, 0x8028C, 0x802AC, 0x802CC, 0x802EC, 0x8030C, 0x8032C, 0x8034C};
// Byte offsets of the areas shared by the cores; memoryClear zeroes 64 words, or 0x100 bytes, at
// each, so the four areas run on without a gap.
constexpr uint32_t kSharedClears[] = {0xF00800, 0xF00900, 0xF00A00, 0xF00B00};
constexpr uint32_t kFifoPorts[] = {0xF01000, 0xF01100, 0xF01200, 0xF01300};
}  // namespace

UlkaClusterZ5540::UlkaClusterZ5540(RegisterBlock& space, RegisterBlock& gregs, const UlkaCoreClear* cores,
                                   uint32_t coreTable)
    : mSpace(space), mGregs(gregs), mCores(cores), mCoreTable(coreTable) {}

// A count with the top bit set is treated as no cores: 0xFFFFFFFF, for example, gives 0 instead of
// a loop of four billion rounds. `count` starts at 0, so a read that stores nothing also means no
// cores.
uint32_t UlkaClusterZ5540::coreCount() {
    uint32_t count = 0;
    mGregs.read(kCoreCountRegister, count);
    return int32_t(count) < 0 ? 0 : count;
}

// `offset` is in bytes and `count` in words: offset 0x100 with count 3 clears 0x100, 0x104 and
// 0x108. A count of 0 writes nothing.
void UlkaClusterZ5540::clearWords(uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) mSpace.write(offset + 4 * i, 0);
}

uint32_t UlkaClusterZ5540::memoryClear() {
    uint32_t cores = coreCount();
    if (cores == 0) return kNoCores;
    for (uint32_t i = 0; i < cores; ++i) {
        // Each core owns a 1 MB window, so core 2 starts at 0x200000. The low four bits of its
        // register at 0x80010 give `w`, at most 15, the number of words cleared in each register
        // bank below.
        uint32_t base = i << 20, w = 0;
        mSpace.read(base | 0x80010, w);
        w &= 0xF;
        mSpace.write(base | 0x8000C, 1);
        mSpace.write(base | 0x80008, 0xFF00FF00);
        for (uint32_t r = 0x80370; r <= 0x8037C; r += 4) mSpace.write(base + r, 0);
        // These banks lie outside the core's window: 0x400 bytes per core, 32 bytes per bank. Bank
        // 2 of core 1 is at 0xE00000 + 0x400 + 0x40 = 0xE00440.
        for (uint32_t k = 0; k < 8; ++k) clearWords((i << 10) + 0xE00000 + 32 * k, w);
        for (uint32_t r : kCoreRegisters) clearWords(base | r, w);
        // Cores beyond the table have no memories of their own to clear.
        if (i < mCoreTable) {
            clearWords(base, mCores[i].lowWords);
            clearWords(base + 0x40000, mCores[i].highWords);
        }
    }
    for (uint32_t at : kSharedClears) clearWords(at, 64);
    // The ports are read for the effect of reading; the values are dropped. Each pass takes 64
    // words from each port.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t port : kFifoPorts)
            for (uint32_t i = 0; i < 64; ++i) {
                uint32_t drained;
                mSpace.read(port + 4 * i, drained);
            }
    return 0;
}

// Pairs land only in the DSP's space, on whole words; the first that
// would not ends the segment's pairs.
void UlkaClusterZ5540::applyPairs(const uint8_t* pairs, uint64_t bytes) {
    // A pair is eight bytes, offset then value, and a shorter tail is ignored: 20 bytes hold two
    // pairs. memcpy is used because the bytes need not be aligned for a 32-bit read.
    for (uint64_t i = 0; i + 8 <= bytes; i += 8) {
        uint32_t offset, value;
        memcpy(&offset, pairs + i, 4);
        memcpy(&value, pairs + i + 4, 4);
        // The highest offset accepted is 0xFFFFFC, the last whole word of the space. A refused
        // pair is logged but not reported to the caller, and pairs written before it stay written.
        if (offset % 4 || offset > kSpaceBytes - 4) {
            ::af::logLine(__FILE__, __LINE__, "%s::%s() range check failed <offset,value>: <0x%x, 0x%x>",
                          "UlkaMapperZ5540", "postSegmentLoad", offset, value);
            return;
        }
        mSpace.write(offset, value);
    }
}

// Copies whole words, so `s.size` has to be a multiple of 4: a size of 6 would read 8 bytes of the
// image. A failed write stops the copy with the words before it already in place.
uint32_t UlkaClusterZ5540::copySegment(const uint8_t* image, const UlkaSegment& s) {
    for (uint64_t i = 0; i < s.size; i += 4) {
        uint32_t word;
        memcpy(&word, image + s.offset + i, 4);
        if (uint32_t status = mSpace.write(uint32_t(s.load + i), word)) return status;
    }
    return 0;
}

// Can be called repeatedly, since free accepts null and the pointers are nulled. Null is also what
// tells keepRegisterSegment to take new sizes.
void UlkaClusterZ5540::release() {
    free(mRegPreData);
    free(mRegPostData);
    mRegPreData = mRegPostData = nullptr;
    mRegPreSize = mRegPostSize = 0;
}

namespace {

// A register segment into its buffer, made at the first load (the image's
// size, already held within the core's limit) and kept: a later image whose
// segment differs in size is refused before anything of it is written.
uint32_t keepRegisterSegment(uint8_t*& buffer, uint64_t& size, const UlkaSegment& segment, const char* which,
                             const char* seg, bool* allocated) {
    constexpr const char* kName = "UlkaMapperZ5540";
    if (!buffer) {
        size = segment.size;
        // malloc(0) may return null, which would look like a lack of memory, so an empty segment
        // still gets one byte.
        buffer = static_cast<uint8_t*>(malloc(size ? size : 1));
        if (!buffer) {
            logLine(__FILE__, __LINE__, "%s: no %sData", kName, which);
            return kImageNoMemory;
        }
        *allocated = true;
    }
    if (size != segment.size) {
        logLine(__FILE__, __LINE__, "%s: size mismatch %sSize(%zu) %s->size(%zu)", kName, which, size_t(size), seg,
                size_t(segment.size));
        return kImageInvalid;
    }
    return 0;
}

}  // namespace

uint32_t UlkaClusterZ5540::mapRegisterSegments(const uint8_t* image, const UlkaSegment& pre, const UlkaSegment& post) {
    bool allocated = false;
    // Both segments are checked before either buffer is overwritten, so a size mismatch in the
    // second leaves the first buffer's contents intact.
    if (uint32_t status = keepRegisterSegment(mRegPreData, mRegPreSize, pre, "mRegPre", "mRegPreSeg", &allocated))
        return status;
    if (uint32_t status = keepRegisterSegment(mRegPostData, mRegPostSize, post, "mRegPost", "mRegPopstSeg", &allocated))
        return status;
    memcpy(mRegPreData, image + pre.offset, pre.size);
    memcpy(mRegPostData, image + post.offset, post.size);
    // Kept buffers cannot change size, so the sum needs renewing only when one was made. It covers
    // both even if just one of them was new.
    if (allocated) mRegisterBytes = mRegPreSize + mRegPostSize;
    return 0;
}

void UlkaClusterZ5540::logRefusal(const UlkaImageLayout& layout, uint32_t status, uint64_t size) const {
    char text[96];
    // The layout gives a specific reason only for some refusals; the general line with status and
    // size is logged for each one.
    if (ulkaRefusalText(layout, status, mMaxRegisterBytes, text, sizeof text)) logLine(__FILE__, __LINE__, "%s", text);
    logLine(__FILE__, __LINE__, "%s: image refused, status 0x%x (%llu bytes)", "UlkaMapperZ5540", status,
            (unsigned long long)size);
}

uint32_t UlkaClusterZ5540::loadFirmwareImage(const uint8_t* image, uint64_t size) {
    static UlkaImageLayout layout;  // one load at a time, under the Ulka core's lock
    if (uint32_t status = ulkaParseImage(image, size, kSpaceBytes, mMaxRegisterBytes, &layout)) {
        logRefusal(layout, status, size);
        return status;
    }
    const UlkaSegment& pre = layout.segments[0];
    const UlkaSegment& post = layout.segments[layout.count - 1];
    if (uint32_t status = mapRegisterSegments(image, pre, post)) return status;
    applyPairs(mRegPreData, mRegPreSize);
    // The first and last segments hold register pairs and are left out here: with five segments,
    // 1, 2 and 3 are copied. The last pairs must wait until the memory contents are in place.
    for (uint32_t i = 1; i + 1 < layout.count; ++i)
        if (uint32_t status = copySegment(image, layout.segments[i])) return status;
    applyPairs(mRegPostData, mRegPostSize);
    mIdentity = layout.identity;
    // An offset of 0 stands for an absent tag, so the byte is read from the image only when there
    // is one.
    mLrsdFound = mIdentity.lrsdValueAt != 0;
    mLrsdImageValue = mLrsdFound ? image[mIdentity.lrsdValueAt] : 0;
    // Entries are relative to where segment 0 loads, and 0 means none: load 0x1000 with entry 0x40
    // gives 0x1040, while entry 0 stays 0 and does not become 0x1000.
    mEntry[0] = mIdentity.entryA ? pre.load + mIdentity.entryA : 0;
    mEntry[1] = mIdentity.entryB ? pre.load + mIdentity.entryB : 0;
    return 0;
}

}  // namespace af
