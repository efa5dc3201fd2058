/*
 * Keeps the engine's shared bookkeeping: client connections, group numbers, section flags and the
 * lock around compander requests. Connections and group numbers each pair a fixed pool with a word
 * of in-use bits, both changed under mLock. The bit is checked before anything goes back to its
 * pool, so a stale or repeated number is refused. The compander lock belongs to the class and is
 * made by the first constructor, so a server must have been built before lockCmpnReq is called.
 */
#include "camera/engine/engine_server.h"

#include "framework/environment/environment.h"
#include "framework/log/logger.h"

CIspEngineServerRidez* CIspEngineServerRidez::instance = nullptr;
_ruz_mutex CIspEngineServerRidez::sCmpnLock;
bool CIspEngineServerRidez::sCmpnLockReady = false;

namespace {
constexpr uint32_t kBootArgEngine = 16, kDynamicPowerBit = 1u << 13;
}  // namespace

// A connection count outside 1 to 20 is replaced by 20, so both 0 and 25 give 20 and an index
// always fits the 32-bit in-use word.
CIspEngineServerRidez::CIspEngineServerRidez(const char* name, CObject* parent, int, int connections, int, int, int)
    : CObject(name, parent),
      mConnections(connections > 0 && uint32_t(connections) <= kConnections ? uint32_t(connections) : kConnections, sizeof(sConnection), alignof(sConnection)),
      mGroupPool(kGroups) {
    ruzMutexInit(&mLock);
    // The lock is shared by all servers, so only the first one built initialises it. Doing so
    // again could reset it while it is held.
    if (!sCmpnLockReady) {
        ruzMutexInit(&sCmpnLock);
        sCmpnLockReady = true;
    }
    CISPRegActionRidez::InitCmpnPairs(mCmpnRegs);
    uint32_t word = 0;
    // Without an environment or the boot word, dynamic power stays off.
    if (CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgEngine, &word) == 0) {
        mDynamicPower = word & kDynamicPowerBit;
        CLogger::Print("[IspEngine] dynamicPower: %u\n", mDynamicPower ? 1u : 0u);
    }
    instance = this;
}

CIspEngineServerRidez::~CIspEngineServerRidez() {
    // A later server may have taken over the pointer, so only the one it names clears it.
    if (instance == this) instance = nullptr;
}

int CIspEngineServerRidez::CreateUserConnection(void* context, ReleaseFn release, CompletionFn completion) {
    CScopedLock hold(&mLock);
    auto* c = static_cast<sConnection*>(mConnections.Get());
    if (!c) return -1;
    *c = {context, release, completion};
    const int index = mConnections.Index(c);
    mConnectionsInUse |= 1u << index;
    return index;
}

// The pointer leads into the pool's own slot and the lock is dropped on return, so it is good only
// until DeleteUserConnection clears that slot.
const CIspEngineServerRidez::sConnection* CIspEngineServerRidez::Connection(int index) {
    CScopedLock hold(&mLock);
    if (!live(index)) return nullptr;
    return static_cast<sConnection*>(mConnections.Element(uint32_t(index)));
}

// Call with mLock held. The range tests come first, so the shift never sees a negative or
// oversized index.
bool CIspEngineServerRidez::live(int index) const {
    return index >= 0 && uint32_t(index) < mConnections.Capacity() && (mConnectionsInUse & 1u << index);
}

int CIspEngineServerRidez::DeleteUserConnection(int index) {
    CScopedLock hold(&mLock);
    if (!live(index)) {
        CLogger::Print("%s: connection %d is not in use\n", Name(), index);
        return -1;
    }
    void* c = mConnections.Element(uint32_t(index));
    *static_cast<sConnection*>(c) = {};
    // The bit is cleared under the same lock as the return, so a second delete of this index fails
    // in live() and the slot goes back once.
    mConnectionsInUse &= ~(1u << index);
    return mConnections.Return(c);
}

uint32_t CIspEngineServerRidez::AllocateGroupId(uint32_t count, uint32_t first) {
    CScopedLock hold(&mLock);
    unsigned long number = mGroupPool.Get();
    if (number == CIndexPool::kNone) {
        CLogger::Print("%s: all %u group numbers are in use\n", Name(), kGroups);
        return kNoGroup;
    }
    mGroupsInUse |= 1u << number;
    // Number 2 with count 3 and first 5 gives 0x20305. FreeGroupId takes the bare number, here 2,
    // not this packed id.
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
    // Whatever non-zero flag was stored, the answer is 1. The range test guards the array read.
    return section < kSections && mVirtualized[section] ? 1 : 0;
}

void CIspEngineServerRidez::lockCmpnReq() { ruzMutexGet(&sCmpnLock); }

// The framework mutex ignores a release by a thread that does not hold it.
void CIspEngineServerRidez::unlockCmpnReq() { ruzMutexGive(&sCmpnLock); }
