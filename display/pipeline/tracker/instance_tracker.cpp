/*
 * Keeps the process-wide table of live trackers, indexed by id and then kind. track() fills an
 * entry, the destructor empties it and find() reads it, each checking both indices first.
 */
#include "display/pipeline/tracker/instance_tracker.h"

#include "ziv/abort.h"

namespace GLB {

namespace {
InstanceTracker* g_table[InstanceTracker::kInstances][InstanceTracker::kKinds];
uint32_t g_framebuffers;
}  // namespace

InstanceTracker::~InstanceTracker() {
    // An object that never called track() still has the out-of-range defaults, so it touches no
    // entry.
    if (id_ < kInstances && kind_ < kKinds) g_table[id_][kind_] = nullptr;
}

void InstanceTracker::track(tracked_entity_t kind, uint32_t id) {
    id_ = id;
    kind_ = kind;
    if (id < kInstances && kind < kKinds) g_table[id][kind] = this;
}

InstanceTracker* InstanceTracker::find(tracked_entity_t kind, uint32_t id) {
    return id < kInstances && kind < kKinds ? g_table[id][kind] : nullptr;
}

uint32_t InstanceTracker::nextFramebufferId() { return __atomic_fetch_add(&g_framebuffers, 1, __ATOMIC_ACQ_REL); }

void InstanceTracker::stop(const char* lookup, uint32_t id) {
    ZIV_abort("GLB: %s: no instance for instance ID: %u\n", lookup, id);
}

}  // namespace GLB
