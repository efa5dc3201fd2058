// The ring layer of the host channels: rings of 64-byte entries in
// host-shared memory, each entry handed between the two sides by its owner
// bit. Requests to the firmware (mode 0) are answered in place and in
// order; the firmware's own requests (mode 1) get their answers in place;
// one-way messages (mode 3) are given back by the host. Every operation
// runs under the lock service; the doorbell is called after unlocking.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

using IOPAlloc = void* (*)(size_t count, size_t size);
using IOPFree = void (*)(void* p);
using IOPLock = void (*)(uint32_t* state);
using IOPCache = void (*)(const void* p, size_t bytes);
using IOPDoorbell = void (*)(void* argument);

enum eIOPMode : int32_t { kIOPModeReceive = 0, kIOPModeSend = 1, kIOPModeOneWay = 3 };

struct sIOPChannel {
    IOPDoorbell doorbell;
    void* doorbellArg;
    int32_t mode;
    uint32_t depth;
    uint8_t* ring;
    int32_t readIndex;   // -1: nothing to read
    int32_t writeIndex;  // -1: no entry may be written now
    uint32_t received;
    uint32_t sent;
};

void IOProcessorInit(IOPAlloc alloc, IOPFree free, IOPLock lock, IOPLock unlock, uint32_t* lockState,
                     IOPCache cacheClean, IOPCache cacheInvalidate);
// mode from the channel kind: 0 -> 0, 1 -> 1, 2 -> 3.
int32_t IOProcessorModeOfKind(uint32_t kind);
sIOPChannel* IOProcessorChannelCreate(int32_t mode, void* ring, uint32_t depth, IOPDoorbell doorbell,
                                      void* doorbellArg);
void IOProcessorChannelDelete(sIOPChannel* handle);
int IOProcessorChannelSend(sIOPChannel* handle, uint64_t message, uint32_t length, uint32_t argument);
int IOProcessorChannelReceive(sIOPChannel* handle, uint64_t* message, uint32_t* length, uint32_t* argument);
int IOProcessorChannelUnidirectionalSend(sIOPChannel* handle, uint64_t message, uint32_t length, uint32_t argument);
int IOProcessorChannelUnidirectionalReceive(sIOPChannel* handle, uint64_t* message, uint32_t* length,
                                            uint32_t* argument);
int IOProcessorChannelMessageAvailable(sIOPChannel* handle);
void IOProcessorChannelStats(sIOPChannel* handle, uint32_t* sent, uint32_t* received, int32_t* readIndex,
                             int32_t* writeIndex);
// Calls the doorbell again (a bounded wait for the host's answer).
void IOProcessorRingDoorbellAgain(sIOPChannel* handle);
// Replaces the doorbell of a ring (exception-time printing rings at once).
void IOProcessorChannelDoorbellSet(sIOPChannel* handle, IOPDoorbell doorbell, void* doorbellArg);

}  // extern "C"
