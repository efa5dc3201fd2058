/*
 * Turns smoothed gravity samples into an orientation code and reports changes through the notify
 * sink. An accelerometer sample passes through the averaging ring, the stillness test, the choice
 * of a candidate and the decision whether the gyroscope should run. Gyroscope samples do not
 * notify: they follow a turn about z and leave accepted, moved and the counters for the next
 * accelerometer sample to read. Both paths share this state without locking, so their calls must
 * not overlap.
 */
#include "alwayson/motion/orientation/orientation_core.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

// Limits on the largest per-axis variance of the accelerometer ring, in g squared.
constexpr float kStill = 0.008f, kMoving = 0.0325f;
constexpr float kLargest = 3.4028235e38f;
// Microseconds. The gaps are compared with >=, so two accelerometer periods of exactly 80000 still
// pass.
constexpr uint64_t kAccelGap = 80'001, kGyroGap = 125'001, kDwell = 400'001, kStationary = 10'000'000;

// A row matches when gravity's x component lies strictly within tolerance of stand: 0.199 and
// 0.057 accept 0.142 to 0.256. Several rows may serve one form factor, and any of them is enough.
// The keyboard column is 0 throughout, so no row matches while a keyboard is reported.
struct MagicAngle {
    uint8_t formFactor;
    float stand, tolerance;
    uint8_t keyboard;
};
constexpr MagicAngle kMagicAngles[12] = {
    {11, 0.199f, 0.057f, 0},  {7, 0.2075f, 0.0535f, 0},  {14, 0.232f, 0.045f, 0}, {14, 0.226f, 0.052f, 0},
    {15, 0.22f, 0.055f, 0},   {15, 0.2195f, 0.0385f, 0}, {7, 0.229f, 0.053f, 0},  {8, 0.208f, 0.032f, 0},
    {8, 0.2585f, 0.0725f, 0}, {14, 0.2285f, 0.0505f, 0}, {14, 0.224f, 0.049f, 0}, {15, 0.2225f, 0.0485f, 0},
};

template <uint32_t N>
MtqVec3 means(MtqTriaxialRing<N>& r) {
    return {r.x.mean(), r.y.mean(), r.z.mean()};
}
template <uint32_t N>
MtqVec3 newest(const MtqTriaxialRing<N>& r) {
    return {r.x.newest(), r.y.newest(), r.z.newest()};
}
template <uint32_t N>
float largestVariance(MtqTriaxialRing<N>& r) {
    return fmaxf(r.x.variance(), fmaxf(r.y.variance(), r.z.variance()));
}
template <uint32_t N>
void clear(MtqTriaxialRing<N>& r) {
    r.x.clear();
    r.y.clear();
    r.z.clear();
}
float largestAbs(MtqVec3 v) { return fmaxf(fabsf(v.x), fmaxf(fabsf(v.y), fabsf(v.z))); }

}  // namespace

// Leaves g1, g2, accepted and moved alone; the next gyroscope sample clears the last two.
void MtqOrientationCore::endRotation() {
    rotating = 0;
    rotationCount = 0;
    accumulated = 0;
    reversals = 0;
    clear(g3);
}

void MtqOrientationCore::gyroOff() {
    if (sinks.gyroPower) sinks.gyroPower(sinks.context, false);
    clear(g1);
    clear(g2);
    endRotation();
    gyroOn = 0;
}

void MtqOrientationCore::accelSample(MtqVec3 g, uint64_t t) {
    ++accelSamples;
    // The sample that reveals a gap is dropped with the history. Setting the previous time to 0
    // lets the next one in whatever its time.
    if (previousAccelTime != 0 && (t < previousAccelTime || t - previousAccelTime >= kAccelGap)) {
        uint32_t* w = MtqBinaryLog::reserve(3);
        w[0] = accelSamples;
        MtqBinaryLog::putU64(w + 1, t - previousAccelTime);
        MtqBinaryLog::commit(MTQ_FORMAT("[Orientation] Accelerometer gap or out of order! seq %u, deltaInterval=%llu"));
        clear(g4);
        previousAccelTime = 0;
        return;
    }
    g4.push(g.x, g.y, g.z);
    if (firstAccelTime == 0) firstAccelTime = t;
    previousAccelTime = t;
    candidate = 0;
    View v;
    // m is the ring's mean and use the direction that selection works on. n tells how far the
    // squared length is from 1 g: a mean of (0, 0, 1.1) gives 0.21. V stays at the largest float
    // until five samples are in, so a part-filled ring cannot pass for still.
    v.m = means(g4);
    v.use = v.m;
    v.n = fabsf(mtq::dot(v.m, v.m) - 1.0f);
    v.V = g4.x.count() == 5 ? largestVariance(g4) : kLargest;
    if (gyroOn) {
        if (accepted) {
            const bool dominant = g3.y.newest() < 90;
            const bool shaken = v.V > 3.5f * kMoving || v.n > (fabsf(accumulated) > 80 ? 0.4f : 0.3f);
            // Withdraws a turn the gyroscope accepted when the device is nearly flat, or when the
            // accelerometer is too disturbed and z leads the tilt rate by less than 90 deg/s.
            if (fabsf(v.m.z) > 0.925f || (shaken && dominant)) {
                accumulated *= 0.8f;
                --rotationCount;
                accepted = 0;
                moved = 1;
                MTQ_LOG0(1, "[Orientation] Nixed rotationAroundZ state.");
            }
            // In a fast turn the five-sample mean lags behind, so the newest sample decides, with
            // the lower threshold.
            if (fabsf(g1.z.newest()) > 30 && fabsf(g4.z.newest()) < 0.9f) {
                v.use = newest(g4);
                dwellPath = 0;
                margin = 0.45f;
            }
        } else if (v.V < kMoving) {
            // armed allows gyroSample to begin following a turn. Between 0.85 and 0.9 it keeps its
            // value, so it does not flicker near flat.
            if (fabsf(v.m.z) < 0.85f && !armed) armed = 1;
            if (fabsf(v.m.z) > 0.9f) armed = 0;
        }
    }
    decideNow = 0;
    if (g4.x.count() >= 5) stillness(v);
    // Without an immediate decision, the next selection uses the higher threshold and the magic
    // angle is barred; decideEnd lifts both.
    if (!decideNow) dwellPath = 1;
    if (decideNow || stillCounter >= 4) select(v);
    if (decideNow) decideEnd(v);
    if (candidate != 0) landscapeCounter = 0;
    // A candidate of 0 means no decision and keeps the current orientation. It is reported only
    // while nothing has been reported yet.
    if ((candidate != current && candidate != 0) || (candidate == 0 && current == kMtqOrientationUndecided))
        notifyCandidate(t);
    dutyCycle(v, t);
}

bool MtqOrientationCore::stillness(const View& v) {
    const float f = gyroOn ? 1.0f : 1.5f, k = gyroOn ? 1.0f : 2.25f;
    const MtqVec3 u = v.use;
    bool still;
    if (accepted || (v.n < 0.15f * f && v.V < k * kStill)) {
        still = true;
        if (!moved) {
            decideNow = 1;
            stillCounter = 0;
        }
    } else if (v.n >= 0.3f * f) {
        still = false;
    } else if (v.V < k * kMoving) {
        still = true;
        if (!moved) ++stillCounter;
    } else if (fabsf(u.z) >= 0.95f) {
        still = false;
    } else if ((fabsf(u.x) > 0.45f || fabsf(u.y) > 0.45f) && v.V < 4 * k * kMoving) {
        still = true;
        ++stillCounter;
    } else {
        still = false;
    }
    bool bonus = false;
    // A quiet gyroscope speeds up the count. From 0, a sample adding 1 and this bonus of 2 give 3,
    // and the next sample reaches 4, so two samples do the work of four.
    if (gyroOn && g1.x.count() == 5 && g2.x.count() == 3 && !decideNow && stillCounter <= 3 && v.n < 0.45f &&
        v.V < 4 * kMoving) {
        const float W = largestVariance(g2);
        const float P = largestAbs(means(g2));
        if (W < 2000 && (P < 30 || (W < 800 && P < 60))) {
            bonus = true;
            if (!(moved && largestAbs(newest(g1)) >= 175)) stillCounter += 2;
        }
    }
    if (!still && !bonus) stillCounter = 0;
    return still;
}

bool MtqOrientationCore::magicAngle(const View& v, float Y) {
    const MtqVec3 u = v.use;
    bool match = false;
    if (Y < 0.05f && u.z > -1.1f && u.z < -0.9f && !dwellPath) {
        for (const MagicAngle& row : kMagicAngles) {
            if (row.formFactor == formFactor && row.keyboard == keyboard && fabsf(u.x - row.stand) < row.tolerance) {
                match = true;
                break;
            }
        }
    }
    if (!match) {
        dwellStart = 0;
        return false;
    }
    // The dwell starts only at a variance below 0.0002 and any rise above that restarts it. A
    // dwellStart of 0 means it is not running. If the current code is already 4 no wait is needed;
    // otherwise 400 ms must pass, during which the ordinary edge test still applies.
    if (v.V < 0.025f * kStill && dwellStart == 0) dwellStart = previousAccelTime;
    if (v.V >= 0.025f * kStill) dwellStart = 0;
    if (dwellStart == 0) return false;
    if (current == 4) {
        candidate = 4;
        dwellStart = 0;
        return true;
    }
    if (previousAccelTime >= dwellStart + kDwell) {
        MTQ_LOG0(1, "[Orientation] detectedMagicAngle.");
        candidate = 4;
        dwellStart = 0;
        return true;
    }
    return false;
}

void MtqOrientationCore::select(const View& v) {
    float G, H;
    if (formFactor <= 1) {
        G = 0.5f;
        H = 0.4f;
    } else {
        H = 0.35f;
        const float T = dwellPath ? 0.5f : 0.45f;
        // G is the least gravity on the leading axis and H its least lead over the other. The
        // margin rises to T at once but falls by halves: from 0.5 towards 0.45 it goes to 0.475,
        // then 0.4625.
        margin = margin > T ? (margin + T) / 2 : T;
        G = margin;
    }
    bool edge = false;
    selectEdge(v, G, H, edge);
}

void MtqOrientationCore::selectEdge(const View& v, float G, float H, bool& edge) {
    const MtqVec3 u = v.use;
    float Y = fabsf(u.y), X = fabsf(u.x);
    const uint8_t yCode = u.y < 0 ? 1 : 2, xCode = u.x < 0 ? 3 : 4;
    bool fired = false;
    // Judges the weaker axis, which counts as 0 when small. After an accepted turn anything under
    // 0.5 is ignored: with x -0.6, y 0.4 and z -0.3, the lead is 0.6 instead of 0.2, and code 3 is
    // chosen for form factors from 2 up.
    auto competitor = [&](float W) {
        if (accepted && decideNow && W < 0.5f && u.z > -0.85f) {
            fired = true;
            G = 0.5f;
            H = 0.4f;
            return 0.0f;
        }
        return W > 0.15f || u.z < -0.8f ? W : 0.0f;
    };
    if (Y > X) {
        X = competitor(X);
        // Code 2 is harder to reach on these form factors: G 0.45 becomes 0.6 and H 0.35 becomes
        // 0.5.
        if (!fired && formFactor >= 2 && u.y >= 0) {
            G += 0.15f;
            H += 0.15f;
        }
        if (Y > G && Y - X > H) candidate = yCode;
    } else {
        Y = competitor(Y);
        bool magic = false;
        if (u.x >= 0 && formFactor >= 2 && seenCover) magic = magicAngle(v, Y);
        if (!magic && X - G > 0 && X - Y > H) {
            if (formFactor >= 2) candidate = xCode;
            else if (X - G > 0.15f && ++landscapeCounter >= 7) candidate = xCode;
        }
    }
    edge = candidate != 0;
    if (edge || (gyroOn && accepted && fabsf(g1.z.newest()) > 60)) return;
    // Facing codes need z beyond 0.5 and 0.4 ahead of both edges: z -0.95 with x 0.2 leads by 0.75
    // and gives 5.
    const float E = fmaxf(X, Y);
    if (u.z > 0) {
        if (u.z > 0.5f && u.z - E > 0.4f) candidate = 6;
    } else if (u.z < -0.5f && -u.z - E > 0.4f) {
        candidate = 5;
    }
}

void MtqOrientationCore::decideEnd(const View& v) {
    dwellPath = 0;
    if (!gyroOn || !(v.V < kStill)) return;
    const float P = largestAbs(means(g2));
    // A turn with two or more confirmations is kept while the candidate still differs from the
    // current code.
    if (rotationCount >= 2 && candidate != current) return;
    if (fabsf(v.use.z) > 0.85f || P < 30) endRotation();
}

void MtqOrientationCore::notifyCandidate(uint64_t t) {
    MTQ_LOG_U32X2(1, "[Orientation] Notify from, %u -> %u ", current, candidate);
    // All state is settled before the sink runs. An edge arms the next turn at once; the other
    // codes disarm it.
    margin = 0.45f;
    current = candidate;
    dwellPath = 0;
    endRotation();
    armed = candidate >= 1 && candidate <= 4 ? candidate : 0;
    if (sinks.notify) sinks.notify(sinks.context, candidate, t);
}

void MtqOrientationCore::dutyCycle(const View& v, uint64_t t) {
    // An incomplete ring counts as motion. While disabled, motion neither starts the gyroscope nor
    // moves lastMotionTime.
    if (g4.x.count() < 5 || v.V > 0.0001f) {
        if (!enabled) return;
        lastMotionTime = t;
        if (!gyroOn) {
            MTQ_LOG0(1, "[Orientation] in motion; turning gyro on");
            previousGyroTime = 0;
            firstAccelTime = 0;
            gyroOn = 1;
            if (sinks.gyroPower) sinks.gyroPower(sinks.context, true);
        }
    } else if (t > lastMotionTime + kStationary && gyroOn) {
        MTQ_LOG0(1, "[Orientation] stationary; turning gyro off");
        gyroOff();
    }
}

void MtqOrientationCore::gyroSample(MtqVec3 g, uint64_t t) {
    if (!gyroOn) return;
    ++gyroSamples;
    if (previousGyroTime != 0 && (t < previousGyroTime || t - previousGyroTime >= kGyroGap)) {
        uint32_t* w = MtqBinaryLog::reserve(3);
        w[0] = gyroSamples;
        MtqBinaryLog::putU64(w + 1, t - previousGyroTime);
        MtqBinaryLog::commit(MTQ_FORMAT("[Orientation] Gyro gap or out of order! seq %u, deltaInterval=%llu"));
        clear(g1);
        previousGyroTime = 0;
        return;
    }
    // The first sample after a start or gap only seeds g1; g2 and turn detection wait for the
    // next.
    if (previousGyroTime == 0) {
        g1.push(g.x, g.y, g.z);
    } else {
        g1.push(g.x, g.y, g.z);
        const MtqVec3 m = means(g1);
        g2.push(m.x, m.y, m.z);
        if (rotating || armed) {
            const float h = fmaxf(fabsf(m.x), fabsf(m.y)), d = fabsf(m.z) - h, c = fabsf((m.z + g.z) / 2);
            if (rotating) {
                // A turn begins when z clearly outruns the tilt: with a tilt rate h of 20 deg/s, c
                // must exceed 62.5.
                g3.push(m.z, d, h);
            } else if (h < 90 && c > 1.25f * (h + 30) && (fabsf(m.z) > 45 || fabsf(g.z) > 75)) {
                g3.push(m.z, d, h);
                ++rotationCount;
                rotating = 1;
                accumulated = 0;
                reversals = 0;
            }
        }
    }
    // Both verdicts last for one gyroscope sample. An accepted turn skips the peak check below,
    // which would otherwise set moved and hold back the decision.
    accepted = moved = 0;
    bool skipPeak = false;
    if (rotating && rotationStep(g, skipPeak) && skipPeak) {
        previousGyroTime = t;
        return;
    }
    const float P = largestAbs(g);
    if (P > 60) {
        moved = 1;
        if (P > 195 && stillCounter >= 1) --stillCounter;
        MtqBinaryLog::logU32(2, MTQ_FORMAT("SENSOR,[Orientation],Rotating! Current max gyro rate %.3f"),
                             MtqBinaryLog::floatWord(P));
    }
    previousGyroTime = t;
}

// One gyroscope sample while a rotation is followed; `skipPeak` when the
// sample ends the step without the peak check.
bool MtqOrientationCore::rotationStep(MtqVec3 g, bool& skipPeak) {
    const MtqVec3 A = means(g4);
    const float e = mtq::dot(A, A) - 1;
    // Turning a flat device about z does not change which way gravity points, so there is nothing
    // to follow.
    if (fabsf(e) < 0.3f && fabsf(A.z) > 0.9f) {
        endRotation();
        return true;
    }
    // At 20 Hz a rate divided by 20 is the angle in degrees: 90 deg/s adds 4.5.
    accumulated += g.z / 20;
    const float R = fabsf(accumulated), r = g3.x.mean(), thr = R > 75 ? 15.0f : 2.0f;
    if ((r < -30 && g.z >= thr) || (r > 30 && g.z <= -thr)) {
        MTQ_LOG0(1, "[Orientation] Transient!");
        endRotation();
        moved = 1;
        skipPeak = true;
        return true;
    }
    const float c2 = fabsf((g.z + g3.x.newest()) / 2);
    if (R <= 65 && g1.z.count() >= 2) {
        const float p = g1.z[g1.z.count() - 2];
        if (g.z * p < 0) {
            MTQ_LOG0(1, "[Orientation] Likely transient.");
            endRotation();
            return true;
        }
        // Up to 65 degrees, slowing by more than 15 deg/s between samples costs a confirmation.
        // From 120 to 85 with 40 degrees accumulated, the drop of 35 takes two and leaves 32
        // degrees. A drop above 50, or the fourth such slowdown, starts the count afresh while
        // rotating stays set.
        float delta = fabsf(p) - fabsf(g.z);
        if (accumulated > 45) delta -= 5;
        if (delta > 15) {
            const int32_t rc = reversals++;
            if (rotationCount >= 1) {
                const int32_t before = rotationCount;
                --rotationCount;
                if (delta > 30 && before != 1) {
                    --rotationCount;
                    accumulated *= 0.8f;
                }
            }
            if (delta > 50 || rc >= 3) {
                rotationCount = 0;
                accumulated = 0;
                reversals = 0;
                clear(g3);
                return true;
            }
        }
    }
    bool veto;
    const float mz = g3.x.mean(), dm = g3.y.mean(), hm = g3.z.mean(), dn = g3.y.newest();
    if (hm >= 90) {
        veto = true;
    } else {
        // Weights the newest lead of z over tilt with the mean: 50 and 80 give 62. Against a mean
        // tilt rate of 30 that passes, provided the tilt variance is below 400.
        const float b = 0.6f * dm + 0.4f * dn;
        if (b - hm > 60 || dn > 135) veto = false;
        else veto = g3.z.variance() >= 400 || b <= 1.05f * hm;
    }
    if (e > -0.85f && e < 0.25f && !veto && (c2 > 150 || (fabsf(mz) > 45 && g3.x.count() > 1))) {
        ++rotationCount;
        bool ok;
        if (R > 65) {
            ok = fabsf(g.z) <= (R > 100 ? 225.0f : 255.0f);
        } else {
            // A shorter turn must cover more than 35, 40 or 50 degrees, the more the further
            // gravity is from 1 g, and have at least four confirmations and four ring entries.
            const float least = (fabsf(e) > 0.1f ? 40.0f : 35.0f) + (fabsf(e) > 0.3f ? 10.0f : 0.0f);
            const int32_t entries = int32_t(g3.x.count());
            ok = least < R && (rotationCount < entries ? rotationCount : entries) > 3;
        }
        if (ok) {
            accepted = 1;
            skipPeak = true;
            return true;
        }
    }
    return false;
}
