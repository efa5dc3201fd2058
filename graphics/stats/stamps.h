// Completion stamps: the walk over a channel's completion list that writes
// the stamps of commands at a stamp point and tells the host which slots
// changed through kind-1 event records.
#pragma once
#include <stdint.h>

// Walks the list whose head lies at host address `list_head`.
void vrezWriteCompletionStamps(uint64_t list_head, uint32_t trace_value);
// Filled by the per-domain fault scan; taken by the stamp walk.
extern uint64_t vrezPendingContexts;
extern uint8_t vrezReportedTags[64];
// The per-domain fault scan of the retire path (the work-path part).
void vrezFaultScan();
// Records refused for lying outside the host window, for the log and tests.
extern uint32_t vrezStampsRefused;
constexpr uint32_t kCompletionListLimit = 1024;
