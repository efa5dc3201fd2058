// The driver table `_qumb_sys_drv`: entries in table order, appended by the
// image's static initialisers (the built-in service tree and the driver
// classes of the display subsystems) before main; read-only afterwards.
#pragma once
#include "display/runtime/service/qumb_service.h"

constexpr uint32_t kQumbDriverTableCapacity = 256;

struct QumbDriverTable {
    QumbDriverEntry entries[kQumbDriverTableCapacity];
    uint32_t count;
};

extern QumbDriverTable _qumb_sys_drv;

// Appends an entry; a full table stops the core.
void qumb_driver_register(const QumbDriverEntry& entry);
