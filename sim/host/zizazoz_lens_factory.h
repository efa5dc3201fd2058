// The host's reading of the lens controller's factory calibration answers:
// the AF plant identification (CAMERA_AF_IDENT_CALIBRATION, 0x797), its
// 64-byte record at bytes 12-75 of the answer. Written from the record's
// layout.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct AfIdentExpect {
    double min_hz = 0, max_hz = 0;  // the resonance it must report
    // The camera moved during the run: the motion bit, and no resonance,
    // Q or sensitivity measured.
    bool moved = false;
};

// The answer's words from byte 8: false (the line says why) for a short
// answer, a field its layout forbids (a status bit it does not define, a
// serial without its end, gel values without the gel flag) or a resonance
// outside the expected range. The line gives the record's values.
bool decode_af_ident_answer(uint32_t length, const std::vector<uint32_t>& words, const AfIdentExpect& want,
                            std::string* line);

// The stabiliser's plant identification (CAMERA_VSK_IDENT_CALIBRATION,
// 0x795): its 68-byte record at bytes 12-79. Both axes' resonance within
// MIN..MAX Hz, a Q above 0, a 10 Hz tracking ratio within 0.9..1.1, the
// differences to the module's record consistent with the values, no flag
// set (or the motion bit alone, nothing measured, when `moved`).
bool decode_vsk_ident_answer(uint32_t length, const std::vector<uint32_t>& words, const AfIdentExpect& want,
                             std::string* line);

// The stabiliser's end stops (CAMERA_VSK_ENDSTOP_CALIBRATION, 0x79B): its
// 60-byte record at bytes 12-71. Each stop's size within MIN..MAX µm on
// its own side, the differences to the module's stops consistent with
// them, the flags those differences call for.
bool decode_vsk_end_stop_answer(uint32_t length, const std::vector<uint32_t>& words, double min_um, double max_um,
                                std::string* line);

// The position sensor's intrinsic calibration (CAMERA_APS_VSK_INTRINSIC,
// 0x799): its 84-byte record at bytes 12-95. The x coefficient at both
// focus positions within MIN..MAX codes a µm, every other one below a
// tenth of MIN or 0.05, the reached positions finite, only the flags the
// record defines.
bool decode_aps_intr_answer(uint32_t length, const std::vector<uint32_t>& words, double min, double max,
                            std::string* line);

}  // namespace sim
