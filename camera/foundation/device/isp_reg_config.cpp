#include "camera/foundation/device/isp_reg_config.h"
