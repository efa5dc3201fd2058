/*
 * Connects the detector to its parameter channel and to the analysis windows. A spectrum callback
 * stores the features and signals the window channel, whose handler on the run loop decides and
 * publishes.
 */
#include "alwayson/motion/activity/on_body_object.h"

#include "alwayson/motion/service/motion_service.h"

void MtqOnBodyObject::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    if (service == nullptr) return;
    // Set before the listener can be linked, because its rate queries go through owner.
    listener_.owner = this;
    parameters_.dispatcher = &service->onBodyParamsChannel;
    parameters_.setHandler(onParameters, this);
    parameters_.attach(zma);
    parameters_.activate();
    trigger_.setHandler(onWindow, this);
    trigger_.attach(zma);
    trigger_.activate();
}

// The motion state's views exist once it has started, after this object:
// the listener joins them with the first parameters.
uint32_t MtqOnBodyObject::onParameters(void* self, RunLoopEventSource*) {
    auto* o = static_cast<MtqOnBodyObject*>(self);
    uint8_t r[kMtqOnBodyParamBytes];
    o->parameters_.read(r);
    o->detector.parameters(r);
    // Linking happens once. If the preprocessor is still null, the next parameter record tries
    // again.
    if (!o->linked_ && o->service_->preprocessor) {
        o->service_->preprocessor->link(&o->listener_);
        o->linked_ = true;
    }
    return 0;
}

void MtqOnBodyObject::Listener::onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z,
                                          const float* sum) {
    if (ring.rate != 100) return;
    owner->detector.onSpectra(ring, x, y, z, sum);
    // The signal carries no data, as decide reads the features from the detector.
    owner->window_.publish(nullptr);
}

uint32_t MtqOnBodyObject::onWindow(void* self, RunLoopEventSource*) {
    auto* o = static_cast<MtqOnBodyObject*>(self);
    // A disabled detector still publishes, with state 3.
    const MtqOnBodyState s = o->detector.decide();
    mtq_channels::onBody.publish(&s);
    return 0;
}
