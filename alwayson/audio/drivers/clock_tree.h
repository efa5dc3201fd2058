// The power manager's clock-generator tree: fixed oscillators at the roots
// and generators that each pick one input (and a divider) in one register,
// configured by naming the wanted source and frequency.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/register_block.h"

namespace af {

class ClockSource {
public:
    explicit ClockSource(uint32_t id) : id_(id) {}
    virtual ~ClockSource() = default;
    uint32_t id() const { return id_; }
    virtual uint32_t getFrequency(uint32_t& hz) = 0;
    virtual uint32_t getInput(ClockSource*& input) = 0;

private:
    uint32_t id_;
};

class Oscillator : public ClockSource {
public:
    Oscillator(uint32_t id, uint32_t hz) : ClockSource(id), hz_(hz) {}
    uint32_t getFrequency(uint32_t& hz) override {
        hz = hz_;
        return kOk;
    }
    uint32_t getInput(ClockSource*&) override { return AF_COND_FAIL(oscillator has no input, kNoDevice); }

private:
    uint32_t hz_;
};

// One selectable input: output = input x multiplier / divisor.
struct ClockInput {
    uint32_t selector;
    ClockSource* input;
    uint32_t divisor;
    uint32_t multiplier;
};

class ClockGenerator : public ClockSource {
public:
    ClockGenerator(uint32_t id, const ClockInput* inputs, uint32_t count, RegisterBlock& regs, uint32_t offset)
        : ClockSource(id), inputs_(inputs), count_(count), regs_(regs), offset_(offset) {}

    uint32_t getFrequency(uint32_t& hz) override;
    uint32_t getInput(ClockSource*& input) override;
    // Counted: the generator switches on with its first user only.
    uint32_t enable(bool on) { return enables_.modify(on, &ClockGenerator::switchFn, this); }
    uint32_t enableCount() const { return enables_.count(); }

    virtual uint32_t getMuxSettings(uint32_t& selector, uint32_t& postDivider);
    virtual uint32_t setMuxSettings(uint32_t selector, uint32_t postDivider);
    virtual uint32_t setEnable(bool on);

protected:
    // Register layout of this generator's one word.
    struct Fields {
        uint32_t selectMask;
        uint32_t enableMask;  // 0: no enable of its own
        uint32_t pendingMask;
    };
    virtual Fields fields() const = 0;
    uint32_t writeAndSettle(uint32_t mask, uint32_t value);
    const ClockInput* entryFor(uint32_t selector) const;
    // The first entry fed by a source of `sourceId` (and `divisor`, when not 0).
    const ClockInput* entryFrom(uint32_t sourceId, uint32_t divisor) const;

    const ClockInput* inputs_;
    uint32_t count_;
    RegisterBlock& regs_;
    uint32_t offset_;

private:
    uint32_t resolve(const ClockInput*& entry, uint32_t& postDivider);
    static uint32_t switchFn(void* self, bool on) { return static_cast<ClockGenerator*>(self)->setEnable(on); }
    RefCounter enables_;
};

// A multiplexer with enable and automatic gating.
class MuxClock : public ClockGenerator {
public:
    struct Config {
        uint64_t wantedHz;
        ClockSource* source;
        uint8_t acg;  // automatic clock gating wanted
    };
    using ClockGenerator::ClockGenerator;
    bool isValidConfig(const Config* config);
    uint32_t configure(const Config* config);
    uint32_t setAutoDisable(bool on);
    uint32_t findInput(const Config* config, const ClockInput*& entry);

protected:
    Fields fields() const override { return {0x0F000000, 1u << 31, 1u << 30}; }
};

// Pre-divider and final clock: configured by naming the input.
class InputSelectClock : public ClockGenerator {
public:
    struct Config {
        ClockSource* input;
    };
    using ClockGenerator::ClockGenerator;
    bool isValidConfig(const Config* config);
    uint32_t configure(const Config* config);
    uint32_t findInput(const Config* config, const ClockInput*& entry);
};

class PreDividerClock : public InputSelectClock {
public:
    using InputSelectClock::InputSelectClock;
    uint32_t setEnable(bool) override { return kOk; }

protected:
    Fields fields() const override { return {0x01000000, 0, 1u << 30}; }
};

class FinalClock : public InputSelectClock {
public:
    using InputSelectClock::InputSelectClock;

protected:
    Fields fields() const override { return {0x03000000, 1u << 31, 1u << 30}; }
};

// A divider behind its single input, configured by the wanted frequency.
class DividerClock : public ClockGenerator {
public:
    static constexpr uint32_t kMaxDivider = 0x2FF;
    struct Config {
        uint32_t wantedHz;
    };
    using ClockGenerator::ClockGenerator;
    bool isValidConfig(const Config* config) {
        uint32_t divider = 0;
        return dividerFor(config, divider) == kOk;
    }
    uint32_t configure(const Config* config);
    uint32_t dividerFor(const Config* config, uint32_t& divider);
    uint32_t getMuxSettings(uint32_t& selector, uint32_t& postDivider) override;
    uint32_t setMuxSettings(uint32_t selector, uint32_t postDivider) override;

protected:
    Fields fields() const override { return {kMaxDivider, 1u << 19, 1u << 18}; }
};

}  // namespace af
