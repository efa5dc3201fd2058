// The sensor controller's sequencer as the hub's drivers use it: a
// controller per bus compiles segment lists into command words for one
// channel of its block, installs them with a result ring, and runs them
// once, periodically, as a counted timed repeat or on a pin trigger; the
// CPU only collects result entries. `I2CSCMController` ("i2cm0", "i2cm1")
// and `SPISCMController` ("spi0") supply the encoders of their bus.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/scm_sequence.h"
#include "ziv/scm.h"

class SCMController {
public:
    static constexpr uint64_t kTransferTimeoutUs = 50000;
    static constexpr uint32_t kMaxBufferBytes = 65536;
    static constexpr unsigned kEventHistory = 10;

    struct Event {
        uint64_t time;
        uint32_t event;
        uint32_t channel;
        uint64_t argument;
    };

    SCMController(_ziv_scm* device, const char* name, uint32_t options = 0);
    virtual ~SCMController() = default;

    // Bus variant: 0 open, 1 configure with parameters, 2 configure a channel.
    virtual uint32_t openDevice() { return 0; }
    virtual uint32_t configureDevice(uint32_t speed, uint32_t mode, uint32_t bitsPerWord, uint32_t csPolarity) = 0;
    virtual uint32_t configureChannel(ScmSequence* sequence) = 0;

    void disarmTrigger(ScmSequence* sequence);                   // 3
    void armTrigger(ScmSequence* sequence, uint32_t parameter);  // 4
    void setCallerBuffers(ScmSequence* sequence, uint32_t* commands, uint32_t commandBytes, uint32_t* results,
                          uint32_t resultBytes);  // 5
    uint32_t transfer(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, void* output,
                      uint32_t outputBytes);  // 6
    void runOnce(ScmSequence* sequence, const ScmSegment* segments, ScmCallback completion, void* argument,
                 uint32_t count);  // 7, 8
    void runOnTrigger(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback, void* argument,
                      uint32_t count, uint32_t runs, uint32_t triggerParameter);  // 9
    void runPeriodically(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback, void* argument,
                         uint32_t count, uint32_t periodUs);  // 10
    void runTimedRepeat(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback, void* argument,
                        uint32_t count, uint32_t runs, uint32_t periodUs);  // 11
    void stop(ScmSequence* sequence);                                       // 12
    void enable(ScmSequence* sequence, bool on);                            // 13
    uint32_t query(ScmSequence* sequence);                                  // 14: entries ready
    // 15: 1 when an entry was taken (decoded into the segments' read buffers,
    // its completion time in microseconds in `*timeUs`), 0 when none came.
    uint32_t collectResult(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint64_t timeoutUs,
                           uint64_t* timeUs = nullptr);
    uint32_t resultBytes(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t entries,
                         bool withHeaders);           // 17
    void stopAfterCompletion(ScmSequence* sequence);  // 18
    void completionRearm(ScmSequence* sequence);      // 19
    void tearDown(ScmSequence* sequence);             // 20

    // Bus encoders (21, 22, 24, 25).
    virtual void encodeCommands(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t* buffer,
                                uint32_t words) = 0;
    virtual void decodeResults(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                               const uint32_t* entry) = 0;
    virtual uint32_t commandWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) = 0;
    virtual uint32_t resultWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) = 0;

    const char* name() const { return name_; }
    _ziv_scm* device() const { return device_; }
    uint64_t clockRate() const { return clockRate_; }
    uint32_t events() const { return eventCount_; }
    const Event& event(unsigned i) const { return history_[i % kEventHistory]; }

protected:
    // Sends the 120-byte request of a channel; on the first channel also
    // registers the block's event handler.
    void sendChannelRequest(ScmSequence* sequence, const uint8_t* request);
    [[noreturn]] void fail(const char* what, uint32_t status) const;

private:
    void compile(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t runs);
    void freeBuffers(ScmSequence* sequence);
    void start(ScmSequence* sequence, uint32_t mode, ScmCallback callback, void* argument, uint32_t runs);
    void installCompletion(ScmSequence* sequence, uint32_t perCompletion);
    uint32_t periodTicks(uint32_t periodUs) const;
    void method(ScmSequence* sequence, ziv_status_t status, const char* what) const;
    void countError(ScmSequence* sequence, uint32_t status);
    static void onCompletion(void* argument, uint32_t channel, ziv_status_t status);
    static uint32_t onEvent(void* context, uint32_t kind, ziv_status_t status, uint32_t channel, uint64_t buffer);

    _ziv_scm* device_;
    const char* name_;
    uint32_t options_;
    uint64_t clockRate_ = 0;
    bool handlerAttached_ = false;
    uint32_t eventCount_ = 0;
    Event history_[kEventHistory] = {};
};

class I2CSCMController : public SCMController {
public:
    using SCMController::SCMController;
    uint32_t configureDevice(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t configureChannel(ScmSequence* sequence) override;
    void encodeCommands(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t* buffer,
                        uint32_t words) override;
    void decodeResults(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                       const uint32_t* entry) override;
    uint32_t commandWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) override;
    uint32_t resultWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) override;
};

class SPISCMController : public SCMController {
public:
    using SCMController::SCMController;
    // SPI mode 0..3 (clock polarity and phase); 4 or more stops the core.
    uint32_t configureDevice(uint32_t speed, uint32_t mode, uint32_t bitsPerWord, uint32_t csPolarity) override;
    uint32_t configureChannel(ScmSequence* sequence) override;
    void encodeCommands(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t* buffer,
                        uint32_t words) override;
    void decodeResults(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                       const uint32_t* entry) override;
    uint32_t commandWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) override;
    uint32_t resultWords(ScmSequence* sequence, const ScmSegment* segments, uint32_t count) override;

    uint8_t clockPolarity() const { return polarity_; }
    uint8_t clockPhase() const { return phase_; }

private:
    uint32_t speed_ = 0;
    uint8_t polarity_ = 0, phase_ = 0, bitsPerWord_ = 8, csPolarity_ = 0;
};

// The board's controllers: "i2cm0", "i2cm1" and "spi0"; null for another name.
SCMController* Qel_scm_controller(const char* bus);
