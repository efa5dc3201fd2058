// The fixed layouts' stabiliser record: Hall and drive scaling, couplings,
// angles and the four hard stops from the stabiliser section, by the
// module's axis arrangement. A field whose value comes out not finite (a
// zero sensitivity, gain or fudge factor divides by 0) or outside 32 bits
// keeps the value it had.
#include <math.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"

namespace {

constexpr float kPi = 3.1415927f;
// The smallest magnitude a hard stop can take. Limited starts from it and replaces it only with a
// value further out.
constexpr int32_t kStopLimit = 23040;
// These three are bits of the record's flags byte. The two below are bits of the re-calibration
// section's first byte, so the sets must not be mixed.
constexpr uint8_t kNewCalculation = 1 << 3, kContactStop = 1 << 5, kEsDetection = 1 << 6;
constexpr uint8_t kReCalNeutral = 1 << 1, kReCalFudge = 1 << 2;

// Turns degrees into radians, despite the name: 180 gives kPi.
float deg(float x) { return x * kPi / 180.0f; }

// Tests the range before the cast, because converting a double that does not fit an int32_t is
// undefined. The lower bound lies one below the smallest int32_t since truncation goes toward
// zero: -2147483648.5 still gives -2147483648. On false `out` is not written, and both keepOr and
// TruncOr rely on that.
bool truncated(double v, int32_t* out) {
    if (!isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The result is ignored on purpose: a refused value leaves the field alone. The field's type picks
// the overload, so an integer field gets a truncated value and a float field an unrounded one.
void keepOr(int32_t& field, double v) { truncated(v, &field); }
void keepOr(uint16_t& field, double v) {
    int32_t t;
    // Only the 32-bit range is tested; the low 16 bits are then kept, so 65537 is stored as 1.
    if (truncated(v, &t)) field = static_cast<uint16_t>(t);
}
void keepOr(float& field, float v) {
    if (isfinite(v)) field = v;
}

// One hard stop: the end-stop readings `a`, `b`, the coupling weights of
// the X and Y terms, and the side.
struct sStopRow {
    size_t a, b;
    // Factors on the coupling terms: 1 or -1 sets the direction, and 0 leaves that axis's coupling
    // out of the stop.
    float sX, sY;
    // `ySide` projects with sines instead of cosines; `positive` selects which limit bounds the
    // result.
    bool ySide, positive;
};

}  // namespace

// Does one extraction: built for a record, run once and dropped. The steps pass results on through
// the record itself (neutral position, angles, scales, couplings) as well as through the members
// below, so their order matters. The section S must not be null, while R and C may be.
class COisExtraction {
public:
    COisExtraction(const CNVMParserV1& p, sOisCalData* o, const uint8_t* s, const uint8_t* r, const uint8_t* c,
                   int version)
        : p(p),
          o(o),
          S(s),
          R(r),
          C(c),
          version(version),
          project(p.GetBuildInfoCameraProject()),
          build(p.GetBuildInfoCameraBuild()),
          actuator(p.GetBuildInfoActuator()) {}

    // Common comes first because it sets the fudge factor that the scales divide by. The project
    // then picks the arrangement, with 35 and 36 joining 23 and 24 only from version 4: project 35
    // at version 3 gets the common fields and nothing more.
    void Run() {
        Common();
        const bool late = version >= 4;
        if (project == 23 || (late && project == 35)) {
            Arrangement23();
            o->flags |= kEsDetection;
        } else if (project == 24 || (late && project == 36)) {
            Arrangement24();
            o->flags |= kEsDetection;
        } else if (project == 25 && version >= 2) {
            Arrangement25();
            // Must follow Arrangement25, whose qX, qY, scales and couplings it uses.
            if (version == 7) ContactStops();
        }
    }

private:
    float h(size_t at) const { return p.halfIn(S, at); }
    float rh(size_t at) const { return p.halfIn(R, at); }
    float f32(size_t at) const { return p.f32In(S, at); }
    // Gives the raw 16 bits their sign, so 0xFFFF reads as -1.
    int32_t s16(size_t at) const { return static_cast<int16_t>(p.u16In(S, at)); }
    // The re-calibration's first byte tells which of its values are present. Without that section
    // the answer is false for any bit.
    bool reCal(uint8_t bit) const { return R && (R[0] & bit); }

    void Common() {
        // Leaves the other flag bits as they were. The detection bit is cleared here because only
        // arrangements 23 and 24 set it again, and a reused record could still carry it.
        o->flags = static_cast<uint8_t>((o->flags | kNewCalculation) & ~kEsDetection);
        o->newCalculation = 1;
        f = h(6);
        o->hallOffsetTrim[0] = static_cast<uint16_t>(p.byteIn(S, 4));
        o->hallOffsetTrim[1] = static_cast<uint16_t>(p.byteIn(S, 5));
        // Later sources win: the section's factor, then the re-calibration's (from version 4
        // whenever that section exists, before that only with its bit set), then the constant 1
        // for one build. Later code may change the record's calFudgeFactor but not `f`, so the
        // scales keep using the value settled here.
        if (R && (version >= 4 || reCal(kReCalFudge))) f = rh(2);
        if (version >= 4 && project == 35 && build == 0x50) f = 1.0f;
        o->calFudgeFactor = f;
        o->focusActuatorId = static_cast<uint8_t>(actuator);
        // Earlier versions leave the resonance fields untouched.
        if (version >= 3) {
            keepOr(o->plantResFreqHz[0], h(56));
            keepOr(o->plantResFreqHz[1], h(58));
            keepOr(o->plantResQ[0], h(32));
            keepOr(o->plantResQ[1], h(34));
        }
        if (version >= 4 && C) {
            // This section alternates frequency and Q for each axis, whereas the stabiliser
            // section keeps the two frequencies and the two Qs in separate pairs.
            keepOr(o->apsResFreqHz[0], p.halfIn(C, 52));
            keepOr(o->apsResFreqHz[1], p.halfIn(C, 56));
            keepOr(o->apsResQ[0], p.halfIn(C, 54));
            keepOr(o->apsResQ[1], p.halfIn(C, 58));
        }
    }

    // The neutral position from the section's halves at `atX`, `atY`
    // (signs `sX`, `sY`), or from the re-calibration's when it has one;
    // true when the re-calibrated one was taken.
    bool Neutral(size_t atX, size_t atY, float sX, float sY, size_t reX, size_t reY, bool allowReCal) {
        // The caller can rule out the re-calibrated neutral for particular modules even when its
        // bit is set.
        const bool re = allowReCal && reCal(kReCalNeutral);
        if (!re) {
            keepOr(o->neutralHallPosition[0], h(atX) * 256.0f * sX);
            keepOr(o->neutralHallPosition[1], h(atY) * 256.0f * sY);
        } else if (version == 1) {
            keepOr(o->neutralHallPosition[0], rh(reX) * 256.0f * sX);
            keepOr(o->neutralHallPosition[1], rh(reY) * 256.0f * sY);
        } else {
            // From version 2 the fraction is dropped before scaling: 10.75 becomes 10 * 256 =
            // 2560, where version 1 stores 10.75 * 256 = 2752.
            keepOr(o->neutralHallPosition[0], truncf(rh(reX)) * 256.0f * sX);
            keepOr(o->neutralHallPosition[1], truncf(rh(reY)) * 256.0f * sY);
        }
        return re;
    }

    void Couplings(float pX, float pY, float nX, float nY) {
        // Version 1 leaves the four couplings as they were.
        if (version < 2) return;
        keepOr(o->vskBzHEmCouplingP[0], pX);
        keepOr(o->vskBzHEmCouplingP[1], pY);
        keepOr(o->vskBzHEmCouplingN[0], nX);
        keepOr(o->vskBzHEmCouplingN[1], nY);
    }

    // Hall sensitivities `hallX`, `hallY` with their gains, the drive's
    // scale and the angles; `emSignX`, `emSignY` the couplings' signs.
    void Scales(size_t hallX, size_t gainX, size_t hallY, size_t gainY, float emSignX, float emSignY) {
        // The angles do not depend on the fudge factor, so they are stored before the return for a
        // factor of 0.
        keepOr(o->radiansFromXtoB[0], deg(f32(12)));
        keepOr(o->radiansFromXtoB[1], deg(f32(16)));
        if (f == 0) return;  // every scale divides by it
        // Sensitivities and drive are both divided by the fudge factor. It therefore cancels in
        // the couplings, while hToMicrons grows with it and micronsToB shrinks.
        const float hx = h(hallX) / f, hy = h(hallY) / f;
        const float mx = h(8) / f, my = h(10) / f;
        // With hx times the gain equal to 256 this is 65536 / 256 * 1.22 = 312.32. A zero
        // sensitivity or gain makes it infinite, and keepOr then leaves the field alone.
        keepOr(o->hToMicrons[0], 65536.0f / (hx * h(gainX)) * 1.22);
        keepOr(o->hToMicrons[1], 65536.0f / (hy * h(gainY)) * 1.22);
        keepOr(o->micronsToB[0], mx / 1.22 * 256);
        keepOr(o->micronsToB[1], my / 1.22 * 256);
        // Scaled by 65536: a ratio hx / mx of 2 with a gain of 0.5 gives 2 * 0.5 * 65536 = 65536,
        // and a gain of 1 gives no coupling.
        keepOr(o->emCoupling[0], hx / mx * (1.0f - h(gainX)) * 65536.0f * emSignX);
        keepOr(o->emCoupling[1], hy / my * (1.0f - h(gainY)) * 65536.0f * emSignY);
    }

    void Arrangement23() {
        // Modules of plant 2 and build 0x50 ignore the re-calibrated neutral. From version 4 this
        // holds for project 23 but not for 35, which shares the arrangement.
        const bool exception =
            p.GetBuildInfoIntegratorPlantCode() == 2 && build == 0x50 && (version <= 3 || project == 23);
        // The axes are crossed here: X is read at 26 and Y, negated, at 24, while arrangements 24
        // and 25 read X at 24 and Y at 26.
        const bool re = Neutral(26, 24, 1.0f, -1.0f, 6, 4, !exception);
        // Which neutral was taken decides the factor reported in versions 1 and 2. Only the record
        // changes; Scales below still divides by `f`.
        if (version <= 2 && !re) o->calFudgeFactor = 1.0f;
        if (version == 2 && re) o->calFudgeFactor = 0.9637f;
        Couplings(h(84), -h(80), h(82), -h(78));
        Scales(30, 52, 28, 50, 1.0f, version == 1 ? -1.0f : 1.0f);
        keepOr(o->radiansFromXtoH[0], deg(f32(40)));
        keepOr(o->radiansFromXtoH[1], deg(f32(36)) - kPi);
        o->controllerVersion = Controller23();
        // Version 1 negates the Y coupling in Scales, so its weight is flipped here too. The
        // product of the two, and with it the coupling's direction in the stops, is the same in
        // every version.
        const float sY = version == 1 ? 1.0f : -1.0f;
        const sStopRow rows[4] = {{62, 60, 1, sY, false, true},
                                  {70, 68, -1, sY, true, true},
                                  {66, 64, -1, -sY, false, false},
                                  {74, 72, 1, -sY, true, false}};
        // From version 4 the stops are measured from the section's own neutral, even if a
        // re-calibrated one was stored; earlier versions use the stored one.
        Stops(rows, 1.0f, -1.0f, version >= 4 ? TruncOr(h(26)) : qOf(0), version >= 4 ? TruncOr(-h(24)) : qOf(1));
    }

    // The actuator matters from version 3 on: in version 3 actuator 2 gives 12, 1 gives 15 and any
    // other 11; later 1 gives 15 and any other 13.
    uint32_t Controller23() const {
        if (version <= 2) return version == 1 ? 7 : 8;
        if (version == 3) return actuator == 2 ? 12 : actuator == 1 ? 15 : 11;
        return actuator == 1 ? 15 : 13;
    }

    void Arrangement25() {
        const bool re = Neutral(24, 26, 1.0f, 1.0f, 4, 6, true);
        if (version == 2) o->calFudgeFactor = re ? 0.9794f : 1.0f;
        Couplings(h(80), h(84), h(78), h(82));
        Scales(28, 48, 30, 54, -1.0f, 1.0f);
        keepOr(o->radiansFromXtoH[0], deg(f32(36)));
        keepOr(o->radiansFromXtoH[1], deg(f32(40)));
        o->controllerVersion = version == 2 ? 8 : actuator == 1 ? 10 : 9;
        // Kept in members rather than locals because the contact stops are measured from the same
        // neutral.
        qX = version >= 4 ? TruncOr(h(24)) : qOf(0);
        qY = version >= 4 ? TruncOr(h(26)) : qOf(1);
        const sStopRow rows[4] = {{60, 62, 1, 1, false, true},
                                  {68, 70, -1, 1, true, true},
                                  {64, 66, -1, -1, false, false},
                                  {72, 74, 1, -1, true, false}};
        Stops(rows, 1.0f, 1.0f, qX, qY);
    }

    void Arrangement24() {
        const uint32_t plant = p.GetBuildInfoIntegratorPlantCode();
        const bool exception = plant == 2 && build == 0x50 && (version <= 3 || project == 24);
        // Not undone by the assignment of 1 below, which covers versions 1 and 2 only.
        if (version == 3 && plant == 2) o->calFudgeFactor = 0.87f;
        const bool re = Neutral(24, 26, -1.0f, 1.0f, 4, 6, !exception);
        if ((version == 1 && !re) || version == 2) o->calFudgeFactor = 1.0f;
        // These builds keep just the positive X coupling and store 0 for the other three.
        const bool zeroed = version >= 4 && (build == 0x31 || build == 0x20);
        Couplings(-h(80), zeroed ? 0.0f : h(84), zeroed ? 0.0f : -h(78), zeroed ? 0.0f : h(82));
        keepOr(o->radiansFromXtoH[0], deg(f32(36)) - kPi);
        keepOr(o->radiansFromXtoH[1], deg(f32(40)));
        // Version 1 uses the shared Scales with its factor of 1.22 and returns; the later versions
        // compute their scales below.
        if (version == 1) {
            Scales(28, 48, 30, 54, -1.0f, 1.0f);
            o->controllerVersion = 8;
            const sStopRow rows[4] = {{60, 62, 1, 1, false, true},
                                      {70, 68, -1, -1, true, true},
                                      {64, 66, -1, -1, false, false},
                                      {72, 74, 1, 1, true, false}};
            Stops(rows, -1.0f, 1.0f, qOf(0), qOf(1));
            return;
        }
        keepOr(o->radiansFromXtoB[0], deg(f32(12)));
        keepOr(o->radiansFromXtoB[1], deg(f32(16)));
        // Version 2 uses the drive undivided; from version 3 it is divided by the fudge factor.
        // The couplings below use the same drvX and drvY.
        drvX = version == 2 ? h(8) : h(8) / f;
        drvY = version == 2 ? h(10) : h(10) / f;
        // The test for version 2 must stay first, so that Extended is not tried there. When
        // Extended succeeds it has already replaced the drive values, angles and scales, so the
        // standard ones must not be written over them; the couplings come after, as they need the
        // final drive.
        if (version == 2 || !Extended()) StandardScales24();
        if (f != 0) {
            keepOr(o->emCoupling[0], h(28) / f / drvX * (1.0f - h(48)) * 65536.0f);
            keepOr(o->emCoupling[1], h(30) / f / drvY * (1.0f - h(54)) * 65536.0f);
        }
        if (version == 2) {
            o->controllerVersion = 7;
            // Each stop takes the coupling of the other axis only: the X stops weight the Y
            // coupling and the Y stops the X coupling. The corrected stops of the later versions
            // keep this pattern.
            const sStopRow rows[4] = {{60, 62, 0, -1, false, true},
                                      {68, 70, 1, 0, true, true},
                                      {64, 66, 0, 1, false, false},
                                      {72, 74, -1, 0, true, false}};
            Stops(rows, -1.0f, 1.0f, qOf(0), qOf(1));
            return;
        }
        if (version == 3) {
            o->controllerVersion = actuator == 2 ? 17 : actuator == 1 ? 19 : 16;
            CorrectedStops3();
        } else {
            o->controllerVersion = actuator == 1 ? 19 : 17;
            CorrectedStops4();
        }
    }

    // The 24 arrangement's Hall and drive scales without the extended
    // block (from V3 without 1.22 and the quadratics 0).
    void StandardScales24() {
        keepOr(o->micronsToB[0], drvX * 256.0f);
        keepOr(o->micronsToB[1], drvY * 256.0f);
        if (f != 0) {
            keepOr(o->hToMicrons[0], 65536.0f / (h(28) / f * h(48)));
            keepOr(o->hToMicrons[1], 65536.0f / (h(30) / f * h(54)));
        }
        // Version 2 leaves the quadratics as they were. Zeroing them later makes Correction return
        // 0, so the corrected stops reduce to the plain sums instead of using quadratics left from
        // an earlier fill.
        if (version == 2) return;
        float* quads[4] = {o->quadH[0], o->quadH[1], o->quadB[0], o->quadB[1]};
        for (float* q : quads) q[0] = q[1] = 0;
    }

    bool Extended();
    void CorrectedStops3();
    void CorrectedStops4();
    // A gain's correction for the stop `value`: the quadratic `q` in the
    // shift (V4 on: over the fudge factor, the square weighted by 0).
    double Correction(double value, const float* q) const;

    // Undoes the scaling by 256 and drops the fraction toward zero: a stored -300 gives -1.
    int32_t qOf(int axis) const { return o->neutralHallPosition[axis] / 256; }
    // Falls back to 0, not to a former value, since the result is a term in a sum and not a field.
    static int32_t TruncOr(float v) {
        int32_t t = 0;
        truncated(v, &t);
        return t;
    }

    // A stop from its two terms: the larger of the value and the positive
    // limit, or the smaller of it and the negative one.
    int32_t Stop(double xTerm, double yTerm, bool ySide, bool positive) const {
        // Angles and scales are taken from the record, so they must be stored before a stop is
        // computed. A scale that keepOr refused enters with its former value.
        const double ax = o->radiansFromXtoH[0], ay = o->radiansFromXtoH[1];
        const double v = o->hToMicrons[0] / 256.0 * xTerm * (ySide ? sin(ax) : cos(ax)) +
                         o->hToMicrons[1] / 256.0 * yTerm * (ySide ? sin(ay) : cos(ay));
        return Limited(v, positive);
    }

    // On the positive side 30000 is kept and 20000 becomes 23040; on the negative side -30000 is
    // kept and -20000 becomes -23040. A NaN fails the comparison and an infinity is refused by
    // truncated, so both end at the limit.
    static int32_t Limited(double v, bool positive) {
        int32_t t = positive ? kStopLimit : -kStopLimit;
        if (positive ? v > kStopLimit : v < -kStopLimit) truncated(v, &t);
        return t;
    }

    // `aSign`, `bSign` the signs of the readings (the 23 arrangement's Y
    // term is -(b + qY), the 24's X term -(a + qX)).
    void Stops(const sStopRow (&rows)[4], float aSign, float bSign, int32_t x0, int32_t y0) {
        // The couplings are stored times 65536, so this takes the scale out again and applies them
        // at 1023: a stored coupling of 65536 adds 1023.
        static constexpr float kC = 1023.0f / 65536.0f;
        // Must match the order of the callers' rows: positive X, positive Y, negative X, negative
        // Y.
        int32_t* out[4] = {&o->hardStopPX, &o->hardStopPY, &o->hardStopNX, &o->hardStopNY};
        for (int i = 0; i < 4; ++i) {
            const sStopRow& r = rows[i];
            // A reading of 100 with neutral 10, both signs 1 and a coupling of 65536 gives 100 -
            // 10 + 1023 = 1113. Each term is cut to a whole number before Stop projects it.
            const float xt = aSign * static_cast<float>(s16(r.a)) - static_cast<float>(x0) +
                             r.sX * kC * static_cast<float>(o->emCoupling[0]);
            const float yt = bSign * static_cast<float>(s16(r.b)) - static_cast<float>(y0) +
                             r.sY * kC * static_cast<float>(o->emCoupling[1]);
            *out[i] = Stop(TruncOr(xt), TruncOr(yt), r.ySide, r.positive);
        }
    }

    // The contact stops of project version 17, the couplings weighted by
    // the measured drive.
    void ContactStops() {
        // Cleared before the version test, so a record filled earlier does not keep the bit when
        // the contact stops are not computed; in that case the stops and the margin stay
        // untouched.
        o->flags = static_cast<uint8_t>(o->flags & ~kContactStop);
        if (p.GetBuildInfoProjectVersion() != 17) return;
        o->flags |= kContactStop;
        o->margin = 35.0f;
        struct Row {
            // `a` and `b` locate the position readings, `d1` and `d2` the drive measured with
            // them.
            size_t a, b, d1, d2;
            bool ySide, positive;
            int32_t* out;
        };
        const Row rows[4] = {{102, 104, 86, 88, false, true, &o->contactHardStopPX},
                             {110, 112, 94, 96, true, true, &o->contactHardStopPY},
                             {106, 108, 90, 92, false, false, &o->contactHardStopNX},
                             {114, 116, 98, 100, true, false, &o->contactHardStopNY}};
        for (const Row& r : rows) {
            // The measured drive takes the place of the fixed 1023 used by Stops, and the term is
            // subtracted: a drive of 200 with a coupling of 32768 takes off 100.
            const double xt = TruncOr(static_cast<float>(s16(r.a) - qX) -
                                      static_cast<float>(s16(r.d1)) * static_cast<float>(o->emCoupling[0]) / 65536.0f);
            const double yt = TruncOr(static_cast<float>(s16(r.b) - qY) -
                                      static_cast<float>(s16(r.d2)) * static_cast<float>(o->emCoupling[1]) / 65536.0f);
            *r.out = Stop(xt, yt, r.ySide, r.positive);
        }
    }

    // Parser, record and sections are borrowed, so the object must not outlive them; FillOis uses
    // it as a temporary.
    const CNVMParserV1& p;
    sOisCalData* o;
    const uint8_t *S, *R, *C;
    int version;
    uint32_t project, build, actuator;
    float f = 0, drvX = 0, drvY = 0;
    int32_t qX = 0, qY = 0;
};

// The block of 16 float24 values: angles, drive and Hall sensitivities
// and the shift quadratics (B2 and H1 of X, B1 and H0 of Y).
bool COisExtraction::Extended() {
    const bool inReCal = version == 3;
    // Version 3 looks for the block in the re-calibration, and only for build 'B' with the neutral
    // bit set; later versions look in the section itself, marked by the top bit of its first byte.
    // False is returned before anything is written, so the caller can use the standard scales.
    if (inReCal ? !(reCal(kReCalNeutral) && build == 'B') : !(S[0] & 0x80)) return false;
    const uint8_t* x = inReCal ? R : S;
    const size_t base = inReCal ? 12 : 86;
    // Offsets inside the block are relative to its start, so the same code reads both places:
    // v(24) is byte 110 of the section or byte 36 of the re-calibration.
    auto v = [&](size_t at) { return p.f24In(x, base + at); };
    keepOr(o->radiansFromXtoB[0], deg(v(0)));
    keepOr(o->radiansFromXtoB[1], deg(v(6)));
    drvX = v(3) / f;
    drvY = v(9) / f;
    keepOr(o->micronsToB[0], drvX * 256.0f);
    keepOr(o->micronsToB[1], drvY * 256.0f);
    const float f256 = f * 256.0f;
    keepOr(o->quadB[1][0], v(12) * f256);
    keepOr(o->quadB[1][1], v(15) * f256);
    keepOr(o->quadB[0][0], v(18) * f256);
    keepOr(o->quadB[0][1], v(21) * f256);
    // Replaces the angle that Arrangement24 stored just before, with the same half turn taken off.
    keepOr(o->radiansFromXtoH[0], deg(v(24)) - kPi);
    keepOr(o->radiansFromXtoH[1], deg(v(30)));
    if (f != 0) {
        // The gains still come from the stabiliser section, even when the block was found in the
        // re-calibration.
        keepOr(o->hToMicrons[0], 65536.0f / (h(48) * (v(27) / f)));
        keepOr(o->hToMicrons[1], 65536.0f / (h(54) * (v(33) / f)));
    }
    keepOr(o->quadH[1][0], v(36) * f256 / h(54));
    keepOr(o->quadH[1][1], v(39) * f256 / h(54));
    keepOr(o->quadH[0][0], -v(42) * f256 / h(48));
    keepOr(o->quadH[0][1], -v(45) * f256 / h(48));
    return true;
}

double COisExtraction::Correction(double value, const float* q) const {
    int32_t t = 0;
    truncated(value, &t);
    double u = t / 256.0;
    // A value of 512 gives u = 2, and with q of 3 and 0.5 the result is 2 * 3 + 4 * 0.5 = 8. From
    // version 4 a fudge factor of 2 first halves u to 1 and the square drops out, leaving 3.
    if (version < 4) return u * q[0] + u * u * q[1];
    if (f == 0) return 0;  // the shift is over the fudge factor
    u /= f;
    return q[0] * u + u * u * (q[1] * 0.0);
}

// Version 3: the terms of version 2, the cross gain corrected once.
void COisExtraction::CorrectedStops3() {
    static constexpr float kC = 1023.0f / 65536.0f;
    const double hx = o->hToMicrons[0] / 256.0, hy = o->hToMicrons[1] / 256.0;
    const double ax = o->radiansFromXtoH[0], ay = o->radiansFromXtoH[1];
    const float emX = static_cast<float>(o->emCoupling[0]), emY = static_cast<float>(o->emCoupling[1]);
    const int32_t x0 = qOf(0), y0 = qOf(1);
    // The X reading has its sign reversed in this arrangement, and the stored neutral is already
    // negated, hence -(a + x0) here and b - y0 below.
    auto xTerm = [&](size_t a, float sX) { return TruncOr(static_cast<float>(-(s16(a) + x0)) + sX * kC * emX); };
    auto yTerm = [&](size_t b, float sY) { return TruncOr(static_cast<float>(s16(b) - y0) + sY * kC * emY); };
    auto xStop = [&](double xt, double yt, bool positive) {
        // The stop is first estimated without correction, and the correction taken at that
        // estimate is added to the gain of the Y term. The Y stops do the same with sines, the
        // gain of the X term and the other quadratic.
        const double p = Correction(hx * xt * cos(ax) + hy * yt * cos(ay), o->quadH[1]);
        return Limited(hx * cos(ax) * xt + (hy * cos(ay) + p) * yt, positive);
    };
    auto yStop = [&](double xt, double yt, bool positive) {
        const double p = Correction(hx * xt * sin(ax) + hy * yt * sin(ay), o->quadH[0]);
        return Limited(hy * sin(ay) * yt + (hx * sin(ax) + p) * xt, positive);
    };
    o->hardStopPX = xStop(xTerm(60, 0), yTerm(62, -1), true);
    o->hardStopPY = yStop(xTerm(68, 1), yTerm(70, 0), true);
    o->hardStopNX = xStop(xTerm(64, 0), yTerm(66, 1), false);
    o->hardStopNY = yStop(xTerm(72, -1), yTerm(74, 0), false);
}

// Versions 4 and 7: the section's own neutral, the cross gain's
// correction bounded by a share of the gain and taken twice. A gain of 0
// takes no correction (the bound's ratio would divide by it).
void COisExtraction::CorrectedStops4() {
    static constexpr float kC = 1023.0f / 65536.0f;
    const double hx = o->hToMicrons[0] / 256.0, hy = o->hToMicrons[1] / 256.0;
    const double ax = o->radiansFromXtoH[0], ay = o->radiansFromXtoH[1];
    const float emX = static_cast<float>(o->emCoupling[0]), emY = static_cast<float>(o->emCoupling[1]);
    // Negated like the stored X neutral, but read from the section, so a re-calibrated neutral has
    // no effect on these stops.
    const int32_t x0 = TruncOr(-h(24)), y0 = TruncOr(h(26));
    // `base` is the stop's own axis and stays fixed; only the cross gain `g`, applied to the term
    // `w`, is corrected.
    auto corrected = [&](double base, double g, double w, const float* q, double bound, bool positive) {
        double v = base + g * w;
        for (int i = 0; i < 2; ++i) {
            const double pc = Correction(v, q);
            const double r = g != 0 ? pc / g : 0;
            // With a gain of 10 and a bound of 0.1, a correction of 3 has the ratio 0.3 and is cut
            // to 1, so the gain becomes 11. Comparing the ratio rather than the correction keeps
            // the sign right for a negative gain.
            const double corr = r > bound ? bound * g : r < -bound ? -bound * g : g != 0 ? pc : 0;
            v = base + (g + corr) * w;
            // Applied inside the loop, so the second pass takes its correction at the limit when
            // the first result falls short of it.
            if (positive ? v <= kStopLimit : v >= -kStopLimit) v = positive ? kStopLimit : -kStopLimit;
        }
        return Limited(v, positive);
    };
    const double px = -(s16(60) + x0), nx = -(s16(64) + x0);
    // The X stops allow a correction of a tenth of the gain, the Y stops below only 0.02 of it.
    o->hardStopPX = corrected(hx * cos(ax) * px, hy * cos(ay), TruncOr(static_cast<float>(s16(62) - y0) - kC * emY),
                              o->quadH[1], 0.1, true);
    o->hardStopNX = corrected(hx * cos(ax) * nx, hy * cos(ay), TruncOr(static_cast<float>(s16(66) - y0) + kC * emY),
                              o->quadH[1], 0.1, false);
    // The axes change roles: the Y term is the fixed part, and the X gain is the one corrected.
    o->hardStopPY = corrected(hy * sin(ay) * (s16(70) - y0), hx * sin(ax),
                              TruncOr(static_cast<float>(-(s16(68) + x0)) + kC * emX), o->quadH[0], 0.02, true);
    o->hardStopNY = corrected(hy * sin(ay) * (s16(74) - y0), hx * sin(ax),
                              TruncOr(static_cast<float>(-(s16(72) + x0)) - kC * emX), o->quadH[0], 0.02, false);
}

// Turns a section pointer and offset into an offset from the start of the image, and reads
// anything beyond the image as 0. A caller that must tell a real 0 from a missing byte has to
// check the extent first.
uint32_t CNVMParserV1::byteIn(const uint8_t* section, size_t at) const {
    if (!section) return 0;
    const size_t offset = static_cast<size_t>(section - pNVM) + at;
    return offset < mBytes ? pNVM[offset] : 0;
}

float CNVMParserV1::f24In(const uint8_t* section, size_t at) const {
    tagRCAM_FLOAT_24 v{};
    for (size_t i = 0; i < 3; ++i) v.b[i] = static_cast<uint8_t>(byteIn(section, at + i));
    return CNVMParserDualCamera::Float24ToFloat32(v);
}

float CNVMParserV1::f32In(const uint8_t* section, size_t at) const {
    // The low half comes first: halves 0x0000 and 0x3F80 make 0x3F800000, which is 1.0. The bits
    // are copied, not converted, into the float.
    const uint32_t bits = u16In(section, at) | u16In(section, at + 2) << 16;
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Returns 1 when the record or the section is missing and 0 otherwise. A 0 does not mean that
// every field was written, since unusable values and unhandled projects leave fields as they were.
int32_t CNVMParserV1::FillOis(sOisCalData* record, const uint8_t* s, const uint8_t* r, const uint8_t* c,
                              int version) const {
    if (!record || !s) return 1;
    COisExtraction(*this, record, s, r, c, version).Run();
    return 0;
}

// The version passed on belongs to the section found, not to the parser's class. A V4 parser with
// neither its own nor the V2 section falls through V3 and V2 to here, and the record is computed
// by version 1's rules.
int32_t CNVMParserV1::GetOISCalData(sOisCalData* record) const {
    return FillOis(record, pVaskelCal, pVaskelReCal, nullptr, 1);
}

int32_t CNVMParserV2::GetOISCalData(sOisCalData* record) const {
    if (!pVaskelCalV2) return CNVMParserV1::GetOISCalData(record);
    return FillOis(record, pVaskelCalV2, pVaskelReCalV2, nullptr, 2);
}

int32_t CNVMParserV3::GetOISCalData(sOisCalData* record) const {
    if (!pVaskelCalV2) return CNVMParserV2::GetOISCalData(record);
    // Reads the same section as version 2 but with its own re-calibration section, under version
    // 3's rules.
    return FillOis(record, pVaskelCalV2, pVaskelReCalV3, nullptr, 3);
}

int32_t CNVMParserV4::GetOISCalData(sOisCalData* record) const {
    if (!pVaskelCalV4) return CNVMParserV3::GetOISCalData(record);
    return FillOis(record, pVaskelCalV4, pVaskelReCalV4, pColorAFCalV4, 4);
}

int32_t CNVMParserV7::GetOISCalData(sOisCalData* record) const {
    if (!pVaskelCalV7) return CNVMParserV6::GetOISCalData(record);
    // Pairs its own stabiliser and colour sections with the re-calibration section that version 4
    // uses.
    return FillOis(record, pVaskelCalV7, pVaskelReCalV4, pColorAFCalV7, 7);
}
