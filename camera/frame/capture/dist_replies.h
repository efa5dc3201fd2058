// The distortion replies' pieces that read a record: the information
// reply's words from a lens's distortion record and static description,
// the extrinsic record's axes turned to the host's convention, and an
// optical centre moved for a binned read-out.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/distortion/dist_types.h"

namespace dist_replies {

// 51 signed words of millionths.
inline constexpr size_t kInfoWords = 51, kInfoBytes = kInfoWords * 4;
inline constexpr size_t kInfoStaticAt = 39;  // twelve words of the pair's [R | t]
// The parameters block of the data reply: the model's parameters, then
// the static [R | t] at 60 (96 bytes).
inline constexpr size_t kParamsStaticAt = 60, kParamsBytes = kParamsStaticAt + 96;
static_assert(sizeof(sDistortionParams) <= kParamsStaticAt, "the static block follows the parameters");

// Words 0-38 from the record (the compact layout, else the older one);
// word 6 is the calibration temperature.
void InfoFromRecord(const sDistortionCalData& record, int32_t* words);
// Words 39-50 from a valid static description.
void InfoFromStatic(const sDistStatic& s, int32_t* words);
// The host's axis convention, by the record's version word.
void ExtrinsicAxesFlip(sExtBaseCalData& ext);
// A centre coordinate of a read-out binned by two: half as far from the
// middle of `size`.
float BinnedCentre(float centre, uint32_t size, bool binned);

}  // namespace dist_replies
