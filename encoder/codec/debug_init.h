// The codec controllers' initialisation dump: the video parameters and the
// header parameter records, one line per field, through the logger; and a
// picture's statistics from its coded-data header. It is diagnostic only
// and changes nothing.
#pragma once
#include <stdint.h>

// Bits of the payload's verbose word.
inline constexpr uint32_t kOrvoVerboseSpsPps = 1u << 1, kOrvoVerboseInitParams = 1u << 4, kOrvoVerboseStats = 1u << 7;

// HEVC: the video parameters (bit 4) and the SPS with its VUI and the PPS
// (bit 1) of the controller's copies.
void OrvoDebugInitHevc(uint32_t verbose, const uint8_t* videoParams, const uint8_t* sps, const uint8_t* pps);
// H.264: the SPS and PPS records (bit 1).
void OrvoDebugInitAvc(uint32_t verbose, const uint8_t* sps, const uint8_t* pps);
// HEVC: a picture's block counts, SATD sums and QPs of its coded-data
// header, and the sizes of its slices up to the first empty record.
void OrvoDebugStatsHevc(const uint8_t* codedDataHdr);
