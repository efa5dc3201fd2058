/*
 * Records time-stamped text in a ring in shared memory, sends data to host files, sums run times
 * and maps the chip to an engine version id. Driver traces arrive through a sink that the buffer
 * registers, object traces through VektTrace, and both end in addItemV, which fills one slot under
 * the mutex. The trace buffer and the debug utility publish themselves in a static instance that
 * callers test before use. File output needs the RPC client to exist, and fileWrite and the self
 * test need shared memory as well.
 */
#include "neural/controller/trace_buffer.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "neural/controller/rpc_client.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/abort.h"
#include "ziv/device.h"

// The first object of each class takes its place here, and only that object's destructor clears
// it, so a second one cannot displace it.
CTraceBuffer* CTraceBuffer::instance;
CDebugUtility* CDebugUtility::instance;

namespace {
constexpr uint32_t kTagTbuf = 0x54425546u, kTagFwrt = 0x46575254u, kTagMisc = 0x4D495343u;

// The engine drivers' trace items go to the trace buffer while there is one.
void driverTraceSink(uint32_t level, const char* format, va_list args) {
    if (CTraceBuffer::instance) CTraceBuffer::instance->addItemV(level, format, args);
}
}  // namespace

// The steps build on each other: the mutex and the ring must exist before the reset writes the
// header items, and the sink is set last so that driver items come after them. A second buffer
// leaves early with mItems null, so its reset and add methods do nothing.
CTraceBuffer::CTraceBuffer(const char* name, CObject* parent, uint32_t capacity)
    : CObject(name, parent), mCount(0), mCapacity(capacity), mItems(nullptr) {
    if (instance) {
        CLogger::Assert("ASSERT: ", __FILE_NAME__, __LINE__, "__null == instance");
        return;
    }
    ruzMutexInit(&mMutex);
    // Without shared memory, with zero capacity or after a failed allocation mItems stays null.
    // addItemV then returns early, which also keeps a zero capacity away from its modulo.
    if (CSharedMemory::instance && capacity)
        mItems = static_cast<uint8_t*>(CSharedMemory::instance->Malloc(size_t{capacity} * kTraceItemBytes, kTagTbuf,
                                                                       this, nullptr, 0, __FILE_NAME__, __LINE__));
    CLogger::Print("CTraceBuffer() create: pPtr=%p\n", static_cast<void*>(mItems));
    instance = this;
    resetTraceBuffer();
    VektTraceSinkSet(&driverTraceSink);
}

CTraceBuffer::~CTraceBuffer() {
    if (instance != this) return;
    // The sink and the instance are withdrawn before the ring is freed, so a later trace finds no
    // buffer instead of freed memory. A sink set by someone else is left in place.
    if (VektTraceSinkGet() == &driverTraceSink) VektTraceSinkSet(nullptr);
    instance = nullptr;
    if (mItems && CSharedMemory::instance) CSharedMemory::instance->Free(mItems);
}

void CTraceBuffer::resetTraceBuffer() {
    if (!mItems) return;
    {
        // The block ends before the header items are added, because addItemV takes the same mutex
        // itself.
        CScopedLock lock(&mMutex);
        memset(mItems, 0, size_t{mCapacity} * kTraceItemBytes);
        mCount = 0;
    }
    // These two items make Count() 2 after each reset; the second gives the ring's address.
    addItem(0, "VEKT Trace Buffer starts:\n");
    addItem(0, "TraceBuffer:     %p\n", static_cast<void*>(mItems));
}

void CTraceBuffer::addItem(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    addItemV(level, format, args);
    va_end(args);
}

// Fills one 144-byte slot: flags at 0, level at 4, time code at 8, text at 16.
void CTraceBuffer::addItemV(uint32_t level, const char* format, va_list args) {
    if (!mItems) return;
    CScopedLock lock(&mMutex);
    // mCount is the number of items since the reset, not the fill level: with 1024 slots and 1030
    // items added, the next goes to slot 6 over the oldest one.
    uint8_t* item = mItems + size_t(mCount % mCapacity) * kTraceItemBytes;
    ++mCount;
    uint32_t flags;
    memcpy(&flags, item, 4);
    // The low half holds the item's number modulo 65536, so item 65541 is stored as 5. Bits 16-30
    // keep what the slot held before; the reset clears them.
    flags = kTraceItemValid | (flags & 0x7FFF0000u) | (mCount & 0xFFFF);
    memcpy(item, &flags, 4);
    memcpy(item + 4, &level, 4);
    const uint64_t t = IspTimeCodeGet();
    memcpy(item + 8, &t, 8);
    // Longer text is cut to 127 characters and still ends in a null.
    vsnprintf(reinterpret_cast<char*>(item + 16), kTraceItemTextBytes, format, args);
}

void VektTrace(const CObject* who, const char* format, ...) {
    // The object's own debug level both decides whether the item is added and is stored with it,
    // trace bit included.
    if (!who || !(static_cast<uint32_t>(who->DbgLevel()) & kTraceOn) || !CTraceBuffer::instance) return;
    va_list args;
    va_start(args, format);
    CTraceBuffer::instance->addItemV(static_cast<uint32_t>(who->DbgLevel()), format, args);
    va_end(args);
}

// ---- Debug utility ----
CDebugUtility::CDebugUtility(const char* name, CObject* parent) : CObject(name, parent), mName{} {
    if (instance) {
        CLogger::Assert("ASSERT: ", __FILE_NAME__, __LINE__, "__null == instance");
        return;
    }
    ruzMutexInit(&mMutex);
    instance = this;
}
CDebugUtility::~CDebugUtility() {
    if (instance == this) instance = nullptr;
}
// Without a utility the level is 10, the threshold from which saveDataFile reports its error.
int CDebugUtility::InstanceDbgLevel() { return instance ? instance->DbgLevel() : 10; }

// Returns 1 when the client's FileWrite gives 0, and 0 on failure. The caller's data pointer is
// passed on as it is, while fileWrite below sends a copy.
int CDebugUtility::saveDataFile(const char* name, size_t maxNameLen, const void* data, uint32_t size) {
    if (!CRPCClient::instance || !name) {
        if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "CRPCClient is not up yet\n");
        return 0;
    }
    // The name need not end in a null: its length stops at maxNameLen or 128, whichever is
    // smaller.
    const size_t n = strnlen(name, maxNameLen < 128 ? maxNameLen : 128);
    CBelowBackChannel below;
    return CRPCClient::instance->FileWrite(name, static_cast<uint32_t>(n), data, size, 0, nullptr) == 0;
}

int CDebugUtility::fileWrite(const void* data, uint32_t size, const char* format, ...) {
    if (!data || !size) {
        RUZ_ERR(__FILE_NAME__, "FileWrite invalid file %s", format);
        return 0;
    }
    // Held until the return, because mName is shared by all callers and must not change while
    // FileWrite uses it. Names are cut to 127 characters.
    CScopedLock lock(&mMutex);
    va_list args;
    va_start(args, format);
    vsnprintf(mName, sizeof mName, format, args);
    va_end(args);
    if (!CRPCClient::instance || !CSharedMemory::instance) {
        RUZ_ERR(__FILE_NAME__, "CRPCClient is not up yet\n");
        return 0;
    }
    // The data goes out from a block in host-shared memory, so the caller's may lie elsewhere. The
    // block is freed after FileWrite whatever its result.
    void* copy = CSharedMemory::instance->Malloc(size, kTagFwrt, this, nullptr, 0, __FILE_NAME__, __LINE__);
    if (!copy) return 0;
    memcpy(copy, data, size);
    CBelowBackChannel below;
    const int r = CRPCClient::instance->FileWrite(mName, static_cast<uint32_t>(strlen(mName)), copy, size, 0, nullptr);
    CSharedMemory::instance->Free(copy);
    return r == 0;
}

bool CDebugUtilityRPCTest() {
    struct sRef {
        const char* name;
        uint32_t sizeRef;
    };
    static constexpr sRef kFiles[] = {{"operationbuf.bin", 320},
                                      {"actionbuf.bin", 832},
                                      {"iobuf0.bin", 256000},
                                      {"iobuf1.bin", 1433600},
                                      {"iobuf2.bin", 0x31000}};
    // The pointer is not lost: the constructor stores it in instance, and the utility stays after
    // the test.
    if (!CDebugUtility::instance) new CDebugUtility("myDbg", nullptr);
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc || !CSharedMemory::instance) return false;
    for (int pass = 0; pass < 100; ++pass)
        for (const sRef& f : kFiles) {
            uint32_t size = 0;
            const uint32_t len = static_cast<uint32_t>(strlen(f.name));
            // The host's size must equal the reference before it is used for the allocation and
            // the read.
            if (rpc->FileInfo(f.name, len, &size, nullptr) != 0 || size != f.sizeRef) {
                RUZ_ERR(__FILE_NAME__, "%s: size %u, expected %u", f.name, size, f.sizeRef);
                return false;
            }
            void* block = CSharedMemory::instance->Malloc(size, kTagMisc, nullptr, nullptr, 0, __FILE_NAME__, __LINE__);
            if (!block) return false;
            memset(block, 0, size);
            bool ok = rpc->FileRead(f.name, len, block, size, 0, nullptr) == 0;
            if (!ok) RUZ_ERR(__FILE_NAME__, "Load %s failed", f.name);
            // Skipped when the read failed; the first pass writes to names such as
            // ref0/iobuf0.bin. The block is freed before either result is acted on.
            ok = ok && CDebugUtility::instance->fileWrite(block, size, "ref%d/%s", pass, f.name) == 1;
            CSharedMemory::instance->Free(block);
            if (!ok) return false;
        }
    return true;
}

// ---- Profile nodes ----
CProfileUtility::CProfileUtility(const char* const* names, uint32_t numNodes)
    : mNames(names), mNumNodes(numNodes < kMaxNodeNum ? numNodes : 0), mCurrent(-1), mNodes{} {
    // 19 names are accepted; 20 or more assert and leave mNumNodes at 0.
    if (numNodes >= kMaxNodeNum) CLogger::Assert("ASSERT: ", __FILE_NAME__, __LINE__, "numNodes < kMaxNodeNum");
    ruzMutexInit(&mMutex);
}

bool CProfileUtility::startNode(uint32_t n) {
    if (n >= kMaxNodeNum) return false;
    CScopedLock lock(&mMutex);
    // Sets bits 0 and 1. stopNode clears bit 0 alone, so bit 1 goes on marking a node that has
    // been started.
    mNodes[n].flags |= 3;
    mNodes[n].start = IspTimeCodeGet();
    mCurrent = static_cast<int>(n);
    return true;
}

// Adds the ticks since the latest startNode of the same node. It does not look at the flags, so
// the caller must have started the node first.
bool CProfileUtility::stopNode(uint32_t n) {
    if (n >= kMaxNodeNum) return false;
    CScopedLock lock(&mMutex);
    mNodes[n].accumulated += IspTimeCodeGet() - mNodes[n].start;
    ++mNodes[n].runs;
    mNodes[n].flags &= ~1u;
    return true;
}

// ---- Engine version ----
// Identification register values of the supported chips and their engine
// version ids; three chips tell their revisions apart by the minor one.
uint32_t VektVersionFromChip(uint32_t reg, int minorRev, bool* supported) {
    *supported = true;
    switch (reg) {
        case 0x8101: return 1;
        // Any other revision, including the -1 VektVersionGet passes without an environment, takes
        // the last value.
        case 0x8103: return minorRev == 4 ? 6 : minorRev == 3 ? 4 : 3;
        case 0x8110: return 7;
        case 0x8112: return minorRev == 4 ? 10 : minorRev == 3 ? 9 : 8;
        case 0x8120:
        case 0x000B0000: {  // chip 13: its code in bits 16-31, as the device helpers read it
            static constexpr uint32_t kByRev[4] = {11, 12, 13, 14};
            // Revisions 1 to 4 give 11 to 14; one outside that range, such as 0 or 7, gives 11.
            return minorRev >= 1 && minorRev <= 4 ? kByRev[minorRev - 1] : 11;
        }
        case 0x8122: return minorRev == 4 ? 16 : minorRev == 3 ? 15 : 5;
        default: *supported = false; return 0;
    }
}

uint32_t VektVersionGet() {
    const uint32_t reg = ZIV_reg_read32(kVektChipIdRegister);
    const int minor = CEnvironment::instance ? CEnvironment::instance->ChipMinorRev(-1) : -1;
    bool supported = false;
    const uint32_t id = VektVersionFromChip(reg, minor, &supported);
    if (!supported) ZIV_abort("Pre-Ferrix is not supported !!!");
    return id;
}
