// Debug-event records of the networks in the engine (counts and first
// task id per event type, timed performance records, the copy into the
// call's statistics buffer) and the program diagnostics counters.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "neural/programs/program_format.h"

inline constexpr uint32_t VEKT_TM_EVENT_MAX = 24;
inline constexpr uint32_t kDbgEventEntries = 16;
inline constexpr uint32_t kDbgEventHeaderBytes = 264;
inline constexpr uint32_t kDbgEventDefaultTds = 64;
// Equals the size of _sVektEventInfo below, three 8-byte fields; a field added there has to change
// this constant too.
inline constexpr uint32_t kDbgEventRecordBytes = 24;

struct _sVektEventInfo {
    // For example 0x0B020005 holds TID 5, NID 2 and type 11, with the extra bits zero.
    uint64_t word;  // TID 0-15, NID 16-23, type 24-31, extra 32-35
    uint64_t rsvd;
    uint64_t tick;
};

// A call's statistics debug-event area: capacity, offered and written
// counts, then 20-byte event copies.
#pragma pack(push, 1)
struct _sCVektStatsDataDbgEvent {
    // Packing drops the padding that aligning tick would need, so a record takes 20 bytes and
    // record i starts at byte 12 + 20 * i: record 3 is at byte 72.
    uint32_t totalSpace;
    uint32_t offered;
    uint32_t written;
    // One element is declared, but the area holds as many as its buffer has room for; sizeof the
    // outer struct counts a single record, 32 bytes in all.
    struct {
        uint32_t tid, nid, type;
        uint64_t tick;
    } events[1];
};
#pragma pack(pop)

class CVektDebugEventsManager : public CObject {
public:
    CVektDebugEventsManager(const char* name, CObject* parent);
    ~CVektDebugEventsManager() override;
    int initDbgEventMem(bool perTd);
    int propertyWrite(uint32_t id, uint32_t value);
    int allocDbgEventIdx(uint32_t nid, uint32_t tdCount, uint32_t mode, _sCVektStatsDataDbgEvent* stats);
    void freeDbgEventPoolIdx(int idx);
    void addEntry(int idx, const _sVektEventInfo* event);
    uint32_t getDebugEventCount(int idx, uint32_t type) const;
    uint32_t getDebugEventFirstTID(int idx, uint32_t type) const;
    void print(int idx, uint32_t form);
    uint32_t Flags() const { return mFlags; }
    uint32_t EntrySize() const { return mEntrySize; }
    uint8_t* Entry(int idx) const;

    static CVektDebugEventsManager* instance;

private:
    _ruz_mutex mMutex;
    uint32_t mFlags;
    // One bit per entry fits because kDbgEventEntries is 16; a pool of more than 32 entries would
    // need a wider field.
    uint32_t mUsed;  // entry bitmap
    uint8_t* mBase;
    uint32_t mEntries;
    uint32_t mEntrySize;
};

enum eProgramProcedureEventType : uint32_t { eProgramProcedureEvent_max = 7 };
enum eProcedureAbortType : uint32_t { eProcedureAbort_max = 2 };

class CVektProgramInfo {
public:
    CVektProgramInfo();
    virtual ~CVektProgramInfo();
    void reportProcedure(uint32_t type);
    void reportAbort(uint32_t type, uint32_t n);
    void print(uint32_t value);
    void printCommandInfo(const void* cmd);
    void printProgramSection(const sCTrevCmdProgramLoad* load);
    void PrintBufDesc(const sCTrevBufferDescriptor& descriptor, const char* name);
    void printInfo(const class CVektProgram* program);
    // The bound 7 is the length of mProc and the value of eProgramProcedureEvent_max, so the three
    // change together. A type beyond it reads as 0 instead of running past the array.
    uint32_t Procedures(uint32_t type) const { return type < 7 ? mProc[type] : 0; }
    uint32_t Aborts(uint32_t type) const { return type < 2 ? mAbort[type] : 0; }

    static CVektProgramInfo* instance;

private:
    uint32_t mProc[7];
    uint32_t mAbort[2];
    bool mBufferSave, mCommandPrint, mSectionPrint, mTdPrint1, mTdPrint2;
};
CVektProgramInfo* createCVektProgramInfo();
