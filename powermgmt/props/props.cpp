// Placeholder until the properties part lands.
#include "powermgmt/props/props.h"

void pm_provider_register(const pm_provider*) {}
void pm_directory_build() {}
uint32_t pm_property_set(uint32_t, uint32_t) { return 0xFFFFFFFF; }
