/*
 * Converts normalised faces to integer pixel rectangles relative to the crops, and maps absolute
 * rectangles onto a statistics grid. The two functions share no state; both clamp their results,
 * so odd input gives zeros or limits rather than an overflow.
 */
#include "camera/algorithms/ae/ae_faces.h"

#include <string.h>

#include "framework/log/logger.h"

namespace aefilter {

namespace {
// Inside an int32 whatever the node holds (NaN gives 0).
int32_t AtLeast0(float v) { return v > 0 ? v < 2.0e9f ? static_cast<int32_t>(v) : 2000000000 : 0; }
int64_t Clamp(int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }
}  // namespace

uint32_t SetFaceData(const sFaceFrame& f, const sFaceNode* faces, uint32_t count, sAEFaceData* out) {
    if (!out) return 0;
    // Clears the entries past the stored count and the reserved bytes as well, so no data of an
    // earlier frame stays behind.
    memset(out, 0, sizeof *out);
    out->frame = f.frame;
    out->stamp = f.stamp;
    out->outWidth = f.outWidth;
    out->outHeight = f.outHeight;
    out->crop[0] = f.crop[0];
    out->crop[1] = f.crop[1];
    // 17 faces or more give none, while 11 to 16 give the first 10.
    if (count > sAEFaceData::kNodeFaces) {
        CLogger::Print("WARNING!! AEFilter/ZERX[%d]:%s:%d: Invalid ZERX input for face: %u=0x%x => force 0\n", 0,
                       "ProcessFDInput", __LINE__, count, count);
        count = 0;
    }
    if (!faces) count = 0;
    const uint32_t n = count < sAEFaceData::kFaces ? count : sAEFaceData::kFaces;
    const float W = static_cast<float>(f.outWidth), H = static_cast<float>(f.outHeight);
    // With a width of 1920 and an offset of 100, a face at x 0.5 lands at 960 - 100 = 860. The
    // size is scaled but not shifted.
    const float dx = static_cast<float>(f.crop[0].x + (f.cropSelect ? 0 : f.crop[1].x));
    const float dy = static_cast<float>(f.crop[0].y + (f.cropSelect ? 0 : f.crop[1].y));
    for (uint32_t i = 0; i < n; ++i) {
        sAEFaceEntry& e = out->faces[i];
        e.rect = {AtLeast0(faces[i].x * W - dx), AtLeast0(faces[i].y * H - dy), AtLeast0(faces[i].w * W),
                  AtLeast0(faces[i].h * H)};
        e.confidence = AtLeast0(faces[i].confidence);
        e.kind = faces[i].kind;
        e.id = faces[i].id;
    }
    out->count = n;
    out->further = n;
    return n;
}

// Maps both corners and subtracts, so the size follows the clamping. With `from` 4000 wide at 0
// and 16 tiles, x 1000 and w 500 give corners 4 and 6, so a width of 2. A rectangle wholly outside
// ends with a size of 0 in that direction, and an empty `from` gives an empty result.
sRect MapObjectAbsoluteRectToStats(const sRect& r, const sRect& from, uint32_t tilesX, uint32_t tilesY) {
    if (from.w <= 0 || from.h <= 0) return {};
    const int64_t x0 = Clamp((int64_t{r.x} - from.x) * tilesX / from.w, tilesX);
    const int64_t y0 = Clamp((int64_t{r.y} - from.y) * tilesY / from.h, tilesY);
    const int64_t x1 = Clamp((int64_t{r.x} + r.w - from.x) * tilesX / from.w, tilesX);
    const int64_t y1 = Clamp((int64_t{r.y} + r.h - from.y) * tilesY / from.h, tilesY);
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}

}  // namespace aefilter
