// The AF-engine filter's per-frame set-up: whether the frame gets output,
// the configuration from the sensor's description and the frame's record,
// the SIFR pass-through of the other bank, and what the record learns.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/frame/afe/afe_proc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t k13 = 0x1FFF, k14 = 0x3FFF;
constexpr uint32_t kUnity8 = 256, kUnity12 = 4096;
constexpr uint32_t kNoiseA = 0x40000, kNoiseB = 0x20000, kNoiseGain = 8192;
constexpr uint64_t kFramesPerSecondQ = 30, kOutputRateQ = 960, kUsPerSecond = 1000000;
constexpr uint32_t kExtraModeNoOutput[2] = {2, 3};
constexpr float kDegreesPerRadian = 57.29578f;

// A word of 0 means the gain was not given and becomes 1.0 in the caller's fixed point, 256 or
// 4096.
uint16_t orUnity(uint32_t v, uint32_t unity) { return static_cast<uint16_t>(v ? v : unity); }

// A stabiliser position in micrometres as the engine takes it: x 256,
// halved, within 16 bits.
int16_t OisWord(float um) {
    // 10.5 um gives 1344, and 256 um would give 32768, which is held at 32767. NaN is caught first
    // and the limits come before the cast, because converting an unrepresentable float to an
    // integer is undefined.
    const float v = um * 256.0f / 2.0f;
    if (v != v) return 0;
    return static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : static_cast<int32_t>(v));
}

}  // namespace

// The result indexes the sensor's focusDistance models; -1 tells FocusDistance to give 0. Run
// modes not named here, 0, 2 and 4 among them, take model 0.
int CAFEProc::FocusModelFor(uint32_t runMode) {
    if (runMode == 6 || runMode == 7) return 2;
    if (runMode == 1) return 1;
    if (runMode == 3 || runMode == 5 || runMode == 8) return -1;
    return 0;
}

uint16_t CAFEProc::FocusDistance(const PDAF::Sensor& sensor, uint32_t runMode, float gz, int16_t z) {
    const int model = FocusModelFor(runMode);
    if (model < 0 || !sensor.descr) return 0;
    // A component outside [-1, 1] (noise on a unit vector) is the nearest end.
    const float c = gz != gz ? 1.0f : gz > 1.0f ? 1.0f : gz < -1.0f ? -1.0f : gz;
    // The z part of the unit gravity vector becomes a tilt in whole degrees: 1 gives 0, 0 gives 90
    // and -1 gives 180. NaN was replaced by 1 above, so it counts as 0 degrees, and acosf never
    // sees a value outside its domain.
    const auto angle = static_cast<int16_t>(lroundf(acosf(c) * kDegreesPerRadian));
    return static_cast<uint16_t>(sensor.descr->focusDistance[model].PositionToDistance(angle, z));
}

uint64_t CAFEProc::FrameTimeUs(uint64_t ticks) {
    const uint64_t hz = CConfigDrv::tick_per_sec;
    if (!hz) return 0;
    // Whole seconds and the remaining ticks are converted apart, since ticks times 1000000 could
    // overflow 64 bits on a large counter. At 24000000 ticks a second, 36000000 ticks give 1000000
    // + 500000 us.
    return ticks / hz * kUsPerSecond + ticks % hz * kUsPerSecond / hz;
}

// At most thirty frames a second reach pool 0, rounded to the nearest frame.
bool CAFEProc::OutputDue(uint64_t last, uint64_t t) {
    // A last time of 0 means no output since the start. A last time after t would make the
    // unsigned difference wrap, so that frame is simply due.
    if (last == 0 || last > t) return true;
    // The gap is rounded to 1/960 s steps and 32 of them are needed. 33333 us rounds to 32 and
    // passes, 16667 us rounds to 16 and does not; the limit lies at 32813 us, which leaves some
    // room for jitter around 33.3 ms.
    return kFramesPerSecondQ * (((t - last) * kOutputRateQ + kUsPerSecond / 2) / kUsPerSecond) >= kOutputRateQ;
}

// Needs a task whose Fill succeeded, as the record is used unchecked. The output buffer is chosen
// first because the parameters depend on having one; the SIFR change must come after SetParams and
// before Setup, and the record is written last from the words as programmed.
void CAFEProc::Prepare(sTask& task) {
    sMetaData& m = *task.meta;
    sAFEMetaData& afe = m.afe;
    memset(&afe, 0, sizeof afe);
    const uint8_t p = m.afeOutputPool;
    CBufferPool* pool = p < Pools() ? Pool(p) : nullptr;
    bool wanted = pool && mSensor.descr && mSensor.binX == 1 && mSensor.binY == 1;
    // The rate limit and the extra modes without output concern pool 0 alone. mLastOutputUs moves
    // on when a frame passes the check, before the pool is asked for a buffer.
    if (wanted && p == 0) {
        const uint64_t t = FrameTimeUs(m.timeStamp);
        if (task.extra.mode == kExtraModeNoOutput[0] || task.extra.mode == kExtraModeNoOutput[1]) wanted = false;
        else if (!OutputDue(mLastOutputUs, t)) wanted = false;
        else mLastOutputUs = t;
    }
    task.output = wanted ? pool->Get(0) : nullptr;
    SetParams(task, task.output != nullptr);
    CAFEProcDrvRidez* drv = mDrv[task.extra.bank & 1];
    if (m.sifr) {
        // The other bank passes the first half through; this one takes the
        // second, at half the height.
        __atomic_store_n(&task.skipNextDone, true, __ATOMIC_RELEASE);
        // The frame size is in head[1]: width in bits 0 to 13, height in bits 16 to 28. Shifting
        // by 17 instead of 16 therefore yields half the height, 1500 for 3000 lines. The skip flag
        // is set before the other bank is programmed, so that the first half's completion already
        // finds it.
        const uint64_t size = mParams->head[1] | static_cast<uint64_t>(mParams->head[2]) << 32;
        if (CAFEProcDrvRidez* other = mDrv[(task.extra.bank & 1) ^ 1])
            other->Bypass(static_cast<uint8_t>(mParams->head[0] & 3), static_cast<uint16_t>(size & k14),
                          static_cast<uint16_t>(size >> 17 & 0xFFF));
        for (uint32_t i : {1u, 2u}) {
            const uint32_t w = mParams->head[i];
            // Replaces the height field by its half and keeps the other bits: 0x0BB80FA0, 3000
            // lines of 4000, becomes 0x05DC0FA0.
            mParams->head[i] = (w & ~(k13 << 16)) | (w >> 17 & 0xFFF) << 16;
        }
    }
    // Stays false when the bank has no driver; the output buffer is then given back below and the
    // record names no pool.
    bool dma = false;
    if (drv) drv->Setup(*mParams, task.output, dma, false);
    // Logged once per binding, as Bind clears the flag.
    if (drv && mSensor.descr && !mImagesShown) {
        mImagesShown = true;
        const uint32_t* a = mParams->afe.w;
        CLogger::Print("%s: channel %lu images programmed: PDP %s (T0 centre %#x), FPX %s, FPC %s\n", Name(),
                       static_cast<unsigned long>(mChannel), (mParams->pdp.w[0] & 1) ? "bypassed" : "on",
                       mParams->pdp.w[PDAF::ISP::PDP::kTable0 + 144], (mParams->fpx.w[0] & 1) ? "on" : "off",
                       (mParams->fpc.w[0] >> 1 & 1) ? "on" : "off");
        CLogger::Print("%s: AF engine streams %u, window (%u, %u)-(%u, %u), DMA %u bytes\n", Name(), a[0] & 3,
                       a[1] & k13, a[1] >> 16 & k13, a[2] & k13, a[2] >> 16 & k13, a[PDAF::ISP::AFE::kDmaSize]);
    }
    // The frame's origin on the sensor: the readout origin counts binned pixels, so it is scaled
    // before the window offset is added. Window 8, origin 100 and binning 2 give 208.
    const int32_t ox = mSensor.window.x + m.readoutOrigin[0] * mSensor.binX;
    const int32_t oy = mSensor.window.y + m.readoutOrigin[1] * mSensor.binY;
    const uint32_t cx = mParams->head[3] & k13, cy = mParams->head[5] & k13;
    // For a SIFR frame head[2] has been halved above, so the recorded height is that of one half.
    const uint32_t cw = mParams->head[2] & k14, ch = mParams->head[2] >> 16 & k13;
    const uint32_t* w = mParams->afe.w;
    const uint32_t x0 = w[1] & k13, y0 = w[1] >> 16 & k13, x1 = w[2] & k13, y1 = w[2] >> 16 & k13;
    // Both windows are stored as x, y, width and height, while the registers hold corner points.
    const uint32_t proc[4] = {static_cast<uint32_t>(ox) + cx, static_cast<uint32_t>(oy) + cy, cw - cx, ch - cy};
    const uint32_t win[4] = {static_cast<uint32_t>(ox) + x0, static_cast<uint32_t>(oy) + y0, x1 - x0, y1 - y0};
    memcpy(afe.procWindow, proc, sizeof proc);
    memcpy(afe.dmaWindow, win, sizeof win);
    // Without DMA these fields keep the zeros of the memset above.
    if (dma) {
        afe.dmaFormat = w[0];
        memcpy(afe.dmaLayout, reinterpret_cast<const uint8_t*>(w) + PDAF::ISP::AFE::kDescriptorAt,
               sizeof afe.dmaLayout);
        afe.extended = w[0] >> 6 & 1;
    }
    afe.dmaExpected = dma;
    afe.prepared = 1;
    afe.afeId = kAfeId + (mUnit > 0 ? 1 : 0);
    // No DMA will fill this buffer, and OnDma returns early for such a frame, so the buffer goes
    // back now. The pointer is cleared so that TaskRelease does not release it a second time.
    if (!dma && task.output) {
        task.output->Release(false, false);
        task.output = nullptr;
    }
    afe.outputPool = task.output ? p : sAFEMetaData::kNoPool;
}

bool CAFEProc::SetParams(const sTask& task, bool full) {
    const sMetaData& m = *task.meta;
    const auto format = static_cast<uint8_t>(m.rawFormat >> 24);
    const uint16_t step = orUnity(static_cast<uint32_t>(m.analogGain) * 16, kUnity12);
    // The defaults come first, so that a channel without a sensor description still has parameters
    // to program; the return value tells whether Gen was run for the sensor. An analog gain of 256
    // becomes a step of 4096, or 1.0 with 12 fractional bits.
    mParams->GenDefault(format, task.extra.width, task.extra.height, 0, 0, m.width, m.height, m.blackLevel, step);
    if (!mSensor.descr) return false;
    PDAF::ISP::AFEProc::Input in;
    FillInput(task, full, in);
    mParams->Gen(mSensor, in);
    return true;
}

void CAFEProc::FillInput(const sTask& task, bool full, PDAF::ISP::AFEProc::Input& in) const {
    const sMetaData& m = *task.meta;
    // LensInput can return early and relies on these zeros for the stabiliser position and the
    // focus distance.
    memset(&in, 0, sizeof in);
    in.width = task.extra.width;
    in.height = task.extra.height;
    in.rect = {mSensor.window.x + m.readoutOrigin[0] * mSensor.binX,
               mSensor.window.y + m.readoutOrigin[1] * mSensor.binY, m.width * mSensor.binX, m.height * mSensor.binY};
    in.binX = mSensor.binX;
    in.binY = mSensor.binY;
    in.inputMode = static_cast<uint8_t>(m.rawFormat >> 24);
    in.lux = static_cast<int32_t>(m.lux);
    NoiseInput(in.noise);
    in.gain[0] = orUnity(m.digitalGain, kUnity8);
    in.gain[1] = orUnity(m.sensorDigitalGain, kUnity8);
    // The product of two gains with 8 fractional bits is brought back to 8: 512 and 384, or 2.0
    // and 1.5, give 768, or 3.0. If either is 0 the result is unity.
    in.digitalGain = m.gainFactor && m.ispGain ? (static_cast<uint32_t>(m.gainFactor) * m.ispGain) >> 8 : kUnity8;
    in.black = m.blackLevel;
    in.step = orUnity(static_cast<uint32_t>(m.analogGain) * 16, kUnity12);
    LensInput(m, in);
    in.colourGain[0] = orUnity(m.awbGains[0], kUnity12);
    // The two greens are averaged, 4096 and 4200 to 4148. A sum below 2 would halve to 0 and so
    // takes unity.
    const uint32_t greens = static_cast<uint32_t>(m.awbGains[1]) + m.awbGains[2];
    in.colourGain[1] = static_cast<uint16_t>(greens < 2 ? kUnity12 : greens / 2);
    in.colourGain[2] = orUnity(m.awbGains[3], kUnity12);
    in.pdpSwitches[0] = in.pdpSwitches[1] = in.pdpSwitches[2] = 1;
    in.fpxEnable = 1;
    in.fpxLoadTables = 0;
    in.fpcEnable = 1;
    // The engine and its DMA run only for a frame that got an output buffer.
    in.afeEnable = in.afeDmaEnable = full;
    memcpy(in.frameData, mFrameData, sizeof in.frameData);
    in.pair[0] = mPair[0], in.pair[1] = mPair[1];
}

// The sensor's noise model (A, B, then its conversion gain), each word
// that is 0 taking its default; all defaults without the service.
void CAFEProc::NoiseInput(uint32_t* noise) const {
    const CNoiseModel* nm = CNoiseModel::instance;
    const sNoiseModelSlot* slot =
        nm && mChannel < CNoiseModel::kSlots ? nm->SensorNoiseModelGet(static_cast<uint8_t>(mChannel)) : nullptr;
    // A named object, so that the pointer taken below refers to storage that lives to the end of
    // the function.
    const sSensorNoiseModel none = {};
    const uint32_t* w = (slot ? slot->model[0] : none).words;
    noise[0] = w[2] ? w[2] : kNoiseA;
    noise[1] = w[3] ? w[3] : kNoiseB;
    noise[2] = w[1] ? w[1] : kNoiseGain;
}

// The newest stabiliser position of the channel, and the focus distance
// from gravity and the lens position by the run mode's model: the newest
// focus move's target, else the frame's lens position.
void CAFEProc::LensInput(const sMetaData& m, PDAF::ISP::AFEProc::Input& in) const {
    CLensService* ls = CLensService::instance;
    if (!ls) return;
    // A time stamp of 0 names the newest entry.
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    _sLenPositionXY xy;
    if (ls->GetLenXYIndexByTs(mChannel, 0, lo, hi, extrapolate) == 0 && ls->GetLenXYByIndex(mChannel, lo, &xy) == 0)
        in.oisX = OisWord(xy.x), in.oisY = OisWord(xy.y);
    _sVector3d g;
    if (!CMotionService::instance || CMotionService::instance->GetGravityByTs(0, &g, false) != 0) return;
    // The service keeps m/s^2: the angle is the unit vector's (a raw
    // component past 1 would clamp to 0 degrees); no length, no gravity.
    const float n = sqrtf(g.x * g.x + g.y * g.y + g.z * g.z);
    // The negated comparison also rejects NaN, and the upper bound rejects an infinite length. The
    // focus distance then stays 0, while the stabiliser position set above is kept.
    if (!(n > 0.0f) || n > 3.0e38f) return;
    int16_t z = m.lensPosition;
    _sLenPositionZ move;
    if (ls->GetLenZIndexByTs(0, lo, hi, extrapolate, mChannel) == 0 && ls->GetLenZByIndex(lo, &move, mChannel) == 0)
        z = static_cast<int16_t>(move.target);
    // Dividing by the length makes z a unit component: 9.81 of 9.81 is 1, or 0 degrees.
    in.focusDistance = FocusDistance(mSensor, ls->GetApsRunMode(mChannel), g.z / n, z);
}
