#include "camera/device/isp_reg_config.h"
