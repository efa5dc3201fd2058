// The fixed face of the host's test-values file "fdad_test_values.txt"
// (the face filter's property 0x18B2), and the engagement status texts.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/ad_records.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

inline constexpr const char* kFdTestValuesFile = "fdad_test_values.txt";
inline constexpr uint32_t kFdTestValuesBytes = 1024;

// The first value line after a header whose keyword begins "FD": x, y,
// width, height (integers) and the score, single blanks between; selected
// 1 and orientation 1. Lines end in CR LF (the character before the line
// feed is dropped); a line of more than 255 characters, a second header
// first or the end of the file: false.
bool FdTestValuesFace(const char* text, uint32_t length, sCIspFwDetectorFace& face);
// The file fetched from the host (at most 1,023 bytes) and read as above:
// 1, or 0 when it is missing, empty, too long or malformed.
uint32_t getDummyFDResult(sCIspFwDetectorFace& face);

// The whole file into an attention result: sections "ATTENTION", "GLASS",
// "ANGLE", "LANDMARK" (seven lines of x y confidence) and "OCCLUSION" (four
// region scores) fill their fields; an "FD" section must parse but fills
// nothing; other sections are skipped. A value line before any header, a
// section of more than 15 value lines or a value missing: false (the
// record may be partly filled).
bool FdTestValuesAttention(const char* text, uint32_t length, sCIspFwDetectorADResults& ad);
uint32_t getDummyADResult(sCIspFwDetectorADResults& ad);

// The text of the lowest set engagement flag ("Success" for none, "N/A"
// when only bits above 8 are set).
const char* taviEngagementStatusStrRepFirstMatch(uint32_t flags);
// The frame profile logger: prints nothing.
inline void LogFDFrameProfile(void*, void*, uint32_t) {}
