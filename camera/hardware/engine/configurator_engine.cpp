// The engine and the register banks of this generation's configurator
// (camera/foundation/device/system_configurator_ridez.h): the engine server
// and the clients' shared state, the register configuration images, and
// the saved copies of the two hardware banks.
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/isp_reg_config.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kEngineServerArgs[5] = {42, 20, 2, 4, 10};

}  // namespace

// The order carries the set-up: register images first, then the server, then the clients' shared
// state. The counts are unsigned, so a below b would wrap a - b to a huge number, and that case is
// refused before anything is built. With a = 12 and b = 2 the images get 10 and 2 and the clients
// 10; a equal to b passes and gives 0.
void CSystemConfiguratorRidez::CreateISPEngine(uint32_t a, uint32_t b) {
    if (a < b) {
        CLogger::Print("%s: engine of %u slots with %u reserved refused\n", Name(), a, b);
        return;
    }
    CIspHWRegConfigRidez::Init(a - b, b);
    CIspFDRegConfigRidez::Init(a);
    // A server that already exists is kept, while the Init calls around this step run on each
    // call.
    if (!CIspEngineServerRidez::instance)
        new CIspEngineServerRidez("IspEngServerRidez", CRoot::Instance(), kEngineServerArgs[0], kEngineServerArgs[1],
                                  kEngineServerArgs[2], kEngineServerArgs[3], kEngineServerArgs[4]);
    CIspEngineClientRidez::InitShared(a - b);
    IspTracePoint(ktrace::kIspengineCreated);
    if (0) mStsSave[0] = new CIspHWRegConfigRidez("STS0", this, 0, 0);
    if (0) mStsSave[1] = new CIspHWRegConfigRidez("STS1", this, 1, 0);
}

// Takes down the clients' shared state before the server, and the register images last.
void CSystemConfiguratorRidez::DeleteISPEngine() {
    CIspEngineClientRidez::DestroyShared();
    delete CIspEngineServerRidez::instance;
    CIspFDRegConfigRidez::Destroy();
    for (auto*& s : mStsSave) {
        delete s;
        // Cleared so that a second teardown deletes null, and saving or loading skips the bank.
        s = nullptr;
    }
    CIspHWRegConfigRidez::Destroy();
}

void CSystemConfiguratorRidez::SaveHWRegConfigs() {
    for (uint32_t bank = 0; bank < 2; ++bank) {
        CIspHWRegConfig* view = CIspHWRegConfig::pHWBank[bank];
        if (!view || !mStsSave[bank]) continue;
        for (uint32_t s = 0; s < kRegisterSections; ++s) mStsSave[bank]->CopySectionFrom(*view, s, true, true, true);
    }
}

// The reverse copy of SaveHWRegConfigs, with the same banks skipped.
void CSystemConfiguratorRidez::LoadHWRegConfigs() {
    for (uint32_t bank = 0; bank < 2; ++bank) {
        CIspHWRegConfig* view = CIspHWRegConfig::pHWBank[bank];
        if (!view || !mStsSave[bank]) continue;
        for (uint32_t s = 0; s < kRegisterSections; ++s) view->CopySectionFrom(*mStsSave[bank], s, true, true, true);
    }
}
