// The vision resize filter on the vision statistics block's model: a frame
// from the capture is programmed, the block's picture ends it on its DMA
// done and goes out with the frame's buffers; a frame without a picture
// buffer, or beyond a full queue, gives its buffers back at once; the stop
// waits for the frame in flight; the channels' count keeps the vision
// source unmasked while any runs; a vHDR frame posts its two registration
// pictures on its two DMA-done events.
#include "camera/algorithms/visionres/vision_resize.h"

#include <string.h>

#include <memory>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using VR = CVisionResizeRidez;
constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
constexpr uint64_t kBlock = 0x22BA80000ull, kResizer = kBlock + 0x47C, kOutDma = kBlock + 0x90DFC;
constexpr uint32_t kW = 640, kH = 480, kOutW = 200, kOutH = 100, kStride = 448;
constexpr unsigned long kPicture = kStride * kOutH;

// The consumer of the filter's pins: each message's first extra words and
// buffer count, its buffers given back.
struct Collector : CFilter {
    Collector() : CFilter("VisConsumer", nullptr, 30, 3, 0, 0) { Spawn(2048, 0, nullptr, true); }
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* extra) override {
        std::vector<uint32_t> words(4);
        if (extra) memcpy(words.data(), extra, length < 16 ? length : 16);
        words.push_back(static_cast<uint32_t>(count));
        got[input].push_back(words);
        // The picture's payload: the host reads it as the bytes it holds.
        const unsigned long picture = input == 0 ? 3 : 0;
        if (input < 2 && picture < count && buffers[picture])
            payloads[input].push_back(buffers[picture]->BlockPayload(0));
        for (unsigned long i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false), ++buffersSeen;
    }
    std::vector<std::vector<uint32_t>> take(unsigned input) {
        ZIV_scheduler_pause(1000);
        std::vector<std::vector<uint32_t>> v;
        v.swap(got[input]);
        return v;
    }
    std::vector<std::vector<uint32_t>> got[3];
    std::vector<uint32_t> payloads[2];
    uint64_t buffersSeen = 0;
};

struct Rig {
    explicit Rig(Camera& c, uint64_t channel = 0, unsigned long pictures = 2, unsigned long registrations = 0,
                 bool infrared = false)
        : board(c.board),
          registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          cfg(CConfigDrv::Instance(nullptr)),
          meta("ICMeta", nullptr, 8, 1, &kMetaBytes, &kAlign, &kZero),
          in("ICVisionRes", nullptr, 8),
          out0("VISRES", nullptr, 8),
          out1("VISRES1", nullptr, 8),
          out2("VIS2NCC", nullptr, 8) {
        mapEngineRegion();
        auto* at = reinterpret_cast<uint8_t*>(kEngineRegion);
        if (pictures)
            vision = std::make_unique<CBufferPoolStatic>("DownScaleRaw", nullptr, at, pictures * kPicture, pictures, 1,
                                                         &kPicture, &kAlign, &kStrideL);
        const unsigned long regStride = kW, reg = regStride * kH / 2;
        if (registrations)
            registration =
                std::make_unique<CBufferPoolStatic>("Registration", nullptr, at + (4u << 20), registrations * reg,
                                                    registrations, 1, &reg, &kAlign, &regStride);
        const unsigned long irStride = 2 * kW, ir = irStride * kH;
        if (infrared)
            irPool = std::make_unique<CBufferPoolStatic>("Infrared", nullptr, at + (8u << 20), ir, 1, 1, &ir, &kAlign,
                                                         &irStride);
        release = ruzPooledSemaphoreTake();
        f = std::make_unique<VR>(channel == 0 ? "VisionRes0" : "VisionRes1", nullptr, 40, channel, infrared);
        f->BindInput(0, &in);
        f->BindOutput(0, &out0);
        f->BindOutput(2, &out2);
        f->BindOutput(1, &out1);
        if (irPool) f->BindBufferPool(VR::kPoolInfrared, irPool.get());
        sink = std::make_unique<Collector>();
        sink->BindInput(0, &out0);
        sink->BindInput(1, &out1);
        sink->BindInput(2, &out2);
        sink->Start();
        if (vision) f->BindBufferPool(VR::kPoolVision, vision.get());
        if (registration) f->BindBufferPool(VR::kPoolRegistration, registration.get());
        const sBTRect crop = {0, 0, kW, kH};
        f->InputCropSet(&crop);
        f->OutputSizeSet(kOutW, kOutH);
        f->PDPEnable(false);
    }
    ~Rig() {
        f.reset();
        sink.reset();
        ruzPooledSemaphoreGive(release);
        delete cfg;
        delete registry;
    }
    // A frame from sensor interface 0 with its bank flag and release.
    sMetaData* frame(uint32_t number, uint8_t registration = 0, uint8_t split = 0, uint16_t w = kW, uint16_t h = kH,
                     uint8_t visionMode = 0, uint32_t configIndex = 0) {
        CBuffer* b = meta.Get(0);
        if (!b) return nullptr;
        auto* m = static_cast<sMetaData*>(b->BlockAddress(0));
        memset(m, 0, sizeof *m);
        m->width = w, m->height = h, m->frameNumber = number, m->sifIndex = 0, m->analogGain = 256;
        m->visionMode = visionMode, m->configIndex = configIndex;
        m->irWidth = kW, m->irHeight = kH;
        m->registrationKind = registration, m->sifrSplit = split;
        uint8_t extra[24] = {};
        extra[0] = 3;
        const uint64_t sem = reinterpret_cast<uintptr_t>(release);
        memcpy(extra + 16, &sem, sizeof sem);
        ruzMsg msg;
        msg.SetBuffers(0, 1, &b, sizeof extra, extra);
        in.Post(&msg, 0);
        b->Release(false, false);
        ZIV_scheduler_pause(2000);
        return m;
    }
    // The frame's end at the block: interface 0's frame in bank 0 with the
    // routing the filter gave the source.
    void frameEnd(unsigned sif = 0) {
        auto* d = static_cast<CConfigDrvRidez*>(cfg);
        sim::SensorFrame s;
        s.number = 1, s.width = kW, s.height = kH, s.bits = 10;
        s.pixels.resize(size_t{kW} * kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) s.pixels[size_t{y} * kW + x] = static_cast<uint16_t>((x + 2 * y) & 0x3FF);
        board.vision().frame(sif, 0, d->RoutingWord(0), s);
        ZIV_scheduler_pause(2000);
    }
    uint32_t releases() {
        uint32_t n = 0;
        while (ZIV_semaphore_try(ruzSemaphore(release)) == ZIV_ST_OK) ++n;
        return n;
    }
    static constexpr unsigned long kMetaBytes = sizeof(sMetaData), kAlign = 64, kZero = 0, kStrideL = kStride;
    sim::ZizazozBoard& board;
    CFSM* registry;
    CConfigDrv* cfg;
    CBufferPoolStatic meta;
    std::unique_ptr<CBufferPoolStatic> vision, registration, irPool;
    CPipe in, out0, out1, out2;
    volatile unsigned long* release;
    std::unique_ptr<VR> f;
    std::unique_ptr<Collector> sink;
};

TEST(VisionResize, AFrameIsProgrammedAndItsPictureGoesOutOnTheDmaDone) {
    Camera c;
    int programmed = -1, done = -1;
    uint32_t src = 0, step = 0, dmaSize = 0, dmaFormat = 0, releases = 0, route = 0;
    std::vector<std::vector<uint32_t>> out;
    uint64_t buffers = 0;
    std::vector<uint32_t> payloads;
    long metaFree = -1, picturesFree = -1;
    const sim::VisionResizeBlock::Run* run = nullptr;
    c.run(
        [&] {
            Rig r(c);
            r.f->Start();
            r.frame(7);
            programmed = r.f->State();
            src = ZIV_reg_read32(kResizer + 0x04);
            step = ZIV_reg_read32(kResizer + 0x14);
            dmaSize = ZIV_reg_read32(kOutDma + 0x20);
            dmaFormat = ZIV_reg_read32(kOutDma + 0x10) & 0x1FF00;
            route = static_cast<CConfigDrvRidez*>(r.cfg)->RoutingWord(0);
            releases = r.releases();
            r.frameEnd();
            done = r.f->State();
            run = &c.board.vision().last(0);
            out = r.sink->take(0);
            buffers = r.sink->buffersSeen;
            payloads = r.sink->payloads[0];
            r.f->Stop();
            metaFree = r.meta.BufferInPoolGet();
            picturesFree = r.vision->BufferInPoolGet();
        },
        2000000);
    EXPECT_EQ(programmed, VR::kProcessing);
    EXPECT_EQ(releases, 1u);  // the capture is let go once the registers are set
    // 640 x 480 onto 200 x 100: both axes halved first, then 1.6 and 2.4.
    EXPECT_EQ(src, 320u | 240u << 16);
    EXPECT_EQ(step, 104858u);
    EXPECT_EQ(dmaSize, kOutW | kOutH << 16);
    EXPECT_EQ(dmaFormat, 3u << 8 | 1u << 16);           // format 3, unpacked: the host reads 16-bit samples
    EXPECT_TRUE(route >> 21 & 1) << std::hex << route;  // destination 552
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->written) << run->note;
    EXPECT_EQ(done, VR::kReady);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0], 7u);                   // the frame identifier
    EXPECT_EQ(out[0][1], kOutW | kOutH << 16);  // and the picture's size
    EXPECT_EQ(out[0][4], 4u);                   // the raw, the record, the host record, the picture
    EXPECT_EQ(buffers, 2u);                     // of which this frame has the record and the picture
    // The picture holds its 100 lines at the buffer's stride.
    EXPECT_EQ(payloads, std::vector<uint32_t>{kPicture});
    EXPECT_EQ(metaFree, 8);
    EXPECT_EQ(picturesFree, 2);
}

// The block's registers for a frame (a 200 x 100 picture configured): the
// crop's plan (pre-processing, subsample factors, source, window, steps)
// or the fixed vision mode's own set-up onto 216 x 256 whatever the
// configured picture.
TEST(VisionResize, AFramesRegistersFollowItsPlanOrTheFixedVisionMode) {
    struct sCase {
        const char* name;
        uint16_t w, h;
        uint32_t cropW, cropH;
        uint8_t mode;
        uint32_t pre, luma, src, out, stepX, inverseX, offsetX;
    };
    const sCase cases[] = {
        // J = K = 2, subsample (1, 1): the source a quarter; 1000 / 200.
        {"4000 x 3000 onto 200 x 100", 4000, 3000, 4000, 3000, 0, 0x501, 0x40804, 1000 | 750u << 16, 200 | 100u << 16,
         327680, 13107, 0},
        // The fixed mode: pre-processing (2, 2), weights 0, subsample (2, 2), 276 x 328 onto 216 x 256.
        {"fixed 1104 x 1312", 1104, 1312, 1104, 1312, 1, 0xA0A, 0, 276 | 328u << 16, 216 | 256u << 16, 83968, 51150, 0},
    };
    for (const sCase& k : cases) {
        Camera c;
        uint32_t got[6] = {};
        c.run(
            [&] {
                Rig r(c);
                const sBTRect crop = {0, 0, k.cropW, k.cropH};
                r.f->InputCropSet(&crop);
                r.f->Start();
                r.frame(1, 0, 0, k.w, k.h, k.mode);
                got[0] = ZIV_reg_read32(kBlock + 0x1E8) & 0xF1F;
                got[1] = ZIV_reg_read32(kBlock + 0x1F0);
                got[2] = ZIV_reg_read32(kResizer + 0x04);
                got[3] = ZIV_reg_read32(kResizer + 0x08);
                got[4] = ZIV_reg_read32(kResizer + 0x14);
                got[5] = ZIV_reg_read32(kResizer + 0x1C);
                r.f->Stop();
            },
            2000000);
        EXPECT_EQ(got[0], k.pre) << k.name;
        EXPECT_EQ(got[1], k.luma) << k.name;
        EXPECT_EQ(got[2], k.src) << k.name;
        EXPECT_EQ(got[3], k.out) << k.name;
        EXPECT_EQ(got[4], k.stepX) << k.name;
        EXPECT_EQ(got[5], k.inverseX) << k.name;
    }
}

// Channels 0 and 3 run in bank 1 when the frame's bank flag is 1, the
// others when it is 0: the capture's frame (flag 0) in the go's own bank.
TEST(VisionResize, AFrameTakesItsChannelsBank) {
    for (uint64_t ch : {0u, 1u}) {
        Camera c;
        uint32_t src[2] = {}, route = 0;
        c.run(
            [&] {
                Rig r(c, ch);
                r.f->Start();
                r.frame(1);
                for (uint32_t b = 0; b < 2; ++b) src[b] = ZIV_reg_read32(kResizer + 0x8000 * b + 0x04);
                route = static_cast<CConfigDrvRidez*>(r.cfg)->RoutingWord(0);
                r.frameEnd();
                r.f->Stop();
            },
            2000000);
        const uint32_t bank = ch == 0 ? 0 : 1;
        EXPECT_EQ(src[bank], 320u | 240u << 16) << ch;
        EXPECT_EQ(src[bank ^ 1], 0u) << ch;
        EXPECT_EQ(route >> 1 & 1, bank) << ch;
    }
}

// An infrared channel with the picture asked for: the second block takes
// the frame 1:1 on destination 553, the picture goes out on pin 1, and
// the frame's end turns both blocks' DMAs off.
TEST(VisionResize, AnInfraredChannelsSecondBlockMakesItsPicture) {
    Camera c;
    uint32_t src = 0, bypass = 0, on[2] = {9, 9}, route = 0;
    size_t vision = 0, infrared = 0;
    std::vector<uint32_t> payloads[2];
    const sim::VisionResizeBlock::Run* run = nullptr;
    c.run(
        [&] {
            Rig r(c, 0, 2, 0, true);
            r.f->PropertyWrite(CVisionResize::kIrProperty, 1);
            r.f->Start();
            r.frame(1);
            const uint64_t second = kBlock + 0x10000;
            src = ZIV_reg_read32(second + 0x47C + 0x04);
            bypass = ZIV_reg_read32(second + 0x47C) & 1;
            route = static_cast<CConfigDrvRidez*>(r.cfg)->RoutingWord(0);
            ZIV_reg_write32(kIsp + 0x6F4, (ZIV_reg_read32(kIsp + 0x6F4) & ~0x3Fu) | 11);
            r.frameEnd();
            run = &c.board.vision().last(1);
            for (uint32_t u = 0; u < 2; ++u) on[u] = ZIV_reg_read32(kOutDma + 0x10000 * u) & 1;
            vision = r.sink->take(0).size();
            infrared = r.sink->take(1).size();
            payloads[0] = r.sink->payloads[0];
            payloads[1] = r.sink->payloads[1];
            r.f->Stop();
        },
        2000000);
    EXPECT_EQ(src, kW | kH << 16);
    EXPECT_EQ(payloads[0], std::vector<uint32_t>{kPicture});
    EXPECT_EQ(payloads[1], std::vector<uint32_t>{2 * kW * kH});  // the whole frame, 16-bit samples
    EXPECT_EQ(bypass, 1u);
    EXPECT_TRUE(route >> 22 & 1) << std::hex << route;  // destination 553
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->written) << run->note;
    EXPECT_EQ(vision, 1u);
    EXPECT_EQ(infrared, 1u);
    EXPECT_EQ(on[0], 0u);
    EXPECT_EQ(on[1], 0u);
}

// Frames that cannot run end at once, their buffers and sender let go.
TEST(VisionResize, AFrameWithoutAPictureOrBeyondAFullQueueGivesItsBuffersBack) {
    struct sCase {
        const char* name;
        unsigned long pictures;
        uint32_t frames;
        uint32_t dropped, skipped;
        const char* line;
        uint16_t outW = kOutW, outH = kOutH;
    };
    // The first frame runs and three wait (the running one keeps its queue
    // record): the queue refuses the rest.
    const sCase cases[] = {
        {"no picture buffer", 0, 1, 0, 1, "output buffer unavailable"},
        {"a full queue", 2, 7, 3, 0, "Buffer reference cannot be put to the queue!"},
        // The host's size past its buffer: the block is not let loose on it.
        {"a picture past its buffer", 2, 1, 0, 1, "a 640 x 480 picture does not fit its 44800-byte buffer", 640, 480},
    };
    for (const sCase& k : cases) {
        Camera c;
        long metaFree = -1, picturesFree = -1;
        uint64_t dropped = 0, skipped = 0;
        int state = -1;
        uint32_t releases = 0;
        c.run(
            [&] {
                Rig r(c, 0, k.pictures);
                r.f->DbgLevelSet(20);
                r.f->OutputSizeSet(k.outW, k.outH);
                r.f->Start();
                for (uint32_t i = 0; i < k.frames; ++i) {
                    r.frame(i);
                    releases += r.releases();
                }
                dropped = r.f->Dropped();
                skipped = r.f->Skipped();
                for (uint32_t i = 0; i < k.frames; ++i) {
                    r.frameEnd();
                    releases += r.releases();
                }
                state = r.f->State();
                r.sink->take(0);
                r.f->Stop();
                metaFree = r.meta.BufferInPoolGet();
                picturesFree = r.vision ? r.vision->BufferInPoolGet() : 0;
            },
            2000000);
        EXPECT_EQ(picturesFree, static_cast<long>(k.pictures)) << k.name;
        EXPECT_EQ(dropped, k.dropped) << k.name;
        EXPECT_EQ(skipped, k.skipped) << k.name;
        EXPECT_EQ(releases, k.frames) << k.name;  // every sender let go, the refused ones too
        EXPECT_EQ(state, VR::kReady) << k.name;
        EXPECT_EQ(metaFree, 8) << k.name;
        EXPECT_GE(Camera::count(k.line), 1u) << k.name;
    }
}

// A stop from another task while a frame runs: deferred, a frame arriving
// meanwhile flushed, acknowledged once the frame ends (by its DMA done, or
// after the wait when the frame never comes).
TEST(VisionResize, AStopWaitsForTheFrameInFlight) {
    for (bool dmaDone : {true, false}) {
        Camera c;
        int stopping = -1, after = -1;
        long metaFree = -1;
        bool acknowledged = false, early = true;
        uint64_t posted = 99;
        c.run(
            [&] {
                Rig r(c);
                r.f->Start();
                r.frame(1);
                static VR* filter;
                static volatile int stopped;
                filter = r.f.get();
                stopped = 0;
                ZIV_thread_create(
                    "stopper",
                    [](void*) {
                        filter->Stop();
                        stopped = 1;
                    },
                    nullptr, nullptr, 8192, 25);
                ZIV_scheduler_pause(1000);
                stopping = r.f->State();
                early = stopped == 1;
                r.frame(2);  // flushed
                if (dmaDone) r.frameEnd();
                else ZIV_scheduler_pause(VR::kStopWaitUs + 10000);
                ZIV_scheduler_pause(1000);
                acknowledged = stopped == 1;
                after = r.f->State();
                posted = r.sink->take(0).size();
                metaFree = r.meta.BufferInPoolGet();
            },
            2000000);
        EXPECT_EQ(stopping, VR::kStopping) << dmaDone;
        EXPECT_FALSE(early) << dmaDone;
        EXPECT_TRUE(acknowledged) << dmaDone;
        EXPECT_EQ(after, VR::kIdle) << dmaDone;
        EXPECT_EQ(posted, 0u) << dmaDone;  // the stopped frame goes nowhere
        EXPECT_EQ(metaFree, 8) << dmaDone;
    }
}

TEST(VisionResize, TheVisionSourceStaysUnmaskedWhileAnyChannelRuns) {
    Camera c;
    int counts[4] = {-1, -1, -1, -1};
    uint32_t enabled[4] = {};
    c.run(
        [&] {
            Rig a(c, 0);
            auto b = std::make_unique<VR>("VisionRes1", nullptr, 40, 1, false);
            auto on = [] { return ZIV_reg_read32(kIsp + 0x074) >> 17 & 1; };
            a.f->Start();
            b->Start();
            counts[0] = CVisionResize::ActiveChannels();
            enabled[0] = on();
            a.f->Stop();
            counts[1] = CVisionResize::ActiveChannels();
            enabled[1] = on();
            b->Stop();
            counts[2] = CVisionResize::ActiveChannels();
            enabled[2] = on();
            b->Start();
            enabled[3] = on();
            b->Stop();
            a.f->Stop();  // stopped already: the count stays at 0
            counts[3] = CVisionResize::ActiveChannels();
            b.reset();
        },
        2000000);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(counts[3], 0);
    EXPECT_EQ(enabled[0], 1u);
    EXPECT_EQ(enabled[1], 1u);
    EXPECT_EQ(enabled[2], 0u);
    EXPECT_EQ(enabled[3], 1u);  // the unmasks balanced: a new start unmasks again
}

TEST(VisionResize, AVhdrFramePostsItsTwoRegistrationPicturesOnItsTwoDmaDones) {
    Camera c;
    std::vector<std::vector<uint32_t>> first, second;
    int between = -1, after = -1;
    uint16_t regW = 0, regH = 0;
    long free = -1;
    c.run(
        [&] {
            Rig r(c, 0, 2, 2);
            r.f->Start();
            sMetaData* m = r.frame(3, 2, 1);
            regW = m->registrationWidth, regH = m->registrationHeight;
            r.frameEnd();
            between = r.f->State();
            first = r.sink->take(2);
            r.frameEnd();
            after = r.f->State();
            second = r.sink->take(2);
            r.f->Stop();
            free = r.registration->BufferInPoolGet();
        },
        2000000);
    EXPECT_EQ(regW, kW / 2);
    EXPECT_EQ(regH, kH / 2);
    EXPECT_EQ(between, VR::kProcessing);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0][0], 0u);
    EXPECT_EQ(first[0][4], 4u);
    EXPECT_EQ(after, VR::kReady);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0][0], 1u);
    EXPECT_EQ(free, 2);
}

// A sensor whose configuration 3 bins both axes by one.
struct BinnedSensor : CSensorTuningParam {
    BinnedSensor() : CSensorTuningParam("BinnedSensor", nullptr) {}
    uint32_t IDGet() const override { return 0x503; }
    const uint32_t* IspConfigurationParamGet(uint16_t c) override { return c == 3 ? kBinned : kWhole; }
    static constexpr uint32_t kBinned[3] = {1, 1, 1}, kWhole[3] = {0, 0, 1};
};

// The registration picture is half the block's input, which is the frame
// by the shifts of its configuration; the noise filter's table comes from
// the channel's sensor in the noise service, in the picture's 12 bits.
TEST(VisionResize, ARegistrationPictureHalvesTheBinnedInputAndItsNoiseTableIsTheSensors) {
    Camera c;
    uint16_t regW = 0, regH = 0;
    uint32_t noise[3] = {};
    c.run(
        [&] {
            BinnedSensor sensor;
            CTuningParamService service("tuning", nullptr);
            service.TuningParamRegister(0, &sensor);
            CNoiseModel model("NoiseModel", nullptr, 6);
            const sSensorNoiseModel curve = {{0, 0x10000, 0x20000, 0x10000}};
            model.SensorNoiseModelSet(0, sensor.IDGet(), &curve, 0, false);
            Rig r(c, 0, 2, 1);
            r.f->Start();
            sMetaData* f = r.frame(5, 1, 0, kW, kH, 0, 3);
            regW = f->registrationWidth, regH = f->registrationHeight;
            const uint32_t entries[3] = {8, 16, 32};
            for (uint32_t i = 0; i < 3; ++i) noise[i] = ZIV_reg_read32(kBlock + 0x2F4 + 4 * entries[i]) & 0xFFF;
            r.frameEnd();
            r.f->Stop();
            service.TuningParamUnregister(0);
        },
        2000000);
    EXPECT_EQ(regW, kW / 4);
    EXPECT_EQ(regH, kH / 4);
    EXPECT_GT(noise[0], 0u);
    EXPECT_GT(noise[1], noise[0]);
    EXPECT_LT(noise[2], 4096u);
}

}  // namespace
}  // namespace camtest
