// The DSP cluster: clears the cores' memories, loads a firmware image
// into the DSP's space (register pairs of segment 0, the memory segments,
// the last segment's pairs) and keeps the image's identity. The two
// register segments are copied into buffers of their own, made at the
// first load and kept until release: a later image must bring register
// segments of the same sizes.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/register_block.h"
#include "alwayson/audio/drivers/ulka_image.h"

namespace af {

struct UlkaCoreClear {
    uint32_t field0, highWords, field2, lowWords, field4;  // words cleared at +0x40000 and at +0
};

class UlkaClusterZ5540 {
public:
    static constexpr uint64_t kSpaceBytes = 0x1000000;
    static constexpr uint32_t kCoreCountRegister = 0x008;
    static constexpr uint32_t kNoCores = 0x80000007;

    // `space`: the DSP's 16 MB; `gregs`: its control block.
    UlkaClusterZ5540(RegisterBlock& space, RegisterBlock& gregs, const UlkaCoreClear* cores, uint32_t coreTable);
    // The cluster is a static of the firmware and outlives its heap: only
    // release frees the buffers.
    UlkaClusterZ5540(const UlkaClusterZ5540&) = delete;
    UlkaClusterZ5540& operator=(const UlkaClusterZ5540&) = delete;

    uint32_t coreCount();
    uint32_t memoryClear();
    uint32_t powerOn() { return memoryClear(); }
    uint32_t loadFirmwareImage(const uint8_t* image, uint64_t size);
    void setMaxRegisterDataSize(uint64_t bytes) { mMaxRegisterBytes = bytes; }
    uint64_t totalRegisterDataSize() const { return mRegisterBytes; }
    // Frees the register-segment buffers: the next image sets their sizes.
    void release();

    const UlkaIdentity& identity() const { return mIdentity; }
    uint64_t entryAddress(int i) const { return mEntry[i]; }
    // The image's "LRSD" tag as the loader hands the tag list on: found,
    // the value the image held, and the value it is given (always 0).
    bool lrsdFound() const { return mLrsdFound; }
    uint8_t lrsdImageValue() const { return mLrsdImageValue; }
    uint8_t lrsdValue() const { return 0; }

private:
    void clearWords(uint32_t offset, uint32_t count);
    void applyPairs(const uint8_t* pairs, uint64_t bytes);
    void logRefusal(const UlkaImageLayout& layout, uint32_t status, uint64_t size) const;
    uint32_t copySegment(const uint8_t* image, const UlkaSegment& segment);
    uint32_t mapRegisterSegments(const uint8_t* image, const UlkaSegment& pre, const UlkaSegment& post);

    RegisterBlock& mSpace;
    RegisterBlock& mGregs;
    const UlkaCoreClear* mCores;
    uint32_t mCoreTable;
    uint64_t mMaxRegisterBytes = 0, mRegisterBytes = 0;
    uint8_t *mRegPreData = nullptr, *mRegPostData = nullptr;
    uint64_t mRegPreSize = 0, mRegPostSize = 0;
    UlkaIdentity mIdentity{};
    uint64_t mEntry[2] = {};
    bool mLrsdFound = false;
    uint8_t mLrsdImageValue = 0;
};

}  // namespace af
