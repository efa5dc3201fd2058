/*
 * Turns the bytes of a region-of-interest node into the face list used by white balance, and
 * copies a master camera's gains into a slave frame. FacesOfNode unpacks faces and bodies, which
 * BuildFaceInput then filters, scales to output pixels and gives a roll. That roll weighs the
 * detector's angle against the direction to a matching body and against gravity.
 * SetStatsSlaveCameraAWBSetting is a separate path that works on one entry of the master's record.
 * The functions keep no state between calls; results go to the caller's structures.
 */
#include "camera/algorithms/awb/awb_faces.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/records/awb_types.h"

namespace awbfilter {

namespace {

constexpr float kMinFaceArea = 50000.0f, kBodyScore = 0.4f, kPi = 3.14159265f;

// Brings an angle into -179..180, so -180 comes back as 180 and 270 as -90.
int32_t Normalize180(int32_t r) {
    while (r > 180) r -= 360;
    while (r <= -180) r += 360;
    return r;
}

int32_t Deg(float rad) { return static_cast<int32_t>(rad * 180.0f / kPi); }

// The shorter way round the circle, 0..180: 170 and -170 are 340 apart by subtraction but 20 here.
int32_t Apart(int32_t a, int32_t b) {
    const int32_t d = Normalize180(a - b);
    return d < 0 ? -d : d;
}

// The detector's roll, unless it is unsure of a frontal face: then the
// direction to the body the face sits on, or gravity's roll.
int32_t FaceRoll(const sROIFace& f, const sWindow* bodies, uint32_t n, const float* gravity, uint8_t channel,
                 uint32_t platform) {
    if (platform == 1 || platform == 2) return 0;
    const int32_t own = Normalize180(f.roll);
    int32_t roll = own;
    if (f.confidence <= 599 && f.frt) {
        bool valid = false;
        const int32_t g = gravity ? getGravityRoll(gravity, channel, &valid) : 0;
        const sWindow face{f.x, f.y, f.w, f.h};
        const sWindow* body = nullptr;
        // Starting at the threshold means a body has to score strictly above 0.4 to be chosen, and
        // the best one wins.
        float best = kBodyScore;
        for (uint32_t i = 0; bodies && i < n && i < kNodeBodies; ++i) {
            const float s = rectInclusionScore(face, bodies[i]);
            if (s > best) best = s, body = &bodies[i];
        }
        float dx = 0, dy = 0;
        if (body && f.w > 0 && f.h > 0) {
            // The offset from face centre to body centre, counted in face widths and heights, so
            // the test below does not depend on face size.
            dx = ((body->x + body->w / 2) - (f.x + f.w / 2)) / f.w;
            dy = ((body->y + body->h / 2) - (f.y + f.h / 2)) / f.h;
        }
        // With no body, or one centred within a quarter of a face, there is no usable direction.
        // Gravity then replaces the detector's roll just for confidence below 150.
        if (!body || (fabsf(dx) < 0.25f && fabsf(dy) < 0.25f)) {
            if (f.confidence < 150 && valid) roll = g;
        } else {
            // A body straight below gives 0 degrees, and one straight to the left of the face (dx
            // negative, dy 0) gives about 90.
            const int32_t r = Normalize180(Deg(atan2f(-dx, dy)));
            // Up to 44 degrees of disagreement the detector's roll stands. Beyond that gravity
            // picks whichever candidate is nearer to it, a tie going to the body; without valid
            // gravity the confidence decides.
            if (Apart(r, own) > 44) {
                if (valid) roll = Apart(g, r) <= Apart(g, own) ? r : own;
                else roll = f.confidence >= 150 ? own : r;
            }
        }
    }
    return roll < 0 ? roll + 360 : roll;
}

// A box the detector could have given: finite, about the picture.
bool Sane(const sROIFace& f) {
    // The comparison is negated so that NaN is refused too. The bounds also keep the later
    // float-to-integer conversions in range.
    for (float v : {f.x, f.y, f.w, f.h})
        if (!(v >= -1.0f && v <= 2.0f)) return false;
    return f.w > 0 && f.h > 0;
}

template <typename T>
T At(const uint8_t* p, uint32_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

}  // namespace

// One minus the centre offset in units of b's size, multiplied over both axes, so swapping a and b
// can change the score. A centre 0.1 off in a box 0.5 wide, and level in height, scores 0.8. Boxes
// that do not meet score 0.
float rectInclusionScore(const sWindow& a, const sWindow& b) {
    if (a.x > b.x + b.w || b.x > a.x + a.w || a.y > b.y + b.h || b.y > a.y + a.h) return 0.0f;
    if (b.w <= 0 || b.h <= 0) return 0.0f;
    const float sx = 1.0f - fabsf((a.x + a.w / 2) - (b.x + b.w / 2)) / b.w;
    const float sy = 1.0f - fabsf((a.y + a.h / 2) - (b.y + b.h / 2)) / b.h;
    return sx < 0 || sy < 0 ? 0.0f : sx * sy;
}

int32_t getGravityRoll(const float* g, uint8_t channel, bool* valid) {
    if (valid) *valid = false;
    if (!g) return 0;
    const float n = sqrtf(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (n <= 0) return 0;
    int32_t roll = Normalize180(Deg(atan2f(g[1], -g[0])));
    // The mirrored channel reflects the angle: 30 becomes 150.
    if (channel == 2) roll = Normalize180(180 - roll);
    if (valid) *valid = fabsf(g[2]) / n < 0.9f;
    return roll;
}

void BuildFaceInput(const sROIFace* faces, uint32_t count, const sFaceGeometry& g, const float* gravity,
                    uint8_t channel, sAWBFaceInput* out, const sWindow* bodies, uint32_t bodyCount) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    // Set before the null test on faces, so a call without faces still leaves a well-formed empty
    // list.
    out->largest = -1;
    out->width = g.width, out->height = g.height;
    if (!faces) return;
    // Sizes past 16 bits are no picture's: held there, the pixels stay in range.
    const float W = static_cast<float>(g.width < 0xFFFF ? g.width : 0xFFFF);
    const float H = static_cast<float>(g.height < 0xFFFF ? g.height : 0xFFFF);
    // The faces move by the origins of both crops, or by the first alone when cropMode is set.
    const int32_t dx = g.crop0x + (g.cropMode ? 0 : g.crop1x), dy = g.crop0y + (g.cropMode ? 0 : g.crop1y);
    float largest = 0;
    for (uint32_t i = 0; i < count && i < sAWBFaceInput::kFaces; ++i) {
        const sROIFace& f = faces[i];
        // Refused faces leave no gap, so an index into out->faces may differ from the one into
        // faces.
        if (!f.frt || !Sane(f) || !((f.w * W) * (f.h * H) > kMinFaceArea)) continue;
        sAWBFace& e = out->faces[out->count];
        e = {};
        const int32_t x = static_cast<int32_t>(f.x * W) - dx, y = static_cast<int32_t>(f.y * H) - dy;
        // A corner outside the window is moved to 0 while width and height stay as they were.
        e.x = x > 0 ? x : 0;
        e.y = y > 0 ? y : 0;
        e.w = static_cast<int32_t>(f.w * W);
        e.h = static_cast<int32_t>(f.h * H);
        e.frt = f.frt;
        e.confidence = f.confidence > 0 ? f.confidence < 1e9f ? static_cast<uint32_t>(f.confidence) : 1000000000u : 0;
        e.id = f.id;
        e.roll = FaceRoll(f, bodies, bodyCount, gravity, channel, g.platformId);
        // The strict comparison keeps the earlier of two equal faces.
        if (f.w * f.h > largest) {
            largest = f.w * f.h;
            out->largest = static_cast<int32_t>(out->count);
        }
        ++out->count;
    }
}

uint32_t FacesOfNode(const uint8_t* node, sROIFace (&faces)[sAWBFaceInput::kFaces], sWindow (&bodies)[kNodeBodies],
                     uint32_t* bodyCount) {
    constexpr uint32_t kFaceCountAt = 20, kFacesAt = 56, kFaceBytes = 100, kObjectCountAt = 1728, kObjectsAt = 1732,
                       kObjectBytes = 52;
    constexpr uint32_t kScoreAt = 52, kRollAt = 56, kIdAt = 72, kFrontalAt = 76, kKindAt = 4, kBoxAt = 8, kBody = 1;
    *bodyCount = 0;
    if (!node) return 0;
    const uint32_t claimed = At<uint32_t>(node, kFaceCountAt);
    // The clamp bounds both the reads and the array writes: ten faces end at byte 1056 of the
    // node, and ten objects at byte 2252.
    const uint32_t n = claimed < sAWBFaceInput::kFaces ? claimed : sAWBFaceInput::kFaces;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = node + kFacesAt + kFaceBytes * i;
        sROIFace& f = faces[i];
        f = {};
        f.x = At<float>(e, 0), f.y = At<float>(e, 4), f.w = At<float>(e, 8), f.h = At<float>(e, 12);
        f.confidence = At<float>(e, kScoreAt);
        const float roll = At<float>(e, kRollAt);
        // A roll that is NaN or out of range becomes 0 before the conversion, which would
        // otherwise be undefined.
        f.roll = roll > -1e6f && roll < 1e6f ? static_cast<int32_t>(roll) : 0;
        f.id = At<uint32_t>(e, kIdAt);
        f.frt = e[kFrontalAt];
    }
    const uint32_t objects = At<uint32_t>(node, kObjectCountAt);
    // The limit is on objects examined, not bodies found, so a body behind ten other objects is
    // not seen.
    for (uint32_t i = 0; i < objects && i < kNodeBodies; ++i) {
        const uint8_t* e = node + kObjectsAt + kObjectBytes * i;
        if (At<uint32_t>(e, kKindAt) != kBody) continue;
        bodies[(*bodyCount)++] = {At<float>(e, kBoxAt), At<float>(e, kBoxAt + 4), At<float>(e, kBoxAt + 8),
                                  At<float>(e, kBoxAt + 12)};
    }
    return n;
}

int SetStatsSlaveCameraAWBSetting(sAWBSlaveFrame* frame, const ::sAWBMetaData* awb) {
    if (!frame || !awb || frame->channel >= 6) return 0;
    sSlaveEntry e;
    static_assert(sizeof e <= sizeof awb->slaveParam[0].bytes);
    memcpy(&e, awb->slaveParam[frame->channel].bytes, sizeof e);
    // An invalid entry clears the frame's flag and leaves its old gains standing, so readers have
    // to check valid first.
    if (!e.valid) {
        frame->valid = 0;
        return 0;
    }
    const uint16_t m[4] = {static_cast<uint16_t>(e.matched[0]), static_cast<uint16_t>(e.matched[1]),
                           static_cast<uint16_t>(e.matched[1]), static_cast<uint16_t>(e.matched[2])};
    const uint16_t gains[4] = {e.g0, e.g1, e.g1, e.g3};
    memcpy(frame->matched, m, sizeof m);
    memcpy(frame->gains, gains, sizeof gains);
    const uint32_t hi = e.g0 > e.g1 ? (e.g0 > e.g3 ? e.g0 : e.g3) : (e.g1 > e.g3 ? e.g1 : e.g3);
    const uint32_t lo = e.g0 < e.g1 ? (e.g0 < e.g3 ? e.g0 : e.g3) : (e.g1 < e.g3 ? e.g1 : e.g3);
    // Gains of 8192, 4096 and 6144 give q = 8192, and the normalised set 4096, 2048, 2048, 3072.
    // The product fits 32 bits because the gains are 16-bit.
    frame->q = lo ? hi * 4096 / lo : 0;
    for (int i = 0; i < 4; ++i) {
        frame->norm[i] = static_cast<uint16_t>(frame->q ? gains[i] * 4096u / frame->q : 0);
        // frame->normalized is an input the caller sets beforehand; it selects which set is
        // applied.
        frame->applied[i] = frame->normalized ? frame->norm[i] : gains[i];
    }
    frame->valid = 1;
    return 1;
}

}  // namespace awbfilter
