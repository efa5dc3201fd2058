/*
 * Steers one channel's warper frame by frame from the motion service's orientation samples and the
 * lens service's position records. Process() is the hub: it may pause for a late sample, moves new
 * samples into a ring, sets the core up on the first enabled frame after ChannelStart(), fills a
 * source record, runs the core and hands the resulting strip matrices to the back end. The ring is
 * shared by CopyMotion(), which writes it, and Process(), which drains it through mMotionCopied.
 * Both service cursors, mNextMotionIndex and mNextHallIndex, use 0 to mean that nothing has been
 * read since the channel started. The caller's frame info has two widths changed while a frame is
 * worked on, and they are put back before Process() returns.
 */
#include "camera/algorithms/lens/stabilization/vis_ctrl_drv.h"

#include <math.h>
#include <string.h>

#include <new>

#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/frame/registry/services.h"
#include "camera/algorithms/lens/lens_motion.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kSectionInput = hostmeta::kSectionCapture, kSectionStatus = 17;
// Byte offsets inside host sections: Process() reads a 32-bit mode at the first, and the second
// leaves room for the two status words that precede the copied options.
constexpr size_t kInOisModeAt = 0x1AC, kStatusOptionsAt = 8;
constexpr uint32_t kOisStandby = 4;
// The two limits divide mode words three ways: below 0x7300, from there to 0x7800 inclusive, and
// above. Process() pauses for late samples only from 0x7300 up.
constexpr uint32_t kModeSixRows = 0x7300, kModeTwoRows = 0x7800;
// The sample spacing that the pause and sample-count sums assume.
constexpr double kStepMs = 4.5;

template <typename T>
void Put(uint8_t* p, size_t at, T v) {
    // Copying bytes lets a value go to an offset that isn't aligned for its type.
    memcpy(p + at, &v, sizeof v);
}

bool Raw(int32_t mode) { return mode == 2 || mode == 5 || mode == 9; }

}  // namespace

// The three records are allocated without exceptions, so any of them may be null. Process() then
// returns 1 before touching them, and the destructor's deletes accept null.
CVisCtrlDrv::CVisCtrlDrv(const char* name, CObject* parent, uint32_t channel)
    : CObject(name, parent),
      mCore(new (std::nothrow) _sGVSStorageCore()),
      mSource(new (std::nothrow) sGVSPicInSource()),
      mFrame(new (std::nothrow) _sGVSPicInData()),
      mChannel(channel) {}

CVisCtrlDrv::~CVisCtrlDrv() {
    delete mCore;
    delete mSource;
    delete mFrame;
}

void CVisCtrlDrv::Info() const {
    CObject::Info();
    // mCore is tested before each use here because the object can exist without its core.
    CLogger::Print("%s: ch %u %s%s, frames %u, warper loads %u, strips %d, longest wait %.0f, ring %u, %s\n", Name(),
                   mChannel, mEnabled ? "on" : "off", mInitFailed ? " (refused its layout)" : "", mFrames, mWarperLoads,
                   mCore ? mCore->strips : 0, static_cast<double>(mLongestWait), RingEntries(),
                   mCore && mInitialised && !mCore->ctx.identity ? "stabilising" : "identity");
}

// Makes the next enabled frame set up the core and reload the lens model. The ring's contents and
// positions stay; only the service cursors go back to 0. Dropping the hall override here means a
// caller has to set one after the channel start and before the frame that runs Initialise().
void CVisCtrlDrv::ChannelStart() {
    mInitialised = mSourcePrimed = mInitFailed = mInitFailLogged = false;
    mNextMotionIndex = mNextHallIndex = 0;
    mHallOverride = -1;
}

// Up to 4.5 ms late, the pause shrinks as the lateness grows: 0 ms gives 5 and 4.2 ms gives 5 - 4
// = 1. Past 4.5 ms the first branch yields at least 5 * 1 + 5 = 10, so the result is held at
// kMaxPauses. The negated test also turns NaN into 0.
uint32_t CVisCtrlDrv::FirstPause(double d) {
    if (!(d >= 0)) return 0;
    const double p = d > kStepMs ? 5 * floor(d / kStepMs) + 5 : 5 - floor(d);
    return p >= kMaxPauses ? kMaxPauses : p < 0 ? 0 : static_cast<uint32_t>(p);
}

// One sample for each whole 4.5 ms, plus one: 10 ms late gives floor(2.22 + 1) = 3. The cap also
// keeps the conversion to an integer in range for a huge lateness.
uint32_t CVisCtrlDrv::WantedSamples(double d) {
    // More than a ring's worth can never come within the wait.
    return d > kStepMs ? static_cast<uint32_t>(fmin(floor(d / kStepMs + 1), kRingSamples)) : 1;
}

double CVisCtrlDrv::SampleMs(uint64_t receivedTicks, uint64_t remoteUs, double ticksPerMs) {
    const sLCClockSync& sync = LCClockSync();
    // The valid field doubles as the index of the clock pair in use; other values mean there is no
    // pair. A sample stamped 2500 us after the pair's remote time lands 2.5 ms after its ISP time.
    // Subtracting as doubles lets a sample older than the pair come out negative instead of
    // wrapping.
    if (sync.valid == 0 || sync.valid == 1) {
        const uint32_t i = static_cast<uint32_t>(sync.valid);
        return sync.isp[i] / ticksPerMs +
               (static_cast<double>(remoteUs) - static_cast<double>(sync.remoteUs[i])) / 1000;
    }
    return receivedTicks / ticksPerMs;
}

float CVisCtrlDrv::ZoomMargin() const {
    // A setting outside the open range 0 to 0.5, such as the initial -1, gives the 10 % default;
    // 0.2 gives 1.2.
    return mMarginSetting > 0.0f && mMarginSetting < 0.5f ? 1.0f + mMarginSetting : 1.1f;
}

// The last (or, above 0x7800, the middle) read row of the zoomed crop, 3 ms
// on, at the centre of its exposure.
double CVisCtrlDrv::NeededMs(const sVisFrameFacts& m, const sVisProcessFrameInfo& info) const {
    const double sx = info.destWidth ? static_cast<double>(info.outWidth) / info.destWidth : 1.0;
    const double sy = info.destHeight ? static_cast<double>(info.outHeight) / info.destHeight : 1.0;
    double s = (sx > sy ? sx : sy) * ZoomMargin();
    // A zero output size would make s zero, and s is a divisor below.
    if (!(s > 0)) s = 1;
    const double ticksPerMs = IspTimestampFrequency() / 1000.0;
    const double R = m.readoutUs / 1000.0;
    const double firstRow = static_cast<double>(m.firstRow[0]) + m.firstRow[1];
    // The start of the crop's readout: with 20000 us for 3000 rows, a first row of 300 adds 2 ms
    // to the time stamp. Without a row count the shift is left out.
    const double T = m.timeStamp / ticksPerMs + (m.sensorRows ? m.readoutUs * firstRow / (m.sensorRows * 1000.0) : 0);
    // The part of the readout above a centred crop is (1 - 1/s) * R / 2. With s = 2 and R = 10 ms
    // that is 2.5 ms; adding R / s reaches the crop's last row at 7.5 ms, and adding R / (2s)
    // reaches its middle at 5 ms.
    const double H = (1 - 1 / s) * R / 2 + T + 3 - m.exposureUs / 2000.0;
    return m.modeWord <= kModeTwoRows ? R / s + H : R / (2 * s) + H;
}

// Appends samples up to and including `latest` to the ring, resuming where the last call ended.
// The first call after a channel start searches backwards instead, so that the ring covers the
// current frame's exposure.
void CVisCtrlDrv::CopyMotion(uint64_t latest, const sVisFrameFacts& meta, double ticksPerMs) {
    const CMotionService* ms = CMotionService::instance;
    uint64_t start = mNextMotionIndex;
    if (start == 0) {
        // Back from the newest while the samples reach the frame's exposure.
        const double frameMs = meta.timeStamp / ticksPerMs, reach = (meta.exposureUs + 6000.0) / 1000;
        // An exposure of 10000 us gives a reach of 16 ms. The search stops on the first sample
        // older than that and keeps it as the start, so the copied run begins before the window,
        // history permitting.
        start = latest;
        while (start > 0) {
            const sMotionDataMeta* s = ms->GetRawMotionDataByIndex(start);
            if (!s || SampleMs(s->receivedTime, s->radezTime, ticksPerMs) < frameMs - reach) break;
            --start;
        }
    }
    // The newest sample was copied already, or the index lies behind the cursor; the ring stays as
    // it is.
    if (start > latest) return;
    // Only the newest ring's worth can stay.
    if (latest - start >= kRingSamples) start = latest - kRingSamples + 1;
    // The limit above leaves at most 128 indices: latest 1000 and start 800 become 873 to 1000. An
    // index without a sample is skipped and takes no ring slot.
    for (uint64_t k = start; k <= latest; ++k) {
        const sMotionDataMeta* s = ms->GetRawMotionDataByIndex(k);
        if (!s) continue;
        sGVSMotionEntry& e = mRing[mMotionWrite];
        e.q = {s->quat[0], s->quat[1], s->quat[2], s->quat[3]};
        // Ring times are in seconds, to match the frame time they are compared with later.
        e.time = SampleMs(s->receivedTime, s->radezTime, ticksPerMs) / 1000;
        e.valid = 1;
        // Gravity sits in a parallel array, so it must be written at the same slot before the
        // write position moves.
        memcpy(mGravity[mMotionWrite], s->gravity, sizeof mGravity[0]);
        mMotionWrite = (mMotionWrite + 1) % kRingSamples;
        // Equal read and write positions mean an empty ring, so a full one gives up its oldest
        // entry and holds 127 at most. The read position has to move first, because the next line
        // sends mMotionCopied to it when the writer catches up. That happens while stabilisation
        // is off and nothing drains the ring.
        if (mMotionWrite == mMotionRead) mMotionRead = (mMotionRead + 1) % kRingSamples;
        if (mMotionWrite == mMotionCopied) mMotionCopied = mMotionRead;
    }
    mNextMotionIndex = latest + 1;
}

// Builds the options from the first enabled frame after a channel start and passes them to the
// core. Later frames reuse them, so the row count, strip height, margin and hall choice stay fixed
// until ChannelStart().
void CVisCtrlDrv::Initialise(const sVisFrameFacts& meta, const sVisProcessFrameInfo& info, int orientation) {
    const CLensService* lens = CLensService::instance;
    bool hall = false;
    // Hall data needs position records for the channel. With no override, orientation 1 and
    // channel 4 do without it; any override other than -1 decides by being nonzero.
    if (lens && lens->XYCount(mChannel))
        hall = mHallOverride == -1 ? !(orientation == 1 || mChannel == 4) : mHallOverride != 0;
    sGVSOptionIn& o = mOptions;
    o = {};
    o.byte1 = 1;
    o.halfScale = meta.halfScale != 0;
    o.byte4 = o.fit = o.byte6 = 1;
    o.smoothingPercent = 80;
    o.captureOffsetMs = mCaptureOffsetMs;
    o.realTime = 1;
    o.pixelScale = meta.outputRows ? static_cast<float>(info.inHeight) / meta.outputRows : 1.0f;
    const uint32_t w = meta.modeWord;
    o.rows = w < kModeSixRows ? 6 : w <= kModeTwoRows ? 2 : 1;
    if (mRowsOverride >= 1) o.rows = mRowsOverride;
    // With 32-row strips an output of 2160 rows needs more than 48 * 32 = 1536, so the height
    // doubles to 64, which covers 3072. Doubling ends at 128.
    o.stripHeight = w < kModeSixRows ? 32 : 128;
    // An override of 6 means 64 rows. Shifts of 31 and more give 0, since they would overflow the
    // int.
    if (mStripShiftOverride >= 1) o.stripHeight = mStripShiftOverride < 31 ? 1 << mStripShiftOverride : 0;
    // Short strips double until 48 cover the output.
    while (o.stripHeight > 0 && o.stripHeight <= 127 && 48 * o.stripHeight < info.outHeight) o.stripHeight *= 2;
    o.value36 = -1;
    o.inWidth = info.inWidth, o.inHeight = info.inHeight;
    o.outWidth = info.outWidth, o.outHeight = info.outHeight;
    // The same range test as ZoomMargin(), at half the fraction: a setting of 0.2 gives 0.1 here,
    // and the default 0.05 pairs with the factor 1.1.
    o.marginRatio = mMarginSetting > 0.0f && mMarginSetting < 0.5f ? mMarginSetting / 2 : 0.05f;
    o.marginMode = 1;
    o.hall = hall;
    // A layout the core refuses leaves stabilisation off for the channel
    // until it starts again.
    mInitFailed = GVSProessInitCore(mCore, &o) != 0;
    GVSProessInitCore2(mCore, &o);
    mCore->lastWord = 1;
    // The centre between the first and last pixel index: a width of 1920 gives 959.5.
    mCore->camera.principalX = (info.inWidth - 1) / 2.0;
    mCore->camera.principalY = (info.inHeight - 1) / 2.0;
    mCore->camera.mirror = orientation == 1;
    mCore->camera.pixelSize = mPixelSize;
    GVSInitHallContext(mCore);
    GVSPrintOptionIn(&o);
    // Set even after a refusal, so the setup isn't repeated on each frame; mInitFailed is what
    // turns later frames away.
    mInitialised = true;
    if (mInitFailed && !mInitFailLogged) {
        mInitFailLogged = true;
        CLogger::Print("%s: ch %u: %d rows with strips of %d refused; stabilisation off\n", Name(), mChannel, o.rows,
                       o.stripHeight);
    }
}

// Fills the source record with the lens positions that arrived since the last frame, going back at
// most 128 records.
void CVisCtrlDrv::ReadHall(double ticksPerS) {
    // Cleared ahead of the early returns, so a frame without new positions doesn't reuse the
    // previous frame's.
    mSource->hallCount = 0;
    CLensService* lens = CLensService::instance;
    // Without records for the channel there is nothing to read.
    const uint64_t count = lens ? lens->XYCount(mChannel) : 0;
    if (!mOptions.hall || count == 0) return;
    const uint64_t last = count - 1;
    uint64_t start;
    // With 1000 records a first read covers 872 to 999. A resumed read starts at its cursor unless
    // more than 128 records are waiting, when it too takes just the newest 128.
    if (mNextHallIndex == 0) start = last <= 126 ? 0 : count - 128;
    else if (mNextHallIndex > last) return;
    else start = last - mNextHallIndex > 127 ? count - 128 : mNextHallIndex;
    for (uint64_t k = start; k <= last && mSource->hallCount < kGvsFrameSamples; ++k) {
        _sLenPositionXY p{};
        if (lens->GetLenXYByIndex(mChannel, k, &p) != 0) continue;
        mSource->hall[mSource->hallCount++] = {p.x, p.y, p.timestamp / ticksPerS};
    }
    // The cursor passes the whole batch, including records that failed to read or found no room.
    mNextHallIndex = last + 1;
}

// Looks a section up in the host's offset table and returns null unless `bytes` fit in it before
// the buffer's end. The offset is compared with hostBytes first, so the subtraction can't wrap.
// Callers treat null as a section to leave out.
uint8_t* CVisCtrlDrv::Section(uint8_t* host, size_t hostBytes, uint32_t section, size_t bytes) const {
    if (!host || hostBytes < hostmeta::kFirstSection || section >= hostmeta::kSections) return nullptr;
    uint32_t offset;
    memcpy(&offset, host + hostmeta::kOffsetsAt + 4 * section, sizeof offset);
    if (offset < hostmeta::kFirstSection || offset > hostBytes || hostBytes - offset < bytes) return nullptr;
    return host + offset;
}

// Returns 1 only when info or one of the records is missing. The other early exits return 0
// without loading the warper.
int CVisCtrlDrv::Process(uint8_t* host, size_t hostBytes, const sVisFrameFacts& meta, CISPBESProcDrvRidez* backEnd,
                         sVisProcessFrameInfo* info, uint32_t* result, GDCHeader* gdcHeader, GDCTable* gdcTable,
                         const sGdcMetaInfo* gdcMeta) {
    if (result) *result = 0;
    if (!info || !mCore || !mSource || !mFrame) return 1;
    ++mFrames;
    uint8_t* status = Section(host, hostBytes, kSectionStatus, kStatusOptionsAt + sizeof mOptions);
    uint8_t* xforms = Section(host, hostBytes, kTransformSection, kTransformSectionBytes);
    if (status) Put<uint32_t>(status, 0, 4), Put<uint32_t>(status, 4, PropertyGet());
    // The count starts at 0, so a frame that ends early shows the host no transforms.
    if (xforms) Put<uint32_t>(xforms, 0, 4), Put<uint32_t>(xforms, 4, 0);
    const uint8_t* input = Section(host, hostBytes, kSectionInput, kInOisModeAt + 4);
    uint32_t oisMode = 0;
    if (input) memcpy(&oisMode, input + kInOisModeAt, sizeof oisMode);
    // Initialise() is the only reader of this override, so standby has to be seen by the frame
    // that sets up the core to take effect.
    if (input && oisMode == kOisStandby) mHallOverride = 0;

    CMotionService* ms = CMotionService::instance;
    if (!ms) return 0;
    const double ticksPerMs = IspTimestampFrequency() / 1000.0;
    if (!(ticksPerMs > 0)) return 0;
    uint64_t latest = 0;
    bool have = ms->GetLatestIndex(latest) != 0;
    mLastPauses = 0;
    if (have) {
        if (const sMotionDataMeta* s = ms->GetRawMotionDataByIndex(latest)) {
            const double v = SampleMs(s->receivedTime, s->radezTime, ticksPerMs);
            // Lower mode words go on with whatever samples exist.
            if (meta.modeWord >= kModeSixRows) {
                const double u = NeededMs(meta, *info);
                if (v <= u) {
                    // Wait for the samples that cover the frame, 10 units at most.
                    const double d = u - v;
                    const uint32_t first = FirstPause(d), wanted = WantedSamples(d);
                    const uint64_t before = latest;
                    ZIV_scheduler_pause(static_cast<int64_t>(first) * 1000);
                    have = ms->GetLatestIndex(latest) != 0;
                    uint32_t extra = 0;
                    // Extra pauses follow only a first pause below 10, which means a lateness of
                    // 4.5 ms or less and one wanted sample. With a first pause of 5 the total is
                    // at most 5 + 4 = 9.
                    while (have && first < kMaxPauses && extra < 4 && first + extra < kMaxPauses &&
                           latest - before < wanted) {
                        ZIV_scheduler_pause(1000);
                        ++extra;
                        have = ms->GetLatestIndex(latest) != 0;
                    }
                    mLastPauses = first + extra;
                    if (static_cast<float>(mLastPauses) > mLongestWait) mLongestWait = static_cast<float>(mLastPauses);
                }
            }
        } else {
            CLogger::Error("WRN: ", "drivers/VIS/CVisCtrlDrv", __LINE__, "No pMotion data!!!\n");
        }
    }
    // Done before the enable test, so the ring stays current while stabilisation is off and holds
    // history when it is switched on.
    if (have) CopyMotion(latest, meta, ticksPerMs);
    if (!mEnabled) return 0;

    // The output's aspect ratio over the destination's. For 1920 by 960 from 960 by 960 it is 2 /
    // 1 = 2, and an input width of 1000 is treated as 2000. A missing size gives 0, which ends the
    // frame before info is changed.
    const double A = info->outHeight && info->destHeight && info->destWidth
                         ? (static_cast<double>(info->outWidth) / info->outHeight) /
                               (static_cast<double>(info->destWidth) / info->destHeight)
                         : 0.0;
    const int orientation = CServices::GetCameraOrientationByChannelId(mChannel);
    if (A <= 1e-5) return 0;
    const uint16_t inWidth = info->inWidth, destWidth = info->destWidth;
    // Widths past the field's range are held at it.
    const auto scaled = [A](uint16_t w) { return static_cast<uint16_t>(fmin(A * w, 65535.0)); };
    // From here the core works with stretched widths. Every exit below must restore both fields,
    // as the refusal path and the end of the core's work do.
    info->inWidth = scaled(inWidth), info->destWidth = scaled(destWidth);
    if (!mInitialised) Initialise(meta, *info, orientation);
    if (mInitFailed) {
        info->inWidth = inWidth, info->destWidth = destWidth;
        return 0;
    }

    // The valid input: a centred 16:9 rectangle under distortion correction.
    int32_t vx = 0, vy = 0, vw = info->inWidth, vh = info->inHeight;
    if (gdcHeader && gdcTable && gdcMeta && gdcMeta->outputWidth && gdcMeta->outputHeight) {
        const uint32_t gw = gdcMeta->outputWidth, gh = gdcMeta->outputHeight;
        // A whole k keeps the rectangle exactly 16:9 by rounding down. An output of 4000 by 3000
        // is limited by its width: 9 * 4000 / 144 = 250, which gives 4000 by 2250.
        const uint32_t k = (16 * gh / 9 < gw ? 16 * gh : 9 * gw) / 144;
        vw = static_cast<int32_t>(16 * k), vh = static_cast<int32_t>(9 * k);
        vx = (info->inWidth - vw) / 2, vy = (info->inHeight - vh) / 2;
    }
    GVSSetupValidInputRect(mCore, vx, vy, vw, vh);
    if (input && static_cast<int32_t>(oisMode) != mLastOisMode) {
        const int32_t m = static_cast<int32_t>(oisMode), p = mLastOisMode;
        // The first flag marks leaving the Raw() group and the second being in it: 2 to 0 passes
        // true, false, while 2 to 5 passes false, true.
        GVSUpdateHallContext(mCore, Raw(p) && !Raw(m), Raw(m));
        mLastOisMode = m;
    }
    mSizes[0] = info->inWidth, mSizes[1] = info->inHeight, mSizes[2] = info->outWidth, mSizes[3] = info->outHeight;
    GVSSetupParameters(mCore, info->inWidth, info->inHeight, info->outWidth, info->outHeight);
    if (status) memcpy(status + kStatusOptionsAt, &mOptions, sizeof mOptions);

    // The frame's source record.
    sGVSPicInSource& src = *mSource;
    // The lens model is loaded once per channel start; later frames overwrite the per-frame fields
    // around it.
    if (!mSourcePrimed) {
        memset(&src, 0, sizeof src);
        _sCameraCharacterizationData& c = src.camera;
        const uint8_t* lc =
            CLensService::instance ? CLensService::instance->GetLenCharacterizationData(mChannel) : nullptr;
        if (lc) {
            memcpy(&c.principalX, lc, 8), memcpy(&c.principalY, lc + 8, 8);
            memcpy(&c.word16, lc + 16, 4), memcpy(&c.half20, lc + 20, 2);
            memcpy(&c.threshold, lc + 24, 4), memcpy(&c.offsetLow, lc + 28, 4), memcpy(&c.slopeLow, lc + 32, 4);
            memcpy(&c.offsetHigh, lc + 36, 4), memcpy(&c.slopeHigh, lc + 40, 4);
            memcpy(&c.pixelScale, lc + 44, 4), memcpy(&c.gravityCoefficient, lc + 48, 4);
            c.mirror = lc[52];
            memcpy(&c.pixelSize, lc + 56, 4);
        }
        // A model without a focal length cannot turn angles into pixels.
        if (!lc || (c.offsetLow == 0.0f && c.slopeLow == 0.0f && c.offsetHigh == 0.0f && c.slopeHigh == 0.0f)) {
            c.threshold = 48.0f, c.offsetLow = 2742.1f, c.slopeLow = 0.9846f, c.offsetHigh = 2750.2f;
            c.slopeHigh = 0.7917f, c.gravityCoefficient = 36.67f, c.word16 = 4, c.half20 = 0x0301;
        }
        // Comes after both the record and the defaults, so orientation 1 ends with this constant,
        // slope-free pair whichever was loaded.
        if (orientation == 1) c.offsetLow = c.offsetHigh = 2860.0f, c.slopeLow = c.slopeHigh = 0.0f;
        mSourcePrimed = true;
    }
    src.extraMarginX = src.extraMarginY = 0;
    src.width = info->inWidth, src.height = info->inHeight;
    src.camera.pixelScale = mCore->camera.pixelScale;
    // Integer halves: a width of 1920 gives 959. This replaces whatever centre the lens record
    // supplied.
    src.camera.principalX = info->inWidth / 2 - 1, src.camera.principalY = info->inHeight / 2 - 1;
    const double ticksPerS = ticksPerMs * 1000;
    src.frameTime = meta.timeStamp / ticksPerS;
    src.correctionNs = 0;
    double gravity = 0;
    uint32_t gravityCount = 0;
    // Averages the third gravity component over ring samples within half a second of the frame,
    // including ones that earlier frames consumed. No sample gives 0.
    for (uint32_t k = mMotionRead; k != mMotionWrite; k = (k + 1) % kRingSamples)
        if (fabs(mRing[k].time - src.frameTime) < 0.5) gravity += mGravity[k][2], ++gravityCount;
    src.gravity = gravityCount ? static_cast<float>(gravity / gravityCount) : 0.0f;
    src.readoutUs = meta.readoutUs;
    src.outputRows = static_cast<uint16_t>(meta.outputRows);
    src.rowsDivisor = src.sensorRows = meta.sensorRows;
    src.firstRow = static_cast<uint16_t>(meta.firstRow[0] + meta.firstRow[1]);
    // destWidth is already stretched, so the two ratios agree up to rounding unless a width was
    // held at its limit: in the 960 by 960 example both are 1.
    const float zx = info->destWidth ? static_cast<float>(info->outWidth) / info->destWidth : 1.0f;
    const float zy = info->destHeight ? static_cast<float>(info->outHeight) / info->destHeight : 1.0f;
    src.zoom = (zx > zy ? zx : zy) * ZoomMargin();
    src.lensPosition = meta.lensPosition;
    src.exposure = meta.exposureUs / 1e6;
    src.historyCount = 0;
    src.motionCount = 0;
    for (uint32_t k = mMotionCopied; k != mMotionWrite && src.motionCount < kGvsFrameSamples;
         k = (k + 1) % kRingSamples)
        src.motion[src.motionCount++] = mRing[k];
    // Samples that found no room in the frame record are passed over too; the next frame starts
    // with what arrives after this point.
    mMotionCopied = mMotionWrite;
    ReadHall(ticksPerS);

    GVSGetPicIn(&src, mFrame);
    mFrame->metaByte = meta.statusByte;
    GVSProcessOneFrame(mCore, mFrame, mTransforms);
    const int32_t strips = mCore->strips < static_cast<int32_t>(kGvsMaxStrips) ? mCore->strips : kGvsMaxStrips;
    // The host copy is taken before the matrices are converted for the back end. Its 8-byte head
    // and 48 matrices of 36 bytes make up the section's 1736 bytes.
    if (xforms) {
        const uint32_t n = strips < static_cast<int32_t>(kHostTransforms) ? strips : kHostTransforms;
        Put<uint32_t>(xforms, 4, n);
        memcpy(xforms + 8, mTransforms, n * sizeof mTransforms[0]);
    }
    info->inWidth = inWidth, info->destWidth = destWidth;
    // Dividing the held width brings it back to input scale: 40000 at A = 2 is held at 65535 and
    // gives 32767 here, not 40000.
    const uint32_t wPrime = static_cast<uint32_t>(scaled(inWidth) / A);

    // Into the back end's coordinates: the output window's top-left is the
    // origin, input x at the unscaled width.
    const double mx = mCore->marginX, my = mCore->marginY;
    for (int32_t i = 0; i < strips; ++i) {
        float* m = mTransforms[i];
        // Shifting the origin adds each row's first two terms times the margins to its third. Row
        // 0 is also divided by A, and its offset must be computed before m[0] and m[1] are scaled.
        // With an identity matrix, mx = 40 and A = 2, output x = 100 maps to 0.5 * 100 + 20 = 70,
        // which is (100 + 40) / 2.
        m[2] = static_cast<float>((m[2] + m[0] * mx + m[1] * my) / A);
        m[0] = static_cast<float>(m[0] / A), m[1] = static_cast<float>(m[1] / A);
        m[5] = static_cast<float>(m[5] + m[3] * mx + m[4] * my);
        m[8] = static_cast<float>(m[8] + m[6] * mx + m[7] * my);
    }
    uint32_t value = 0;
    if (backEnd && strips > 0) {
        const uint32_t sh = static_cast<uint32_t>(mCore->ctx.stripHeight);
        if (gdcHeader && gdcTable && gdcMeta)
            backEnd->SetWarperGDCM3DmaBuffer(mTransforms, strips, sh, wPrime, info->inHeight, info->outWidth,
                                             info->outHeight, 0, 0, gdcHeader, gdcTable, mWarp, 0, &value);
        else
            backEnd->SetWarperM3DmaBuffer(mTransforms, strips, sh, wPrime, info->inHeight, info->outWidth,
                                          info->outHeight, 0, 0, 1, mWarp, 0, &value);
        ++mWarperLoads;
    }
    if (mDebugDump) {
        if (status) Put<uint32_t>(status, 4, PropertyGet());
        if (result) *result = value;
    }
    return 0;
}
