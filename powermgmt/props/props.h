// Properties: providers and the property directory in pm_buffer.
#pragma once
#include <stdint.h>

struct pm_provider {
    const char* name;
    uint32_t kind;
    uint32_t count;
    const uint32_t* ids;
    void (*name_of)(uint32_t id, char* text, uint32_t size);
    uint32_t (*get)(uint32_t id);                  // all ones: not valid
    uint32_t (*set)(uint32_t id, uint32_t value);  // accepted value, or all ones
};

void pm_provider_register(const pm_provider* provider);    // at most 4
void pm_directory_build();                                 // PM initialisation step 13
uint32_t pm_property_set(uint32_t index, uint32_t value);  // all ones when refused
