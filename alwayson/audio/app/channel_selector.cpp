#include "alwayson/audio/app/channel_selector.h"

#include <string.h>

namespace af {

namespace {
constexpr uint32_t kBadArgument = 0xE00002C2;
}  // namespace

void ChannelSelector::clearMaps() {
    memset(mOutToIn, kNoByte, sizeof mOutToIn);
    memset(mInToOut, kNoByte, sizeof mInToOut);
}

uint32_t ChannelSelector::init(uint32_t in, uint32_t out, uint32_t mask, uint32_t w) {
    // An empty wide frame or sample would divide by zero below.
    if (in < out || in > kVectorBytes || out > kVectorBytes || in == 0 || w == 0 || in % w || out % w)
        return kBadArgument;
    mInBytes = in;
    mOutBytes = out;
    uint32_t channels = in / w, selected = 0;
    for (uint32_t g = 0; g < channels; ++g)
        if (mask >> g & 1)
            for (uint32_t k = 0; k < w; ++k) selected |= 1u << ((channels - 1 - g) * w + k);
    clearMaps();
    uint32_t perVector = kVectorBytes / in, c = 0;
    for (uint32_t i = 0; i < perVector * in; ++i) {
        if (!(selected >> (in - 1 - i % in) & 1)) continue;
        if (c == out * perVector) break;
        mOutToIn[c] = uint8_t(i);
        mInToOut[i] = uint8_t(c);
        ++c;
    }
    return 0;
}

size_t ChannelSelector::frames(size_t wideBytes, size_t narrowBytes) const {
    if (mInBytes == 0) return 0;
    size_t n = wideBytes / mInBytes;
    if (mOutBytes && narrowBytes / mOutBytes < n) n = narrowBytes / mOutBytes;
    return n;
}

void ChannelSelector::extract(const void* wide, size_t* wideBytes, void* narrow, size_t* narrowBytes) const {
    const auto* src = static_cast<const uint8_t*>(wide);
    auto* dst = static_cast<uint8_t*>(narrow);
    if (mInBytes == mOutBytes) {
        size_t n = *wideBytes < *narrowBytes ? *wideBytes : *narrowBytes;
        if (n) memmove(dst, src, n);
        *wideBytes = *narrowBytes = n;
        return;
    }
    size_t n = frames(*wideBytes, *narrowBytes);
    // Frame by frame: a map entry outside the frame gives 0 rather than a
    // byte of the next frame (or past the last one).
    for (size_t f = 0; f < n; ++f, src += mInBytes, dst += mOutBytes)
        for (uint32_t j = 0; j < mOutBytes; ++j) dst[j] = mOutToIn[j] < mInBytes ? src[mOutToIn[j]] : 0;
    *wideBytes = n * mInBytes;
    *narrowBytes = n * mOutBytes;
}

void ChannelSelector::insert(const void* narrow, size_t* narrowBytes, void* wide, size_t* wideBytes) const {
    const auto* src = static_cast<const uint8_t*>(narrow);
    auto* dst = static_cast<uint8_t*>(wide);
    if (mInBytes == mOutBytes) {
        size_t n = *wideBytes < *narrowBytes ? *wideBytes : *narrowBytes;
        if (n) memmove(dst, src, n);
        *wideBytes = *narrowBytes = n;
        return;
    }
    size_t n = frames(*wideBytes, *narrowBytes);
    for (size_t f = 0; f < n; ++f, src += mOutBytes, dst += mInBytes)
        for (uint32_t i = 0; i < mInBytes; ++i) dst[i] = mInToOut[i] < mOutBytes ? src[mInToOut[i]] : 0;
    *wideBytes = n * mInBytes;
    *narrowBytes = n * mOutBytes;
}

}  // namespace af
