/*
 * Keeps the 16.16 product of two managed properties and a pipe scale, and calls its listeners when
 * it changes. A property change arrives through the handler and a new scale through set_scale;
 * both end in update, which recomputes the product and stops there if it is the same.
 */
#include "display/framebuffer/colour/brightness_correction.h"

#include "display/framebuffer/colour/brightness_bandwidth.h"
#include "display/framebuffer/props/prop_mgr.h"

namespace GLB {

namespace {
constexpr uint32_t kOne = 0x10000;
}

BrightnessCorrection::~BrightnessCorrection() {
    // The hub owns the list nodes but not their contexts; next is read before the node is deleted.
    while (Listener* l = listeners_) {
        listeners_ = l->next;
        delete l;
    }
}

void BrightnessCorrection::register_properties(PropMgr& manager) {
    manager_ = &manager;
    // A correction never brightens: above 1.0 it is held at 1.0, and the
    // manager publishes the held value.
    auto handler = [](void* hub, PropBase* property, const PropBase::Args*, void*) {
        // Narrowed before update runs, so the product is built from the held value: 0x18000
        // becomes 0x10000. The comparison is signed, so a negative value passes unchanged.
        if (int32_t(property->value()) > int32_t(kOne)) property->narrow_gated(kOne);
        static_cast<BrightnessCorrection*>(hub)->update();
        return 0u;
    };
    manager.addTypedProp<kIOFixed>(kCorrection, kOne, handler, this, nullptr);
    manager.addTypedProp<kIOFixed>(kCorrectionB, kOne, handler, this, nullptr);
}

void BrightnessCorrection::add_listener(Changed changed, Attached attached, void* context) {
    auto* l = new Listener;
    l->next = listeners_;
    l->changed = changed;
    l->context = context;
    listeners_ = l;
    // Hands out the address of a member, so a block that keeps it must not outlive the hub.
    if (attached) attached(context, &correction_);
}

void BrightnessCorrection::set_scale(int32_t scale) {
    if (scale == scale_) return;
    scale_ = scale;
    update();
}

void BrightnessCorrection::reset() {
    if (!manager_) return;
    manager_->setProp<kIOFixed>(kCorrection, kOne);
    manager_->setProp<kIOFixed>(kCorrectionB, kOne);
}

void BrightnessCorrection::update() {
    // Before the manager is known both corrections are their default 1.0.
    const int32_t a =
        manager_ && manager_->find(kCorrection) ? int32_t(manager_->getVal<kIOFixed>(kCorrection)) : int32_t(kOne);
    const int32_t b =
        manager_ && manager_->find(kCorrectionB) ? int32_t(manager_->getVal<kIOFixed>(kCorrectionB)) : int32_t(kOne);
    const uint32_t r = combineBrightnessCorrection(a, b, scale_);
    if (r == correction_) return;
    // Stored before the walk, so a listener that reads the word sees the new product.
    correction_ = r;
    for (Listener* l = listeners_; l; l = l->next)
        if (l->changed) l->changed(l->context);
}

void updateBrightnessCorrection(BrightnessCorrection& state) { state.update(); }

}  // namespace GLB
