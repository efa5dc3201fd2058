// The depth channel's frames on their way to the host: the buffer its side
// band filled and its host metadata go to the sink ("ICSink", code 2), the
// frame record at the stream's metadata offset of that buffer.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/tof_sequence.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

struct DepthFilter : CImageCaptureCoreRidez {
    explicit DepthFilter(uint64_t channel = kDepthChannel)
        : CImageCaptureCoreRidez("DepthIC", nullptr, 50, channel, nullptr, false) {
        mSensor = &sensor;
        mCurrentMeta = &frame;
    }
    ~DepthFilter() override {
        BuffersRelease();
        mSensor = nullptr;
        mCurrentMeta = nullptr;
    }
    using CImageCaptureCore::BuffersRelease;
    using CImageCaptureCore::CaptureDataSend;
    using CImageCaptureCore::mDbgLevel;
    using CImageCaptureCore::mDroppedFrames;
    using CImageCaptureCore::mFrameState;
    using CImageCaptureCore::mHostMetaBuf;
    using CImageCaptureCore::mRawBuffer;
    CImageSensorDummy sensor{"DepthSensor", nullptr};
    sMetaData frame{};
};

// A side band the sensor marks whole: time stamp, valid byte, flags 0x0C.
void Whole(CBuffer* b, uint8_t flags = tof_layout::kSideFlagsWhole) {
    auto* d = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(d, 0, b->BlockSize(0));
    const uint32_t stamp = 0x1234;
    memcpy(d, &stamp, sizeof stamp);
    d[tof_layout::kSideValidAt] = 1;
    d[tof_layout::kSideFlagsAt] = flags;
    for (uint32_t k = 2; k < 8; ++k) {  // the words a report shows, each its own
        const uint32_t w = 0x11111111u * k;
        memcpy(d + 4 * k, &w, sizeof w);
    }
}

struct Sent {
    uint64_t buffers = 0, code = 0;
    CBuffer* entries[2] = {};
    bool any = false;
};

// One CaptureDataSend of a filter on `channel` holding a raw buffer (or
// not) in `state`; what came out on "ICSink" and on "ICOut".
struct Outcome {
    Sent sink, back;
    uint32_t dropped = 0;
    CBuffer *raw = nullptr, *host = nullptr;
};
Outcome SendOnce(uint64_t channel, bool withRaw, uint8_t flags, uint32_t state) {
    Outcome r;
    Camera c;
    c.run([&] {
        constexpr unsigned long kSize = 65536, kAlign = 64, kStride = 0;
        CBufferPoolStatic pool("Depth", nullptr, 4, 1, &kSize, &kAlign, &kStride);
        CPipe sink("ICSink", nullptr, 2), out("ICOut", nullptr, 2);
        CObject consumer("Sink", nullptr);
        sink.AttachFilter(&consumer);
        out.AttachFilter(&consumer);
        DepthFilter f(channel);
        f.mDbgLevel = 20;
        f.Consumers(CImageCaptureCore::kOutSink, &sink);
        f.Consumers(CImageCaptureCore::kOutBackEnd, &out);
        CBuffer* meta = pool.Get(0);
        auto* record = static_cast<sMetaData*>(meta->BlockAddress(0));
        *record = {};
        record->frameValid = 1;
        if (withRaw) {
            r.raw = f.mRawBuffer = pool.Get(0);
            Whole(f.mRawBuffer, flags);
        }
        r.host = f.mHostMetaBuf = pool.Get(0);
        f.mFrameState.store(state);
        f.CaptureDataSend(meta);
        for (auto [pipe, seen] : {std::pair{&sink, &r.sink}, std::pair{&out, &r.back}}) {
            ruzMsg m;
            if (pipe->Pend(&m, 0) != 0) continue;
            seen->any = true;
            seen->buffers = m.BufferCount();
            memcpy(&seen->code, m.Extra(), sizeof seen->code);
            for (uint64_t i = 0; i < m.BufferCount(); ++i) {
                if (i < 2) seen->entries[i] = m.Buffers()[i];
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            }
        }
        r.dropped = f.mDroppedFrames;
        meta->Release(false, false);
        f.Consumers(CImageCaptureCore::kOutSink, nullptr);
        f.Consumers(CImageCaptureCore::kOutBackEnd, nullptr);
        sink.AttachFilter(nullptr);
        out.AttachFilter(nullptr);
    });
    return r;
}

// The depth channel's frame goes to the sink alone, its buffer and host
// metadata in that order under code 2; another channel's goes on "ICOut".
TEST(CaptureDepth, TheDepthChannelsFrameGoesToTheSinkWithItsHostMetadata) {
    const Outcome depth = SendOnce(CImageCaptureCore::kDepthChannel, true, tof_layout::kSideFlagsWhole, kFrameReadout);
    ASSERT_TRUE(depth.sink.any);
    EXPECT_FALSE(depth.back.any);
    EXPECT_EQ(depth.sink.buffers, 2u);
    EXPECT_EQ(depth.sink.code, CImageCaptureCore::kCodeDepth);
    EXPECT_EQ(depth.sink.entries[0], depth.raw);
    EXPECT_EQ(depth.sink.entries[1], depth.host);
    EXPECT_EQ(Camera::count("INVALID DT1 data"), 0u);
    const Outcome other = SendOnce(4, true, tof_layout::kSideFlagsWhole, kFrameReadout);
    EXPECT_FALSE(other.sink.any);
    EXPECT_TRUE(other.back.any);
}

// A side band the sensor did not mark whole is reported with its first
// words and goes all the same; without a buffer the frame is dropped and
// counted; a stopping stream sends nothing.
TEST(CaptureDepth, AFrameNotWholeIsReportedAndOneWithoutItsBufferDropped) {
    struct Case {
        bool raw;
        uint8_t flags;
        uint32_t state;
        bool sent;
        uint32_t dropped;
        const char* line;
    };
    const Case cases[] = {
        {true, 0x04, kFrameReadout, true, 0, "ERR: DepthIC CaptureDataSend frm-1: INVALID DT1 data!"},
        {true, 0x08, kFrameReadout, true, 0,
         "    00001234 08010000 22222222 33333333 44444444 55555555 66666666 77777777"},
        {false, 0x0C, kFrameReadout, false, 1, nullptr},
        {true, 0x0C, kFrameStopRequested, false, 0, nullptr},
        {true, 0x0C, kFrameStopped, false, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(&k - cases));
        const Outcome r = SendOnce(CImageCaptureCore::kDepthChannel, k.raw, k.flags, k.state);
        EXPECT_EQ(r.sink.any, k.sent);
        EXPECT_FALSE(r.back.any);
        EXPECT_EQ(r.dropped, k.dropped);
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u);
        }
    }
}

// The record goes at the stream's metadata offset when the buffer holds
// it whole behind the sensor's values; else nowhere.
TEST(CaptureDepth, TheFrameRecordGoesAtTheStreamsMetadataOffset) {
    struct Case {
        uint32_t offset, bufferBytes;
        bool placed;
    };
    constexpr uint32_t kOffset = 63088;
    const Case cases[] = {
        {kOffset, kOffset + tof_layout::kRecordBytes, true},
        {kOffset, kOffset + tof_layout::kRecordBytes - 1, false},  // one byte short
        {0, 131072, false},                                        // no record in the stream
        {tof_layout::kSidebandBytes - 1, 131072, false},           // over the sensor's values
        {tof_layout::kSidebandBytes, 131072, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset + k.bufferBytes);
        Camera c;
        std::ptrdiff_t at = -1;
        c.run([&] {
            const unsigned long size = k.bufferBytes, align = 64, stride = 0;
            CBufferPoolStatic pool("Depth", nullptr, 1, 1, &size, &align, &stride);
            CBuffer* b = pool.Get(0);
            sSensorStreamInfo info{};
            info.metadataOffset = k.offset;
            if (uint8_t* r = CImageCaptureCoreRidez::TofRecordAt(b, &info))
                at = r - static_cast<uint8_t*>(b->BlockAddress(0));
            EXPECT_EQ(CImageCaptureCoreRidez::TofRecordAt(b, nullptr), nullptr);
            b->Release(false, false);
        });
        EXPECT_EQ(at, k.placed ? static_cast<std::ptrdiff_t>(k.offset) : -1);
    }
}

}  // namespace
}  // namespace camtest
