// The bracketing tuning block the host sets for a channel: a leading
// enable byte, then 21 entries of 64 bytes from byte 4 (a bracket frame's
// index picks one), then the pool type at byte 1,348. An entry opens with
// its knob word, a word, and the noise reduction's record as the channel's
// own MBNR records hold it: mode (32 bits at 8), enable (byte 12) and the
// five level pairs (bytes 13-22).
#pragma once
#include <stdint.h>

struct sMetaData;

namespace algoctl {

inline constexpr uint32_t kBracketEntries = 21, kBracketEntryAt = 4, kBracketEntryBytes = 64, kBracketMbnrModeAt = 8,
                          kBracketMbnrEnableAt = 12, kBracketLevelsAt = 13, kBracketLevelBytes = 10;

// Every entry neutral (knob word 0x808080, levels 128, the rest 0); the
// enable byte cleared.
void BracketingNeutral(uint8_t* block);

// Whether the frame is a bracket frame whose entry the block holds (the
// block enabled, the capture kind 15-17 or the frame bracketed or a flash
// capture, its index at most 20); its index then.
bool BracketEntryOf(const uint8_t* block, const sMetaData& meta, uint32_t* index);

// The entry's MBNR record over a 16-byte record (mode, enable, levels).
void BracketMbnr(const uint8_t* block, uint32_t index, uint8_t* record);

}  // namespace algoctl
