/*
 * Prepares, checks and reads a block of per-frame tuning entries. BracketingNeutral fills it and
 * leaves it disabled, so BracketEntryOf turns frames down until byte 0 is set. BracketEntryOf
 * gives a frame's entry index, and BracketMbnr uses that index to copy the entry's noise-reduction
 * settings.
 */
#include "camera/control/algo/algo_bracketing.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"

namespace algoctl {

namespace {

constexpr uint32_t kNeutralKnobs = 0x808080;
constexpr uint8_t kNeutralLevel = 128;
constexpr uint32_t kBracketKinds[] = {15, 16, 17};

}  // namespace

void BracketingNeutral(uint8_t* block) {
    if (!block) return;
    block[0] = 0;
    for (uint32_t k = 0; k < kBracketEntries; ++k) {
        uint8_t* e = block + kBracketEntryAt + k * kBracketEntryBytes;
        memset(e, 0, kBracketLevelsAt + kBracketLevelBytes);
        memcpy(e, &kNeutralKnobs, sizeof kNeutralKnobs);
        memset(e + kBracketLevelsAt, kNeutralLevel, kBracketLevelBytes);
    }
}

bool BracketEntryOf(const uint8_t* block, const sMetaData& meta, uint32_t* index) {
    if (!block || !block[0]) return false;
    bool bracket = meta.bracketBytes[0] != 0 || meta.flashCapture != 0;
    for (uint32_t kind : kBracketKinds) bracket = bracket || meta.captureKind == kind;
    // An index past the entries has no record to take.
    const uint32_t k = meta.bracketBytes[1];
    if (!bracket || k >= kBracketEntries) return false;
    if (index) *index = k;
    return true;
}

void BracketMbnr(const uint8_t* block, uint32_t index, uint8_t* record) {
    if (!block || !record || index >= kBracketEntries) return;
    // Index 2 starts at 4 + 2 * 64 = 132, so its mode is read from byte 140, its enable from 144
    // and its levels from 145 to 154. The copy fills record bytes 0 to 14 and leaves byte 15 as it
    // was.
    const uint8_t* e = block + kBracketEntryAt + index * kBracketEntryBytes;
    memcpy(record, e + kBracketMbnrModeAt, 4);
    record[4] = e[kBracketMbnrEnableAt];
    memcpy(record + 5, e + kBracketLevelsAt, kBracketLevelBytes);
}

}  // namespace algoctl
