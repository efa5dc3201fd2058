// The expert node's "DisplayTargets": each display-target tag maps to a
// data blob holding the target's timing dictionary in the binary
// serialization ("DispTargetK45" and "DispTargetK46" share one blob).
#pragma once
#include "display/runtime/object/qumb_containers.h"

// Built once (before main); the caller borrows it.
QumbDictionary* glazon_display_targets();
