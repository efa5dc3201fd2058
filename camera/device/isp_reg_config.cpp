#include "camera/device/isp_reg_config.h"


uint32_t CIspEngineClientRidez::sharedSlots = 0;
uint8_t CIspEngineClientRidez::staticInit = 0;
