// The frame loop's buffers on Kaltro's channel 4: with a frame-record
// pool, host metadata and raw buffers bound, each frame's raw buffer is
// armed at sensor interface 0 and written with the sensor's ramp and its
// number, and the frame goes on "ICOut" with its record and its host
// metadata; a raw buffer that cannot hold the region is never armed; a
// frame without host metadata is dropped; the raw line rule.
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "camera/algorithms/ae/ae_types.h"
#include "camera/foundation/records/af_metadata.h"
#include "camera/frame/capture/capture_focus.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "camera/control/flow/afe_frame_ack.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr uint32_t kKaltro = 0x100E3, kMember = 2;
constexpr uint64_t kChannel = 4, kFrameUs = 40000;
constexpr uint64_t kLateAckUs = 12000;  // past the statistics wait of 10 ms
constexpr uint64_t kFrames = 0x0D000000ull, kFramesBytes = 0x00800000ull;
// One packed 14-bit 640 x 480 frame: 1120-byte lines on 1152-byte strides.
constexpr unsigned long kStride = 1152, kRawBytes = kStride * 480;

struct Rig : Camera {
    static constexpr sResourceConfiguration kPools = {64, 1024, 512, 1024, 512, 64, 32};
    Rig() { rig.poolConfig = kPools; }
    eStreamingMode mode = static_cast<eStreamingMode>(1);  // the channel's streaming mode at the start
};

// What reaches "ICOut": per message its code, entries and the frame's
// first pixels as the raw buffer holds them then.
struct Seen {
    uint64_t code;
    CBuffer* entries[11];
    unsigned long extraLength;
    uint16_t width, height;  // the statistics message's frame size and semaphores
    uint64_t armed, skipped;
    uint32_t hostFrame, rate;
    uint32_t rawPayload;  // what the host reads as the raw frame's byte count
    uint16_t pixel0, pixel1, pixel639;
    uint16_t fepPixel0 = 0, fepPixel1 = 0;
    uint32_t recordFrame = 0xFFFFFFFF;
    uint16_t recordWidth = 0, recordHeight = 0;  // the frame's size and rate as its record names them
    uint32_t recordRate = 0;
    uint8_t recordMode = 0;
    uint32_t recordRegistration = 0;  // the registration the record asks for
    uint8_t recordBinned[2] = {};     // the pixel path's binning as the record names it
    uint16_t recordSensorId = 0;      // the sensor's id as the record names it
    uint32_t exposureUs = 0;          // the exposure section (2): microseconds at 0, analog gain at 4
    uint16_t gain = 0;
    // The record's exposure and gains: analog, effective digital, sensor
    // digital, ISP.
    uint32_t recordExposureUs = 0;
    uint16_t recordGains[4] = {};
    uint16_t recordHdrRatio = 0;
    uint8_t recordStrobeType = 0;
    uint16_t errors = 0;                    // the capture section's error flags as the frame arrived
    uint32_t syncWord = 0;                  // the capture section's sync word
    uint32_t hostCount = 0, hostFirst = 0;  // the header's section count and section 0's offset
    uint32_t recordSyncTag = 0;             // the record's
    uint8_t binningMode = 0xFF;             // the capture section's byte 632
    // The geometry as the record and the capture section name it.
    uint16_t recordCrop[4] = {}, recordRegion[4] = {};
    uint16_t backEndCrop[4] = {}, backEndFrame[2] = {};
    uint32_t zoomSequence = 0;
    uint8_t zoomChanged = 0;
    uint8_t recordMaster = 0, recordStreaming = 0;
    uint16_t hostCrop[4] = {}, hostRegion[4] = {};
    // The focus windows the record carries: window 15, the three layout flags.
    uint16_t focusWindow15[4] = {}, focusLayout[3] = {};
};

uint16_t Pixel14(const uint8_t* b, uint32_t x) {
    const uint8_t* g = b + x / 4 * 7;
    const uint32_t lows = g[4] | g[5] << 8 | g[6] << 16;
    return static_cast<uint16_t>(g[x % 4] << 6 | ((lows >> (6 * (x % 4))) & 0x3F));
}

class Sink : public CFilter {
public:
    // With `lateAckUs`, a statistics frame's record is answered that long
    // after it came, on the semaphore its message names.
    explicit Sink(std::vector<Seen>* seen, int priority = 40, uint64_t lateAckUs = 0)
        : CFilter("Sink", nullptr, priority, 1, 0, 0), mSeen(seen), mLateAckUs(lateAckUs) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
    }
    ~Sink() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long extraLength,
                         void* extra) override {
        Seen s{};
        // Codes are 32-bit: the statistics message lays the frame's size behind its code.
        if (extra && extraLength >= 8) memcpy(&s.code, extra, 4);
        s.extraLength = extraLength;
        if (extra && extraLength >= 32) {
            const auto* x = static_cast<const uint8_t*>(extra);
            memcpy(&s.width, x + 4, 2);
            memcpy(&s.height, x + 6, 2);
            memcpy(&s.armed, x + 16, 8);
            memcpy(&s.skipped, x + 24, 8);
        }
        for (unsigned long i = 0; i < count && i < 11; ++i) s.entries[i] = b[i];
        if (count > 0 && b[0] && b[0]->BlockCount()) s.rawPayload = b[0]->BlockPayload(0);
        if (count > 2 && b[2]) {
            const auto* h = static_cast<const uint8_t*>(b[2]->BlockAddress(0));
            memcpy(&s.hostFrame, h + hostmeta::kFrameAt, 4);
            memcpy(&s.hostCount, h + hostmeta::kCountAt, 4);
            memcpy(&s.hostFirst, h + hostmeta::kOffsetsAt, 4);
            memcpy(&s.rate, h + hostmeta::kFirstSection + hostmeta::kCapRateAt, 4);
            memcpy(&s.errors, h + hostmeta::kFirstSection + hostmeta::kCapErrorsAt, 2);
            memcpy(&s.syncWord, h + hostmeta::kFirstSection + hostmeta::kCapSyncWordAt, 4);
            s.binningMode = h[hostmeta::kFirstSection + hostmeta::kCapBinningModeAt];
            memcpy(s.hostCrop, h + hostmeta::kFirstSection + hostmeta::kCapCropAt, sizeof s.hostCrop);
            memcpy(s.hostRegion, h + hostmeta::kFirstSection + hostmeta::kCapRegionAt, sizeof s.hostRegion);
            uint32_t at = 0;
            memcpy(&at, h + hostmeta::kOffsetsAt + 4 * 2, 4);
            if (at >= hostmeta::kFirstSection && at + 6 <= b[2]->BlockSize(0)) {
                memcpy(&s.exposureUs, h + at, 4);
                memcpy(&s.gain, h + at + 4, 2);
            }
        }
        if (count > 0 && b[0]) {
            const auto* r = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
            s.pixel0 = Pixel14(r, 0), s.pixel1 = Pixel14(r, 1), s.pixel639 = Pixel14(r, 639);
        }
        if (count > 1 && b[1] && b[1]->BlockSize(0) >= sizeof(sMetaData)) {
            const auto* m = static_cast<const sMetaData*>(b[1]->BlockAddress(0));
            s.recordFrame = m->frameNumber;
            s.recordWidth = m->width, s.recordHeight = m->height, s.recordRate = m->frameRateQ8;
            s.recordMode = m->streamingMode;
            s.recordRegistration = m->registrationMode;
            s.recordExposureUs = m->exposureUs;
            s.recordGains[0] = m->analogGain, s.recordGains[1] = m->digitalGain;
            s.recordGains[2] = m->sensorDigitalGain, s.recordGains[3] = m->ispGain;
            s.recordHdrRatio = m->hdrRatio;
            s.recordStrobeType = m->strobeType;
            s.recordBinned[0] = m->sifBinned[0], s.recordBinned[1] = m->sifBinned[1];
            s.recordSensorId = m->sensorId;
            memcpy(s.recordCrop, m->crop, sizeof s.recordCrop);
            memcpy(s.recordRegion, m->readoutRegion, sizeof s.recordRegion);
            memcpy(s.backEndCrop, m->backEndCrop[0], sizeof s.backEndCrop);
            memcpy(s.backEndFrame, m->backEndFrame, sizeof s.backEndFrame);
            s.zoomSequence = m->zoomSequence;
            s.zoomChanged = m->zoomChanged;
            s.recordMaster = m->aeMaster;
            s.recordSyncTag = m->syncTag;
            s.recordStreaming = m->streamingChannels;
            const uint16_t w15[4] = {m->afWindowX[15], m->afWindowY[15], m->afWindowWidth[15], m->afWindowHeight[15]};
            memcpy(s.focusWindow15, w15, sizeof w15);
            s.focusLayout[0] = m->isDEFAULT, s.focusLayout[1] = m->isFD, s.focusLayout[2] = m->isTTF;
        }
        if (count > 10 && b[10]) {
            const auto* r = static_cast<const uint8_t*>(b[10]->BlockAddress(0));
            s.fepPixel0 = Pixel14(r, 0), s.fepPixel1 = Pixel14(r, 1);
        }
        mSeen->push_back(s);
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
        if (mLateAckUs && count > 1 && b[1] && s.armed) {
            ZIV_scheduler_pause(mLateAckUs);
            ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(s.armed)));
        }
    }

private:
    std::vector<Seen>* mSeen;
    uint64_t mLateAckUs;
};

// What reaches "IC2NCC": per message its entries, its two extra words
// (the step and the image source) and what its record asks and names.
struct NccSeen {
    CBuffer* entries[4];
    unsigned long count, extraLength;
    uint32_t step, source;
    uint32_t mode;
    uint8_t tfFrame, registrationKind;
    uint16_t width, height;  // the registration image's, as the record names it
    uint8_t pixelFormat, pixelPacking;
    uint16_t fepStride;  // the front end's frame as the record names it
};

class NccSink : public CFilter {
public:
    explicit NccSink(std::vector<NccSeen>* seen) : CFilter("NccSink", nullptr, 40, 1, 0, 0), mSeen(seen) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
    }
    ~NccSink() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long extraLength,
                         void* extra) override {
        NccSeen s{};
        s.count = count;
        s.extraLength = extraLength;
        if (extra && extraLength >= 8) {
            memcpy(&s.step, extra, 4);
            memcpy(&s.source, static_cast<const uint8_t*>(extra) + 4, 4);
        }
        for (unsigned long i = 0; i < count && i < 4; ++i) s.entries[i] = b[i];
        if (count > 0 && b[0] && b[0]->BlockSize(0) >= sizeof(sMetaData)) {
            const auto* m = static_cast<const sMetaData*>(b[0]->BlockAddress(0));
            s.mode = m->registrationMode;
            s.tfFrame = m->tfFrame;
            s.registrationKind = m->registrationKind;
            s.width = m->registrationWidth, s.height = m->registrationHeight;
            s.pixelFormat = m->pixelFormat, s.pixelPacking = m->pixelPacking, s.fepStride = m->fepStride;
        }
        mSeen->push_back(s);
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }

private:
    std::vector<NccSeen>* mSeen;
};

struct Stream {
    std::vector<NccSeen> ncc;     // on "IC2NCC", when bound (gNccBound)
    std::vector<NccSeen> vision;  // on "ICVisionRes", when bound (gVisionBound)
    std::vector<Seen> seen, stats;
    std::vector<Seen> lsc;
    CBuffer* lscBuffer = nullptr;
    uint32_t lscInFrames = 0, lscFree = 0;
    uint32_t statsTimeouts = 0, acks = 0, fepFrames = 0, fepWritten = 0;
    bool fepEnabled = false;
    uint32_t written = 0, faults = 0, sent = 0, dropped = 0, rawFree = 0, metaFree = 0, hostFree = 0;
    int bound = 0;
    uint32_t midwayAnswer = 0;
    sim::SensorInterfaceBlock::Write fepWrite{};  // the last frame a pixel path wrote
    sim::SensorInterfaceBlock::Write rawWrite{};  // the last frame the interface's DMA wrote
    uint64_t rawBase = 0;                         // the raw pool's first buffer
};

// A compressed stream (the raw pool given this layout, or none) for the
// runs that ask for one.
struct sCompression {
    bool on = false;
    bool layout = false;
    CBufferPool::sCompressBufferConfig record{};
};
sCompression gCompression;

// What the test does to the channel halfway through the stream.
// The focus filter's side of the capture's input 1 ("AF2IC"): each record
// posted goes in a buffer of its own that lives as long as the pin.
class AfRecordPin {
public:
    explicit AfRecordPin(CImageCaptureCoreRidez* ic) : mIc(ic) { mIc->BindInput(0, 0, 1, &mPipe); }
    ~AfRecordPin() { mIc->BindInput(0, 0, 1, nullptr); }
    void Post(const void* record, unsigned long size) {
        mBuffers.push_back(std::make_unique<CBuffer>(nullptr, false));
        CBuffer* b = mBuffers.back().get();
        const void* blocks[1] = {record};
        const unsigned long sizes[1] = {size}, strides[1] = {0};
        b->Assign(0, 1, blocks, sizes, strides);
        b->Activate();
        CBuffer* list[1] = {b};
        ruzMsg m;
        m.SetBuffers(0, 1, list, 0, nullptr);
        mPipe.Post(&m, 0);
    }

private:
    CImageCaptureCoreRidez* mIc;
    std::vector<std::unique_ptr<CBuffer>> mBuffers;  // destroyed after the pipe
    CPipe mPipe{"AF2IC", nullptr, 2};
};

using Midway = std::function<uint32_t(CImageCaptureCoreRidez*)>;
// Framework priorities: the capture's members run at 60; a lower number
// is the more urgent.
constexpr int kConsumerFirstPriority = 10;
// Sent to the filter before its start, when set.
Midway gBeforeStart;
// The consumer on "ICOut" reads a frame once the capture's frame end is
// done, unless it runs first: then it takes the frame as it is posted.
bool gConsumerFirst = false;
// The lens-shading filter's second answer comes without a record, when set.
bool gLscEmptyAnswer = false;
// The capture's registration output is bound to a sink, when set.
bool gNccBound = false;
bool gVisionBound = false;

// Channel 4 streams for `us` with `raw` bytes a raw buffer (3 of them) and
// `hosts` host metadata buffers.
enum eStats { kNoStats, kSilentStats, kAckingStats, kLateStats };

// A focus actuator as the capture sees it: attached, resting at 0 out of
// standby; the moves it was given.
struct FakeFocus : CAutoFocusDevice {
    FakeFocus() : CAutoFocusDevice("Focus", nullptr, uint64_t{0x57AF}, nullptr) { mStandbyState = 2; }
    uint32_t MoveToPosition(uint16_t p) override { return moves.push_back(p), CurrentPositionSet(p), 0; }
    static inline std::vector<uint16_t> moves;
};

Stream RunFrames(Rig& c, unsigned long raw, unsigned long hosts, uint64_t us, eStats stats = kNoStats,
                 unsigned long fep = 0, bool lsc = false, uint32_t statsInterval = 1, const Midway& midway = {},
                 std::vector<Seen>* lens = nullptr, bool tuning = false) {
    Stream out;
    c.run(
        [&] {
            mapShared();
            const uint64_t page = ZIV_mmu_page_for_address(kFrames);
            ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kFramesBytes), ZIV_VM_ATTR_IMAGE_DATA);
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgs()[15] = static_cast<uint32_t>(kShared + 0x400);
            env->BootArgsCopied(64);
            FW_platformID = kKaltro;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            // With the service, discovery registers the probe row's tuning.
            CTuningParamService* service = tuning ? new CTuningParamService("tuning", nullptr) : nullptr;
            auto* w = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncCams", nullptr, 40, 0, 3);
            w->Run(false);
            {
                auto* at = reinterpret_cast<uint8_t*>(kFrames);
                const unsigned long a = 64, zero = 0, metaBytes = CImageCaptureCore::kMetaRecordBytes,
                                    hostBytes = 17344, rawStride = kStride;
                CBufferPoolStatic rawPool("Raw", nullptr, at, 3 * raw, 3, 1, &raw, &a, &rawStride);
                if (gCompression.layout) rawPool.ConfigureInternal(1, &raw, &a, &rawStride, &gCompression.record);
                out.rawBase = reinterpret_cast<uintptr_t>(at);
                CBufferPoolStatic metaPool("Meta", nullptr, at + 0x200000, 8 * metaBytes, 8, 1, &metaBytes, &a, &zero);
                CBufferPoolStatic hostPool("Host", nullptr, at + 0x300000, 8 * hostBytes, hosts ? hosts : 1, 1,
                                           &hostBytes, &a, &zero);
                CBufferPoolStatic fepPool("Fep", nullptr, at + 0x400000, 3 * (fep ? fep : 64), 3, 1, fep ? &fep : &a,
                                          &a, &rawStride);
                CPipe pipe("ICOut", nullptr, 8);
                CPipe lscIn("LSCOut", nullptr, 2), lscOut("ICLSCOut", nullptr, 4);
                Sink lscSink(&out.lsc);
                const unsigned long lscBytes = 256;
                CBufferPoolStatic lscPool("Lsc", nullptr, at + 0x600000, 2 * lscBytes, 2, 1, &lscBytes, &a, &zero);
                Sink sink(&out.seen, gConsumerFirst ? kConsumerFirstPriority : 40);
                sink.BindInput(0, &pipe);
                CPipe statPipe("ICStatOut0", nullptr, 8);
                Sink silent(&out.stats, 40, stats == kLateStats ? kLateAckUs : 0);
                CAFEFrameAck acking("StatsAck", nullptr, 40, kChannel);
                CPipe afePipe("IC2AFEProc", nullptr, 8);
                if (stats == kSilentStats || stats == kLateStats) silent.BindInput(0, &statPipe);
                if (stats == kAckingStats) {
                    acking.BindInput(0, &statPipe);
                    acking.BindInput(2, &afePipe);
                }
                CImageCaptureCoreRidez* ic = w->Member(kMember);
                if (gConsumerFirst) {
                    // One core for both: the consumer, above the capture,
                    // takes each frame the moment it is posted.
                    for (const CIOObject* task :
                         {static_cast<const CIOObject*>(ic), static_cast<const CIOObject*>(&sink)})
                        ZIV_thread_set_attribute(task->Task(), ZIV_THREAD_ATTR_AFFINITY, 1);
                }
                FakeFocus focus;
                CPipe lensPipe("IC2LC", nullptr, 8);
                Sink lensSink(lens ? lens : &out.lsc);
                if (lens) {
                    lensSink.BindInput(0, &lensPipe);
                    ic->AttachDevice(eDeviceFocus, &focus);
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutLC, &lensPipe);
                }
                w->ChannelStartAsync(kMember);
                w->WaitForAsyncStartDone(kChannel);
                if (gCompression.on)
                    ic->SensorInterfaceConfig(kChannel, static_cast<eFEPixelFormat>(3),
                                              static_cast<eFEPixelPackType>(0), true, false);
                out.bound = ic->BindBufferPool(0, 0, CImageCaptureCore::kPoolRaw, &rawPool);
                ic->BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, &metaPool);
                if (hosts) ic->BindBufferPool(0, 0, CImageCaptureCore::kPoolHostMeta, &hostPool);
                if (fep) {
                    ic->BindBufferPool(0, 0, CImageCaptureCore::kPoolFep, &fepPool);
                    ic->FEPRawOutputEnable(kChannel, true);
                }
                ic->BindOutput(0, 0, CImageCaptureCore::kOutBackEnd, &pipe);
                CPipe nccPipe("IC2NCC", nullptr, 4);
                NccSink ncc(&out.ncc);
                if (gNccBound) {
                    ncc.BindInput(0, &nccPipe);
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutNcc, &nccPipe);
                }
                CPipe visionPipe("ICVisionRes", nullptr, 4);
                NccSink vision(&out.vision);
                if (gVisionBound) {
                    vision.BindInput(0, &visionPipe);
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutVisionRes, &visionPipe);
                }
                if (stats != kNoStats) ic->BindOutput(0, 0, CImageCaptureCore::kOutStat0, &statPipe);
                ic->PropertyWrite(kChannel, 0x530, statsInterval);
                if (stats == kAckingStats) ic->BindOutput(0, 0, CImageCaptureCore::kOutAFEProc, &afePipe);
                if (lsc) {
                    lscSink.BindInput(0, &lscOut);
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutLSC, &lscOut);
                    ic->BindInput(0, 0, 4, &lscIn);
                }
                if (c.mode != 1) ic->StreamingModeSet(kChannel, c.mode, false);
                if (gBeforeStart) out.midwayAnswer = gBeforeStart(ic);
                ic->CaptureStart(kChannel);
                ic->StreamingStart(kChannel);
                if (lsc) {
                    ZIV_scheduler_pause(kFrameUs);
                    CBuffer* b[1] = {lscPool.Get(0)};
                    out.lscBuffer = b[0];
                    ruzMsg m;
                    m.SetBuffers(0, 1, b, 0, nullptr);
                    lscIn.Post(&m, 0);
                    b[0]->Release(false, false);
                    if (gLscEmptyAnswer) {
                        ZIV_scheduler_pause(2 * kFrameUs);
                        CBuffer* none[1] = {nullptr};
                        ruzMsg e;
                        e.SetBuffers(0, 1, none, 0, nullptr);
                        lscIn.Post(&e, 0);
                    }
                }
                ZIV_scheduler_pause(us / 2);
                if (CDMADrv* d = ic->SensorInterface() ? ic->SensorInterface()->FEPOutputDMAGet() : nullptr)
                    out.fepEnabled = static_cast<CDMADrvRidez*>(d)->Enabled();
                if (midway) out.midwayAnswer = midway(ic);
                ZIV_scheduler_pause(us - us / 2);
                ic->CapturePrepareToStop(kChannel);
                ic->WaitForFullStop(kChannel, -1);
                ZIV_scheduler_pause(1000);
                out.written = c.board.sifs().frames_written(0);
                out.rawWrite = c.board.sifs().last_write(0);
                out.faults = c.board.sifs().dma_faults();
                for (unsigned p = 0; p < 4; ++p) {
                    out.fepWritten += c.board.sifs().fep_frames_written(p);
                    if (c.board.sifs().fep_frames_written(p)) out.fepWrite = c.board.sifs().fep_write(p);
                }
                out.sent = ic->FramesSent();
                out.dropped = ic->DroppedFrames();
                out.rawFree = static_cast<uint32_t>(rawPool.BufferInPoolGet());
                out.metaFree = static_cast<uint32_t>(metaPool.BufferInPoolGet());
                out.hostFree = static_cast<uint32_t>(hostPool.BufferInPoolGet());
                out.statsTimeouts = ic->StatsTimeouts();
                out.acks = acking.Acknowledged();
                ic->BindOutput(0, 0, CImageCaptureCore::kOutBackEnd, nullptr);
                ic->BindOutput(0, 0, CImageCaptureCore::kOutNcc, nullptr);
                ncc.BindInput(0, nullptr);
                ic->BindOutput(0, 0, CImageCaptureCore::kOutVisionRes, nullptr);
                vision.BindInput(0, nullptr);
                if (lens) {
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutLC, nullptr);
                    ic->AttachDevice(eDeviceFocus, nullptr);
                    lensSink.BindInput(0, nullptr);
                }
                ic->BindOutput(0, 0, CImageCaptureCore::kOutStat0, nullptr);
                ic->BindOutput(0, 0, CImageCaptureCore::kOutAFEProc, nullptr);
                silent.BindInput(0, nullptr);
                acking.BindInput(0, nullptr);
                acking.BindInput(2, nullptr);
                for (const Seen& f : out.seen) out.fepFrames += f.entries[10] != nullptr;
                for (const Seen& f : out.seen) out.lscInFrames += out.lscBuffer && f.entries[4] == out.lscBuffer;
                if (lsc) {
                    ic->BindInput(0, 0, 4, nullptr);
                    ic->BindOutput(0, 0, CImageCaptureCore::kOutLSC, nullptr);
                    lscSink.BindInput(0, nullptr);
                }
                out.lscFree = static_cast<uint32_t>(lscPool.BufferInPoolGet());
                for (unsigned long k : {CImageCaptureCore::kPoolRaw, CImageCaptureCore::kPoolMeta,
                                        CImageCaptureCore::kPoolHostMeta, CImageCaptureCore::kPoolFep})
                    ic->BindBufferPool(0, 0, k, nullptr);
                sink.BindInput(0, nullptr);
            }
            delete w;
            delete service;
            delete sc;
            delete env;
        },
        6000000);
    return out;
}

TEST(CaptureFrames, EachFrameIsWrittenIntoItsRawBufferAndGoesOnWithItsMetadata) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs);
    EXPECT_EQ(s.bound, 0);
    ASSERT_GE(s.seen.size(), 3u);
    EXPECT_EQ(s.sent, s.seen.size());
    EXPECT_EQ(s.written, s.seen.size() + 1);  // the last frame ended the stop, unsent
    EXPECT_EQ(s.faults, 0u);
    for (size_t i = 0; i < s.seen.size(); ++i) {
        const Seen& f = s.seen[i];
        EXPECT_EQ(f.code, CImageCaptureCore::kCodeFrame);
        EXPECT_NE(f.entries[0], nullptr);
        EXPECT_NE(f.entries[1], nullptr);
        EXPECT_NE(f.entries[2], nullptr);
        EXPECT_EQ(f.hostFrame, i) << i;
        EXPECT_EQ(f.rate, 6400u);
        // The first frame's record too names the size and rate the start set.
        EXPECT_EQ(f.recordFrame, i) << i;
        EXPECT_EQ(f.recordWidth, 640u) << i;
        EXPECT_EQ(f.recordHeight, 480u) << i;
        EXPECT_EQ(f.recordRate, 6400u) << i;
        EXPECT_EQ(f.recordSensorId, 0x356u) << i << ": the sensor the block set-ups key on";
        // The group's tag: its frame counter, one up a frame, unsynchronised
        // (no group count, bit 31 clear).
        EXPECT_NE(f.syncWord, 0u) << i;
        EXPECT_EQ(f.syncWord, s.seen[0].syncWord + i) << i;
        EXPECT_EQ(f.syncWord >> 24, 0u) << i;
        // The record, filled before its frame's rising sync, carries that
        // sync's tag too: the frame history pairs by it.
        EXPECT_EQ(f.recordSyncTag, f.syncWord) << i;
        // A camera alone drives itself; its channel streams.
        EXPECT_EQ(f.recordMaster, 1) << i;
        EXPECT_TRUE(f.recordStreaming & 1u << kChannel) << i;
        // The sensor's 10-bit ramp at 14 bits, the frame's number first.
        EXPECT_EQ(f.pixel0, i << 4) << i;
        EXPECT_EQ(f.pixel1, 1u << 4);
        EXPECT_EQ(f.pixel639, 639u << 4);
        EXPECT_EQ(f.rawPayload, kRawBytes) << i;  // its 480 lines at the stride, written
    }
    if (s.seen.size() >= 2) {
        EXPECT_NE(s.seen[0].entries[0], s.seen[1].entries[0]);  // the next buffer of the pool
    }
    // Nothing is kept after the stop.
    EXPECT_EQ(s.rawFree, 3u);
    EXPECT_EQ(s.metaFree, 8u);
    EXPECT_EQ(s.hostFree, 4u);
}

// The debug control's bits 4-7 (property 0x500): from then on every frame
// gives its buffers back unarmed, as with no output. Nothing more is
// written or sent, and every buffer is back after the stop.
TEST(CaptureFrames, DebugControlReleasesEveryFrameUnarmed) {
    Rig c;
    uint32_t writtenAtSwitch = 0;
    const Stream s = RunFrames(c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1, [&](CImageCaptureCoreRidez* ic) {
        ic->PropertyWrite(kChannel, 0x500, 0x10);
        writtenAtSwitch = c.board.sifs().frames_written(0);
        return static_cast<uint32_t>(ic->FramesSent());
    });
    ASSERT_GE(s.midwayAnswer, 2u);
    // A frame armed before the switch still completes; none after it.
    EXPECT_LE(s.written, writtenAtSwitch + 1);
    EXPECT_LE(s.sent, s.midwayAnswer + 1);
    EXPECT_EQ(s.faults, 0u);
    EXPECT_EQ(s.rawFree, 3u);
    EXPECT_EQ(s.metaFree, 8u);
    EXPECT_EQ(s.hostFree, 4u);
}

// Each armed frame goes to statistics and the AF engine first: consumers
// that acknowledge on the frame handshake cost no wait.
TEST(CaptureFrames, StatisticsAndAfEngineAcknowledgedOnTheHandshakeCostNoWait) {
    Rig c;
    const Stream a = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kAckingStats);
    EXPECT_GE(a.acks, 6u);
    EXPECT_EQ(a.statsTimeouts, 0u);
    EXPECT_GE(a.seen.size(), 3u);
}

// The interface's DMA mode (7) arms and sends its frames as the front
// end's DMA mode (their records say so), but hands none to statistics.
TEST(CaptureFrames, TheInterfacesDmaModeSendsItsFramesWithoutStatistics) {
    Rig c;
    c.mode = static_cast<eStreamingMode>(7);
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kSilentStats);
    EXPECT_TRUE(s.stats.empty());
    EXPECT_EQ(s.statsTimeouts, 0u);
    ASSERT_GE(s.seen.size(), 3u);
    for (const Seen& f : s.seen) EXPECT_EQ(f.recordMode, 1u);
    EXPECT_EQ(s.rawFree, 3u);
    EXPECT_EQ(s.metaFree, 8u);
}

// One that never acknowledges costs 10 ms a frame and gets the message
// again without its buffers.
TEST(CaptureFrames, ASilentStatisticsConsumerGetsAnEmptyRepostAfterItsWait) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kSilentStats);
    ASSERT_GE(s.stats.size(), 6u);
    EXPECT_EQ(s.statsTimeouts * 2, s.stats.size());
    for (size_t i = 0; i < s.stats.size(); ++i) {
        EXPECT_EQ(s.stats[i].code, CImageCaptureCore::kCodeStats);
        EXPECT_EQ(s.stats[i].entries[1] != nullptr, i % 2 == 0) << i;  // the frame's record, then the empty re-post
        // Both semaphores are the one the capture waits on.
        EXPECT_EQ(s.stats[i].extraLength, 40u) << i;
        EXPECT_NE(s.stats[i].armed, 0u) << i;
        EXPECT_EQ(s.stats[i].armed, s.stats[i].skipped) << i;
        EXPECT_NE(s.stats[i].width, 0u) << i;
    }
    EXPECT_GE(s.seen.size(), 3u);  // the frames still go on
    // Statistics are armed only for frames that come: none at the stop's
    // frame end, which a unit would wait out its time-out for.
    EXPECT_EQ(s.stats.size() / 2, s.written);
}

// A consumer that answers after the 10 ms wait: its answer is the frame's
// it came for, not a go. Arming again would take the next frame's record
// early and run its interface twice.
TEST(CaptureFrames, AStatisticsAnswerAfterTheWaitArmsNothing) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 6 * kFrameUs, kLateStats);
    ASSERT_GE(s.statsTimeouts, 3u);
    ASSERT_GE(s.seen.size(), 3u);
    for (size_t i = 1; i < s.seen.size(); ++i) EXPECT_EQ(s.seen[i].recordFrame, s.seen[i - 1].recordFrame + 1) << i;
    // Each frame's record is the one its statistics were handed: a second
    // arm would have dropped it for the next one while the frame ran.
    size_t matched = 0;
    for (const Seen& frame : s.seen)
        for (const Seen& st : s.stats)
            if (st.entries[1] && st.recordFrame == frame.recordFrame) {
                EXPECT_EQ(st.entries[1], frame.entries[1]) << "frame " << frame.recordFrame;
                ++matched;
            }
    EXPECT_EQ(matched, s.seen.size());
    EXPECT_GE(s.seen.size() + 1, s.written);  // the stop's frame may stay
    EXPECT_EQ(s.rawFree, 3u);
    EXPECT_EQ(s.metaFree, 8u);
}

// The front-end pixel output, when asked: its buffer goes with the frame;
// one smaller than the crop's frame is never armed.
// A lens-shading result goes on "ICLSCOut" once, with the next frame
// sent, and rides with every later frame; it goes back at the stop.
TEST(CaptureFrames, ALensShadingResultIsForwardedOnceAndRidesWithTheFrames) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 6, 5 * kFrameUs, kNoStats, 0, true);
    ASSERT_EQ(s.lsc.size(), 1u);
    EXPECT_EQ(s.lsc[0].code, CImageCaptureCore::kCodeLensShading);
    EXPECT_NE(s.lsc[0].entries[0], nullptr);      // the frame's record
    EXPECT_EQ(s.lsc[0].entries[1], s.lscBuffer);  // the result
    EXPECT_GE(s.lscInFrames, 2u);
    EXPECT_EQ(s.lscFree, 2u);
}

// An answer without a record (the filter had none free) sends the held
// result out again with the next frame, so the loop goes on.
TEST(CaptureFrames, AnEmptyLensShadingAnswerForwardsTheHeldResultAgain) {
    Rig c;
    gLscEmptyAnswer = true;
    const Stream s = RunFrames(c, kRawBytes, 6, 6 * kFrameUs, kNoStats, 0, true);
    gLscEmptyAnswer = false;
    ASSERT_EQ(s.lsc.size(), 2u);
    for (const auto& m : s.lsc) EXPECT_EQ(m.entries[1], s.lscBuffer);
    EXPECT_NE(s.lsc[0].entries[0], s.lsc[1].entries[0]);  // each with its own frame's record
    EXPECT_EQ(s.lscFree, 2u);
}

TEST(CaptureFrames, AFepBufferIsArmedOnlyWhenItHoldsTheCrop) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kNoStats, kRawBytes);
    EXPECT_TRUE(s.fepEnabled);
    EXPECT_EQ(s.fepFrames, s.seen.size());
    EXPECT_GE(s.seen.size(), 3u);
    EXPECT_EQ(s.fepWritten, s.seen.size() + 1);  // the stop's frame too
    EXPECT_EQ(s.faults, 0u);
    for (size_t i = 0; i < s.seen.size(); ++i) {
        EXPECT_EQ(s.seen[i].fepPixel0, i << 4) << i;
        EXPECT_EQ(s.seen[i].fepPixel1, 1u << 4) << i;
    }
}

// A frame that asks for image registration (mode 2) goes on "IC2NCC" too,
// once, at its end: its record, no second entry, the front end's frame it
// went to the back end with and no host section; step 0 and the filter's
// own resize asked; the record names half the frame (640 x 480 unbinned),
// the temporal-filter frame and the front end's frame as its DMA wrote
// it (packed RAW14, the written stride). Without a front-end frame the frame's
// registration is dropped with its line and its record asks for none;
// motion sensors only (mode 1) and no registration send nothing here.
// A frame whose secondary-processing request (the registration mode, 1)
// names the vision resize goes to it before the interface's go, without
// property 0x5C0: code 3 with its record, host record and raw buffer; while
// the temporal filter runs its record asks the vision resize for the
// temporal filter's registration picture (1). Fusion (mode 2) and none send
// nothing there.
TEST(CaptureFrames, AFrameRequestingTheVisionResizeGoesToIt) {
    struct Case {
        const char* what;
        uint32_t mode;
        bool tf, sent;
        uint8_t kind;
    } cases[] = {
        {"vision resize, temporal filter", 1, true, true, 1},
        {"vision resize alone", 1, false, true, 0},
        {"fusion", 2, true, false, 0},
        {"none", 0, true, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig c;
        static Case now;
        now = k;
        gVisionBound = true;
        gBeforeStart = [](CImageCaptureCoreRidez* ic) {
            ic->TFEnable(kChannel, now.tf);
            return ic->RegistrationEnable(kChannel, now.mode, 0);
        };
        const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kNoStats, kRawBytes);
        gBeforeStart = {};
        gVisionBound = false;
        ASSERT_GE(s.seen.size(), 3u);
        if (!k.sent) {
            EXPECT_TRUE(s.vision.empty());
            continue;
        }
        ASSERT_GE(s.vision.size(), s.seen.size());
        for (const NccSeen& v : s.vision) {
            EXPECT_EQ(v.count, 3u);
            EXPECT_EQ(v.extraLength, 8u);
            EXPECT_EQ(v.step, CImageCaptureCore::kCodeVisionResize);  // the code's low word
            EXPECT_NE(v.entries[0], nullptr);
            EXPECT_NE(v.entries[2], nullptr);
            EXPECT_EQ(v.mode, 1u);
            EXPECT_EQ(v.registrationKind, k.kind);
        }
    }
}

TEST(CaptureFrames, AFrameAskingForImageRegistrationGoesToTheRegistrationFilter) {
    struct Case {
        const char* what;
        uint32_t mode;
        unsigned long fep;
        bool sent;
        uint32_t recordMode;
    } cases[] = {
        {"image", 2, kRawBytes, true, 2},
        {"image without a front-end frame", 2, 0, false, 0},
        {"motion sensors only", 1, kRawBytes, false, 1},
        {"none", 0, kRawBytes, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig c;
        static uint32_t mode;
        mode = k.mode;
        gNccBound = true;
        gBeforeStart = [](CImageCaptureCoreRidez* ic) {
            ic->DbgLevelSet(kDbgLevelWarning);
            ic->TFEnable(kChannel, true);
            return ic->RegistrationEnable(kChannel, mode, 0);
        };
        const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kNoStats, k.fep);
        gBeforeStart = {};
        gNccBound = false;
        ASSERT_GE(s.seen.size(), 3u);
        for (const Seen& f : s.seen) EXPECT_EQ(f.recordRegistration, k.recordMode);
        EXPECT_EQ(Camera::count("Drop registration pFEPDmaFrame is NULL"), k.fep ? 0u : s.seen.size());
        if (!k.sent) {
            EXPECT_TRUE(s.ncc.empty());
            continue;
        }
        ASSERT_EQ(s.ncc.size(), s.seen.size());
        for (size_t i = 0; i < s.ncc.size(); ++i) {
            const NccSeen& n = s.ncc[i];
            EXPECT_EQ(n.count, 4u);
            EXPECT_EQ(n.extraLength, 8u);
            EXPECT_EQ(n.step, 0u);
            EXPECT_EQ(n.source, 1u);
            EXPECT_EQ(n.entries[0], s.seen[i].entries[1]) << i;
            EXPECT_EQ(n.entries[1], nullptr);
            EXPECT_EQ(n.entries[2], s.seen[i].entries[10]) << i;
            EXPECT_NE(n.entries[2], nullptr);
            EXPECT_EQ(n.entries[3], nullptr);
            EXPECT_EQ(n.mode, 2u);
            EXPECT_EQ(n.tfFrame, 1u);
            EXPECT_EQ(n.width, 320u);
            EXPECT_EQ(n.height, 240u);
            EXPECT_EQ(n.pixelFormat, 3u);
            EXPECT_EQ(n.pixelPacking, 0u);
            EXPECT_EQ(n.fepStride, s.fepWrite.stride);
        }
        EXPECT_EQ(s.fepWrite.format, 3u);
        EXPECT_FALSE(s.fepWrite.unpacked);
        EXPECT_EQ(s.fepWrite.stride, 1152u);  // 640 pixels in 1120 bytes, in 64-byte steps
        EXPECT_EQ(s.metaFree, 8u);            // every record back from both
    }
}

TEST(CaptureFrames, AFepBufferSmallerThanTheCropIsNeverArmed) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kNoStats, kRawBytes - 64);
    EXPECT_FALSE(s.fepEnabled);
    EXPECT_EQ(s.fepFrames, 0u);
    EXPECT_EQ(s.fepWritten, 0u);
    EXPECT_GE(s.seen.size(), 3u);  // the raw output still goes
    EXPECT_GE(Camera::count("FEPBufSz 552896 ReqSz 552960"), 2u);
}

// With the tuning service the channel takes its probe row's tuning (the
// stand-in rows take IMX503's: configuration 0 bins by 2 both ways), so
// the pixel path writes the crop binned: half a frame's buffer holds it
// and is armed, the path writes 320 x 240, and each record and host
// metadata names the binning.
TEST(CaptureFrames, TheTuningsBinningHalvesThePixelPathsFrame) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs, kNoStats, kRawBytes / 2, false, 1, {}, nullptr, true);
    EXPECT_TRUE(s.fepEnabled);
    ASSERT_GE(s.seen.size(), 3u);
    EXPECT_EQ(s.fepFrames, s.seen.size());
    EXPECT_EQ(s.faults, 0u);
    EXPECT_EQ(s.fepWrite.width, 320u);
    EXPECT_EQ(s.fepWrite.height, 240u);
    EXPECT_EQ(s.fepWritten, s.seen.size() + 1);  // the stop's frame too
    for (const Seen& f : s.seen) {
        EXPECT_EQ(f.recordBinned[0], 1u);
        EXPECT_EQ(f.recordBinned[1], 1u);
        EXPECT_EQ(f.binningMode, 1u);  // the host metadata names the shift
    }
    EXPECT_EQ(Camera::count("FEPBufSz"), 0u);
}

// The DMA chain from the pixel path to the statistics unit: up in the DMA
// streaming mode (automatic), kept by a second set-up;
// the always-on mode takes a fresh chain each call, giving the last one
// back first (nine calls still find a slot of the eight); any other mode
// takes it down.
TEST(CaptureFrames, TheDmaChainFollowsItsMode) {
    Rig c;
    struct Seen {
        int32_t atStart, again, alwaysOn, off;
        uint32_t active;
    } got{-9, -9, -9, -9, 9};
    RunFrames(c, kRawBytes, 4, 3 * kFrameUs, kNoStats, 0, false, 1, [&](CImageCaptureCoreRidez* ic) {
        // The chain needs the resource manager's units, which this rig
        // has not: the start took none.
        const int32_t without = ic->DmaChainId();
        auto* rm = new CIspRTResourceManagerRidez("MSCResourceMgr", nullptr);
        ic->DMAChainSetup();
        got.atStart = without == -1 ? ic->DmaChainId() : -2;
        got.active = ic->DmaChainActive();
        ic->DMAChainSetup();
        got.again = ic->DmaChainId() == got.atStart ? 1 : 0;
        ic->DmaChainModeSet(1);
        for (int i = 0; i < 9; ++i) ic->DMAChainSetup();
        got.alwaysOn = ic->DmaChainId();
        ic->DmaChainModeSet(0);
        ic->DMAChainSetup();
        got.off = ic->DmaChainId();
        ic->DmaChainModeSet(-1);
        delete rm;
        return 0u;
    });
    EXPECT_GE(got.atStart, 0);
    EXPECT_EQ(got.active, 1u);
    EXPECT_EQ(got.again, 1);
    EXPECT_GE(got.alwaysOn, 0);
    EXPECT_EQ(got.off, -1);
    EXPECT_EQ(Camera::count("All chain configs in use"), 0u);
}

// With a statistics interval of 2 only the even frames go to statistics.
TEST(CaptureFrames, AStatisticsIntervalOfTwoSendsOnlyEvenFrames) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 6, 6 * kFrameUs, kSilentStats, 0, false, 2);
    ASSERT_GE(s.seen.size(), 4u);
    // Each even frame once with its buffers, once again without.
    EXPECT_EQ(s.stats.size(), 2 * ((s.seen.size() + 2) / 2));
    for (size_t i = 0; i + 1 < s.stats.size(); i += 2) {
        ASSERT_NE(s.stats[i].entries[1], nullptr);
        EXPECT_EQ(s.stats[i].recordFrame % 2, 0u) << i;
    }
}

// Never armed, and said at any debug level (the host hears of the frame
// going without its raw output).
TEST(CaptureFrames, ARawBufferSmallerThanItsRegionIsNeverArmed) {
    Rig c;
    gBeforeStart = [](CImageCaptureCoreRidez* ic) {
        ic->DbgLevelSet(0);
        return 0u;
    };
    const Stream s = RunFrames(c, kRawBytes - kStride, 4, 3 * kFrameUs);
    gBeforeStart = {};
    EXPECT_EQ(s.written, 0u);
    EXPECT_EQ(s.faults, 0u);
    EXPECT_TRUE(s.seen.empty());
    EXPECT_GE(Camera::count("Buffer too small 551808 < 552928"), 2u);
    EXPECT_EQ(s.rawFree, 3u);
}

// A go issued while a frame is being read out (a late arm) costs that
// frame's successor only: the stream is armed and goes on afterwards.
TEST(CaptureFrames, ALateArmCostsOneFrameAndTheStreamGoesOn) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 10 * kFrameUs, kNoStats, 0, false, 1, [](CImageCaptureCoreRidez* ic) {
        for (int i = 0; i < 100 && ic->FrameState() != kFrameReadout; ++i) ZIV_scheduler_pause(500);
        ic->SensorInterfaceGo(0);
        return ic->FramesSent();
    });
    EXPECT_EQ(Camera::count("sensor already armed previously, missed arm possible!!"), 1u);
    EXPECT_EQ(Camera::count("Frame done timeout!"), 0u);
    // Frames go on after it, in order, with one frame number missing.
    EXPECT_GE(s.sent, s.midwayAnswer + 3);
    ASSERT_GE(s.seen.size(), 8u);
    EXPECT_EQ(s.sent, s.seen.size());
    uint32_t gaps = 0;
    for (size_t i = 1; i < s.seen.size(); ++i) {
        EXPECT_GT(s.seen[i].hostFrame, s.seen[i - 1].hostFrame) << i;
        gaps += s.seen[i].hostFrame - s.seen[i - 1].hostFrame - 1;
    }
    EXPECT_EQ(gaps, 1u);
    EXPECT_EQ(s.faults, 0u);
    EXPECT_EQ(s.rawFree, 3u);
    EXPECT_EQ(s.hostFree, 4u);
}

// A manual exposure while streaming: 10 ms (500 lines of 20 us) at gain 2x
// reach the sensor at two rising syncs and take effect in one frame; from
// then on every frame's exposure section names what the sensor applied.
TEST(CaptureFrames, AManualExposureReachesTheSensorAndEachFrameNamesWhatItApplied) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1, [](CImageCaptureCoreRidez* ic) {
        return ic->ManualExposureGainSet(kChannel, 10000, 0x200, 0x100, 0x100, 0, 7, false);
    });
    EXPECT_EQ(s.midwayAnswer, 0u);
    const sim::SensorLatch& sensor = c.board.sensor_latch();
    EXPECT_EQ(sensor.bursts_across_latch(), 0u);
    int64_t exposed = -1, gained = -1;
    for (const sim::SensorLatch::Applied& a : sensor.frames()) {
        if (exposed < 0 && a.exposure_lines == 500) exposed = a.frame;
        if (gained < 0 && a.analog_gain == 0x200) gained = a.frame;
    }
    ASSERT_GE(exposed, 0);
    EXPECT_EQ(exposed, gained);
    uint32_t named = 0;
    for (const Seen& f : s.seen) {
        if (f.hostFrame < exposed) continue;
        const sim::SensorLatch::Applied* applied = nullptr;
        for (const sim::SensorLatch::Applied& a : sensor.frames())
            if (a.frame == f.hostFrame) applied = &a;
        ASSERT_NE(applied, nullptr) << f.hostFrame;
        EXPECT_EQ(f.exposureUs, applied->exposure_lines * sensor.line_us()) << f.hostFrame;
        EXPECT_EQ(f.gain, applied->analog_gain) << f.hostFrame;
        ++named;
    }
    EXPECT_GE(named, 2u);
}

// A manual exposure sent before the stream: its exposure and its gain
// both reach the sensor for the first frames, and each frame names them,
// its record too, with the effective digital gain (the sensor's through
// the ISP's) that the statistics and tuning read.
TEST(CaptureFrames, AManualExposureBeforeTheStreamStartsItWithItsGain) {
    Rig c;
    gBeforeStart = [](CImageCaptureCoreRidez* ic) {
        return ic->ManualExposureGainSet(kChannel, 10000, 0x200, 0x100, 0x100, 0, 7, false);
    };
    const Stream s = RunFrames(c, kRawBytes, 4, 5 * kFrameUs);
    gBeforeStart = {};
    EXPECT_EQ(s.midwayAnswer, 0u);
    const sim::SensorLatch& sensor = c.board.sensor_latch();
    ASSERT_GE(sensor.frames().size(), 3u);
    for (const sim::SensorLatch::Applied& a : sensor.frames()) {
        EXPECT_EQ(a.exposure_lines, 500u) << a.frame;
        EXPECT_EQ(a.analog_gain, 0x200u) << a.frame;
    }
    ASSERT_GE(s.seen.size(), 2u);
    for (const Seen& f : s.seen) {
        EXPECT_EQ(f.exposureUs, 10000u) << f.hostFrame;
        EXPECT_EQ(f.gain, 0x200u) << f.hostFrame;
        EXPECT_EQ(f.recordExposureUs, 10000u) << f.hostFrame;
        EXPECT_EQ(f.recordGains[0], 0x200u) << f.hostFrame;
        EXPECT_EQ(f.recordGains[1], 0x100u) << f.hostFrame;
        EXPECT_EQ(f.recordGains[2], 0x100u) << f.hostFrame;
        EXPECT_EQ(f.recordGains[3], 0x100u) << f.hostFrame;
        EXPECT_EQ(f.recordHdrRatio, 0x100u) << f.hostFrame;  // not an HDR configuration
    }
}

// A receiver error during a frame is named by that frame's host metadata,
// and the next frame starts clean.
TEST(CaptureFrames, AFramesErrorFlagsAreInItsMetadataWhenItGoes) {
    Rig c;
    const auto inject = [](CImageCaptureCoreRidez* ic) {
        ZIV_scheduler_pause(kFrameUs / 2);  // inside a frame, after its rising sync
        return static_cast<uint32_t>(ic->SpecialFn(0, 0x18385879, 0, 0));
    };
    const Stream s = RunFrames(c, kRawBytes, 4, 6 * kFrameUs, kNoStats, 0, false, 1, inject);
    uint32_t flagged = 0;
    size_t first = s.seen.size();
    for (size_t i = 0; i < s.seen.size(); ++i)
        if (s.seen[i].errors & 0x101) {
            ++flagged;
            if (first == s.seen.size()) first = i;
        }
    EXPECT_EQ(flagged, 1u);
    ASSERT_LT(first, s.seen.size());
    EXPECT_EQ(s.seen[first].errors, 0x101u);
}

// A receiver error inside a frame's readout, after its rising sync wrote
// the capture section, reaches the host metadata the frame goes with even
// when its consumer takes the frame the moment it is posted.
TEST(CaptureFrames, AnErrorInTheReadoutIsInTheFramesMetadataForAConsumerThatRunsFirst) {
    Rig c;
    const auto inject = [](CImageCaptureCoreRidez* ic) {
        const uint32_t sent = ic->FramesSent();
        while (ic->FramesSent() == sent) ZIV_scheduler_pause(500);
        // The next rising sync comes 30 ms after a frame end, the frame
        // ends 10 ms after its sync: 35 ms on lies inside its readout.
        ZIV_scheduler_pause(35000);
        return static_cast<uint32_t>(ic->SpecialFn(0, 0x18385879, 0, 0));
    };
    gConsumerFirst = true;
    const Stream s = RunFrames(c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1, inject);
    gConsumerFirst = false;
    uint32_t flagged = 0;
    for (const Seen& f : s.seen) flagged += (f.errors & 0x101) == 0x101;
    EXPECT_GE(s.seen.size(), 6u);
    EXPECT_EQ(flagged, 1u);
}

// With an AF device the lens controller gets the focus start at the
// capture's start, then each frame's timing before the frame goes on, and
// every buffer comes back.
TEST(CaptureFrames, TheLensControllerGetsTheFocusStartAndEachFramesTiming) {
    Rig c;
    std::vector<Seen> lens;
    const Stream s = RunFrames(c, kRawBytes, 4, 5 * kFrameUs, kNoStats, 0, false, 1, {}, &lens);
    ASSERT_GE(lens.size(), 4u);
    EXPECT_EQ(lens[0].code, 6u);  // the focus start: the in-flight record alone
    EXPECT_NE(lens[0].entries[0], nullptr);
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(lens[0].entries[i], nullptr) << i;
    size_t valid = 0;
    for (size_t i = 1; i < lens.size(); ++i) {
        EXPECT_EQ(lens[i].code, 6u);
        EXPECT_NE(lens[i].entries[0], nullptr) << i;
        EXPECT_NE(lens[i].entries[2], nullptr) << i;  // with its host metadata
        valid += lens[i].entries[1] != nullptr;
    }
    // The frame that ends the stop still tells its timing; the back end no
    // longer takes it.
    EXPECT_EQ(valid, s.seen.size() + 1);
    EXPECT_EQ(Camera::count("Bad time range!"), 0u);
    EXPECT_EQ(s.metaFree, 8u);
    EXPECT_EQ(s.hostFree, 4u);
}

// The capture drives the channel's actuator itself (no lens controller
// takes it): an AF result on its input 1 moves the lens (one command: this
// rig has no machine registry, and so no stop road that parks), the
// request completes once the move's frames passed, and the frames report
// the new position.
TEST(CaptureFrames, TheCapturesOwnFocusMachineMovesTheLensAsTheAfResultAsks) {
    Rig c;
    std::vector<Seen> lens;
    FakeFocus::moves.clear();
    const Stream s = RunFrames(
        c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1,
        [&](CImageCaptureCoreRidez* ic) {
            af::sAFMetaData r = {};
            r.status = 1;
            r.counter = 1;
            r.lensPosition = 120;
            r.manualRequestId = 5;
            {
                AfRecordPin pin(ic);
                pin.Post(&r, sizeof r);
                ZIV_scheduler_pause(3 * kFrameUs);
            }
            const CCaptureFocus* f = ic->FocusMove();
            return f && f->CompletedRequestId() == 5 && f->EntriesFree() == CCaptureFocus::kEntries
                       ? uint32_t{f->Frame().lensPosition}
                       : 0xFFFFu;
        },
        &lens);
    EXPECT_EQ(s.midwayAnswer, 120u);
    ASSERT_FALSE(FakeFocus::moves.empty());
    EXPECT_EQ(FakeFocus::moves, std::vector<uint16_t>{120});
    EXPECT_GE(s.seen.size(), 6u);
}

// The focus filter's AF record on input 1 gives the frames after it its
// pyramid windows (a negative coordinate as 0) and its layout: the face
// flag and the covering flag become the face and tap windows' flags; a
// record too short for them is not read.
TEST(CaptureFrames, TheFocusFiltersWindowsRideWithTheFramesAfterIt) {
    Rig c;
    std::vector<Seen> seen;
    RunFrames(
        c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1,
        [&](CImageCaptureCoreRidez* ic) {
            std::vector<uint8_t> r(sizeof(af::sAFMetaData));
            const int16_t window15[4] = {-5, 500, 400, 300}, layout[3] = {0, 0, 1};
            for (unsigned a = 0; a < 4; ++a) memcpy(r.data() + 944 + 32 * a + 30, &window15[a], 2);
            memcpy(r.data() + 1072, layout, sizeof layout);
            AfRecordPin pin(ic);
            pin.Post(r.data(), r.size());
            ZIV_scheduler_pause(kFrameUs);
            // A record one byte too short for the layout flags changes nothing.
            std::vector<uint8_t> shortRecord(1077, 0);
            const uint16_t face = 1;
            memcpy(shortRecord.data() + 1074, &face, 2);
            pin.Post(shortRecord.data(), shortRecord.size());
            ZIV_scheduler_pause(2 * kFrameUs);
            return 0u;
        },
        &seen);
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen.front().focusLayout[2], 0);
    const Seen& last = seen.back();
    EXPECT_EQ(std::vector<uint16_t>(last.focusWindow15, last.focusWindow15 + 4),
              (std::vector<uint16_t>{0, 500, 400, 300}));
    EXPECT_EQ(std::vector<uint16_t>(last.focusLayout, last.focusLayout + 3), (std::vector<uint16_t>{1, 0, 1}));
}

// A host's move (command 10) goes the same way: its request is the one
// the frames report, completed once the move's frames passed; a second to
// where the lens already is completes at once and moves nothing.
TEST(CaptureFrames, AHostsFocusMoveCompletesItsRequest) {
    Rig c;
    std::vector<Seen> lens;
    FakeFocus::moves.clear();
    const Stream s = RunFrames(
        c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1,
        [&](CImageCaptureCoreRidez* ic) {
            if (ic->FocusPositionSet(kChannel, 0x31, 90, false) != 0) return 1u;
            ZIV_scheduler_pause(3 * kFrameUs);
            const CCaptureFocus* f = ic->FocusMove();
            if (!f || f->CompletedRequestId() != 0x31 || f->Frame().lensPosition != 90) return 2u;
            if (ic->FocusPositionSet(kChannel, 0x32, 90, false) != 0) return 3u;
            return f->CompletedRequestId() == 0x32 && f->EntriesFree() == CCaptureFocus::kEntries ? 0u : 4u;
        },
        &lens);
    EXPECT_EQ(s.midwayAnswer, 0u);
    EXPECT_EQ(FakeFocus::moves, std::vector<uint16_t>{90});
}

// An exposure result lit by the projector (strobe type 3): the frames it
// applies to name the strobe in their records, those before it none.
TEST(CaptureFrames, AStrobeResultsFramesNameTheirStrobe) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1, [&](CImageCaptureCoreRidez* ic) {
        const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AE", nullptr, 1, 1, &size, &a, &z);
        sAEMetaData r{};
        r.updateFlags = CICExposurePath::kFlagExposure | CICExposurePath::kFlagStrobe;
        r.exposure = 0x40000;
        r.analogGain = r.ispGain = r.digitalGain = 256;
        const uint32_t type = 3;
        memcpy(r.strobe, &type, 4);
        CBuffer* b = pool.Get(0);
        if (!b) return 1u;
        memcpy(b->BlockAddress(0), &r, sizeof r);
        CPipe in("AE2IC", nullptr, 2);
        ic->BindInput(0, 0, 0, &in);
        CBuffer* list[1] = {b};
        ruzMsg m;
        m.SetBuffers(0, 1, list, 0, nullptr);
        in.Post(&m, 0);
        ZIV_scheduler_pause(4 * kFrameUs);
        ic->BindInput(0, 0, 0, nullptr);
        b->Release(false, false);  // the filter gave back its reference
        return pool.BufferInPoolGet() == 1 ? 0u : 2u;
    });
    EXPECT_EQ(s.midwayAnswer, 0u);
    ASSERT_GE(s.seen.size(), 6u);
    EXPECT_EQ(s.seen.front().recordStrobeType, 0u);
    EXPECT_EQ(s.seen.back().recordStrobeType, 3u);
}

TEST(CaptureFrames, AFrameWithoutHostMetadataIsDropped) {
    Rig c;
    const Stream s = RunFrames(c, kRawBytes, 0, 3 * kFrameUs);
    EXPECT_TRUE(s.seen.empty());
    EXPECT_GE(s.written, 2u);
    EXPECT_GE(s.dropped, 2u);
    EXPECT_EQ(s.rawFree, 3u);
}

// A section turned on past the host buffers' size: the frames still go,
// their headers naming no section (the host's bytes are no offsets), with
// one line for the size.
TEST(CaptureFrames, HostMetadataTooSmallForTheSectionsNamesNone) {
    Rig c;
    gBeforeStart = [](CImageCaptureCoreRidez* ic) {
        return static_cast<int>(ic->PropertyWrite(kChannel, 0x502, hostmeta::kSectionSlaves));
    };
    const Stream s = RunFrames(c, kRawBytes, 4, 4 * kFrameUs);
    gBeforeStart = {};
    ASSERT_GE(s.seen.size(), 2u);
    for (const Seen& f : s.seen) {
        EXPECT_EQ(f.hostCount, 0u);
        EXPECT_EQ(f.hostFirst, 0u);
    }
    EXPECT_EQ(Camera::count("host metadata buffer of 17344 bytes, the sections need 18668: none written\n"), 1u);
}

TEST(CaptureFrames, AFrameRecordPoolTooSmallForARecordIsRefused) {
    Rig c;
    int small = 0, big = -1;
    c.run([&] {
        const unsigned long tiny = 13031, fit = 13032, a = 64, z = 0;
        CBufferPoolStatic p1("Tiny", nullptr, 1, 1, &tiny, &a, &z);
        CBufferPoolStatic p2("Fit", nullptr, 1, 1, &fit, &a, &z);
        CImageCaptureCoreRidez ic("IC", nullptr, 60, 4, nullptr, false);
        small = ic.BufferPool(CImageCaptureCore::kPoolMeta, &p1);
        big = ic.BufferPool(CImageCaptureCore::kPoolMeta, &p2);
        ic.BufferPool(CImageCaptureCore::kPoolMeta, nullptr);
    });
    EXPECT_EQ(small, -1);
    EXPECT_EQ(big, 0);
}

// A zoom while streaming: the record reaches the filter at once, the next
// rising sync applies it and the first frame armed after that takes it.
// Frames before it are whole; from it on each raw buffer holds the crop
// (the ramp (x + y) from the crop's origin) and each frame's record and
// capture section name the crop, its readout region and the zoom; the
// record also carries the first back end's crop and the front end's
// output it lies in (the whole frame before the zoom).
TEST(CaptureFrames, AZoomTakesEffectOnTheNextArmedFrameAndEachFrameNamesItsWindow) {
    Rig c;
    uint8_t z[CImageCaptureCore::kZoomParamBytes] = {};
    const CImageCaptureCore::sWindowRect region = {64, 32, 320, 240}, raw = {0, 0, 320, 240};
    const CImageCaptureCore::sWindowRect frontEnd = {0, 0, 320, 240}, backEnd = {8, 4, 100, 60};
    const CImageCaptureCore::sWindowSize frontOut = {160, 120};
    const uint32_t sequence = 5;
    z[0] = z[1] = z[2] = z[3] = 1;
    memcpy(z + 12, &region, sizeof region);
    memcpy(z + 28, &raw, sizeof raw);
    memcpy(z + 44, &frontEnd, sizeof frontEnd);
    memcpy(z + 60, &frontOut, sizeof frontOut);
    memcpy(z + 68, &backEnd, sizeof backEnd);
    memcpy(z + 300, &sequence, sizeof sequence);
    const Stream s = RunFrames(c, kRawBytes, 4, 8 * kFrameUs, kNoStats, 0, false, 1, [&](CImageCaptureCoreRidez* ic) {
        return ic->ZoomUpdate(kChannel, reinterpret_cast<sZoomParam*>(z));
    });
    EXPECT_EQ(s.midwayAnswer, 0u);
    ASSERT_GE(s.seen.size(), 6u);
    size_t first = s.seen.size();
    for (size_t i = 0; i < s.seen.size() && first == s.seen.size(); ++i)
        if (s.seen[i].zoomSequence == sequence) first = i;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first + 1, s.seen.size());
    for (size_t i = 0; i < s.seen.size(); ++i) {
        const Seen& f = s.seen[i];
        const bool zoomed = i >= first;
        // The stream's first frame takes the start's windows.
        EXPECT_EQ(f.zoomChanged, i == first || i == 0 ? 1u : 0u) << i;
        EXPECT_EQ(f.recordWidth, zoomed ? 320u : 640u) << i;
        EXPECT_EQ(f.recordHeight, zoomed ? 240u : 480u) << i;
        EXPECT_EQ(f.recordCrop[0], zoomed ? 64u : 0u) << i;
        EXPECT_EQ(f.recordCrop[1], zoomed ? 32u : 0u) << i;
        EXPECT_EQ(f.recordRegion[2], zoomed ? 320u : 640u) << i;
        EXPECT_EQ(f.zoomSequence, zoomed ? 5u : 0u) << i;
        const uint16_t crop[4] = {8, 4, 100, 60}, whole[4] = {0, 0, 640, 480};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(f.backEndCrop[k], zoomed ? crop[k] : whole[k]) << i << " " << k;
        EXPECT_EQ(f.backEndFrame[0], zoomed ? 160u : 640u) << i;
        EXPECT_EQ(f.backEndFrame[1], zoomed ? 120u : 480u) << i;
        EXPECT_EQ(f.hostCrop[0], zoomed ? 64u : 0u) << i;
        EXPECT_EQ(f.hostCrop[3], zoomed ? 240u : 480u) << i;
        EXPECT_EQ(f.hostRegion[1], zoomed ? 32u : 0u) << i;
        // The ramp at 14 bits: the frame's number only at the frame's origin.
        EXPECT_EQ(f.pixel1, (zoomed ? 64u + 32 + 1 : 1u) << 4) << i;
        if (zoomed) {
            EXPECT_EQ(f.pixel0, (64u + 32) << 4) << i;
        }
    }
    EXPECT_EQ(s.faults, 0u);
}

// A compressed stream arms the raw DMA with its pool's compression
// layout (header and tiles inside the buffer, the parameter); without a
// layout, or with one that reaches past the buffer, nothing is armed and
// every buffer goes back unwritten.
TEST(CaptureFrames, ACompressedStreamIsArmedOnlyWithALayoutInsideItsBuffer) {
    struct Case {
        bool layout;
        uint64_t header, tiles;
        bool armed;
        const char* line;
    };
    // Compressed lines take 128 bytes more: 1248, at a stride of 1280.
    constexpr unsigned long kCmpRaw = 1280 * 480;
    const Case cases[] = {
        {true, 0x40000, 0x30000, true, nullptr},
        {false, 0, 0, false, "compressConfig didn't be initialized"},
        {true, kCmpRaw - 0x1000, 0x2000, false, "Buffer too small"},
    };
    for (const Case& k : cases) {
        Rig c;
        gCompression = {};
        gCompression.on = true;
        gCompression.layout = k.layout;
        gCompression.record.enable = 1;
        gCompression.record.layout[3] = 0x55;
        gCompression.record.layout[4] = k.header;
        gCompression.record.layout[6] = k.tiles;
        const Stream s = RunFrames(c, kCmpRaw, 4, 4 * kFrameUs);
        gCompression = {};
        EXPECT_EQ(s.faults, 0u);
        EXPECT_EQ(s.rawFree, 3u);
        if (!k.armed) {
            EXPECT_EQ(s.written, 0u) << k.line;
            EXPECT_GE(Camera::count(k.line), 1u) << k.line;
            continue;
        }
        ASSERT_GE(s.written, 2u);
        EXPECT_TRUE(s.rawWrite.compressed);
        const uint64_t offset = s.rawWrite.base - s.rawBase;
        EXPECT_EQ(offset % kCmpRaw, 0u);
        EXPECT_EQ(s.rawWrite.header, s.rawWrite.base + k.header);
        EXPECT_EQ(s.rawWrite.tiles, s.rawWrite.base + k.header + k.tiles);
        EXPECT_EQ(s.rawWrite.parameter, 0x55u);
    }
}

// Bytes a raw line takes: packed pixel formats 1-3 in 20, 24, 28 bytes a
// 16 pixels, unpacked two bytes a pixel, compression 128 more for 4000.
TEST(CaptureFrames, RawLinesFollowTheFormatPackingAndCompression) {
    struct Case {
        uint32_t width, format, pack;
        bool compressed;
        uint32_t bytes;
    };
    const Case cases[] = {{4000, 1, 0, false, 5000}, {4000, 1, 0, true, 5128},  {4000, 2, 0, false, 6000},
                          {640, 3, 0, false, 1120},  {4000, 0, 0, false, 4000}, {4000, 1, 1, false, 8000},
                          {17, 1, 0, false, 40}};
    for (const Case& k : cases)
        EXPECT_EQ(CImageCaptureCoreRidez::RawLineBytes(k.width, k.format, k.pack, k.compressed), k.bytes)
            << k.width << " " << k.format;
}

}  // namespace
}  // namespace camtest
