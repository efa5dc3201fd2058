// The synthetic attention, landmark and object programs: the neural-engine
// model's programs 2, 3 and 8 in a pair run. The networks are owner data;
// these compute what they would say by documented rules (docs/neuvar.md,
// "The synthetic attention programs") from their 128 x 128 8-bit inputs,
// laid out as the camera's post-processing reads the networks' outputs.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr uint32_t kAttentionProgram = 2, kLandmarkProgram = 3, kObjectProgram = 8;
inline constexpr uint32_t kAttentionInputBytes = 128 * 128;
inline constexpr uint32_t kAttentionOutputBytes = 128, kLandmarkOutputBytes = 8192, kObjectOutputBytes = 2048;

// Eyes open: the two signed logits, open at byte 0 and closed at byte 64
// (rows of 64 bytes), +100 and -100.
std::vector<uint8_t> attention_program(const uint8_t* input);
// Eight planes of 16 rows of 16 signed bytes (rows of 64 bytes, plane c
// from row 16 c): seven landmark maps, each +127 in the one cell of its
// landmark and -128 elsewhere, and the occlusion map, +127 in the cells
// inside the face that are not brighter than the input's mean. The face is
// the bounding box of the pixels above the mean; the landmarks sit at
// fixed fractions of it (landmark_at).
std::vector<uint8_t> landmark_program(const uint8_t* input);
// Landmark k's place in a face box of unit size, for k below 7.
void landmark_at(uint32_t k, double* fx, double* fy);
// A 32 x 32 map of signed bytes (rows of 64 bytes): +127 over each 4 x 4
// block of the input whose mean is below 16 (something covers the lens),
// -128 elsewhere.
std::vector<uint8_t> object_program(const uint8_t* input);

}  // namespace sim
