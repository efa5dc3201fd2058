// The capture filter's parts that need no stream: the host-metadata
// section layout, the update queues, and one filter without a task whose
// interrupt handlers and signals are driven directly.
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera/frame/capture/tests/capture_command.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/capture/tests/quiet_sif.h"
#include "camera/frame/capture/update_queues.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/split_pd_config.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "framework/timer/timer_manager.h"
#include "ziv/device.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

TEST(CaptureHostMeta, DefaultLayoutPlacesTheUnconditionalSections) {
    hostmeta::sSection t[hostmeta::kSections];
    const uint32_t total = hostmeta::SectionTableInit(t, {false, 11560168, false, false});
    EXPECT_EQ(total, 17308u);
    const struct {
        uint32_t section, offset;
    } at[] = {{0, 276},   {1, 1056},  {2, 5552},  {3, 10880},  {4, 14556}, {6, 15444},
              {7, 15488}, {8, 15884}, {9, 16660}, {10, 16848}, {29, 16852}};
    for (const auto& k : at) EXPECT_EQ(t[k.section].offset, k.offset) << k.section;
    for (uint32_t n : {5u, 11u, 12u, 28u, 30u, 33u, 63u}) EXPECT_EQ(t[n].offset, 0u) << n;
}

TEST(CaptureHostMeta, ConditionalSectionsMoveTheLaterOnesAndSizesRoundUp) {
    hostmeta::sSection t[hostmeta::kSections];
    const uint32_t total = hostmeta::SectionTableInit(t, {true, 1001, true, true});
    // Section 11 (1001 bytes, 1004 laid) follows 10; 28 and 33 join.
    EXPECT_EQ(t[11].offset, 16852u);
    EXPECT_EQ(t[28].offset, 16852u + 1004u);
    EXPECT_EQ(t[29].offset, 16852u + 1004u + 116u);
    EXPECT_EQ(t[33].offset, 16852u + 1004u + 116u + 456u);
    EXPECT_EQ(total, 17308u + 1004u + 116u + 44u);
    // A section of 6174 bytes takes 6176 once enabled.
    t[15].enable = 1;
    hostmeta::SectionTableLayout(t);
    EXPECT_EQ(t[15].size, 6176u);
}

TEST(CaptureHostMeta, HeaderCountsSectionsOnlyWithASensor) {
    hostmeta::sSection t[hostmeta::kSections];
    hostmeta::SectionTableInit(t, {false, 0, false, false});
    std::vector<uint8_t> buf(300, 0xEE);
    for (bool sensor : {true, false}) {
        hostmeta::HeaderWrite(buf.data(), buf.size(), 13, 0x1122334455667788ull, 7);
        hostmeta::SectionOffsetsWrite(buf.data(), buf.size(), t, sensor);
        uint32_t count, first;
        uint64_t tc;
        memcpy(&count, &buf[16], 4);
        memcpy(&first, &buf[20], 4);
        memcpy(&tc, &buf[4], 8);
        EXPECT_EQ(buf[0] | buf[1] << 8, 0x0D0A);
        EXPECT_EQ(count, sensor ? 64u : 0u);
        EXPECT_EQ(first, 276u);
        EXPECT_EQ(tc, 0x1122334455667788ull);
    }
}

void SetsGoInAndOut() {
    CImageCaptureMultiQ q(10, 2);
    sUpdateUnit* set[10];
    ASSERT_TRUE(q.UpdateFetchFromPool(set, true));
    EXPECT_EQ(set[8]->id, 8u);
    EXPECT_EQ(set[0]->id, sUpdateUnit::kNone);
    ASSERT_TRUE(q.UpdatePut(set));
    ASSERT_TRUE(q.UpdateFetchFromPool(set, false));
    EXPECT_EQ(set[8]->id, sUpdateUnit::kNone);
    ASSERT_TRUE(q.UpdatePut(set));
    EXPECT_FALSE(q.UpdateFetchFromPool(set, false));  // 20 units, all out
    EXPECT_EQ(q.UpdateQueueSize(), 2u);
    sUpdateUnit* got[10];
    ASSERT_TRUE(q.UpdateGet(got));
    EXPECT_EQ(got[8]->id, 8u);
    q.UpdateReturn(got);
    q.UpdateFlush();
    EXPECT_EQ(q.UpdateQueueSize(), 0u);
    EXPECT_EQ(q.PoolFree(), 20u);
    EXPECT_FALSE(q.UpdateGet(got));
}

void InsertRefuses() {
    CImageCaptureAEMultiQ q(10, 4);
    sUpdateUnit* set[10];
    ASSERT_TRUE(q.UpdateFetchFromPool(set, false));
    ASSERT_TRUE(q.UpdatePut(set));
    const uint8_t values[sUpdateUnit::kPayloadBytes] = {1, 2, 3}, release = 1;  // a whole payload
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, -1, 1), 0);
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 1, 1), 0);  // one set queued
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 0, 1), 1);
    sUpdateUnit* got[10];
    ASSERT_TRUE(q.UpdatePeek(got));
    EXPECT_EQ(got[1]->id, 1u);
    EXPECT_EQ(got[1]->payload[2], 3u);
    EXPECT_EQ(got[8]->id, 8u);
    EXPECT_EQ(got[8]->releaseAtFrameStart, 1u);
    // Over a frame record nothing is said; over the exposure just written,
    // the overwrite names both kinds.
    const char* line = "UpdateUnitInsert:251:ERROR: Overwrite settings in Q type 1, id 1";
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 0, 4), 1);
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 0, 4), 1);
    EXPECT_EQ(Camera::count("Overwrite settings"), 0u);
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 0, 1), 1);
    EXPECT_EQ(Camera::count(line), 1u);
}

// The queues take their units from the framework heap.
TEST(CaptureUpdateQueues, SetsGoInAndOutTogetherAndFlushRefillsThePool) {
    Camera c;
    c.run([] { SetsGoInAndOut(); });
}

// An overwrite of a unit other than a frame length, frame record or next-AE
// unit is named.
TEST(CaptureUpdateQueues, InsertRefusesPositionsOutsideTheQueueAndMarksTheSet) {
    Camera c;
    c.run([] { InsertRefuses(); });
}

// A filter without a task or wrapper: the tests play its interrupts and
// hand its semaphores to SignalProcessor as the task would.
struct Filter : CImageCaptureCoreRidez {
    explicit Filter(uint64_t channel = 4) : CImageCaptureCoreRidez("TestIC", nullptr, 50, channel, nullptr, false) {}
    using CImageCaptureCore::mDbgLevel;
    using CImageCaptureCore::mSensor;
    void Sensor() { mSensor = DummySensor(); }
    uint32_t HostMetaSize() const { return mHostMetaSize; }
    void Streaming() { mStreamingStarted = true; }
    int32_t StartExposure() const { return mManualExposureUs; }
    void InitialExposure(int32_t us) { mInitialExposureUs = us; }
    uint16_t StartGain() const { return mStartAnalogGain; }
    void StartGainSet(uint16_t g) { mStartAnalogGain = g; }
    void Carried(uint32_t us, uint16_t gain) { mCarried = {true, us, gain}; }
    uint32_t StartRate() const { return mManualRate; }
    void ManualRate(uint32_t q8) { mManualRate = q8; }
    void FrameMeta(sMetaData* m) { mCurrentMeta = m; }
    CISPTimer* FocusTimerSet(CISPTimer* t) {
        CISPTimer* before = mFocusTimer;
        mFocusTimer = t;
        return before;
    }
    const CICExposurePath& Exposure() const { return mExposure; }
    void Rate(uint32_t q8) {
        mFrameRateQ8 = q8;
        mFrameTimeUs = q8 ? 256000000u / q8 : 0;
    }
    bool WatchdogRunning() const { return mFrameDoneTimer.running; }
    uint32_t PauseState() const { return mStreamPauseState; }
    uint16_t MinPause() const { return mMinPause; }
    void SyncAt(uint64_t us) { mTRVSyncUs = us; }
    void FrameTag(uint32_t tag) { mFrameSyncTag = tag; }
    using CImageCaptureCore::AePause;
    using CImageCaptureCore::BuffersRelease;
    using CImageCaptureCore::CaptureDataReset;
    using CImageCaptureCore::CaptureDataStartExecute;
    using CImageCaptureCore::CaptureDataStop;
    using CImageCaptureCore::FlashCreate;
    using CImageCaptureCore::FocusPark;
    using CImageCaptureCore::GroupFieldsWrite;
    using CImageCaptureCore::Initialization;
    using CImageCaptureCore::MipiErrorRecovery;
    using CImageCaptureCore::mSifrEnabled;
    using CImageCaptureCore::NowUs;
    using CImageCaptureCore::ProcessStopping;
    using CImageCaptureCore::StartStreaming;
    using CImageCaptureCore::StreamPauseBegin;
    void Warm(bool on) { mWarmStartup = on; }
    void Features(uint32_t f) { mFeatureFlags = f; }
    using CImageCaptureCore::UpdateSensorParams;
    uint32_t Features() const { return mFeatureFlags; }
    void Pattern(int32_t p) { mTestPattern = p; }
    void Arm() { WatchdogArm(mFrameDoneSpan, nullptr); }
    void Applied(uint32_t ticks, uint16_t gain) { mExposure.StartApplied(ticks, 0, gain); }
    static void RateDropped(Filter* f, uint32_t q8) { FrameRateDropped(f, q8); }
    void State(uint32_t s) { mFrameState.store(s); }
    uint64_t FrameEnd() const { return mTFrameEnd; }
    // Pending counts of a signal, taken.
    uint32_t Take(eICSignal s) {
        uint32_t n = 0;
        while (Signal(s) && ZIV_semaphore_try(ruzSemaphore(Signal(s))) == ZIV_ST_OK) ++n;
        return n;
    }
    void Serve(eICSignal s) { SignalProcessor(Signal(s)); }
    void ProcessStoppedForTest() { MetaBufferRelease(); }
    // Takes the whole ready queue with entries of no command.
    void ReadyQueueFill() {
        static sCmdEntry idle[kCmdQueue];
        for (sCmdEntry& e : idle) {
            e = {};
            e.used = true;
            e.handler = &CmdNothing;
            mExeQueue.Put(&e);
        }
    }
    void DebugHaltAtSync() { DebugHaltRefuse(); }
    uint32_t AeResultsDropped() const { return mExposure.DroppedResults(); }
    bool RestoreValid() const { return mExposure.RestoreValid(); }
    using CImageCaptureCore::MachinePost;
    uint32_t ProjectorTestMode() const { return mProjector.TestMode(); }
    // The machine without the frame's device work: a test that plays the
    // stream's events to it, with no stream behind them.
    void MachineDeviceOff() { mMachine.DeviceSet({}); }
    using CImageCaptureCore::SifBinning;
    uint16_t Pedestal() const { return mBlackPedestal; }
    bool ClampOff() const { return mBlackClampOff; }
    void Config(uint32_t index) { mConfigIndex = index; }
    using CImageCaptureCore::ContextSwitchFrameDone;
    using CImageCaptureCore::ContextSwitchFrameEnd;
    using CImageCaptureCore::FlashCaptureDone;
    using CImageCaptureCore::StopStreaming;
    uint32_t ConfigIndex() const { return mConfigIndex; }
    uint32_t WindowLead() { return mProjector.Safety().Lead(); }
    // A set at the main queue's tail: with a frame record (its capture-request
    // byte as given) or without one.
    bool QueueSet(bool record, bool captureRequest) {
        sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
        if (!mAeQueues[0].UpdateFetchFromPool(set, false)) return false;
        if (record) {
            sUnitFrameRecord r{};
            r.restoreAfter = captureRequest ? 1 : 0;
            set[kUnitFrameRecord]->id = kUnitFrameRecord;
            memcpy(set[kUnitFrameRecord]->payload, &r, sizeof r);
        }
        return mAeQueues[0].UpdatePut(set);
    }
    // The head set applied: taken and given back.
    void QueueApplyHead() {
        sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
        if (mAeQueues[0].UpdateGet(set)) mAeQueues[0].UpdateReturn(set);
    }
    uint32_t QueuedSets() const { return mAeQueues[0].UpdateQueueSize(); }
    uint32_t ExposureUs() const { return mExposureUs; }
    void RegistrationBuffers(CBuffer* fep, CBuffer* second, CBuffer* host) {
        mFepBuffer = fep;
        mFepSplitBuffer = second;
        mHostMetaBuf = host;
    }
    using CImageCaptureCore::RegistrationAtFrameEnd;
    using CImageCaptureCore::RegistrationAtSourceDone;
    uint32_t RequestsServed() const { return mCaptureRequestsServed; }
    using CImageCaptureCore::AeResultApply;
    void Modes(uint32_t streaming, uint32_t fullRes) {
        mStreamingMode = streaming;
        mFullResMode = fullRes;
    }
    void Receiver(CMipiCsi2* r) { mMipi = r; }
    void SifStatus(uint32_t s) { mSifErrorStatus.store(s); }
    void Sifr(uint8_t on) { mSifrEnabled = on; }
    void Output(uint16_t w, uint16_t h) {
        mOutputWidth = w;
        mOutputHeight = h;
    }
    void SplitPd(CImageSensor* s, CLPDP* link, sMetaData* record) {
        mSensor = s;
        mLpdp = link;
        mCurrentMeta = record;
        mSplitPDActive = true;
        mSplitPDRequest = kSplitPDOn;
    }
    CBuffer* NonImage() const { return mNonImageBuffer; }
    void CurrentMeta(sMetaData* record) { mCurrentMeta = record; }
};

// The body on the camera's kernel, with the front end's configuration
// driver made and a fresh filter.
void WithFilter(const std::function<void(Filter&)>& body) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        body(f);
        delete drv;
    });
}

// A tuning object whose ISP configuration record the test sets.
class BinTuning : public CSensorTuningParam {
public:
    BinTuning() : CSensorTuningParam("Tuning", nullptr) {}
    const uint32_t* IspConfigurationParamGet(uint16_t) override { return record; }
    uint32_t record[3] = {};
};

// The binning shifts are the channel's tuning entry's record (x, y, the
// third word kept): none without the service or an entry; the pixel path
// bins when either shift is set, a shift past 13 taken as 13.
TEST(CaptureBinning, TheShiftsAreTheChannelsTuningRecord) {
    struct Case {
        const char* what;
        bool service, entry;
        uint32_t record[3];
        uint32_t h, v, extra, binH, binV;
        bool bins;
    } cases[] = {
        {"no service", false, false, {1, 1, 3}, 0, 0, 0, 0, 0, false},
        {"no entry", true, false, {1, 1, 3}, 0, 0, 0, 0, 0, false},
        {"by 2 both ways", true, true, {1, 1, 3}, 1, 1, 3, 1, 1, true},
        {"vertical only", true, true, {0, 2, 1}, 0, 2, 1, 0, 2, true},
        {"unbinned", true, true, {0, 0, 3}, 0, 0, 3, 0, 0, false},
        {"a shift past the sizes", true, true, {40, 0, 0}, 40, 0, 0, 13, 0, true},
    };
    for (const Case& k : cases) {
        uint32_t h = 9, v = 9, binH = 9, binV = 9, extra = 9;
        bool bins = !k.bins;
        WithFilter([&](Filter& f) {
            CTuningParamService* service = k.service ? new CTuningParamService("tuning", nullptr) : nullptr;
            BinTuning t;
            memcpy(t.record, k.record, sizeof t.record);
            if (k.entry) service->TuningParamRegister(4, &t);
            if (k.service) {
                f.SifBinParamGet(&h, &v);
                extra = f.SifBinExtra();
            } else {
                h = v = extra = 0;
            }
            bins = f.SifBinning(&binH, &binV);
            if (k.entry) service->TuningParamUnregister(4);
            delete service;
        });
        EXPECT_EQ(h, k.h) << k.what;
        EXPECT_EQ(v, k.v) << k.what;
        EXPECT_EQ(extra, k.extra) << k.what;
        EXPECT_EQ(binH, k.binH) << k.what;
        EXPECT_EQ(binV, k.binV) << k.what;
        EXPECT_EQ(bins, k.bins) << k.what;
    }
}

uint32_t FrameEnds(const CImageSensor* s) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < s->EventCount(); ++i) n += s->Event(i).type == 1;
    return n;
}

TEST(CaptureInterrupts, SyncAndFrameEndInOneStatusCountTheSyncFirst) {
    WithFilter([&](Filter& f) {
        CImageCaptureCoreRidez::SensorInterfaceISR(
            &f, CImageCaptureCoreRidez::kSifFrameStart | CImageCaptureCoreRidez::kSifFrameEnd, 2);
        EXPECT_EQ(f.FrameCount(), 0);
        EXPECT_EQ(f.Take(sigRVSync), 1u);
        EXPECT_EQ(f.Take(sigFrameDone), 1u);
        // Bit 8: a frame began unarmed; errors of 0xCE0 report the word.
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, 0x100 | 0x20, 2);
        EXPECT_EQ(f.MissedArmCount(), 1u);
        EXPECT_EQ(f.Take(sigMissedArm), 1u);
        EXPECT_EQ(f.Take(sigSifError), 1u);
        EXPECT_EQ(f.Take(sigRVSync), 0u);
        // An AXI status with only bits outside 0x1EF3F is nobody's error.
        CImageCaptureCoreRidez::AxiErrorISR(&f, 0x210C0, 1);
        EXPECT_EQ(f.Take(sigAxiError), 0u);
        CImageCaptureCoreRidez::AxiErrorISR(&f, 0x1, 1);
        EXPECT_EQ(f.Take(sigAxiError), 1u);
    });
}

TEST(CaptureInterrupts, DmaCompletionWaitsForSourceDoneOrTheLastDma) {
    WithFilter([&](Filter& f) {
        f.SifIndexSet(0);
        // DMA before source done: no completion yet; source done completes.
        f.CollectDMASet(1);
        CImageCaptureCoreRidez::SifDMAISR(&f, 1, 66);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        CImageCaptureCoreRidez::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 1u);
        EXPECT_EQ(f.CollectDMA(), 0u);
        EXPECT_EQ(f.Take(sigSourceDone), 1u);
        // Source done first: the DMA's own interrupt completes.
        f.RawBufferRequest(true);
        f.CollectDMASet(1);
        CImageCaptureCoreRidez::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        CImageCaptureCoreRidez::SifDMAISR(&f, 1, 66);
        EXPECT_EQ(f.Take(sigDmaDone), 1u);
        EXPECT_EQ(f.Take(sigSourceDone), 1u);
        // Another channel's source is not this one's.
        CImageCaptureCoreRidez::SrcDoneISR(&f, 2, 61);
        EXPECT_EQ(f.Take(sigSourceDone), 0u);
    });
}

// A frame that waits for its thumbnail completes with the thumbnail's DMA
// whichever comes last, by the channel's own pixel path only; a frame
// that does not wait for it takes no bit from it.
TEST(CaptureInterrupts, AFrameWaitingForItsThumbnailCompletesOnlyWithIt) {
    using C = CImageCaptureCoreRidez;
    constexpr uint32_t kRawAndThumb = 0x201, kThumb = 0x200;
    WithFilter([&](Filter& f) {
        f.SifIndexSet(0);
        // Raw lines and source done first: the frame waits, then its own
        // path's completion ends it.
        f.CollectDMASet(kRawAndThumb);
        C::SifDMAISR(&f, 1, 66);
        C::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        uint32_t own = 0;
        for (uint32_t bit = 5; bit < 9 && !own; ++bit) {
            C::FepDMAISR(&f, 1u << bit, 77 + bit - 5);
            if (f.Take(sigDmaDone)) own = 1u << bit;
        }
        ASSERT_NE(own, 0u) << "no pixel path's completion ended the frame";
        EXPECT_EQ(f.CollectDMA(), 0u);
        f.Take(sigSourceDone);
        // The thumbnail first: the other paths' bits count for nothing, and
        // source done ends the frame once the raw lines are in.
        f.RawBufferRequest(true);
        f.CollectDMASet(kRawAndThumb);
        C::FepDMAISR(&f, 0x1E0 & ~own, 77);
        EXPECT_EQ(f.CollectedDMA() & kThumb, 0u);
        C::FepDMAISR(&f, own, 77);
        C::SifDMAISR(&f, 1, 66);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        C::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 1u);
        // A frame without a thumbnail does not collect one.
        f.RawBufferRequest(true);
        f.CollectDMASet(1);
        C::FepDMAISR(&f, own, 77);
        EXPECT_EQ(f.CollectedDMA() & kThumb, 0u);
    });
}

// A two-readout stream arms the second readout in the output DMA's other
// bank, behind the first readout's lines in the same buffer, and keeps a
// view of that half for the frame; a one-readout stream leaves that bank
// alone, and a frame without a raw buffer switches it off.
TEST(CaptureRaw, ASecondReadoutIsArmedBehindTheFirstInTheOtherBank) {
    constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase, kDmaW = 0x22BB10068ull, kBase = 0x14, kControl = 0x00;
    // 640 packed 14-bit pixels: 1120-byte lines on 1152-byte strides.
    constexpr unsigned long kStride = 1152, kLine = 1120, kLines = 480;
    struct Case {
        uint8_t sifr;
        bool buffer;
    };
    const Case cases[] = {{1, true}, {0, true}, {1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sifr * 2 + k.buffer);
        Camera c;
        c.board.isp().poke(kDmaW - kIsp + 0x8000 + kControl, 1);  // bank 1 left on by an earlier stream
        uint32_t raw = 0, view = 0, viewStride = 0, viewSize = 0, bank0 = 0, bank1 = 0;
        bool held = false, bank1On = false;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            {
                Filter f;
                QuietSif sif;
                auto at = [](uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); };
                CDMADrvRidezDst dma("dma", nullptr, at(kDmaW), at(kDmaW + 0x8000));
                f.AttachDevice(eDeviceSensorInterface, &sif);
                f.AttachDevice(eDeviceOutputDma, &dma);
                const unsigned long size = kStride * kLines, align = 64, stride = kStride;
                CBufferPoolStatic pool("Raw", nullptr, 1, 1, &size, &align, &stride);
                if (k.buffer) f.BufferPool(CImageCaptureCore::kPoolRaw, &pool);
                f.Output(640, kLines);
                f.Sifr(k.sifr);
                f.CmdProcessor(202, 12, 0, nullptr);
                f.RawBufferRequest(true);
                bank0 = c.board.isp().reg(kDmaW - kIsp + kBase);
                bank1 = c.board.isp().reg(kDmaW - kIsp + 0x8000 + kBase);
                bank1On = c.board.isp().reg(kDmaW - kIsp + 0x8000 + kControl) & 1;
                if (CBuffer* b = f.RawBufferCurrent())
                    raw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->BlockAddress(0)));
                if (CBuffer* v = f.SifrRawBuffer()) {
                    held = true;
                    view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->BlockAddress(0)));
                    viewStride = static_cast<uint32_t>(v->BlockStride(0));
                    viewSize = static_cast<uint32_t>(v->BlockSize(0));
                }
                f.RawBufferRequest(false);  // gives the frame's buffers back
                f.CaptureDataStop(false);
                f.AttachDevice(eDeviceOutputDma, nullptr);
                f.AttachDevice(eDeviceSensorInterface, nullptr);
                f.BufferPool(CImageCaptureCore::kPoolRaw, nullptr);
            }
            delete drv;
        });
        EXPECT_EQ(held, k.sifr && k.buffer);
        if (k.buffer) {
            EXPECT_EQ(bank0 & ~63u, raw);
        }
        if (k.sifr && k.buffer) {
            EXPECT_EQ(view, raw + kStride * kLines / 2);
            EXPECT_EQ(viewStride, kStride);
            EXPECT_EQ(viewSize, (kLines / 2 - 1) * kStride + kLine);  // the half's last line ends at its pixels
            EXPECT_EQ(bank1 & ~63u, view);
        }
        EXPECT_EQ(bank1On, k.sifr ? k.buffer : true);  // a one-readout stream leaves the other bank alone
    }
}

// A side-band output's interrupt is a data packet, else a vertical sync,
// else an error; an input's is an error unless it has one of 0x382.
TEST(CaptureSideBand, EachInterruptIsAPacketElseASyncElseAnError) {
    WithFilter([&](Filter& f) {
        struct Case {
            bool out;
            uint32_t k, status;
            uint32_t packets, errors, syncs;
        };
        const Case cases[] = {{true, 1, 0x3, 1, 0, 0},  {true, 1, 0x1, 0, 0, 1},  {true, 4, 0x8, 0, 1, 0},
                              {true, 0, 0x0, 0, 1, 0},  {false, 2, 0x2, 0, 0, 0}, {false, 2, 0x100, 0, 0, 0},
                              {false, 3, 0x1, 0, 1, 0}, {true, 5, 0x2, 0, 0, 0}};
        for (const Case& k : cases) {
            const uint32_t syncs = f.SideBandSyncCount();
            if (k.out) CImageCaptureCoreRidez::SideBandOutISR(&f, k.k, k.status);
            else CImageCaptureCoreRidez::SideBandInISR(&f, k.k, k.status);
            EXPECT_EQ(f.Take(sigSdpData), k.packets) << k.k << " " << k.status;
            EXPECT_EQ(f.Take(sigSideBandError), k.errors) << k.k << " " << k.status;
            EXPECT_EQ(f.SideBandSyncCount() - syncs, k.syncs) << k.k << " " << k.status;
        }
        // The packet's words of output 1, high then low; it counts among
        // the frame's DMAs only while the frame waits for it (an image
        // channel's split-PD packet does not end its frame).
        ZIV_reg_write32(0x22B8E002Cull, 0x12345678u);
        ZIV_reg_write32(0x22B8E0030ull, 0x9ABCDEF0u);
        f.CollectDMASet(0x1);
        CImageCaptureCoreRidez::SideBandOutISR(&f, 1, 0x2);
        EXPECT_EQ(f.SdpData(), 0x123456789ABCDEF0ull);
        EXPECT_EQ(f.CollectedDMA() & 0x8, 0u);
        f.CollectDMASet(0x8);
        CImageCaptureCoreRidez::SideBandOutISR(&f, 1, 0x2);
        EXPECT_EQ(f.CollectedDMA() & 0x8, 0x8u);
    });
}

// A sensor reading its split phase-detection side band out: stream 3's
// size and the record of its image (528 x 1588 line pairs of 832 bytes).
class SplitPdSensor : public CImageSensorDummy {
public:
    static constexpr uint32_t kBytes = 2642448;
    SplitPdSensor() : CImageSensorDummy("SplitPdSensor", nullptr) { mStreamInfo.type[3].size = kBytes; }
    uint32_t SplitPDOnGet() const override { return 1; }
    uint32_t GetSplitPDConfig(void* out) const override {
        sSplitPDConfig c{};
        c.size = 2 * kBytes;  // the sensor's capacity; the region's bytes follow
        c.packedSize = kBytes;
        c.one = c.configured = 1;
        c.lumaWidthPaddedCopy = 832;
        c.lumaScale = c.lumaScale2 = 2;
        c.lumaWidthBytes = 792;
        c.lumaWidthPadded = 832;
        c.lumaWidth = 528;
        c.lumaHeight = 1588;
        c.packetSize = 384;
        memcpy(out, &c, sizeof c);
        return 0;
    }
};

// A link that records how the side band was armed.
class SideBandLink : public CLPDP {
public:
    SideBandLink() : CLPDP("LPDP", nullptr, nullptr) {}
    int32_t SidebandDMAConfig(int, eImageSensorSideBandDataType, uint64_t size, void* at) override {
        bytes = size;
        address = at;
        return 0;
    }
    void SidebandDMAEnable(int, eImageSensorSideBandDataType, bool on) override { enabled = on; }
    void SidebandDataGo(int) override { ++goes; }
    uint32_t SidebandBusy(int) override { return busy; }
    uint64_t bytes = 0;
    void* address = nullptr;
    bool enabled = false;
    uint32_t goes = 0, busy = 0;
};

// Each frame of a channel reading its split-PD side band out takes a buffer
// for it, the host's pool first, and arms the side band's DMA into it;
// none is armed into a buffer too small for the side band, while the
// interface is busy or without a pool. The frame's record names the image.
TEST(CaptureSplitPd, EachFrameArmsItsSideBandIntoABufferOfItsOwn) {
    struct Case {
        const char* what;
        bool host, fallback;
        unsigned long hostBytes;
        uint32_t busy;
        int armed;  // 0 none, 1 the host's buffer, 2 the flow's
    } cases[] = {
        {"host pool", true, true, SplitPdSensor::kBytes, 0, 1},
        {"flow pool", false, true, SplitPdSensor::kBytes, 0, 2},
        {"too small", true, false, SplitPdSensor::kBytes - 1, 0, 0},
        {"busy", true, true, SplitPdSensor::kBytes, 1, 0},
        {"no pool", false, false, SplitPdSensor::kBytes, 0, 0},
    };
    for (const Case& k : cases) {
        WithFilter([&](Filter& f) {
            SplitPdSensor sensor;
            SideBandLink link;
            link.busy = k.busy;
            sMetaData record{};
            unsigned long align = 64, stride = 0, flowBytes = SplitPdSensor::kBytes;
            CBufferPoolStatic host{"HostSplitPD", nullptr, 1, 1, &k.hostBytes, &align, &stride};
            CBufferPoolStatic flow{"SplitPDLocal", nullptr, 1, 1, &flowBytes, &align, &stride};
            if (k.host) f.BufferPool(CImageCaptureCore::kPoolNonImage, &host);
            if (k.fallback) f.BufferPool(CImageCaptureCore::kPoolNonImageFallback, &flow);
            f.SplitPd(&sensor, &link, &record);
            f.Features(0x8000 | 0x4 | 0x4000 | 0x2000);
            f.RawBufferRequest(true);
            CBuffer* b = f.NonImage();
            EXPECT_EQ(b != nullptr, k.armed != 0) << k.what;
            EXPECT_EQ(link.enabled, k.armed != 0) << k.what;
            EXPECT_EQ(link.goes, k.armed ? 1u : 0u) << k.what;
            EXPECT_EQ(f.Features() & 0x2000, 0u) << k.what;  // the packet is awaited anew
            if (k.armed) {
                EXPECT_EQ(b->Pool(), k.armed == 1 ? static_cast<CBufferPool*>(&host) : &flow) << k.what;
                EXPECT_EQ(link.address, b->BlockAddress(0)) << k.what;
                EXPECT_EQ(link.bytes, SplitPdSensor::kBytes) << k.what;
            }
            EXPECT_EQ(record.splitPD, 1u) << k.what;
            EXPECT_EQ(record.splitPdImage.width, 528u);
            EXPECT_EQ(record.splitPdImage.height, 1588u);
            EXPECT_EQ(record.splitPdImage.paddedLineSize, 832u);
            EXPECT_EQ(record.splitPdImage.totalSize, SplitPdSensor::kBytes);
            EXPECT_EQ(record.splitPdImage.scale, 4u);
            f.BuffersRelease();
            f.BufferPool(CImageCaptureCore::kPoolNonImage, nullptr);
            f.BufferPool(CImageCaptureCore::kPoolNonImageFallback, nullptr);
            f.SplitPd(nullptr, nullptr, nullptr);
        });
    }
}

// An armed side band (or one the busy link skips) is named in the
// sensor's event log with its buffer; one armed within 3 ms of a sync that
// came after the last frame's end says the packet may have come first.
TEST(CaptureSplitPd, ASideBandArmedLateInItsFrameSaysSo) {
    struct Case {
        const char* what;
        uint64_t sinceSyncUs;
        uint32_t busy;
        bool warned;
    } cases[] = {
        {"1 ms after the sync", 1000, 0, true},
        {"busy, 1 ms after the sync", 1000, 1, true},
        {"3 ms after the sync", 3000, 0, false},
    };
    for (const Case& k : cases) {
        size_t lines = 9;
        uint32_t events = 0, type = 9;
        uint64_t named = 0, armedAt = 1;
        WithFilter([&](Filter& f) {
            SplitPdSensor sensor;
            SideBandLink link;
            link.busy = k.busy;
            sMetaData record{};
            unsigned long align = 64, stride = 0, bytes = SplitPdSensor::kBytes;
            CBufferPoolStatic host{"HostSplitPD", nullptr, 1, 1, &bytes, &align, &stride};
            f.BufferPool(CImageCaptureCore::kPoolNonImage, &host);
            f.SplitPd(&sensor, &link, &record);
            f.Features(0x8000 | 0x4 | 0x4000 | 0x2000);
            f.mDbgLevel = 20;
            thrd_sleep(5000);
            f.SyncAt(f.NowUs() - k.sinceSyncUs);
            CBuffer* b = host.Get(0);
            armedAt = reinterpret_cast<uintptr_t>(b->BlockAddress(0));
            b->Release(false, false);
            const uint32_t before = sensor.EventCount();
            f.RawBufferRequest(true);
            events = sensor.EventCount() - before;
            type = sensor.Event(before).type;
            named = sensor.Event(before).value2;
            lines = Camera::count("Sideband may not ARMed. fv 0 rv ");
            f.BuffersRelease();
            f.BufferPool(CImageCaptureCore::kPoolNonImage, nullptr);
            f.SplitPd(nullptr, nullptr, nullptr);
        });
        EXPECT_EQ(events, 1u) << k.what;
        EXPECT_EQ(type, 7u) << k.what;
        EXPECT_EQ(named, armedAt) << k.what;
        EXPECT_EQ(lines, k.warned ? 1u : 0u) << k.what;
    }
}

// The split-PD readout goes out on the frames its decimation slot runs:
// slot 28 above a gain of 12.5 (the four gain words x the noise model's
// sensor gain, 0.125 without one or when it is 0), slot 27 up to it.
// Frame 0 here is slot 28's and not 27's.
TEST(CaptureSplitPd, AFramesGainChoosesTheDecimationSlotItsSideBandRunsOn) {
    constexpr int64_t kNoModel = -1;
    struct Case {
        const char* what;
        uint16_t analog, digital, sensorDigital, isp;
        int64_t sensorGain;  // the model's second word (16.16)
        bool armed;
    } cases[] = {
        {"gain 0.125", 256, 256, 0, 0, kNoModel, false},
        {"gain 16", 4096, 2048, 0, 0, kNoModel, true},
        {"gain 12.5", 4096, 1600, 0, 0, kNoModel, false},
        {"gain 12.5 by the last two words", 4096, 256, 1600, 256, kNoModel, false},
        {"gain 16 by the last two words", 4096, 256, 2048, 256, kNoModel, true},
        {"a model's sensor gain 4 x 4", 256, 1024, 0, 0, 0x40000, true},
        {"a model's sensor gain 0: 0.125 x 128", 4096, 2048, 0, 0, 0, true},
    };
    for (const Case& k : cases) {
        WithFilter([&](Filter& f) {
            CPipelineDecimationService dec("Decimation", nullptr, 6, 29);
            int row = -1, table = 0;
            const uint32_t ch = static_cast<uint32_t>(f.Channel());
            std::unique_ptr<CNoiseModel> nm;
            if (k.sensorGain != kNoModel) {
                nm = std::make_unique<CNoiseModel>("NoiseModel", nullptr, 6);
                const sSensorNoiseModel model = {{0x100, static_cast<uint32_t>(k.sensorGain), 0x10000, 0x200}};
                nm->SensorNoiseModelSet(static_cast<uint8_t>(ch), 1, &model, 0, false);
            }
            ASSERT_EQ(dec.AddOrModifyOneConfig(27, ch, 0b10, 2, row, table), 0);
            ASSERT_EQ(dec.AddOrModifyOneConfig(28, ch, 0b01, 2, row, table), 0);
            SplitPdSensor sensor;
            SideBandLink link;
            sMetaData record{};
            record.frameRateQ8 = 256;  // one phase a frame
            record.analogGain = k.analog;
            record.digitalGain = k.digital;
            record.sensorDigitalGain = k.sensorDigital;
            record.ispGain = k.isp;
            unsigned long align = 64, stride = 0, bytes = SplitPdSensor::kBytes;
            CBufferPoolStatic host{"HostSplitPD", nullptr, 1, 1, &bytes, &align, &stride};
            f.BufferPool(CImageCaptureCore::kPoolNonImage, &host);
            f.SplitPd(&sensor, &link, &record);
            f.Features(0x8000 | 0x4 | 0x4000 | 0x2000);
            f.RawBufferRequest(true);
            EXPECT_EQ(f.NonImage() != nullptr, k.armed) << k.what;
            EXPECT_EQ(link.enabled, k.armed) << k.what;
            f.BuffersRelease();
            f.BufferPool(CImageCaptureCore::kPoolNonImage, nullptr);
            f.SplitPd(nullptr, nullptr, nullptr);
        });
    }
}

// On the task: a packet with data marks the frame (bit 13), one without
// clears it with a line; the packet that completes the awaited DMAs ends
// the frame. Error reports are taken once.
TEST(CaptureSideBand, APacketMarksTheFrameAndErrorsAreReportedOnce) {
    WithFilter([&](Filter& f) {
        f.mDbgLevel = 20;
        ZIV_reg_write32(0x22B8D0030ull, 0x5u);
        f.CollectDMASet(0x8);
        CImageCaptureCoreRidez::SideBandOutISR(&f, 0, 0x2);
        f.Serve(sigSdpData);
        EXPECT_EQ(f.FeatureFlags() & 0x2000, 0x2000u);
        EXPECT_EQ(f.Take(sigFrameDone), 1u);
        EXPECT_EQ(f.CollectDMA(), 0u);
        ZIV_reg_write32(0x22B8D0030ull, 0);
        CImageCaptureCoreRidez::SideBandOutISR(&f, 0, 0x2);
        f.Serve(sigSdpData);
        EXPECT_EQ(f.FeatureFlags() & 0x2000, 0u);
        EXPECT_EQ(f.Take(sigFrameDone), 0u);  // nothing awaited
        EXPECT_EQ(Camera::count("TestIC frm -1 has no SDP data: 0000000000000000"), 1u);
        CImageCaptureCoreRidez::SideBandOutISR(&f, 1, 0x8);
        CImageCaptureCoreRidez::SideBandInISR(&f, 2, 0x1);
        f.Serve(sigSideBandError);
        f.Serve(sigSideBandError);
        EXPECT_EQ(Camera::count("TestIC: Sideband1 irq out 8 "), 1u);
        EXPECT_EQ(Camera::count("TestIC: Sideband2 irq in 1 "), 1u);
        EXPECT_EQ(Camera::count("irq out 2 "), 0u);  // a packet is no error
    });
}

// A time-of-flight channel's frame (no image stream) ends at its packet:
// it counts the side band's syncs and ends at the packet's time code, and
// a stop asked keeps its state. Without a sequencer running the channel a
// sync starts nothing.
TEST(CaptureSideBand, ATimeOfFlightFrameEndsAtItsPacket) {
    WithFilter([&](Filter& f) {
        f.Features(0x1);
        for (const uint32_t state : {uint32_t{kFrameDone}, uint32_t{kFrameStopRequested}}) {
            f.State(state);
            CImageCaptureCoreRidez::SideBandOutISR(&f, 3, 0x1);
            EXPECT_EQ(f.Take(sigRVSync), 0u);
            ZIV_reg_write32(0x22B900030ull, 0x100u);  // output 3's packet: 256 bytes
            f.CollectDMASet(0x8);
            const uint64_t before = IspTimeCodeGet();
            CImageCaptureCoreRidez::SideBandOutISR(&f, 3, 0x2);
            f.Serve(sigSdpData);
            EXPECT_EQ(f.Take(sigFrameDone), 1u) << state;
            EXPECT_EQ(f.FrameCount(), static_cast<int32_t>(f.SideBandSyncCount())) << state;
            EXPECT_GE(f.FrameEnd(), before) << state;
            EXPECT_EQ(f.FrameState(), state == kFrameDone ? uint32_t{kFrameReadout} : state);
        }
        EXPECT_EQ(f.FrameCount(), 2);
    });
}

TEST(CaptureSignals, TwoFrameEndsOfOneFrameRunTheFrameEndOnce) {
    WithFilter([&](Filter& f) {
        f.Sensor();
        f.State(kFrameReadout);
        // Falling sync, then source done of the same frame.
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        f.Serve(sigSourceDone);
        f.Serve(sigFrameDone);
        EXPECT_EQ(FrameEnds(f.ImageSensorGet()), 1u);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameDone));
        // The next frame's rising sync opens it again.
        f.Serve(sigRVSync);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameReadout));
        f.Serve(sigFrameDone);
        EXPECT_EQ(FrameEnds(f.ImageSensorGet()), 2u);
    });
}

TEST(CaptureSignals, EveryHundredTwentyEighthSifErrorLooksAtTheReceiver) {
    WithFilter([&](Filter& f) {
        f.mDbgLevel = 0;
        std::vector<uint32_t> raisedAt;
        for (uint32_t n = 1; n <= 300; ++n) {
            f.Serve(sigSifError);
            if (f.Take(sigMipiError)) raisedAt.push_back(n);
        }
        EXPECT_EQ(raisedAt, (std::vector<uint32_t>{128, 256}));
        EXPECT_EQ(f.SifErrorCount(), 300u);
    });
}

// Interface errors reach the host (as error 0 with the interrupt status)
// only while it asks for them through property 0x5A0.
TEST(CaptureSignals, InterfaceErrorsReachTheHostWhileItAsksForThem) {
    Camera c;
    std::vector<std::string> lines;
    c.run(
        [&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            T2hHost host(c.rig.f.h.board().soc().dram());
            auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
            rpc->Enable(1);
            {
                Filter f;
                f.SifStatus(0x104);
                f.Serve(sigSifError);
                f.PropertyAccess(0x5A0, 1, true);
                f.Serve(sigSifError);
                f.PropertyAccess(0x5A0, 0, true);
                f.Serve(sigSifError);
                thrd_sleep(1000);
            }
            lines = host.lines;
            EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong();
            delete rpc;
            delete drv;
        },
        4000000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("error notification: channel 4 code 0x0 value 0x104"), std::string::npos) << lines[0];
    EXPECT_EQ(Camera::count("ch 4: Reporting Error 0x104 to Driver!"), 1u);
}

// A time-of-flight emitter whose fault line is wired, in the safety state
// given, with an error record and a 64-bit status that name themselves.
class CFaultingEmitter : public CStrobeDriver {
public:
    CFaultingEmitter(uint32_t state, uint32_t kind)
        : CStrobeDriver("Emitter", nullptr, nullptr, nullptr, 1), mState(state), mKind(kind) {}
    uint32_t Reset() override { return 0; }
    void PowerOff() override {}
    uint32_t Standby(bool) override { return 0; }
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t GetLEDType() const override { return mKind; }
    uint32_t ISRReady() override { return 1; }
    uint32_t GetProjectorStatus() override { return mState; }
    uint32_t GetProjectorErrors(ProjectorError* e) override {
        e->latched[0] = 0x21, e->latched[1] = 0x43, e->latched[2] = 0, e->latched[3] = 0;
        return 0;
    }
    unsigned long long SpecialFn(unsigned long long code, unsigned long long, unsigned long long,
                                 unsigned long long) override {
        return code == 4 ? 0x0000000500000007ull : 0;
    }

private:
    uint32_t mState, mKind;
};

// The emitter's fault line as the configurator enables, disables and
// acknowledges it.
struct EmitterLineConfigurator : CSystemConfigurator {
    EmitterLineConfigurator() : CSystemConfigurator("MSCSysConfigurator", nullptr, true) {}
    uint32_t VavevoInterruptCtrl(bool on, volatile unsigned long* sem) override {
        enables.push_back({on, sem});
        return 1;
    }
    uint32_t VavevoIntEventClear() override { return ++clears, 1; }
    std::vector<std::pair<bool, volatile unsigned long*>> enables;
    uint32_t clears = 0;
};

// The time-of-flight emitter's fault line is enabled at the start (once,
// however often the start registers) and withdrawn at the stop; every
// fault is acknowledged. Other strobe kinds get no line.
TEST(CaptureSignals, AnEmittersFaultLineIsEnabledWhileStreamingAndEveryFaultAcknowledged) {
    for (const bool emitterKind : {true, false}) {
        Camera c;
        std::vector<std::pair<bool, volatile unsigned long*>> enables;
        volatile unsigned long* sem = nullptr;
        uint32_t clearsServed = 0, clearsAfter = 0;
        c.run([&] {
            CEnvironment env("env", 64, true);
            env.BootArgsCopied(64);
            FW_platformID = 0x100E3;
            EmitterLineConfigurator sc;
            {
                CFaultingEmitter emitter(1, emitterKind ? 12 : 4);
                Filter f;
                f.AttachDevice(eDeviceStrobe, &emitter);
                sem = f.Signal(sigVavevoInterrupt);
                f.InterruptsRegister();
                f.InterruptsRegister();
                f.Serve(sigVavevoInterrupt);
                clearsServed = sc.clears;
                f.InterruptsUnregister();
                clearsAfter = sc.clears;
                enables = sc.enables;
                f.AttachDevice(eDeviceStrobe, nullptr);
            }
        });
        using E = std::vector<std::pair<bool, volatile unsigned long*>>;
        EXPECT_EQ(enables, (emitterKind ? E{{true, sem}, {false, sem}} : E{})) << emitterKind;
        EXPECT_EQ(clearsServed, 1u) << emitterKind << ": the fault's";
        EXPECT_EQ(clearsAfter, emitterKind ? 2u : 1u) << emitterKind << ": the stop's";
    }
}

// A fault while the emitter is bricked (safety state 2 or 3) tells the
// host its error word and its status halves, and the supply's fault word
// or the line saying it could not be read; other states tell nothing.
TEST(CaptureSignals, ABrickedEmittersFaultReachesTheHost) {
    for (const uint32_t state : {2u, 3u, 1u}) {
        Camera c;
        std::vector<std::string> lines;
        size_t supplyLines = 0;
        c.run(
            [&] {
                auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
                T2hHost host(c.rig.f.h.board().soc().dram());
                auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
                rpc->Enable(1);
                {
                    CFaultingEmitter emitter(state, 12);
                    Filter f;
                    f.AttachDevice(eDeviceStrobe, &emitter);
                    f.Serve(sigVavevoInterrupt);
                    thrd_sleep(1000);
                    f.AttachDevice(eDeviceStrobe, nullptr);
                }
                lines = host.lines;
                supplyLines = Camera::count("Notify Vavevo Error: Vovo projector fault request failed.");
                EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong();
                delete rpc;
                delete drv;
            },
            4000000);
        if (state == 1) {
            EXPECT_TRUE(lines.empty()) << state;
            EXPECT_EQ(supplyLines, 0u);
            continue;
        }
        ASSERT_EQ(lines.size(), 3u) << state;
        EXPECT_NE(lines[0].find("error notification: channel 4 code 0xc value 0x4321"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("error notification: channel 4 code 0xd value 0x7"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("error notification: channel 4 code 0xe value 0x5"), std::string::npos) << lines[2];
        EXPECT_EQ(supplyLines, 1u) << "no power supply here";
    }
}

// A sensor that counts its standby and stream starts.
struct PauseSensor : CImageSensorDummy {
    PauseSensor() : CImageSensorDummy("PauseSensor", nullptr) {}
    uint32_t Standby(bool on) override {
        standbys += on;
        return 0;
    }
    uint32_t StreamingStart() override {
        ++starts;
        return 0;
    }
    using CImageSensorDummy::StreamingStart;
    uint32_t standbys = 0, starts = 0;
};

// A pause the exposure filter asks for: two rising syncs, then the sensor
// stops at the third and the watchdog with it. A stop or a resume waits out
// the least pause (the frame in readout: 40 ms + 1 ms from its sync), then
// restarts the sensor and counts the pause; a stop before the third sync
// never stops the sensor.
TEST(CaptureSignals, AStreamPauseStopsTheSensorAtTheThirdSyncAndKeepsItsLeastPause) {
    struct Case {
        const char* what;
        uint32_t syncs;
        bool resume;  // by the exposure filter, else by a stop
        uint32_t standbys, starts;
        uint64_t waitedUs;
    } cases[] = {
        {"stop before the third sync", 2, false, 0, 0, 0},
        {"stop while paused", 3, false, 1, 1, 41000},
        {"resume while paused", 3, true, 1, 1, 41000},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t stateBeforeEnd = 9, stateAfter = 9;
        bool watchdogPaused = true;
        uint64_t waited = 0, histogram = 0;
        uint32_t standbys = 9, starts = 9;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            PauseSensor sensor;
            {
                Filter f;
                f.mSensor = &sensor;
                f.Streaming();
                f.Rate(25 * 256);
                f.State(kFrameReadout);
                f.Arm();
                f.AePause(0);
                for (uint32_t n = 0; n < k.syncs; ++n) {
                    CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameStart, 2);
                    f.Serve(sigRVSync);
                }
                stateBeforeEnd = f.PauseState();
                watchdogPaused = !f.WatchdogRunning();
                const uint64_t before = f.NowUs();
                if (k.resume) {
                    f.AePause(1);
                } else {
                    f.State(kFrameStopRequested);
                    f.ProcessStopping();
                }
                waited = f.NowUs() - before;
                stateAfter = f.PauseState();
                histogram = f.SpecialFn(0, 0x57239174, 0, 0);
                f.mSensor = nullptr;
            }
            standbys = sensor.standbys;
            starts = sensor.starts;
            delete drv;
        });
        EXPECT_EQ(stateBeforeEnd, k.syncs == 3 ? 4u : 3u) << k.what;
        EXPECT_EQ(watchdogPaused, k.syncs == 3) << k.what;
        EXPECT_EQ(standbys, k.standbys) << k.what;
        EXPECT_EQ(starts, k.starts) << k.what;
        EXPECT_GE(waited, k.waitedUs) << k.what;
        EXPECT_LT(waited, k.waitedUs + 2000) << k.what;
        EXPECT_EQ(stateAfter, 0u) << k.what;
        EXPECT_EQ(histogram, k.standbys ? 1ull << 32 : 0ull) << k.what;  // counter 0: up to 100 ms
    }
}

// The debug tool's stream pause (projector kind, 0, then 0 or 1) reaches
// the pause as the AE's input does; any other value does nothing.
TEST(CaptureSignals, TheDebugToolPausesTheStreamAsTheAEWould) {
    uint32_t afterOther = 9, afterPause = 9;
    WithFilter([&](Filter& f) {
        f.Streaming();
        f.SpecialFn(1, 0, 2, 0);
        afterOther = f.PauseState();
        f.SpecialFn(1, 0, 0, 0);
        afterPause = f.PauseState();
    });
    EXPECT_EQ(afterOther, 0u);
    EXPECT_EQ(afterPause, 1u);
}

// The least pause at 30 fps (33333 us frames) in 100 us units, by how long
// after its sync the pause stopped the sensor: the frame's rest, the next
// one's too past 10 ms, none past the frame less 1 ms ("a big delay").
TEST(CaptureSignals, TheLeastPauseCountsFromTheSyncThatStoppedTheSensor) {
    const struct {
        uint32_t lateUs;
        uint16_t least;
    } cases[] = {{0, 343}, {9000, 253}, {12000, 556}, {31000, 366}, {33000, 0xFFFF}};
    for (const auto& k : cases) {
        uint16_t least = 0;
        WithFilter([&](Filter& f) {
            PauseSensor sensor;
            f.mSensor = &sensor;
            f.Rate(30 * 256);
            f.SyncAt(f.NowUs());
            if (k.lateUs) ZIV_scheduler_pause(k.lateUs);
            f.StreamPauseBegin();
            least = f.MinPause();
            f.mSensor = nullptr;
        });
        EXPECT_EQ(least, k.least) << k.lateUs;
    }
}

// An actuator whose park is confirmed after `confirmAfter` calls (never
// when 0), naming `delayNs` with each; it leaves standby to the caller
// while it names a delay, as an actuator still settling does.
struct ParkingFocus : CAutoFocusDevice {
    ParkingFocus(uint32_t after, uint32_t delay) : CAutoFocusDevice("Park", nullptr, 0, nullptr) {
        confirmAfter = after;
        delayNs = delay;
        mStandbyState = eStandbyActive;
    }
    uint32_t InfinityToStandby(uint32_t* delay) override {
        *delay = delayNs;
        if (++calls == confirmAfter) mStandbyState = eStandbyOn;
        return delayNs || calls == confirmAfter;
    }
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    float GetAFCurrent() override { return 0; }
    float GetLensTemperture() override { return 0; }
    uint32_t confirmAfter, delayNs, calls = 0;
};

// The stop's park: confirmed at once, after retries 1 ms apart, after the
// delays the actuator names; one never confirmed is tried 8 times, 1 ms
// apart, reported, and the stop goes on.
TEST(CaptureStop, AFocusParkIsRetriedAFewTimesWithPausesThenReported) {
    const struct {
        const char* what;
        uint32_t confirmAfter, delayNs;
        bool parked;
        uint32_t calls;
        uint64_t waitedUs;
    } cases[] = {
        {"confirmed at once", 1, 0, true, 1, 0},
        {"confirmed at the third", 3, 0, true, 3, 2000},
        {"after two named delays", 2, 33333000, true, 2, 66666},
        {"never confirmed", 0, 0, false, 8, 8000},
    };
    for (const auto& k : cases) {
        bool parked = !k.parked;
        uint64_t waited = 0;
        uint32_t calls = 0;
        WithFilter([&](Filter& f) {
            ParkingFocus focus(k.confirmAfter, k.delayNs);
            f.mDbgLevel = 10;
            f.AttachDevice(eDeviceFocus, &focus);
            const uint64_t before = f.NowUs();
            parked = f.FocusPark();
            waited = f.NowUs() - before;
            calls = focus.calls;
            f.AttachDevice(eDeviceFocus, nullptr);
        });
        EXPECT_EQ(parked, k.parked) << k.what;
        EXPECT_EQ(calls, k.calls) << k.what;
        EXPECT_GE(waited, k.waitedUs) << k.what;
        EXPECT_LT(waited, k.waitedUs + 500) << k.what;
        EXPECT_EQ(Camera::count("TestIC: focus park not confirmed after 8 tries"), k.parked ? 0u : 1u) << k.what;
    }
}

// A sensor that counts its programming and keeps its last test pattern.
struct ProgrammedSensor : CImageSensorDummy {
    ProgrammedSensor() : CImageSensorDummy("ProgrammedSensor", nullptr) {}
    uint32_t ConfigSet(int16_t index) override {
        ++programmed;
        return CImageSensorDummy::ConfigSet(index);
    }
    uint32_t TestPatternCountGet() const override { return 2; }
    void TestPatternSet(uint32_t p, bool on) override {
        pattern = p;
        patternOn = on;
        ++patterns;
    }
    uint32_t programmed = 0, pattern = 9, patterns = 0;
    bool patternOn = true;
};

// Each start programs the sensor's configuration, but a warm start of the
// configuration it already runs; each start gives it the host's test
// pattern, or none.
TEST(CaptureStart, OnlyAWarmStartKeepsTheSensorsConfigurationAndEachStartSetsThePattern) {
    struct Case {
        const char* what;
        bool warm;
        int32_t pattern;
        uint32_t programmed, shown;
        bool on;
    } cases[] = {
        {"cold", false, -1, 2, 0, false},
        {"warm", true, -1, 1, 0, false},
        {"pattern", false, 1, 2, 1, true},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t programmed = 0, shown = 9, patterns = 0;
        bool on = !k.on;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            ProgrammedSensor sensor;
            {
                Filter f;
                f.mSensor = &sensor;
                f.Warm(k.warm);
                f.Pattern(k.pattern);
                f.CaptureDataStartExecute(0, false);
                f.CaptureDataStartExecute(0, false);
                f.mSensor = nullptr;
            }
            programmed = sensor.programmed;
            shown = sensor.pattern;
            on = sensor.patternOn;
            patterns = sensor.patterns;
            delete drv;
        });
        EXPECT_EQ(programmed, k.programmed) << k.what;
        EXPECT_EQ(patterns, 2u) << k.what;
        EXPECT_EQ(shown, k.shown) << k.what;
        EXPECT_EQ(on, k.on) << k.what;
    }
}

// A sensor answers for the mode it runs: a start into a two-readout mode
// (skipping by 1 once set) runs the stream with both readouts, though the
// sensor still ran a one-readout mode when the start began.
TEST(CaptureStart, AStartIntoATwoReadoutModeRunsWithBothReadouts) {
    struct TwoReadoutSensor : ProgrammedSensor {
        uint32_t IsSifrOnGet() const override { return programmed && twoReadouts; }
        uint32_t SifrSkipRatioGet() const override { return programmed && twoReadouts ? 1 : 0; }
        bool twoReadouts = true;
    };
    for (bool two : {true, false}) {
        Camera c;
        uint8_t enabled = 9;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            TwoReadoutSensor sensor;
            sensor.twoReadouts = two;
            {
                Filter f;
                f.mSensor = &sensor;
                f.CaptureDataStartExecute(0, false);
                enabled = f.mSifrEnabled;
                f.mSensor = nullptr;
            }
            delete drv;
        });
        EXPECT_EQ(enabled, two ? 1 : 0) << two;
    }
}

// A sensor that records the start's exposure (the second readout's ~0u
// when none is sent) and analog gains: 20 us lines of 480 clocks.
struct ExposedSensor : ProgrammedSensor {
    uint32_t IsSifrOnGet() const override { return twoReadouts; }
    float LineTimeGet() const override { return 20.0f; }
    uint32_t TotalHSizeGet() const override { return 480; }
    using ProgrammedSensor::AnalogGainUpdate;
    using ProgrammedSensor::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t e) override {
        sent.push_back({e, ~0u});
        return 0;
    }
    uint32_t ExposureUpdate(uint32_t e, uint32_t second) override {
        sent.push_back({e, second});
        return 0;
    }
    uint32_t AnalogGainUpdate(uint32_t g) override {
        gains.push_back(g);
        return 0;
    }
    using ProgrammedSensor::ExposureWithTotalVUpdate;
    uint32_t ExposureWithTotalVUpdate(uint32_t frame, uint32_t offset, uint32_t e, uint32_t second) override {
        withFrame.push_back({frame, offset, e, second});
        return 0;
    }
    // This part reads its second readout out in steps of 4 lines.
    uint32_t SifrReadoutOffsetQuery(uint32_t lines) const override { return (lines + 3) & ~3u; }
    uint32_t TotalVSizeGet() const override { return 1600; }
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* c) override {
        const uint32_t err = ProgrammedSensor::ConfigGet(index, c);
        if (c) c->maxFrameRate = 120 * 256;  // fast enough for the 59 fps window
        return err;
    }
    bool twoReadouts = false;
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    std::vector<std::array<uint32_t, 4>> withFrame;
    std::vector<uint32_t> gains;
};

// A start exposure in a two-readout mode exposes the second readout a
// quarter of it (whole lines) and sends both with the frame length and
// the second readout's offset: 16.086 ms, 7.8 ms from 59 frames a second,
// in lines as the sensor rounds them. The first frames' split section
// places the second readout there. A one-readout mode is sent the
// exposure alone.
TEST(CaptureStart, AStartExposureInATwoReadoutModeStartsTheSecondReadout) {
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
    using WithFrame = std::vector<std::array<uint32_t, 4>>;
    struct Case {
        const char* what;
        bool two;
        uint32_t rateQ8;
        Sent sent;
        WithFrame withFrame;
        uint32_t offset;
    } cases[] = {
        // 16086 / 20 = 804.3 lines, 7800 / 20 = 390 (392 in steps of 4).
        {"below 59 fps", true, 59 * 256 - 1, {{500 * 480, 125 * 480}}, {{1600, 804, 500 * 480, 125 * 480}}, 804},
        {"at 59 fps", true, 59 * 256, {{500 * 480, 125 * 480}}, {{1600, 392, 500 * 480, 125 * 480}}, 392},
        {"one readout", false, 30 * 256, {{500 * 480, ~0u}}, {}, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Sent sent;
        WithFrame withFrame;
        uint32_t offset = ~0u;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            ExposedSensor sensor;
            sensor.twoReadouts = k.two;
            {
                Filter f;
                f.mSensor = &sensor;
                f.InitialExposure(10000);  // 500 lines of 20 us
                f.ManualRate(k.rateQ8);
                f.CaptureDataStartExecute(0, false);
                offset = f.Exposure().Current().sifrReadoutOffset;
                f.mSensor = nullptr;
            }
            sent = sensor.sent;
            withFrame = sensor.withFrame;
            delete drv;
        });
        EXPECT_EQ(sent, k.sent) << k.what;
        EXPECT_EQ(withFrame, k.withFrame) << k.what;
        EXPECT_EQ(offset, k.offset) << k.what;
    }
}

// An exposure the stop carried over starts the next stream: its whole
// lines, the gain raised by what the lines cut off; carry-over switched
// off forgets it, and a start takes it once.
TEST(CaptureStart, ACarriedExposureStartsTheNextStreamOnce) {
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* what;
        bool off;
        uint16_t gain;
        Sent sent;
        std::vector<uint32_t> gains;
    } cases[] = {
        // 10,019 us is 500 lines (10,000 us): 0x1000 x 10019 / 10000.
        {"carried", false, 0x1000, {{500 * 480, ~0u}, {400 * 480, ~0u}}, {4103, 0x100}},
        {"the gain's largest word holds", false, 0xFFFF, {{500 * 480, ~0u}, {400 * 480, ~0u}}, {0xFFFF, 0x100}},
        {"switched off", true, 0x1000, {{400 * 480, ~0u}, {400 * 480, ~0u}}, {0x100, 0x100}},
    };
    for (const Case& k : cases) {
        Camera c;
        Sent sent;
        std::vector<uint32_t> gains;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            ExposedSensor sensor;
            {
                Filter f;
                f.mSensor = &sensor;
                f.InitialExposure(8000);
                f.Carried(10019, k.gain);
                if (k.off) f.PropertyAccess(0x53C, 0, true);
                f.CaptureDataStartExecute(0, false);
                f.CaptureDataStartExecute(0, false);
                f.mSensor = nullptr;
            }
            sent = sensor.sent;
            gains = sensor.gains;
            delete drv;
        });
        EXPECT_EQ(sent, k.sent) << k.what;
        EXPECT_EQ(gains, k.gains) << k.what;
    }
}

// The host's start gain goes with the one start after it: the next start
// takes unity again unless the host sends another.
TEST(CaptureStart, TheHostsStartGainIsTakenByOneStart) {
    Camera c;
    std::vector<uint32_t> gains;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        ExposedSensor sensor;
        {
            Filter f;
            f.mSensor = &sensor;
            f.InitialExposure(10000);
            f.StartGainSet(0x300);  // as the host's 21 before the stream
            f.CaptureDataStartExecute(0, false);
            f.CaptureDataStop(false);
            f.CaptureDataStartExecute(0, false);
            f.mSensor = nullptr;
        }
        gains = sensor.gains;
        delete drv;
    });
    EXPECT_EQ(gains, (std::vector<uint32_t>{0x300, 0x100}));
}

// A sensor with split phase-detection readout and a SIFR skip ratio.
struct SplitPDSensor : CImageSensorDummy {
    SplitPDSensor() : CImageSensorDummy("SplitPDSensor", nullptr) {}
    uint32_t SplitPDEnable(bool on) override {
        asked.push_back(on);
        return 0;
    }
    uint32_t SifrSkipRatioGet() const override { return skip; }
    std::vector<bool> asked;
    uint32_t skip = 0;
};

// Asked on or off (property 0x580), split readout switches at the next
// frame end of a stream with side-band data: on settles at 2 with feature
// bit 14, off at 0 without it. Without side-band streams, or with a SIFR
// skip ratio, the sensor is not switched on and the request waits.
TEST(CaptureSignals, SplitReadoutSwitchesAtAFrameEndOfASideBandStream) {
    struct Case {
        const char* what;
        uint32_t features, skip;
        std::vector<bool> asked;
        uint32_t onState, offState;
        bool bit14;
    } cases[] = {
        {"side band", 0x8001, 0, {true, false}, 2, 0, true},
        {"image only", 0x8000, 0, {}, 3, 1, false},
        {"skip ratio", 0x8002, 1, {false}, 3, 0, false},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<bool> asked;
        uint32_t onState = 9, offState = 9, featuresOn = 0, featuresOff = 0;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            SplitPDSensor sensor;
            sensor.skip = k.skip;
            {
                Filter f;
                f.mSensor = &sensor;
                f.Features(k.features);
                const auto frameEnd = [&f] {
                    f.State(kFrameReadout);
                    CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
                    f.Serve(sigFrameDone);
                    f.Serve(sigRVSync);
                };
                f.PropertyAccess(0x580, 1, true);
                frameEnd();
                onState = f.PropertyAccess(0x580, 0, false);
                featuresOn = f.Features();
                f.PropertyAccess(0x580, 0, true);
                frameEnd();
                offState = f.PropertyAccess(0x580, 0, false);
                featuresOff = f.Features();
                f.mSensor = nullptr;
            }
            asked = sensor.asked;
            delete drv;
        });
        EXPECT_EQ(asked, k.asked) << k.what;
        EXPECT_EQ(onState, k.onState) << k.what;
        EXPECT_EQ(offState, k.offState) << k.what;
        EXPECT_EQ((featuresOn & 0x4000u) != 0, k.bit14) << k.what;
        EXPECT_EQ(featuresOff & 0x4000u, 0u) << k.what;
    }
}

// A skip interval the sensor took widens the frame-done watchdog to the
// interval and four frames from the next frame on; an interval of 0 turns
// it off. One not yet sent leaves it.
TEST(CaptureSignals, ASkipIntervalTheSensorTookWidensTheWatchdog) {
    struct Case {
        uint32_t interval;
        bool sent;
        uint32_t span;
        bool running;
    } cases[] = {{3, true, 7, true}, {0, true, 0xFFFFFFFF, false}, {3, false, 4, true}};
    for (const Case& k : cases) {
        uint32_t span = 0;
        bool running = !k.running;
        WithFilter([&](Filter& f) {
            f.Sensor();
            f.Streaming();
            f.Rate(25 * 256);
            f.Arm();
            f.PropertyAccess(0x509, k.interval, true);
            if (k.sent) f.UpdateSensorParams();
            f.State(kFrameReadout);
            CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
            f.Serve(sigFrameDone);
            CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameStart, 2);
            f.Serve(sigRVSync);
            span = f.FrameDoneTimeoutFrames();
            running = f.WatchdogRunning();
        });
        EXPECT_EQ(span, k.span) << k.interval << k.sent;
        EXPECT_EQ(running, k.running) << k.interval << k.sent;
    }
}

// A stop whose frames no longer come ends by the watchdog, twice four
// frames on: a rate of 0 or below 1 fps is timed as 1 fps (8 s), never
// left unarmed, so the stop cannot wait for good.
TEST(CaptureStop, ARateOfZeroIsTimedAsOneFramePerSecond) {
    const struct {
        uint32_t q8;
        int64_t spanUs;
    } cases[] = {{0, 8000000}, {100, 8000000}, {256, 8000000}, {25 * 256, 320000}};
    for (const auto& k : cases) {
        bool running = false;
        uint32_t early = 9, late = 9;
        Camera c;
        c.run(
            [&] {
                auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
                {
                    Filter f;
                    f.Sensor();
                    f.Streaming();
                    f.Rate(k.q8);
                    f.State(kFrameStopRequested);
                    f.ProcessStopping();
                    running = f.WatchdogRunning();
                    ZIV_scheduler_pause(k.spanUs - 20000);
                    early = f.Take(sigFrameDoneTimeout);
                    ZIV_scheduler_pause(40000);
                    late = f.Take(sigFrameDoneTimeout);
                    f.mSensor = nullptr;
                }
                delete drv;
            },
            9000000);
        EXPECT_TRUE(running) << k.q8;
        EXPECT_EQ(early, 0u) << k.q8;
        EXPECT_EQ(late, 1u) << k.q8;
    }
}

// The depth channel starts at its time-of-flight rate, 32 fps while none
// is set, keeps it over a restart after a link error, and runs at 120 fps
// after a stop; other channels take their sensor mode's rate.
TEST(CaptureStart, TheDepthChannelStartsAtItsTimeOfFlightRate) {
    Camera c;
    uint32_t depthFirst = 0, depthRestarted = 0, depthSecond = 0, other = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        ProgrammedSensor sensor;
        {
            Filter depth(5), rear(4);
            depth.mSensor = rear.mSensor = &sensor;
            depth.CaptureDataStartExecute(0, false);
            depthFirst = depth.FrameRateQ8();
            depth.Streaming();
            depth.State(kFrameReadout);
            depth.MipiErrorRecovery();
            depthRestarted = depth.FrameRateQ8();
            depth.CaptureDataStop(false);
            depth.CaptureDataStartExecute(0, false);
            depthSecond = depth.FrameRateQ8();
            rear.CaptureDataStartExecute(0, false);
            other = rear.FrameRateQ8();
            depth.mSensor = rear.mSensor = nullptr;
        }
        delete drv;
    });
    EXPECT_EQ(depthFirst, 0x2000u);
    EXPECT_EQ(depthRestarted, 0x2000u);
    EXPECT_EQ(depthSecond, 0x7800u);
    EXPECT_NE(other, 0x2000u);
    EXPECT_NE(other, 0u);
}

// A link-error restart runs only on a stream under way: a stop begun or
// done ends as it began (the stream is not stopped again nor restarted).
// The restart sends the sensor the exposure and analog gain last applied,
// and says so at the error level.
struct RestartSensor : CImageSensorDummy {
    RestartSensor() : CImageSensorDummy("RestartSensor", nullptr) {}
    using CImageSensorDummy::AnalogGainUpdate;
    using CImageSensorDummy::ExposureUpdate;
    uint32_t ExposureUpdate(uint32_t ticks) override {
        exposures.push_back(ticks);
        return 0;
    }
    uint32_t AnalogGainUpdate(uint32_t gain) override {
        gains.push_back(gain);
        return 0;
    }
    std::vector<uint32_t> exposures, gains;
};

TEST(CaptureStop, ALinkErrorRestartsOnlyAStreamUnderWay) {
    uint32_t recoveries[3] = {9, 9, 9};
    bool streaming[3] = {};
    std::vector<uint32_t> exposures, gains;
    WithFilter([&](Filter& f) {
        RestartSensor sensor;
        f.mSensor = &sensor;
        f.mDbgLevel = kDbgLevelError;
        f.Applied(48000, 0x180);
        const uint32_t states[3] = {kFrameStopRequested, kFrameStopped, kFrameReadout};
        for (int i = 0; i < 3; ++i) {
            f.Streaming();
            f.State(states[i]);
            f.MipiErrorRecovery();
            recoveries[i] = f.MipiRecoveryCount();
            streaming[i] = f.StreamingStarted();
        }
        exposures = sensor.exposures;
        gains = sensor.gains;
        f.mSensor = nullptr;
    });
    EXPECT_EQ(recoveries[0], 0u);
    EXPECT_EQ(recoveries[1], 0u);
    EXPECT_EQ(recoveries[2], 1u);
    EXPECT_TRUE(streaming[0]);
    EXPECT_TRUE(streaming[1]);
    EXPECT_TRUE(streaming[2]);  // stopped and started again
    EXPECT_EQ(exposures, (std::vector<uint32_t>{48000}));
    EXPECT_EQ(gains, (std::vector<uint32_t>{0x180}));
    EXPECT_EQ(Camera::count("Perform error recovery (1), fc("), 1u);
}

// A MIPI sensor of one mode the test sets; it records what a start tells
// it.
struct ModeSensor : CImageSensorDummy {
    ModeSensor() : CImageSensorDummy("ModeSensor", nullptr) {}
    uint32_t ConfigGet(int16_t, sCImageSensorConfig* c) override {
        *c = mode;
        return 0;
    }
    uint32_t InterfaceType() const override { return 0; }
    uint32_t BlackLevelClampEnable(bool on) override {
        clamps.push_back(on);
        return 0;
    }
    void InputClockSet(uint32_t hz) override { clocks.push_back(hz); }
    sCImageSensorConfig mode{};
    std::vector<bool> clamps;
    std::vector<uint32_t> clocks;
};

// A CSI-2 receiver that keeps the lanes and settle count it is given.
struct LaneReceiver : CMipiCsi2 {
    LaneReceiver() : CMipiCsi2("Lanes", nullptr, regs, 0) {}
    uint32_t Reset() override { return 0; }
    void InterruptDisable(eCSI2IntSrc) override {}
    void DataFormatSet(eFEPixelFormat) override {}
    void ResolSet(uint32_t, uint32_t) override {}
    void ShadowRegistersUpdate() override {}
    void OnOff(bool) override {}
    void DataLaneCountSet(eCSO2LaneCnt l) override { lanes = l; }
    void DphyControl(bool, eCSO2LaneCnt l, uint8_t s, uint32_t) override {
        phyLanes = l;
        settle = s;
    }
    uint32_t regs[64] = {};
    uint32_t lanes = 99, phyLanes = 99, settle = 99;
};

// A start takes the mode's black level at the 16-bit scale as its pedestal
// (saturating past it), which the range curves then stand on; the
// receiver gets the mode's lanes (four at most) and its settle count plus
// the caller's adjustment.
TEST(CaptureStart, TheModeGivesThePedestalTheLanesAndTheSettleCount) {
    struct Case {
        const char* what;
        uint32_t format;
        uint16_t black;
        uint8_t settle;
        uint32_t laneCode;
        uint16_t pedestal;
        uint32_t lanes;
    } cases[] = {
        {"RAW10, two lanes", 1, 64, 5, 1, 64 << 6, eCSI2Lanes2},
        {"RAW12, three lanes", 2, 256, 0, 2, 256 << 4, eCSI2Lanes3},
        {"RAW8, one lane", 0, 16, 21, 0, 16 << 8, eCSI2Lanes1},
        {"RAW16 keeps its scale", 15, 100, 2, 3, 100, eCSI2Lanes4},
        {"a level past the raw range, a lane code past four", 1, 1100, 2, 7, 0xFFFF, eCSI2Lanes4},
    };
    for (const Case& k : cases) {
        uint32_t pedestal = 0, gain = 0, lanes = 99, phyLanes = 99, settle = 99;
        WithFilter([&](Filter& f) {
            LaneReceiver mipi;
            ModeSensor sensor;
            sensor.mode.width = 640, sensor.mode.height = 480;
            sensor.mode.pixelFormat = k.format;
            sensor.mode.blackLevel = k.black;
            sensor.mode.settleCount = k.settle;
            sensor.mode.laneCode = k.laneCode;
            f.mSensor = &sensor;
            f.Receiver(&mipi);
            f.CaptureDataReset();  // as a channel's reset does: the mode's format
            f.CaptureDataStartExecute(3, false);
            pedestal = f.Pedestal();
            sSensorHDRInfo info{};
            info.maxLong = info.maxShort = 1024;
            f.HDRSlinCurveUpdate(&info);
            gain = f.CurveGainA();
            lanes = mipi.lanes, phyLanes = mipi.phyLanes, settle = mipi.settle;
            f.Receiver(nullptr);
            f.mSensor = nullptr;
        });
        EXPECT_EQ(pedestal, k.pedestal) << k.what;
        EXPECT_EQ(lanes, k.lanes) << k.what;
        EXPECT_EQ(phyLanes, k.lanes) << k.what;
        EXPECT_EQ(settle, k.settle + 3u) << k.what;
        if (k.format == 1 && k.black < 1024) {
            EXPECT_EQ(gain, (1u << 10) * 256 / (1024 - k.black)) << k.what;  // stretched from the pedestal up
        }
    }
}

// A tuning object that names the configurations whose black the firmware
// takes off itself.
class ClampTuning : public CSensorTuningParam {
public:
    ClampTuning() : CSensorTuningParam("Tuning", nullptr) {}
    void DynamicBLCSettingGet(uint16_t c, bool* out) override {
        asked = c;
        *out = c == dynamic;
    }
    uint32_t asked = 99, dynamic = 0;
};

// With the channel's tuning the start tells the sensor its clamp: off for
// a configuration the tuning takes the black off for itself (the frames'
// black is then read and averaged), else on. Without the service or an
// entry for the channel nothing is told and the clamp counts as on.
TEST(CaptureStart, TheTuningTurnsTheSensorsClampOffForItsConfigurations) {
    struct Case {
        const char* what;
        bool service, entry;
        uint32_t dynamic;
        std::vector<bool> told;
        bool off;
    } cases[] = {
        {"no service", false, false, 2, {}, false},
        {"no entry", true, false, 2, {}, false},
        {"the firmware takes the black off", true, true, 2, {false}, true},
        {"the sensor clamps", true, true, 1, {true}, false},
    };
    for (const Case& k : cases) {
        std::vector<bool> told;
        bool off = !k.off;
        uint32_t asked = 99;
        WithFilter([&](Filter& f) {
            CTuningParamService* service = k.service ? new CTuningParamService("tuning", nullptr) : nullptr;
            ClampTuning t;
            t.dynamic = k.dynamic;
            if (k.entry) service->TuningParamRegister(4, &t);
            ModeSensor sensor;
            sensor.mode.pixelFormat = 1;
            f.mSensor = &sensor;
            f.Config(2);
            f.CaptureDataStartExecute(0, false);
            told = sensor.clamps;
            off = f.ClampOff();
            asked = t.asked;
            f.mSensor = nullptr;
            if (k.entry) service->TuningParamUnregister(4);
            delete service;
        });
        EXPECT_EQ(told, k.told) << k.what;
        EXPECT_EQ(off, k.off) << k.what;
        if (k.entry) {
            EXPECT_EQ(asked, 2u) << k.what;  // the configuration started
        }
    }
}

// The sensor is told the clock its board gives its sensor interface; an
// interface the board names no clock for tells it nothing, so the driver
// keeps its own.
TEST(CaptureStart, TheSensorIsToldTheBoardsInputClock) {
    struct Case {
        int32_t sif;
        std::vector<uint32_t> told;
    } cases[] = {{0, {24000000}}, {2, {12000000}}, {1, {}}, {-1, {}}};
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint32_t> told{1};
        c.run([&] {
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 224;  // Y61A
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            ModeSensor sensor;
            {
                Filter f;
                f.SifIndexSet(k.sif);
                f.mSensor = &sensor;
                f.CaptureDataStartExecute(0, false);
                f.mSensor = nullptr;
            }
            told = sensor.clocks;
            delete sc;
            delete env;
        });
        EXPECT_EQ(told, k.told) << k.sif;
    }
}

// The simulated MIPI error (property 0x501): on the channel's focus timer,
// as many as the value asks, 200 to 380 ms apart; without the timer, one
// at once.
TEST(CaptureProperties, TheMipiFaultInjectionRunsOnTheFocusTimerThatManyTimes) {
    for (bool timer : {true, false}) {
        Camera c;
        uint32_t atOnce = 9, signalled = 0;
        std::vector<uint64_t> gapsUs;
        c.run(
            [&] {
                FW_platformID = 0xE0;  // a platform with ISP timers
                auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, true);
                {
                    Filter f;
                    if (timer) f.FocusTimerSet(sc->ISPTimerGet());
                    f.PropertyAccess(0x501, 3, true);
                    atOnce = f.Take(sigMipiError);
                    uint64_t last = IspTimeCodeGet();
                    while (ZIV_semaphore_wait_timeout(ruzSemaphore(f.Signal(sigMipiError)), 1000000) == ZIV_ST_OK) {
                        const uint64_t now = IspTimeCodeGet();
                        gapsUs.push_back(ClockToMicroSecondConvert(static_cast<uint32_t>(now - last)));
                        last = now;
                        ++signalled;
                    }
                    if (CISPTimer* t = f.FocusTimerSet(nullptr)) {
                        t->Stop();
                        sc->ISPTimerReturn(t);
                    }
                }
                delete sc;
            },
            3000000);
        EXPECT_EQ(atOnce, timer ? 0u : 1u) << timer;
        EXPECT_EQ(signalled, timer ? 3u : 0u) << timer;
        for (uint64_t us : gapsUs) {
            EXPECT_GE(us, 199000u) << timer;
            EXPECT_LE(us, 381000u) << timer;
        }
    }
}

// A frame's occlusion request is its sync tag's group count (bits 24-27),
// only while the channel is in master/slave synchronisation and the tag is
// a synchronised group's (bit 31); the tag itself travels either way.
TEST(CaptureGroupFields, TheOcclusionRequestIsTheGroupCountOfASynchronisedFrame) {
    struct Case {
        const char* what;
        bool msSync;
        uint32_t tag;
        uint8_t request;
    } cases[] = {
        {"both cameras", true, 1u << 31 | 2u << 24 | 77, 2},
        {"one camera", true, 1u << 31 | 1u << 24 | 77, 1},
        {"a group of fifteen", true, 1u << 31 | 15u << 24 | 5, 15},
        {"count bits only, not synchronised", true, 2u << 24 | 77, 0},
        {"channel outside master/slave", false, 1u << 31 | 2u << 24 | 77, 0},
        {"no tag", true, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        sMetaData m{};
        c.run([&] {
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 0xE3;  // Y63B
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            sc->MSSyncSet(k.msSync, 1);
            sc->MSSyncSet(true, 0);  // another channel's synchronisation is not this one's
            {
                Filter f(1);
                f.FrameTag(k.tag);
                memset(&m, 0xA5, sizeof m);
                f.GroupFieldsWrite(&m);
            }
            delete sc;
            delete env;
        });
        EXPECT_EQ(m.fodRequest, k.request) << k.what;
        EXPECT_EQ(m.syncTag, k.tag) << k.what;
    }
}

// A camera alone is its own master; in master/slave synchronisation the
// group's master channel is, and a camera no wrapper hosts takes it from
// the system configuration. The master leads the stream; a slave's frame
// tells the white balance its hold is expected.
TEST(CaptureGroupFields, TheMasterFlagOfACameraNoWrapperHosts) {
    struct Case {
        const char* what;
        bool msSync;
        int32_t master;
        uint8_t flag, hold;
    } cases[] = {
        {"alone", false, 0, 1, 0},
        {"synchronised without a master", true, -1, 1, 0},
        {"synchronised, another camera the master", true, 0, 0, 1},
        {"synchronised, itself the master", true, 1, 1, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        sMetaData m{};
        c.run([&] {
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 0xE3;  // Y63B: channels 0 and 1 are one group
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            sc->MSSyncSet(k.msSync, 1);
            sc->MasterChannelSet(1, k.master);
            {
                Filter f(1);
                memset(&m, 0xA5, sizeof m);
                f.GroupFieldsWrite(&m);
            }
            delete sc;
            delete env;
        });
        EXPECT_EQ(m.aeMaster, k.flag) << k.what;
        EXPECT_EQ(m.primaryStream, k.flag) << k.what;
        EXPECT_EQ(m.awbHoldHint, k.hold) << k.what;
    }
}

// Section 34 (the slave summaries algorithm control fills) is cleared with
// each header the capture writes while the host has it on: a buffer handed
// round again shows no other frame's summary; nothing past it is touched.
TEST(CaptureHostMeta, TheSlaveSummariesSectionIsClearedWithEachFrame) {
    Camera c;
    hostmeta::sSection slaves{}, next{};
    std::vector<uint8_t> buf;
    uint32_t size = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.PropertyAccess(0x502, hostmeta::kSectionSlaves, true);
        slaves = f.Sections()[hostmeta::kSectionSlaves];
        next = f.Sections()[hostmeta::kSectionSlaves + 1];
        size = f.HostMetaSize();
        buf.assign(size, 0xEE);
        f.HostMetaDataWrite(buf.data(), buf.size());
        delete drv;
    });
    ASSERT_TRUE(slaves.enable);
    ASSERT_EQ(slaves.size, 1360u);
    ASSERT_LE(slaves.offset + slaves.size, size);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + slaves.offset, buf.begin() + slaves.offset + slaves.size),
              std::vector<uint8_t>(slaves.size, 0));
    EXPECT_EQ(buf[slaves.offset - 1], 0xEE);
    EXPECT_FALSE(next.enable);
    if (slaves.offset + slaves.size < size) {
        EXPECT_EQ(buf[slaves.offset + slaves.size], 0xEE);
    }
}

// The frame edges are marked in the time profiler: every rising sync,
// and the falling one (at its own time code) only while streaming.
TEST(CaptureSignals, TheFrameEdgesAreMarkedInTheTimeProfiler) {
    std::vector<std::string> edges;
    std::vector<uint32_t> times;
    uint32_t frameEnd = 0;
    WithFilter([&](Filter& f) {
        f.Sensor();
        CTimeProfiler* profiler = ISPCTimeProfiler("TimeProfiler", nullptr, 64);
        profiler->ProfilingBegin();
        f.SignalProcessor(f.Signal(sigRVSync));
        f.SignalProcessor(f.Signal(sigFrameDone));
        f.Streaming();
        f.SignalProcessor(f.Signal(sigRVSync));
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        frameEnd = static_cast<uint32_t>(f.FrameEnd());
        f.SignalProcessor(f.Signal(sigFrameDone));
        for (int i = 0; i < profiler->Write(); ++i) {
            const std::string name = profiler->Event(i).name;
            if (name.find("VSYNC") == std::string::npos) continue;
            edges.push_back(name);
            times.push_back(profiler->Event(i).time);
        }
        delete profiler;
    });
    EXPECT_EQ(edges, (std::vector<std::string>{"\tRVSYNC", "\tRVSYNC", "\tFVSYNC"}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[2], frameEnd);
}

// The state report opens with the channel, the AE updates pending and the
// delayed AF updates, in that order.
TEST(CaptureInfo, TheReportOpensWithTheChannelAndItsPendingUpdates) {
    std::string printed;
    WithFilter([&](Filter& f) {
        fwtest::gPrinted.clear();
        f.Info();
        printed = fwtest::gPrinted;
    });
    EXPECT_NE(printed.find("  Channel = 4 SIF 4 frameSkippingInterval 1\n  Pending Updates = AE 0+0\n"
                           "  Delayed Updates = AF 0\n"),
              std::string::npos)
        << printed;
}

TEST(CaptureSignals, AForeignSemaphoreIsNotTheFilters) {
    WithFilter([&](Filter& f) {
        volatile unsigned long* other = ruzPooledSemaphoreTake();
        EXPECT_EQ(f.SignalProcessor(other), -1);
        EXPECT_EQ(f.SignalProcessor(f.Signal(sigRVSync)), 0);
        ruzPooledSemaphoreGive(other);
    });
}

TEST(CaptureMetaData, RangeGainsNeedAWhiteLevelAboveThePedestal) {
    WithFilter([&](Filter& f) {
        sSensorHDRInfo good{};
        good.maxLong = 1024;  // the filter's format before a configuration: 8 bits
        good.maxShort = 512;
        f.HDRSlinCurveUpdate(&good);
        const uint32_t a = f.CurveGainA(), b = f.CurveGainB();
        EXPECT_EQ(a, 256u * 256 / 1024);
        EXPECT_EQ(b, 256u * 256 / 512);
        // A white level of 0 (a record never filled) keeps the gains.
        const sSensorHDRInfo empty{};
        f.HDRSlinCurveUpdate(&empty);
        EXPECT_EQ(f.CurveGainA(), a);
        EXPECT_EQ(f.CurveGainB(), b);
        EXPECT_EQ(Camera::count("range gains kept"), 1u);
    });
}

TEST(CaptureObject, SpecialFnOutsideItsKeysChangesNothing) {
    WithFilter([&](Filter& f) {
        EXPECT_EQ(f.SpecialFn(7, 1, 2, 3), 0u);
        EXPECT_EQ(f.SpecialFn(0, 0x12345678, 0, 0), 0u);
        EXPECT_EQ(f.Take(sigMipiError), 0u);
        EXPECT_EQ(f.SpecialFn(0, 0x18385879, 0, 0), 0u);  // an injected receiver error
        EXPECT_EQ(f.Take(sigMipiError), 1u);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameNeverStarted));
        EXPECT_EQ(f.DummySensor()->IDGet(), 0xBEEFu);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A command payload: channel, the apply-at-next-trigger flag, a word.
struct Payload {
    uint8_t bytes[40] = {};
    Payload(uint64_t channel, bool deferred, uint32_t word) {
        memcpy(bytes, &channel, 8);
        bytes[8] = deferred;
        memcpy(bytes + 16, &word, 4);
    }
};

TEST(CaptureCommands, DeferredCommandsRunAtTheTriggerInArrivalOrder) {
    WithFilter([&](Filter& f) {
        f.Sensor();
        f.mDbgLevel = 10;
        // The initial frame rate (89) is the command whose effect shows.
        auto rate = [&](uint32_t q8, bool deferred) {
            Payload p(4, deferred, q8);
            return f.CmdProcessor(89, sizeof p.bytes, 0, p.bytes);
        };
        // Without a trigger source a flagged command runs at once.
        rate(3, true);
        EXPECT_EQ(f.FrameRateQ8(), 3u);
        f.TriggerSourceSet(true);
        rate(1, false);
        // Two deferred rates: nothing until the trigger, then both in
        // order, the last one winning.
        Payload trigger(4, false, 0);
        EXPECT_EQ(rate(5, true), 0);
        EXPECT_EQ(rate(7, true), 0);
        EXPECT_EQ(f.FrameRateQ8(), 1u);
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        EXPECT_EQ(f.FrameRateQ8(), 7u);
        // Nine deferred: the ninth finds the queue full and is refused with
        // its line; the pool gets every entry back.
        for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(rate(10 + n, true), 0) << n;
        EXPECT_EQ(rate(18, true), -1);
        EXPECT_EQ(Camera::count("command 89: its queue is full, refused"), 1u);
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        EXPECT_EQ(f.FrameRateQ8(), 17u);
        for (uint32_t n = 0; n < 12; ++n) EXPECT_EQ(rate(20 + n, false), 0) << n;  // all twelve entries free again
        EXPECT_EQ(f.FrameRateQ8(), 31u);
        // An opcode without a handler is refused with its line.
        EXPECT_EQ(f.CmdProcessor(231, sizeof trigger.bytes, 0, trigger.bytes), -1);
        EXPECT_EQ(Camera::count("Unknown command - ch 4 id 231"), 1u);
    });
}

// The capture's preparation rebuilds the settings to go back to only for
// a full-resolution capture (mode 1) asked with a word of 0.
TEST(CaptureCommands, APreparedFullResolutionCaptureRebuildsTheRestoreRecord) {
    struct Case {
        uint32_t mode, word;
        bool rebuilt;
    };
    for (const Case k : {Case{1, 0, true}, Case{1, 1, false}, Case{0, 0, false}, Case{2, 0, false}}) {
        WithFilter([&](Filter& f) {
            f.Sensor();
            Payload mode(4, false, k.mode), prepare(4, false, k.word);
            EXPECT_EQ(f.CmdProcessor(154, sizeof mode.bytes, 0, mode.bytes), 0);
            EXPECT_EQ(f.CmdProcessor(167, sizeof prepare.bytes, 0, prepare.bytes), 0);
            EXPECT_EQ(f.RestoreValid(), k.rebuilt) << k.mode << " " << k.word;
        });
    }
}

// A block longer than an entry's 160 bytes is refused before anything is
// copied; held commands that the ready queue refuses at the trigger go
// back to the pool, and the trigger answers -1.
TEST(CaptureCommands, ALongBlockAndHeldCommandsTheReadyQueueRefusesAreDroppedWithTheirEntries) {
    WithFilter([&](Filter& f) {
        f.Sensor();
        f.mDbgLevel = 10;
        auto rate = [&](uint32_t q8, bool deferred, unsigned long length = 40) {
            uint8_t bytes[200] = {};
            const uint64_t channel = 4;
            memcpy(bytes, &channel, 8);
            bytes[8] = deferred;
            memcpy(bytes + 16, &q8, 4);
            return f.CmdProcessor(89, length, 0, bytes);
        };
        EXPECT_EQ(rate(9, false, 160), 0);
        EXPECT_EQ(f.FrameRateQ8(), 9u);
        EXPECT_EQ(rate(11, false, 161), -1);
        EXPECT_EQ(f.FrameRateQ8(), 9u);
        EXPECT_EQ(Camera::count("command 89 of 161 bytes refused"), 1u);
        f.TriggerSourceSet(true);
        for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(rate(20 + n, true), 0) << n;
        f.ReadyQueueFill();
        Payload trigger(4, false, 0);
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), -1);
        EXPECT_EQ(Camera::count("held command 89 dropped, ready queue full"), 3u);
        EXPECT_EQ(f.FrameRateQ8(), 9u);
        // Nothing is held any more and every entry is free again.
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        EXPECT_EQ(f.FrameRateQ8(), 9u);
        for (uint32_t n = 0; n < 12; ++n) EXPECT_EQ(rate(30 + n, false), 0) << n;
        EXPECT_EQ(f.FrameRateQ8(), 41u);
    });
}

// Start and stop leave every source's mask count where it was: each
// unmask at the start has its mask at the stop.
TEST(CaptureInterrupts, StartAndStopBalanceTheSourceMasks) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.SifIndexSet(0);
        const uint32_t sources[] = {1, 2, 23, 61, 66, 77};
        std::vector<int32_t> before, started, after;
        for (uint32_t s : sources) before.push_back(drv->MaskCount(s));
        f.InterruptsRegister();
        f.InterruptsControl(false, -1);
        f.InterruptsControl(false, 0);
        for (uint32_t s : sources) started.push_back(drv->MaskCount(s));
        f.InterruptsControl(true, 7);  // no such interface: a line, nothing else
        f.InterruptsControl(true, 0);
        f.InterruptsControl(true, -1);
        f.InterruptsUnregister();
        for (uint32_t s : sources) after.push_back(drv->MaskCount(s));
        EXPECT_EQ(after, before);
        EXPECT_NE(started, before);
        EXPECT_EQ(Camera::count("unsupported sensorInterface!!!"), 1u);
        EXPECT_EQ(drv->HandlerCount(2), 0u);
        EXPECT_EQ(drv->HandlerCount(61), 0u);
        delete drv;
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(CaptureHostMeta, BootArgumentOneAddsTheStatisticsSection) {
    Camera c;
    uint32_t without = 0, with = 0, offset12 = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        for (uint32_t arg : {0u, 1u}) {
            CEnvironment env("env", 8, false);
            env.BootArgs()[1] = arg;
            env.BootArgsCopied(8);
            Filter f;
            (arg ? with : without) = f.HostMetaDataSize();
            if (arg) offset12 = f.Sections()[12].offset;
        }
        delete drv;
    });
    EXPECT_EQ(without, 17308u);
    EXPECT_EQ(with, 17308u + 11560168u);
    EXPECT_EQ(offset12, 0u);  // still off
}

// The header and the capture section of a frame's host metadata.
TEST(CaptureHostMeta, TheCaptureSectionNamesTheSensorAndTheFrame) {
    Camera c;
    std::vector<uint8_t> buf(17308, 0xEE);
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameStart, 2);
        std::vector<uint8_t> tooSmall(100, 0xEE);
        f.HostMetaDataWrite(tooSmall.data(), tooSmall.size());  // refused: nothing written
        EXPECT_EQ(tooSmall, std::vector<uint8_t>(100, 0xEE));
        f.HostMetaDataWrite(buf.data(), buf.size());
        delete drv;
    });
    auto u32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, &buf[at], 4);
        return v;
    };
    EXPECT_EQ(buf[0] | buf[1] << 8, 0x0D0A);
    EXPECT_EQ(u32(12), 0u);  // frame 0
    // The offsets are the buffer's since it was taken: the stamp leaves them.
    EXPECT_EQ(u32(16), 0xEEEEEEEEu);
    EXPECT_EQ(u32(20), 0xEEEEEEEEu);
    EXPECT_EQ(u32(276 + 0), 0xBEEFu);  // the dummy sensor's id
    EXPECT_EQ(buf[276 + 633], 255u);   // no strobe
    EXPECT_EQ(buf[276 + 400] | buf[276 + 401] << 8, 5);
    EXPECT_EQ(buf[276 + 458] | buf[276 + 459] << 8, 4);  // the channel
}

// A sensor whose configurations bin 2 across and 4 down, HDR or not,
// skipping 3 of its SIFR frames.
struct HdrSensor : ProgrammedSensor {
    uint32_t IsHDRConfiguration(int32_t) const override { return hdr; }
    uint32_t SifrSkipRatioGet() const override { return 3; }
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* c) override {
        const uint32_t err = ProgrammedSensor::ConfigGet(index, c);
        if (c) c->binH = 2, c->binV = 4;
        return err;
    }
    bool hdr = true;
};

// The capture section's mode words after a start: the configuration's
// binning factors (28, 30), the started configuration (368), the HDR gain
// (386: the frame's HDR ratio in an HDR configuration, else 256), the
// white-level scale 2^bits x 256 / (2^bits - pedestal) (388), the SIFR
// ratio (390), the HDR byte (461), the compression byte (660) and the
// second DMA parameter (757); 12 and 43 are 0.
TEST(CaptureHostMeta, TheCaptureSectionNamesTheModeItRuns) {
    for (bool hdr : {true, false}) {
        Camera c;
        std::vector<uint8_t> buf(17308, 0xEE);
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            HdrSensor sensor;
            sensor.hdr = hdr;
            auto frame = std::make_unique<sMetaData>();
            frame->hdrRatio = 1024;
            {
                Filter f;
                f.mSensor = &sensor;
                f.CaptureDataStartExecute(0, false);
                f.FrameMeta(frame.get());
                f.HostMetaDataWrite(buf.data(), buf.size());
                f.FrameMeta(nullptr);
                f.mSensor = nullptr;
            }
            delete drv;
        });
        auto u16 = [&](size_t at) { return static_cast<uint32_t>(buf[276 + at] | buf[276 + at + 1] << 8); };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(u32(12), 0u);
        EXPECT_EQ(u16(28), 2u);
        EXPECT_EQ(u16(30), 4u);
        EXPECT_EQ(buf[276 + 43], 0u);
        EXPECT_EQ(u32(368), 0u);  // configuration 0 started
        EXPECT_EQ(u16(386), hdr ? 1024u : 256u) << hdr;
        // The mode's 10 bits and black of 16: 1024 x 256 / 1008.
        EXPECT_EQ(u16(388), 260u);
        EXPECT_EQ(u16(390), 3u);
        EXPECT_EQ(buf[276 + 461], hdr ? 1u : 0u);
        EXPECT_EQ(buf[276 + 660], 0u);
        EXPECT_EQ(buf[276 + 757], 1u);  // the interface's default second parameter
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Missed arms the interrupt counts are taken whole at the next frame's
// preparation: logged with their number, the frame marked invalid, none
// left over and none lost.
TEST(CaptureSignals, MissedArmsAreTakenWholeAtTheNextFrame) {
    Camera c;
    uint32_t left = 9;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.Streaming();
        f.State(kFrameReadout);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifUnarmed, 2);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifUnarmed, 2);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        left = f.MissedArmCount();
        delete drv;
    });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Camera::count("missedArmCount 2!"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A time-of-flight channel starts no interface: its go says so under the
// debug control's bit 0 and answers false.
TEST(CaptureSignals, ATimeOfFlightChannelsGoStartsNoInterface) {
    for (const uint32_t debug : {1u, 0u}) {
        size_t lines = 9;
        bool went = true;
        WithFilter([&](Filter& f) {
            f.Features(0);
            f.PropertyAccess(0x500, debug, true);
            went = f.SensorInterfaceGo(0);
            lines = Camera::count(" SensorInterfaceGo sdp @ ");
        });
        EXPECT_FALSE(went) << debug;
        EXPECT_EQ(lines, debug ? 1u : 0u) << debug;
    }
}

// A time-out at rate 0 is one of a stream not started (no frames come): a
// line only, and none for a time-of-flight emitter's channel; during a
// replay (its frames from memory) nothing at all.
TEST(CaptureSignals, AFrameDoneTimeOutAtRateZeroOrInAReplayReleasesNothing) {
    struct Case {
        const char* what;
        uint32_t rateQ8, kind;
        bool replay;
        size_t lines;
    } cases[] = {
        {"rate 0", 0, 1, false, 1},
        {"rate 0, time-of-flight emitter", 0, 12, false, 0},
        {"a replay", 6400, 1, true, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        int pended = 0;
        size_t lines = 9, timeouts = 9;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            CFaultingEmitter strobe(1, k.kind);
            Filter f;
            f.mDbgLevel = 20;
            CPipe out("TimeoutOut", nullptr, 2);
            CObject consumer("Consumer", nullptr);
            out.AttachFilter(&consumer);
            f.Consumers(3, &out);
            f.AttachDevice(eDeviceStrobe, &strobe);
            f.Sensor();
            f.Streaming();
            f.Rate(k.rateQ8);
            if (k.replay) f.Modes(5, 0);
            f.Serve(sigFrameDoneTimeout);
            ruzMsg m;
            pended = out.Pend(&m, 0);
            lines = Camera::count("Received frameDone Timeout when streaming is not started yet!");
            timeouts = Camera::count("Frame done timeout!");
            f.AttachDevice(eDeviceStrobe, nullptr);
            f.Consumers(3, nullptr);
            out.AttachFilter(nullptr);
            delete drv;
        });
        EXPECT_NE(pended, 0) << k.what << ": no record released";
        EXPECT_EQ(lines, k.lines) << k.what;
        EXPECT_EQ(timeouts, 0u) << k.what;
    }
}

// A frame-done time-out while streaming: logged with the sensor's count,
// and the consumer on output 3 (the top controller's notification pipe)
// gets a 160-byte record of kind word 0 (frame-done time-out) naming the
// channel. Before streaming it only logs.
TEST(CaptureSignals, AFrameDoneTimeOutReleasesTheWaitingConsumer) {
    Camera c;
    uint32_t kind = 0, length = 0, aeKind = 0, words[2] = {9, 9};
    uint64_t aeCode = 0, aeEntries = 0;
    int early = 1;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        CPipe out("TimeoutOut", nullptr, 2), ae("IC2AE", nullptr, 2);
        CObject consumer("Consumer", nullptr);
        out.AttachFilter(&consumer);
        ae.AttachFilter(&consumer);
        f.Consumers(3, &out);
        f.Consumers(14, &ae);
        f.Serve(sigFrameDoneTimeout);  // not streaming: a line only
        ruzMsg m;
        early = out.Pend(&m, 0);
        f.Sensor();
        f.Streaming();
        f.Rate(6400);
        f.Serve(sigFrameDoneTimeout);
        if (out.Pend(&m, 0) == 0) {
            kind = m.Kind();
            length = m.Length();
            memcpy(words, m.body, sizeof words);
        }
        // The exposure filter gets an empty frame (code 7) as well.
        if (ae.Pend(&m, 0) == 0) {
            aeKind = m.Kind();
            aeEntries = m.BufferCount();
            memcpy(&aeCode, m.Extra(), sizeof aeCode);
        }
        f.Consumers(3, nullptr);
        f.Consumers(14, nullptr);
        out.AttachFilter(nullptr);
        ae.AttachFilter(nullptr);
        delete drv;
    });
    EXPECT_NE(early, 0);
    EXPECT_EQ(Camera::count("Received frameDone Timeout when streaming is not started yet!"), 1u);
    EXPECT_EQ(Camera::count("Frame done timeout!"), 1u);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(length, 0xA0u);
    EXPECT_EQ(words[0], 0u);  // the notification's kind
    EXPECT_EQ(words[1], 4u);
    EXPECT_EQ(aeKind, 2u);
    EXPECT_EQ(aeCode, 7u);
    EXPECT_EQ(aeEntries, 10u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A longer frame released by the exposure path: the watchdog, armed for
// four 40 ms frames, now waits four of 160 ms.
TEST(CaptureSignals, ASlowerReleasedFrameLengthensTheFrameDoneWatchdog) {
    Camera c;
    uint32_t early = 9, late = 9;
    c.run(
        [&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            Filter f;
            f.Rate(6400);
            f.Arm();
            ZIV_scheduler_pause(100000);
            Filter::RateDropped(&f, 1600);
            ZIV_scheduler_pause(500000);
            early = f.Take(sigFrameDoneTimeout);
            ZIV_scheduler_pause(200000);
            late = f.Take(sigFrameDoneTimeout);
            delete drv;
        },
        2000000);
    EXPECT_EQ(early, 0u);
    EXPECT_EQ(late, 1u);
}

// Boot argument 16 bit 2: the interface's DMA completion ends the frame as
// well; without it a DMA done ends nothing.
TEST(CaptureSignals, DmaCompletionEndsTheFrameOnlyWithItsBootOption) {
    Camera c;
    std::vector<uint32_t> ends;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        for (uint32_t word : {0u, 4u}) {
            CEnvironment env("env", 20, false);
            env.BootArgs()[16] = word;
            env.BootArgsCopied(20);
            Filter f;
            f.Serve(sigDmaDone);
            ends.push_back(f.Take(sigFrameDone));
        }
        delete drv;
    });
    EXPECT_EQ(ends, (std::vector<uint32_t>{0, 1}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The last stream's falling sync does not end a frame of the next one: a
// source done of the old stream served after the new start changes nothing.
TEST(CaptureSignals, AnOldStreamsFrameEndDoesNotEndTheNewStreamsFrame) {
    Camera c;
    uint32_t afterOld = 0, afterStart = 0, afterLateDone = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.State(kFrameReadout);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        afterOld = f.FrameState();
        Payload start(4, false, 0);
        f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
        afterStart = f.FrameState();
        f.Serve(sigSourceDone);
        afterLateDone = f.FrameState();
        ZIV_scheduler_pause(5000);  // the start task ends
        delete drv;
    });
    EXPECT_EQ(afterOld, static_cast<uint32_t>(kFrameDone));
    EXPECT_EQ(afterStart, static_cast<uint32_t>(kFrameStarted));
    EXPECT_EQ(afterLateDone, static_cast<uint32_t>(kFrameStarted));
}

// A start without a sensor takes the machine's idle stop road and ends
// stopped, leaving no preparation behind: the stream start that follows is
// refused at once (it would wait for that preparation for good) and a
// second start finds none running. With a sensor the same start waits for
// its first frame.
TEST(CaptureSignals, AStartWithoutASensorRunsTheMachineThroughTheStopBackToIdle) {
    Camera c;
    std::vector<int> road;
    int withSensor = -2, streamAnswer = 0;
    uint32_t stateAfter = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        auto* registry = new CFSM("FSMMan", nullptr);
        for (bool sensor : {false, true}) {
            Filter f;
            if (sensor) f.Sensor();
            f.SetupExecute();
            ASSERT_EQ(f.Machine().State(), CCaptureMachine::kStateIdle);
            Payload start(4, false, 0);
            f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
            if (sensor) {
                withSensor = f.Machine().State();
            } else {
                int t[CCaptureMachine::kTrail];
                road.assign(t, t + f.Machine().Trail(t, CCaptureMachine::kTrail));
                stateAfter = f.FrameState();
                Payload stream(4, false, 0);
                streamAnswer = f.CmdProcessor(8, sizeof stream.bytes, 0, stream.bytes);
                f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
            }
            ZIV_scheduler_pause(5000);
        }
        delete registry;
        delete drv;
    });
    EXPECT_EQ(road, (std::vector<int>{2, 15, 1, 20, 12, 15}));
    EXPECT_EQ(stateAfter, static_cast<uint32_t>(kFrameStopped));
    EXPECT_EQ(streamAnswer, -1);
    EXPECT_EQ(Camera::count("TestIC: streaming start refused, no sensor"), 1u);
    EXPECT_EQ(Camera::count("capture start task already"), 0u);
    EXPECT_EQ(withSensor, CCaptureMachine::kStateStarted);
}

// The body on the camera's kernel with the configuration driver, the
// machines' registry and a filter set up over a sensor; the filter's
// timers get time to end before it goes.
void WithMachineFilter(const std::function<void(Filter&)>& body) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        auto* registry = new CFSM("FSMMan", nullptr);
        {
            Filter f;
            f.Sensor();
            f.SetupExecute();
            body(f);
            ZIV_scheduler_pause(5000);
        }
        delete registry;
        delete drv;
    });
}

// The debug tool's special functions: 3513 sets the main machine's
// logging level (the largest values held to an int), 2 the projector's
// test mode: none until asked, 3 entered, 1 left, and a leave before any
// entry keeps 0.
TEST(CaptureSignals, TheDebugToolSetsTheMachinesLevelAndTheProjectorTestMode) {
    int levels[3] = {};
    uint32_t modes[4] = {9, 9, 9, 9};
    WithMachineFilter([&](Filter& f) {
        levels[0] = f.Machine().DebugLevel();
        f.SpecialFn(3513, 30, 0, 0);
        levels[1] = f.Machine().DebugLevel();
        f.SpecialFn(3513, 0x1FFFFFFFFull, 0, 0);
        levels[2] = f.Machine().DebugLevel();
        f.SpecialFn(2, 0, 0, 0);
        modes[0] = f.ProjectorTestMode();
        f.SpecialFn(2, 1, 0, 0);
        modes[1] = f.ProjectorTestMode();
        f.SpecialFn(2, 0, 0, 0);
        modes[2] = f.ProjectorTestMode();
        f.SpecialFn(2, 7, 0, 0);
        modes[3] = f.ProjectorTestMode();
    });
    EXPECT_EQ(levels[0], CCaptureMachine::kDebugLevel);
    EXPECT_EQ(levels[1], 30);
    EXPECT_EQ(levels[2], 0x7FFFFFFF);
    EXPECT_EQ(modes[0], 0u);
    EXPECT_EQ(modes[1], 3u);
    EXPECT_EQ(modes[2], 1u);
    EXPECT_EQ(modes[3], 3u);
}

// A stream of `kind` started and streaming in the machine.
void StartStream(Filter& f, uint32_t kind) {
    Payload mode(4, false, kind), start(4, false, 0);
    f.CmdProcessor(16, sizeof mode.bytes, 0, mode.bytes);
    f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
    f.Streaming();
    f.MachinePost(CCaptureMachine::evStreamingStarted);
}

// An on-the-fly stream's go sends nothing a receiver would acknowledge: it
// is taken as acknowledged, so each frame end completes the frame and the
// machine arms the next, where it would wait in on-the-fly arming for good.
TEST(CaptureSignals, AnOnTheFlyStreamEndsEachFrameAtItsFrameEnd) {
    std::vector<int> road;
    uint32_t acks = 0, ends = 0;
    int state = -1;
    WithMachineFilter([&](Filter& f) {
        StartStream(f, kStreamOnTheFly);
        for (int n = 0; n < 3; ++n) {
            f.Serve(sigRVSync);
            f.Serve(sigFrameDone);
        }
        int t[CCaptureMachine::kTrail];
        road.assign(t, t + f.Machine().Trail(t, CCaptureMachine::kTrail));
        acks = f.Machine().EventCount(CCaptureMachine::evAckReady);
        ends = f.Machine().EventCount(CCaptureMachine::evFrameEnd);
        state = f.Machine().State();
    });
    EXPECT_EQ(ends, 3u);
    EXPECT_EQ(acks, 4u);  // the first frame's and one for each next
    EXPECT_EQ(state, 5);
    ASSERT_GE(road.size(), 4u);
    EXPECT_EQ(std::vector<int>(road.end() - 4, road.end()), (std::vector<int>{6, 3, 18, 5}));
}

// A DMA frame that finds no raw buffer (the host's buffers all out) arms
// no DMA, so no DMA done will end it: it goes on as a frame without DMA and
// ends at its frame end, and the next frame is prepared there.
TEST(CaptureSignals, ADmaFrameWithoutARawBufferEndsAtItsFrameEnd) {
    uint32_t noRaw = 0, kinds = 0;
    int state = -1;
    WithMachineFilter([&](Filter& f) {
        StartStream(f, kStreamFeDma);
        for (int n = 0; n < 2; ++n) {
            f.Serve(sigRVSync);
            f.Serve(sigFrameDone);
        }
        noRaw = f.Machine().EventCount(CCaptureMachine::evNoRawBuffer);
        kinds = f.Machine().EventCount(10);
        state = f.Machine().State();
    });
    EXPECT_EQ(kinds, 3u);  // the first frame's and one at each frame end
    EXPECT_EQ(noRaw, 3u);
    EXPECT_EQ(state, 5);
}

// A stop before the stream's first frame stops at once; the machine, whose
// stop waits for the armed first frame, ends in idle too, so the next
// start runs.
TEST(CaptureSignals, AStopBeforeTheFirstFrameLeavesTheMachineIdleForTheNextStart) {
    int stopped = -1, restarted = -1;
    uint32_t frameState = 0;
    bool watchdog = true;
    WithMachineFilter([&](Filter& f) {
        StartStream(f, kStreamFeDma);
        Payload start(4, false, 0), stop(4, false, 0);
        f.CmdProcessor(222, sizeof stop.bytes, 0, stop.bytes);
        stopped = f.Machine().State();
        frameState = f.FrameState();
        watchdog = f.WatchdogRunning();  // a stopped stream times nothing out
        f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
        restarted = f.Machine().State();
    });
    EXPECT_EQ(frameState, static_cast<uint32_t>(kFrameStopped));
    EXPECT_FALSE(watchdog);
    EXPECT_EQ(stopped, CCaptureMachine::kStateIdle);
    EXPECT_EQ(restarted, CCaptureMachine::kStateStarted);
}

// A set-up on a heap that cannot give the main machine, or the side
// machines, fails: the start is refused (-1); with the heap back a new
// filter starts.
TEST(CaptureSetup, MachinesTheHeapCannotGiveFailTheSetUpAndRefuseTheStart) {
    enum Short { kMain, kSide };
    for (Short which : {kMain, kSide}) {
        Camera c;
        bool failed = false, failedAfter = true;
        int refused = 0, started = -1;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            auto* registry = new CFSM("FSMMan", nullptr);
            Payload start(4, false, 0);
            std::vector<void*> held;
            auto exhaust = [&] {
                for (size_t block : {size_t{65536}, size_t{1024}, size_t{16}, size_t{1}})
                    while (void* p = _ruzMalloc(block)) held.push_back(p);
            };
            auto giveBack = [&] {
                for (void* p : held) _ruzFree(p);
                held.clear();
            };
            {
                Filter f;
                // The side machines made first, with the heap, or without it.
                if (which == kSide) exhaust();
                f.Initialization();
                if (which == kSide) giveBack();
                if (which == kMain) exhaust();
                f.SetupExecute();
                giveBack();
                failed = f.SetupFailed();
                refused = f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
            }
            {
                Filter f;
                f.SetupExecute();
                failedAfter = f.SetupFailed();
                started = f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
                ZIV_scheduler_pause(5000);
            }
            delete registry;
            delete drv;
        });
        EXPECT_TRUE(failed) << which;
        EXPECT_EQ(refused, -1) << which;
        EXPECT_FALSE(failedAfter) << which;
        EXPECT_EQ(started, 0) << which;
    }
}

// Commands sequenced with the stream wait while a frame is in flight and
// run at its end (a DMA frame's DMA done, not its frame end); with the
// twelve entries in use the next is refused with "Error, no messages"; a
// trigger releases the held ones for the next frame's end; a command
// during a stop waits for the stop's end in idle.
TEST(CaptureCommands, QueuedCommandsRunAtTheMachinesFrameBoundaries) {
    std::vector<uint32_t> rates;
    int statesSeen[3] = {};
    WithMachineFilter([&](Filter& f) {
        f.MachineDeviceOff();
        auto rate = [&](uint32_t q8, bool held) {
            Payload p(4, held, q8);
            return f.CmdProcessor(89, sizeof p.bytes, 0, p.bytes);
        };
        auto note = [&] { rates.push_back(f.FrameRateQ8()); };
        Payload dma(4, false, 1), start(4, false, 0), trigger(4, false, 0);
        EXPECT_EQ(f.CmdProcessor(16, sizeof dma.bytes, 0, dma.bytes), 0);  // idle: at once
        f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
        statesSeen[0] = f.Machine().State();
        f.MachinePost(CCaptureMachine::evStreamingStarted);
        statesSeen[1] = f.Machine().State();
        EXPECT_EQ(rate(5, false), 0);
        note();  // waits
        f.MachinePost(CCaptureMachine::evFrameEnd);
        note();  // a DMA frame waits for its DMA
        f.MachinePost(CCaptureMachine::evDmaDone);
        note();  // 5
        f.TriggerSourceSet(true);
        for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(rate(10 + n, true), 0) << n;
        for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(rate(30 + n, false), 0) << n;
        EXPECT_EQ(rate(99, false), -1);
        f.MachinePost(CCaptureMachine::evDmaDone);
        note();  // 33
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        note();  // the held ones wait for the frame's end
        f.MachinePost(CCaptureMachine::evDmaDone);
        note();  // 17
        f.MachinePost(CCaptureMachine::evStop);
        statesSeen[2] = f.Machine().State();
        EXPECT_EQ(rate(50, false), 0);
        note();  // waits for the stop
        f.MachinePost(CCaptureMachine::evDmaDone);
        note();  // idle: 50
        EXPECT_EQ(f.Machine().State(), CCaptureMachine::kStateIdle);
    });
    EXPECT_EQ(statesSeen[0], CCaptureMachine::kStateStarted);
    EXPECT_EQ(statesSeen[1], 4);
    EXPECT_EQ(statesSeen[2], 10);
    ASSERT_EQ(rates.size(), 8u);
    EXPECT_NE(rates[0], 5u);
    EXPECT_NE(rates[1], 5u);
    EXPECT_EQ(rates[2], 5u);
    EXPECT_EQ(rates[3], 33u);
    EXPECT_EQ(rates[4], 33u);
    EXPECT_EQ(rates[5], 17u);
    EXPECT_EQ(rates[6], 17u);
    EXPECT_EQ(rates[7], 50u);
    EXPECT_EQ(Camera::count("Error, no messages, dropping this command id=89"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

using Command = CaptureCommandOn<4>;

// The capture section's sensor mode (340) is the configuration's: binning
// factors 2 and 4 name no binning mode (12), HDR gives 10. Its record
// (344-364) carries the mode's words 0, 1, 3, 2, 4, 5 as the noise-model
// (60) and ISO (61) commands set them, mode 0's where the mode has none;
// without a strobe there are no currents (380, 382) and no colour
// estimate (384).
TEST(CaptureHostMeta, TheCaptureSectionCarriesItsSensorModesRecord) {
    for (bool hdr : {true, false}) {
        Camera c;
        std::vector<uint8_t> buf(17308, 0xEE);
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            HdrSensor sensor;
            sensor.hdr = hdr;
            {
                Filter f;
                f.mSensor = &sensor;
                f.CaptureDataStartExecute(0, false);
                auto noise = [&](uint8_t mode, std::array<uint32_t, 4> v) {
                    Command k;
                    k.At<uint8_t>(0, mode);
                    for (uint32_t i = 0; i < 4; ++i) k.At<uint32_t>(4 + 4 * i, v[i]);
                    return f.CmdProcessor(60, 44, 0, k.bytes);
                };
                auto iso = [&](uint8_t mode, uint32_t base, uint32_t last) {
                    Command k;
                    k.At<uint8_t>(0, mode).At<uint32_t>(4, base).At<uint32_t>(8, last);
                    return f.CmdProcessor(61, 36, 0, k.bytes);
                };
                EXPECT_EQ(noise(0, {100, 101, 102, 103}), 0);
                EXPECT_EQ(iso(0, 104, 105), 0);
                EXPECT_EQ(noise(hdr ? 10 : 12, {7, 0, 9, 0}), 0);
                f.HostMetaDataWrite(buf.data(), buf.size());
                f.mSensor = nullptr;
            }
            delete drv;
        });
        auto u16 = [&](size_t at) { return static_cast<uint32_t>(buf[276 + at] | buf[276 + at + 1] << 8); };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(u32(340), hdr ? 10u : 12u);
        const uint32_t values[6] = {7, 101, 103, 9, 104, 105};
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(u32(344 + 4 * k), values[k]) << hdr << " value " << k;
        EXPECT_EQ(u32(380), 0u);
        EXPECT_EQ(u16(384), 0u);
    }
}

// Host values a row would index with or divide by are refused whole with
// a line: nothing of the command is kept.
TEST(CaptureCommands, HostValuesPastTheTablesAreRefusedAndNothingWritten) {
    WithFilter([&](Filter& f) {
        f.Sensor();
        f.mDbgLevel = 10;
        struct Case {
            unsigned long opcode;
            Command command;
            unsigned long length;
            int result;
        };
        Case cases[] = {
            {60, Command().At<uint8_t>(0, 13).At<uint32_t>(4, 0xAA), 44, -1},  // mode 13: the table holds 13
            {61, Command().At<uint8_t>(0, 13).At<uint32_t>(4, 0xBB), 36, -1},
            {60, Command().At<uint8_t>(0, 12).At<uint32_t>(4, 0xA1).At<uint32_t>(16, 0xA4), 44, 0},
            {61, Command().At<uint8_t>(0, 12).At<uint32_t>(4, 0xB5).At<uint32_t>(8, 0xB6), 36, 0},
            {203, Command().At<uint8_t>(0, 7).At<uint8_t>(36, 13), 60, -1},  // 13 properties: 12 at most
            {203, Command().At<uint8_t>(0, 7).At<uint8_t>(36, 12), 60, 0},
            {199, Command().At<uint32_t>(0, 640).At<uint32_t>(4, 0), 60, -1},  // a calibration of height 0
            {24, Command().At<uint32_t>(0, 0), 28, -1},                        // a frame rate of 0
            {4, Command().At<uint32_t>(0, 9), 28, -1},                         // a configuration the sensor lacks
            {89, Command().At<uint32_t>(0, 256), 161, -1},                     // longer than an entry
        };
        std::vector<int> got;
        for (Case& k : cases) got.push_back(f.CmdProcessor(k.opcode, k.length, 0, k.command.bytes));
        std::vector<int> want;
        for (const Case& k : cases) want.push_back(k.result);
        EXPECT_EQ(got, want);
        EXPECT_EQ(f.SensorModeValue(12, 0), 0xA1u);
        EXPECT_EQ(f.SensorModeValue(12, 3), 0xA4u);
        EXPECT_EQ(f.SensorModeValue(12, 4), 0xB5u);
        EXPECT_EQ(f.SensorModeValue(12, 5), 0xB6u);
        EXPECT_EQ(f.FramePropertyCount(), 12u);
        EXPECT_EQ(f.CalibrationConfig(), -2);  // none stored
        EXPECT_NE(f.FrameRateQ8(), 256u);
        EXPECT_EQ(Camera::count("sensor mode 13 refused"), 2u);
        EXPECT_EQ(Camera::count("frame property count 13 refused"), 1u);
        EXPECT_EQ(Camera::count("calibration height 0 refused"), 1u);
        EXPECT_EQ(Camera::count("frame rate 0 refused"), 1u);
        EXPECT_EQ(Camera::count("configuration 9 refused"), 1u);
    });
}

// Each capture-now adds a frame to the request's countdown; the frame
// ends move it from requested to waiting and serve it when the count
// runs out. A full-resolution capture cannot be taken on the fly, and a
// quadra capture has the sensor-contexts machine switch in and out; a
// flash that served the capture ends the request at the next frame end,
// after which a capture-now asks again.
TEST(CaptureCommands, CaptureNowCountsFramesUntilTheRequestIsServed) {
    WithFilter([&](Filter& f) {
        f.mDbgLevel = 10;
        auto now = [&](uint32_t word) {
            Command c;
            c.At<uint32_t>(0, word);
            return f.CmdProcessor(155, 28, 0, c.bytes);
        };
        auto at = [&] { return std::pair<int, uint32_t>{f.CaptureRequestState(), f.CaptureRequestCountdown()}; };
        using P = std::pair<int, uint32_t>;
        EXPECT_EQ(now(0), 0);
        EXPECT_EQ(now(0), 0);
        EXPECT_EQ(at(), (P{1, 2}));
        const P frames[] = {{2, 2}, {2, 1}, {0, 0}, {0, 0}};
        for (const P& want : frames) {
            f.CaptureRequestProcess();
            EXPECT_EQ(at(), want);
        }
        // An ask while the request waits only adds its frame.
        EXPECT_EQ(now(0), 0);
        f.CaptureRequestProcess();
        EXPECT_EQ(now(0), 0);
        EXPECT_EQ(at(), (P{2, 2}));
        f.CaptureRequestProcess();
        f.CaptureRequestProcess();
        EXPECT_EQ(at(), (P{0, 0}));
        EXPECT_EQ(now(1), 0);
        EXPECT_EQ(at(), (P{0, 0}));
        const uint32_t contexts = f.SideMachines().Posts(CCaptureSideMachines::eContexts);
        EXPECT_EQ(contexts, 0u);
        for (const uint32_t onTheFly : {kStreamOnTheFly, kStreamOnTheFlyRaw}) {
            f.Modes(onTheFly, 1);
            EXPECT_EQ(now(0), 0);
            EXPECT_EQ(at(), (P{0, 0}));
        }
        EXPECT_EQ(Camera::count("TestIC: Full res still capture not supported in OTF mode"), 2u);
        // A plain still's request is the countdown's alone.
        f.Modes(kStreamOnTheFly, 0);
        EXPECT_EQ(now(0), 0);
        f.FlashCaptureDone();
        EXPECT_EQ(at(), (P{1, 1}));
        f.CaptureRequestProcess();
        f.CaptureRequestProcess();
        EXPECT_EQ(at(), (P{0, 0}));
        f.Modes(kStreamFeDma, 1);
        EXPECT_EQ(now(0), 0);
        f.CaptureRequestProcess();
        EXPECT_EQ(f.SideMachines().Posts(CCaptureSideMachines::eContexts), 1u);
        f.FlashCaptureDone();
        EXPECT_EQ(at(), (P{3, 1}));
        f.CaptureRequestProcess();
        EXPECT_EQ(f.SideMachines().Posts(CCaptureSideMachines::eContexts), 2u);
        EXPECT_EQ(f.CaptureRequestState(), 0);
        f.FlashCaptureDone();  // no request left to end
        EXPECT_EQ(f.CaptureRequestState(), 0);
    });
}

// A bracket result of a full-resolution capture asks for the capture; the
// request, counting no frames, waits at each frame end until the set at
// the main queue's head (looked at, never taken) holds the frame record
// that carries the capture request: a set without a record or a record
// without the byte keeps it waiting. The frame end after serves it. No
// full-resolution mode: a bracket asks nothing.
TEST(CaptureCommands, ARequestWithoutFramesWaitsForItsFrameRecordAtTheQueuesHead) {
    WithFilter([&](Filter& f) {
        f.Modes(kStreamFeDma, 2);
        sAEMetaData bracket{};
        bracket.bracketActive = 1;
        bracket.controlKind = 0x102;
        f.AeResultApply(bracket);
        EXPECT_EQ(f.CaptureRequestState(), 1);
        f.QueueApplyHead();
        while (f.QueuedSets()) f.QueueApplyHead();  // what the result queued
        ASSERT_TRUE(f.QueueSet(false, false));
        ASSERT_TRUE(f.QueueSet(true, false));
        ASSERT_TRUE(f.QueueSet(true, true));
        f.CaptureRequestProcess();
        EXPECT_EQ(f.CaptureRequestState(), 2);
        for (int k = 0; k < 2; ++k) {  // the head without a record, then a plain record
            f.CaptureRequestProcess();
            EXPECT_EQ(f.CaptureRequestState(), 2) << k;
            EXPECT_EQ(f.QueuedSets(), 3u - k);
            f.QueueApplyHead();
        }
        f.CaptureRequestProcess();
        EXPECT_EQ(f.CaptureRequestState(), 3);
        EXPECT_EQ(f.QueuedSets(), 1u);
        f.QueueApplyHead();
        f.CaptureRequestProcess();
        EXPECT_EQ(f.CaptureRequestState(), 0);
        EXPECT_EQ(f.RequestsServed(), 1u);
        f.Modes(kStreamFeDma, 0);
        f.AeResultApply(bracket);
        EXPECT_EQ(f.CaptureRequestState(), 0);
    });
}

// The projector mode a frame's strobe type names: 3 flood only, 4-7 the
// patterns 2, 1, 3, 4; unlit and any other type 0.
TEST(CaptureProjector, TheStrobeTypeNamesTheProjectorMode) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 4096}, {4, 2},
                                                   {5, 1}, {6, 3}, {7, 4}, {8, 0},    {0xFFFFFFFF, 0}};
    for (const auto& [type, mode] : cases) EXPECT_EQ(CImageCaptureCore::ProjectorModeConvert(type), mode) << type;
}

// A follower's sensor: 4000 ticks a line at 120 MHz; what it was sent.
struct FollowerSensor : CImageSensorDummy {
    FollowerSensor() : CImageSensorDummy("FollowerSensor", nullptr) {}
    uint32_t TotalHSizeGet() const override { return 4000; }
    uint32_t TotalVSizeGet() const override { return lines; }
    uint32_t MainClockGet() const override { return 120000000; }
    uint32_t ExposureWithTotalVUpdate(uint32_t ticks, uint32_t totalV) override {
        sent.push_back({ticks, totalV});
        return 0;
    }
    uint32_t AnalogGainUpdate(uint32_t gain, uint32_t second) override {
        gains.push_back({gain, second});
        return 0;
    }
    uint32_t FrameRateSet(uint32_t rateQ8) override {
        rates.push_back(rateQ8);
        lines = static_cast<uint32_t>(uint64_t{120000000} * 256 / (uint64_t{4000} * rateQ8));
        return rateQ8;
    }
    uint32_t lines = 1000;
    std::vector<std::pair<uint32_t, uint32_t>> sent, gains;
    std::vector<uint32_t> rates;
};

// A follower started by its leader: the rate follows from the leader's
// frame length, the exposure reaches the sensor in main-clock ticks (as
// every driver takes it) with the frame length, and the gains; the
// sensor streams and the frame watchdog, never armed before, is armed
// with the warning naming the start. A frame of 0 lines is refused with
// nothing sent. A rate-led start sets the rate (0 floored at 1 fps) and
// sends the exposure in effect with the frame length the rate gave.
TEST(CaptureSlaveStart, TheLeadersFrameReachesTheFollowersSensor) {
    WithFilter([&](Filter& f) {
        FollowerSensor sensor;
        f.mSensor = &sensor;
        f.mDbgLevel = kDbgLevelWarning;
        EXPECT_EQ(f.StartStreamingSlave(0, 40000, 300, 260), -1);
        EXPECT_TRUE(sensor.sent.empty());
        EXPECT_FALSE(sensor.Streaming());
        EXPECT_EQ(f.StartStreamingSlave(1125, 1200000, 300, 260), 0);
        using P = std::pair<uint32_t, uint32_t>;
        EXPECT_EQ(sensor.sent, (std::vector<P>{{1200000, 1125}}));
        EXPECT_EQ(f.ExposureUs(), 10000u);  // 1.2 M ticks at 120 MHz
        EXPECT_EQ(sensor.gains, (std::vector<P>{{300, 260}}));
        EXPECT_EQ(f.FrameRateQ8(), 6826u);  // 120 MHz x 256 / (4000 x 1125)
        EXPECT_TRUE(sensor.Streaming());
        EXPECT_TRUE(f.WatchdogRunning());
        EXPECT_EQ(Camera::count("ruzTimerRestart() called without start from StartStreamingSlave"), 1u);
        EXPECT_EQ(f.StartStreamingSlaveVUpdate(0), 0);
        EXPECT_EQ(sensor.rates, (std::vector<uint32_t>{256}));
        EXPECT_EQ(f.FrameRateQ8(), 256u);
        ASSERT_EQ(sensor.sent.size(), 2u);
        EXPECT_EQ(sensor.sent[1], (P{1200000, 30000}));  // 1 fps: 30000 lines
        EXPECT_EQ(Camera::count("called without start from StartStreamingSlaveVUpdate"), 0u);
        f.mSensor = nullptr;
    });
}

// The channel start's profile ends with the stream's own start, not with
// a follower's: a mark after the follower's start is kept, one after the
// stream's start is not.
TEST(CaptureStart, TheStreamsOwnStartEndsTheChannelStartsProfile) {
    std::vector<std::string> marks;
    WithFilter([&](Filter& f) {
        f.Sensor();
        CTimeProfiler* profiler = ISPCTimeProfiler("TimeProfiler", nullptr, 64);
        profiler->ProfilingBegin();
        f.StartStreamingSlave(1125, 1200000, 300, 260);
        profiler->Profiling("after the follower's start");
        f.StartStreaming();
        profiler->Profiling("after the stream's start");
        for (int i = 0; i < profiler->Write(); ++i) {
            const std::string name = profiler->Event(i).name;
            if (name.rfind("after", 0) == 0) marks.push_back(name);
        }
        delete profiler;
        f.CaptureDataStop(false);
    });
    EXPECT_EQ(marks, std::vector<std::string>{"after the follower's start"});
}

// The steps a frame asking for image registration goes with: written
// over one register bank, at its end with step 0 (nothing at its source
// done); over two, its first half at its source done with step 0 and, when
// split, its second half (the split frame's buffer) at its end with step
// 1, unsplit nothing more. A frame the back end will not get (a stop under
// way) goes with neither.
TEST(CaptureRegistration, TheRegisterBanksChooseTheSteps) {
    struct Case {
        const char* what;
        uint8_t dualBank, split;
        uint32_t state;
        std::vector<std::pair<uint32_t, int>> want;  // step, buffer (1 the first, 2 the second)
    } cases[] = {
        {"one bank", 0, 0, kFrameReadout, {{0, 1}}},  {"one bank, split", 0, 1, kFrameReadout, {{0, 1}}},
        {"two banks", 1, 0, kFrameReadout, {{0, 1}}}, {"two banks, split", 1, 1, kFrameReadout, {{0, 1}, {1, 2}}},
        {"stopping", 1, 1, kFrameStopRequested, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WithFilter([&](Filter& f) {
            const unsigned long metaBytes = CImageCaptureCore::kMetaRecordBytes, small = 64, a = 64, z = 0;
            CBufferPoolStatic records("Meta", nullptr, 1, 1, &metaBytes, &a, &z);
            CBufferPoolStatic frames("Fep", nullptr, 3, 1, &small, &a, &z);
            CBuffer* meta = records.Get(0);
            CBuffer *first = frames.Get(0), *second = frames.Get(0), *host = frames.Get(0);
            auto* m = static_cast<sMetaData*>(meta->BlockAddress(0));
            m->frameValid = 1;
            m->registrationMode = CImageCaptureCore::kRegistrationImage;
            m->fepDualBank = k.dualBank;
            m->sifrSplit = k.split;
            f.State(k.state);
            f.RegistrationBuffers(first, second, host);
            CPipe out("IC2NCC", nullptr, 4);
            CObject consumer("Consumer", nullptr);
            out.AttachFilter(&consumer);
            f.Consumers(CImageCaptureCore::kOutNcc, &out);
            f.RegistrationAtSourceDone(meta);
            f.RegistrationAtFrameEnd(meta);
            std::vector<std::pair<uint32_t, int>> got;
            ruzMsg msg;
            while (out.Pend(&msg, 0) == 0) {
                uint32_t step = 9;
                memcpy(&step, msg.Extra(), sizeof step);
                const CBuffer* frame = msg.Buffers()[2];
                got.push_back({step, frame == first ? 1 : frame == second ? 2 : 0});
                for (uint64_t i = 0; i < msg.BufferCount(); ++i)
                    if (msg.Buffers()[i]) msg.Buffers()[i]->Release(false, false);
            }
            EXPECT_EQ(got, k.want);
            f.Consumers(CImageCaptureCore::kOutNcc, nullptr);
            f.RegistrationBuffers(nullptr, nullptr, nullptr);
            for (CBuffer* b : {meta, first, second, host}) b->Release(false, false);
            EXPECT_EQ(records.BufferInPoolGet() + frames.BufferInPoolGet(), 4);
        });
    }
}

// A sensor of 20 configurations whose configuration 0 has a quadra
// partner (4 unless changed).
struct QuadraSensor : CImageSensorDummy {
    QuadraSensor() : CImageSensorDummy("QuadraSensor", nullptr) {}
    static constexpr uint16_t kConfigs = 20;
    uint16_t ContextSwitchConfigGet(int16_t index) const override {
        return index == 0 ? partner : index == partner ? 0 : kNoContextSwitch;
    }
    uint16_t partner = 4;
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* c) override {
        *c = {};
        return index >= 0 && index < kConfigs ? 0 : 1;
    }
    uint16_t IsContextSwitchRequired(const sCImageSensorConfig* requested, sCImageSensorConfig*) override {
        return static_cast<uint16_t>(requested->index);
    }
    void ContextSwitch(int16_t previous) override { switchedFrom.push_back(previous); }
    std::vector<int> switchedFrom;
};

// The quadra switch through the filter: the quadra property requests it,
// the frame's end begins it (the sensor on its partner configuration), the
// ISP's "configured" completes it at once or, with its flag, after the
// countdown's frame end; a stop leaves both machines idle.
TEST(CaptureContextSwitch, TheQuadraPropertyAndTheISPsConfiguredDriveASwitch) {
    for (const uint8_t wait : {0, 1}) {
        Camera c;
        c.run([&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            {
                QuadraSensor s;
                Filter f;
                f.mSensor = &s;
                f.Initialization();
                using Sm = CCaptureSideMachines;
                using C = CCaptureContextSwitch;
                Command q;
                q.At<uint32_t>(0, 0x532).At<uint32_t>(4, 1);
                // A partner past the sensor's configurations is no switch.
                s.partner = QuadraSensor::kConfigs;
                f.CmdProcessor(90, 28, 0, q.bytes);
                EXPECT_EQ(f.SideMachines().State(Sm::eContexts), C::kCsNormal);
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), C::kSwIdle);
                s.partner = wait ? CImageCaptureCore::kSensorModes : 4;  // 13: one of the sensor's too
                f.CmdProcessor(90, 28, 0, q.bytes);
                EXPECT_EQ(f.SideMachines().State(Sm::eContexts), C::kCsQuadra);
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), C::kSwPending);
                f.ContextSwitchFrameEnd();  // the request's own frame is not counted
                f.ContextSwitchFrameDone();
                EXPECT_EQ(f.ConfigIndex(), s.partner);
                EXPECT_EQ(s.switchedFrom, (std::vector<int>{0}));
                Command isp;
                isp.At<uint8_t>(0, wait);
                EXPECT_EQ(f.CmdProcessor(45, 28, 0, isp.bytes), 0);
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), wait ? C::kSwIspDone : C::kSwIdle) << int{wait};
                f.ContextSwitchFrameEnd();
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), C::kSwIdle) << int{wait};
                EXPECT_EQ(f.ContextSwitch().Context(), C::kQuadra);
                // The way back requested, then the stream stopped under it.
                q.At<uint32_t>(4, 0);
                f.CmdProcessor(90, 28, 0, q.bytes);
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), C::kSwPending);
                f.StopStreaming();
                EXPECT_EQ(f.SideMachines().State(Sm::eContextSwitch), C::kSwIdle);
                EXPECT_EQ(f.SideMachines().State(Sm::eContexts), C::kCsNormal);
                f.mSensor = nullptr;
            }
            delete registry;
            delete drv;
        });
    }
}

// The focus movement's soft-landing settings by selector: 0-255 set the
// infinity side's step, limit and delays; 300 only the infinity step and
// step delay, 301 the macro's; 306 a maximum step held to its byte; 400
// nothing; 15 reads the infinity side back.
TEST(CaptureCommands, SoftLandingSelectorsSetOnlyTheirFields) {
    WithFilter([&](Filter& f) {
        auto set = [&](uint16_t value, uint16_t selector, uint32_t delay, uint32_t step) {
            Command c;
            c.At<uint16_t>(0, value).At<uint16_t>(2, selector).At<uint32_t>(4, delay).At<uint32_t>(8, step);
            return f.CmdProcessor(14, 36, 0, c.bytes);
        };
        const CCaptureFocus::sMultistep& m = f.FocusMove()->Move();
        EXPECT_EQ(set(40, 7, 1000, 2000), 0);
        EXPECT_EQ(m.infinity.stepSize, 40u);
        EXPECT_EQ(m.infinity.limit, 7u);
        EXPECT_EQ(m.infinity.delay, 1000u);
        EXPECT_EQ(m.infinity.stepDelay, 2000u);
        const CCaptureFocus::sMultistep before = m;
        EXPECT_EQ(set(55, 300, 9999, 3000), 0);
        EXPECT_EQ(m.infinity.stepSize, 55u);
        EXPECT_EQ(m.infinity.stepDelay, 3000u);
        EXPECT_EQ(m.infinity.limit, before.infinity.limit);
        EXPECT_EQ(m.infinity.delay, before.infinity.delay);
        EXPECT_EQ(m.macro.stepSize, before.macro.stepSize);
        EXPECT_EQ(set(66, 301, 0, 4000), 0);
        EXPECT_EQ(m.macro.stepSize, 66u);
        EXPECT_EQ(m.macro.stepDelay, 4000u);
        EXPECT_EQ(m.infinity.stepSize, 55u);
        EXPECT_EQ(set(300, 306, 0, 0), 0);
        EXPECT_EQ(m.infinity.maxStep, 255u);
        const CCaptureFocus::sMultistep untouched = m;
        EXPECT_EQ(set(77, 400, 5, 6), 0);
        EXPECT_EQ(memcmp(&untouched, &m, sizeof m), 0);
        uint8_t back[12] = {};
        Command get;
        get.At<uint8_t*>(0, back);
        EXPECT_EQ(f.CmdProcessor(15, 28, 0, get.bytes), 0);
        uint16_t step, limit;
        uint32_t delay, stepDelay;
        memcpy(&step, back, 2), memcpy(&limit, back + 2, 2), memcpy(&delay, back + 4, 4),
            memcpy(&stepDelay, back + 8, 4);
        EXPECT_EQ(step, 55u);
        EXPECT_EQ(limit, 7u);
        EXPECT_EQ(delay, 1000u);
        EXPECT_EQ(stepDelay, 3000u);
    });
}

// A sensor of 20 configurations, each its first one.
struct ManyModesSensor : CImageSensorDummy {
    ManyModesSensor() : CImageSensorDummy("ManyModes", nullptr) {}
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* c) override {
        return index >= 0 && index < 21 ? CImageSensorDummy::ConfigGet(0, c) : 1;
    }
};

// Every configuration the sensor has is taken, also past the filter's 13
// sensor-mode records (a 21-mode part's last); one past its table, or
// whose index wraps to a valid one as a 16-bit index, is refused.
TEST(CaptureCommands, EveryConfigurationOfTheSensorIsTaken) {
    WithFilter([&](Filter& f) {
        ManyModesSensor sensor;
        f.mSensor = &sensor;
        f.mDbgLevel = 10;
        std::vector<int> got;
        for (uint32_t index : {0u, 12u, 13u, 20u, 21u, 0x10000u})
            got.push_back(f.CmdProcessor(4, 28, 0, Command().At<uint32_t>(0, index).bytes));
        EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, -1, -1}));
        EXPECT_EQ(f.ConfigIndex(), 20u);
        EXPECT_EQ(Camera::count("configuration 21 refused"), 1u);
        EXPECT_EQ(Camera::count("configuration 65536 refused"), 1u);
        f.mSensor = nullptr;
    });
}

// Every opcode of the table answers; only those without a row give -1
// with "Unknown command".
// Before streaming the manual exposure commands set what the sensor starts
// with; while streaming they go to the exposure path (the stream's frames
// show them reach the sensor), and an exposure of 0 is refused.
TEST(CaptureCommands, ManualExposureSetsTheStartOrQueuesAResult) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.mDbgLevel = 10;
        Command k;
        k.At<uint32_t>(0, 12000).At<uint16_t>(4, 0x180).At<uint32_t>(12, 3200);
        EXPECT_EQ(f.CmdProcessor(93, 60, 0, k.bytes), 0);
        EXPECT_EQ(f.StartExposure(), 12000);
        EXPECT_EQ(f.StartGain(), 0x180);
        EXPECT_EQ(f.StartRate(), 3200u);
        Command g;
        g.At<uint16_t>(0, 0x300);
        EXPECT_EQ(f.CmdProcessor(21, 60, 0, g.bytes), 0);
        EXPECT_EQ(f.StartGain(), 0x300);
        Command e;
        e.At<uint32_t>(0, 8000);
        EXPECT_EQ(f.CmdProcessor(18, 60, 0, e.bytes), 0);
        EXPECT_EQ(f.StartExposure(), 8000);
        // Rates: a lower limit above the current rate applies, an upper one
        // below the lower limit is ignored, a lower one below the current
        // rate only limits, other modes apply.
        f.Rate(6400);
        const uint32_t rates[][3] = {{12800, 0, 12800}, {3200, 1, 12800}, {1600, 0, 12800}, {4800, 2, 4800}};
        for (const auto& r : rates) {
            Command q;
            q.At<uint32_t>(0, r[0]).At<uint32_t>(4, r[1]);
            EXPECT_EQ(f.CmdProcessor(24, 60, 0, q.bytes), 0);
            EXPECT_EQ(f.StartRate(), r[2]) << r[0] << " mode " << r[1];
        }
        f.Streaming();
        Command zero;
        EXPECT_EQ(f.CmdProcessor(93, 60, 0, zero.bytes), 0);
        EXPECT_EQ(Camera::count("manual exposure of 0 us refused"), 1u);
        Command m;
        m.At<uint32_t>(0, 10000).At<uint16_t>(4, 0x200);
        EXPECT_EQ(f.CmdProcessor(93, 60, 0, m.bytes), 0);
        EXPECT_EQ(f.StartExposure(), 8000);  // the stream's start is kept
        EXPECT_EQ(f.StartGain(), 0x300);
        delete drv;
    });
}

// A configuration query fills the record its readers take: the rates the
// host's manual exposure is checked against among it. Without a sensor, or
// for a configuration the sensor lacks, -1 and nothing written.
TEST(CaptureCommands, AConfigurationQueryFillsItsRecord) {
    Camera c;
    alignas(8) uint8_t record[512], untouched[512];
    memset(record, 0xEE, sizeof record);
    memset(untouched, 0xEE, sizeof untouched);
    sCImageSensorConfig want{};
    uint32_t line = 0;
    std::vector<int> results;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        Command k;
        uint8_t* at = untouched;
        k.At<uint32_t>(0, 0).At<uint8_t*>(8, at);
        results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));  // no sensor
        f.Sensor();
        k.At<uint32_t>(0, 99);
        results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));  // no such configuration
        k.At<uint32_t>(0, 0x10000);
        results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));  // not configuration 0
        at = record;
        k.At<uint32_t>(0, 0).At<uint8_t*>(8, at);
        results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));
        f.mSensor->ConfigGet(0, &want);
        line = f.mSensor->TotalHSizeGet();
        delete drv;
    });
    auto u32 = [&](size_t o) {
        uint32_t v;
        memcpy(&v, record + o, 4);
        return v;
    };
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, 0}));
    EXPECT_EQ(untouched[0], 0xEE);
    // The configuration's line length, not the part's current one (its
    // reset value until a configuration is set).
    EXPECT_NE(line, want.minIntegration);
    EXPECT_EQ(record[0] | record[1] << 8, static_cast<int>(want.minIntegration & 0xFFFF));
    EXPECT_EQ(u32(4), want.frameLength);
    EXPECT_EQ(u32(8), want.pixelClock);
    EXPECT_EQ(u32(12), want.width);
    EXPECT_EQ(u32(16), want.height);
    EXPECT_EQ(u32(48), want.maxFrameRate);
    EXPECT_EQ(u32(52), want.minFrameRate);
    EXPECT_EQ(u32(112), want.pixelClock);
    EXPECT_NE(want.maxFrameRate, 0u);
    EXPECT_EQ(u32(44), want.scale);                            // the mode's gain, as the lux gain
    EXPECT_EQ(u32(80), want.minIntegration);                   // one line, the shortest exposure
    EXPECT_EQ(record[144], 1);                                 // frames of any length
    EXPECT_EQ(u32(184), 1u);                                   // integrations of any line count
    EXPECT_EQ(u32(cfgrecord::kAfeBufferSizeAt), 0u);           // no AF-engine output
    EXPECT_EQ(record[cfgrecord::kAfeBufferSizeAt + 4], 0xEE);  // past the record: not written
}

// A sensor whose configuration 0 switches with configuration 2, and whose
// roundings and readout timing the record's exposure words carry.
struct SwitchingSensor : CImageSensorDummy {
    SwitchingSensor() : CImageSensorDummy("Switching", nullptr) {}
    uint16_t ContextSwitchConfigGet(int16_t mode) const override { return mode == 0 ? 2 : kNoContextSwitch; }
    uint32_t FrameSizeRound(uint32_t lines) const override { return lines & ~3u; }
    uint32_t IntegrationTimeQuery(uint32_t lines) const override { return (lines + 1) & ~1u; }
    uint32_t SifrReadoutOffsetQuery(uint32_t lines) const override { return (lines + 7) & ~7u; }
    uint32_t OffsetForSifrRDHeightGet(int32_t) const override { return 3081; }
    uint32_t FineIntegrationGet() const override { return 1384; }
    uint32_t GetCITLossForSPD() const override { return 777; }
    uint32_t TotalHSizeSPDGet() const override { return 2208; }
    uint32_t MinEITGet(int32_t mode) const override { return 1000 + static_cast<uint32_t>(mode); }
    uint32_t FocusPixelMaxCountGet() const override { return 3; }
};

// Context 4 reads the configuration's switch partner; the plain query and
// the other contexts the configuration itself, as does a configuration
// without a partner.
TEST(CaptureCommands, AConfigurationsContextsAndExposureWordsFillTheRecord) {
    struct Case {
        uint32_t index, context, width, minExposure, partner;
    };
    const Case cases[] = {{0, 0xFFFFFFFF, 640, 1000, 2},
                          {0, 1, 640, 1000, 2},
                          {0, 4, 4032, 1002, 0xFFFF},  // the partner's record: no partner of its own
                          {1, 4, 1280, 1001, 0xFFFF}};
    alignas(8) uint8_t records[4][512] = {};
    std::vector<int> results;
    WithFilter([&](Filter& f) {
        SwitchingSensor sensor;
        f.mSensor = &sensor;
        for (size_t i = 0; i < std::size(cases); ++i) {
            Command k;
            uint8_t* at = records[i];
            k.At<uint32_t>(0, cases[i].index).At<uint32_t>(4, cases[i].context).At<uint8_t*>(8, at);
            results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));
        }
        f.mSensor = nullptr;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* r = records[i];
        auto u32 = [&](size_t o) {
            uint32_t v;
            memcpy(&v, r + o, 4);
            return v;
        };
        auto u16 = [&](size_t o) { return static_cast<uint32_t>(r[o] | r[o + 1] << 8); };
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(u32(12), cases[i].width);
        EXPECT_EQ(u32(80), cases[i].minExposure);
        EXPECT_EQ(u32(44), 0x100u);
        EXPECT_EQ(r[144], 4);        // frame lengths rounded down to 4 lines
        EXPECT_EQ(u16(172), 3081u);  // the least SIFR readout offset
        EXPECT_EQ(u16(174), 8u);     // SIFR offsets rounded up to 8
        EXPECT_EQ(u16(176), 0u);
        EXPECT_EQ(u32(180), 1384u);  // the fine integration
        EXPECT_EQ(u32(184), 2u);     // integrations rounded up to 2 lines
        EXPECT_EQ(u32(192), 777u);
        EXPECT_EQ(u32(196), 2208u);
        EXPECT_EQ(u16(cfgrecord::kContextSwitchAt), cases[i].partner);
        EXPECT_EQ(u32(cfgrecord::kFpcDataBytesAt), 32u);  // 3 focus pixels of 8 bytes in 16-byte lines
    }
}

// A sensor running configuration 1 in two readouts, its thumbnail a
// quarter wide and an eighth high (or with no vertical factor).
struct SifrSensor : CImageSensorDummy {
    SifrSensor() : CImageSensorDummy("Sifr", nullptr) { ConfigSet(1); }
    uint32_t IsSifrOnGet() const override { return 1; }
    void ThumbnailGet(uint32_t* h, uint32_t* v) const override {
        *h = 4;
        *v = divV;
    }
    uint32_t divV = 8;
};

// The second readout's words belong to the running configuration alone:
// another configuration's record claims no SIFR, and a thumbnail without a
// factor has no size.
TEST(CaptureCommands, TheRunningSifrConfigurationNamesItsThumbnailSizes) {
    struct Case {
        uint32_t index, divV;
        uint8_t on;
    };
    const Case cases[] = {{1, 8, 1}, {0xFFFFFFFF, 8, 1}, {0, 8, 0}, {1, 0, 1}};
    alignas(8) uint8_t records[4][512] = {};
    std::vector<int> results;
    sCImageSensorConfig one{};
    uint32_t binning = 0;
    WithFilter([&](Filter& f) {
        SifrSensor sensor;
        sensor.ConfigGet(1, &one);
        binning = sensor.SifrBinningFactorGet(1);
        f.mSensor = &sensor;
        for (size_t i = 0; i < std::size(cases); ++i) {
            sensor.divV = cases[i].divV;
            Command k;
            uint8_t* at = records[i];
            k.At<uint32_t>(0, cases[i].index).At<uint32_t>(4, 0xFFFFFFFF).At<uint8_t*>(8, at);
            results.push_back(f.CmdProcessor(2, 36, 0, k.bytes));
        }
        f.mSensor = nullptr;
    });
    ASSERT_GT(one.height, 8u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* r = records[i];
        auto u64 = [&](size_t o) {
            uint64_t v;
            memcpy(&v, r + o, 8);
            return v;
        };
        const bool on = cases[i].on;
        const uint64_t height = on && cases[i].divV ? one.height / cases[i].divV : 0;
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(r[cfgrecord::kSifrOnAt], cases[i].on);
        EXPECT_EQ(r[cfgrecord::kSifrBinningAt], on ? binning : 0u);
        EXPECT_EQ(u64(cfgrecord::kSifrBufferSizesAt), on ? one.width / 4 : 0u);
        EXPECT_EQ(u64(cfgrecord::kSifrBufferSizesAt + 8), height);
    }
}

// The static defects' count goes back in place (where the facade reads
// it); without a sensor the table information is zeroed too.
TEST(CaptureCommands, TheDefectCountIsAnsweredInPlace) {
    Camera c;
    uint8_t info[20];
    memset(info, 0xEE, sizeof info);
    uint32_t without = 9, with = 9;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        Command k;
        uint8_t* at = info;
        k.At<uint32_t>(0, 2).At<uint8_t*>(8, at).At<uint32_t>(16, 0xEEEEEEEEu);
        EXPECT_EQ(f.CmdProcessor(47, 60, 0, k.bytes), 0);
        memcpy(&without, k.bytes + 16 + 16, 4);
        f.Sensor();
        k.At<uint32_t>(16, 0xEEEEEEEEu);
        EXPECT_EQ(f.CmdProcessor(47, 60, 0, k.bytes), 0);
        memcpy(&with, k.bytes + 16 + 16, 4);
        delete drv;
    });
    EXPECT_EQ(without, 0u);
    EXPECT_EQ(with, 0u);  // the dummy sensor has no table
    for (uint8_t b : info) EXPECT_EQ(b, 0u);
}

// The sensor's answer to an HS output level is the command's: a sensor
// that takes none (the dummy's base) refuses, no sensor is no refusal.
TEST(CaptureCommands, HsOutputLevelAnswersTheSensorsRefusal) {
    Camera c;
    int with = 0, without = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        Command k;
        k.At<uint16_t>(0, 300);
        without = f.CmdProcessor(185, 60, 0, k.bytes);
        f.Sensor();
        with = f.CmdProcessor(185, 60, 0, k.bytes);
        delete drv;
    });
    EXPECT_EQ(without, 0);
    EXPECT_NE(with, 0);
}

TEST(CaptureCommands, EveryRowAnswersAndOnlyUnknownOpcodesRefuse) {
    Camera c;
    std::vector<unsigned long> refused;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.mDbgLevel = 10;
        // The lifecycle's rows start and stop hardware, and the boot blob's
        // row refuses empty parameters, the HS level row answers the
        // sensor's refusal, the zoom and camera-alignment rows refuse a
        // missing record: their own tests.
        const unsigned long lifecycle[] = {1, 7, 8, 9, 16, 76, 96, 124, 135, 161, 162, 167, 185, 219, 222, 223};
        for (unsigned long op = 0; op <= 231; ++op) {
            if (std::find(std::begin(lifecycle), std::end(lifecycle), op) != std::end(lifecycle)) continue;
            Command k;
            k.At<uint32_t>(0, op == 24 || op == 199 ? 1 : 0);
            if (op == 199) k.At<uint32_t>(4, 1);
            if (f.CmdProcessor(op, 60, 0, k.bytes) != 0) refused.push_back(op);
        }
        delete drv;
    });
    EXPECT_EQ(refused,
              (std::vector<unsigned long>{31, 32, 104, 107, 118, 119, 121, 172, 209, 221, 225, 226, 227, 231}));
    EXPECT_EQ(Camera::count("Unknown command - ch 4 id "), refused.size());
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Properties through commands 90 and 91, as the facades post them.
TEST(CaptureProperties, WritesReadBackAndTheirEffectsAndRefusals) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        auto* owned = new Filter;
        Filter& f = *owned;
        f.Sensor();
        f.mDbgLevel = 10;
        auto write = [&](uint32_t id, uint32_t v) {
            Command k;
            k.At<uint32_t>(0, id).At<uint32_t>(4, v);
            return f.CmdProcessor(90, 28, 0, k.bytes);
        };
        auto read = [&](uint32_t id, uint32_t select = 0) {
            Command k;
            k.At<uint32_t>(0, id).At<uint32_t>(4, select);
            f.CmdProcessor(91, 28, 0, k.bytes);
            uint32_t v;
            memcpy(&v, k.bytes + 16 + 4, 4);
            return v;
        };
        // Stream errors and frame-done time-outs are handled from the
        // start: the error-handling word starts at 1.
        EXPECT_EQ(read(0x500), 1u);
        // Words and flags back as written.
        EXPECT_EQ(write(0x503, 0x12345678), 0);
        EXPECT_EQ(read(0x503), 0x12345678u);
        write(0x507, 7);
        EXPECT_EQ(read(0x507), 1u);
        // The debug halt at each sync is refused once per request, the
        // stream going on; a read with 0 turns it off as a write does.
        EXPECT_EQ(read(0x50C, 1), 1u);
        f.DebugHaltAtSync();
        f.DebugHaltAtSync();
        EXPECT_EQ(Camera::count("debug halt at vertical sync refused"), 1u);
        EXPECT_EQ(read(0x50C, 0), 0u);
        f.DebugHaltAtSync();
        write(0x50C, 3);
        f.DebugHaltAtSync();
        EXPECT_EQ(Camera::count("debug halt at vertical sync refused"), 2u);
        write(0x5A3, 5);
        EXPECT_EQ(read(0x5A3), 5u);
        // A statistics interval of 0 is 1.
        write(0x530, 0);
        EXPECT_EQ(f.StatsInterval(), 1u);
        write(0x530, 3);
        EXPECT_EQ(read(0x530), 3u);
        // Toggling section 5 on moves every later enabled section by its size.
        const uint32_t before = f.Sections()[6].offset, size = f.HostMetaDataSize();
        EXPECT_EQ(read(0x502, 5), 0u);
        EXPECT_EQ(read(0x502, 6), 1u);
        write(0x502, 5);
        EXPECT_EQ(read(0x502, 5), 1u);
        EXPECT_EQ(f.Sections()[6].offset, before + 24);
        EXPECT_EQ(f.HostMetaDataSize(), size + 24);
        write(0x502, 5);
        EXPECT_EQ(f.Sections()[6].offset, before);
        write(0x502, 64);  // no such section
        EXPECT_EQ(f.HostMetaDataSize(), size);
        // A projector mode of 5 is refused, 3 kept.
        write(0x549, 3);
        write(0x549, 5);
        EXPECT_EQ(read(0x549), 3u);
        EXPECT_EQ(Camera::count("Invalid TOF projector mode 5"), 1u);
        // A bus with no controller is refused: the channel keeps its own.
        write(0x599, 9);
        EXPECT_EQ(Camera::count("no control bus 9: override refused"), 1u);
        EXPECT_EQ(read(0x599), 0xFFFFu);
        // Unsupported and unknown ids read 0 and change nothing.
        write(0x533, 1);
        EXPECT_EQ(Camera::count("Property not supported: 0x533"), 1u);
        EXPECT_EQ(read(0x7777), 0u);
        delete owned;
        delete drv;
    });
}

// The properties handed on: the window margin is what the window position
// is stored above (and the window's lead), the quadra switch goes to the
// sensor-contexts machine, the synchronisation mode to the sensor, the
// no-gel settings are logged on every access; without their device the
// link and projector ones read 0.
TEST(CaptureProperties, HandedOnPropertiesReachTheirDeviceOrMachine) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        auto* owned = new Filter;
        Filter& f = *owned;
        f.Sensor();
        auto access = [&](unsigned long op, uint32_t id, uint32_t v) {
            Command k;
            k.At<uint32_t>(0, id).At<uint32_t>(4, v);
            f.CmdProcessor(op, 28, 0, k.bytes);
            uint32_t back;
            memcpy(&back, k.bytes + 16 + 4, 4);
            return back;
        };
        auto write = [&](uint32_t id, uint32_t v) { access(90, id, v); };
        auto read = [&](uint32_t id) { return access(91, id, 0); };
        write(0x5A3, 5000);
        write(0x5A5, 300);
        EXPECT_EQ(read(0x5A5), 300u);
        EXPECT_EQ(read(0x5A3), 5720u);  // stored above the old margin
        write(0x5A3, 5000);
        EXPECT_EQ(read(0x5A3), 5000u);
        EXPECT_EQ(Camera::count("TestIC: new zovaro window margin - 300"), 1u);
        EXPECT_EQ(f.WindowLead(), 300u);
        write(0x532, 1);
        write(0x532, 0);
        EXPECT_EQ(f.SideMachines().Posts(CCaptureSideMachines::eContexts), 2u);
        EXPECT_EQ(Camera::count("event 9 refused: the machine has no table"), 1u);
        EXPECT_EQ(Camera::count("event 10 refused: the machine has no table"), 1u);
        write(0x540, 2);
        EXPECT_EQ(f.mSensor->SyncModeGet(), 2u);
        EXPECT_EQ(read(0x504), f.mSensor->HdrRatioGet());
        write(0x526, 40);
        EXPECT_EQ(read(0x526), 40u);
        EXPECT_EQ(Camera::count("No Gel Detection threshold changed to 40 um"), 1u);
        EXPECT_EQ(Camera::count("No Gel Detection threshold changed to 0 um"), 1u);  // the read's
        write(0x521, 0xCAFE);
        EXPECT_EQ(read(0x521), 0xCAFEu);
        write(0x5A7, 70);
        EXPECT_EQ(read(0x5A7), 0u);
        delete owned;
        delete drv;
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A zoom record applies the sections its valid bytes name; a synchronised
// one changes nothing until the wrapper applies it; window sizes set one
// by one place windows 1-3's output rectangles at the origin.
TEST(CaptureZoom, RecordsApplyTheirValidSectionsAndASynchronisedOneWaits) {
    Camera c;
    c.run([&] {
        Filter f;
        uint8_t z[304] = {};
        auto put = [&](size_t at, uint32_t v) { memcpy(z + at, &v, 4); };
        z[0] = 1;  // zoom rectangle A
        put(12, 10), put(20, 400), put(24, 300);
        z[3] = 1;  // windows 1-3 and their second outputs
        put(68 + 16, 7), put(244 + 16 + 8, 99);
        z[292] = 1;  // synchronised: kept whole
        Command k;
        k.At<const uint8_t*>(0, z);
        f.CmdProcessor(96, 28, 0, k.bytes);
        EXPECT_TRUE(f.SyncZoomPending());
        EXPECT_EQ(f.ZoomRect(0).x, 0u);
        z[292] = 0;
        f.CmdProcessor(96, 28, 0, k.bytes);
        EXPECT_EQ(f.ZoomRect(0).x, 10u);
        EXPECT_EQ(f.ZoomRect(0).height, 300u);
        EXPECT_EQ(f.Window(2).input.x, 7u);
        EXPECT_EQ(f.Window(2).out[1].width, 99u);
        EXPECT_EQ(f.ZoomPending(), 0x9u);
        // Window 2 by size: both output rectangles at the origin with it.
        const CImageCaptureCore::sWindowRect rect = {1, 2, 640, 480};
        const CImageCaptureCore::sWindowSize size = {320, 240};
        Command w;
        w.At<uint32_t>(0, 2).At(8, &rect).At(16, &size);
        f.CmdProcessor(99, 44, 0, w.bytes);
        EXPECT_EQ(f.Window(2).input.width, 640u);
        EXPECT_EQ(f.Window(2).output.height, 240u);
        EXPECT_EQ(f.Window(2).out[0].x, 0u);
        EXPECT_EQ(f.Window(2).out[1].width, 320u);
        // Window 7 is none; a null rectangle leaves the window's.
        w.At<uint32_t>(0, 7);
        f.CmdProcessor(99, 44, 0, w.bytes);
        Command s;
        s.At<uint32_t>(0, 5).At<const void*>(8, nullptr).At(16, &size);
        f.CmdProcessor(99, 44, 0, s.bytes);
        EXPECT_EQ(f.Window(5).input.width, 0u);
        EXPECT_EQ(f.Window(5).output.width, 0u);  // windows 5 and 6 have no output size
        // A window past the interface's 14-bit extent is refused whole.
        const CImageCaptureCore::sWindowRect wide = {0x3000, 0, 0x1000, 8};
        const CImageCaptureCore::sWindowSize before = f.Window(1).output;
        w.At<uint32_t>(0, 1).At(8, &wide).At(16, &size);
        EXPECT_EQ(f.CmdProcessor(99, 44, 0, w.bytes), -1);
        EXPECT_EQ(f.Window(1).input.x, 0u);
        EXPECT_EQ(f.Window(1).output.width, before.width);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The exposure filter's data messages: the start-up exposure of the next
// stream, the proximity value; a pause only while streaming; short
// messages and other inputs change nothing. Buffers of inputs the filter
// does not keep go back to their pool.
TEST(CaptureInputs, DataMessagesSetTheStartExposureAndBuffersGoBack) {
    Camera c;
    c.run([&] {
        Filter f;
        const uint32_t start[2] = {2u << 28 | 5u << 16 | 0x180, 30u << 16 | 8000};
        f.DataProcessor(0, sizeof start, const_cast<uint32_t*>(start));
        EXPECT_EQ(f.InitialExposureUs(), 8000);
        const uint32_t prox[2] = {1u << 28 | 0x123, 1};
        f.DataProcessor(13, sizeof prox, const_cast<uint32_t*>(prox));  // input 13 is input 0 again
        EXPECT_EQ(f.PendingProximity(), 0x123u);
        const uint32_t pause[2] = {3u << 28, 0};
        f.DataProcessor(0, sizeof pause, const_cast<uint32_t*>(pause));
        EXPECT_EQ(f.StreamPauseState(), 0u);  // not streaming
        f.Streaming();
        f.DataProcessor(0, sizeof pause, const_cast<uint32_t*>(pause));
        EXPECT_EQ(f.StreamPauseState(), 1u);
        const uint32_t other[2] = {2u << 28, 1234};
        f.DataProcessor(0, 4, const_cast<uint32_t*>(other));  // too short
        f.DataProcessor(1, sizeof other, const_cast<uint32_t*>(other));
        EXPECT_EQ(f.InitialExposureUs(), 8000);
        const unsigned long size = 64, a = 64, z = 0;
        CBufferPoolStatic pool("In", nullptr, 4, 1, &size, &a, &z);
        for (unsigned long input : {0ul, 1ul, 3ul, 7ul, 8ul, 10ul, 12ul}) {
            CBuffer* b[2] = {pool.Get(0), pool.Get(0)};
            f.BufferProcessor(input, 2, b, 0, nullptr);
            EXPECT_EQ(pool.BufferInPoolGet(), 4) << input;
        }
        // Lens shading is held until the next result replaces it.
        CBuffer* l1[1] = {pool.Get(0)};
        f.BufferProcessor(4, 1, l1, 0, nullptr);
        EXPECT_EQ(pool.BufferInPoolGet(), 3);
        CBuffer* l2[1] = {pool.Get(0)};
        f.BufferProcessor(4, 1, l2, 0, nullptr);
        EXPECT_EQ(pool.BufferInPoolGet(), 3);
        f.State(5);
        f.ProcessStoppedForTest();
        EXPECT_EQ(pool.BufferInPoolGet(), 4);
    });
}

// An exposure result on "AE2IC" goes to the exposure path (one with more
// bracket entries than it holds is dropped there and counted); a buffer
// shorter than a result is only given back.
TEST(CaptureInputs, ExposureResultsReachTheExposurePath) {
    Camera c;
    c.run([&] {
        Filter f;
        const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
        sAEMetaData r{};
        r.bracketActive = 1;
        r.entryCount = sAEMetaData::kEntries + 1;
        CBuffer* b[1] = {pool.Get(0)};
        memcpy(b[0]->BlockAddress(0), &r, sizeof r);
        f.BufferProcessor(0, 1, b, 0, nullptr);
        EXPECT_EQ(f.AeResultsDropped(), 1u);
        EXPECT_EQ(pool.BufferInPoolGet(), 2);
        const unsigned long small = 64;
        CBufferPoolStatic shortPool("Short", nullptr, 1, 1, &small, &a, &z);
        CBuffer* s1[1] = {shortPool.Get(0)};
        f.BufferProcessor(0, 1, s1, 0, nullptr);
        EXPECT_EQ(f.AeResultsDropped(), 1u);
        EXPECT_EQ(shortPool.BufferInPoolGet(), 1);
        // A repeating-IR kind needs the cycle pattern after the record: a
        // block without it is refused, one with it goes on.
        sAEMetaDataIR ir{};
        ir.controlKind = 1;
        ir.updateFlags = 0x45E;
        CBuffer* p[1] = {pool.Get(0)};
        memcpy(p[0]->BlockAddress(0), &ir, sizeof(sAEMetaData));
        f.BufferProcessor(0, 1, p, 0, nullptr);
        EXPECT_EQ(f.AeResultsDropped(), 2u);
        const unsigned long full = sizeof(sAEMetaDataIR);
        CBufferPoolStatic irPool("AEIR", nullptr, 1, 1, &full, &a, &z);
        CBuffer* q[1] = {irPool.Get(0)};
        memcpy(q[0]->BlockAddress(0), &ir, sizeof ir);
        f.BufferProcessor(0, 1, q, 0, nullptr);
        EXPECT_EQ(f.AeResultsDropped(), 2u);
        EXPECT_EQ(irPool.BufferInPoolGet(), 1);
    });
}

// A white-balance result fills the frame record's spatial colour
// correction: its switch (the second gain set valid), the LED flash (the
// flash gains valid), the skin-only and flash white points over the
// applied gains (red, blue) and the matrix; a record short of the whole
// result leaves it.
TEST(CaptureInputs, WhiteBalanceResultFillsTheSpatialColourCorrection) {
    Camera c;
    sMetaData::sSpatialCcm got{}, kept{};
    c.run([&] {
        Filter f;
        sMetaData meta{};
        f.CurrentMeta(&meta);
        const unsigned long size = sizeof(sAWBMetaData) + 64, small = sizeof(sAWBMetaData) - 1, a = 64, z = 0;
        CBufferPoolStatic pool("AWB", nullptr, 1, 1, &size, &a, &z);
        CBufferPoolStatic shortPool("AWBShort", nullptr, 1, 1, &small, &a, &z);
        sAWBMetaData r{};
        r.state = 5;
        r.altGainValid = 1, r.flashGainValid = 1;
        const uint16_t gain[4] = {7000, 4096, 4096, 6000}, skin[4] = {7700, 4096, 4096, 5400},
                       flash[4] = {8000, 4096, 4096, 5000};
        memcpy(r.gain, gain, sizeof gain);
        memcpy(r.skinGain, skin, sizeof skin);
        memcpy(r.flashGain, flash, sizeof flash);
        for (int i = 0; i < 9; ++i) r.ccm[i] = static_cast<int16_t>(i * 512 - 1000);
        CBuffer* b[1] = {pool.Get(0)};
        memcpy(b[0]->BlockAddress(0), &r, sizeof r);
        f.BufferProcessor(2, 1, b, 0, nullptr);
        got = meta.spatialCcm;
        r.altGainValid = 0;
        CBuffer* s[1] = {shortPool.Get(0)};
        memcpy(s[0]->BlockAddress(0), &r, sizeof(sAWBMetaData) - 1);
        f.BufferProcessor(2, 1, s, 0, nullptr);
        kept = meta.spatialCcm;
        f.CurrentMeta(nullptr);
    });
    EXPECT_EQ(got.on, 1);
    EXPECT_EQ(got.ledFlash, 1);
    EXPECT_EQ(std::vector<uint16_t>(
                  {got.ambient[0], got.ambient[1], got.flash[0], got.flash[1], got.reference[0], got.reference[1]}),
              std::vector<uint16_t>({7700, 5400, 8000, 5000, 7000, 6000}));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got.matrix[i], i * 512 - 1000) << i;
    EXPECT_EQ(kept.on, 1);
}

// A white-balance result tells the sensor its red and blue gains (the
// first and fourth) for the HDR readout; a replayed frame's, or one without
// a sensor, does not.
TEST(CaptureInputs, WhiteBalanceGainsReachTheSensorOutsideReplay) {
    Camera c;
    uint32_t streamed = 0, replayed = 0, none = 0;
    c.run([&] {
        Filter f;
        const unsigned long size = sizeof(sAWBMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AWB", nullptr, 1, 1, &size, &a, &z);
        auto post = [&](uint16_t red, uint16_t blue) {
            sAWBMetaData r{};
            const uint16_t gain[4] = {red, 4096, 4100, blue};
            memcpy(r.gain, gain, sizeof gain);
            CBuffer* b[1] = {pool.Get(0)};
            memcpy(b[0]->BlockAddress(0), &r, sizeof r);
            f.BufferProcessor(2, 1, b, 0, nullptr);
        };
        post(5000, 6000);  // no sensor yet
        f.Sensor();
        none = f.DummySensor()->HdrWBGet();
        post(7000, 6500);
        streamed = f.DummySensor()->HdrWBGet();
        for (uint32_t mode : {5u, 6u}) {
            f.Modes(mode, 0);
            post(9000, 8000);
        }
        replayed = f.DummySensor()->HdrWBGet();
        f.Modes(1, 0);
        EXPECT_EQ(pool.BufferInPoolGet(), 1);
    });
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(streamed, 7000u << 16 | 6500u);
    EXPECT_EQ(replayed, 7000u << 16 | 6500u);
}

// The flash sequence's steps from the 3A results: a white-balance result
// ends the preflash only when the filter's flash byte (after its record)
// says done, not by the record's state word; in the main flash's exposure
// step only the main flash's bracket counts, a late preflash result not,
// and the bracket's request is read before its entries overwrite it.
TEST(CaptureInputs, FlashStepsTakeOnlyTheirOwnResults) {
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            Filter f;
            f.FlashCreate();
            ASSERT_NE(f.Flash(), nullptr);
            CCaptureFlash& fl = *f.Flash();
            const unsigned long awbSize = 1024, aeSize = sizeof(sAEMetaData), a = 64, z = 0;
            CBufferPoolStatic awbPool("AWB", nullptr, 2, 1, &awbSize, &a, &z);
            CBufferPoolStatic aePool("AE", nullptr, 2, 1, &aeSize, &a, &z);
            auto awb = [&](uint8_t flashByte) {
                CBuffer* b[1] = {awbPool.Get(0)};
                auto* p = static_cast<uint8_t*>(b[0]->BlockAddress(0));
                memset(p, 0, awbSize);
                sAWBMetaData rec{};
                rec.state = 5;
                memcpy(p, &rec, sizeof rec);
                p[CImageCaptureCore::kAwbFlashAt] = flashByte;
                f.BufferProcessor(2, 1, b, 0, nullptr);  // "AWB2IC"
            };
            auto ae = [&](const sAEMetaData& r) {
                CBuffer* b[1] = {aePool.Get(0)};
                memcpy(b[0]->BlockAddress(0), &r, sizeof r);
                f.BufferProcessor(0, 1, b, 0, nullptr);
            };
            fl.Post(CCaptureFlash::evRequest);
            fl.Post(CCaptureFlash::evFrameDone);
            ASSERT_EQ(fl.State(), CCaptureFlash::kPreflash1);
            awb(0);
            EXPECT_EQ(fl.State(), CCaptureFlash::kPreflash1) << "a normal frame's result";
            awb(1);
            EXPECT_EQ(fl.State(), CCaptureFlash::kDelay);
            fl.Post(CCaptureFlash::evTimer);
            ASSERT_EQ(fl.State(), CCaptureFlash::kMainFlashAE);
            sAEMetaData late{};
            late.updateFlags = 0x1;
            ae(late);
            EXPECT_EQ(fl.State(), CCaptureFlash::kMainFlashAE) << "a pre-flash result";
            sAEMetaData main{};
            main.updateFlags = 0x5F;
            main.controlKind = 0x102;
            main.bracketActive = 1;
            main.bracketMode = 101;
            main.entryCount = 3;
            for (auto& e : main.entries) e.updateFlags = 0x16;
            ae(main);
            EXPECT_EQ(fl.State(), CCaptureFlash::kAEDoneFirst);
        }
        delete registry;
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The values each taken host metadata buffer starts with, only inside the
// enabled sections and the buffer; the second buffer gets sections 2's
// and 3's.
TEST(CaptureHostMeta, PerFrameResetsStayInsideTheirSectionsAndTheBuffer) {
    hostmeta::sSection t[hostmeta::kSections];
    const uint32_t size = hostmeta::SectionTableInit(t, {});
    std::vector<uint8_t> b(size, 0xEE), second(size, 0xEE);
    hostmeta::PerFrameReset(b.data(), b.size(), t, false);
    hostmeta::PerFrameReset(second.data(), second.size(), t, true);
    auto at = [&](const std::vector<uint8_t>& v, uint32_t s, uint32_t o) { return v[t[s].offset + o]; };
    EXPECT_EQ(at(b, 0, 750), 255);
    EXPECT_EQ(at(b, 2, 10), 0);
    EXPECT_EQ(at(b, 2, 11), 0);  // a 16-bit word
    EXPECT_EQ(at(b, 2, 3128), 0xFF);
    EXPECT_EQ(at(b, 2, 3131), 0xFF);
    EXPECT_EQ(at(b, 4, 146), 0);
    EXPECT_EQ(at(b, 4, 147), 0);
    EXPECT_EQ(at(b, 4, 148), 0xEE);
    auto f32 = [&](const std::vector<uint8_t>& v, uint32_t s, uint32_t o) {
        float x;
        memcpy(&x, &v[t[s].offset + o], sizeof x);
        return x;
    };
    EXPECT_EQ(at(b, 1, 4116), 0);
    EXPECT_EQ(at(b, 1, 4117), 0);
    EXPECT_EQ(f32(b, 1, 4268), -1.0f);
    EXPECT_EQ(f32(b, 1, 4272), -1.0f);
    EXPECT_EQ(at(second, 1, 4116), 0xEE);
    EXPECT_EQ(at(b, 3, 3388), 0);
    EXPECT_EQ(at(b, 3, 2723), 0);
    EXPECT_EQ(at(second, 3, 3388), 0);
    EXPECT_EQ(at(second, 0, 750), 0xEE);
    // The exposure core's part of section 2 (past its first 16 bytes) is
    // cleared in both buffers: a frame the core never sees shows nothing
    // of the lent buffer's own content.
    EXPECT_EQ(at(b, 2, 15), 0xEE);
    EXPECT_EQ(at(b, 2, 16), 0);
    EXPECT_EQ(at(b, 2, 5327), 0);
    EXPECT_EQ(at(second, 2, 16), 0);
    EXPECT_EQ(at(second, 2, 3128), 0);
    size_t changed = 0;
    for (size_t i = 0; i < b.size(); ++i) changed += b[i] != 0xEE;
    // s0, s1 (a half-word, two floats), s2 (a half-word, its core part
    // with the word in it), s4, s3 (two half-words)
    EXPECT_EQ(changed, 1u + 10u + 2u + (5328u - 16u) + 2u + 2u + 2u);
    // A buffer too short for a section's offset is left alone past its end.
    std::vector<uint8_t> shortBuffer(t[2].offset + 100, 0xEE);
    hostmeta::PerFrameReset(shortBuffer.data(), shortBuffer.size(), t, false);
    EXPECT_EQ(shortBuffer[t[2].offset + 10], 0);
    EXPECT_EQ(shortBuffer[t[0].offset + 750], 255);
}

// The result sections of the face, attention and depth filters start each
// frame without a result: the present bit (16) of their first word clear,
// the rest of that word kept, the face count and frame flags cleared.
TEST(CaptureHostMeta, TakenBuffersStartWithoutFaceOrAttentionResults) {
    hostmeta::sSection t[hostmeta::kSections];
    hostmeta::SectionTableInit(t, {});
    for (uint32_t n : {35u, 36u, 39u, 40u, 41u, 44u, 47u}) t[n].enable = 1;
    const uint32_t size = hostmeta::SectionTableLayout(t);
    std::vector<uint8_t> b(size, 0xFF), second(size, 0xFF);
    hostmeta::PerFrameReset(b.data(), b.size(), t, false);
    hostmeta::PerFrameReset(second.data(), second.size(), t, true);
    auto u32 = [&](const std::vector<uint8_t>& v, uint32_t s, uint32_t o) {
        uint32_t w;
        memcpy(&w, &v[t[s].offset + o], sizeof w);
        return w;
    };
    for (uint32_t n : {35u, 36u, 39u, 41u}) {
        EXPECT_EQ(u32(b, n, 0), ~(1u << 16)) << n;
        EXPECT_EQ(u32(second, n, 0), ~0u) << n;  // the second buffer carries no results
    }
    EXPECT_EQ(u32(b, 35, 4), 0xFF000000u);  // the 16-bit count and the byte after it
    EXPECT_EQ(u32(b, 35, 9264), 0u);        // the frame flags, 64 bits
    EXPECT_EQ(u32(b, 35, 9268), 0u);
    EXPECT_EQ(u32(b, 35, 9272), ~0u);
    EXPECT_EQ(u32(b, 36, 4), ~0u);
    EXPECT_EQ(u32(b, 41, 4), 0xFFFF0000u);
    // The attention section cleared with 16 at 8, the depth-valid byte,
    // the check values' 256 bytes; each up to its section's end.
    auto cleared = [&](uint32_t s, uint32_t from, uint32_t bytes) {
        size_t n = 0;
        for (uint32_t i = from; i < from + bytes; ++i) n += b[t[s].offset + i] == 0;
        return n;
    };
    EXPECT_EQ(u32(b, 40, 8), 16u);
    EXPECT_EQ(cleared(40, 0, 8) + cleared(40, 12, 1788 - 12), 1788u - 4u);
    EXPECT_EQ(b[t[44].offset + 448], 0);
    EXPECT_EQ(b[t[44].offset + 447], 0xFF);
    EXPECT_EQ(cleared(47, 0, 256), 256u);
    EXPECT_EQ(u32(second, 47, 0), ~0u);
}

// A sensor whose module memory starts with 24 identity bytes 0x40 + i.
struct IdSensor : CImageSensorDummy {
    IdSensor() : CImageSensorDummy("IdSensor", nullptr) {}
    uint32_t NVMDataGet(uint32_t offset, uint8_t* out, uint32_t length, bool) override {
        for (uint32_t i = 0; i < length && out; ++i) out[i] = static_cast<uint8_t>(0x40 + offset + i);
        return length;
    }
};

// The camera-alignment record is kept only for its own module: three
// signed 1.11 values; another module's identity clears them; a record too
// short for its identity is refused; 169 stores the extended stroke.
TEST(CaptureCommands, TheAlignmentRecordIsTakenOnlyForItsModule) {
    WithFilter([&](Filter& f) {
        IdSensor s;
        f.mSensor = &s;
        uint8_t rec[31] = {};
        rec[1] = 0x08, rec[2] = 0x00;  // +1.0
        rec[3] = 0x84, rec[4] = 0x00;  // -0.5
        rec[5] = 0x7F, rec[6] = 0xFF;  // the largest, 32767 / 2048
        for (int i = 0; i < 24; ++i) rec[7 + i] = static_cast<uint8_t>(0x40 + i);
        auto set = [&](const uint8_t* r, uint64_t size) {
            Command c;
            c.At<const uint8_t*>(0, r).At<uint64_t>(8, size);
            return f.CmdProcessor(135, 36, 0, c.bytes);
        };
        EXPECT_EQ(set(rec, sizeof rec), 0);
        EXPECT_FLOAT_EQ(f.CameraAlignment(0), 1.0f);
        EXPECT_FLOAT_EQ(f.CameraAlignment(1), -0.5f);
        EXPECT_FLOAT_EQ(f.CameraAlignment(2), 32767.0f / 2048.0f);
        EXPECT_EQ(set(rec, 30), -1);  // its identity's last byte missing: nothing changes
        EXPECT_FLOAT_EQ(f.CameraAlignment(0), 1.0f);
        rec[30] ^= 1;
        EXPECT_EQ(set(rec, sizeof rec), -1);
        for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(f.CameraAlignment(i), 0.0f) << i;
        Command stroke;
        stroke.At<uint8_t>(0, 1);
        EXPECT_EQ(f.CmdProcessor(169, 28, 0, stroke.bytes), 0);
        EXPECT_TRUE(f.OisExtendedStroke());
        f.mSensor = nullptr;
    });
}

// A sensor that keeps what the boot and key rows hand it.
struct KeySensor : CImageSensorDummy {
    KeySensor() : CImageSensorDummy("KeySensor", nullptr) {}
    uint32_t SecureBootSeqSet(const void* blob, uint32_t length) override {
        const auto* b = static_cast<const uint8_t*>(blob);
        this->blob.assign(b, b + length);
        return 0;
    }
    uint32_t PublicKeyGet(uint8_t* out, uint32_t outLength, uint8_t*, uint32_t) override {
        asked = outLength;
        for (uint32_t i = 0; i < outLength; ++i) out[i] = static_cast<uint8_t>(i);
        return outLength >= 64 ? 64 : 0;
    }
    uint32_t PublicKeySet(const uint8_t* key, uint32_t length, uint64_t address) override {
        given.assign(key, key + length);
        this->address = address;
        return 0;
    }
    std::vector<uint8_t> blob, given;
    uint32_t asked = 0;
    uint64_t address = 0;
};

// The host's boot blob is taken only whole inside the shared region; the
// key exchange goes both ways, the room never past a key's 128 bytes.
TEST(CaptureCommands, TheBootBlobAndKeysReachTheSensor) {
    Camera c;
    std::vector<uint8_t> given;
    uint64_t address = 0;
    std::vector<int> blobRows;
    std::vector<size_t> blobSizes;
    uint32_t got = 0, room = 0;
    c.run([&] {
        mapShared();
        auto* ks = new KeySensor;
        KeySensor& s = *ks;
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.mSensor = &s;
        const uint8_t bytes[40] = {1, 2, 3};
        c.board.kernel().soc().dram().write(kShared + 0x800, bytes, sizeof bytes);
        const struct {
            uint32_t at, size;
        } blobs[] = {{static_cast<uint32_t>(kShared + 0x800), 40},
                     {0, 40},
                     {static_cast<uint32_t>(kShared + 0x800), 0},
                     {static_cast<uint32_t>(kShared + kSharedBytes - 8), 40},  // runs past the region
                     {0x1000, 40}};                                            // not host memory
        for (const auto& b : blobs) {
            s.blob.clear();
            Command k;
            k.At<uint32_t>(0, b.size).At<uint32_t>(4, b.at);
            blobRows.push_back(f.CmdProcessor(124, 60, 0, k.bytes));
            blobSizes.push_back(s.blob.size());
        }
        uint8_t key[200] = {};
        uint32_t length = 200;
        Command get;
        get.At<uint8_t>(8, 1).At<uint8_t*>(16, key).At<uint32_t*>(24, &length);
        EXPECT_EQ(f.CmdProcessor(77, 60, 0, get.bytes), 0);
        got = length;
        room = s.asked;
        EXPECT_EQ(key[63], 63);
        EXPECT_EQ(key[128], 0);  // nothing past the room
        uint8_t host[64];
        for (uint8_t& b : host) b = 0xA5;
        uint32_t hostLength = 64;
        Command set;
        set.At<uint64_t>(0, 0x1234).At<uint8_t*>(16, host).At<uint32_t*>(24, &hostLength);
        EXPECT_EQ(f.CmdProcessor(77, 60, 0, set.bytes), 0);
        f.mSensor = nullptr;
        given = s.given;
        address = s.address;
        delete ks;
        delete drv;
    });
    EXPECT_EQ(blobRows, (std::vector<int>{0, -2, -2, -2, -2}));
    EXPECT_EQ(blobSizes, (std::vector<size_t>{40, 0, 0, 0, 0}));
    EXPECT_EQ(Camera::count("script parameters invalid"), 2u);
    EXPECT_EQ(Camera::count("outside the shared region"), 2u);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(room, 128u);
    EXPECT_EQ(given, std::vector<uint8_t>(64, 0xA5));
    EXPECT_EQ(address, 0x1234u);
}

}  // namespace
}  // namespace camtest
