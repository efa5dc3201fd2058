// Where the framework pair's shared things lie: the region both images map
// (inside the host-shared region, at its own address), its two rings, the
// block header table and each side's block arena, and the cross-core
// doorbell. The firmware of both sides and the scripted peer of the host
// side agree on it.
#pragma once
#include <stdint.h>

namespace fwpair {

inline constexpr uint64_t kPairPhys = 0x0E200000ull;  // 2 MiB into the local shared region
inline constexpr uint64_t kPairBytes = 0x00200000ull;
inline constexpr uint64_t kRingNeuralToCamera = 0x0000, kRingCameraToNeural = 0x2000;
inline constexpr uint32_t kRingBytes = 192 + 4032;  // 63 granules: 128-byte messages wrap with a marker
inline constexpr uint64_t kBlockTable = 0x4000;     // one 16-byte header per 4 KB granule
// 16 KB pages: 33 blocks of a page each fit a side's arena.
inline constexpr uint64_t kCameraArena = 0x10000, kNeuralArena = 0x100000, kArenaBytes = 0xF0000;
inline constexpr uint64_t kDoorbellBase = 0x27F000000ull;  // sim/devices/cross_doorbell.h
inline constexpr unsigned kDoorbellLine = 60;
// Each image's own RAM, apart from the peer's.
inline constexpr uint64_t kCameraRam = 0x0C000000ull, kNeuralRam = 0x0A000000ull;

}  // namespace fwpair
