#include "camera/device/isp_reg_config.h"


uint32_t CIspEngineClientRidez::sharedSlots = 0;
uint8_t CIspEngineClientRidez::staticInit = 0;
CIspEngineServerRidez* CIspEngineServerRidez::instance = nullptr;

CIspEngineServerRidez::CIspEngineServerRidez(const char* name, CObject* parent, int, int, int, int, int)
    : CObject(name, parent) {
    instance = this;
}

CIspEngineServerRidez::~CIspEngineServerRidez() {
    if (instance == this) instance = nullptr;
}
