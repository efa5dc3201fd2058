// The pipeline's runtime properties: one manager per pipeline, its relay
// tracked under the pipeline's instance for the host's property calls; the
// pipeline's own properties and, once the hardware starts, the pipe's.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/unified/unified_pipeline.h"

namespace GLB {

namespace {

constexpr RuntimeProperty kBrightnessLevel = 15, kDebugUInt32 = 39, kMaxAverageBpp = 36, kMaxPeakBpp = 37,
                          kClockRatio = 38;
constexpr RuntimeProperty kDarkBoot = 42, kDisableDisplayOptimize = 55, kRegisterTrace = 59, kFrameInfoTrace = 60;
constexpr uint32_t kNoStream = 0x80000104u;

}  // namespace

void UnifiedPipeline::make_properties(uint32_t instanceId) {
    relay_ = new PropRelay(instanceId);
    props_ = new PropMgr(gate(), relay_);
    relay_->attach(props_);
}

void UnifiedPipeline::attach_properties() {
    if (propertiesAttached_ || !props_) return;
    propertiesAttached_ = true;
    props_->addTypedProp<kUInt32>(
        kDebugUInt32, 0,
        [](void* p, PropBase* property, const PropBase::Args*, void*) {
            static_cast<UnifiedPipeline*>(p)->debugValue_ = property->value();
            return 0u;
        },
        this, nullptr);
    props_->addTypedProp<kUInt32>(kDisableDisplayOptimize, 0, nullptr, nullptr, nullptr);
    // No product property of this board names the bandwidth limits.
    props_->addTypedProp<kIOFixed>(kMaxAverageBpp, 0, nullptr, nullptr, nullptr);
    props_->addTypedProp<kIOFixed>(kMaxPeakBpp, 0, nullptr, nullptr, nullptr);
    props_->addTypedProp<kIOFixed>(kClockRatio, 0, nullptr, nullptr, nullptr);
    props_->addTypedProp<kBoolean>(kDarkBoot, 0, nullptr, nullptr, nullptr);
    props_->addTypedProp<kBoolean>(
        kRegisterTrace, 0, [](void*, PropBase*, const PropBase::Args*, void*) { return 0u; }, nullptr, nullptr);
    props_->addTypedProp<kBoolean>(
        kFrameInfoTrace, 0,
        [](void* p, PropBase* property, const PropBase::Args*, void*) {
            auto* pipeline = static_cast<UnifiedPipeline*>(p);
            if (!pipeline->stream_) return kNoStream;
            const bool on = property->value() != 0;
            if (uint32_t status = pipeline->frameInfo_.set_enabled(on, pipeline)) return status;
            pipeline->frameInfoTrace_ = on;
            return 0u;
        },
        this, nullptr);
    if (pipe_) {
        pipe_->set_prop_mgr(props_);
        pipe_->add_runtime_properties(*props_);
        pipe_->set_backlight_setter(this);
    }
}

uint32_t UnifiedPipeline::applyProperty(uint32_t id, uint64_t value) {
    if (!props_) return kAbsent;
    return props_->applyProp(RuntimeProperty(id & 0xFF), uint32_t(value));
}

// A sleeping display is woken for a brightness change: a kick at once, and
// if it still sleeps 32 ms later with no swap due within three frames, a
// swap of its own carries the level.
uint32_t UnifiedPipeline::set_param_1(uint32_t value) {
    if (!props_) return kAbsent;
    if (displayAsleep()) {
        if (!brightnessWake_) {
            brightnessWake_ = true;
            kickPipe();
        }
        if (monitor(brightness_, 5, brightnessTimerFired)) brightness_->arm(kBrightnessWakeMs);
    }
    return props_->setProp<kIOFixed>(kBrightnessLevel, value);
}

void UnifiedPipeline::brightnessTimerFired(void* context, UPEvtMon*, uint32_t state, uint64_t) {
    if (state != UPEvtMon::kExpired) return;
    auto* self = static_cast<UnifiedPipeline*>(context);
    self->brightnessWake_ = false;
    if (!self->displayAsleep()) return;
    // An empty queue has nothing due either: the level would wait for ever.
    const SwapRequest* head = self->swaps().queued().head();
    const uint64_t soon = self->currentTime() + self->toTimeUnits(3 * kSixtiethNs);
    if (head && head->body.target_time <= soon) return;
    self->submit_internal_swap(kBrightnessIntent);
    self->swap_begin_gated();
}

uint32_t UnifiedPipeline::getProp(uint32_t id, uint32_t* value) const {
    *value = 0;
    if (!props_ || !isRuntimeProperty(id)) return kSuccess;
    switch (getRuntimePropertyType(RuntimeProperty(id))) {
        case kBoolean: *value = props_->getVal<kBoolean>(RuntimeProperty(id)); break;
        case kUInt32: *value = props_->getVal<kUInt32>(RuntimeProperty(id)); break;
        case kIOFixed: *value = props_->getVal<kIOFixed>(RuntimeProperty(id)); break;
    }
    return kSuccess;
}

uint32_t UnifiedPipeline::getPropRTPForName(const char* name, uint32_t* id) const {
    for (uint32_t i = 0; i < RuntimeProperties::COUNT; ++i) {
        const char* n = getRuntimePropertyName(RuntimeProperty(i));
        if (n && strcmp(n, name) == 0) {
            *id = i;
            return kSuccess;
        }
    }
    GLB_LOG("%s: getting property for name %s failed\n", "getPropRTPForName", name);
    return kBadArgument;
}

}  // namespace GLB
