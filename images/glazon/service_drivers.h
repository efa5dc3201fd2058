// The driver-table entries of the display's driver classes, registered at
// the table's end: the DisplayPort services driver matching chooses
// between on every DisplayPort device (the internal panel's, the external
// sinks', the converters', the dual-link DVI adapter's), all in category
// 1000, and the split display on the video interfaces' slices.
#pragma once
#include <stddef.h>

#include "display/runtime/service/qumb_service.h"

namespace glazon_services {

struct Driver {
    uint32_t (*match)(QumbService* provider, void* argument);
    QumbService* (*start)(QumbService* provider, void* argument);
    bool category1000;
};
extern const Driver kDrivers[];
extern const size_t kDriverCount;

}  // namespace glazon_services
