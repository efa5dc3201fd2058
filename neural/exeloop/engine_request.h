// The engine request: what the program manager fills for one network run
// and hands to an engine client, and the events its completion callback
// receives. The execution loop copies it into its own record (sVektRequest)
// and writes the debug-event counts back at completion.
#pragma once
#include <stdint.h>

enum eEngineRequestCallBackEvent : uint32_t {
    eVektRequestCallBackEvent_pushed = 0,  // went to its task queue
    eVektRequestCallBackEvent_done = 1,
    eVektRequestCallBackEvent_aborted = 2,  // also: refused by the loop (no room)
    eVektRequestCallBackEvent_reset = 3,    // engine time-out; extra is the 16 running requests
    eVektRequestCallBackEvent_stopped = 4,  // stopped at its run-to-TD stop
    eVektRequestCallBackEvent_max = 5,
};

inline constexpr uint32_t kEngineBarSlots = 32;
inline constexpr uint32_t kEngineEventTypes = 24;
inline constexpr uint32_t kEngineNoStop = 0xFFFFFFFFu;

struct _sEngineRequest;
using VektEngineCallback = void (*)(_sEngineRequest*, eEngineRequestCallBackEvent, void*);

struct _sEngineRequest {
    uint32_t id;  // the caller's call slot
    void* owner;
    struct {
        uint32_t tdAddr;  // 32-bit engine address of the first TD
        uint32_t tdSectionSize;
        uint32_t firstTdSize;
        uint32_t totTdNbr;
    } hwSetInfo;
    uint32_t bar[kEngineBarSlots];
    uint32_t mode;
    void* dbgEventArea;
    uint32_t dbgEventCount[kEngineEventTypes];
    uint32_t dbgEventFirstTid[kEngineEventTypes];
    uint64_t uuid;
    uint32_t programId;
    uint32_t processId;
    uint32_t procedureId;
    uint32_t priority;
    uint32_t runToTdStop;  // kEngineNoStop for none
    uint32_t kind;
    uint64_t userData[4];
    uint64_t checksum;
    uint32_t flags;
    uint32_t outputAddr;
    uint32_t outputSize;
    uint32_t outputBufIdx;
    uint32_t statsAddr;
    uint32_t statsSize;
    struct {
        uint32_t bufferIndex;
        uint32_t address;
    } bufTable[kEngineBarSlots];
    VektEngineCallback callback;
    void* ownerCall;  // the owner's copy of the call, kept for its debug dumps; null without
};
