// Where the camera and Neuvar images' pair run (build/bin/zizazoz
// --pair-with build/bin/neuvar) keeps its shared things in the one DRAM
// both map: each side's host blocks, the neural engine's host-shared
// region inside the camera's, and in it the pair region (the two rings of
// endpoint 0, the block header table and the camera's media-bus blocks).
// Both host mains hand these to their host models (docs/simulated-soc.md
// "The camera and the neural engine paired").
#pragma once
#include <stdint.h>

namespace zvpair {

// The host driver's own blocks of each side, apart from the peer's and from
// both images' RAM (camera 0x08000000, neural engine 0x0C000000).
inline constexpr uint64_t kCameraHeap = 0x00000000ull, kNeuralHeap = 0x04000000ull, kHeapBytes = 0x04000000ull;
// The camera host's own blocks are 0x0E000000 + 384 MiB; the neural
// engine's lies at its top, so the rings and the camera's blocks are in
// both regions.
inline constexpr uint64_t kNeuralRegion = 0x25000000ull, kNeuralRegionBytes = 0x01000000ull;
inline constexpr uint64_t kPair = 0x25800000ull, kPairBytes = 0x00800000ull;
inline constexpr uint64_t kRingToNeural = 0x0000, kRingToCamera = 0x8000;  // from kPair
inline constexpr uint32_t kRingBytes = 192 + 16384;
// One 16-byte header {"MBLK", handle, size} per 4 KB granule of the pair
// region; the camera's blocks are whole 16 KB pages from kCameraPart.
inline constexpr uint64_t kBlockTable = 0x10000;
inline constexpr uint64_t kCameraPart = 0x20000, kCameraPartBytes = kPairBytes - kCameraPart;
// The neural engine rings the camera through its cross-core doorbell
// window; the camera's endpoint takes 32-bit addresses (0x300A), so it
// rings the neural engine through a shared word the camera's host watches.
inline constexpr uint64_t kNotifier = 0x18000;  // from kPair
inline constexpr uint64_t kDoorbell = 0x27F000000ull;
inline constexpr uint32_t kDoorbellValue = 1;
// Program 0 of the synthetic package: its input and output buffers.
inline constexpr uint32_t kProgramBufferBytes = 64 * 1024;

}  // namespace zvpair
