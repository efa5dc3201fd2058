// The canned detection-filter programs: the neural-engine model's programs
// 9 to 13 in a pair run. The networks are owner data, so the detection
// and saliency programs answer canned tensors (not read from the detector
// input) laid where the filter's 42-tensor table places them
// (docs/neuvar.md, "The canned detection programs"); the tracking and
// attribute programs write nothing.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr uint32_t kZerxDetectionProgram = 9, kZerxSaliencyProgram = 13;
inline constexpr uint32_t kZerxDetectorInputBytes = 2432 * 448;  // 608 x 448 x 4, rows of 2,432 bytes
inline constexpr uint32_t kZerxDetectionOutputBytes = 0x20D180;  // past the table's last tensor
inline constexpr uint32_t kZerxSaliencyOutputBytes = 56 * 128;   // 56 rows of 76 signed bytes, rows of 128
inline constexpr uint32_t kZerxSmallBytes = 4096;                // the tracking and attribute programs' buffers
inline constexpr uint32_t kZerxProcedures = 10;                  // one a count of faces or tracks

// Two faces (class 1, upright, frontal) and one object (detector class 3)
// on scale 3 of the detector's six: each at anchor 0 (179.2 x 179.2
// network pixels) of a cell of the 10 x 7 map, its box the anchor's.
struct ZerxCannedCell {
    uint32_t x, y, detector_class;
};
const std::vector<ZerxCannedCell>& zerx_canned_cells();
std::vector<uint8_t> zerx_detection_output();
// A salient block (+127) at rows 18 to 33, columns 30 to 49; -128 elsewhere.
std::vector<uint8_t> zerx_saliency_output();

}  // namespace sim
