/*
 * Converts detected faces into the white-balance core's face list, and unpacks one slave channel's
 * gains from the white-balance metadata. Face boxes arrive as fractions of the frame, are scaled
 * to pixels and shifted by the crop origin, and get a roll from the detector or from gravity. No
 * state is kept between calls; results go into the caller's structs.
 */
#include "camera/awb/awb_faces.h"

#include <math.h>
#include <string.h>

#include "camera/awb/awb_types.h"

namespace awbfilter {

namespace {

constexpr float kMinFaceArea = 50000.0f, kBodyScore = 0.4f, kPi = 3.14159265f;

// The result lies in (-180, 180]: 270 gives -90, and -180 gives 180.
int32_t Normalize180(int32_t r) {
    while (r > 180) r -= 360;
    while (r <= -180) r += 360;
    return r;
}

int32_t Deg(float rad) { return static_cast<int32_t>(rad * 180.0f / kPi); }

int32_t FaceRoll(const sROIFace& f, const float* gravity, uint8_t channel, uint32_t platform) {
    if (platform == 1 || platform == 2) return 0;
    int32_t roll = Normalize180(f.roll);
    bool valid = false;
    const int32_t g = gravity ? getGravityRoll(gravity, channel, &valid) : 0;
    // Gravity replaces the detector's roll below confidence 150, and then only if its reading is
    // usable.
    if (f.confidence <= 599 && f.frt && f.confidence < 150 && valid) roll = g;
    return roll < 0 ? roll + 360 : roll;
}

}  // namespace

// Scores how near a's centre is to b's, measured in b's width and height, so swapping the
// arguments can change the result. Centres level in y and 25 apart in x with b 100 wide give 0.75;
// disjoint windows give 0.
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
    // Channel 2 gets the mirrored angle: 30 becomes 150, and -30 becomes 210, then -150.
    if (channel == 2) roll = Normalize180(180 - roll);
    // When the third axis holds 90% or more of the vector's length, the other two say little about
    // roll. The angle is still returned, so callers must look at `valid`.
    if (valid) *valid = fabsf(g[2]) / n < 0.9f;
    return roll;
}

void BuildFaceInput(const sROIFace* faces, uint32_t count, const sFaceGeometry& g, const float* gravity,
                    uint8_t channel, sAWBFaceInput* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->largest = -1;
    if (!faces) return;
    const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
    const int32_t dx = g.crop0x + (g.cropMode ? 0 : g.crop1x), dy = g.crop0y + (g.cropMode ? 0 : g.crop1y);
    float largest = 0;
    // The limit applies to the faces examined, not those accepted, so a skipped face is not made
    // up for by a later one.
    for (uint32_t i = 0; i < count && i < sAWBFaceInput::kFaces; ++i) {
        const sROIFace& f = faces[i];
        // The area is in pixels: in a 4000 x 3000 frame a face of 0.1 x 0.04 covers 400 x 120 =
        // 48000 and is dropped.
        if (!f.frt || (f.w * W) * (f.h * H) <= kMinFaceArea) continue;
        sAWBFace& e = out->faces[out->count];
        e = {};
        const int32_t x = static_cast<int32_t>(f.x * W) - dx, y = static_cast<int32_t>(f.y * H) - dy;
        e.x = x > 0 ? x : 0;
        e.y = y > 0 ? y : 0;
        e.w = static_cast<int32_t>(f.w * W);
        e.h = static_cast<int32_t>(f.h * H);
        e.frt = f.frt;
        e.confidence = f.confidence > 0 ? static_cast<uint32_t>(f.confidence) : 0;
        e.id = f.id;
        e.roll = FaceRoll(f, gravity, channel, g.platformId);
        // `largest` indexes the output list, not the detector's. The first of equal faces wins,
        // and -1 stays if none is kept.
        if (f.w * f.h > largest) {
            largest = f.w * f.h;
            out->largest = static_cast<int32_t>(out->count);
        }
        ++out->count;
    }
}

int SetStatsSlaveCameraAWBSetting(sAWBSlaveFrame* frame, const ::sAWBMetaData* awb) {
    if (!frame || !awb || frame->channel >= 6) return 0;
    sSlaveEntry e;
    static_assert(sizeof e <= sizeof awb->slaveParam[0].bytes);
    // Copied rather than cast, since a byte array need not be aligned for the entry; the assertion
    // above keeps the copy inside it.
    memcpy(&e, awb->slaveParam[frame->channel].bytes, sizeof e);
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
    // The ratio of largest to smallest gain in Q12, which scales the largest down to the smallest.
    // Gains 8192, 4096 and 6144 give q = 8192 and norms 4096, 2048 and 3072. A zero gain makes q 0
    // and all norms 0, avoiding the division.
    frame->q = lo ? hi * 4096 / lo : 0;
    for (int i = 0; i < 4; ++i) {
        frame->norm[i] = static_cast<uint16_t>(frame->q ? gains[i] * 4096u / frame->q : 0);
        frame->applied[i] = frame->normalized ? frame->norm[i] : gains[i];
    }
    frame->valid = 1;
    return 1;
}

}  // namespace awbfilter
