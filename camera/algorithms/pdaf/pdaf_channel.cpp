/*
 * Turns one camera channel's frames into focus results. makeFrameInfo merges a frame's metadata
 * with lens, noise and gravity readings; process picks a region and a chunk of its tiles, writes
 * an update record into a pooled task and starts it. A run that finishes at once goes straight to
 * processDone; otherwise the task holds its slot until handleSignal collects the result.
 * processDone feeds the scene and then the controller, whose answer is kept in mOutput for
 * getOutput. A successful configure has to come first: until then process turns frames away and
 * focusNow does not reach the controller.
 */
#include "camera/algorithms/pdaf/pdaf_channel.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"
#include "camera/algorithms/pdaf/pdaf_task_pool.h"
#include "camera/algorithms/pdaf/pdaf_update_setup.h"
#include "framework/log/logger.h"

namespace PDAF {
namespace {

using PixelEngine::Task;
using PixelEngine::TaskPool;

// Shortest record focusNow accepts. The last byte it reads is at offset 36, so this bound covers
// its reads.
constexpr uint32_t kFocusNowBytes = 44;
// Indexed by the mode word of a focusNow record, 0 to 4; a larger mode leaves the intent as it
// was.
constexpr int32_t kIntentOfMode[5] = {INTENT_PHOTO, INTENT_VIDEO, INTENT_VIDEO, INTENT_VIDEO_SDOF, INTENT_VIDEO};
// Indexed by the metadata's method code less one: code 6 reads entry 5 and gives 4. makeFrameInfo
// maps codes outside 1 to 8 to 0.
constexpr int32_t kMethodOfCode[8] = {2, 3, 3, 1, 3, 4, 5, 1};

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
// Saturates instead of wrapping, so an oversized crop edge keeps its sign.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

uint32_t le32(const uint8_t* p) { return camera_bytes::get32(p); }

// The sensor noise model's read-noise terms a, b and gain c: its third,
// second and first words in 16.16; {1.0, 1.0, 0.1} when all three are 0
// or there is no model (false then).
bool NoiseOf(uint8_t channel, float noise[3]) {
    // The defaults go in first, so a caller that gets false still has usable terms.
    noise[0] = noise[1] = 1.0f;
    noise[2] = 0.1f;
    const sNoiseModelSlot* slot = CNoiseModel::instance ? CNoiseModel::instance->SensorNoiseModelGet(channel) : nullptr;
    if (!slot) return false;
    const uint32_t* w = slot->model[0].words;
    // The words are stored in the opposite order: word 2 becomes noise[0] and word 0 becomes
    // noise[2], the gain. A word of 65536 reads as 1.0. Three zero words keep the defaults but
    // still return true, so makeFrameInfo prints no warning for them.
    if (w[0] | w[1] | w[2])
        for (unsigned i = 0; i < 3; ++i) noise[i] = static_cast<float>(w[2 - i]) / 65536.0f;
    return true;
}

// The angles (degrees) of the newest gravity sample against the three
// axes, of the vector made unit length (the service keeps m/s^2, whose
// components past 1 have no arc cosine); zero without the service, a
// sample, or a vector of no length or not a number.
void GravityAngles(float angles[3]) {
    angles[0] = angles[1] = angles[2] = 0;
    _sVector3d g{};
    if (!CMotionService::instance || CMotionService::instance->GetGravityByTs(0, &g, false) != 0) return;
    const float n = sqrtf(g.x * g.x + g.y * g.y + g.z * g.z);
    // The negated test catches both zero and not-a-number; the upper bound turns away an infinite
    // length from squares that overflowed.
    if (!(n > 0.0f) || n != n || n > 3.0e38f) return;
    const float v[3] = {g.x / n, g.y / n, g.z / n};
    // Rounding can leave a component just past 1, where acosf would return not-a-number, hence the
    // clamp. The factor turns radians into degrees: a sample of (0, 0, 9.81) gives 90, 90 and 0.
    for (unsigned i = 0; i < 3; ++i) angles[i] = acosf(v[i] > 1.0f ? 1.0f : v[i] < -1.0f ? -1.0f : v[i]) * 57.29578f;
}

// Rewrites a rectangle in thousandths of a window. With a window of 4000 x 3000 at the origin,
// {1024, 768, 2048, 1536} becomes {256, 256, 512, 512}. Positions are taken relative to the window
// and held at 0 or above, sizes at 1000 or below. A window side under 2 counts as 1, so an empty
// window does not divide by zero, and the products are formed in 64 bits.
Rect perMille(const Rect& r, const Rect& window) {
    const int64_t w = window.w < 2 ? 1 : window.w, h = window.h < 2 ? 1 : window.h;
    auto clampMax = [](int64_t v) { return static_cast<int32_t>(v > 1000 ? 1000 : v); };
    const int64_t x = 1000 * (int64_t{r.x} - window.x) / w, y = 1000 * (int64_t{r.y} - window.y) / h;
    return {static_cast<int32_t>(x > 0 ? x : 0), static_cast<int32_t>(y > 0 ? y : 0), clampMax(1000 * int64_t{r.w} / w),
            clampMax(1000 * int64_t{r.h} / h)};
}

}  // namespace

// ---- the channel

Output Channel::DefaultOutput(unsigned long index) {
    // The idle state needs explicit markers because 0 could pass for a real lens position or
    // region index. process tests for kNoPosition before it works out a lens distance.
    Output o = {};
    o.frame.channel = static_cast<uint8_t>(index);
    o.focusPos = kNoPosition;
    o.convergenceFlag = 0xFFFF;
    o.inFocus = {ROI_NOT_SET, -1, {{1024, 768, 2048, 1536}, {}, {}}};
    return o;
}

// Only the manager's address is kept, so it has to outlive the channel. mRoi is set before the
// body runs because reset() writes through it.
Channel::Channel(unsigned long index, ROIManager& roi) : mIndex(index), mRoi(&roi) {
    mRoi->channel = index;
    reset();
}

// Looks the tuning up afresh on each call, so an intent changed by focusNow applies from the next
// call on. Without a descriptor it returns a static empty tuning, which keeps the reference valid
// and lets callers run before configure. An intent outside 0 to 2 uses the photo entry.
const FocusTuning& Channel::tuning() const {
    static const FocusTuning kNone = {};
    if (!mSensor.descr) return kNone;
    return mSensor.descr->tuning[intent >= 0 && intent <= 2 ? intent : INTENT_PHOTO];
}

// Returns the channel to its unconfigured defaults. A task whose abort does not report release
// keeps its slot, so process answers kSlotBusy for that slot until handleSignal sees the task
// finish or let go. Suspension is not lifted here; that takes resume.
void Channel::reset() {
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (!mTasks[s]) continue;
        bool released = false;
        mTasks[s]->abort(released);
        if (released) clearSlot(s);
    }
    mConfigured = 0;
    mSensor = {};
    intent = INTENT_PHOTO;
    focusArea = {};
    lastShiftMapTime = 0;
    // History, index and sum are cleared together: processDone keeps the sum by subtracting the
    // entry it replaces, so clearing only one of them would leave the sum wrong from then on.
    memset(mLoadHistory, 0, sizeof mLoadHistory);
    mLoadIndex = 0;
    mLoadSum = 0;
    mScene.clear();
    mOutput = DefaultOutput(mIndex);
    behavior = {FocusingBehavior::CONTINUOUS, {FocusingBehavior::PDAF, FocusingBehavior::CBAF_ONESHOT}, 0, 0, 66, 9};
    controller.reset();
    // Has to follow controller.reset(), so that the default behaviour is set on a freshly reset
    // controller.
    controller.setFocusingBehavior(0, behavior);
    mRoi->intent = intent;
    // Rewrites just the low four bits, setting bits 0 to 2 and clearing bit 3, and keeps the
    // higher ones: 0x1F becomes 0x17.
    mRoi->enabledKinds = (mRoi->enabledKinds & ~uint64_t{0xF}) | 0x7;
    focusRequested = 0;
    mDebug.bytes[0] = mDebug.bytes[1] = 0;
    mFocusMapActive = 0;
    memset(mFocusMap, 0, sizeof mFocusMap);
    mFocusMapCursor = -1;
    mFlashFocusCanStart = 0;
    ignoreUpdates = 0;
}

bool Channel::configure(const Sensor& sensor) {
    mSensor = sensor;
    if (!sensor.descr || !sensor.unit) {
        if (logging & 2) CLogger::Print("PDAF:CH%zu %-10s Not found!\n", static_cast<size_t>(mIndex), "SENSOR");
        return false;
    }
    if (logging & 2) {
        sensor.descr->log(mIndex);
        sensor.unit->log(mIndex);
    }
    // Opens the gate that process, focusNow, getDebug and getOutput test.
    mConfigured = 1;
    // The starting spot is a centred rectangle a quarter of the sensor on each side: 4000 x 3000
    // gives {1500, 1125, 1000, 750}. Taking an eighth first and doubling it keeps the rectangle
    // symmetric about the centre when the size does not divide evenly.
    const int32_t sx = sensor.descr->sizeX, sy = sensor.descr->sizeY;
    mRoi->spotRoi = {ROI_TAP, {sx / 2 - sx / 8, sy / 2 - sy / 8, 2 * (sx / 8), 2 * (sy / 8)}, 1.0f, 1};
    return true;
}

void Channel::makeFrameInfo(const sMetaData& md, const FrameInfo::AFE* afe, const FrameInfo::ShiftMap* sm,
                            FrameInfo& f) {
    f = {};
    f.channel = static_cast<uint8_t>(md.channel);
    f.frame = md.frameNumber;
    // The lens service's record of the frame's time, when it has a valid one.
    int16_t lensPos = md.lensPosition;
    // The metadata's position stands in for both the actual and the goal position; a valid lens
    // record below replaces the two together.
    uint16_t lensGoal = static_cast<uint16_t>(md.lensPosition);
    if (CLensService* lens = CLensService::instance) {
        uint64_t lo = 0, hi = 0;
        bool extrapolate = true;  // allow older: the last move before the frame holds
        _sLenPositionZ z = {};
        const uint64_t at = md.timeStamp + md.pdaf.timeOffset;
        // The index in lo means something only after a successful lookup, so the record is fetched
        // behind that test.
        const bool found = lens->GetLenZIndexByTs(at, lo, hi, extrapolate, md.channel) == 0;
        const bool valid = found && lens->GetLenZByIndex(lo, &z, md.channel) == 0;
        if (logging & 2)
            CLogger::Print("PDAF:CH%d %-10s #%08lld RVS: %.3f FVS: %.3f meta: %.3f valid: %d pos: %u\n", f.channel,
                           "LENSSERV", static_cast<long long>(f.frame),
                           ClockToMicroSecondConvert(static_cast<uint32_t>(z.timestamp)) / 1000.0,
                           ClockToMicroSecondConvert(static_cast<uint32_t>(at)) / 1000.0,
                           ClockToMicroSecondConvert(static_cast<uint32_t>(md.timeStamp)) / 1000.0, valid ? 1 : 0,
                           static_cast<unsigned>(z.start));
        if (valid) {
            lensPos = static_cast<int16_t>(z.start);
            lensGoal = z.target;
        }
    }
    f.frameIndex = md.configIndex;
    // The metadata counts scales from 0: a stored 0 means 1 and a stored 1 means 2.
    f.scale[0] = md.pdaf.scale[0] + 1u;
    f.scale[1] = md.pdaf.scale[1] + 1u;
    // The frame's crop in full-array pixels, inside the sensor window; in
    // 64 bits, the binning and the window being the host's description.
    const Rect& W = mSensor.window;
    // A binning factor below 1 counts as 1. With binning 2 and a 4000 x 3000 window at the origin,
    // a crop of {200, 150, 800, 600} becomes {400, 300, 1600, 1200}.
    const int64_t bx = mSensor.binX > 0 ? mSensor.binX : 1, by = mSensor.binY > 0 ? mSensor.binY : 1;
    const int64_t x = int64_t{md.crop[0]} * bx, y = int64_t{md.crop[1]} * by;
    const int64_t left = x > 0 ? x + W.x : W.x, top = y > 0 ? y + W.y : W.y;
    // The far edge is computed from the unclamped start, so whatever part of a crop lies before
    // the window is cut off instead of being shifted inside. An x of -100 with a width of 1600
    // would give left 0 and width 1500.
    const int64_t right = min64(x + W.x + int64_t{md.crop[2]} * bx, int64_t{W.x} + W.w);
    const int64_t bottom = min64(y + W.y + int64_t{md.crop[3]} * by, int64_t{W.y} + W.h);
    const bool some = right - left > 0 && bottom - top > 0;
    // A crop that misses the window in either direction gets both sizes 0; process then skips it
    // in shift map mode, where the crop is the data rectangle.
    f.crop = {clamp32(left), clamp32(top), some ? clamp32(right - left) : 0, some ? clamp32(bottom - top) : 0};
    const uint32_t hz = IspTimestampFrequency();
    // A clock rate of 0 gives time 0 instead of a division by zero. Multiplying before dividing
    // keeps the milliseconds.
    f.timeMs = hz ? md.timeStamp * 1000 / hz : 0;
    f.timestamp = md.timeStamp;
    f.timeOffset = md.pdaf.timeOffset;
    // The flash word is the exposure's frame type (0 and 1 normal frames,
    // 2..5 pre-flash, 6 main flash). The rule's word 0 as PREFLASH would
    // suspend every channel on the normal frames that carry 0: 0 is normal.
    const uint32_t flash = md.aeFrameType;
    f.pdafAllowed = !md.pdaf.bypass[0] && !md.pdaf.bypass[1] && flash != 6;
    f.focusMapRequest = md.afFocusMap;
    f.focusPos = static_cast<uint16_t>(lensPos);
    f.focusPosGoal = lensGoal;
    f.lensFlag = md.afLensFlag;
    f.flashState = FlashStateOf(flash);
    if (f.flashState == FLASH_PREFLASH) {
        // Latches within a pre-flash run: once one frame carries the lens flag, the following
        // pre-flash frames report that focusing can start, even without the flag. The first frame
        // of another kind clears it.
        mFlashFocusCanStart = mFlashFocusCanStart || f.lensFlag;
        f.flashFocusCanStart = mFlashFocusCanStart;
    } else {
        mFlashFocusCanStart = 0;
    }
    f.shiftMapFrame = md.afe.hasShiftMap != 0;
    f.mdFlag = 1;
    const uint8_t method = md.afMethod;
    f.focusMethod = method >= 1 && method <= 8 ? kMethodOfCode[method - 1] : 0;
    if (!NoiseOf(f.channel, f.noise))
        CLogger::Print("*WARNING*: PDAF noise model not found for channel %d\n", f.channel);
    GravityAngles(f.gravityAngle);
    // Gains are stored with 256 as 1.0, so an analog gain of 512 and an ISP gain of 256 give 2.0.
    // A zero ISP or digital gain counts as 1.0, since it would otherwise wipe out the product used
    // for the low-light decisions.
    f.sensorGain = (md.analogGain / 256.0f) * (md.ispGain ? md.ispGain / 256.0f : 1.0f);
    f.digitalGain = md.digitalGain ? md.digitalGain / 256.0f : 1.0f;
    f.exposureMs = md.exposureUs / 1000.0f;
    f.lux = static_cast<int16_t>(md.lux);
    f.frameRate = md.frameRateQ8;
    f.stepMultiplier = 1;
    f.enabled = 1;
    // Either pointer may be null; that part then stays as the initial clearing left it, and an AFE
    // run without its data rectangle ends in process as kNoData.
    if (afe) f.afe = *afe;
    if (sm) f.shiftMap = *sm;
}

void Channel::skipLine(const FrameInfo& f, const char* what) const {
    if (logging & 2)
        CLogger::Print("PDAF:CH%d %-10s #%08lld (%s)\n", f.channel, "DMARECV", static_cast<long long>(f.frame), what);
}

// Starts one update for a frame, or returns the reason it could not. The checks run before a task
// is taken, so their early returns have nothing to hand back. kDone means the result is already in
// mOutput; after kOnHost a task still running is finished through handleSignal.
int Channel::process(const FrameInfo& F, unsigned mode, CBuffer** inputs, TaskPool& pool) {
    uint32_t s;
    Rect dataRect, bounds;
    unsigned afeMode;
    bool correlation;
    if (mode == PixelEngine::kModeAFE || mode == PixelEngine::kModeAFEDual) {
        s = kSlotAFE;
        dataRect = F.afe.dataRect;
        bounds = F.afe.activeRect;
        afeMode = F.afe.rowPhaseMode;
        // After three NO_DATA results in a row, counted in processDone, AFE runs ask for
        // correlation as well.
        correlation = mNoDataCount > 2;
    } else if (mode == PixelEngine::kModeShiftMap) {
        s = kSlotShiftMap;
        dataRect = bounds = F.crop;
        afeMode = 0;
        correlation = false;
    } else {
        skipLine(F, "skip, empty dmas");
        return kNoData;
    }
    if (dataRect.w < 1 || dataRect.h < 1) {
        skipLine(F, "skip, empty dmas");
        return kNoData;
    }
    if (mSuspended) {
        skipLine(F, "SUSPENDED");
        return kSuspended;
    }
    if (!F.pdafAllowed || !mConfigured) {
        // With no focusing for this frame, position, goal and target all follow the lens, so the
        // lens distance worked out from them is 0.
        mOutput.focusPos = mOutput.focusPosGoal = F.focusPos;
        mOutput.focusPosTarget = F.focusPos;
        skipLine(F, F.pdafAllowed ? "DISABLED" : "BYPASSED");
        return F.pdafAllowed ? kDisabled : kBypassed;
    }
    // Each slot holds one task. AFE and shift map runs use different slots, so one kind does not
    // block the other.
    if (mTasks[s]) {
        skipLine(F, "skip, other task in progress");
        return kSlotBusy;
    }
    // The noise gain scaled by the frame's total gain serves as the low-light measure. With the
    // default 0.1, a sensor gain of 16 and a digital gain of 2 make 3.2, enough on channel 0
    // (above 3.0) and on channel 1 (above 2.0).
    const float gain = F.noise[2] * F.sensorGain * F.digitalGain;
    mRoi->extendFacesWithBodies(intent == INTENT_PHOTO &&
                                ((F.channel == 0 && gain > 3.0f) || (F.channel == 1 && gain > 2.0f)));
    // Comes before a region is chosen, because the scene's regions are laid out from this frame's
    // bounds.
    focusArea = setupRegions(bounds, afeMode);
    Region* region = mScene.getNextRegionToUpdate(dataRect);
    if (!region) {
        skipLine(F, "skip, no region");
        return kNoRegion;
    }
    Task* task = pool.getTask(F.channel, F.frame);
    if (!task) {
        skipLine(F, "skip, no task available in pool");
        return kNoTask;
    }
    mTasks[s] = task;
    uint8_t* u = task->getUpdate(true);
    // Tasks are reused, so the record is cleared first: the fields that setupUpdate leaves out for
    // this mode must not carry an earlier frame's values.
    memset(u, 0, update::kBytes);
    // Starts as the whole region, which a shift map run keeps; an AFE run narrows it to a chunk
    // sized by the workload.
    int32_t tiles[4] = {0, 0, region->tiles.x, region->tiles.y};
    if (s == kSlotAFE) {
        const bool local = !pool.getRPC(false) || pool.protocol == PixelEngine::LOCAL;
        const float lensDistance = mOutput.focusPos == kNoPosition
                                       ? 0.0f
                                       : fabsf(static_cast<float>(mOutput.focusPos) - mOutput.focusPosTarget);
        int workload = 0;
        // May switch correlation on or off through the reference, so lastCorrelation and the
        // update record take their value after this call.
        getPowerParams(tuning().power, F, local, lensDistance, workload, correlation);
        lastWorkload = workload;
        int first = 0;
        Vector2 size = {};
        region->getNextChunk(tuning().engine, workload, first, size);
        tiles[0] = first;
        tiles[2] = size.x;
        tiles[3] = size.y;
    }
    lastCorrelation = correlation;
    const Geometry g = {region->index,
                        region->tiled,
                        region->tileSize,
                        region->tiles,
                        {tiles[0], tiles[1], tiles[2], tiles[3]},
                        region->getSensorRectForTiles({tiles[0], tiles[1], tiles[2], tiles[3]}),
                        region->type,
                        tuning().engine.mergeMode};
    if (!setupUpdate(u, F, mode, g, correlation)) {
        // The task is given back and the slot emptied; a slot left set would turn away later
        // frames of this kind as busy.
        task->reset();
        clearSlot(s);
        return kNoRegion;
    }
    // Applies when the chunk covers part of the region. It has to come after the record is cleared
    // and filled, and before the engine runs on it.
    if (tiles[2] != region->tiles.x || tiles[3] != region->tiles.y) {
        const Rect chunk = {tiles[0], tiles[1], tiles[2], tiles[3]};
        region->setGainErrorsOutsideRect(chunk,
                                         u + update::kContext + PixelEngine::ctx::kOutput + PixelEngine::out::kFlare);
    }
    const bool done = task->process(mode, inputs);
    if (done) {
        // The result lies in the task's own record, so it is consumed before the task is finalised
        // and reset.
        processDone(task->getUpdate(true));
        task->setState(Task::FINALIZED);
        task->reset();
        clearSlot(s);
        return kDone;
    }
    if (task->state() == Task::IDLE) clearSlot(s);  // a failed blocking run: no result
    return kOnHost;
}

// The update's header and the context fields the engine's entry points
// and the consumers read. A region or chunk without width or height would
// divide by zero in the engine's geometry: that update is skipped.
bool Channel::setupUpdate(uint8_t* u, const FrameInfo& f, unsigned mode, const Geometry& g, bool correlation) {
    using namespace camera_bytes;
    const int32_t* tiles = g.tiles;
    if (g.tileSize.x < 1 || g.tileSize.y < 1 || tiles[2] < 1 || tiles[3] < 1 || g.tiled.w < 1 || g.tiled.h < 1 ||
        f.crop.w < 0 || f.crop.h < 0) {
        if (logging & 2)
            CLogger::Print("PDAF:CH%d %-10s #%08lld (skip, empty span %d x %d tiles of %d x %d)\n", f.channel, "SETUP",
                           static_cast<long long>(f.frame), tiles[2], tiles[3], g.tileSize.x, g.tileSize.y);
        return false;
    }
    Put<int32_t>(u, update::kRegion, g.region);
    Put(u, update::kSensorRect, g.sensorRect);
    // Stored as x, y, width and height; processDone reads the width at offset 8 and the height at
    // offset 12 to count the tiles.
    for (int i = 0; i < 4; ++i) Put<int32_t>(u, update::kTiles + 4 * i, tiles[i]);
    Put(u, update::kRegionRect, g.tiled);
    Put<int32_t>(u, update::kTileSize, g.tileSize.x);
    Put<int32_t>(u, update::kTileSize + 4, g.tileSize.y);
    Put<int32_t>(u, update::kRegionTiles, g.regionTiles.x);
    Put<int32_t>(u, update::kRegionTiles + 4, g.regionTiles.y);
    // The frame's description travels with the update, so a result that arrives later is judged
    // against its own frame and not a newer one.
    memcpy(u + update::kFrameInfo, &f, sizeof f);
    uint8_t* c = u + update::kContext;
    const FocusTuning::Engine& e = tuning().engine;
    // The engine counts in focus cells of the descriptor's grid.
    const Rect& sensorRect = g.sensorRect;
    // A missing descriptor or a step below 1 counts as a step of 1, which keeps the divisions
    // below defined. With a step of 8, a tile 256 pixels wide is 32 cells.
    const int32_t dx = mSensor.descr && mSensor.descr->focusGrid.dx > 0 ? mSensor.descr->focusGrid.dx : 1;
    const int32_t dy = mSensor.descr && mSensor.descr->focusGrid.dy > 0 ? mSensor.descr->focusGrid.dy : 1;
    Put<uint32_t>(c, PixelEngine::ctx::kFormatStamp, PixelEngine::ctx::kFormat);
    Put<uint32_t>(c, PixelEngine::ctx::kMode, mode);
    Put<int32_t>(c, PixelEngine::ctx::kLayout, mSensor.descr ? mSensor.descr->pixelPattern : 0);
    Put<int32_t>(c, PixelEngine::ctx::kLineLength, sensorRect.w / dx);
    Put<int32_t>(c, PixelEngine::ctx::kLineCount, sensorRect.h / dy);
    Put<int32_t>(c, PixelEngine::ctx::kTileWidth, g.tileSize.x / dx);
    Put<int32_t>(c, PixelEngine::ctx::kTileHeight, g.tileSize.y / dy);
    Put<uint16_t>(c, PixelEngine::ctx::kTilesX, static_cast<uint16_t>(tiles[2]));
    Put<uint16_t>(c, PixelEngine::ctx::kTilesY, static_cast<uint16_t>(tiles[3]));
    Put<int32_t>(c, PixelEngine::ctx::kFocusPosition, f.focusPos);
    Put<int32_t>(c, PixelEngine::ctx::kWindowSize, e.windowSize[0]);
    Put<int32_t>(c, PixelEngine::ctx::kWindowSize + 4, e.windowSize[1]);
    c[PixelEngine::ctx::kMergeMode] = g.mergeMode;
    Put<uint32_t>(c, PixelEngine::ctx::kCorrelationEnable, correlation ? 1 : 0);
    Put<int16_t>(c, PixelEngine::ctx::kNeighbourhood, static_cast<int16_t>(e.neighbourhood));
    // The mode's own set-up needs the descriptor; without one its fields keep the zeros process
    // wrote.
    if ((mode == PixelEngine::kModeAFE || mode == PixelEngine::kModeAFEDual) && mSensor.descr)
        SetupAFE(mSensor, f, correlation, g.mergeMode, g.type, e, u);
    else if (mode == PixelEngine::kModeShiftMap && mSensor.descr) SetupShiftMap(mSensor, f, u);
    SetupWeightMap(mRoi->map, u);
    return true;
}

// Chooses the workload and whether to correlate. The first level whose lens distance reaches the
// current one wins, else the last: with limits 10, 50 and 200, a distance of 30 picks level 1 and
// 500 picks level 2. The stored level, the load and low light can then change that choice, and the
// overrides at the end have the last word.
void Channel::getPowerParams(const FocusTuning::Power& P, const FrameInfo& f, bool local, float lensDistance,
                             int& workload, bool& correlation) {
    if (P.enabled && P.levelCount > 0) {
        const int32_t n = P.levelCount < FocusTuning::Power::kLevels ? P.levelCount : FocusTuning::Power::kLevels;
        int32_t level = n - 1;
        for (int32_t i = 0; i < n; ++i)
            if (P.levels[i].lensDistance >= lensDistance) {
                level = i;
                break;
            }
        // The level does not fall back by itself: a stored higher level is kept, up to the table's
        // last entry, until the load rule sets it to 1 or low light clears it.
        if (level < mPowerLevel) level = mPowerLevel < n - 1 ? mPowerLevel : n - 1;
        if (P.loadLimit < mLoadSum / 256) level = 1;
        mPowerLevel = level > 5 ? 5 : level;
        const float total = f.noise[2] * f.sensorGain * f.digitalGain;
        // A limit of 0 turns its test off.
        const bool lowLight =
            (P.gainLimit != 0 && total >= P.gainLimit) || (P.frameRateLimit != 0 && f.frameRate <= P.frameRateLimit);
        // With a single level, the load rule's level 1 lies past the table, so the index is
        // bounded here.
        const FocusTuning::Power::Level* e = &P.levels[level < n ? level : n - 1];
        if (level <= 1 && lowLight) {
            // Forgets the stored level, so the next choice follows the lens distance alone.
            mPowerLevel = -1;
            e = &P.lowLight;
        }
        workload = e->workload;
        correlation = correlation || e->correlation;
    }
    // Order matters: a local run gets workload 1, a positive maxWorkload replaces even that, and a
    // non-negative corrEnable decides correlation in both directions.
    if (local) workload = 1;
    if (maxWorkload > 0) workload = maxWorkload;
    if (corrEnable >= 0) correlation = corrEnable != 0;
}

// Accounts for the finished tiles, then lets the scene and the controller turn them into mOutput.
// It works from the update record alone, so it serves blocking and signalled runs alike.
void Channel::processDone(const uint8_t* u) {
    if (!u) return;
    using namespace camera_bytes;
    const int32_t cols = Arg<int32_t>(u, update::kTiles + 8), rows = Arg<int32_t>(u, update::kTiles + 12);
    const uint32_t tiles = cols > 0 && rows > 0 ? static_cast<uint32_t>(cols * rows) : 0;
    const uint8_t* c = u + update::kContext;
    const bool corr = Arg<uint32_t>(c, PixelEngine::ctx::kCorrelationEnable) != 0;
    const bool sm = Arg<uint32_t>(c, PixelEngine::ctx::kShiftMapEnable) != 0;
    const uint32_t mode = Arg<uint32_t>(c, PixelEngine::ctx::kMode);
    FrameInfo F;
    memcpy(&F, u + update::kFrameInfo, sizeof F);
    const uint64_t now = TaskPool::NowMs();
    bool run = false;
    if (mode == PixelEngine::kModeAFE || mode == PixelEngine::kModeAFEDual) {
        // An AFE result is left out when its frame also carries a shift map and a shift map result
        // is at most 499 ms old. After one at 1000 ms, a result at 1400 is left out and one at
        // 1500 is used.
        run = !(F.shiftMapFrame && lastShiftMapTime != 0 && lastShiftMapTime <= now && now - lastShiftMapTime <= 499);
    } else if (mode == PixelEngine::kModeShiftMap) {
        lastShiftMapTime = now;
        run = true;
    }
    // Correlated tiles count twice, shift map tiles without correlation not at all, others once. A
    // count of 0 does not advance the ring.
    const uint32_t n = tiles * (corr ? 2 : (sm ? 0 : 1));
    if (n != 0) {
        // The outgoing entry is subtracted before it is overwritten, which keeps the sum equal to
        // the ring's contents. Entries are eighths of the count rounded up, at most 255: 100 tiles
        // store 13.
        mLoadSum -= mLoadHistory[mLoadIndex];
        const uint32_t v = (n + 7) / 8;
        mLoadHistory[mLoadIndex] = static_cast<uint8_t>(v > 255 ? 255 : v);
        mLoadSum += mLoadHistory[mLoadIndex];
        mLoadIndex = (mLoadIndex + 1) % kLoadRing;
    }
    // Placed after the load accounting, so AFE results left out here still count towards the load
    // that getPowerParams checks.
    if (!run) return;
    mScene.debugFlags = logging;
    // The scene goes first, because the controller is given its main and correlation regions.
    mScene.update(tuning().scene, mRoi->spotRoi.rect, u, sceneWeighting >= 0, ignoreUpdates != 0);
    if (logging & (1u << 2)) mScene.info(mIndex);
    controller.debugFlags = static_cast<uint8_t>(logging);
    // Two platforms' channel 0 holds face and unset regions to fixed limits.
    const bool limits =
        (mScene.main().type & 0xF) == 0 && !sm && mIndex == 0 && (FW_platformID == 0xE2 || FW_platformID == 0xE3);
    mOutput =
        controller.run(tuning(), focusRequested != 0, intent,
                       mSensor.descr ? static_cast<unsigned>(mSensor.descr->pixelPattern) : 0, F, mScene.main(),
                       mScene.corr(), static_cast<int>(tiles), now, limits ? 20000 : 0, limits ? 30000 : 0, priority);
    // Filled in after the run, because the controller's answer replaces the whole of mOutput.
    mOutput.tiles = tiles;
    mOutput.flags[0] = F.shiftMapFrame != 0;
    mOutput.flags[1] = !sm;
    mOutput.flags[2] = corr;
    mOutput.flags[3] = sm;
    mOutput.load = mLoadSum / 256;
    mOutput.inFocus = mScene.inFocus;
    // Outside tracking and the states from LOCKED up, just the first in-focus rectangle is kept.
    // The count of NO_DATA results stops at 3, enough for the test in process, and any other
    // status restarts it.
    if (mOutput.status == TRACKING || mOutput.status >= LOCKED) {
        mNoDataCount = 0;
    } else {
        mOutput.inFocus.index = -1;
        mOutput.inFocus.rects[1] = mOutput.inFocus.rects[2] = {};
        if (mOutput.status == NO_DATA) mNoDataCount = mNoDataCount + 1 > 3 ? 3 : mNoDataCount + 1;
        else mNoDataCount = 0;
    }
    // A request counts for one controller run. When a result is left out above, the request stays
    // pending for the next one.
    focusRequested = 0;
    if (debugFlags & 1) Debug::Metadata::Save(mSensor, mOutput.frame, mScene, mRoi, &controller, &mOutput, mDebug);
    else mDebug.bytes[0] = mDebug.bytes[1] = 0;
}

// The pointer leads into the channel itself, so a later processDone rewrites what it shows. It is
// null while debugging is off or the channel is unconfigured or suspended.
const Debug::Metadata* Channel::getDebug() const {
    return (debugFlags & 1) && mConfigured && !mSuspended ? &mDebug : nullptr;
}

void Channel::getTrace(unsigned long sample, Trace::Channel& out) const {
    Trace::Channel::Set(&mSensor, mRoi, &mScene, &controller, &mOutput.frame, &mOutput, sample, out);
}

// Offers the signal to each held task until one claims it. The return value says that a task
// claimed it; done says that a result was also consumed. A claimed signal with neither a result
// nor a release leaves the slot occupied.
bool Channel::handleSignal(volatile unsigned long* signal, bool& done) {
    done = false;
    for (uint32_t s = 0; s < kSlots; ++s) {
        Task* t = mTasks[s];
        bool ok = false, released = false;
        if (!t || !t->handleSignal(signal, ok, released)) continue;
        if (ok) {
            if (s == kSlotFocusMap) processDoneFocusMap(t->getUpdate(true));
            else processDone(t->getUpdate(true));
            t->setState(Task::FINALIZED);
            t->reset();
            clearSlot(s);
            done = true;
        } else if (released) {
            clearSlot(s);
        }
        return true;
    }
    return false;
}

// Works on a copy, so mOutput keeps its rectangles in sensor pixels and repeated calls do not
// scale them twice. While unconfigured or suspended, results are replaced by the no-position
// markers; a suspended, configured channel still reports its first in-focus rectangle.
Output Channel::getOutput() const {
    Output o = mOutput;
    if (!mConfigured || mSuspended) {
        const InFocusRegion keep = o.inFocus;
        o = {};
        o.frame.channel = static_cast<uint8_t>(mIndex);
        o.targetSmoothing = -1.0f;
        o.focusPos = o.focusPosGoal = kNoPosition;
        o.convergenceFlag = 0xFFFF;
        o.inFocus = keep;
        if (!mConfigured) o.inFocus = {ROI_NOT_SET, -1, {{1024, 768, 2048, 1536}, {}, {}}};
        if (mSuspended) o.inFocus.rects[1] = o.inFocus.rects[2] = {};
    }
    for (Rect& r : o.inFocus.rects) r = perMille(r, mSensor.window);
    o.inFocus.index = -1;
    return o;
}

// Applies a focus request read from fixed offsets. A missing or short record changes nothing.
// Before configure only the intent and behaviour are stored, and the controller, the regions and
// the request flag are left alone.
void Channel::focusNow(const uint8_t* rec, size_t length) {
    if (!rec || length < kFocusNowBytes) return;
    const uint32_t mode = le32(rec + 32);
    if (mode <= 4) intent = kIntentOfMode[mode];
    const uint32_t afType = le32(rec + 24);
    const int32_t m = afType == 1   ? FocusingBehavior::CBAF_ONESHOT
                      : afType == 2 ? FocusingBehavior::CBAF_PEAKTRACKING
                                    : FocusingBehavior::NONE;
    behavior = {};
    const bool pdaf = rec[12] != 0;
    // With byte 12 set, PDAF comes first and the requested method second; without it that method
    // stands alone. Type 1 gives PDAF then CBAF_ONESHOT, or CBAF_ONESHOT then NONE.
    behavior.focusMethods[0] = pdaf ? FocusingBehavior::PDAF : m;
    behavior.focusMethods[1] = pdaf ? m : FocusingBehavior::NONE;
    // Byte 13 asks for a lock when done, with its time limit from the record; continuous focusing
    // keeps the cleared limit and coverage.
    if (rec[13]) {
        behavior.focusingMode = FocusingBehavior::LOCK_WHEN_DONE;
        behavior.timeLimit = le32(rec + 16);
        behavior.minScanCoverage = 100;
    } else {
        behavior.focusingMode = FocusingBehavior::CONTINUOUS;
    }
    behavior.minOnTargetDurationToBeStable = 66;
    behavior.lensMotionSpeedHint = rec[36];
    if (!mConfigured) return;
    mRoi->intent = intent;
    controller.setFocusingBehavior(TaskPool::NowMs(), behavior);
    focusRequested = 1;
}

// Blocks new runs and aborts those in progress; a task not yet released keeps its slot for
// handleSignal. The scene is cleared just on the change from running to suspended. Returns true
// when this call made that change.
bool Channel::suspend(bool clearScene) {
    const bool was = mSuspended != 0;
    mSuspended = 1;
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (!mTasks[s]) continue;
        bool released = false;
        mTasks[s]->abort(released);
        if (released) clearSlot(s);
    }
    if (!was && mConfigured && clearScene) mScene.clear();
    return !was;
}

// Returns true when the channel was suspended. Aborted runs are not restarted; work begins again
// with the next process call.
bool Channel::resume() {
    const bool was = mSuspended != 0;
    mSuspended = 0;
    return was;
}

// Unlike suspend, leaves the channel open to new frames. True when each held task was released,
// and also when none was held.
bool Channel::abortTasks() {
    bool all = true;
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (!mTasks[s]) continue;
        bool released = false;
        mTasks[s]->abort(released);
        if (released) clearSlot(s);
        all = all && released;
    }
    return all;
}

// Kills the tasks and empties the slots without waiting for a release, unlike the abort paths
// above.
void Channel::stop() {
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (mTasks[s]) mTasks[s]->kill();
        clearSlot(s);
    }
}

// True for less than 500 ms after a shift map result, the same span processDone uses. A time of 0
// means there has been none, and the order test keeps the unsigned difference from wrapping.
bool Channel::useShiftMap() const {
    const uint64_t now = TaskPool::NowMs();
    return lastShiftMapTime != 0 && lastShiftMapTime <= now && now - lastShiftMapTime < 500;
}

// Lays out the scene's regions for this frame. The window it gets back is returned only while the
// focus map is active, otherwise an empty rectangle. A tile limit outside 1 to 128, such as 0 or
// 200, becomes 128.
Rect Channel::setupRegions(const Rect& bounds, unsigned afeMode) {
    if (logging & (1u << 10)) {
        const Rect& v = mRoi->visible;
        CLogger::Print("PDAF:CH%zu VISIBLE    [ %4d x %4d @ (%+5d, %+5d) ]\n", static_cast<size_t>(mIndex), v.w, v.h,
                       v.x, v.y);
    }
    Rect window = {};
    mScene.setRegions(mSensor, tuning(), afeMode, bounds, *mRoi,
                      static_cast<unsigned>(focusRoiMaxTiles >= 1 && focusRoiMaxTiles <= 128 ? focusRoiMaxTiles : 128),
                      window);
    return mFocusMapActive ? window : Rect{};
}

}  // namespace PDAF
