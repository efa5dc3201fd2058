// What the VD56G0 and the VD56G2 share of their module data and boot
// blobs: the lens-shading grid of the module NVM (11 x 9 or 9 x 9 by its
// shading revision) and a host boot sequence's three sections turned into
// register streams, each closed by the sensor's boot command.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace vd56g0 {

// The grid's shape by shading revision and module build; nothing for a
// build of 0x50 or more below revision 2.
void LscInfo(uint32_t revision, uint16_t build, uint32_t* columns, uint32_t* rows, uint32_t* bytes);
// The grid in four planes with its node positions; valid when the bytes
// and their sum byte add to 0 modulo 256.
void LscGrid(const uint8_t* nvm, uint32_t revision, uint16_t build, uint8_t* valid, uint8_t* table, float* xs,
             float* ys);

// A 32-byte header (section sizes at 4, 8, 12, little-endian) and the
// sections' 3-byte records {register big-endian, value}. Each section gets
// `bootCmd` = its terminator unless its last record writes `bootCmd`; an
// empty certificate or patch section is the terminator alone. Sections
// past the blob or of more entries than a 16-bit count are refused
// (false). `buffer` is allocated with new[] for the caller to keep.
struct sHostBlocks {
    sSensorRegister* buffer;
    const sSensorRegister* list[3];
    uint16_t count[3];
    uint32_t total;
};
bool HostSequenceParse(const void* sequence, uint32_t length, uint16_t bootCmd, const uint8_t terminators[3],
                       const char* name, sHostBlocks* out);

}  // namespace vd56g0
