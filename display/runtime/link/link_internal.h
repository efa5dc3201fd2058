// What the link's set-up and its calls share.
#pragma once
#include "display/runtime/link/ap_link.h"

void link_gate_close();
void link_gate_open();
// Inside the link gate: gives it up while waiting for a wake on `channel`.
void link_sleep(void* channel);
void link_wake(void* channel);
// Over a range of the region (offsets from its start), widened to the
// kernel's memory-cookie alignment.
void link_shared_clean(uint64_t offset, uint64_t size);
void link_shared_invalidate(uint64_t offset, uint64_t size);
// Inside the link gate.
LinkStream* link_stream_lookup(LinkState* link, uint64_t word, bool* taken);
void link_stream_free(LinkState* link, LinkStream* stream);
// Runs the call in the stream's last message, in the stream's gate.
uint32_t rpc_callee_gated(LinkState* link, LinkStream* stream, bool free_after);
