// What the rear stereo pair reads of a camera's model in the frame
// record, made from the frame's own distortion block at each frame start.
#pragma once

struct sMetaData;

namespace dist {

// From the record's own distortion block (sensor pixels): the principal
// point and the pin-hole focal length (16.16, its lens's focal scale
// applied) in the processed picture's pixels, the block's scale being
// sensor width / processed width; the pixel scale 1, since the crop the
// pair subtracts is in those pixels too. The block carries no overlap
// model: both variants are the full field's and the overlap is marked
// not valid. A record without a valid block gets zeros.
void RearModelFields(sMetaData& m);

}  // namespace dist
