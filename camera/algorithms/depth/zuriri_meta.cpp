/*
 * Writes the depth section straight into the host metadata buffer and reads the reprocess request
 * from it, by byte offset. WriteDepthSection lets DepthSection locate and bounds-check the
 * section, then runs StageOne, which clears it, and for a full record StageTwo, which adds to it.
 * Run the other way round, StageTwo's values would be wiped.
 */
#include "camera/algorithms/depth/zuriri_meta.h"

#include <string.h>

namespace zuriri {

namespace {

// Copies bytes because fields fall at offsets such as 108, which is no multiple of a double's
// size. T alone decides how many bytes are written.
template <typename T>
void Put(uint8_t* s, uint32_t at, T v) {
    memcpy(s + at, &v, sizeof v);
}

double Cal(const uint8_t* c, uint32_t at) {
    double v;
    memcpy(&v, c + at, sizeof v);
    return v;
}

double Ratio(const uint8_t* c, uint32_t num, uint32_t den) {
    const double d = Cal(c, den);
    // A zero divisor gives 0.0, so the record gets no infinity or NaN from dividing by zero.
    return d != 0.0 ? Cal(c, num) / d : 0.0;
}

void CopyDoubles(uint8_t* s, uint32_t at, const uint8_t* c, uint32_t from, uint32_t n) {
    memcpy(s + at, c + from, 8 * n);
}

void StageOne(uint8_t* s, const sDepthSectionValues& v) {
    memset(s, 0, kDepthSectionBytes);
    Put<uint32_t>(s, 0, kDepthSectionTag);
    // Packs two values in decimal: index 7 with mode 1 gives 1007. The cast keeps the low 16 bits.
    Put<uint16_t>(s, 4, static_cast<uint16_t>(v.refIndex + 1000 * v.fixedRefMode));
    Put<uint32_t>(s, 8, v.refIdentifier);
    Put<uint16_t>(s, 12, static_cast<uint16_t>(v.regsType + 1000 * v.regsVariant));
    const uint8_t* c = v.calibration;
    // Without calibration, bytes 108 to 347 keep the memset's zeros.
    if (!c) return;
    Put<double>(s, 108, Cal(c, 8752));
    Put<double>(s, 116, Ratio(c, 8760, 8744));
    Put<double>(s, 124, Ratio(c, 8768, 8744));
    Put<double>(s, 132, Cal(c, 4296));
    Put<double>(s, 140, Ratio(c, 4304, 4288));
    Put<double>(s, 148, Ratio(c, 4312, 4288));
    CopyDoubles(s, 156, c, 8552, 9);
    CopyDoubles(s, 228, c, 8624, 3);
    CopyDoubles(s, 252, c, 13008, 9);
    CopyDoubles(s, 324, c, 13080, 3);
}

void StageTwo(uint8_t* s, const sDepthSectionValues& v) {
    Put<uint16_t>(s, 14, v.rgWidth);
    Put<uint16_t>(s, 16, v.rgHeight);
    Put<float>(s, 20, v.configValue);
    Put<uint32_t>(s, 24, v.bin0);
    // When skipped, the field keeps StageOne's zero.
    if (!v.noGmcFields) Put<uint16_t>(s, 28, v.gmcResultState);
    Put<uint16_t>(s, 74, v.reportWord);
    Put<uint16_t>(s, 76, v.fpd);
    Put<uint16_t>(s, 78, v.ppdRan);
    Put<uint16_t>(s, 82, v.ppdResult);
    Put<uint16_t>(s, 84, v.face.valid);
    const uint32_t box[4] = {v.face.x, v.face.y, v.face.width, v.face.height};
    memcpy(s + 88, box, sizeof box);
    Put<uint32_t>(s, 104, v.face.fromColourList ? kColourListConfidence : v.face.confidence);
    Put<double>(s, 348, v.dispFactors[0]);
    Put<double>(s, 356, v.dispFactors[1]);
    Put<uint32_t>(s, 364, v.frontPair);
    s[448] = 1;
}

}  // namespace

uint8_t* DepthSection(uint8_t* meta, size_t size) {
    if (!meta || size < kSectionOffsetAt + 4) return nullptr;
    uint32_t at;
    memcpy(&at, meta + kSectionOffsetAt, 4);
    // The test of at > size comes first so that size - at cannot wrap. With 1000 bytes the last
    // accepted offset is 548.
    if (at == 0 || at > size || size - at < kDepthSectionBytes) return nullptr;
    return meta + at;
}

bool WriteDepthSection(uint8_t* meta, size_t size, const sDepthSectionValues& v, bool full) {
    uint8_t* s = DepthSection(meta, size);
    if (!s) return false;
    StageOne(s, v);
    if (full) StageTwo(s, v);
    return true;
}

bool ReprocessAsked(const uint8_t* meta, size_t size, sReprocess* out) {
    *out = {};
    if (!meta || size < kReprocessOffsetAt + 4) return false;
    uint32_t at;
    memcpy(&at, meta + kReprocessOffsetAt, 4);
    if (!at) return false;
    // The 64-bit sum keeps an offset near the 32-bit limit from wrapping past the check, which has
    // to pass before the kind byte is read.
    if (uint64_t{at} + kReprocessBytes > size || meta[at + 2] != kReprocessKind) return false;
    out->kind = meta[at + 2];
    memcpy(&out->width, meta + at + 4, 2);
    memcpy(&out->height, meta + at + 6, 2);
    return true;
}

}  // namespace zuriri
