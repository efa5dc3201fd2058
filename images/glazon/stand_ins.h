// Stand-ins for the driver classes the display subsystems still to come
// will supply, under their class names: they match nothing yet.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

// The driver-table entries of the driver classes that match nothing yet,
// in table order after the node `after` (null: the table's end).
struct GlazonStandInDriver {
    const char* after;
    const char* name;
    bool category_1000;
};
extern const GlazonStandInDriver kGlazonStandInDrivers[];
extern const size_t kGlazonStandInDriverCount;
uint32_t glazon_stand_in_match(QumbService* provider, void* argument);
QumbService* glazon_stand_in_start(QumbService* provider, void* argument);
