// Zura's tests: the SPMI block's master on queue 1, polling, as the chip's
// configuration gives it, started against the SPMI block model.
#pragma once
#include <gtest/gtest.h>

#include "powermgmt/config/core_chip.h"
#include "sim/devices/spmi_controller.h"
#include "ziv/spmi.h"

inline ZIV_dev_spmi g_spmi_master;

inline _ziv_device* start_spmi_master() {
    g_spmi_master = ZIV_dev_spmi{};
    g_spmi_master.base = {ZIV_dev_spmi_dispatch, {core_chip::kSpmiBase, sim::SpmiController::kWindowBytes, 0}};
    g_spmi_master.interrupt = 0x10000 | 9;
    g_spmi_master.queue = 1;
    g_spmi_master.timeout_ticks = 1000;
    g_spmi_master.no_interrupt_waits = 1;
    EXPECT_EQ(ZIV_DEVICE_CONTROL(&g_spmi_master.base, ZIV_DEV_START, 0, nullptr), 0u);
    return &g_spmi_master.base;
}
