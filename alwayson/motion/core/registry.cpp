/*
 * Constructors push objects onto one linked list, which startAll and commandAll walk from s_head,
 * newest first.
 */
#include "alwayson/motion/core/registry.h"

namespace {
// Constant-initialised, so it is already null before the first static constructor links an entry.
MtqRegistryEntry* s_head = nullptr;
}

MtqRegistryEntry::MtqRegistryEntry() : next_(s_head) { s_head = this; }

namespace MtqRegistry {

MtqRegistryEntry* head() { return s_head; }

void startAll(RunLoop* zma, MtqQelService* service) {
    for (MtqRegistryEntry* e = s_head; e; e = e->next()) e->start(zma, service);
}

void commandAll(const uint8_t* record) {
    for (MtqRegistryEntry* e = s_head; e; e = e->next()) e->command(record);
}

void resetForTest() { s_head = nullptr; }

}  // namespace MtqRegistry
