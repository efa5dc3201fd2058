// The vertex data master's slot events: the started, done and released
// slot masks the interrupt side records, and the moves of each vertex slot
// through its states with its parameter buffer (handed to the pixel side,
// grown by the hardware or by the host, or the context handed over).
#pragma once
#include <stdint.h>

constexpr uint32_t kBufferRequestNone = 0, kBufferRequestSent = 1, kBufferGrown = 2, kBufferDeclined = 3;

struct vrez_vertex_events {
    uint32_t started, done, released;  // slot masks
    uint32_t pending;                  // bit 4 started, 3 done, 5 released
    uint32_t starts;
    uint32_t request[2];         // buffer-request word per slot's queue
    uint32_t last_count[2];      // the buffer's progress count last seen
    int32_t last_buffer[2];      // the buffer last seen (-1 none)
    uint32_t grow_requested[2];  // the command asks the hardware to grow the buffer
    uint32_t grow_allowed[2];    // the command allows asking the host
    uint32_t render_steps[2], handovers;
};
extern vrez_vertex_events vrez_vdm;

// Records the masks from the latched companions (0x10A50, 0x10A60, 0x10A70).
void vrezVertexEventsLatch(uint32_t started, uint32_t done, uint32_t released);
// Kind 0 of the interrupt side's event processing.
void vrezVertexSlotEvents(bool all_slots);
void vrezVertexEventsReset();
