// GLB::InstanceTracker: how a host call finds its object. A call carries
// the instance id of its framebuffer (from the link), not a pointer; every
// object that answers host calls embeds a tracker, registered at (id, kind)
// in one process-wide table while it lives. An empty entry looked up by a
// call stops the firmware: the host cannot call a framebuffer that does not
// exist.
#pragma once
#include <stdint.h>

namespace GLB {

class InstanceTracker {
public:
    enum tracked_entity_t : uint32_t {
        kFramebuffer = 0,
        kPropRelay = 1,
        kPlatformFunctionRelay = 4,
        kPowerManager = 5,
        kNoKind = 7,
    };
    static constexpr uint32_t kInstances = 16;
    static constexpr uint32_t kKinds = 7;

    virtual ~InstanceTracker();
    uint32_t instanceId() const { return id_; }
    tracked_entity_t trackedKind() const { return kind_; }

    // The registered object of (kind, id), converted to T; none stops the
    // firmware naming the lookup.
    template <class T>
    static T* instance(tracked_entity_t kind, uint32_t id) {
        InstanceTracker* tracker = find(kind, id);
        if (!tracker) stop(__PRETTY_FUNCTION__, id);
        return static_cast<T*>(tracker);
    }
    static InstanceTracker* find(tracked_entity_t kind, uint32_t id);
    // The framebuffer driver's id: one more at every construction.
    static uint32_t nextFramebufferId();

protected:
    // Registers (kind, id) when the id is below 16; a second object of the
    // same (kind, id) replaces the first.
    void track(tracked_entity_t kind, uint32_t id);

private:
    [[noreturn]] static void stop(const char* lookup, uint32_t id);
    uint32_t id_ = kInstances;
    tracked_entity_t kind_ = kNoKind;
};

}  // namespace GLB
