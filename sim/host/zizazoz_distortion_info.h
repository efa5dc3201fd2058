// The host's reading of a camera's distortion information
// (CH_DISTORTION_INFO_GET, 0x7001): the channel and calibration type as
// sent at 8 and 12, then 51 signed words of millionths from 16: the focal
// length, the lens radius, the optical and distortion centres, the
// calibration temperature, four sets of eight polynomial coefficients and
// the lens's 3 x 4 [R | t] in its pair. Written from the reply's layout.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct DistortionInfoExpect {
    uint32_t channel = 0, type = 0;
    bool absent = false;  // the camera has no such record: every word 0
};

// The answer's words from byte 8: false (the line says why) for a short
// answer, a channel or type other than sent, any word where `absent`
// wants none, or a record without a focal length or radius, or whose
// rotation rows are not of unit length.
bool decode_distortion_info_answer(uint32_t length, const std::vector<uint32_t>& words,
                                   const DistortionInfoExpect& want, std::string* line);

}  // namespace sim
