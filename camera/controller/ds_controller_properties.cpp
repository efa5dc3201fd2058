// Channel properties of the stream controller base, as far as they are
// built: the power-control service's enable (0x5000) and the engine's
// retention check (0x5001). Every other id is reported unsupported.
#include "camera/controller/ds_controller_base.h"
#include "camera/engine/engine_server.h"
#include "camera/flow/services/power_control.h"
#include "framework/log/logger.h"

namespace {
enum : uint32_t { kPowerServiceEnable = 0x5000, kRetentionCheck = 0x5001 };
}  // namespace

int CDSControllerBase::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    CPowerControlService* power = CPowerControlService::instance;
    switch (property) {
        case kPowerServiceEnable:
            if (power) power->PowerServiceEnable(static_cast<uint8_t>(value & 0xFF));
            return 0;
        case kRetentionCheck:
            if (power) power->PowerServiceEnable(1);
            if (CIspEngineServerRidez::instance) CIspEngineServerRidez::instance->startRetentionValidation(value);
            return 0;
        default:
            CLogger::Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", Name(), static_cast<uint32_t>(ch), property);
            return 0;
    }
}
