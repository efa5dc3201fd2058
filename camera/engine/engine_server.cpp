#include "camera/engine/engine_server.h"

#include "framework/environment/environment.h"
#include "framework/log/logger.h"

CIspEngineServerRidez* CIspEngineServerRidez::instance = nullptr;
_ruz_mutex CIspEngineServerRidez::sCmpnLock;
bool CIspEngineServerRidez::sCmpnLockReady = false;

namespace {
constexpr uint32_t kCmpnRegIds[CIspEngineServerRidez::kCmpnRegs] = {
    0x32006C, 0x3200E4, 0x330154, 0x3301D4, 0x340134, 0x340178, 0x3401BC, 0x340200,
    0x340244, 0x340288, 0x3402CC, 0x340314, 0x34037C, 0x3403E4, 0x3501D8, 0x35022C,
    0x350280, 0x3502D4, 0x350328, 0x35037C, 0x3503D0, 0x350428, 0x3504A4, 0x350520};
constexpr uint32_t kBootArgEngine = 16, kDynamicPowerBit = 1u << 13;
}  // namespace

CIspEngineServerRidez::CIspEngineServerRidez(const char* name, CObject* parent, int, int connections, int, int, int)
    : CObject(name, parent),
      mConnections(connections > 0 ? uint32_t(connections) : kConnections, sizeof(sConnection), alignof(sConnection)),
      mGroupPool(kGroups) {
    ruzMutexInit(&mLock);
    if (!sCmpnLockReady) {
        ruzMutexInit(&sCmpnLock);
        sCmpnLockReady = true;
    }
    for (uint32_t i = 0; i < kCmpnRegs; ++i) mCmpnRegs[i] = {kCmpnRegIds[i], 0};
    uint32_t word = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgEngine, &word) == 0) {
        mDynamicPower = word & kDynamicPowerBit;
        CLogger::Print("[IspEngine] dynamicPower: %u\n", mDynamicPower ? 1u : 0u);
    }
    instance = this;
}

CIspEngineServerRidez::~CIspEngineServerRidez() {
    if (instance == this) instance = nullptr;
}

int CIspEngineServerRidez::CreateUserConnection(void* context, ReleaseFn release, CompletionFn completion) {
    CScopedLock hold(&mLock);
    auto* c = static_cast<sConnection*>(mConnections.Get());
    if (!c) return -1;
    *c = {context, release, completion};
    return mConnections.Index(c);
}

const CIspEngineServerRidez::sConnection* CIspEngineServerRidez::Connection(int index) {
    CScopedLock hold(&mLock);
    if (index < 0 || uint32_t(index) >= mConnections.Capacity()) return nullptr;
    auto* c = static_cast<sConnection*>(mConnections.Element(uint32_t(index)));
    return c->completion || c->context || c->release ? c : nullptr;
}

int CIspEngineServerRidez::DeleteUserConnection(int index) {
    CScopedLock hold(&mLock);
    void* c = index >= 0 && uint32_t(index) < mConnections.Capacity() ? mConnections.Element(uint32_t(index)) : nullptr;
    if (!c || mConnections.Return(c) != 0) {
        CLogger::Print("%s: connection %d is not in use\n", Name(), index);
        return -1;
    }
    *static_cast<sConnection*>(c) = {};
    return 0;
}

uint32_t CIspEngineServerRidez::AllocateGroupId(uint32_t count, uint32_t first) {
    CScopedLock hold(&mLock);
    unsigned long number = mGroupPool.Get();
    if (number == CIndexPool::kNone) {
        CLogger::Print("%s: all %u group numbers are in use\n", Name(), kGroups);
        return kNoGroup;
    }
    mGroupsInUse |= 1u << number;
    return uint32_t(number) << 16 | (count & 0xFF) << 8 | (first & 0xFF);
}

int CIspEngineServerRidez::FreeGroupId(uint32_t number) {
    CScopedLock hold(&mLock);
    if (number >= kGroups || !(mGroupsInUse & 1u << number)) {
        CLogger::Print("%s: group number %u is not in use\n", Name(), number);
        return -1;
    }
    mGroupsInUse &= ~(1u << number);
    return mGroupPool.Return(number);
}

int CIspEngineServerRidez::SetSectionVirtualization(uint32_t section, uint32_t flag) {
    if (section >= kSections) {
        CLogger::Print("%s: no section %u to virtualise\n", Name(), section);
        return -1;
    }
    mVirtualized[section] = flag;
    return 0;
}

int CIspEngineServerRidez::CheckSectionVirtualized(uint32_t section) const {
    return section < kSections && mVirtualized[section] ? 1 : 0;
}

void CIspEngineServerRidez::lockCmpnReq() { ruzMutexGet(&sCmpnLock); }

// The framework mutex ignores a release by a thread that does not hold it.
void CIspEngineServerRidez::unlockCmpnReq() { ruzMutexGive(&sCmpnLock); }
