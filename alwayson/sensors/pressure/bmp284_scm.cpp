/*
 * Lets the sensor controller read the chip periodically and feeds each result to the base class's
 * measurement handling. A completed run interrupts the core, which only signals a run-loop source;
 * that source then collects the finished runs and passes each on with its completion time.
 */
#include "alwayson/sensors/pressure/bmp284_scm.h"

namespace {
constexpr uint8_t kMeasurementRegister = 255;
}  // namespace

uint32_t Bmp284Scm::start(RunLoop* runLoop) {
    controller_ = Qel_scm_controller("i2cm0");
    sampling_.address = kAddress;
    sampling_.channel = kSampleChannel;
    segments_[0] = ScmSegment::inlined(kScmRegisterRead, kMeasurementRegister, 1);
    segments_[1] = ScmSegment::read(raw_, sizeof raw_);
    if (runLoop && !attached_) {
        RunLoopEventSource::setHandler(&samples_, onSamples, this);
        runLoop->addEventSource(&samples_.source);
        attached_ = true;
    }
    // The base start probes the chip, so found() is settled only after this call.
    uint32_t s = Bmp284Pressure::start(runLoop);
    if (found() && controller_) controller_->configureChannel(&sampling_);
    return s;
}

void Bmp284Scm::startSampling(uint32_t intervalUs) {
    if (!controller_ || !found()) return;
    // A new interval replaces the running sequence, so the old one is torn down first.
    stopSampling();
    controller_->runPeriodically(&sampling_, segments_, onCompletion, this, 2, intervalUs);
    running_ = true;
}

void Bmp284Scm::stopSampling() {
    if (!running_) return;
    controller_->tearDown(&sampling_);
    running_ = false;
}

// In the block interrupt: the run loop does the work.
void Bmp284Scm::onCompletion(void* argument, uint32_t) { static_cast<Bmp284Scm*>(argument)->samples_.signal(); }

uint32_t Bmp284Scm::onSamples(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<Bmp284Scm*>(argument);
    uint64_t completion = 0, first = 0;
    // running_ is tested on each pass, so a stop made while a measurement is handled ends the
    // loop.
    while (self->running_ && self->controller_->collectResult(&self->sampling_, self->segments_, 2, 0, &completion)) {
        if (!first) first = completion;
        self->handleMeasurement(self->raw_, completion);
    }
    if (first) self->sendEventToTarget(first);
    return 0;
}
