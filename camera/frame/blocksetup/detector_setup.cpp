/*
 * Fits the keypoint grid to a picture and remembers which configuration sequence each recent frame
 * used. The sequence is stored with Set at set-up and found again with Get by frame number, and
 * StampSequence writes such a number into a record.
 */
#include "camera/frame/blocksetup/detector_setup.h"

#include <string.h>

namespace keypoint {

sDetectorSetup DetectorSetup(uint32_t width, uint32_t height, const uint16_t* thresholds, const uint8_t* shifts) {
    sDetectorSetup s{};
    // Halve (whole fractions only) until the coordinates fit.
    uint32_t k = 0;
    while (k < 3 && ((width >> k) > kMaxCoordinate + 1 || (height >> k) > kMaxCoordinate + 1)) ++k;
    const uint32_t step = 1u << k;
    s.subsample = k;
    s.width = width / step, s.height = height / step;
    // The shift above drops remainders, so they are checked here: 4097 halves to 2048, which fits,
    // but is refused as odd.
    s.valid = width % step == 0 && height % step == 0 && s.width >= kGrid * 8 && s.height >= kGrid * 8 &&
              s.width <= kMaxCoordinate + 1 && s.height <= kMaxCoordinate + 1;
    // A refused picture leaves the grid and thresholds zero.
    if (!s.valid) return s;
    s.blockW = s.width / kGrid > kMaxBlockW ? kMaxBlockW : s.width / kGrid;
    s.blockH = s.height / kGrid > kMaxBlockH ? kMaxBlockH : s.height / kGrid;
    // A 2048 x 1536 picture gets blocks of 409 x 307 and starts at (1, 0).
    s.startX = (s.width - kGrid * s.blockW) / 2, s.startY = (s.height - kGrid * s.blockH) / 2;
    for (uint32_t i = 0; i < kGrid; ++i)
        for (uint32_t j = 0; j < kGrid; ++j)
            s.thresholds[i][j] = thresholds ? thresholds[kGrid * i + j] : static_cast<uint16_t>(kDefaultThreshold);
    s.responseShift = static_cast<uint8_t>(shifts ? shifts[0] & 0xF : kDefaultResponseShift);
    s.keyOutShift = static_cast<uint8_t>(shifts ? shifts[1] & 0xF : kDefaultKeyOutShift);
    return s;
}

void cFrameSequences::Set(uint32_t frame, uint32_t sequence) {
    // Updating in place keeps one entry per frame; Get answers the first match, so a second entry
    // could hide the newer sequence.
    for (sEntry& e : mEntries)
        if (e.valid && e.frame == frame) {
            e.sequence = sequence;
            return;
        }
    // A seventeenth distinct frame overwrites the oldest entry.
    mEntries[mNext] = {frame, sequence, true};
    mNext = (mNext + 1) % kFrames;
}

bool cFrameSequences::Get(uint32_t frame, uint32_t* sequence) const {
    for (const sEntry& e : mEntries)
        if (e.valid && e.frame == frame) {
            *sequence = e.sequence;
            return true;
        }
    return false;
}

bool StampSequence(uint8_t* record, uint32_t bytes, uint32_t sequence) {
    constexpr uint32_t kSequenceAt = 124;
    if (!record || bytes < kSequenceAt + 4) return false;
    memcpy(record + kSequenceAt, &sequence, 4);
    return true;
}

}  // namespace keypoint
