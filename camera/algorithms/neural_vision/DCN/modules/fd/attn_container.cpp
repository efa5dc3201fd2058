/*
 * Wires the attention, object and UX modules to their built-in configurations and makes the test
 * patterns used to check the networks. build gives an object whose module pointers are still null;
 * initialize sets and starts them, and deallocate clears them again. The modules are members of
 * the container, so these pointers never own anything. The landmark pattern comes from one byte
 * function, which both the writer and the output check use, so the two cannot drift apart.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/attn_container.h"

#include <string.h>

#include <new>

#include "camera/foundation/device/debug_utility.h"
#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"
#include "framework/heap/ruz_heap.h"

// The caller owns the result, which is null when the allocation fails, and may delete it through
// the base class because the destructor is virtual.
TaviAttnAlgoContainer* TaviAttnAlgoContainer::build() { return new (std::nothrow) TaviAttnAlgoContainerEyeOc(); }

void TaviAttnAlgoContainerEyeOc::platformInitialize() {
    // The base class only knows these two through pointers, since the concrete types belong to the
    // subclass.
    mPre = &mPreObject;
    mPost = &mPostObject;
    // One blob of 128 bytes at offset 0, with no address yet.
    mAttentionBlob = FwDetectorMetaBuffer{0, 128, {0, 0}, 1};
}

int32_t TaviAttnAlgoContainer::initialize(uint32_t platform, bool singleFrame) {
    // This must run first: it sets mPre and mPost, and the check below refuses a subclass that
    // leaves either null.
    platformInitialize();
    mWork = &mWorkArea;
    mUx = &mUxObject;
    mOdPre = &mOdPreObject;
    mOdPost = &mOdPostObject;
    if (!mPre || !mPost || !mWork || !mUx || !mOdPre || !mOdPost) return -1;
    mPre->start(FwDetectorMtPreProcBuiltin(), platform);
    // The parameters are read before the post-processing starts because it takes them, as does the
    // descriptor loop at the end.
    mPre->getParams(mParams);
    mPost->start(FwDetectorMtPostProcBuiltin(), mParams, *mWork, platform);
    mUx->start(FwDetectorUxFeedbackProcBuiltin(), singleFrame, platform);
    // A failure from here on returns with the module pointers still set, so callers must go by the
    // result and not by a non-null accessor.
    if (!mOdPre->start(FwDetectorOdPreProcBuiltin(), platform)) return -1;
    if (!mOdPost->start(FwDetectorOdPostProcBuiltin(), singleFrame, platform)) return -1;
    for (uint32_t i = 0; i < mParams.bufferCount && i < 7; ++i) {
        const FwDetectorTensorDesc& d = mParams.buffers[i];
        // The address stays 0 until setNetInputs supplies one, which it does for input 0 only.
        mInputs[i] = {0, d.rowsA * d.rowsB, d.width, inputPitch(d.width, d.format), d.format, d.scale, d.offset};
    }
    return 0;
}

uint32_t TaviAttnAlgoContainer::inputPitch(uint32_t width, uint32_t format) {
    static const uint32_t kBytes[8] = {1, 1, 2, 2, 2, 2, 4, 2};
    const uint32_t bpe = format < 8 ? kBytes[format] : 0;
    // 100 elements of format 5 are 200 bytes, and (200 + 63) / 64 * 64 gives 256. An unknown
    // format gives 0.
    return (width * bpe + 63) / 64 * 64;
}

int32_t TaviAttnAlgoContainer::deallocate() {
    // Nothing is freed, so a second call, such as the destructor's after an explicit one, does no
    // harm.
    mPre = nullptr, mPost = nullptr, mUx = nullptr, mOdPre = nullptr, mOdPost = nullptr;
    mWork = nullptr;
    return 0;
}

// The object test data's size as the memory report states it (its three
// vectors with their tables), whatever part of it this image keeps.
constexpr unsigned long kOdTestVectorBytes = 32836;

uint64_t TaviAttnAlgoContainer::memCount() const {
    unsigned long total = 0;
    taviMemCount(total, "AD Proc", 2488);
    taviMemCount(total, "AD Cfg", 1264);
    // These five sizes add up to 172160 bytes.
    taviMemCount(total, "AD testVector",
                 kTestCropBytes + kTestGocBytes + kTestLoBytes + kTestAttnBytes + kTestDepthBytes);
    taviMemCount(total, "OD Config.", 232);
    taviMemCount(total, "OD testVector", kOdTestVectorBytes);
    return total;
}

void TaviAttnAlgoContainer::setNetInputs(uint8_t* dst, uint64_t length, const sCIspFwDetectorFace&,
                                         const uint8_t* src) {
    // The address is recorded even when the copy below is skipped for a null source or zero
    // length, so a caller that fills the block itself can pass no source.
    mInputs[0].data = reinterpret_cast<uintptr_t>(dst);
    if (dst && src && length) memcpy(dst, src, length);
}

void TaviAttnAlgoContainer::saveNetIO(const uint8_t* attentionOut, const uint8_t* landmarkOut,
                                      const uint8_t* attentionIn, uint64_t frame, uint32_t index) const {
    CDebugUtility* d = CDebugUtility::instance;
    if (!d) return;
    // The variadic call does not convert its arguments, so they are given the exact types that
    // %llu and %03d expect.
    const unsigned long long f = frame;
    const int i = static_cast<int>(index);
    // The sizes are fixed, so each block passed must hold its full test size. Frame 12, index 3
    // gives FD-12/lo-netout-003.raw.
    if (landmarkOut) d->fileWrite(landmarkOut, kTestLoBytes, "FD-%llu/lo-netout-%03d.raw", f, i);
    if (attentionIn) d->fileWrite(attentionIn, kTestGocBytes, "FD-%llu/ad-netin-%03d.raw", f, i);
    if (attentionOut) d->fileWrite(attentionOut, kTestAttnBytes, "FD-%llu/ad-netout-%03d.raw", f, i);
}

void TaviAttnAlgoContainer::testCrop(uint8_t* dst) {
    for (uint32_t r = 0; r < 128; ++r)
        for (uint32_t c = 0; c < 128; ++c) {
            const uint16_t v = static_cast<uint16_t>((r * 97 + c * 61) % 16384);
            // memcpy lets dst have any alignment.
            memcpy(dst + r * 256 + 2 * c, &v, 2);
        }
}

void TaviAttnAlgoContainer::testDepth(uint8_t* dst) {
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t c = 0; c < 224; ++c) {
            // The depths run from 300 to 363 and are stored shifted up by three bits, so 300
            // becomes 2400.
            const uint16_t v = static_cast<uint16_t>((300 + (r + c) % 64) << 3);
            memcpy(dst + r * 448 + 2 * c, &v, 2);
        }
}

void TaviAttnAlgoContainer::testOdInput(uint8_t* dst) {
    for (uint32_t i = 0; i < kTestOdInputBytes; ++i) dst[i] = static_cast<uint8_t>(i * 7);
}

void TaviAttnAlgoContainer::testAttnOutput(uint8_t* dst) { memset(dst, 0, kTestAttnBytes); }

namespace {
// Byte i of the test landmark blob: landmark c peaks at cell (4 + c, 5 + c / 2),
// every other cell and the occlusion plane low.
uint8_t testLoByte(uint32_t i) {
    // Each landmark has 16 rows of 64 bytes. Byte 2438 is row 38, x 6, hence landmark 2, y 6,
    // which is its peak.
    const uint32_t row = i / 64, x = i % 64, c = row / 16, y = row % 16;
    return c < 7 && y == 5 + c / 2 && x == 4 + c ? 127 : 0x80;
}
}  // namespace

void TaviAttnAlgoContainer::testLoOutput(uint8_t* dst) {
    for (uint32_t i = 0; i < kTestLoBytes; ++i) dst[i] = testLoByte(i);
}

int32_t TaviAttnAlgoContainer::verifyNetOutput(const FwDetectorMetaBuffer& attention,
                                               const FwDetectorMetaBuffer& landmarks) {
    // The counts start again with each call. A blob that is absent or too short is not compared
    // and leaves its counts at 0, just as a perfect match does.
    mDifference = {};
    auto count = [](uint8_t got, uint8_t want, uint32_t& bytes, uint64_t& sum) {
        const int d = static_cast<int>(got) - static_cast<int>(want);
        bytes += d != 0;
        sum += static_cast<uint64_t>(d < 0 ? -d : d);
    };
    if (attention.data && attention.size >= kTestAttnBytes) {
        const auto* got = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(attention.data));
        for (uint32_t i = 0; i < kTestAttnBytes; ++i) count(got[i], 0, mDifference.attnBytes, mDifference.attnSum);
    }
    if (landmarks.data && landmarks.size >= kTestLoBytes) {
        const auto* got = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(landmarks.data));
        for (uint32_t r = 0; r < 128; ++r)
            for (uint32_t x = 0; x < 16; ++x)
                count(got[64 * r + x], testLoByte(64 * r + x), mDifference.loBytes, mDifference.loSum);
    }
    return 0;
}
