// "BMP284_scm": the barometer whose measurements the sensor controller
// reads at the chip's rate (a periodic sequence on "i2cm0": register 255,
// six bytes a run), so the core wakes only to collect them. Register
// access and the chip's configuration stay on the plain bus.
#pragma once
#include "alwayson/hub/buses/scm_controller.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/sensors/pressure/pressure_service.h"

class Bmp284Scm : public Bmp284Pressure {
public:
    // The sequencer channel of the sampling sequence (the board's table).
    static constexpr uint16_t kSampleChannel = 0;

    uint32_t start(RunLoop* runLoop) override;
    const ScmSequence& samplingSequence() const { return sampling_; }

protected:
    void startSampling(uint32_t intervalUs) override;
    void stopSampling() override;

private:
    static void onCompletion(void* argument, uint32_t status);
    static uint32_t onSamples(void* argument, RunLoopEventSource* source);

    SCMController* controller_ = nullptr;
    ScmSequence sampling_;
    ScmSegment segments_[2] = {};
    uint8_t raw_[6] = {};
    RunLoopEventSource samples_{};
    bool running_ = false;
    bool attached_ = false;
};
