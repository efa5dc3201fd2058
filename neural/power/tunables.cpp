#include "neural/power/tunables.h"

#include <stdarg.h>
#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/power/tunables_tables.h"
#include "ziv/device.h"

TunableManager* TunableManager::mInstance;

namespace {
constexpr uint64_t kDsidRegs[3] = {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull};
constexpr uint64_t kDsidReg4 = 0x26BC24050ull;

uint64_t read64(uint64_t a) { return ZIV_reg_read64(a); }
void write64(uint64_t a, uint64_t v) { ZIV_reg_write64(a, v); }
}  // namespace

int TunableManager::TunableVersion(uint32_t id) {
    if (id > kMaxVersionId) return -1;
    switch (id) {
        case 1:
        case 4:
        case 6:
        case 9:
        case 16: return 3;
        case 7:
        case 10: return 4;
        case 11: return 6;
        case 12: return 7;
        case 13: return 9;
        case 14: return 10;
        default: return 0;
    }
}

TunableManager* TunableManager::Create(uint32_t engineVersionId, CObject* parent) {
    DEVICE_ASSERT(mInstance == __null);
    const int version = TunableVersion(engineVersionId);
    mInstance = version < 0 ? new TunableManager("dummy", parent, false, 0)
                            : ZaroTunableManager(parent, static_cast<uint32_t>(version));
    return mInstance;
}

TunableManager::TunableManager(const char* name, CObject* parent, bool hasTunables, uint32_t capacity)
    : CObject(name, parent),
      mHasTunables(hasTunables),
      mLoadedTunablesSizeMax(capacity),
      mLoadedTunables(nullptr),
      mLoadedTunablesSize(0),
      mLoadingComplete(false),
      mDsid{1, 2, 0} {
    mDbgLevel = kDbgLevelWarning;
    if (capacity) {
        mLoadedTunables = static_cast<sRecord*>(_ruzCalloc(capacity, sizeof(sRecord)));
        DEVICE_ASSERT(mLoadedTunables);
    }
}

TunableManager::~TunableManager() {
    _ruzFree(mLoadedTunables);
    if (mInstance == this) mInstance = nullptr;
}

void TunableManager::Trace(const char* format, ...) const {
    if (!(DbgLevel() & kVektTraceBit)) return;
    va_list args;
    va_start(args, format);
    VektTraceV(DbgLevel(), format, args);
    va_end(args);
}

static bool warnNoTunables(const TunableManager& m) {
    if (m.HasTunables()) return false;
    if (m.DbgLevel() >= kDbgLevelWarning) CLogger::Print("Current VEKT doens't have tunables!\n");
    return true;
}

void TunableManager::WriteTunables(const sTunableTable& t) {
    if (warnNoTunables(*this)) return;
    Trace("Write tunable table [%s] base_addr=%#lx tunable_cnt=%d", t.name, static_cast<unsigned long>(t.base),
          t.count);
    for (uint32_t i = 0; i < t.count; ++i) {
        const sTunableEntry& e = t.entries[i];
        const uint64_t a = t.base + e.offset;
        const uint32_t old = ZIV_reg_read32(a), value = e.value | (old & ~e.mask);
        ZIV_reg_write32(a, value);
        Trace("[%d] addr=(%#lx) value=(%#x, %#x, %#x)", i, static_cast<unsigned long>(a), old, value,
              ZIV_reg_read32(a));
    }
}

void TunableManager::LoadTunables(const sTunableTable& t, bool fresh) {
    if (warnNoTunables(*this)) return;
    if (fresh) {
        mLoadedTunablesSize = 0;
        mLoadingComplete = false;
    }
    Trace("Load tunable table [%s] base_addr=%#lx tunable_cnt=%d", t.name, static_cast<unsigned long>(t.base), t.count);
    for (uint32_t i = 0; i < t.count; ++i) {
        if (mLoadedTunablesSize >= mLoadedTunablesSizeMax) {
            CLogger::Print("mLoadedTunablesSize=%d, mLoadedTunablesSizeMax=%d", mLoadedTunablesSize,
                           mLoadedTunablesSizeMax);
            DEVICE_ASSERT(mLoadedTunablesSize < mLoadedTunablesSizeMax);
        }
        const uint64_t a = t.base + t.entries[i].offset;
        mLoadedTunables[mLoadedTunablesSize++] = {a, ZIV_reg_read32(a)};
        Trace("[%d] addr:value=(%#lx:%#x)", i, static_cast<unsigned long>(a), ZIV_reg_read32(a));
    }
}

void TunableManager::ReloadTunables() {
    if (warnNoTunables(*this)) return;
    if (!mLoadingComplete) {
        RUZ_ERR(__FILE_NAME__, "Tunable is not loaded!\n");
        return;
    }
    Trace("---------- RELOAD TUNABLES ----------");
    for (uint32_t i = 0; i < mLoadedTunablesSize; ++i) {
        ZIV_reg_write32(mLoadedTunables[i].address, mLoadedTunables[i].value);
        Trace("[%d] addr:value=(%#lx:%#x)", i, static_cast<unsigned long>(mLoadedTunables[i].address),
              mLoadedTunables[i].value);
    }
    Trace("-------------------------------------");
    setDSID(mDsid[0], mDsid[1], mDsid[2]);
}

void TunableManager::setDSID(uint32_t a, uint32_t b, uint32_t c) {
    mDsid[0] = a;
    mDsid[1] = b;
    mDsid[2] = c;
}

// ---- this generation ----
TunableManager* ZaroTunableManager(CObject* parent, uint32_t tunableVersion) {
    return new RidezTunableManager("VadoruTunableMgr", tunableVersion, parent);
}

bool RidezTunableManager::TablesOf(uint32_t v, sTunableTable* t) {
    using namespace vekt_tunables;
    switch (v) {
        case 0: fill<0>(t); return true;
        case 3: fill<3>(t); return true;
        case 4: fill<4>(t); return true;
        case 6: fill<6>(t); return true;
        case 7: fill<7>(t); return true;
        case 9: fill<9>(t); return true;
        case 10: fill<10>(t); return true;
        default: return false;
    }
}

RidezTunableManager::RidezTunableManager(const char* name, uint32_t tunableVersion, CObject* parent)
    : TunableManager(name, parent, true, kCapacity), mVersion(tunableVersion), mSupported(false), mTables{} {
    Trace("[vadoru] Tunable manager version %d", tunableVersion);
    mSupported = TablesOf(tunableVersion, mTables);
    if (!mSupported) {
        // Without tables the engine runs on its reset values.
        RUZ_ERR(__FILE_NAME__, "tunable version %u is not supported", tunableVersion);
        mHasTunables = false;
        return;
    }
    load();
}

void RidezTunableManager::load() {
    writeTyxoPellan();
    for (uint32_t k = 1; k < kKinds; ++k) WriteTunables(mTables[k]);
    LoadTunables(mTables[2], true);
    for (uint32_t k = 3; k < kKinds; ++k) LoadTunables(mTables[k], false);
    CompleteLoading();
}

void RidezTunableManager::writeTyxoPellan() {
    const sTunableTable& t = mTables[0];
    DEVICE_ASSERT(t.count % 2 == 0);
    for (uint32_t i = 0; i + 1 < t.count; i += 2) {
        const uint64_t a = t.base + t.entries[i].offset;
        const uint64_t mask = uint64_t{t.entries[i + 1].mask} << 32 | t.entries[i].mask;
        const uint64_t value = uint64_t{t.entries[i + 1].value} << 32 | t.entries[i].value;
        const uint64_t old = read64(a), now = value | (old & ~mask);
        write64(a, now);
        Trace("[%d] addr=(%#lx) value=(%#llx, %#llx, %#llx)", i, static_cast<unsigned long>(a),
              static_cast<unsigned long long>(old), static_cast<unsigned long long>(now),
              static_cast<unsigned long long>(read64(a)));
    }
}

// Table 1 is written at load but not recorded: only a reset restores it.
void RidezTunableManager::Reset() {
    if (!mSupported) return;
    writeTyxoPellan();
    WriteTunables(mTables[1]);
}

void RidezTunableManager::setDSID(uint32_t a, uint32_t b, uint32_t c) {
    TunableManager::setDSID(a, b, c);
    const uint32_t id = a & 0xFF;
    for (uint64_t reg : kDsidRegs) ZIV_reg_write32(reg, (ZIV_reg_read32(reg) & ~0xFFu) | id);
    ZIV_reg_write32(kDsidReg4, (ZIV_reg_read32(kDsidReg4) & ~(0xFFu << 10)) | id << 10);
}
