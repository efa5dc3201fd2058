/*
 * Decodes a camera's distortion record from the answer's words, prints it in readable units and
 * judges it against what was asked. After the length check, complaints gather in one string, each
 * with a leading comma, so that the line can carry the decoded values and several faults together.
 */
#include "sim/host/zizazoz_distortion_info.h"

#include <cmath>

#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint32_t kAnswerBytes = 220, kWords = 51, kFirst = 2;  // the record's first word in `words`
constexpr uint32_t kEfl = 0, kRadius = 1, kOc = 2, kDisOc = 4, kTemperature = 6, kMatrix = 39;

// The cast restores the sign before scaling: 1500000 reads as 1.5 and 0xFFFFFFFF as -0.000001.
double value(const std::vector<uint32_t>& w, uint32_t i) { return static_cast<int32_t>(w[kFirst + i]) / 1e6; }

}  // namespace

bool decode_distortion_info_answer(uint32_t length, const std::vector<uint32_t>& w, const DistortionInfoExpect& want,
                                   std::string* line) {
    if (length < kAnswerBytes || w.size() < kFirst + kWords) {
        *line = host_format("distortion info: answer of %u bytes, %u needed: WRONG", length, kAnswerBytes);
        return false;
    }
    std::string why;
    if (w[0] != want.channel || w[1] != want.type)
        why += host_format(", channel %u type %u where %u %u were sent", w[0], w[1], want.channel, want.type);
    bool any = false, matrix = false;
    for (uint32_t i = 0; i < kWords; ++i) any = any || w[kFirst + i] != 0;
    for (uint32_t i = kMatrix; i < kWords; ++i) matrix = matrix || w[kFirst + i] != 0;
    if (want.absent && any) why += ", words where the camera has no record";
    if (!want.absent && !(value(w, kEfl) > 0 && value(w, kRadius) > 0)) why += ", no focal length or radius";
    // The matrix is optional, so its rows are measured only when one of its twelve words is set.
    if (matrix) {
        for (uint32_t r = 0; r < 3; ++r) {
            double n = 0;
            // Row r starts at word 39 + 4r, and its fourth word, the translation, is left out of
            // the length: row 1 uses words 43 to 45.
            for (uint32_t c = 0; c < 3; ++c) n += value(w, kMatrix + 4 * r + c) * value(w, kMatrix + 4 * r + c);
            if (std::fabs(std::sqrt(n) - 1.0) > 1e-3)
                why += host_format(", rotation row %u of length %.6f", r, std::sqrt(n));
        }
    }
    *line = host_format(
        "distortion info: ch %u type %u: %s", w[0], w[1],
        any ? host_format("efl %.6f mm, radius %.6f mm, optical centre (%.6f, %.6f), distortion centre "
                          "(%.6f, %.6f), temperature %.2f, [R | t] %s",
                          value(w, kEfl), value(w, kRadius), value(w, kOc), value(w, kOc + 1), value(w, kDisOc),
                          value(w, kDisOc + 1), value(w, kTemperature), matrix ? "given" : "none")
                  .c_str()
            : "no record");
    // Drops the comma and space that open the first complaint.
    if (!why.empty()) *line += ": " + why.substr(2) + ": WRONG";
    return why.empty();
}

}  // namespace sim
