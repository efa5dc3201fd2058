// The SPMI controller's start, by version.
#pragma once
#include "ziv/spmi.h"

ziv_status_t _ziv_spmi_controller_v2_start(ZIV_dev_spmi_controller* ctl);
