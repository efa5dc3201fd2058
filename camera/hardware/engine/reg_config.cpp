// Construction, static set-up and register and table access of the shadow
// register configuration. Copies and bank loads are in reg_transfer.cpp.
#include "camera/hardware/engine/reg_config.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tunables.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/thread.h"

using namespace ispreg;

// Set by the counter's constructor and cleared by its destructor only when it still names that
// object, so destroying an older counter does not unhook a newer one.
CIspUUId* CIspUUId::instance = nullptr;
// The image that new software images copy their first contents from. During Init it briefly points
// at bank view 0, which is why Destroy compares the two pointers before deleting.
CIspHWRegConfig* CIspHWRegConfig::pDefaultHWRegValue = nullptr;
CIspHWRegConfig* CIspHWRegConfig::pHWBank[2] = {};
uint32_t CIspFDRegConfigRidez::configSize = 0;

CIspUUId* CIspHWRegConfigRidez::pUUId = nullptr;
CPIODMA* CIspHWRegConfigRidez::pPioDma = nullptr;
CPIODMA* CIspHWRegConfigRidez::pPioDma2 = nullptr;
CIspRegPool* CIspHWRegConfigRidez::ppTablePool[kTables] = {};
CIspRegPool* CIspHWRegConfigRidez::pRegPool = nullptr;
CIspRegPool* CIspHWRegConfigRidez::pPackRegPool = nullptr;
CIspRegPool* CIspHWRegConfigRidez::pMiscPool = nullptr;
CIspRegPool* CIspHWRegConfigRidez::pStatePool = nullptr;
void* CIspHWRegConfigRidez::pSharedMemoryReg = nullptr;
void* CIspHWRegConfigRidez::pSharedMemoryPackReg = nullptr;
void* CIspHWRegConfigRidez::pSharedMemoryTable = nullptr;
size_t CIspHWRegConfigRidez::shareMemorySizeReg = 0;
size_t CIspHWRegConfigRidez::shareMemorySizePackReg = 0;
size_t CIspHWRegConfigRidez::shareMemorySizeTable = 0;
piodmaGenericHeaderNode_t* CIspHWRegConfigRidez::pSharedMemoryPIODMA = nullptr;
uint32_t CIspHWRegConfigRidez::PIODMAList_Index = 0;
uint32_t CIspHWRegConfigRidez::PIODMAList_maxCount = 0;
uint32_t CIspHWRegConfigRidez::staticInit = 0;
// Init puts the whole image count into one of these two and zero into the other, so one register
// pool at most is configured.
uint32_t CIspHWRegConfigRidez::packRegCount = 0;
uint32_t CIspHWRegConfigRidez::unpackRegCount = 0;
uint32_t CIspHWRegConfigRidez::tablesStreamed = 0;
// The built-in register defaults, used without a tunable table.
const uint32_t CIspHWRegConfigRidez::mTunableTableDefault[] = {
    0x8, 0xFF01, 0x1, 0x2B8, 0x3FFF3FFF, 0x0273029E, 0x2BC, 0x3FFF3FFF, 0x039A03BA,
};
const uint32_t CIspHWRegConfigRidez::mTunableTableDefaultSize = sizeof mTunableTableDefault;

namespace {

constexpr uint32_t kTagConf = 0x434F4E46, kTagComp = 0x434F4D50, kTagTabl = 0x5441424C, kTagPiod = 0x50494F44,
                   kTagMisc = 0x4D495343;
constexpr uint32_t kListNodes = 1334;
// Bit 10 of the boot argument word switches the images from the packed to the unpacked register
// layout.
constexpr uint32_t kBootArgEngine = 16, kUnpackedBit = 1u << 10;
constexpr uint32_t kTableSlotBytes = 16;

// Objects beyond the announced images (bank views, save images, the
// default image, light configurations) that get DMA blocks from the pool.
constexpr uint32_t kExtraObjects = 64;
constexpr size_t kMiscBlockBytes = 64;
// Backing memory of the DMA block pool, the state pool and the holder counts of all pools. The
// pools only point into it, so Destroy clears them before it frees these.
void* gMiscMemory;
void* gStateMemory;
void* gHolderMemory;
// The pools themselves (static: the kernel heap is small).
CIspRegPool gTablePools[kTables];
CIspRegPool gRegPool, gPackRegPool, gMiscPool, gStatePool;
constexpr size_t kSectionStatesBytes = kSections * sizeof(sIspRegSectionState);
constexpr size_t kTableStatesBytes = kTables * sizeof(sIspRegTableState);
constexpr size_t kStateBytes = kSectionStatesBytes + kTableStatesBytes + kPartGroups * sizeof(sIspRegPartVersion);

// Copy items of every section, by image position.
sIspRegCopyItem gCopyItems[kSections][kMaxCopyItems];

// Translates the layout's copy ranges into items that carry both positions of the first register.
// One byte count serves both layouts, so a range has to be contiguous in each. Init runs this
// once, and the section states then point into the shared array instead of holding their own
// items.
void buildCopyItems() {
    for (uint32_t s = 0; s < kSections; ++s) {
        const sSpan span = kCopyItemsOfSection[s];
        for (uint32_t i = 0; i < span.count && i < kMaxCopyItems; ++i) {
            const sRange& r = kCopyItems[span.begin + i];
            gCopyItems[s][i] = {r.first, PackedOffsetOf(r.first), r.bytes()};
        }
    }
}

// The fallback region of SharedAlloc: a bump range, reset by Destroy.
struct Fallback {
    // `used` counts the bytes handed out from `base`. Nothing is returned singly; a base of 0
    // means that there is no region.
    uint64_t base, bytes, used;
};
Fallback gFallback;

// Leaves room for a 16-byte slot ahead of each component's entries. With 256 entries per
// component, component 0 starts at byte 16 of the element and component 1 at 16 + 1024 + 16 =
// 1056, which is the step component() takes.
size_t tableElementBytes(uint32_t t) {
    return CIspRegPool::Round(kTableList[t].bytes() + kTableSlotBytes * kTableList[t].components);
}

// Init asks this to decide which register pool to make, and the constructor asks it again to
// decide which pool to draw from. Both must get the same answer, or an image would look for a pool
// that was never configured. A missing environment or an unreadable argument means packed.
bool unpackedByBootArg() {
    uint32_t word = 0;
    return CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgEngine, &word) == 0 &&
           (word & kUnpackedBit);
}

// Returns null after logging the failure; Init turns that into a failed set-up.
void* allocNamed(size_t bytes, uint32_t tag, const char* what) {
    void* p = CIspHWRegConfigRidez::SharedAlloc(bytes, tag);
    if (p) CLogger::Print("[%s]addr=%p ~ %p, size=%zu\n", what, p, static_cast<uint8_t*>(p) + bytes, bytes);
    else CLogger::Print("CIspHWRegConfigRidez: no host-shared memory for %s (%zu bytes)\n", what, bytes);
    return p;
}

// Applies triples of offset, mask and value, changing only the bits in the mask. With mask 0xFF01
// and value 0x1, an old word of 0x1234FF10 is first cut to 0x12340010 and then becomes 0x12340011.
// The tunable table replaces the built-in one entirely; the two are not merged.
void applyDefaults(CIspHWRegConfig& image) {
    uint32_t words = 0;
    const uint32_t* table = nullptr;
    if (CSystemConfigurator::instance && TunableManager::GetInstance())
        table = TunableManager::GetInstance()->GetTunableTable(words, 0);
    if (!table) {
        table = CIspHWRegConfigRidez::mTunableTableDefault;
        words = CIspHWRegConfigRidez::mTunableTableDefaultSize / 4;
    }
    // The bound i + 2 < words drops an incomplete triple at the end. The built-in table has 9
    // words, so i takes the values 0, 3 and 6.
    for (uint32_t i = 0; i + 2 < words; i += 3)
        image.WriteRegValue(table[i], (image.ReadRawReg(table[i]) & ~table[i + 1]) | (table[i + 1] & table[i + 2]));
}

}  // namespace

// ---- the version counter

CIspUUId::CIspUUId(const char* name, CObject* parent) : CObject(name, parent), mCounter(0) {
    ruzMutexInit(&mLock);
    instance = this;
}

CIspUUId::~CIspUUId() {
    if (instance == this) instance = nullptr;
}

// The lock makes reading and advancing the counter one step, so two threads cannot receive the
// same id. Ids repeat only once the 32-bit counter has wrapped.
uint32_t CIspUUId::Next() {
    ruzMutexGet(&mLock);
    const uint32_t id = mCounter++;
    ruzMutexGive(&mLock);
    return id;
}

// ---- DMA-visible memory

void CIspHWRegConfigRidez::SetFallbackRegion(uint64_t base, uint64_t bytes) { gFallback = {base, bytes, 0}; }

void* CIspHWRegConfigRidez::SharedAlloc(size_t bytes, uint32_t tag) {
    // Host-shared memory takes precedence whenever it exists; the fallback region is then not
    // touched, even if one was set.
    if (CSharedMemory::instance)
        return CSharedMemory::instance->Malloc(bytes, tag, nullptr, nullptr, 0, "CIspHWRegConfigRidez", __LINE__);
    const uint64_t need = CIspRegPool::Round(bytes);
    // Comparing with the space left, rather than adding to `used`, keeps a huge request from
    // wrapping around. With 4096 bytes and 4000 used, a rounded need of 128 exceeds the remaining
    // 96, so the result is null and `used` stays as it was.
    if (!gFallback.base || need > gFallback.bytes - gFallback.used) return nullptr;
    void* p = reinterpret_cast<void*>(gFallback.base + gFallback.used);
    gFallback.used += need;
    memset(p, 0, bytes);
    return p;
}

namespace {

// Memory from the fallback region is not freed here; Destroy takes it all back at once by
// resetting the region's `used` count.
void sharedFree(void* p) {
    if (p && CSharedMemory::instance) CSharedMemory::instance->Free(p);
}

}  // namespace

// ---- static set-up

bool CIspHWRegConfigRidez::Init(uint32_t first, uint32_t second) {
    // A second call succeeds without looking at its arguments. Changing the image count takes a
    // Destroy first.
    if (staticInit) return true;
    const uint32_t images = first + second;
    const bool unpacked = unpackedByBootArg();
    unpackRegCount = unpacked ? images : 0;
    packRegCount = unpacked ? 0 : images;
    CLogger::Print(unpacked ? "use all unpack!\n" : "use all pack!\n");
    CLogger::Print("packRegCount[%u] vs unpackRegCount[%u]\n", packRegCount, unpackRegCount);
    pPioDma = new CPIODMA("myPIODMA", CRoot::Instance(), reinterpret_cast<void*>(piodma::kEngine0));
    pPioDma2 = new CPIODMA("myPIODMA2", CRoot::Instance(), reinterpret_cast<void*>(piodma::kEngine1));
    pUUId = new CIspUUId("IspRidezUUId", CRoot::Instance());

    // Each table has its own pool with one buffer per image, so every image can hold a private
    // copy of every table at the same time.
    shareMemorySizeTable = 0;
    for (uint32_t t = 0; t < kTables; ++t) shareMemorySizeTable += CIspRegPool::SizeGet(tableElementBytes(t), images);
    shareMemorySizeReg = CIspRegPool::SizeGet(kSpaceBytes, unpackRegCount);
    shareMemorySizePackReg = CIspRegPool::SizeGet(kPackedBufferBytes, packRegCount);
    // From here `ok` carries the first failure forward: once an allocation returns null, the later
    // ones are skipped and the common exit below undoes what was made. A size of zero is not a
    // failure; it belongs to the register layout that is not in use.
    bool ok = true;
    if (shareMemorySizeReg) ok = (pSharedMemoryReg = allocNamed(shareMemorySizeReg, kTagConf, "unpackRegMem"));
    if (ok && shareMemorySizePackReg)
        ok = (pSharedMemoryPackReg = allocNamed(shareMemorySizePackReg, kTagComp, "packRegMem"));
    if (ok && shareMemorySizeTable) ok = (pSharedMemoryTable = allocNamed(shareMemorySizeTable, kTagTabl, "tableMem"));
    if (ok)
        ok = (pSharedMemoryPIODMA = static_cast<piodmaGenericHeaderNode_t*>(
                  SharedAlloc(kListNodes * sizeof(piodmaGenericHeaderNode_t), kTagPiod)));
    // Two blocks per object, because each one takes a packet block and a readback block in
    // CommonInitialization. With first = 4 and second = 2 there are 6 images, 70 objects and 140
    // blocks.
    const uint32_t blocks = 2 * (images + kExtraObjects);
    if (ok) ok = (gMiscMemory = SharedAlloc(blocks * kMiscBlockBytes, kTagMisc));
    const uint32_t objects = images + kExtraObjects;
    if (ok) ok = (gStateMemory = SharedAlloc(CIspRegPool::SizeGet(kStateBytes, objects), kTagMisc));
    // Holder counts of every pool: a table's images, the register images,
    // the DMA blocks and the states.
    const size_t holders = kTables * images + images + blocks + objects;
    if (ok) ok = (gHolderMemory = SharedAlloc(holders * sizeof(uint16_t), kTagMisc));
    if (!ok) {
        CLogger::Print("CIspHWRegConfigRidez: the engine's memory could not be allocated; no engine\n");
        // Destroy copes with a half-made state: the views and pools are still null, and only the
        // memory obtained so far is given back.
        Destroy();
        return false;
    }
    PIODMAList_Index = 0;
    PIODMAList_maxCount = kListNodes;
    buildCopyItems();
    // The single holder array is dealt out in consecutive slices: the DMA blocks, the states, then
    // one slice of `images` per table and a last one for the register pool. The sum in `holders`
    // has to match these steps; a new pool needs its share added there too.
    uint16_t* holder = static_cast<uint16_t*>(gHolderMemory);
    gMiscPool.Configure("IspRidezMiscPool", gMiscMemory, kMiscBlockBytes, blocks, holder);
    holder += blocks;
    pMiscPool = &gMiscPool;
    gStatePool.Configure("IspRidezStatePool", gStateMemory, kStateBytes, objects, holder);
    holder += objects;
    pStatePool = &gStatePool;

    uint8_t* tableMemory = static_cast<uint8_t*>(pSharedMemoryTable);
    for (uint32_t t = 0; t < kTables; ++t) {
        char name[32];
        snprintf(name, sizeof name, "%s_%03u", "IspRidezTablePool", t);
        gTablePools[t].Configure(name, tableMemory, tableElementBytes(t), images, holder);
        holder += images;
        ppTablePool[t] = &gTablePools[t];
        // The step must equal the size that was summed into shareMemorySizeTable, otherwise the
        // pools would overlap or run past the allocation.
        tableMemory += CIspRegPool::SizeGet(tableElementBytes(t), images);
    }
    if (unpackRegCount) {
        gRegPool.Configure("IspRidezRegPool", pSharedMemoryReg, kSpaceBytes, unpackRegCount, holder);
        pRegPool = &gRegPool;
    }
    if (packRegCount) {
        gPackRegPool.Configure("IspRidezCompRegPool", pSharedMemoryPackReg, kPackedBufferBytes, packRegCount, holder);
        pPackRegPool = &gPackRegPool;
    }
    staticInit = 1;

    // The views and the default image draw their blocks in the constructor, so they can be made
    // only after every pool is configured.
    pHWBank[0] = new CIspHWRegConfigRidez("DefaultRidezHWBank0", CRoot::Instance(), 0, 1);
    pHWBank[1] = new CIspHWRegConfigRidez("DefaultRidezHWBank1", CRoot::Instance(), 1, 1);
    // The default image is itself a software image and copies its first contents from whatever
    // this pointer names. Pointing it at bank view 0 makes the default start from the registers as
    // the hardware holds them now; applyDefaults then changes the masked bits on top.
    pDefaultHWRegValue = pHWBank[0];
    // This image takes one register buffer and one buffer of each table from the pools, so it
    // counts against the number of images given to Init.
    CIspHWRegConfig* image = new CIspHWRegConfigRidez("DefaultRidezHWRegValue", CRoot::Instance(), 0, 0);
    pDefaultHWRegValue = image;
    applyDefaults(*image);
    return true;
}

// Undoes Init, in full or after a failure halfway. The order matters: objects go first because
// their destructors give blocks back to the pools, then the pools are cleared, and the memory
// beneath them is freed last. Images made elsewhere have to be deleted before this is called, for
// the same reason.
void CIspHWRegConfigRidez::Destroy() {
    // If Init stopped between the bank views and the default image, both pointers would name the
    // same object; the loop below deletes it then.
    if (pDefaultHWRegValue != pHWBank[0]) delete pDefaultHWRegValue;
    pDefaultHWRegValue = nullptr;
    for (auto*& b : pHWBank) {
        delete b;
        b = nullptr;
    }
    delete pUUId;
    pUUId = nullptr;
    for (auto*& p : ppTablePool) p = nullptr;
    for (CIspRegPool& p : gTablePools) p.Clear();
    pRegPool = pPackRegPool = nullptr;
    gRegPool.Clear();
    gPackRegPool.Clear();
    delete pPioDma;
    delete pPioDma2;
    pPioDma = pPioDma2 = nullptr;
    void** memories[] = {&pSharedMemoryReg, &pSharedMemoryPackReg, &pSharedMemoryTable};
    for (void** m : memories) {
        sharedFree(*m);
        *m = nullptr;
    }
    sharedFree(pSharedMemoryPIODMA);
    pSharedMemoryPIODMA = nullptr;
    pMiscPool = pStatePool = nullptr;
    gMiscPool.Clear();
    gStatePool.Clear();
    sharedFree(gMiscMemory);
    sharedFree(gStateMemory);
    sharedFree(gHolderMemory);
    gMiscMemory = gStateMemory = gHolderMemory = nullptr;
    shareMemorySizeReg = shareMemorySizePackReg = shareMemorySizeTable = 0;
    PIODMAList_Index = PIODMAList_maxCount = 0;
    packRegCount = unpackRegCount = 0;
    // Makes the whole fallback region available again, so every pointer handed out from it is void
    // from here on.
    gFallback.used = 0;
    staticInit = 0;
}

// ---- construction

CIspHWRegConfigRidez::CIspHWRegConfigRidez(const char* name, CObject* parent, uint32_t bank, uint32_t hardware)
    : CIspHWRegConfigRidez(name, parent, bank, hardware, false) {}

// A hardware view is never packed: the bank window is addressed by the plain register offsets.
// `hardware` is reduced to 0 or 1.
CIspHWRegConfigRidez::CIspHWRegConfigRidez(const char* name, CObject* parent, uint32_t bank, uint32_t hardware,
                                           bool light)
    : CIspHWRegConfig(name, parent) {
    mHWBank = hardware ? 1 : 0;
    mBank = bank;
    CommonInitialization(bank, !hardware && !unpackedByBootArg(), light);
}

// Without the counter the version is 0, which lets objects be built when Init has not run or has
// failed.
uint32_t CIspHWRegConfigRidez::fresh() const { return pUUId ? pUUId->Next() : 0; }

// Builds the object in stages: DMA blocks, register storage, states, table buffers, then the first
// contents. Bank views and light configurations stop before the contents, but they do get states
// and versions, which copies need for comparison.
void CIspHWRegConfigRidez::CommonInitialization(uint32_t bank, bool packed, bool light) {
    mLight = light;
    mPacked = packed && !mHWBank;
    ZIV_semaphore_init(&mWriteDone);
    ZIV_semaphore_init(&mReadDone);
    if (pMiscPool) {
        mPacketBlock = pMiscPool->Get();
        mReadbackBlock = pMiscPool->Get();
        mPacket = reinterpret_cast<PIODMA_Generic_PacketHeader_u*>(pMiscPool->Address(mPacketBlock));
        mReadbackWord = reinterpret_cast<uint32_t*>(pMiscPool->Address(mReadbackBlock));
    }
    if (mHWBank) {
        mWindow = BankWindow(bank);
    } else if (!light) {
        CIspRegPool* pool = mPacked ? pPackRegPool : pRegPool;
        // When no buffer is left, mRegMemory stays null. Position() then finds no place for any
        // register, so writes are dropped and reads give 0, just as in a light configuration.
        mRegBuffer = pool ? pool->Get() : CIspRegPool::kNone;
        if (mRegBuffer != CIspRegPool::kNone) {
            mRegMemory = reinterpret_cast<uint32_t*>(pool->Address(mRegBuffer));
            memset(mRegMemory, 0, pool->ElementBytes());
        } else {
            RUZ_ERR(__FILE__, "%s: no register image left; the image stays empty\n", Name());
        }
    }
    mStateBlock = pStatePool ? pStatePool->Get() : CIspRegPool::kNone;
    // One pool block holds the three state arrays back to back: sections, tables, parts.
    // kStateBytes is the sum of the same three sizes, so an array added here must be added there
    // as well.
    if (uint8_t* block = pStatePool ? pStatePool->Address(mStateBlock) : nullptr) {
        memset(block, 0, kStateBytes);
        mSectionStates = reinterpret_cast<sIspRegSectionState*>(block);
        mTableStates = reinterpret_cast<sIspRegTableState*>(block + kSectionStatesBytes);
        mPartVersions = reinterpret_cast<sIspRegPartVersion*>(block + kSectionStatesBytes + kTableStatesBytes);
    } else {
        // Without a pool block the states come from the framework heap. mStateBlock is then kNone,
        // and that is how the destructor knows to free three arrays instead of releasing one
        // block.
        mSectionStates = static_cast<sIspRegSectionState*>(_ruzCalloc(kSections, sizeof(sIspRegSectionState)));
        mTableStates = static_cast<sIspRegTableState*>(_ruzCalloc(kTables, sizeof(sIspRegTableState)));
        mPartVersions = static_cast<sIspRegPartVersion*>(_ruzCalloc(kPartGroups, sizeof(sIspRegPartVersion)));
    }
    if (!mSectionStates || !mTableStates || !mPartVersions) {
        RUZ_ERR(__FILE__, "%s: no memory for its states\n", Name());
        return;
    }
    for (uint32_t s = 0; s < kSections; ++s) {
        mSectionStates[s].id = s;
        mSectionStates[s].version = fresh();
        // kNoPosition marks an empty dirty range; dirtyLast is already 0 from the zeroed block.
        mSectionStates[s].dirtyFirst = kNoPosition;
        genCopyItem(s);
    }
    for (uint32_t t = 0; t < kTables; ++t) {
        sIspRegTableState& st = mTableStates[t];
        st.id = t;
        st.version = fresh();
        st.buffer = CIspRegPool::kNone;
        // Table data stays null for a bank view, a light configuration or an exhausted pool. The
        // table functions check for that null before they touch an entry.
        if (mHWBank || light || !ppTablePool[t]) continue;
        st.buffer = ppTablePool[t]->Get();
        if (st.buffer == CIspRegPool::kNone) continue;
        memset(ppTablePool[t]->Address(st.buffer), 0, ppTablePool[t]->ElementBytes());
        // The first entry lies behind the leading slot of the element, so `data` is not the
        // address to give back to the pool; releases go by st.buffer.
        st.data = reinterpret_cast<uint32_t*>(ppTablePool[t]->Address(st.buffer) + kTableSlotBytes);
    }
    for (uint32_t p = 0; p < kPartGroups; ++p) mPartVersions[p] = {p, fresh()};
    if (light || mHWBank) return;
    if (pDefaultHWRegValue)
        for (uint32_t s = 0; s < kSections; ++s) CopySectionFrom(*pDefaultHWRegValue, s, true, true, true);
    // The copied registers include the pipe selects, so their shadows are read back from the
    // image. kNoPipe fills the unused places of a section's list.
    for (uint32_t s = 0; s < kSections; ++s)
        for (uint8_t idx : kSectionTable[s].pipe)
            if (idx != kNoPipe) mPipeSel[idx] = ReadRawReg(kPipeSelFirst[idx]);
}

// Releasing a table buffer gives up only this image's hold on it; other images that share the
// buffer keep using it.
CIspHWRegConfigRidez::~CIspHWRegConfigRidez() {
    if (mTableStates)
        for (uint32_t t = 0; t < kTables; ++t)
            if (ppTablePool[t]) ppTablePool[t]->Release(mTableStates[t].buffer);
    CIspRegPool* pool = mPacked ? pPackRegPool : pRegPool;
    if (pool) pool->Release(mRegBuffer);
    if (mStateBlock != CIspRegPool::kNone) {
        pStatePool->Release(mStateBlock);
    } else {
        _ruzFree(mSectionStates);
        _ruzFree(mTableStates);
        _ruzFree(mPartVersions);
    }
    if (pMiscPool) {
        pMiscPool->Release(mPacketBlock);
        pMiscPool->Release(mReadbackBlock);
    }
}

void CIspHWRegConfigRidez::genCopyItem(uint32_t section) {
    sIspRegSectionState& st = mSectionStates[section];
    st.itemCount = kCopyItemsOfSection[section].count;
    st.items = gCopyItems[section];
}

// ---- raw access

uint32_t CIspHWRegConfigRidez::Position(uint32_t offset) const {
    // For a bank view the position is the offset itself. A software image needs memory and a
    // word-aligned offset, and a packed one translates the offset first.
    if (mHWBank) return offset < kSpaceBytes ? offset : kNoPosition;
    if (!mRegMemory || (offset & 3)) return kNoPosition;
    if (mPacked) return PackedOffsetOf(offset);
    return offset < kSpaceBytes ? offset : kNoPosition;
}

// Leaves `value` untouched when the offset is misaligned or outside the space, so the callers set
// it to 0 beforehand.
bool CIspHWRegConfigRidez::bankReg(uint32_t offset, uint32_t& value) const {
    if (offset >= kSpaceBytes || (offset & 3)) return false;
    value = ZIV_reg_read32(mWindow + offset);
    return true;
}

void CIspHWRegConfigRidez::setBankReg(uint32_t offset, uint32_t value) const {
    if (offset >= kSpaceBytes || (offset & 3)) {
        RUZ_ERR(__FILE__, "%s: register 0x%x is outside the register space\n", Name(), offset);
        return;
    }
    ZIV_reg_write32(mWindow + offset, value);
}

void CIspHWRegConfig::WriteRawReg(uint32_t, uint32_t, uint32_t) {}
uint32_t CIspHWRegConfig::ReadRawReg(uint32_t) const { return 0; }

// The section argument is ignored. The dirty range of the whole image is kept in the state of
// section 0, in unpacked offsets even for a packed image. Writing 0x2B8 and then 0x8 gives a range
// from 0x8 to 0x2B8, which UpdatePartVer later consumes.
void CIspHWRegConfigRidez::WriteRawReg(uint32_t, uint32_t offset, uint32_t value) {
    if (mHWBank) {
        setBankReg(offset, value);
        return;
    }
    const uint32_t at = Position(offset);
    if (at == kNoPosition) return;  // outside the layout (or a light configuration): nothing to touch
    sIspRegSectionState& st = mSectionStates[0];
    if (st.dirtyFirst == kNoPosition || offset < st.dirtyFirst) st.dirtyFirst = offset;
    if (offset > st.dirtyLast) st.dirtyLast = offset;
    mRegMemory[at / 4] = value;
}

uint32_t CIspHWRegConfigRidez::ReadRawReg(uint32_t offset) const {
    uint32_t value = 0;
    if (mHWBank) {
        bankReg(offset, value);
        return value;
    }
    const uint32_t at = Position(offset);
    return at == kNoPosition ? 0 : mRegMemory[at / 4];
}

// ---- tables

uint32_t* CIspHWRegConfigRidez::component(uint32_t table, uint32_t c) const {
    // Steps over the entries of a component plus the 4-word slot ahead of the next one. With 256
    // entries, component 1 begins 260 words after `data`.
    uint32_t* data = mTableStates[table].data;
    return data ? data + c * (kTableList[table].entries + kTableSlotBytes / 4) : nullptr;
}

// Gives this image sole use of its table buffer before a write. A buffer with one holder is kept
// as it is; a shared one is swapped for a new buffer, and the other holders see no change. False
// means that no buffer was left and that the image still shares the old one, so the caller must
// not write.
bool CIspHWRegConfigRidez::privatise(uint32_t table, bool keepContent) {
    sIspRegTableState& st = mTableStates[table];
    CIspRegPool* pool = ppTablePool[table];
    if (!pool || st.buffer == CIspRegPool::kNone || pool->Holders(st.buffer) == 1) return true;
    const int32_t fresh_ = pool->Get();
    if (fresh_ == CIspRegPool::kNone) {
        RUZ_ERR(__FILE__, "%s: no buffer left for table %u\n", Name(), table);
        return false;
    }
    uint8_t* to = pool->Address(fresh_);
    memset(to, 0, pool->ElementBytes());
    // The copy has to come before the release, because st.data still points into the old buffer.
    // The length covers the slots between the components but not the one ahead of the first, hence
    // components - 1.
    if (keepContent)
        memcpy(to + kTableSlotBytes, st.data,
               kTableList[table].bytes() + kTableSlotBytes * (kTableList[table].components - 1));
    pool->Release(st.buffer);
    st.buffer = fresh_;
    st.data = reinterpret_cast<uint32_t*>(to + kTableSlotBytes);
    st.version = fresh();
    return true;
}

// Imitates a write to the hardware's data port: it stores at the current index, then advances.
// Select 0 writes every component and select n writes component n - 1. A larger select stores
// nothing but still advances. If the buffer cannot be made private, the value is dropped and the
// index stays.
void CIspHWRegConfigRidez::writeTableData(int table, uint32_t value) {
    sIspRegTableState& st = mTableStates[table];
    const sTable& d = kTableList[table];
    if (!st.data || !privatise(table, true)) return;
    const uint32_t at = st.index % d.entries;
    if (d.components == 1 || st.select == 0) {
        for (uint32_t c = 0; c < d.components; ++c) component(table, c)[at] = value;
    } else if (st.select <= d.components) {
        component(table, st.select - 1)[at] = value;
    }
    // The index wraps at the end of the table: after entry 255 of 256 the next write goes to entry
    // 0.
    st.index = (at + 1) % d.entries;
    SyncTableValueToRegSpace(table);
}

uint32_t CIspHWRegConfigRidez::readTableData(int table) {
    sIspRegTableState& st = mTableStates[table];
    const sTable& d = kTableList[table];
    const uint32_t at = st.index % d.entries;
    st.index = (at + 1) % d.entries;
    if (!st.data) return 0;
    // A read can return only one component, so select 0, which means all of them for a write,
    // gives component 0 here, as does a select out of range.
    const uint32_t c = d.components == 1 || st.select <= 1 || st.select > d.components ? 0 : st.select - 1;
    return component(table, c)[at];
}

// Puts the port's control word and the first entry into the register image, as if entry 0 of the
// first component had just been selected. It uses WriteRawReg because WriteRegValue would treat
// these offsets as a port access, and a data write there would call back into this function
// without end.
void CIspHWRegConfigRidez::SyncTableValueToRegSpace(uint32_t table) {
    if (mHWBank || table >= kTables || !mTableStates[table].data) return;
    const sTable& d = kTableList[table];
    WriteRawReg(0, d.port, d.components == 1 ? kPortModeBit : kPortModeBit | 1u << kPortComponentShift);
    WriteRawReg(0, d.port + 4, mTableStates[table].data[0]);
}

void CIspHWRegConfigRidez::SyncWholeSectionTableValueToRegSpace(uint32_t section) {
    if (mHWBank || section >= kSections) return;
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) SyncTableValueToRegSpace(t);
}

// For a bank view this is the bus address of the table's port; for an image it is the memory
// address of component 0, or 0 without a buffer.
uint64_t CIspHWRegConfigRidez::GetTableBaseAddress(uint32_t table) {
    if (table >= kTables) return 0;
    if (mHWBank) return mWindow + kTableList[table].port;
    return reinterpret_cast<uintptr_t>(mTableStates[table].data);
}

// Moves up to `count` entries, starting at entry 0, and returns how many were moved; 0 means that
// the table, component or buffer was unusable. Components count from 1. Component 0 stands for all
// of them in a write to an image and for the first in a read from one.
template <typename T>
uint32_t CIspHWRegConfigRidez::accessTable(uint32_t table, T* elements, uint32_t count, uint32_t comp, bool write) {
    if (table >= kTables || !elements) return 0;
    const sTable& d = kTableList[table];
    if (comp > d.components) {
        RUZ_ERR(__FILE__, "%s: table %u has no component %u\n", Name(), table, comp);
        return 0;
    }
    if (count > d.entries) {
        RUZ_ERR(__FILE__, "%s: table %u holds %u entries, not %u\n", Name(), table, d.entries, count);
        count = d.entries;
    }
    // One selector write sets the component and index 0, then every entry passes through the same
    // data port, which relies on the port stepping its index by itself.
    if (mHWBank) {
        const uint32_t selector = d.components == 1 ? kPortModeBit : kPortModeBit | comp << kPortComponentShift;
        setBankReg(d.port, selector);
        for (uint32_t i = 0; i < count; ++i) {
            if (write) setBankReg(d.port + 4, elements[i]);
            else elements[i] = static_cast<T>(ZIV_reg_read32(mWindow + d.port + 4));
        }
        // The bank no longer holds the contents its old version named. A fresh version keeps the
        // next bank load from skipping this table.
        if (write) mTableStates[table].version = fresh();
        return count;
    }
    sIspRegTableState& st = mTableStates[table];
    if (!st.data) return 0;
    if (write) {
        if (!privatise(table, false)) return 0;
        st.version = fresh();
        // With 3 components, comp 0 gives the range 0 to 2 and comp 2 gives 1 to 1; a table with a
        // single component always gives 0 to 0.
        const uint32_t firstC = d.components == 1 || comp == 0 ? 0 : comp - 1;
        const uint32_t lastC = d.components > 1 && comp == 0 ? d.components - 1 : firstC;
        for (uint32_t c = firstC; c <= lastC; ++c)
            for (uint32_t i = 0; i < count; ++i) component(table, c)[i] = elements[i];
    } else {
        const uint32_t c = comp == 0 || d.components == 1 ? 0 : comp - 1;
        for (uint32_t i = 0; i < count; ++i) elements[i] = static_cast<T>(component(table, c)[i]);
    }
    SyncTableValueToRegSpace(table);
    return count;
}

// The three overloads differ only in the element width. Entries are stored as 32-bit words, so
// narrow elements are widened on a write and cut to their low bits on a read. The fourth argument
// has no effect.
uint32_t CIspHWRegConfigRidez::AccessTable(uint32_t table, uint32_t* elements, uint32_t count, uint32_t, uint32_t comp,
                                           bool write) {
    return accessTable(table, elements, count, comp, write);
}
uint32_t CIspHWRegConfigRidez::AccessTable(uint32_t table, uint16_t* elements, uint32_t count, uint32_t, uint32_t comp,
                                           bool write) {
    return accessTable(table, elements, count, comp, write);
}
uint32_t CIspHWRegConfigRidez::AccessTable(uint32_t table, uint8_t* elements, uint32_t count, uint32_t, uint32_t comp,
                                           bool write) {
    return accessTable(table, elements, count, comp, write);
}

// ---- the drivers' register access

void CIspHWRegConfigRidez::WriteRegValue(uint32_t offset, uint32_t value) {
    // A bank view passes everything to the hardware, which has real table ports. The cases below
    // imitate those ports for an image.
    if (mHWBank) {
        setBankReg(offset, value);
        return;
    }
    if (const int pipe = PipeSelectOf(offset); pipe >= 0) {
        mPipeSel[pipe] = value;
        WriteRawReg(0, offset, value);
        return;
    }
    // A control port write only moves the table's cursor; the register image is not changed. The
    // low 16 bits are the index and bit 16 is the mode, so 0x10005 selects index 5 with mode 1.
    if (const int t = TableOfPort(offset, false); t >= 0) {
        sIspRegTableState& st = mTableStates[t];
        st.index = value & 0xFFFF;
        st.mode = (value >> 16) & 1;
        st.select = value >> kPortComponentShift;
        return;
    }
    if (const int t = TableOfPort(offset, true); t >= 0) {
        writeTableData(t, value);
        return;
    }
    WriteRawReg(0, offset, value);
}

uint32_t CIspHWRegConfigRidez::ReadRegValue(uint32_t offset, uint32_t& value) {
    if (mHWBank) {
        value = 0;
        bankReg(offset, value);
        return value;
    }
    // The control word is put together from the cursor, so it shows how far the data port accesses
    // have advanced.
    if (const int t = TableOfPort(offset, false); t >= 0) {
        const sIspRegTableState& st = mTableStates[t];
        value = st.index | st.mode << 16 | st.select << kPortComponentShift;
    } else if (const int d = TableOfPort(offset, true); d >= 0) {
        // Reading the data port of an image moves the index, so two reads in a row return
        // neighbouring entries.
        value = readTableData(d);
    } else {
        value = ReadRawReg(offset);
    }
    return value;
}

bool CIspHWRegConfigRidez::IsMemConfigReg(uint32_t offset) const { return TableOfPort(offset, false) >= 0; }

// Only a table's control port is written before the comparison; any other register is compared as
// it stands. Checking a data port of an image advances its index.
bool CIspHWRegConfig::CheckRegValue(uint32_t offset, uint32_t value) {
    if (IsMemConfigReg(offset)) WriteRegValue(offset, value);
    uint32_t current = 0;
    ReadRegValue(offset, current);
    if (current == value) return true;
    CLogger::Print("offset 0x%x : curValue 0x%x inputValue 0x%x\n", offset, current, value);
    return false;
}

// Takes pairs of offset and value. Bytes beyond the last full pair are ignored, so 20 bytes give 2
// pairs. Since the pairs go through WriteRegValue in order, they can also fill tables by way of
// their ports.
void CIspHWRegConfigRidez::LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) {
    if (!pairs) return;
    for (uint32_t i = 0; i < bytes / 8; ++i) WriteRegValue(pairs[2 * i], pairs[2 * i + 1]);
}

uint32_t CIspHWRegConfigRidez::GetSectionIdFromOffset(uint32_t offset) const {
    const sPart* p = PartOf(offset);
    return p ? p->section : 0xFFFFFFFF;
}

// Gives the section's part group one fresh version if the dirty range touches any of its parts. A
// part from 0x100 to 0x1FC is touched by a range from 0x1F0 to 0x240. The range is shared by the
// whole image and is emptied even when nothing matched, so call this for the section just written,
// before writing to another.
void CIspHWRegConfigRidez::UpdatePartVer(uint32_t section) {
    sIspRegSectionState& st = mSectionStates[0];
    if (section >= kSections || st.dirtyFirst == kNoPosition || st.dirtyLast < st.dirtyFirst) return;
    if (SectionValid(section)) {
        const sSection& s = kSectionTable[section];
        for (uint32_t i = s.partBegin; i < s.partBegin + s.partCount; ++i)
            if (kParts[i].first <= st.dirtyLast && kParts[i].last >= st.dirtyFirst) {
                mPartVersions[section].version = fresh();
                break;
            }
    }
    st.dirtyFirst = kNoPosition;
    st.dirtyLast = 0;
}

// ---- power and dumps

void CIspHWRegConfigRidez::PowerOffSection(uint32_t section) {
    // Contents stay as they are; only the versions change. They then no longer equal those of any
    // image, so a later load cannot take the section or its tables for already present.
    if (section >= kSections) return;
    mSectionStates[section].version = fresh();
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) mTableStates[t].version = fresh();
}

void CIspHWRegConfigRidez::PowerOnSection(uint32_t section) {
    CLogger::Print("Section %d is Powered On now\n", section);
}

void CIspHWRegConfigRidez::DumpTableRegister(uint32_t table) {
    if (table >= kTables) return;
    const sTable& d = kTableList[table];
    for (uint32_t c = 0; c < d.components; ++c) {
        // Selector components count from 1, hence c + 1; a table with a single component is
        // selected by the mode bit alone.
        setBankReg(d.port, d.components == 1 ? kPortModeBit : kPortModeBit | (c + 1) << kPortComponentShift);
        for (uint32_t i = 0; i < d.bytes() / 4 / d.components; ++i) {
            uint32_t v = 0;
            ReadRegValue(d.port + 4, v);
            ZIV_scheduler_pause(2000);
        }
    }
}

void CIspHWRegConfigRidez::DumpSectionRegister(uint32_t section) {
    if (!SectionValid(section)) return;
    const sSection& s = kSectionTable[section];
    uint32_t read = 0;
    for (uint32_t i = s.partBegin; i < s.partBegin + s.partCount; ++i)
        for (uint32_t r = kParts[i].first; r <= kParts[i].last; r += 4) {
            uint32_t v = 0;
            ReadRegValue(r, v);
            ZIV_scheduler_pause(2000);
            // Ends the whole dump, not just this part: the tables are read only for a section with
            // fewer than 20 registers.
            if (++read == 20) return;
        }
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) DumpTableRegister(t);
}

// Completion callback for writes; PIOCompleteNotify2 is its counterpart for reads. The pointer is
// cast straight back from void*, so it must have been registered as a CIspHWRegConfigRidez*, and
// the object has to outlive the transfer.
void CIspHWRegConfigRidez::PIOCompleteNotify(void* object) {
    ZIV_semaphore_signal(&static_cast<CIspHWRegConfigRidez*>(object)->mWriteDone);
}

void CIspHWRegConfigRidez::PIOCompleteNotify2(void* object) {
    ZIV_semaphore_signal(&static_cast<CIspHWRegConfigRidez*>(object)->mReadDone);
}
