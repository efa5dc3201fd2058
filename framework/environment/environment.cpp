#include "framework/environment/environment.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/platform.h"
#include "framework/platform/managers.h"

CEnvironment* CEnvironment::instance;

sRuzBootFlags RuzDecodeBootFlags(const uint32_t* args, uint32_t count) {
    sRuzBootFlags f = {};
    const uint32_t w = count >= 17 && args ? args[16] : 0;
    auto bit = [w](unsigned b) { return ((w >> b) & 1) != 0; };
    f.wireExtraHeapAtHandshake = bit(5);
    f.traceBuffer = bit(9) || bit(12);
    f.traceStaysActive = bit(9);
    f.internalTraceBuffer = bit(15);
    f.napsAllowed = bit(11);
    if (!bit(8)) {
        f.suspendNow = true;
        f.cpuPinning = true;
    } else if (bit(6) && bit(7)) {
        f.suspendAfterDebug = true;
        f.banner = "\33[31menvDebug INIT!\n\33[39m";
    } else {
        f.suspendNow = bit(6);
        f.suspendAfterDebug = !bit(7);
        f.banner = bit(7) ? "\33[31menvDebug ON!\n\33[39m" : bit(6) ? "\33[31menvDebug OFF!\n\33[39m" : nullptr;
    }
    return f;
}

CEnvironment::CEnvironment(const char* name, uint32_t bootArgCapacity, bool standAlone)
    : CObject(name, nullptr),
      mPowerCallback(nullptr),
      mPowerContext(nullptr),
      mManagerGet(nullptr),
      mIndexGet(nullptr),
      mBootArgs(nullptr),
      mBootArgCapacity(0),
      mBootArgCount(0),
      mStandAlone(standAlone) {
    if (bootArgCapacity) {
        mBootArgs = static_cast<uint32_t*>(_ruzCalloc(bootArgCapacity, sizeof(uint32_t)));
        if (mBootArgs) mBootArgCapacity = bootArgCapacity;
    }
    instance = this;
}

CEnvironment::~CEnvironment() {
    if (instance == this) instance = nullptr;
    _ruzFree(mBootArgs);
}

void CEnvironment::Idle() {
    for (;;) {}
}

void CEnvironment::ChannelMatching(ManagerGet managerGet, IndexGet indexGet) {
    mManagerGet = managerGet;
    mIndexGet = indexGet;
}

CChannelManager* CEnvironment::ChannelManagerGet(const char* name) const {
    return mManagerGet && name ? mManagerGet(name) : nullptr;
}

long CEnvironment::ChannelIndexGet(const char* name) const {
    if (!ChannelManagerGet(name)) return mStandAlone ? -1 : 0;
    return mIndexGet ? static_cast<long>(mIndexGet(name)) : 0;
}

int CEnvironment::BootArg(uint32_t index, uint32_t* word) const {
    if (!mBootArgs || index >= mBootArgCount || !word) return -1;
    *word = mBootArgs[index];
    return 0;
}

void CEnvironment::LogToGPR(uint32_t value, uint32_t index) {
    if (CGPIOManager::instance) CGPIOManager::instance->Write(index, value);
}

int CEnvironment::ChipMinorRev(int kernelRevision, bool* differs) const {
    int known = -1;
    switch (kernelRevision) {
        case 0: known = 0; break;
        case 1: known = 1; break;
        case 16: known = 3; break;
        case 17: known = 4; break;
        default: break;
    }
    if (differs) *differs = false;
    uint32_t w32 = 0;
    if (BootArg(32, &w32) != 0 || !(w32 & 1)) return known;
    const int fromArgs = static_cast<int>(w32 >> 24);
    if (known < 0) return fromArgs;
    if (differs) *differs = fromArgs != known;
    return known;
}

int CEnvironment::ChipMinorRev() const {
    uint32_t revision = 0;
    const int kernelRevision = ZIV_platform_get_chip_revision(&revision) == ZIV_ST_OK && revision <= 0x7FFFFFFFu
                                   ? static_cast<int>(revision)
                                   : -1;
    bool differs = false;
    const int rev = ChipMinorRev(kernelRevision, &differs);
    uint32_t w32 = 0;
    if (differs && BootArg(32, &w32) == 0)
        CLogger::Print("WARNING!! Velbo chip minor rev %d is different to boot-args chip minor rev %d\n", rev,
                       static_cast<int>(w32 >> 24));
    return rev;
}
