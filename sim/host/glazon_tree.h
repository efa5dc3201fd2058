// What Glazon's host knows of the firmware's built-in service tree: every
// node with its provider, and the values of the "DispTargetK45" display
// target. The checks read the registry the firmware serializes ("qumbreg").
#pragma once
#include <string>

#include "sim/host/glazon_opux.h"

namespace sim {

// Every node of the table appears exactly once, under its provider.
bool glazon_check_tree(const QumbValue& registry, std::string* why);
// Every service's description is whole: "properties", "class", "id",
// "state" and "retain" (at least 1), "children" only when it has some, and
// "clients" as the ids of services found elsewhere in the tree.
bool glazon_check_descriptions(const QumbValue& registry, std::string* why);
// The expert's "DispTargetK45" blob decodes to the panel's timing, and
// "DispTargetK46" holds the same blob.
bool glazon_check_display_target(const QumbValue& registry, std::string* why);

}  // namespace sim
