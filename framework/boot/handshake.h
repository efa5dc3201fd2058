// The boot handshake over the eight mailbox registers, the host's boot
// block, and the channel groups made from the laid table: one
// CRealChannel per group, in the order the groups first appear.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"

// What the host's boot block gave, checked.
struct sRuzBootInfo {
    uint64_t physicalBase;
    uint64_t tableAddress;
    uint64_t sharedBase, sharedSize;
    uint64_t extraHeapBase, extraHeapSize;  // base 0 when the size is 0
    uint32_t platformId;
    uint64_t logBuffer;
    uint32_t logSize, logRecordSize;
    uint32_t bootArgCount;
};

// Runs the handshake (waiting for the host without a time-out), lays the
// table and creates the managers. 0, or -1 when the boot block was refused
// (the reason is logged and the table is not laid).
int RealChannelCreateTarget(CObject* parent, unsigned long priority, uint64_t extraHeapMinimum, sRuzBootInfo* info,
                            uint32_t* bootArgs, uint32_t* bootArgCount, uint32_t handshakeFlag);
// Checks boot-block words 0..15 against the host-shared region; null when
// they hold, else the reason.
const char* RuzBootBlockCheck(const uint32_t* words, uint64_t blockAddress);
int RealChannelCreate(CObject* parent, uint32_t count, uint8_t* table, bool flag, unsigned long priority);
int RealChannelGet(const char* name, CChannelManager** manager, unsigned long* index);
CChannelManager* RealChannelManagerTargetGet(const char* name);
unsigned long RealChannelIndexTargetGet(const char* name);

// Whether [address, address + length) lies wholly inside the host-shared
// region (so nothing the host names reaches firmware memory).
bool RuzInSharedRegion(uint64_t address, uint64_t length);
// Maps host-shared pages over [p, p + bytes) at their own address (pages
// already mapped stay as they are); false when the kernel refuses.
bool RuzHostWire(uint64_t p, uint64_t bytes);

void ChannelInterruptLock(uint32_t* state);
void ChannelInterruptUnlock(uint32_t* state);
void ruzCacheFlush(const void* p, size_t length);
void ruzCacheInvalidate(const void* p, size_t length);
