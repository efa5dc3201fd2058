// The host's reading of the display pipe's data blocks ("A442" set, "A443"
// get, "A444" buffered get), written from the blocks' layouts: each block
// type by a name, its record's length, its index-word count and the named
// fields of its record. A script names a block and sets its fields by
// name; every record's first word is its version.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_av_commands.h"

namespace sim {

struct GlazonBlockType {
    enum Op : uint8_t { kGet = 1, kSet = 2, kBuffered = 4 };
    const char* name;
    int32_t type;
    uint32_t size;       // the record's exact length
    uint32_t arguments;  // index words the record is addressed by
    uint8_t ops;         // what the block serves; the first of them is the default
    std::vector<GlazonAVField> fields;
};

// Null for a name (or a type number) the host does not know.
const GlazonBlockType* glazon_block_type(const std::string& name);
const std::vector<GlazonBlockType>& glazon_block_types();

}  // namespace sim
