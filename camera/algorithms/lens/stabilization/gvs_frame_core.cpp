/*
 * Turns a frame's orientation and lens-shift samples into one 3x3 warp per horizontal strip, so
 * that the picture follows a smoothed camera path. GVSProessInitCore wipes the core and must come
 * first; camera data, valid rectangle and hall settings follow it, and GVSProessInitCore2 derives
 * margins and strips. Per frame, GVSGetPicIn fills the frame record and GVSProcessOneFrame files
 * the samples in rings, looks up an orientation per row, smooths them, computes corrections and
 * has GVSComputeTransforms spread those over the strips. The core carries rings, smoothed
 * orientations and stillness history between frames, so frames must arrive in order. The frame
 * record is modified on the way and cannot be processed twice.
 */
#include "camera/algorithms/lens/stabilization/gvs_frame_core.h"

#include <math.h>
#include <string.h>

namespace {

constexpr _sQuaternion kIdentity = {1.0, 0.0, 0.0, 0.0};
constexpr float kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quaternion's w is the cosine of half the rotation angle, so 0.99 corresponds to a half angle
// of about 0.1415 rad, a rotation of some 16 degrees.
constexpr double kCosLimit = 0.99, kTiny = 1e-10;
constexpr float kStillSlow = 0.00447213968f, kStillSmoothed = 0.01095450592f, kPanMean = 0.75f;
constexpr float kVeryStillFloor = 0.00019999999f;
constexpr int32_t kStillSlots = 60, kTranslationSlots = 10;

// Rounds down where C++ division rounds towards zero: -3 / 2 gives -2. This matters when the
// output is larger than the input and a margin turns negative. The divisor must not be 0.
int32_t FloorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Rounding can push a quaternion's w slightly past 1, for which acos would return NaN.
double Clamp1(double c) { return c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c; }

// R(q): the rotation matrix of q, row-major (double).
void Rotation(const _sQuaternion& q, double r[9]) {
    // Expects a unit quaternion, as nothing is normalised here. A quarter turn about z (w = z =
    // 0.7071) gives r[1] = -1 and r[3] = 1.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    r[0] = 1 - 2 * y * y - 2 * z * z, r[1] = 2 * (x * y - w * z), r[2] = 2 * (x * z + w * y);
    r[3] = 2 * (x * y + w * z), r[4] = 1 - 2 * x * x - 2 * z * z, r[5] = 2 * (y * z - w * x);
    r[6] = 2 * (x * z - w * y), r[7] = 2 * (y * z + w * x), r[8] = 1 - 2 * x * x - 2 * y * y;
}

// Two straight lines joined at the threshold; a position equal to the threshold uses the high one.
float LensFocal(const _sCameraCharacterizationData& c, double p) {
    const bool low = c.threshold > p;
    return static_cast<float>(((low ? c.offsetLow : c.offsetHigh) + (low ? c.slopeLow : c.slopeHigh) * p) *
                              c.pixelScale);
}

// out = m . Z with Z the pure zoom 1/z about (cx, cy).
void ApplyZoom(float out[9], float z, double cx, double cy) {
    // A zoom of zero, below zero or NaN leaves the matrix as it is.
    if (!(z > 0.0f)) return;
    // The centre maps to itself: with z = 2 and cx = 960, zx is 480, so x = 960 stays at 960 and x
    // = 0 reads from 480.
    const double s = 1.0 / z, zx = cx * (1.0 - s), zy = cy * (1.0 - s);
    for (int r = 0; r < 3; ++r) {
        const double a = out[3 * r], b = out[3 * r + 1], c = out[3 * r + 2];
        out[3 * r] = static_cast<float>(a * s);
        out[3 * r + 1] = static_cast<float>(b * s);
        out[3 * r + 2] = static_cast<float>(a * zx + b * zy + c);
    }
}

void PureZoom(float out[9], float z, double cx, double cy) {
    memcpy(out, kIdentityMatrix, sizeof kIdentityMatrix);
    ApplyZoom(out, z, cx, cy);
}

void Affine(float m[9]) { m[6] = m[7] = 0.0f, m[8] = 1.0f; }

bool ForcesAffine(int32_t mode) { return mode == 0 || mode == 2 || mode == 3; }

// Rows of orientation samples a frame carries (index 0 is the mid-frame
// one when there are none).
int32_t RowSlots(const _sGVSStorageCore& core) {
    // At least one slot even for zero rows, since callers divide by the result and read slot 0.
    const int32_t n = core.ctx.rows;
    return n < 1 ? 1 : n > kGvsMaxRows ? kGvsMaxRows : n;
}

// Solves (m3 u + m4 v + m5) / d = target for m5, which moves the point (u, v) to the given row
// without changing the slope.
void SetM5(float m[9], double u, double v, double target) {
    const double d = m[6] * u + m[7] * v + m[8];
    m[5] = static_cast<float>(target * d - m[3] * u - m[4] * v);
}

// The strip's end-to-end vertical difference held to g about its middle,
// then the strip kept inside the valid rows.
void LimitTilt(float m[9], double v, double uL, double uR, double top, double bottom, double f, double g) {
    // dL and dR are the perspective divisors at the strip's two ends. Near zero the mapped row is
    // not finite, so the strip is left alone.
    double dL = m[6] * uL + m[7] * v + m[8], dR = m[6] * uR + m[7] * v + m[8];
    if (fabs(dL) <= kTiny || fabs(dR) <= kTiny) return;
    double yL = (m[3] * uL + m[4] * v + m[5]) / dL, yR = (m[3] * uR + m[4] * v + m[5]) / dR;
    // The limit g lies just below the trigger f, and the negated test also returns on NaN.
    if (!(fabs(yR - yL) > f)) return;
    const double uM = (uL + uR) / 2, F = (uR - uM) * dL - (uL - uM) * dR;
    if (fabs(F) <= kTiny) return;
    const double old = m[3];
    // Solves for the slope that makes the end rows differ by g, keeping the direction of the tilt.
    // With both divisors 1, ends at 0 and 1000 and g = 20.999, m3 becomes 0.020999. m5 is then
    // adjusted so that the numerator at the strip's middle stays the same, which makes the middle
    // the pivot.
    const double m3 = (dL * dR * (yR > yL ? g : -g) + (dR - dL) * (m[4] * v + m[5] + uM * old)) / F;
    m[3] = static_cast<float>(m3);
    m[5] = static_cast<float>(m[5] + uM * (old - m3));
    // The ends have moved, so they are computed again before the range test. One shift is applied,
    // half a row inside the bound, and the top bound is tested first.
    dL = m[6] * uL + m[7] * v + m[8], dR = m[6] * uR + m[7] * v + m[8];
    yL = (m[3] * uL + m[4] * v + m[5]) / dL, yR = (m[3] * uR + m[4] * v + m[5]) / dR;
    if (yR > yL) {
        if (yL < top) SetM5(m, uL, v, top + 0.5);
        else if (yR > bottom) SetM5(m, uR, v, bottom - 0.5);
    } else {
        if (yR < top) SetM5(m, uR, v, top + 0.5);
        else if (yL > bottom) SetM5(m, uL, v, bottom - 0.5);
    }
}

}  // namespace

void GVSComputeTransformFromCameraMotion(const _sQuaternion* q, const _sGVSStorageCore* core,
                                         const _sGVSPicInData* frame, const _sPosition* lensShift, float out[9]) {
    _sQuaternion o = *q;
    const _sCameraCharacterizationData& cam = core->camera;
    // For a mirrored camera the rotations about x and z change direction while the one about y
    // stays.
    if (cam.mirror) o.x = -o.x, o.z = -o.z;
    double r[9];
    Rotation(o, r);
    // The first two axes exchanged (rows and columns), in f32.
    const int swap[3] = {1, 0, 2};
    double rp[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rp[3 * i + j] = static_cast<float>(r[3 * swap[i] + swap[j]]);
    // A focal length stored in the frame wins; zero means it is derived from the lens position.
    const double f = frame->focal != 0.0f ? frame->focal : LensFocal(cam, frame->lensPosition);
    const double cx = cam.principalX, cy = cam.principalY;
    // Without a usable focal length the rotation is dropped, but lens shift and zoom below still
    // apply.
    if (!(fabs(f) > kTiny)) {
        memcpy(out, kIdentityMatrix, sizeof kIdentityMatrix);
    } else {
        // K R' K^-1 with K = [[f, 0, cx], [0, f, cy], [0, 0, 1]].
        const double k[9] = {f, 0, cx, 0, f, cy, 0, 0, 1}, ki[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
        double t[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t[3 * i + j] = rp[3 * i] * ki[j] + rp[3 * i + 1] * ki[3 + j] + rp[3 * i + 2] * ki[6 + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[3 * i + j] =
                    static_cast<float>(k[3 * i] * t[j] + k[3 * i + 1] * t[3 + j] + k[3 * i + 2] * t[6 + j]);
    }
    // Added before the zoom is multiplied in from the right, so the shift stays in input pixels
    // and is not scaled by the zoom. The pixel size is a divisor, hence the test.
    if (lensShift && core->hallOn && cam.pixelSize != 0.0f) {
        const float k = cam.pixelScale * frame->pixelRatio / cam.pixelSize;
        out[2] += lensShift->x * k;
        out[5] += lensShift->y * k;
    }
    ApplyZoom(out, frame->zoom, cx, cy);
}

void GVSComputeTranslationFromCameraMotion(const _sQuaternion* q, const _sCameraCharacterizationData* camera,
                                           const _sGVSPicInData* frame, float out[2]) {
    _sQuaternion o = *q;
    if (camera->mirror) o.x = -o.x, o.z = -o.z;
    double r[9];
    Rotation(o, r);
    // With the view turned almost a quarter turn away there is no finite displacement. The output
    // is then untouched, so the caller must have initialised it.
    if (fabs(r[8]) < 1e-8) return;
    const double f = frame->focal != 0.0f ? frame->focal : LensFocal(*camera, frame->lensPosition);
    // The displacement of the view axis in pixels. Elements 5 and 2 are taken in this order
    // because of the axis exchange made in GVSComputeTransformFromCameraMotion. A tilt of 0.01 rad
    // at a focal length of 1500 pixels gives about 15.
    out[0] = static_cast<float>(f * r[5] / r[8]);
    out[1] = static_cast<float>(f * r[2] / r[8]);
}

int GVSProessInitCore(_sGVSStorageCore* core, const sGVSOptionIn* o) {
    // Whatever was stored in the core before this call is lost, including camera data and the
    // valid rectangle.
    memset(core, 0, sizeof *core);
    core->firstFramePending = 1;
    core->marginRatio = o->marginRatio != 0.0f ? o->marginRatio : 0.05f;
    core->holdOrientation = core->reservedOrientation = kIdentity;
    core->smoothingStrength = 0.7808f;
    core->delayDepth = 4, core->delay = 3;
    core->cosLimit = kCosLimit;
    core->marginMode = o->marginMode == -1 ? 0 : o->marginMode;
    core->flag92 = 1, core->word124 = -1;
    _sTransformContext& c = core->ctx;
    c.fit = 1, c.mode = 5, c.word20 = 1, c.rows = 6, c.stripHeight = 32, c.lambda = 1.0f;
    // A zeroed quaternion is not a rotation, so these slots need the identity explicitly.
    for (int r = 0; r < kGvsRowSlots; ++r) core->smoothed[r] = core->slow[r] = core->correction[r] = kIdentity;
    core->adaptive = 1;
    core->decreaseStep = 0.005f;
    core->currentSmoothing = 0.7808f;
    core->lowestSmoothing = 0.4f;
    core->veryStillThreshold = 0.00034641016;
    core->appliedFraction = 1.0f;
    core->frameRateRatio = 1.0;

    core->optionByte0 = o->byte0;
    core->realTime = o->realTime;
    core->optionPixelScale = o->pixelScale;
    core->camera.pixelScale = o->halfScale ? o->pixelScale / 2 : o->pixelScale;
    core->halfScale = o->halfScale;
    core->optionByte3 = o->byte3, core->optionByte1 = o->byte1;
    // Real-time operation uses the frame's own capture times, without the three-frame delay of the
    // default.
    if (o->realTime) core->delayDepth = 1, core->delay = 0;
    core->bypassOption = !(o->byte0 || o->byte4);
    if (o->value36 != -1) core->value36 = static_cast<float>(o->value36), core->value36Given = 1;

    c.fit = o->fit;
    core->optionByte6 = o->byte6;
    // Given in percent: 78 becomes 0.78. It takes effect as the smoothing weight when adaptive is
    // off or in hold mode.
    core->smoothingStrength = o->smoothingPercent / 100.0f;
    core->captureOffset = o->captureOffsetMs / 1000.0;
    c.rows = o->rows, c.stripHeight = o->stripHeight;
    core->bypassOption = o->bypass;
    if (o->bypass) core->bypass = 1;
    core->found = core->prevFound = 1;
    core->flag114 = (core->marginMode == 1 && !o->byte6) || core->marginMode == 2;
    // The range check comes after the fields were written, so after -1 the core holds the rejected
    // values and must not be used. Zero rows pass and are treated as one slot.
    if (o->rows < 0 || o->rows > kGvsMaxRows || o->stripHeight < 1 || o->stripHeight > kGvsMaxStripHeight) return -1;
    core->hallOn = o->hall;
    return 0;
}

int GVSProessInitCore2(_sGVSStorageCore* core, const sGVSOptionIn* o) {
    // With byte0 set, the pixel scale is taken as given, without the halving that the first step
    // may have applied.
    if (o->byte0) {
        core->camera.pixelScale = o->pixelScale;
        core->realTime = o->realTime;
        core->delay = o->realTime ? 0 : 3;
        core->delayDepth = o->realTime ? 1 : 4;
    }
    // Reads the margin ratio, margin mode and strip height, which the first step must have stored.
    GVSSetupParameters(core, o->inWidth, o->inHeight, o->outWidth, o->outHeight);
    core->secondInitDone = 1;
    return 0;
}

void GVSSetupParameters(_sGVSStorageCore* core, int width, int height, int outWidth, int outHeight) {
    int32_t mx;
    // Here the margins come from the ratio and the requested output size is ignored. For 1920x1080
    // and 0.05, the inner width 1745 is cut to a multiple of 16, 1744, giving mx = 88; the height
    // 981 is cut to a multiple of 8, 976, giving my = 52.
    if (core->optionByte0 || core->marginMode != 1) {
        const double x = 2.0 * core->marginRatio + 1.0;
        const int32_t inner = static_cast<int32_t>(floor(width / x));
        mx = FloorDiv(width - 16 * FloorDiv(inner, 16), 2);
        outHeight = FloorDiv(static_cast<int32_t>(floor(height / x)), 8) * 8;
    } else {
        mx = FloorDiv(width - outWidth, 2);
    }
    const int32_t my = FloorDiv(height - outHeight, 2);
    // Recomputed from the margin so both sides stay equal: an odd difference makes the output one
    // pixel larger than asked for.
    core->outWidth = width - 2 * mx;
    core->outHeight = height - FloorDiv(height - outHeight, 2) * 2;
    const int32_t sh = core->ctx.stripHeight;
    // Rounded up so that a partial last strip gets a transform: 976 rows in strips of 32 make 31.
    core->strips = sh > 0 ? (core->outHeight + sh - 1) / sh : 0;
    core->ctx.width = width, core->ctx.height = height;
    core->ctx.marginX = core->marginX = mx;
    core->ctx.marginY = core->marginY = my;
    // The larger margin sets how fast a pan must be for the full drop in smoothing; a margin of 88
    // gives 4.4.
    core->panningScale = static_cast<float>((mx > my ? mx : my) * 0.5 / 10);
}

void GVSSetupValidInputRect(_sGVSStorageCore* core, int x, int y, int width, int height) {
    // LimitTilt keeps strips within rows y to y + height - 1, and the perspective fit receives the
    // same rectangle.
    core->ctx.valid = {x, y, width, height};
}

// The pending flag lets the next hall sample seed the running mean if raw mode is switched off
// before it arrives.
void GVSInitHallContext(_sGVSStorageCore* core) { core->hallFirstPending = 1, core->hallRaw = 1; }

void GVSUpdateHallContext(_sGVSStorageCore* core, bool firstPending, bool raw) {
    core->hallFirstPending = firstPending, core->hallRaw = raw;
}

void GVSPrintOptionIn(const sGVSOptionIn*) {}

void GVSGetPicIn(const sGVSPicInSource* s, _sGVSPicInData* f) {
    f->width = s->width, f->height = s->height;
    f->extraMarginX = s->extraMarginX, f->extraMarginY = s->extraMarginY;
    f->readoutStart = s->frameTime + s->correctionNs / 1e9;
    // A crop that starts further down is read later: row 270 of 1080 with a 20000 us readout adds
    // 5 ms. A zero divisor skips the step.
    if (s->rowsDivisor) f->readoutStart += static_cast<double>(s->readoutUs) * s->firstRow / (s->rowsDivisor * 1e6);
    f->lensPosition = f->focalLensPosition = s->lensPosition;
    // Corrects the lens position for gravity, rounds to the nearest step and clamps to 0..255.
    // Just the focal length uses it here; the stored position stays raw, because HistoryLookup
    // compares raw positions.
    double p = floor(s->lensPosition - s->gravity * s->camera.gravityCoefficient + 0.5);
    p = p < 0 ? 0 : p > 255 ? 255 : p;
    // Brings the focal length to output pixels: 1080 rows from 2160 halve it. A missing row count
    // means no scaling.
    f->pixelRatio = s->sensorRows ? static_cast<float>(s->outputRows) / s->sensorRows : 1.0f;
    f->focal = LensFocal(s->camera, p) * f->pixelRatio;
    f->zoom = s->zoom;
    f->exposure = s->exposure;
    f->readout = s->readoutUs / 1e6;
    f->gravity = s->gravity;
    f->zero[0] = f->zero[1] = 0.0f;
    // Samples beyond the record's capacity are dropped from the end of the list.
    f->motionCount = s->motionCount < kGvsFrameSamples ? s->motionCount : kGvsFrameSamples;
    memcpy(f->motion, s->motion, f->motionCount * sizeof f->motion[0]);
    f->hallCount = s->hallCount < kGvsFrameSamples ? s->hallCount : kGvsFrameSamples;
    memcpy(f->hall, s->hall, f->hallCount * sizeof f->hall[0]);
    // Just the count is clamped. Both history arrays are copied whole, so the source must provide
    // them at full size.
    const int32_t h = s->historyCount;
    f->historyCount = h < 0 ? 0 : h > static_cast<int32_t>(kGvsHistory) ? static_cast<int32_t>(kGvsHistory) : h;
    memcpy(f->historyPosition, s->historyPosition, sizeof f->historyPosition);
    memcpy(f->historyValue, s->historyValue, sizeof f->historyValue);
}

void GVSAddRawHallDataIntoRing(_sGVSStorageCore* core, _sGVSPicInData* frame) {
    _sHallDataContext& h = core->hall;
    const uint32_t n = frame->hallCount < kGvsFrameSamples ? frame->hallCount : kGvsFrameSamples;
    for (uint32_t i = 0; i < n; ++i) {
        const sGVSHallSample& s = frame->hall[i];
        const uint32_t slot = h.writeIndex % kGvsRingSlots;
        h.writeIndex = (slot + 1) % kGvsRingSlots;
        // The same 0.003 s is added to the frame times in GVSUpdateCaptureTimes, so both stay on
        // one time base.
        h.time[slot] = s.time + 0.003 + core->hallTimeOffset;
        // Outside raw mode the first sample becomes the reference, so its own shift is 0.
        if (core->hallFirstPending) {
            if (!core->hallRaw) core->hallReference[0] = s.x, core->hallReference[1] = s.y;
            core->hallFirstPending = 0;
        }
        if (core->hallRaw) {
            h.shift[slot] = {s.x, s.y};
        } else {
            // Taken against the mean as it was before this sample. With a mean of 100, a sample of
            // 110 stores 10 and moves the mean to 100.06.
            h.shift[slot] = {s.x - core->hallReference[0], s.y - core->hallReference[1]};
            // The ring holds the shift from a slow running mean.
            core->hallReference[0] = static_cast<float>(0.006 * s.x + 0.994 * core->hallReference[0]);
            core->hallReference[1] = static_cast<float>(0.006 * s.y + 0.994 * core->hallReference[1]);
        }
    }
}

void GVSUpdateCaptureTimes(_sGVSStorageCore* core, _sGVSPicInData* frame) {
    // Row times refer to the middle of the exposure. With 10 ms exposure, 20 ms readout and no
    // capture offset, the first row is at readoutStart - 2 ms, the middle at +8 and the last at
    // +18.
    double first = frame->readoutStart + core->captureOffset + 0.003 - frame->exposure / 2;
    double mid = first + frame->readout / 2, last = first + frame->readout;
    if (!core->realTime) {
        // The frame takes the capture times of the frame three before it,
        // matching the motion data's delay.
        if (!core->delayPrimed) {
            // Filling all three slots with the first frame's times gives the next frames something
            // valid to read until real history exists.
            for (int i = 0; i < 3; ++i)
                core->delayedReadout[i] = frame->readoutStart, core->delayedMid[i] = mid, core->delayedFirst[i] = first,
                core->delayedLast[i] = last;
            core->delayPrimed = 1;
        }
        const int32_t k = core->delayIndex >= 0 && core->delayIndex < 3 ? core->delayIndex : 0;
        // Read before the slot is overwritten, as it holds the values of three frames ago.
        const double m0 = core->delayedMid[k], f0 = core->delayedFirst[k], l0 = core->delayedLast[k];
        core->delayedReadout[k] = frame->readoutStart, core->delayedMid[k] = mid;
        core->delayedFirst[k] = first, core->delayedLast[k] = last;
        core->delayIndex = (k + 1) % 3;
        mid = m0, first = f0, last = l0;
    }
    frame->midTime = mid, frame->firstRowTime = first;
    const int32_t n = core->ctx.rows;
    _sMotionDataContext* m = &core->motion;
    // Rows are spread evenly from the first to the last capture time, both included. The slot
    // after them receives the mid-frame orientation, which the hold mode reads; with fewer than
    // two rows it sits in slot 0.
    if (n >= 2) {
        for (int32_t i = 0; i < n && i < kGvsMaxRows; ++i)
            GVSComputeQuaternionForTimeStamp(m, first + (last - first) * i / (n - 1), &frame->row[i]);
        GVSComputeQuaternionForTimeStamp(m, mid, &frame->row[n < kGvsMaxRows ? n : kGvsMaxRows]);
    } else {
        GVSComputeQuaternionForTimeStamp(m, mid, &frame->row[0]);
        if (n == 1) frame->row[1] = frame->row[0];
    }
    // Copied after the lookups; a zero makes GVSProcessOneFrame leave the frame unstabilised.
    core->found = m->found;
    if (!core->hallOn) return;
    int32_t strips = 0;
    const _sHallDataContext* h = &core->hall;
    if (n == 1) {
        GVSComputeLensMovementForTimeStamp(h, mid, &frame->rowShift[0]);
        core->stripShift[0] = frame->rowShift[0];
        strips = 1;
    } else {
        const int32_t height = frame->height, my = core->marginY,
                      sh = core->ctx.stripHeight > 0 ? core->ctx.stripHeight : 1;
        const double span = height > 1 ? height - 1 : 1;
        // Starts at the same margin and uses the same step as the loop in GVSComputeTransforms, so
        // shift i belongs to strip i. Changing one loop requires changing the other.
        for (int32_t r = my; r < height - my && strips < static_cast<int32_t>(kGvsHallStrips); r += sh, ++strips) {
            const float t = static_cast<float>(first + frame->readout * r / span);
            GVSComputeLensMovementForTimeStamp(h, t, &core->stripShift[strips]);
        }
    }
    // The first frame's mean shift becomes the zero point for later frames. GVSProcessOneFrame
    // clears the flag after this call, so that order has to stay.
    if (core->firstFramePending) {
        _sPosition mean = {0, 0};
        for (int32_t i = 0; i < strips; ++i) mean.x += core->stripShift[i].x, mean.y += core->stripShift[i].y;
        if (strips) mean.x /= strips, mean.y /= strips;
        core->firstMeanShift = mean;
    }
    for (int32_t i = 0; i < strips; ++i)
        core->stripShift[i].x -= core->firstMeanShift.x, core->stripShift[i].y -= core->firstMeanShift.y;
    // With several rows, each takes the shift of the strip at its proportional place: with 31
    // strips and 6 rows, row 1 uses strip 6 and row 5 strip 30.
    if (n < 2) {
        frame->rowShift[0].x -= core->firstMeanShift.x, frame->rowShift[0].y -= core->firstMeanShift.y;
    } else {
        // Without a strip (a margin of half the height) the rows stay unshifted.
        for (int32_t i = 0; i < n && i < kGvsMaxRows; ++i)
            frame->rowShift[i] = strips ? core->stripShift[(strips - 1) * i / (n - 1)] : _sPosition{0, 0};
    }
}

// Returns the number of matrices written, at most the capacity, and 0 for a strip height below 1
// or margins that leave no rows.
int GVSComputeTransforms(_sTransformContext* ctx, const _sQuaternion* corrections, float (*T)[9],
                         _sGVSStorageCore* core, _sGVSPicInData* frame, int capacity) {
    const int32_t n = ctx->rows, sh = ctx->stripHeight;
    if (sh < 1 || capacity < 1) return 0;
    const double cx = core->camera.principalX, cy = core->camera.principalY;
    const float zoom = frame->zoom;
    const float s = zoom > 0.0f ? 1.0f / zoom : 1.0f;
    const bool wide = ctx->width > 2048;
    const double f = wide ? 9 : 21, g = wide ? 8.999 : 20.999;
    const _sPosition none = {0, 0};
    int i = 0;
    for (int32_t y = ctx->marginY; y < ctx->height - ctx->marginY && i < capacity; y += sh, ++i) {
        float* m = T[i];
        // Tested first, so corrections left from an earlier frame have no influence when this
        // frame is not stabilised.
        if (ctx->identity) {
            PureZoom(m, zoom, cx, cy);
        } else if (n < 2) {
            memcpy(m, core->rowTransform[0], sizeof core->rowTransform[0]);
        } else {
            // The strip's place between orientation rows. For y = 500 of 1080 with 6 rows, gy is
            // about 2.317, so rows 2 and 3 are mixed with weight 0.317. k stops at n - 2 so that
            // row k + 1 exists.
            const float gy = ctx->height > 1 ? static_cast<float>(y) * (n - 1) / (ctx->height - 1) : 0.0f;
            int32_t k = static_cast<int32_t>(floorf(gy));
            if (k > n - 2) k = n - 2;
            if (k < 0) k = 0;
            const _sQuaternion q = GVSInterpolateQuaternionsByAngle(&corrections[k], &corrections[k + 1], gy - k, 0);
            // Strips beyond the shift array get no lens shift.
            const bool shifted = core->hallOn && i < static_cast<int>(kGvsHallStrips);
            GVSComputeTransformFromCameraMotion(&q, core, frame, shifted ? &core->stripShift[i] : &none, m);
        }
        if (ForcesAffine(ctx->mode)) Affine(m);
        // When the fit allowed just part of the correction, the strips are blended with the pure
        // zoom by one common factor, so neighbours stay consistent. A lambda of 0.75 keeps three
        // quarters of the correction.
        if (n > 1 && ctx->fit && ctx->lambda < 1.0f) {
            const float l = ctx->lambda, ox = (1 - s) * (ctx->width - 1) / 2, oy = (1 - s) * (ctx->height - 1) / 2;
            const float z[9] = {s, 0, ox, 0, s, oy, 0, 0, 1};
            for (int e = 0; e < 9; ++e) m[e] = l * m[e] + (1 - l) * z[e];
        }
        // Runs after the blend, so the limit holds for the matrix that is returned.
        if (ctx->mode == 5)
            LimitTilt(m, y, ctx->marginX, ctx->width - 1 - ctx->marginX, ctx->valid.y,
                      ctx->valid.y + ctx->valid.height - 1, f, g);
        // A single orientation serves the whole frame: the strips are counted and the finished
        // first matrix is copied to the rest.
        if (n == 1) {
            int32_t count = 1;
            for (int32_t r = y + sh; r < ctx->height - ctx->marginY && count < capacity; r += sh) ++count;
            for (int32_t c = 1; c < count; ++c) memcpy(T[c], T[0], sizeof T[0]);
            return count;
        }
    }
    return i;
}

namespace {

// The lens history's band walk: the focal-model position of the first
// entry at the frame's position, walked back while neighbours stay within
// -0.7 % .. +0.6 % of each other.
void HistoryLookup(_sGVSPicInData* f) {
    // The first matching entry decides, and without a match the position set by GVSGetPicIn stays.
    // Each step compares direct neighbours, so a slow drift can be followed far back: from 100.5
    // to 100 goes on, from 100 to 98 stops.
    const int32_t n = f->historyCount;
    for (int32_t i = 0; i < n; ++i) {
        if (f->historyPosition[i] != f->lensPosition) continue;
        int32_t j = i;
        while (j > 0) {
            const double v = f->historyValue[j], before = f->historyValue[j - 1];
            if (!(before > 0.993 * v && before < 1.006 * v)) break;
            --j;
        }
        f->focalLensPosition = f->historyPosition[j];
        return;
    }
}

}  // namespace

long GVSProcessOneFrame(_sGVSStorageCore* core, _sGVSPicInData* frame, float (*transforms)[9]) {
    ++core->framesProcessed;
    _sTransformContext& ctx = core->ctx;
    HistoryLookup(frame);
    float z = frame->zoom;
    if (z > 0.0f) {
        // Zooming out is limited to what the margins can supply. For 1920x1080 with margins 88 and
        // 52 the ratios are about 0.909 and 0.905; the larger wins, so 0.5 is raised to 0.909.
        if (z < 1.0f && frame->width > 2 && frame->height > 2) {
            const float zw = (frame->width - 1 - 2.0f * core->marginX) / (frame->width - 2.5f);
            const float zh = (frame->height - 1 - 2.0f * core->marginY) / (frame->height - 2.5f);
            const float low = zw > zh ? zw : zh;
            if (z < low) z = low;
        }
        frame->zoom = z;
        // A zoomed picture uses just the middle rows. With zoom 2 and a 20 ms readout, the start
        // moves 5 ms later and the readout shrinks to 10 ms; the start must be moved first, as it
        // needs the unscaled readout.
        frame->readoutStart += frame->readout * (1 - 1 / z) / 2;
        frame->readout /= z;
    }
    // Must follow HistoryLookup, which supplies focalLensPosition and matches on the raw
    // lensPosition replaced here.
    if (core->camera.gravityCoefficient > 0.0f) {
        double p = floor(frame->focalLensPosition - core->camera.gravityCoefficient * frame->gravity + 0.5);
        frame->lensPosition = static_cast<int32_t>(p < 0 ? 0 : p > 255 ? 255 : p);
    }
    _sMotionDataContext& ring = core->motion;
    const uint32_t samples = frame->motionCount < kGvsFrameSamples ? frame->motionCount : kGvsFrameSamples;
    for (uint32_t i = 0; i < samples; ++i) {
        const uint32_t slot = ring.writeIndex % kGvsRingSlots;
        ring.time[slot] = frame->motion[i].time;
        ring.quat[slot] = frame->motion[i].q;
        ring.writeIndex = (slot + 1) % kGvsRingSlots;
    }
    // Both rings must hold the new samples before the capture times are looked up in them.
    GVSAddRawHallDataIntoRing(core, frame);
    GVSUpdateCaptureTimes(core, frame);
    ctx.identity = !core->found || core->bypass;
    const double interval = frame->readoutStart - core->prevReadoutStart;
    // Frame interval relative to 30 frames a second: 1 at 30, 2 at 60. A zero or negative interval
    // counts as 1.
    const double K = interval > 0 ? (1.0 / 30) / interval : 1.0;
    core->frameRateRatio = K;
    core->prevReadoutStart = frame->readoutStart;
    const int32_t rows = RowSlots(*core);

    if (core->firstFramePending) {
        core->firstFramePending = 0;
        for (int r = 0; r < kGvsRowSlots; ++r) {
            memcpy(core->rowTransform[r], kIdentityMatrix, sizeof kIdentityMatrix);
            core->correction[r] = kIdentity;
        }
        // The first frame has no history to smooth against, so it gets the pure zoom, and
        // smoothing starts from its measured orientations.
        ctx.identity = 1;
        GVSComputeTransformFromCameraMotion(&kIdentity, core, frame, nullptr, core->rowTransform[0]);
        GVSComputeTransforms(&ctx, core->correction, transforms, core, frame);
        for (int32_t r = 0; r < rows; ++r) core->smoothed[r] = core->slow[r] = frame->row[r];
        return 0;
    }
    // When motion data returns after a gap, smoothing restarts at the present orientation;
    // otherwise the picture would be pulled towards a stale one.
    if (core->found && !core->prevFound)
        for (int32_t r = 0; r < rows; ++r) core->smoothed[r] = core->slow[r] = frame->row[r];
    core->prevFound = core->found;
    if (core->found) {
        // The smoothing's bounds for this frame rate.
        float J = core->smoothingStrength, rise = 0, fall = 0;
        // At K = 1 the smoothing weight ranges from 0.8 to 0.95, rises by 0.005 and falls by 0.015
        // a frame. The full range thus takes 30 frames up and 10 down; K stretches these counts
        // with the frame rate.
        if (core->adaptive) {
            J = static_cast<float>(fmin(0.0192 * K + 0.7808, 0.999));
            core->highestSmoothing = static_cast<float>(fmin(0.005 * K + 0.945, 0.999));
            rise = static_cast<float>((core->highestSmoothing - J) / (30 * K));
            fall = static_cast<float>((core->highestSmoothing - J) / (10 * K));
            if (core->stillFill == 0) core->targetSmoothing = core->currentSmoothing = J;
        }
        // How far the rows are from the smoothed and slow orientations.
        double ma = 2, mb = 2;
        float translation[2] = {0, 0}, sum[2] = {0, 0};
        for (int32_t r = 0; r < rows; ++r) {
            const _sQuaternion a = GVSMultiplyByInverseOfQuaternion(&frame->row[r], &core->smoothed[r]);
            const _sQuaternion b = GVSMultiplyByInverseOfQuaternion(&frame->row[r], &core->slow[r]);
            // The smallest |w| belongs to the largest rotation, so the worst row decides. The sign
            // is ignored because q and -q are the same rotation.
            ma = fmin(ma, fabs(a.w)), mb = fmin(mb, fabs(b.w));
            GVSComputeTranslationFromCameraMotion(&b, &core->camera, frame, translation);
            sum[0] += translation[0], sum[1] += translation[1];
        }
        const _sPosition mean = {sum[0] / rows, sum[1] / rows};
        // Half rotation angles in radians, scaled by the frame rate so that the fixed thresholds
        // fit different rates.
        const double slowAngle = acos(Clamp1(mb)) * K, smoothAngle = acos(Clamp1(ma)) * sqrt(K);
        if (core->adaptive) {
            core->stillSlow = slowAngle <= kStillSlow;
            core->stillSmoothed = smoothAngle <= kStillSmoothed;
            core->translationRing[core->translationPosition] = mean;
            if (core->translationFill < kTranslationSlots) ++core->translationFill;
            core->stillRing[core->stillPosition] = core->stillSlow && core->stillSmoothed;
            if (core->stillFill < kStillSlots) ++core->stillFill;
            // A single restless frame blocks this until it leaves the window of 60 frames; before
            // the window is full, the frames so far decide.
            bool allStill = true;
            for (int32_t i = 0; i < core->stillFill; ++i) allStill = allStill && core->stillRing[i];
            core->allStill = allStill;
            core->panning = 0;
            float magnitude = 0;
            // A pan needs ten frames moving the same way on one axis with a mean of at least 0.75.
            // Ten values of +1 qualify; nine of +1 and one of -0.1 do not.
            if (core->translationFill == kTranslationSlots) {
                for (int axis = 0; axis < 2; ++axis) {
                    int positive = 0;
                    float total = 0;
                    for (const _sPosition& e : core->translationRing) {
                        const float v = axis ? e.y : e.x;
                        positive += v >= 0 ? 1 : 0;
                        total += v;
                    }
                    const float m = fabsf(total) / kTranslationSlots;
                    if ((positive == 0 || positive == kTranslationSlots) && m >= kPanMean) {
                        core->panning = 1;
                        if (m > magnitude) magnitude = m;
                    }
                }
            }
            float& target = core->targetSmoothing;
            // Rises while still, falls at full rate when restless. During a steady slow pan the
            // fall is scaled by the cube of the pan speed: at half of panningScale it is an
            // eighth, so slow pans barely loosen the smoothing.
            if (allStill && !core->panning) {
                target = fminf(core->highestSmoothing, target + rise);
            } else if (allStill) {
                const float N = core->panningScale > 0 ? fminf(1.0f, magnitude / core->panningScale) : 1.0f;
                target = fmaxf(J, target - fall * N * N * N);
            } else {
                target = fmaxf(J, target - fall);
            }
            core->translationPosition = (core->translationPosition + 1) % kTranslationSlots;
            core->stillPosition = (core->stillPosition + 1) % kStillSlots;
        }
        const float Jv = core->adaptive ? core->targetSmoothing : core->smoothingStrength;
        float v = core->currentSmoothing;
        // When nearly motionless for more than about K frames, the weight is lowered in steps that
        // grow by 1.3, down to lowestSmoothing, so the smoothed orientation drifts back to the
        // measured one. Motion resets the step and restores the weight by 0.08 / K a frame, never
        // above Jv.
        if (slowAngle < core->veryStillThreshold) {
            const long rk = lround(K);
            if (core->veryStillCount < (rk > 1 ? rk : 1)) {
                v = fminf(Jv, v);
            } else if (slowAngle < kVeryStillFloor) {
                core->decreaseStep = fminf(1.0f, core->decreaseStep * 1.3f);
                v = fmaxf(core->lowestSmoothing, static_cast<float>(v - core->decreaseStep / K));
            }
            ++core->veryStillCount;
        } else {
            core->veryStillCount = 0;
            core->decreaseStep = static_cast<float>(0.005 / K);
            v = fminf(Jv, static_cast<float>(v + 0.08 / K));
        }
        core->currentSmoothing = v;

        // The virtual camera and each row's correction towards it.
        const double capAngle = acos(kCosLimit);
        float t = 1.0f;
        // Hold mode steers all rows towards one orientation, taken from the mid-frame sample,
        // instead of smoothing each row on its own.
        if (core->holdMode) {
            t = core->smoothingStrength;
            const _sQuaternion& midRow = frame->row[ctx.rows >= 2 ? rows : 0];
            const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(&midRow, &core->holdOrientation);
            if (kCosLimit > fabs(d.w)) t = fminf(t, static_cast<float>(capAngle / (2 * acos(Clamp1(fabs(d.w))))));
            core->holdOrientation = GVSInterpolateQuaternionsByAngle(&midRow, &core->holdOrientation, t, 0);
        } else {
            for (int32_t r = 0; r < rows; ++r) {
                const _sQuaternion& a = frame->row[r];
                const _sQuaternion& b = core->smoothed[r];
                const double w = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
                float step = v;
                // Limits how far the smoothed orientation may lag. For |w| = 0.98 the half angle
                // is 0.2003, so the weight is at most 0.1415 / 0.4007 = 0.353, leaving half of the
                // cap angle.
                if (kCosLimit > fabs(w)) step = fminf(v, static_cast<float>(capAngle / (2 * acos(Clamp1(fabs(w))))));
                // All rows share the smallest weight, so no row exceeds its limit and the rows are
                // not smoothed by different amounts.
                t = r == 0 ? step : fminf(t, step);
            }
        }
        core->appliedFraction = t;
        ctx.lambda = 1.0f;
        // True for modes other than 1 and 5, which is a wider set than ForcesAffine uses for the
        // strips.
        const bool forceAffine = !(ctx.mode == 1 || ctx.mode == 5);
        for (int32_t r = 0; r < rows; ++r) {
            _sQuaternion& row = frame->row[r];
            if (core->holdMode) {
                row = GVSMultiplyByInverseOfQuaternion(&core->holdOrientation, &row);
            } else {
                // Both orientations must be updated before row, a reference into the frame, is
                // overwritten with the correction.
                core->smoothed[r] = GVSInterpolateQuaternionsByAngle(&row, &core->smoothed[r], t, 0);
                // The weight goes to the old value, so slow takes over most of the new orientation
                // and trails it closely. Its distance from the next frame is therefore close to
                // the motion between frames.
                core->slow[r] = GVSInterpolateQuaternionsByAngle(&row, &core->slow[r], 0.05f, 0);
                row = GVSMultiplyByInverseOfQuaternion(&core->smoothed[r], &row);
            }
            core->correction[r] = row;
            GVSComputeTransformFromCameraMotion(&row, core, frame, &frame->rowShift[r], core->rowTransform[r]);
            // The least lambda over the rows is used for the whole frame, and one failed fit makes
            // the whole frame fall back to the pure zoom.
            if (ctx.fit) {
                float lr = 1.0f;
                if (GVSFindBestPerspectiveTransform(
                        core->rowTransform[r], frame->width, frame->height, frame->extraMarginX + core->marginX,
                        core->marginY + frame->extraMarginY, &ctx.valid, forceAffine, frame->zoom, &lr) != 0)
                    ctx.identity = 1;
                else if (lr < ctx.lambda) ctx.lambda = lr;
            }
        }
    }
    GVSComputeTransforms(&ctx, core->correction, transforms, core, frame);
    return 0;
}
