// Debug helpers: the trace buffer (time-stamped text items in host-shared
// memory the host can read), the debug utility (host files through the
// back channel and the back-channel self test), the profile nodes over the
// ISP time code, and the engine version of the chip.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

inline constexpr uint32_t kTraceItemBytes = 144;
inline constexpr uint32_t kTraceItemTextBytes = 128;
inline constexpr uint32_t kTraceItemsAtStart = 1024;
inline constexpr uint32_t kTraceItemValid = 0x80000000u;
inline constexpr uint32_t kTraceOn = 0x40000000u;  // the debug-level bit that turns trace items on

class CTraceBuffer : public CObject {
public:
    CTraceBuffer(const char* name, CObject* parent, uint32_t capacity);
    ~CTraceBuffer() override;
    void resetTraceBuffer();
    void addItem(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void addItemV(uint32_t level, const char* format, va_list args);
    uint32_t Count() const { return mCount; }
    uint32_t Capacity() const { return mCapacity; }
    const uint8_t* Items() const { return mItems; }
    static CTraceBuffer* instance;

private:
    _ruz_mutex mMutex;
    uint32_t mCount;
    uint32_t mCapacity;
    uint8_t* mItems;
};

// Adds an item when bit 30 of the caller's debug level is set.
void VektTrace(const CObject* who, const char* format, ...) __attribute__((format(printf, 2, 3)));

class CDebugUtility : public CObject {
public:
    CDebugUtility(const char* name, CObject* parent);
    ~CDebugUtility() override;
    static int InstanceDbgLevel();
    int saveDataFile(const char* name, size_t maxNameLen, const void* data, uint32_t size);
    int fileWrite(const void* data, uint32_t size, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static CDebugUtility* instance;

private:
    _ruz_mutex mMutex;
    char mName[128];
};
// The back-channel self test: reads reference files from the host and
// writes them back; false at the first mismatch.
bool CDebugUtilityRPCTest();

inline constexpr uint32_t kMaxNodeNum = 20;
class CProfileUtility {
public:
    CProfileUtility(const char* const* names, uint32_t numNodes);
    bool startNode(uint32_t n);
    bool stopNode(uint32_t n);
    uint64_t Accumulated(uint32_t n) const { return n < kMaxNodeNum ? mNodes[n].accumulated : 0; }
    uint32_t Runs(uint32_t n) const { return n < kMaxNodeNum ? mNodes[n].runs : 0; }

private:
    struct sNode {
        uint64_t start, accumulated;
        uint32_t runs, flags;
    };
    _ruz_mutex mMutex;
    const char* const* mNames;
    uint32_t mNumNodes;
    int mCurrent;
    sNode mNodes[kMaxNodeNum];
};

// Engine version id of the chip (0..16), from its identification register
// value; stops with "Pre-Ferrix is not supported !!!" for a value outside
// the supported table.
uint32_t VektVersionFromChip(uint32_t chipRegister, int minorRev, bool* supported);
uint32_t VektVersionGet();
inline constexpr uint64_t kVektChipIdRegister = 0x26B840000ull;
