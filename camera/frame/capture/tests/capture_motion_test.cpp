// The motion capture's samples on the capture's motion input: each goes
// into the frame's motion section of both host buffers in the host's form,
// at most 110 a frame, and only while the section is on.
#include <string.h>

#include <vector>

#include "camera/algorithms/lens/lens_motion.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

constexpr unsigned long kMotionInput = 7;

struct MotionFilter : CImageCaptureCoreRidez {
    explicit MotionFilter(bool sectionOn) : CImageCaptureCoreRidez("MotionIC", nullptr, 50, 0, nullptr, false) {
        hostmeta::SectionTableInit(mSections, {});
        mSections[hostmeta::kSectionMotion].enable = sectionOn;
        mHostMetaSize = hostmeta::SectionTableLayout(mSections);
    }
    ~MotionFilter() override { mHostMetaBuf = mHostMetaBuf2 = nullptr; }
    using CImageCaptureCore::mHostMetaBuf;
    using CImageCaptureCore::mHostMetaBuf2;
    using CImageCaptureCore::mHostMetaSize;
    using CImageCaptureCore::mSections;
    const uint8_t* Section(CBuffer* b) const {
        return static_cast<const uint8_t*>(b->BlockAddress(0)) + mSections[hostmeta::kSectionMotion].offset;
    }
};

uint16_t Count(const uint8_t* s) {
    uint16_t n;
    memcpy(&n, s + hostmeta::kMotionCountAt, sizeof n);
    return n;
}

struct Result {
    uint16_t counts[2] = {};
    std::vector<uint8_t> first[2], last;
    bool releasedAll = false;
};

// `samples` decoded records posted one by one (received time 100 + i);
// with `second`, the frame has a second host buffer.
Result Post(uint32_t samples, bool sectionOn, bool second) {
    Result r;
    Camera c;
    c.run([&] {
        MotionFilter f(sectionOn);
        const unsigned long hostSize = f.mHostMetaSize, recordSize = sizeof(sMotionDataMeta), align = 64, stride = 0;
        CBufferPoolStatic hosts("Hosts", nullptr, 2, 1, &hostSize, &align, &stride);
        CBufferPoolStatic records("Motion", nullptr, 2, 1, &recordSize, &align, &stride);
        f.mHostMetaBuf = hosts.Get(0);
        if (second) f.mHostMetaBuf2 = hosts.Get(0);
        for (CBuffer* h : {f.mHostMetaBuf, f.mHostMetaBuf2})
            if (h) hostmeta::PerFrameReset(static_cast<uint8_t*>(h->BlockAddress(0)), hostSize, f.mSections, false);
        // A pool of two: a sample the filter kept would leave none.
        r.releasedAll = true;
        for (uint32_t i = 0; i < samples && r.releasedAll; ++i) {
            CBuffer* b = records.Get(0);
            if (!b) {
                r.releasedAll = false;
                break;
            }
            sMotionDataMeta m{};
            m.receivedTime = 100 + i, m.radezTime = 7, m.packetType = 2, m.type = 2;
            m.quat[0] = 1.0, m.rotateRates[2] = 0.5f, m.flags = 3;
            memcpy(b->BlockAddress(0), &m, sizeof m);
            b->PayloadSet(sizeof m);
            CBuffer* list[1] = {b};
            f.BufferProcessor(kMotionInput, 1, list, 0, nullptr);
        }
        CBuffer* hs[2] = {f.mHostMetaBuf, f.mHostMetaBuf2};
        for (int k = 0; k < 2; ++k) {
            if (!hs[k] || !sectionOn) continue;
            const uint8_t* s = f.Section(hs[k]);
            r.counts[k] = Count(s);
            r.first[k].assign(s + hostmeta::kMotionSamplesAt, s + hostmeta::kMotionSamplesAt + kIspMotionSampleBytes);
            if (k == 0 && r.counts[0])
                r.last.assign(s + hostmeta::kMotionSamplesAt + (r.counts[0] - 1u) * kIspMotionSampleBytes,
                              s + hostmeta::kMotionSamplesAt + r.counts[0] * kIspMotionSampleBytes);
        }
        for (CBuffer* h : hs)
            if (h) h->Release(false, false);
    });
    return r;
}

uint64_t Received(const std::vector<uint8_t>& sample) {
    uint64_t t = 0;
    if (sample.size() >= 8) memcpy(&t, sample.data(), 8);
    return t;
}

TEST(CaptureMotion, SamplesFillTheMotionSectionOfBothHostBuffers) {
    const Result r = Post(5, true, true);
    EXPECT_TRUE(r.releasedAll);
    EXPECT_EQ(r.counts[0], 5);
    EXPECT_EQ(r.counts[1], 5);
    EXPECT_EQ(r.first[0], r.first[1]);
    EXPECT_EQ(Received(r.first[0]), 100u);
    EXPECT_EQ(Received(r.last), 104u);
    // The host's form: packet type 2, unit attitude (30 fractional bits),
    // the rate (16), the accelerometer bit of the flags alone.
    int32_t w, rate;
    memcpy(&w, &r.first[0][24], 4), memcpy(&rate, &r.first[0][96], 4);
    EXPECT_EQ(r.first[0][16], 2);
    EXPECT_EQ(w, 1 << 30);
    EXPECT_EQ(rate, 1 << 15);
    EXPECT_EQ(r.first[0][80], 1);
}

// 110 a frame: the 111th and later are dropped, the first ones kept.
TEST(CaptureMotion, AFrameKeeps110SamplesAndDropsTheRest) {
    const Result r = Post(113, true, false);
    EXPECT_TRUE(r.releasedAll);
    EXPECT_EQ(r.counts[0], hostmeta::kMotionSamples);
    EXPECT_EQ(Received(r.last), 100u + 109u);
}

// With the section off nothing is written and every sample goes back.
TEST(CaptureMotion, ASectionOffTakesNoSample) {
    const Result r = Post(3, false, true);
    EXPECT_TRUE(r.releasedAll);
    EXPECT_EQ(r.counts[0], 0);
}

// A taken buffer's reset clears the count, not the version.
TEST(CaptureMotion, TheFramesResetClearsTheCountAndKeepsTheVersion) {
    hostmeta::sSection t[hostmeta::kSections];
    hostmeta::SectionTableInit(t, {});
    t[hostmeta::kSectionMotion].enable = true;
    const uint32_t size = hostmeta::SectionTableLayout(t);
    std::vector<uint8_t> b(size, 0xEE);
    uint8_t* s = b.data() + t[hostmeta::kSectionMotion].offset;
    s[0] = 2, s[1] = 0;
    hostmeta::PerFrameReset(b.data(), b.size(), t, true);
    EXPECT_EQ(Count(s), 0);
    EXPECT_EQ(s[0], 2);
}

}  // namespace
}  // namespace camtest
