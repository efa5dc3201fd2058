// The probing-pattern detector: decides from one infrared frame and the
// depth engine's disparity and vertical offset maps whether the code the
// spot database names is lit. Per code position it measures the contrast
// of up to 108 spots where each lands in the image (its stored position
// shifted by the measured disparity), scores the position, correlates the
// ten scores with the code book and answers 0 (match), 11 (weak match),
// 10 (no match), -1 (no usable database, table or pattern type) or 999
// (an unknown probing type). A dark code position that stays dark is
// recognised over 50 detections and then ignored.
//
// The code book is synthetic (documented in docs/camera.md): 32 balanced
// ten-position words per probing type, any two differing in at least four
// positions; probing type 1's words are type 0's complements.
//
// Refused (detect returns false, *result untouched): no calibration
// accepted, a negative disparity base b0 in it (the region test and the
// depth formula take it as an offset to the right), inputs whose pixels
// are missing or whose stride cannot hold a row. A spot table with fewer
// than 20 records per spot or 108 spots' worth is refused at loading.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct PCEDepthConfig;

namespace ppd {

struct Image {
    const uint16_t* pixels;
    uint64_t width, height, stride;  // stride in bytes
};

struct FaceRoi {
    float x, y, width, height;
    uint32_t unused[3];
    int32_t mode;  // 0 whole image, 1 a face box to enlarge, else as given
};

using PatternType = uint32_t;
using ProbingType = uint32_t;

inline constexpr uint16_t kInvalidDisparity = 16352;
// The vertical offset map's 13-bit field in 1/32 pixel.
inline int DecodeVerticalOffset(uint16_t v) {
    const int f = v & 0x1FFF;
    return f > 4096 ? f - 8192 : f;
}

// The code book's word i of a probing type, entry 0 the most significant.
uint16_t CodeBookWord(ProbingType probing, unsigned i);

class ProbingPatternDetectionImpl;

class ProbingPatternDetection {
public:
    ProbingPatternDetection();
    ~ProbingPatternDetection();
    ProbingPatternDetection(const ProbingPatternDetection&) = delete;
    ProbingPatternDetection& operator=(const ProbingPatternDetection&) = delete;

    bool setSpotDB(const void* data, size_t length);
    bool setPceCalib(const void* data, size_t length);
    // False when refused (see above); otherwise *result holds the answer.
    bool detect(const Image& infrared, const PCEDepthConfig* config, PatternType pattern, unsigned tableIndex,
                ProbingType probing, const Image& disparity, const Image& verticalOffset, const FaceRoi& region,
                int* result);
    // The ten code-position scores of the last detection.
    const double* Scores() const;
    // The result matrix entry of code position k, spot q (0 before any).
    double Entry(unsigned k, unsigned q) const;
    // The probing type's dead code position (255: none).
    uint8_t DeadPosition(ProbingType probing) const;

private:
    ProbingPatternDetectionImpl* mImpl;
};

// Sorted-copy median; rank < 0 the middle (mean of the two middle values
// for an even count), 0 the smallest, rank > 0 the mean of the values at
// rank - 1 and rank.
double ComputeMedian(const double* values, int count, int rank);

}  // namespace ppd
