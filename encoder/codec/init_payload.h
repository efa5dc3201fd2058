// The initialisation payload behind the 24-byte command header: the video
// parameters, then the codec's header parameter records, then the client
// parameters. Offsets count from the payload's first byte.
#pragma once
#include <stdint.h>

namespace orvo_init {
inline constexpr uint32_t kVideoParamsBytes = 12968;
inline constexpr uint32_t kHeaderBufAddr = 11120, kHeaderBufSize = 11124, kVerbose = 11128;
inline constexpr uint32_t kPpsIds = 11296, kNumPps = 11332, kMaxPps = 9;
// The picture parameters keep chroma QP offsets for eight parameter sets:
// a stream of more is refused, so no picture reads past them.
inline constexpr uint32_t kMaxPpsQpOffsets = 8;
// H.264 records.
inline constexpr uint32_t kAvcSps = 12968, kAvcSpsBytes = 1708, kAvcPps = 14676, kAvcPpsBytes = 388;
inline constexpr uint32_t kAvcSpsFwHeader = 1188, kAvcSpsHeaderLen = 1192, kAvcSpsHeaderData = 1196,
                          kAvcSpsHeaderCap = 512;
inline constexpr uint32_t kAvcPpsFwHeader = 124, kAvcPpsHeaderLen = 128, kAvcPpsHeaderData = 132,
                          kAvcPpsHeaderCap = 256;
// HEVC records.
inline constexpr uint32_t kHevcVps = 12968, kHevcVpsBytes = 71712, kHevcSps = 84680, kHevcSpsBytes = 7900,
                          kHevcPps = 92580, kHevcPpsBytes = 9628, kHevcRps = 102208, kHevcRpsBytes = 26132;
inline constexpr uint32_t kHevcVpsHeaderLen = 71448, kHevcVpsHeaderData = 71452, kHevcVpsHeaderCap = 256;
inline constexpr uint32_t kHevcSpsFwHeader = 7377, kHevcSpsHeaderLen = 7380, kHevcSpsHeaderData = 7384,
                          kHevcSpsHeaderCap = 512;
inline constexpr uint32_t kHevcPpsFwHeader = 8592, kHevcPpsHeaderLen = 8596, kHevcPpsHeaderData = 8600,
                          kHevcPpsHeaderCap = 1024;
}  // namespace orvo_init
