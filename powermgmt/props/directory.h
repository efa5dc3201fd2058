// The property directory's layout in pm_buffer and the calls that build and
// change it on a given directory image (the public calls run them on
// pm_buffer between an invalidate and a clean).
#pragma once
#include <stdint.h>

#include "powermgmt/props/props.h"

constexpr uint32_t kPropMaxProviders = 4;
constexpr uint32_t kPropDirectoryBytes = 0x2000;
constexpr uint32_t kPropHeaderBytes = 32;
constexpr uint32_t kPropHeaderNameBytes = 20;  // up to 19 characters and the NUL
constexpr uint32_t kPropEntriesOffset = 128;
constexpr uint32_t kPropEntryBytes = 72;
constexpr uint32_t kPropNameBytes = 64;
constexpr uint32_t kPropMaxEntries = 112;
constexpr uint32_t kPropInvalid = 0xFFFFFFFF;

struct pm_prop_header {
    char name[kPropHeaderNameBytes];
    uint32_t kind;
    uint32_t count;
    uint32_t first;
};
static_assert(sizeof(pm_prop_header) == kPropHeaderBytes);

struct pm_prop_entry {
    uint32_t id;
    uint32_t value;
    char name[kPropNameBytes];
};
static_assert(sizeof(pm_prop_entry) == kPropEntryBytes);
static_assert(kPropEntriesOffset + kPropMaxEntries * kPropEntryBytes <= kPropDirectoryBytes);

void pm_directory_build_into(uint8_t* directory);
uint32_t pm_property_set_into(uint8_t* directory, uint32_t index, uint32_t value);
// Forgets every provider and the listed entries (tests start afresh).
void pm_props_reset();
