/*
 * Keeps an attitude whose x axis is magnetic north, by correcting only the turn about gravity on
 * top of what the base attitude filter tracks. Heading aids come in through feedHeadingAid, which
 * uses either the magnetometer or, in course mode, the last accepted course; visual fixes arrive
 * separately and correct the whole attitude. Both heading paths first need a north initialisation,
 * and then go through headingUpdate. feedCourse enters course mode and feedActivity leaves it.
 * Calibration, sample rings and mount state are read from the shared context, so that must be
 * current before a feed call.
 */
#include "alwayson/motion/devicemotion/dm_north_filter.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 180.0f / kPi;
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kSinTenDegrees = 0.17364818f;
constexpr float kCalibrationSpread = 0.6168503f, kFloorVariance = 0.0037184698f;
constexpr uint64_t kVisualHold = 60'000'000, kCourseFresh = 999'999;
constexpr uint64_t kMountTimeout = 90'000'000, kCourseTimeout = 1'200'000'000;
constexpr MtqVec3 kDown = {0, 0, -1};

float clampUnit(float x) { return fminf(fmaxf(x, -1.0f), 1.0f); }

// The callers add at most half a turn, so one subtraction is enough: 350 + 180 = 530 becomes 170.
float wrap360(float d) {
    while (d < 0) d += 360.0f;
    while (d >= 360.0f) d -= 360.0f;
    return d;
}

// Each column is the image of one device axis, so the matrix takes device vectors to the reference
// frame just as rotate(q, v) does.
MtqMat3 rotationOf(MtqQuat q) {
    MtqMat3 r;
    const MtqVec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int j = 0; j < 3; ++j) {
        MtqVec3 c = mtq::rotate(q, axes[j]);
        r.at(0, j) = c.x;
        r.at(1, j) = c.y;
        r.at(2, j) = c.z;
    }
    return r;
}

void logQuaternion(uint32_t ok, MtqQuat q, const char* format) {
    uint32_t* w = MtqBinaryLog::reserve(5);
    w[0] = ok;
    w[1] = MtqBinaryLog::floatWord(q.x);
    w[2] = MtqBinaryLog::floatWord(q.y);
    w[3] = MtqBinaryLog::floatWord(q.z);
    w[4] = MtqBinaryLog::floatWord(q.w);
    MtqBinaryLog::commit(format);
}

}  // namespace

MtqNorthFilter::MtqNorthFilter(MtqDMSharedState* context) : MtqAttitudeFilter(context), context_(context) {}

// headingTerm, lastKind and magnetometerAiding survive a reset; the service's attach restarts
// headingTerm itself. A course of -1 means none is held.
void MtqNorthFilter::reset() {
    MtqAttitudeFilter::reset();
    northInitialized = visualActive = 0;
    visualTime = 0;
    courseMode = firstCourse = stationary = calibrationChanged = 0;
    courseTime = 0;
    courseHeading = courseUncertainty = -1;
}

// The transform is a 3x3 matrix stored by columns, with the offset in elements 9 to 11. The mean
// of the reciprocal diagonal gives the field strength that maps to length 1. With diagonals of
// 0.02 that is 50; if the reference magnitude is 45, a refined result is scaled by 50/45, so a raw
// strength of 45 comes out as 1 instead of 0.9. A diagonal element that is zero or negative turns
// the scaling off.
MtqVec3 MtqNorthFilter::calibrated(MtqVec3 raw) const {
    const MtqCompassRecord& k = context_->calibration;
    MtqVec3 c = {k.transform[0] * raw.x + k.transform[3] * raw.y + k.transform[6] * raw.z + k.transform[9],
                 k.transform[1] * raw.x + k.transform[4] * raw.y + k.transform[7] * raw.z + k.transform[10],
                 k.transform[2] * raw.x + k.transform[5] * raw.y + k.transform[8] * raw.z + k.transform[11]};
    float radius = 0;
    bool positive = true;
    for (int i = 0; i < 3; ++i) {
        const float m = k.transform[4 * i];
        positive = positive && m > 0;
        if (m > 0) radius += 1.0f / m;
    }
    radius = positive ? radius / 3.0f : 0.0f;
    if (k.referenceMagnitude > 0 && radius > 0 && k.kind == kMtqCompassRefined)
        c = mtq::scaled(c, radius / k.referenceMagnitude);
    return c;
}

// Asking has a side effect: the first call after a change of kind stores the new kind and answers
// false, and the next call judges it. A rise in kind with quality of at least 0.8 also drops the
// north initialisation, so the heading starts afresh from the better calibration.
bool MtqNorthFilter::calibrationTrusted() {
    const MtqCompassRecord& k = context_->calibration;
    const int8_t kind = int8_t(k.kind);
    if (kind != lastKind) {
        if (k.quality >= 0.8f && kind > lastKind) northInitialized = 0;
        lastKind = kind;
        return false;
    }
    switch (k.kind) {
        // This kind also depends on the pose: gravity must still point nearly as it did in the
        // record. For unit vectors 0.94 allows about 20 degrees.
        case kMtqCompassHorizontal: return k.quality > 0.825f && mtq::dot(k.gravity, mtq::downInDevice(q_)) > 0.94f;
        case kMtqCompassRefined: return k.quality > 0.52f || (k.confident & 1);
        case kMtqCompassExternal: return k.quality > 0.2704f;
        default: return false;
    }
}

// Strength errors up to 0.2 cost nothing; beyond that the excess is turned into an angle, capped
// at a right angle so that asinf stays in its domain. An error of 0.7 leaves 0.5, or 0.52 rad, and
// adds 0.27. Quality shrinks the second term: 0.617 at 0.26 or below, about 0.015 at 1.0.
float MtqNorthFilter::northVariance(float e) const {
    e = fabsf(e);
    const float x = e <= 0.2f ? 0.0f : e - 0.2f;
    const float a = x > 1 ? kPi / 2 : asinf(x);
    return a * a + kCalibrationSpread * expf(-5.0f * fmaxf(calibrationQuality() - 0.26f, 0.0f)) + kFloorVariance;
}

void MtqNorthFilter::initialize() {
    const MtqDMSharedState& c = *context_;
    // Both rings must be full, because the field mean and gravity together fix the attitude.
    if (c.fields.full() && calibrationTrusted() && c.accel.full()) {
        const MtqVec3 m = mtq::ringMean(c.fields);
        const MtqVec3 field = calibrated(m);
        const bool ok = initializeState(field, northVariance(mtq::norm(field) - 1.0f), {1, 0, 0});
        northInitialized = ok;
        // A failed north attempt must not throw away an attitude that already exists.
        initialized_ = initialized_ || ok;
        logQuaternion(ok, q_, MTQ_FORMAT("initialize north,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f"));
    }
    // Without north the base filter can still provide an attitude; northInitialized stays 0, so
    // later steps try for north again.
    if (!initialized_) MtqAttitudeFilter::initialize();
}

bool MtqNorthFilter::feedHeadingAid(MtqVec3 field, uint64_t t) {
    return courseMode ? courseStep(t) : magnetometerStep(field, t);
}

bool MtqNorthFilter::magnetometerStep(MtqVec3 f, uint64_t t) {
    if (!calibrationTrusted()) {
        if (!initialized_) MtqAttitudeFilter::initialize();
        return false;
    }
    if (!northInitialized) {
        initialize();
        return false;
    }
    const MtqVec3 c = mtq::normalized(calibrated(f));
    const MtqVec3 g = mtq::downInDevice(q_);
    // Removing the part along gravity leaves the horizontal field, whose length shrinks as the
    // field gets steeper.
    const MtqVec3 h = mtq::difference(c, mtq::scaled(g, mtq::dot(c, g)));
    const float size = mtq::norm(h);
    // After a visual fix the magnetometer stays out until the hold has run off, so it can't pull
    // the heading back at once.
    if (visualActive && t - visualTime < kVisualHold) return false;
    const float* m = context_->calibration.transform;
    const float strongest = fmaxf(fabsf(m[0]), fmaxf(fabsf(m[4]), fabsf(m[8])));
    // The floor for the horizontal part scales with the calibration gain: a gain of 0.02 asks for
    // at least 0.08. Clearing magnetometerAiding also stops headingTerm from shrinking in
    // heading().
    if (size < 4.0f * strongest || fabsf(context_->magnitudeError) > 0.2f || !context_->magneticFieldTrusted) {
        magnetometerAiding = 0;
        return false;
    }
    magnetometerAiding = 1;
    const float r = northVariance(context_->magnitudeError);
    const MtqVec3 hh = mtq::scaled(h, 1.0f / size);
    const MtqVec3 x = mtq::referenceXInDevice(q_);
    headingUpdate(mtq::skew(x), r, mtq::difference(hh, x), acosf(clampUnit(mtq::dot(hh, x))), true);
    visualActive = 0;
    return true;
}

// Projecting the correction on gravity keeps heading aids from disturbing the tilt. With
// minimumStep a small correction is raised to 1% of the error, so a tight covariance can't freeze
// the heading: for an error of 0.5 rad, a step of 0.001 becomes 0.005. The kEpsilon test keeps a
// zero step from being divided by.
void MtqNorthFilter::headingUpdate(const MtqMat3& h, float r, MtqVec3 z, float angle, bool minimumStep) {
    MtqVec3 delta = mtq::update(covariance_, h, {r, r, r}, z);
    const MtqVec3 g = mtq::downInDevice(q_);
    delta = mtq::scaled(g, mtq::dot(delta, g));
    const float size = mtq::norm(delta);
    if (minimumStep && size > kEpsilon && size < 0.01f * angle) delta = mtq::scaled(delta, 0.01f * angle / size);
    q_ = mtq::compose(mtq::fromRotationVector(delta), q_);
}

bool MtqNorthFilter::feedVisualLocalization(float v, const MtqQuat* measured) {
    const MtqQuat qm = *measured;
    uint32_t* w = MtqBinaryLog::reserve(4);
    w[0] = MtqBinaryLog::floatWord(qm.x);
    w[1] = MtqBinaryLog::floatWord(qm.y);
    w[2] = MtqBinaryLog::floatWord(qm.z);
    w[3] = MtqBinaryLog::floatWord(qm.w);
    MtqBinaryLog::commit(MTQ_FORMAT("visual localization,measurement,%f,%f,%f,%f"));
    const float d = acosf(clampUnit(mtq::dot(mtq::referenceXInDevice(qm), mtq::referenceXInDevice(q_)))) * kDegrees;
    // A refined calibration outweighs a visual fix that differs by more than 30 degrees. The
    // answer is still true, so true doesn't mean the fix was applied.
    if (d > 30.0f && context_->calibration.kind == kMtqCompassRefined) return true;
    visualActive = 1;
    visualTime = context_->lastGyroTime;
    MtqQuat e = mtq::compose(qm, mtq::conjugate(q_));
    // q and -q are the same rotation; a positive w picks the shorter way round.
    if (e.w < 0) e = {-e.x, -e.y, -e.z, -e.w};
    const float theta = 2.0f * acosf(fminf(e.w, 1.0f));
    MtqVec3 delta = mtq::update(covariance_, mtq::identityMatrix(), {v, v, v}, {e.x, e.y, e.z});
    const float size = mtq::norm(delta);
    // The step is stretched to the full error angle, so a fix is taken over at once instead of
    // being blended in.
    if (size > kEpsilon && size < theta) delta = mtq::scaled(delta, theta / size);
    q_ = mtq::compose(mtq::fromRotationVector(delta), q_);
    return true;
}

// Tilts the y axis by the angle between gravity and the nearer end of the z axis. Within 10
// degrees of flat the tilt axis is poorly defined, so y itself is used. Upright, with gravity at
// (0, -1, 0), s is -1, the tilt is 90 degrees and the result is -z.
MtqVec3 MtqNorthFilter::forwardAxis() const {
    const MtqVec3 g = mtq::downInDevice(q_);
    const float horizontal = sqrtf(g.x * g.x + g.y * g.y);
    const float s = g.z > horizontal ? 1.0f : -1.0f;
    const MtqVec3 a = mtq::cross(g, {0, 0, s});
    const float size = mtq::norm(a);
    if (!(size > kSinTenDegrees)) return {0, 1, 0};
    const MtqVec3 v = mtq::scaled(a, -atan2f(horizontal, s * g.z) / size);
    return mtq::rotate(mtq::fromRotationVector(v), {0, 1, 0});
}

float MtqNorthFilter::forwardHeading() const {
    const MtqVec3 f = mtq::rotate(q_, forwardAxis());
    // With x north and z up, y points west, hence the minus sign: a forward vector of (0, -1, 0)
    // is east and gives 90 degrees.
    float h = atan2f(-f.y, f.x);
    if (h < 0) h += 2.0f * kPi;
    return h;
}

bool MtqNorthFilter::heading(float* degrees, float* accuracy) {
    *degrees = -1.0f;
    *accuracy = 180.0f;
    if (!initialized_) return false;
    float h = forwardHeading() * kDegrees;
    if (!context_->calibration.geomagneticModel) h += 180.0f;
    *degrees = wrap360(h);
    if (northInitialized) {
        // Each call lowers the extra term while the magnetometer is aiding, so the accuracy
        // depends on how often it is asked for: from 0.785 it takes about 462 calls to reach zero.
        headingTerm = fmaxf(headingTerm - 0.0017f * float(magnetometerAiding), 0.0f);
        const float spread = sqrtf(kCalibrationSpread * expf(-5.0f * fmaxf(calibrationQuality() - 0.26f, 0.0f)));
        const float a =
            2.0f * sqrtf(fmaxf(mtq::trace(covariance_), 0.0f)) + spread + sqrtf(kFloorVariance) + headingTerm;
        *accuracy = fminf(a, kPi) * kDegrees;
    }
    return true;
}

bool MtqNorthFilter::headingAccuracy(float* degrees, float* accuracy) {
    if (!heading(degrees, accuracy)) return false;
    // The course carries the heading here, so the compass terms are left out and only two sigma of
    // the covariance counts.
    if (courseMode) *accuracy = fminf(2.0f * sqrtf(fmaxf(mtq::trace(covariance_), 0.0f)), kPi) * kDegrees;
    return true;
}

void MtqNorthFilter::onCalibration(const uint8_t* record) {
    // This must run before the new record replaces the one in the context, or the two kinds would
    // always match.
    calibrationChanged = record[33] != context_->calibration.kind;
}

bool MtqNorthFilter::feedCourse(float c, float u, float s, float e) {
    const uint64_t now = context_->lastGyroTime;
    if (initialized_ && courseMode && c >= 0 && s >= 0) {
        const bool still = context_->gyroMagnitudes.mean() < 0.02617994f && s < 0.5f && e < 1.0f;
        // On coming to rest the filter's own heading is frozen as the course, since a course over
        // ground means little without movement. courseStep then uses it regardless of its age.
        if (still && !stationary) {
            stationary = 1;
            courseHeading = forwardHeading();
            courseUncertainty = 2.0f * sqrtf(fmaxf(mtq::trace(covariance_), 0.0f));
            return false;
        }
        stationary = still;
        if (still) {
            // Standing still keeps renewing the time, so a long stop doesn't end course mode by
            // timeout.
            courseTime = now;
            return false;
        }
    }
    // The speed must exceed its own uncertainty by more than 1: 1.5 with 0.6 is refused. Written
    // as a negation, the test also refuses NaN, and a refusal clears the held course.
    if (!(c >= 0 && s >= 0 && u <= 45.0f && s - e > 1.0f)) {
        courseHeading = courseUncertainty = -1;
        return false;
    }
    courseTime = now;
    courseHeading = c * kPi / 180.0f;
    courseUncertainty = u * kPi / 180.0f;
    if (!context_->vehicularMounted) return false;
    if (!courseMode) {
        courseMode = 1;
        firstCourse = 1;
        uint32_t* w = MtqBinaryLog::reserve(4);
        w[0] = MtqBinaryLog::floatWord(u);
        w[1] = MtqBinaryLog::floatWord(s - e);
        MtqBinaryLog::putU64(w + 2, courseTime);
        MtqBinaryLog::commit(
            MTQ_FORMAT("CourseCorrection, Enter courseMode. course_unc,%.2f,speed,%.2f,timestamp,%llu"));
    }
    return courseUpdate(courseHeading, courseUncertainty);
}

bool MtqNorthFilter::courseStep(uint64_t t) {
    if (courseHeading >= 0 && context_->vehicularMounted && (stationary || t < courseTime + kCourseFresh))
        return courseUpdate(courseHeading, courseUncertainty);
    return false;
}

bool MtqNorthFilter::courseUpdate(float course, float sigma) {
    // The inverse of forwardHeading: a course of 90 degrees becomes (0, -1, 0).
    const MtqVec3 k = {cosf(course), -sinf(course), 0};
    float r = sinf(sigma) * sinf(sigma);
    if (!initialized_) MtqAttitudeFilter::initialize();
    if (!initialized_) return false;
    const MtqVec3 f = forwardAxis();
    // The forward axis is taken to lie along the course, which stands in for the field in finding
    // north.
    if (!northInitialized) {
        const bool ok = initializeState(f, r, k);
        northInitialized = ok;
        logQuaternion(ok, q_, MTQ_FORMAT("initialize course,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f"));
        return false;
    }
    const float turn = mtq::dot(context_->rotationRate, mtq::downInDevice(q_));
    if (turn > 0.0873f) r *= fminf(fmaxf((turn - 0.0873f) / 0.7857f * 400.0f, 1.0f), 400.0f);
    const MtqVec3 forward = mtq::rotate(q_, f);
    const float delta = acosf(clampUnit(mtq::dot(forward, k)));
    // Once per entry into course mode, an error above 40 degrees is removed in one jump that keeps
    // the measured down direction. Later errors of any size go through the filter.
    if (delta > 0.6981317f && firstCourse) {
        MtqQuat q;
        if (twoVectorAttitude(1, 1, f, mtq::downInDevice(q_), k, kDown, &q)) {
            q_ = q;
            MtqBinaryLog::logU32(1, MTQ_FORMAT("CourseCorrection, large correction, deltaH, %.3f"),
                                 MtqBinaryLog::floatWord(delta * kDegrees));
            firstCourse = 0;
            return true;
        }
    }
    headingUpdate(mtq::mul(rotationOf(q_), mtq::skew(mtq::negated(f))), r, mtq::difference(k, forward), delta, false);
    return true;
}

// Reads up to s[8], so the summary needs at least nine bytes. The course timeout ends the mode
// even while mounted; the other two exits need the mount to be gone.
void MtqNorthFilter::feedActivity(const uint8_t* s, uint32_t) {
    if (!courseMode) return;
    const bool vm = context_->vehicularMounted != 0;
    const uint64_t now = context_->lastGyroTime;
    const bool ped = !vm && (s[0] & 0x70) != 0 && s[4] > 1;
    const bool vto = now > context_->vehicularMountTime + kMountTimeout;
    const bool cto = now > courseTime + kCourseTimeout;
    const bool cal = calibrationChanged && context_->calibration.kind == kMtqCompassRefined &&
                     context_->calibration.quality >= 0.95f;
    const bool mountLost = !vm && !(s[8] && s[5]) && (vto || cal);
    if (ped || mountLost || cto) {
        courseMode = 0;
        uint32_t* w = MtqBinaryLog::reserve(5);
        w[0] = ped;
        w[1] = vto;
        w[2] = cto;
        memcpy(&w[3], s, 4);
        w[4] = calibrationChanged;
        MtqBinaryLog::commit(MTQ_FORMAT("CourseCorrection, exit course mode : ped %d vto %d cto %d state %d cal %d"));
    }
    // A calibration change counts for one summary only.
    calibrationChanged = 0;
}
