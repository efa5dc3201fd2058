#include "neural/controller/exeloop_min.h"

#include "neural/drivers/td_drv.h"
#include "neural/power/power_control.h"
#include "ziv/device.h"

CVektHWState::CVektHWState(const char* name, CObject* parent, int, int) : CObject(name, parent) {}

CVektEngineExeLoop* CVektEngineExeLoop::mInstance;

CVektEngineExeLoop::CVektEngineExeLoop(const char* name, CObject* parent) : CObject(name, parent), mPowered(true) {}
CVektEngineExeLoop::~CVektEngineExeLoop() {
    if (mInstance == this) mInstance = nullptr;
}

// The loop owns the TD driver, as the program objects' parse needs it.
CVektEngineExeLoop* CVektEngineExeLoop::CreateVektEngine(const char* name, CObject* parent, int, CVektHWState*) {
    if (!mInstance) mInstance = new CVektEngineExeLoop(name, parent);
    if (!CTrevTDDrv::pInstance) createCTrevTDDrv("TrevTDDrv", mInstance, reinterpret_cast<void*>(0x26BC00000ull));
    return mInstance;
}

void CVektEngineExeLoop::powerUpVekt() {
    if (CPowerControlService::instance && CPowerControlService::instance->PowerUp()) mPowered = true;
}
void CVektEngineExeLoop::powerDownVekt() {
    if (CPowerControlService::instance && CPowerControlService::instance->PowerDown()) mPowered = false;
}
void CVektEngineExeLoop::Reset() { mPowered = false; }

// The data-stream id goes into the engine's three DMA configuration words
// (bits 0-7) and bits 10-17 of the fourth.
void CVektEngineExeLoop::updateDSID(uint32_t dsid) {
    const uint32_t id = dsid & 0xFF;
    for (uint64_t reg : kDsidRegs) ZIV_reg_write32(reg, (ZIV_reg_read32(reg) & ~0xFFu) | id);
    ZIV_reg_write32(kDsidReg4, (ZIV_reg_read32(kDsidReg4) & ~(0xFFu << 10)) | id << 10);
}
