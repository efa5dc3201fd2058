#include "camera/hardware/engine/isp_reg_config.h"
