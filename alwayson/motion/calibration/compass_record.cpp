/*
 * Builds and converts calibration records, with the transform as the common form: offset() and
 * radius() read the sphere back from it, and external() writes it from offsets and scales. score()
 * turns a candidate's measures into the model score and quality that the history judges.
 * published() joins the calibration in force with the publication's own fields and the
 * temperatures. The two command parsers leave their output untouched when they refuse a record.
 */
#include "alwayson/motion/calibration/compass_record.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"

void MtqCompassTemperature::add(float t) {
    last = t;
    ++count;
    // A running mean needs no stored sum: after 20, adding 22 gives 20 + 2 / 2 = 21. The count
    // goes up first, so the first sample divides by 1.
    mean += (t - mean) / float(count);
    min = fminf(min, t);
    max = fmaxf(max, t);
}

namespace mtqcompass {

namespace {

// Copied by memcpy because the payload may not be aligned for a float.
float readF32(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

// The centre is the point the transform maps to zero: scale 0.02 and bias -0.6 give 30, and
// radius() gives 50 when each scale is 0.02. A zero scale yields 0 in both.
MtqVec3 offset(const MtqCompassRecord& r) {
    float o[3];
    for (int i = 0; i < 3; ++i) o[i] = scale(r, i) == 0 ? 0.0f : -bias(r, i) / scale(r, i);
    return {o[0], o[1], o[2]};
}

float radius(const MtqCompassRecord& r) {
    float s = 0;
    for (int i = 0; i < 3; ++i) s += scale(r, i) == 0 ? 0.0f : 1.0f / scale(r, i);
    return s / 3.0f;
}

MtqCompassRecord score(const MtqCompassRecord& candidate, uint8_t kind, float reference) {
    MtqCompassRecord out = {};
    // The first 48 bytes run from quality through gravity; the fields from referenceMagnitude on
    // are not taken from the candidate.
    memcpy(&out, &candidate, 48);
    memcpy(out.transform, candidate.transform, sizeof out.transform);
    out.kind = kind;
    out.referenceMagnitude = reference;
    float q;
    if (reference > 0) {
        out.radiusError = fminf(fabsf(radius(candidate) - reference) / reference, 1.0f);
        float z = 0.6325f - 6.7581f * candidate.thirdAxisVariance + 4.9363f * candidate.directionCoverage -
                  0.9593f * candidate.rms;
        // With variance 0.2, direction coverage 0.5 and rms 1, z is 0.79 and q 0.69. A radius off
        // by a fifth or more cuts that to 0.36, and caps q at 0.52.
        q = 1.0f / (1.0f + expf(-z));
        if (out.radiusError >= 0.2f) q *= 0.52f;
    } else {
        out.radiusError = -1;
        // Without a reference, coverage and tightness count equally: coverage 0.5 and rms 1 give
        // (0.5 + 0.75) / 2 = 0.625.
        q = (candidate.directionCoverage + 1.0f - fminf(candidate.rms / 4.0f, 1.0f)) / 2.0f;
    }
    out.modelScore = q;
    out.quality = q;
    // Only quality changes for this kind; modelScore keeps q. Coverage 0.6 and rms 2 give (0.6 +
    // 0.8) / 2 = 0.7, while an rms above 5 gives 0.
    if (kind == kMtqCompassHorizontal) {
        float r = fminf(candidate.rms / 10.0f, 1.0f);
        out.quality =
            r <= 0.5f && candidate.horizontalCoverage > 0.15f ? (candidate.horizontalCoverage + 1.0f - r) / 2.0f : 0.0f;
    }
    return out;
}

bool external(const uint8_t* payload, size_t length, MtqCompassRecord& out) {
    if (length < 28) {
        MTQ_LOG_U32(1, "compass calibration: external record too short (%u)", uint32_t(length));
        return false;
    }
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = readF32(payload + 4 * i);
    for (int i = 0; i < 6; ++i) {
        if (!isfinite(v[i]) || (i >= 3 && v[i] <= 0)) {
            MTQ_LOG_U32X2(1, "compass calibration: external field %u refused (%f)", uint32_t(i),
                          MtqBinaryLog::floatWord(v[i]));
            return false;
        }
    }
    uint32_t quality;
    memcpy(&quality, payload + 24, 4);
    out = {};
    out.quality = float(quality);
    out.kind = kMtqCompassExternal;
    out.rms = kMtqNoValue;
    out.meanError = kMtqNoValue;
    for (int i = 0; i < 3; ++i) {
        out.transform[4 * i] = v[3 + i];
        // The inverse of offset(): offset 30 and scale 0.02 store -0.6.
        out.transform[9 + i] = -v[3 + i] * v[i];
    }
    return true;
}

bool referenceMagnitude(const uint8_t* record, size_t length, float& out) {
    if (length < 8) {
        MTQ_LOG_U32(1, "compass calibration: magnitude record too short (%u)", uint32_t(length));
        return false;
    }
    float m = readF32(record + 4);
    MTQ_LOG_U32(1, "fGeomagneticModelDataDispatcher,fMagnitude,%f", MtqBinaryLog::floatWord(m));
    if (!isfinite(m) || m <= 0) {
        MTQ_LOG_U32(1, "compass calibration: magnitude %f refused", MtqBinaryLog::floatWord(m));
        return false;
    }
    out = m;
    return true;
}

MtqCompassPublished published(const MtqCompassRecord& inForce, const MtqCompassPublication& p,
                              const MtqCompassTemperature& t) {
    MtqCompassPublished out = {};
    // Bytes 0 to 99 end with referenceMagnitude; the rest belongs to the publication.
    memcpy(&out.record, &inForce, 100);
    out.record.resetCount = p.resetCount;
    out.record.geomagneticModel = p.geomagneticModel;
    out.record.hostConnected = p.hostConnected;
    out.record.sampleTime = p.sampleTime;
    out.temperatureLast = t.last;
    out.temperatureMin = t.min;
    out.temperatureMax = t.max;
    out.temperatureMean = t.mean;
    return out;
}

}  // namespace mtqcompass
