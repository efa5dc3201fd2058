// LyxPowerManager ('PWRM'): the display's power manager as the host's
// driver reaches it over the link: "A500" quiesces the link before the
// host powers it down, "A501" passes a pair of values to the pipe.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/pipeline/tracker/instance_tracker.h"

namespace GLB {

class UnifiedPipeline;

class LyxPowerManager : public HeapObject, public InstanceTracker {
public:
    // Registered as the power manager of `instanceId`; `pipeline` may be
    // null when the pipeline could not be built.
    void init(uint32_t instanceId, UnifiedPipeline* pipeline);
    static constexpr uint32_t kType = fourcc("PWRM");
    bool quiesced() const { return __atomic_load_n(&quiesced_, __ATOMIC_ACQUIRE) != 0; }
    UnifiedPipeline* pipeline() const { return pipeline_; }
    // Registers "A500" and "A501" with the link.
    static void registerCallees();

private:
    UnifiedPipeline* pipeline_ = nullptr;
    uint32_t quiesced_ = 0;
    friend struct PowerManagerCalls;
};

}  // namespace GLB
