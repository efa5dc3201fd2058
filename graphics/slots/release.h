// Kept commands: a full render that may-schedule kept at its position runs
// again once its vertex work hands the parameter buffer over. The two
// release words (one per pixel queue): bits 0-6 ring position, 7-13 row,
// bit 14 release requested, bit 15 counted among the pending releases.
#pragma once
#include <stdint.h>

constexpr uint16_t kReleaseRequested = 1u << 14, kReleaseCounted = 1u << 15;

struct vrez_release_state {
    uint16_t words[2];
    uint32_t pending;   // requests waiting for their command to be kept and idle
    uint32_t released;  // the pixel data master's count of releases
};
extern vrez_release_state vrez_release;

// The hand-over of the vertex side asks for the release of the render at
// (row, position) of pixel queue `queue`.
void vrezReleaseRequest(uint32_t queue, uint32_t row, uint32_t position);
// The interpreter's entry: the first requested release whose command is
// kept and off the hardware goes back to its row's ready commands.
void vrezReleaseKeptCommand();
void vrezReleaseReset();
