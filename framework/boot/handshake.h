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
// table and creates the managers. 0, or -1 when the boot block was refused:
// the reason is logged, no table is laid, and the host sees register 0 = 0
// with the handshake word in register 7.
int RealChannelCreateTarget(CObject* parent, unsigned long priority, uint64_t extraHeapMinimum, sRuzBootInfo* info,
                            uint32_t* bootArgs, uint32_t* bootArgCount, uint32_t handshakeFlag);
// Checks boot-block words 0..15: the host-shared region they name (words 2
// and 3), and the block itself, the table area and a sized extra heap
// inside it; null when they hold, else the reason. The log buffer is
// checked apart (RuzLogBufferCheck): a bad one is dropped alone.
const char* RuzBootBlockCheck(const uint32_t* words, uint64_t blockAddress);
const char* RuzLogBufferCheck(const uint32_t* words);
// A host-shared region the firmware can take: not empty, clear of the null
// page and of the firmware's own RAM, inside the address space.
const char* RuzSharedRegionCheck(uint64_t base, uint64_t size);
// Where the host may never point: the firmware's own RAM (set by the
// environment before the handshake).
void RuzOwnRamSet(uint64_t base, uint64_t bytes);
// The host-shared region in force (sys_shared_base, sys_shared_size).
void RuzSharedRegionSet(uint64_t base, uint64_t size);
int RealChannelCreate(CObject* parent, uint32_t count, uint8_t* table, bool flag, unsigned long priority);
int RealChannelGet(const char* name, CChannelManager** manager, unsigned long* index);
CChannelManager* RealChannelManagerTargetGet(const char* name);
unsigned long RealChannelIndexTargetGet(const char* name);

// Whether [address, address + length) lies wholly inside the host-shared
// region in force and clear of the firmware's own RAM (so nothing the host
// names reaches firmware memory).
bool RuzInSharedRegion(uint64_t address, uint64_t length);
// Maps host-shared pages over [p, p + bytes) at their own address (pages
// already mapped stay as they are); false when the kernel refuses.
bool RuzHostWire(uint64_t p, uint64_t bytes);

void ChannelInterruptLock(uint32_t* state);
void ChannelInterruptUnlock(uint32_t* state);
void ruzCacheFlush(const void* p, size_t length);
void ruzCacheInvalidate(const void* p, size_t length);
