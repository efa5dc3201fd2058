// The host's calls to the display pipe, "A100"-"A132", on the host link.
#pragma once
#include <stdint.h>

namespace GLB {

// Block request of "A119"-"A121": request word, an unused word, block
// type, a word that must be zero, a 64-byte argument area of u32
// arguments and their length in bytes; then for a set and a buffered get
// a 4096-byte data area, a u64 host buffer descriptor and a u8 flag, for
// a get one u32.
namespace pipe_rpc {
constexpr uint32_t kArgumentBytes = 64, kDataBytes = 4096;
constexpr uint32_t kBlockHeadBytes = 16 + kArgumentBytes + 4;
constexpr uint32_t kBlockSetBytes = kBlockHeadBytes + kDataBytes + 8 + 1, kBlockGetBytes = kBlockHeadBytes + 4;
}  // namespace pipe_rpc

// Fills the 33 slots (once).
void registerPipeRpcCallees();

}  // namespace GLB
