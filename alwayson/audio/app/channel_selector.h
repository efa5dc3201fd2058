// Picks channels out of interleaved 16-bit frames by byte shuffling: a
// frame of `inBytes` holds the channels in order (channel g at bytes 2g,
// 2g+1); the selected ones, in that order, make a frame of `outBytes`.
// Plain code: no kernel header.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

class ChannelSelector {
public:
    static constexpr uint32_t kVectorBytes = 16, kNoByte = 16;

    ChannelSelector() { clearMaps(); }
    ChannelSelector(uint32_t inBytes, uint32_t outBytes, uint32_t mask, uint32_t bytesPerSample = 2) {
        clearMaps();
        init(inBytes, outBytes, mask, bytesPerSample);
    }

    // 0xE00002C2 (maps unchanged) when out > in, in > 16, or a frame or
    // sample size that holds no whole sample.
    uint32_t init(uint32_t inBytes, uint32_t outBytes, uint32_t mask, uint32_t bytesPerSample = 2);
    // Wide frames into narrow ones; the counts come back as what was taken
    // and written (whole frames only).
    void extract(const void* wide, size_t* wideBytes, void* narrow, size_t* narrowBytes) const;
    // Narrow frames back into wide ones; unselected bytes are 0.
    void insert(const void* narrow, size_t* narrowBytes, void* wide, size_t* wideBytes) const;

    uint32_t inBytes() const { return mInBytes; }
    uint32_t outBytes() const { return mOutBytes; }
    const uint8_t* outToIn() const { return mOutToIn; }
    const uint8_t* inToOut() const { return mInToOut; }

private:
    void clearMaps();
    size_t frames(size_t wideBytes, size_t narrowBytes) const;

    uint32_t mInBytes = 0, mOutBytes = 0;
    uint8_t mOutToIn[kVectorBytes];
    uint8_t mInToOut[kVectorBytes];
};

}  // namespace af
