// The text form of QumbSerialize: writes to the kernel log at level 1.
// Without options each serialize call renders one line; option 0x100
// starts a dump of the service tree from the root's description, 0x200 the
// same with every service's property table.
#pragma once
#include "display/runtime/serialize/qumb_serialize.h"

enum QumbTextSerializeOptions : uint32_t {
    kQumbTextSerializeTree = 0x100,
    kQumbTextSerializeTreeWithProperties = 0x200,
};

QumbSerialize* QumbTextSerializeCreate(uint32_t options);
