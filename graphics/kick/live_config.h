// The live configuration: words of the second host region the firmware
// works from only once the host marks them (device-control kind 24), so a
// host rewriting them never sees half a change taken. The copy is taken at
// start-up, at each power-up, by the interrupt thread and at each progress
// tick while it is marked.
#pragma once
#include <stdint.h>

// 1 when `offset` is a word of the live configuration.
bool vrezLiveConfigHas(uint32_t offset);
// The copy's value of the word at `offset` (its width as listed: u16 at
// 0x54, 0x56, 0x58, u32 elsewhere); 0 for a word not in the list.
uint32_t vrezLiveConfig(uint32_t offset);
void vrezLiveConfigSet(uint32_t offset, uint32_t value);
void vrezLiveConfigMarkDirty();
// Copies the host's words when marked, then clears the mark.
void vrezRefreshConfig();
