// The second readout (SIFR) of a two-readout sensor: its height and DMA
// rules, the pools its frames take buffers from, its compressed bank, the
// pixel path's second half and the second go of a split frame. The
// registers are read back from the board's ISP window, as the DMA and the
// front end see them.
#include <string.h>

#include <iterator>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/tests/quiet_sif.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace camtest {
namespace {

constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
// SIF 0's output DMA and one pixel path's DMA, their bank 1 0x8000 higher.
constexpr uint64_t kRawDma = 0x22BB10068ull, kFepDma = 0x22BB100C4ull, kBank1 = 0x8000;
constexpr uint64_t kControl = 0x00, kBase = 0x14, kCmpEnable = 0x34, kCmpHeader = 0x3C, kCmpTiles = 0x40;
constexpr uint64_t kGo0 = 0x308, kSecondBankSet0 = 0x274;

struct SifrSensor : CImageSensorDummy {
    SifrSensor() : CImageSensorDummy("SifrSensor", nullptr) {}
    uint32_t IsSifrOnGet() const override { return on; }
    uint32_t SifrSkipRatioGet() const override { return skip; }
    uint32_t SifrLinesSkippedGet() const override { return linesSkipped; }
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override { *h = *v = thumbScale; }
    void PDAFInfoGet(sSensorPDAFInfo* info) const override {
        *info = {};
        memcpy(info, &pdaf, sizeof pdaf);
    }
    uint32_t on = 1, skip = 1, linesSkipped = 0, thumbScale = 0;
    PDAF::Sensor pdaf{};
};

struct SifrFilter : CImageCaptureCoreRidez {
    explicit SifrFilter(uint64_t channel = 4) : CImageCaptureCoreRidez("SifrIC", nullptr, 50, channel, nullptr, false) {
        mSensor = &sensor;
        mCurrentMeta = &frame;
        mSifIndex = 0;
    }
    ~SifrFilter() override {
        BuffersRelease();
        CaptureDataStop(false);
        mSensor = nullptr;
        mCurrentMeta = nullptr;
    }
    void Geometry(uint16_t w, uint16_t h) {
        mOutputWidth = w;
        mOutputHeight = h;
        mCrop = {0, 0, w, h};
    }
    void Ctrl(uint32_t on) { PropertyAccess(0x572, on, true); }
    using CImageCaptureCore::BuffersRelease;
    using CImageCaptureCore::CaptureDataSend;
    using CImageCaptureCore::mCompressed;
    using CImageCaptureCore::mDmaChainId;
    using CImageCaptureCore::mFepBuffer;
    using CImageCaptureCore::mFepRawOutput;
    using CImageCaptureCore::mFepSifrSplit;
    using CImageCaptureCore::mFrameCount;
    using CImageCaptureCore::mHostMetaBuf;
    using CImageCaptureCore::mLscHeld;
    using CImageCaptureCore::mRawBuffer;
    using CImageCaptureCore::mSifrEnabled;
    using CImageCaptureCore::mSifrRawBuffer;
    using CImageCaptureCore::mSifrSeparatePool;
    using CImageCaptureCore::mStatBuf;
    using CImageCaptureCore::mStatsInterval;
    using CImageCaptureCore::mStillLocalRaw;
    using CImageCaptureCore::mStreamingMode;
    using CImageCaptureCore::RecordRefresh;
    using CImageCaptureCore::SifrCtrl;
    using CImageCaptureCore::SkipRatioStep;
    CICExposurePath& Exposure() { return mExposure; }
    void SensorSet(CImageSensor* s) { mSensor = s ? s : &sensor; }
    uint32_t SectionAt(uint32_t n) const { return mSections[n].enable ? mSections[n].offset : 0; }
    SifrSensor sensor;
    sMetaData frame{};
};

uintptr_t AddressOf(CBuffer* b) { return b ? reinterpret_cast<uintptr_t>(b->BlockAddress(0)) : 0; }
void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// Runs `body` with the front end's configuration driver made, for `us`
// of virtual time.
void WithFrontEnd(Camera& c, const std::function<void()>& body, uint64_t us = 400000) {
    c.run(
        [&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            body();
            delete drv;
        },
        us);
}

// The SIFR split section (54, on through 0x502): a split frame names its
// second readout, a quarter of the exposure at the same gain (a share of
// 256/1024), and no HR gain (0x1000); a frame of a stream without the
// split names its flags and that HR gain alone, the rest as it came.
TEST(CaptureSifr, TheSplitSectionNamesASplitFramesSecondReadout) {
    struct TimedSensor : SifrSensor {
        uint32_t TotalHSizeGet() const override { return 480; }
        uint32_t MainClockGet() const override { return 24000000; }
    };
    for (uint8_t split : {1, 0}) {
        SCOPED_TRACE(split);
        Camera c;
        std::vector<uint8_t> section;
        WithFrontEnd(c, [&] {
            SifrFilter f;
            TimedSensor timed;
            f.SensorSet(&timed);
            f.Exposure().SensorSet(&timed);
            f.mSifrEnabled = split;
            f.PropertyAccess(0x50E, 0, true);
            f.PropertyAccess(0x502, 54, true);
            f.Exposure().StartApplied(500 * 480, 10000, 0x200, 125 * 480);
            std::vector<uint8_t> b(f.HostMetaDataSize(), 0xEE);
            f.HostMetaDataWrite(b.data(), b.size());
            const uint32_t at = f.SectionAt(54);
            if (at && at + 48 <= b.size()) section.assign(b.begin() + at, b.begin() + at + 48);
            f.Exposure().SensorSet(nullptr);
            f.SensorSet(nullptr);
        });
        ASSERT_EQ(section.size(), 48u);
        auto u16 = [&](size_t o) { return static_cast<uint32_t>(section[o] | section[o + 1] << 8); };
        auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
        EXPECT_EQ(u16(0), split);
        EXPECT_EQ(u16(2), 0u);
        EXPECT_EQ(u16(22), 0x1000u);
        EXPECT_EQ(u32(44), 0u);
        if (split) {
            EXPECT_EQ(u32(12), 2500u);  // 125 lines of 20 us
            EXPECT_EQ(u16(16), 0x200u);
            EXPECT_EQ(u16(18), 0x100u);
            EXPECT_EQ(u32(36), 0x100u);
            EXPECT_EQ(u16(24), 256u);
        } else {
            EXPECT_EQ(u32(12), 0xEEEEEEEEu);  // left as it came
        }
    }
}

// RawHeightGet doubles a readout's lines only while SIFR is on and the
// sensor sends its second readout; the DMA leaves the second readout out
// when this path handles SIFR and the frame counts SIFR frames (or the
// sensor always sends them), unless the frame asks for a separate SIFR
// frame (mode 2) outside a local still.
TEST(CaptureSifr, HeightAndDmaRulesFollowTheSensorAndTheFrame) {
    struct Case {
        uint32_t on, skip, linesSkipped, ctrl;
        uint8_t still;
        int32_t count;
        uint8_t request, mode;
        uint32_t height, disable;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 1, 0, 0, 100, 0},                                    // no second readout
        {1, 0, 1, 1, 0, 0, 0, 0, 100, 0},                                    // the sensor leaves it out
        {1, 1, 1, 1, 0, 1, 0, 0, 200, 1},                                    // skip ratio: both readouts come
        {1, 0, 0, 1, 0, 0, 0, 0, 200, 1},                                    // the sensor always sends it
        {1, 1, 1, 0, 0, 1, 0, 0, 200, 0},                                    // not this path's
        {1, 1, 1, 1, 0, 1, 1, 2, 200, 0},                                    // a separate SIFR frame
        {1, 1, 1, 1, 0, 1, 1, 1, 200, 1}, {1, 1, 1, 0, 1, 1, 1, 2, 200, 1},  // a local still takes it in the DMA
    };
    Camera c;
    std::vector<uint32_t> heights, disables;
    c.run([&] {
        SifrFilter f;
        for (const Case& k : cases) {
            f.sensor.on = k.on;
            f.sensor.skip = k.skip;
            f.sensor.linesSkipped = k.linesSkipped;
            f.Ctrl(k.ctrl);
            f.mStillLocalRaw = k.still;
            f.frame.sifrCount = k.count;
            f.frame.sifrRequest = k.request;
            f.frame.sifrMode = k.mode;
            heights.push_back(f.RawHeightGet(100));
            disables.push_back(f.IsSifrFrameDisableInDMA());
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(heights[i], cases[i].height) << i;
        EXPECT_EQ(disables[i], cases[i].disable) << i;
    }
}

// Port 1 by default; a separate SIFR frame's own pool (port 3) when this
// path handles SIFR with a separate pool; the local still pool (port 12),
// port 1 when it is empty; port 1 whenever the resource manager forces
// SIFR buffers of their own. Port 0's buffer comes first when it holds
// one; an empty port 0 leaves the choice to the others.
TEST(CaptureSifr, AFrameTakesItsRawBufferFromThePoolItsSecondReadoutAsks) {
    enum Want { kRaw, kOwn, kStill, kFirst, kNone };
    enum First { kNoFirst, kFirstHolds, kFirstEmpty };
    struct Case {
        bool separate, still, stillEmpty, forced;
        Want want;
        First first = kNoFirst;
    };
    const Case cases[] = {{false, false, false, false, kRaw},
                          {true, false, false, false, kOwn},
                          {false, true, false, false, kStill},
                          {false, true, true, false, kRaw},
                          {true, false, false, true, kRaw},
                          {false, false, false, false, kFirst, kFirstHolds},
                          {false, false, false, false, kRaw, kFirstEmpty}};
    Camera c;
    std::vector<int> got;
    WithFrontEnd(
        c,
        [&] {
            constexpr unsigned long kSize = 640 * 480 * 2, kAlign = 64, kStride = 1280;
            CBufferPoolStatic raw("Raw", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            CBufferPoolStatic own("Own", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            CBufferPoolStatic still("Still", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            CBufferPoolStatic first("First", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            for (const Case& k : cases) {
                auto* rm = new CIspRTResourceManagerRidez("MSCResourceMgr", nullptr);
                rm->PropertyWrite(4, CIspRTResourceManager::kProperty17, k.forced ? 1 : 0);
                SifrFilter f;
                f.Geometry(640, 480);
                f.sensor.skip = 0;
                f.BufferPool(CImageCaptureCore::kPoolRaw, &raw);
                f.BufferPool(CImageCaptureCore::kPoolSifrOwn, &own);
                f.BufferPool(CImageCaptureCore::kPoolStillRaw, &still);
                if (k.first != kNoFirst) f.BufferPool(CImageCaptureCore::kPoolRawFirst, &first);
                CBuffer* taken = k.stillEmpty ? still.Get(0) : k.first == kFirstEmpty ? first.Get(0) : nullptr;
                f.Ctrl(k.separate);
                f.mSifrSeparatePool = k.separate;
                f.frame.sifrRequest = k.separate;
                f.frame.sifrMode = k.separate ? 2 : 0;
                f.mStillLocalRaw = k.still;
                f.RawBufferRequest(true);
                const CBufferPool* from = f.mRawBuffer ? f.mRawBuffer->Pool() : nullptr;
                got.push_back(from == &raw     ? kRaw
                              : from == &own   ? kOwn
                              : from == &still ? kStill
                              : from == &first ? kFirst
                                               : kNone);
                if (taken) taken->Release(false, false);
                f.BuffersRelease();
                f.CaptureDataStop(false);
                for (unsigned long p : {CImageCaptureCore::kPoolRaw, CImageCaptureCore::kPoolSifrOwn,
                                        CImageCaptureCore::kPoolStillRaw, CImageCaptureCore::kPoolRawFirst})
                    f.BufferPool(p, nullptr);
                delete rm;
            }
        },
        1000000);  // seven cases' stops outlast the default run
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << i;
}

// A compressed two-readout stream: each readout takes half the layout's
// header and tile room, the second in bank 1 over the whole raw buffer;
// with SIFR buffers of their own the second has a buffer of port 13 and
// each the whole room. Both banks compress.
TEST(CaptureSifr, ACompressedSecondReadoutIsArmedInBankOneWithItsHalfOfTheLayout) {
    constexpr uint32_t kHeader = 0x40000, kTiles = 0x2000;
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        Camera c;
        uintptr_t raw = 0, sifr = 0;
        uint32_t regs[2][5] = {};     // per bank: control, compression, base, header, tiles
        uint32_t stopped[2][2] = {};  // per bank after the stop: control, compression
        WithFrontEnd(c, [&] {
            auto* rm = new CIspRTResourceManagerRidez("MSCResourceMgr", nullptr);
            rm->PropertyWrite(4, CIspRTResourceManager::kProperty17, forced ? 1 : 0);
            {
                SifrFilter f;
                CDMADrvRidezDst dma("dma", nullptr, At(kRawDma), At(kRawDma + kBank1));
                QuietSif sif;
                f.AttachDevice(eDeviceSensorInterface, &sif);
                f.AttachDevice(eDeviceOutputDma, &dma);
                constexpr unsigned long kSize = 0xA0000, kAlign = 128, kStride = 1280;
                CBufferPool::sCompressBufferConfig layout{};
                layout.enable = 1;
                layout.layout[3] = 0x55;
                layout.layout[4] = kHeader;
                layout.layout[6] = kTiles;
                CBufferPoolStatic pool("Raw", nullptr, 1, 1, &kSize, &kAlign, &kStride);
                CBufferPoolStatic own("Sifr", nullptr, 1, 1, &kSize, &kAlign, &kStride);
                pool.ConfigureInternal(1, &kSize, &kAlign, &kStride, &layout);
                own.ConfigureInternal(1, &kSize, &kAlign, &kStride, &layout);
                f.BufferPool(CImageCaptureCore::kPoolRaw, &pool);
                f.BufferPool(CImageCaptureCore::kPoolSifr, &own);
                f.Geometry(640, 480);
                f.mCompressed = true;
                f.mSifrEnabled = 1;
                f.InitSifrBuffer();
                f.RawBufferRequest(true);
                raw = AddressOf(f.RawBufferCurrent());
                sifr = AddressOf(f.SifrRawBuffer());
                for (uint32_t bank = 0; bank < 2; ++bank) {
                    uint32_t k = 0;
                    for (uint64_t o : {kControl, kCmpEnable, kBase, kCmpHeader, kCmpTiles})
                        regs[bank][k++] = c.board.isp().reg(kRawDma - kIsp + (bank ? kBank1 : 0) + o);
                }
                f.BuffersRelease();
                f.CaptureDataStop(false);
                for (uint32_t bank = 0; bank < 2; ++bank) {
                    uint32_t k = 0;
                    for (uint64_t o : {kControl, kCmpEnable})
                        stopped[bank][k++] = c.board.isp().reg(kRawDma - kIsp + (bank ? kBank1 : 0) + o);
                }
                f.AttachDevice(eDeviceOutputDma, nullptr);
                f.AttachDevice(eDeviceSensorInterface, nullptr);
                f.BufferPool(CImageCaptureCore::kPoolRaw, nullptr);
                f.BufferPool(CImageCaptureCore::kPoolSifr, nullptr);
            }
            delete rm;
        });
        ASSERT_NE(raw, 0u);
        ASSERT_NE(sifr, 0u);
        const uint32_t s = forced ? 0 : 1;
        EXPECT_EQ(sifr == raw, !forced);  // the view lies over the whole buffer
        for (uint32_t bank = 0; bank < 2; ++bank) {
            const uint32_t at = static_cast<uint32_t>(bank ? sifr : raw);
            EXPECT_EQ(regs[bank][0] & 1, 1u) << bank;
            EXPECT_EQ(regs[bank][1] & 1, 1u) << bank;
            EXPECT_EQ(regs[bank][2] & ~63u, at) << bank;
            EXPECT_EQ(regs[bank][3], (at + (kHeader >> s)) & ~0x7Fu) << bank;
            EXPECT_EQ(regs[bank][4], (at + (kHeader >> s) + (kTiles >> s)) & ~0x7Fu) << bank;
            // The stop switches both readouts' banks off.
            EXPECT_EQ(stopped[bank][0] & 1, 0u) << bank;
            EXPECT_EQ(stopped[bank][1] & 1, 0u) << bank;
        }
    }
}

// A split frame's go marks the second go pending; the second go point
// starts the source again in the go's bank with the second bank the other
// way round (channels 0 and 3: bank 0, then second bank 1; the others:
// bank 1 with itself, then second bank 0) and clears the mark. A second
// go point without a pending go starts nothing, and a frame that is not
// split leaves none pending.
TEST(CaptureSifr, ASplitFrameGoesAgainAtItsSecondGoPointWithTheOtherSecondBank) {
    struct Case {
        uint64_t channel;
        uint8_t split;
        std::vector<uint32_t> banks;   // the go words' bank bits, in order
        std::vector<uint32_t> second;  // the second bank's destination sets
    };
    const Case cases[] = {{4, 1, {1, 1}, {1, 0}}, {0, 1, {0, 0}, {0, 1}}, {4, 0, {1}, {1}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel * 2 + k.split);
        Camera c;
        bool pendingAfterGo = false, pendingAfterGo2 = true;
        WithFrontEnd(c, [&] {
            SifrFilter f(k.channel);
            CConfigDrv::Instance(nullptr)->DataDestinationConfig(0, CImageCaptureCoreRidez::kDestinationSif0, 0);
            f.mSifrEnabled = 1;
            f.frame.sifrSplit = k.split;
            f.SensorInterfaceGo(0);
            pendingAfterGo = f.SifrSplitGoPending();
            f.SignalProcessor(f.Signal(sigSifGo2));
            pendingAfterGo2 = f.SifrSplitGoPending();
            f.SignalProcessor(f.Signal(sigSifGo2));  // nothing pending: no go
        });
        std::vector<uint32_t> banks;
        for (uint32_t w : c.board.isp().writes(kGo0)) banks.push_back(w >> 1 & 1);
        EXPECT_EQ(banks, k.banks);
        EXPECT_EQ(c.board.isp().writes(kSecondBankSet0), k.second);
        EXPECT_EQ(pendingAfterGo, k.split != 0);
        EXPECT_FALSE(pendingAfterGo2);
    }
}

// At a split frame's second go point the statistics take its second
// readout (code 7, no buffers): "ICStatOut0" on frames that are a multiple
// of the statistics interval, "ICStatOut1" on every frame; and only while
// a DMA chain is set up, a pixel-path buffer is held and that path splits
// the frame, outside the interface-DMA streaming mode.
TEST(CaptureSifr, ASplitFramesSecondGoReachesTheStatisticsOnlyThroughAChainedPixelPath) {
    struct Case {
        int32_t chain;
        bool fep;
        uint8_t mode;
        uint32_t interval;
        int32_t frame;
        bool stat0, stat1;
    };
    const Case cases[] = {
        {0, true, 1, 1, 4, true, true},    {0, true, 1, 2, 3, false, true},  // frame 3: not a multiple of the interval
        {0, true, 1, 2, 4, true, true},    {-1, true, 1, 1, 4, false, false},  // no chain
        {0, false, 1, 1, 4, false, false},                                     // no pixel-path buffer
        {0, true, 7, 1, 4, false, false},                                      // the interface's DMA streams
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        Camera c;
        std::vector<uint64_t> codes[2];
        std::vector<uint64_t> entries[2];
        WithFrontEnd(c, [&] {
            constexpr unsigned long kSize = 640 * 480 * 2, kAlign = 64, kStride = 1280;
            CBufferPoolStatic pool("Fep", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            CPipe stat0("ICStatOut0", nullptr, 4), stat1("ICStatOut1", nullptr, 4);
            CPipe* pipes[2] = {&stat0, &stat1};
            CObject consumer("Stats", nullptr);
            SifrFilter f;
            CConfigDrv::Instance(nullptr)->DataDestinationConfig(0, CImageCaptureCoreRidez::kDestinationSif0, 0);
            const unsigned long outs[2] = {CImageCaptureCore::kOutStat0, CImageCaptureCore::kOutStat1};
            for (int i = 0; i < 2; ++i) {
                pipes[i]->AttachFilter(&consumer);
                f.Consumers(outs[i], pipes[i]);
            }
            f.mSifrEnabled = 1;
            f.frame.sifrSplit = 1;
            f.mFepSifrSplit = 1;
            f.mDmaChainId = k.chain;
            f.mStreamingMode = k.mode;
            f.mStatsInterval = k.interval;
            f.mFepBuffer = k.fep ? pool.Get(0) : nullptr;
            f.SensorInterfaceGo(0);
            f.mFrameCount.store(k.frame);
            f.SignalProcessor(f.Signal(sigSifGo2));
            for (int i = 0; i < 2; ++i) {
                ruzMsg m;
                while (pipes[i]->Pend(&m, 0) == 0) {
                    uint64_t code = 0;
                    memcpy(&code, m.Extra(), sizeof code);
                    codes[i].push_back(code);
                    uint64_t held = 0;
                    for (uint64_t e = 0; e < m.BufferCount(); ++e) held += m.Buffers()[e] != nullptr;
                    entries[i].push_back(held);
                }
                f.Consumers(outs[i], nullptr);
                pipes[i]->AttachFilter(nullptr);
            }
            if (f.mFepBuffer) f.mFepBuffer->Release(false, false);
            f.mFepBuffer = nullptr;
        });
        for (int i = 0; i < 2; ++i) {
            const bool want = i ? k.stat1 : k.stat0;
            EXPECT_EQ(codes[i], want ? std::vector<uint64_t>{7} : std::vector<uint64_t>{}) << i;
            EXPECT_EQ(entries[i], want ? std::vector<uint64_t>{0} : std::vector<uint64_t>{}) << i;
        }
    }
}

// A frame goes on "ICOut" in a 160-byte message of 11 entries closed by
// the frame-request record, with the statistics results of both units at
// entries 6 and 7 and, when it is a split frame, its second readout at
// entry 8 (else nothing there).
TEST(CaptureSifr, ASplitFrameCarriesItsSecondReadoutBesideBothStatisticsResults) {
    for (uint8_t split : {1, 0}) {
        SCOPED_TRACE(split);
        Camera c;
        CBuffer* seen[11] = {};
        uint64_t count = 0;
        CBuffer *stat0 = nullptr, *stat1 = nullptr, *sifr = nullptr;
        WithFrontEnd(c, [&] {
            constexpr unsigned long kSize = sizeof(sMetaData) + 64, kAlign = 64, kStride = 0;
            CBufferPoolStatic pool("Frame", nullptr, 5, 1, &kSize, &kAlign, &kStride);
            CPipe out("ICOut", nullptr, 2);
            CObject consumer("BackEnd", nullptr);
            out.AttachFilter(&consumer);
            SifrFilter f;
            f.Consumers(CImageCaptureCore::kOutBackEnd, &out);
            CBuffer* meta = pool.Get(0);
            auto* record = static_cast<sMetaData*>(meta->BlockAddress(0));
            *record = {};
            record->frameValid = 1;
            record->sifrSplit = split;
            f.mHostMetaBuf = pool.Get(0);
            stat0 = f.mStatBuf[0] = pool.Get(0);
            stat1 = f.mStatBuf[1] = pool.Get(0);
            sifr = f.mSifrRawBuffer = pool.Get(0);
            f.Geometry(1920, 1080);
            f.CaptureDataSend(meta);
            ruzMsg m;
            if (out.Pend(&m, 0) == 0) {
                EXPECT_EQ(m.Kind(), static_cast<uint32_t>(eRuzMsgBuffers));
                EXPECT_EQ(m.Length(), 160u);
                uint32_t code = 0;
                uint16_t size[2] = {};
                memcpy(&code, m.Extra(), 4);
                memcpy(size, m.Extra() + 4, 4);
                EXPECT_EQ(code, 11u);
                EXPECT_EQ(size[0], 1920u);
                EXPECT_EQ(size[1], 1080u);
                count = m.BufferCount();
                for (uint64_t i = 0; i < count && i < std::size(seen); ++i) seen[i] = m.Buffers()[i];
                for (uint64_t i = 0; i < count; ++i)
                    if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            }
            meta->Release(false, false);
            f.Consumers(CImageCaptureCore::kOutBackEnd, nullptr);
            out.AttachFilter(nullptr);
        });
        ASSERT_EQ(count, 11u);
        EXPECT_EQ(seen[6], stat0);
        EXPECT_EQ(seen[7], stat1);
        EXPECT_EQ(seen[8], split ? sifr : nullptr);
    }
}

// A split frame whose pixel path writes both readouts: bank 1 of the path's
// DMA writes the second readout's lines behind the first's in the same
// buffer ("FEPProxy", a sensor of type 0), one plane of the first's size;
// a frame that is not split has no second half, and bank 1 is switched off.
TEST(CaptureSifr, ThePixelPathWritesASplitFramesSecondReadoutThroughBankOne) {
    for (uint8_t split : {1, 0}) {
        SCOPED_TRACE(split);
        Camera c;
        uintptr_t fep = 0, half = 0;
        unsigned long halfPlanes = 0, halfBytes = 0;
        uint32_t regs[4] = {};         // bank 0 control and base, bank 1 control and base
        uint32_t stopped[2] = {1, 1};  // each bank's control after the stop
        WithFrontEnd(c, [&] {
            SifrFilter f;
            CDMADrvRidezDst dma("fep", nullptr, At(kFepDma), At(kFepDma + kBank1));
            QuietSif sif(&dma);
            f.AttachDevice(eDeviceSensorInterface, &sif);
            constexpr unsigned long kSize = 640 * 480 * 2, kAlign = 64, kStride = 1280;
            CBufferPoolStatic pool("Fep", nullptr, 1, 1, &kSize, &kAlign, &kStride);
            f.BufferPool(CImageCaptureCore::kPoolFep, &pool);
            f.Geometry(640, 480);
            f.mFepRawOutput = true;
            f.mFepSifrSplit = 1;
            f.mSifrEnabled = 1;
            f.frame.sifrSplit = split;
            f.InitSifrBuffer();
            f.RawBufferRequest(false);
            if (CBuffer* b = f.FepSplitBuffer()) {
                half = AddressOf(b);
                halfPlanes = b->BlockCount();
                halfBytes = b->BlockSize(0);
            }
            fep = AddressOf(f.mFepBuffer);
            for (uint64_t bank : {uint64_t{0}, kBank1}) {
                regs[bank ? 2 : 0] = c.board.isp().reg(kFepDma - kIsp + bank + kControl);
                regs[bank ? 3 : 1] = c.board.isp().reg(kFepDma - kIsp + bank + kBase);
            }
            f.BuffersRelease();
            f.CaptureDataStop(false);
            for (uint64_t bank : {uint64_t{0}, kBank1})
                stopped[bank ? 1 : 0] = c.board.isp().reg(kFepDma - kIsp + bank + kControl);
            f.AttachDevice(eDeviceSensorInterface, nullptr);
            f.BufferPool(CImageCaptureCore::kPoolFep, nullptr);
        });
        ASSERT_NE(fep, 0u);
        EXPECT_EQ(stopped[0] & 1, 0u);
        EXPECT_EQ(stopped[1] & 1, 0u);  // the stop switches the second half's bank off too
        EXPECT_EQ(regs[0] & 1, 1u);
        EXPECT_EQ(regs[1] & ~63u, static_cast<uint32_t>(fep));
        EXPECT_EQ(regs[2] & 1, split);
        if (split) {
            EXPECT_EQ(half, fep + 240 * 1280);  // the first readout's 240 lines at the buffer's stride
            EXPECT_EQ(halfPlanes, 1u);
            EXPECT_EQ(halfBytes, 240u * 1280);
            EXPECT_EQ(regs[3] & ~63u, static_cast<uint32_t>(half));
        } else {
            EXPECT_EQ(half, 0u);
        }
    }
}

// The module's information puts the sensor's kind third; the IMX414's
// answer with its first and third outputs moved apart shows which is read.
struct KindedImx414 : CImageSensorIMX414 {
    KindedImx414(uint32_t first, uint32_t kind)
        : CImageSensorIMX414("IMX414", nullptr, nullptr, nullptr), first(first), kind(kind) {}
    void GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const override {
        CImageSensorIMX414::GetBasicModuleInfo(a, b, type, d);
        if (a) *a = first;
        if (type) *type = kind;
    }
    uint32_t first, kind;
};

struct FepFilter : CImageCaptureCoreRidez {
    explicit FepFilter(CImageSensor* s) : CImageCaptureCoreRidez("FepIC", nullptr, 50, 4, nullptr, false) {
        mSensor = s;
    }
    ~FepFilter() override { mSensor = nullptr; }
};

TEST(CaptureSifr, TheFepProxyExistsExactlyForASensorOfKindZero) {
    const struct {
        uint32_t first, kind;
        bool proxy;
    } cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, false}, {0, 2, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.first << " " << k.kind);
        Camera c;
        bool made = !k.proxy;
        unsigned long buffers = 0, planes = 0;
        uint32_t kind = 9;
        c.run([&] {
            KindedImx414 sensor(k.first, k.kind);
            FepFilter f(&sensor);
            f.InitSifrBuffer();
            f.InitSifrBuffer();  // a second set-up keeps the one proxy
            made = f.FepProxy() != nullptr;
            if (f.FepProxy()) buffers = f.FepProxy()->BufferCount(), planes = f.FepProxy()->BlockCount();
            kind = sensor.SensorTypeGet();
        });
        EXPECT_EQ(made, k.proxy);
        if (k.proxy) {
            EXPECT_EQ(buffers, 6u);
            EXPECT_EQ(planes, 1u);
        }
        EXPECT_EQ(kind, k.kind);
    }
}

// A sensor interface that keeps what the high-resolution path asks of it.
struct ThumbSif : QuietSif {
    explicit ThumbSif(CDMADrv* thumb) : thumb(thumb) {}
    CDMADrv* ThumbOutputDMAGet() override { return thumb; }
    void ThumbConfig(bool enable, uint32_t, uint32_t, uint32_t, uint32_t, bool) override { thumbOn = enable; }
    void PDMSetParams(const void* p) override {
        memcpy(pdm, p, sizeof pdm);
        ++pdmSets;
    }
    CDMADrv* thumb;
    bool thumbOn = false;
    uint32_t pdm[48] = {}, pdmSets = 0;
};

PDAF::SensorDescr gThumbDescr;  // large: not on the stack

// A split frame with the HR flag takes a thumbnail buffer of port 9, arms
// the thumbnail and sets the phase pixel map (two
// regions, repeated for the second readout); without a buffer, or with
// one too small for the scaled lines, the frame loses its HR flag and the
// path is off; a frame without both readouts or without the flag never
// takes the path.
TEST(CaptureSifr, ASplitFrameWithTheHighResolutionFlagArmsItsThumbnailAndPhasePixelMap) {
    struct Case {
        uint8_t split, hr;
        bool pool;
        unsigned long size;
        bool thumb;
        uint8_t hrAfter;
    };
    constexpr unsigned long kFits = 1280 * 120, kShort = 1280 * 119;
    const Case cases[] = {
        {1, 1, true, kFits, true, 1},  {1, 1, false, kFits, false, 0}, {1, 1, true, kShort, false, 0},
        {0, 1, true, kFits, false, 1}, {1, 0, true, kFits, false, 0},
    };
    memset(&gThumbDescr, 0, sizeof gThumbDescr);
    gThumbDescr.focusLayout.count = 2;
    gThumbDescr.focusLayout.entries[0] = {PDAF::H0, {8, 4, 10, 6, 16, 16}};
    gThumbDescr.focusLayout.entries[1] = {PDAF::V1, {100, 4, 4, 6, 32, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int{k.split} << int{k.hr} << k.pool << " " << k.size);
        Camera c;
        bool thumb = false, armed = false;
        uint8_t hr = 9;
        uint32_t pdm[48] = {}, sets = 0, collect = 0;
        WithFrontEnd(c, [&] {
            constexpr unsigned long kRawSize = 640 * 960 * 2, kAlign = 64, kRawStride = 1280;
            const unsigned long thumbSize = k.size, thumbStride = 1280;
            CBufferPoolStatic raw("Raw", nullptr, 1, 1, &kRawSize, &kAlign, &kRawStride);
            CBufferPoolStatic thumbs("Thumb", nullptr, 1, 1, &thumbSize, &kAlign, &thumbStride);
            CDMADrvRidezDst rawDma("raw", nullptr, At(kRawDma), At(kRawDma + kBank1));
            CDMADrvRidezDst thumbDma("thumb", nullptr, At(kFepDma), At(kFepDma + kBank1));
            ThumbSif sif(&thumbDma);
            {
                SifrFilter f;
                f.AttachDevice(eDeviceSensorInterface, &sif);
                f.AttachDevice(eDeviceOutputDma, &rawDma);
                f.sensor.thumbScale = 8;
                f.sensor.pdaf.descr = &gThumbDescr;
                f.sensor.pdaf.window = {0, 0, 640, 480};
                f.sensor.pdaf.binX = f.sensor.pdaf.binY = 1;
                f.Geometry(640, 480);
                f.BufferPool(CImageCaptureCore::kPoolRaw, &raw);
                if (k.pool) f.BufferPool(9, &thumbs);
                f.frame.sifrSplit = k.split;
                f.frame.hrOn = k.hr;
                f.RawBufferRequest(true);
                armed = f.RawBufferCurrent() != nullptr;
                thumb = f.ThumbBuffer() != nullptr;
                collect = f.CollectDMA();
                hr = f.frame.hrOn;
                f.BuffersRelease();
                f.CaptureDataStop(false);
                f.AttachDevice(eDeviceOutputDma, nullptr);
                f.AttachDevice(eDeviceSensorInterface, nullptr);
                f.BufferPool(CImageCaptureCore::kPoolRaw, nullptr);
                f.BufferPool(9, nullptr);
            }
            memcpy(pdm, sif.pdm, sizeof pdm);
            sets = sif.pdmSets;
            thumb = thumb && sif.thumbOn;
        });
        ASSERT_TRUE(armed);
        EXPECT_EQ(thumb, k.thumb);
        EXPECT_EQ(hr, k.hrAfter);
        EXPECT_EQ(sets, k.thumb ? 1u : 0u);
        // The frame waits for the thumbnail's DMA only when it armed one.
        EXPECT_EQ(collect, k.thumb ? 0x201u : 0x1u);
        if (!k.thumb) continue;
        // Two regions and their copies one window height down; nothing after.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pdm[i] & 1, 1u) << i;
        EXPECT_EQ(pdm[4], 0u);
        EXPECT_EQ(pdm[16 + 2] >> 16, (pdm[16] >> 16) + 480) << "the copy's y origin";
    }
}

// A changed skip ratio is taken at the sync: positive, the frames get the
// HR flag while a lens-shading result is held; on a configuration without
// a second readout the second readout's control goes off; back at 0 the
// flag goes.
TEST(CaptureSifr, TheSkipRatioGivesTheFramesTheHighResolutionFlagWithALensShadingResultHeld) {
    struct Case {
        uint32_t on, skip;
        bool lsc;
        uint8_t hr;
        uint32_t ctrl;
    };
    const Case cases[] = {
        {1, 1, true, 1, 1}, {1, 3, true, 1, 1}, {1, 1, false, 0, 1}, {1, 0, true, 0, 1}, {0, 2, true, 1, 0},
    };
    Camera c;
    std::vector<uint32_t> hr, ctrl, after;
    c.run([&] {
        constexpr unsigned long kSize = 64, kAlign = 64, kStride = 0;
        CBufferPoolStatic pool("Lsc", nullptr, 1, 1, &kSize, &kAlign, &kStride);
        CBuffer* lsc = pool.Get(0);
        for (const Case& k : cases) {
            SifrFilter f;
            f.Ctrl(1);
            f.sensor.on = k.on;
            f.sensor.skip = k.skip;
            f.mLscHeld = k.lsc ? lsc : nullptr;
            f.SkipRatioStep();
            f.RecordRefresh(&f.frame);
            hr.push_back(f.frame.hrOn);
            ctrl.push_back(f.SifrCtrl());
            f.sensor.skip = 0;
            f.SkipRatioStep();
            f.RecordRefresh(&f.frame);
            after.push_back(f.frame.hrOn);
            f.mLscHeld = nullptr;
        }
        lsc->Release(false, false);
    });
    ASSERT_EQ(hr.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(hr[i], cases[i].hr) << i;
        EXPECT_EQ(ctrl[i], cases[i].ctrl) << i;
        EXPECT_EQ(after[i], 0u) << i;
    }
}

}  // namespace
}  // namespace camtest
