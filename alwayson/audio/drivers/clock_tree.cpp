/*
 * Computes frequencies and programs selections for the clock generators. A frequency query decodes
 * the generator's register, finds the matching table entry and asks that entry's source in turn,
 * until an oscillator answers with its fixed rate. Configuration searches the table for an entry
 * that fits the wanted source or rate, writes the selector or divider, and waits for the pending
 * bit to clear. The selection is not cached, so a query follows what the register holds.
 */
#include "alwayson/audio/drivers/clock_tree.h"

namespace af {

namespace {

// The mask must not be 0, as __builtin_ctz is undefined there. With mask 0x0F000000 the shift is
// 24, so the word 0x85000000 yields 5.
uint32_t fieldValue(uint32_t word, uint32_t mask) { return (word & mask) >> __builtin_ctz(mask); }
uint32_t fieldInsert(uint32_t value, uint32_t mask) { return (value << __builtin_ctz(mask)) & mask; }
// Adds one half and truncates, so it suits non-negative values only: 4.8 becomes 5 and 4.4 becomes
// 4.
uint32_t rounded(float value) { return uint32_t(value + 0.5f); }

}  // namespace

// Entries with a null input count as absent, so callers can use the returned entry's input without
// testing it.
const ClockInput* ClockGenerator::entryFor(uint32_t selector) const {
    for (uint32_t i = 0; inputs_ && i < count_; ++i)
        if (inputs_[i].selector == selector && inputs_[i].input) return &inputs_[i];
    return nullptr;
}

const ClockInput* ClockGenerator::entryFrom(uint32_t sourceId, uint32_t divisor) const {
    for (uint32_t i = 0; inputs_ && i < count_; ++i) {
        const ClockInput& e = inputs_[i];
        if (e.input && e.input->id() == sourceId && (divisor == 0 || e.divisor == divisor)) return &e;
    }
    return nullptr;
}

uint32_t ClockGenerator::resolve(const ClockInput*& entry, uint32_t& postDivider) {
    uint32_t selector = 0;
    if (uint32_t status = getMuxSettings(selector, postDivider)) return status;
    // The post-divider comes from a register in DividerClock and may read as 0; it is refused here
    // because getFrequency divides by it.
    if (postDivider == 0) return AF_COND_FAIL(postDivider == 0, kInternal);
    entry = entryFor(selector);
    if (!entry) return AF_NULL_FAIL("input", kNotFound);
    return kOk;
}

uint32_t ClockGenerator::getFrequency(uint32_t& hz) {
    const ClockInput* entry = nullptr;
    uint32_t postDivider = 0;
    if (uint32_t status = resolve(entry, postDivider)) return status;
    uint32_t inputHz = 0;
    if (uint32_t status = entry->input->getFrequency(inputHz)) return status;
    // A divisor of 0 in a table would divide by zero: no valid clock.
    if (entry->divisor == 0) return AF_COND_FAIL(entry->divisor == 0, kInternal);
    // An input of 24000000 Hz with multiplier 1, divisor 2 and post-divider 5 gives 2400000 Hz.
    // The arithmetic is in float, so large rates carry about 24 significant bits.
    hz = rounded(float(entry->multiplier) * float(inputHz) / (float(entry->divisor) * float(postDivider)));
    return kOk;
}

uint32_t ClockGenerator::getInput(ClockSource*& input) {
    const ClockInput* entry = nullptr;
    uint32_t postDivider = 0;
    if (uint32_t status = resolve(entry, postDivider)) return status;
    input = entry->input;
    return kOk;
}

// Touches only the bits in mask, then polls until the generator's pending bit reads 0. Callers can
// therefore issue the next change as soon as this returns kOk.
uint32_t ClockGenerator::writeAndSettle(uint32_t mask, uint32_t value) {
    if (uint32_t status = regs_.changeBits(offset_, mask, value)) return AF_COND_FAIL(changeBits, status);
    if (uint32_t status = regs_.pollForValue(offset_, fields().pendingMask, 0)) return AF_COND_FAIL(pending, status);
    return kOk;
}

uint32_t ClockGenerator::getMuxSettings(uint32_t& selector, uint32_t& postDivider) {
    uint32_t word = 0;
    if (uint32_t status = regs_.read(offset_, word)) return status;
    selector = fieldValue(word, fields().selectMask);
    // A plain generator has no divider of its own, so it reports 1, and setMuxSettings accepts
    // nothing else.
    postDivider = 1;
    return kOk;
}

uint32_t ClockGenerator::setMuxSettings(uint32_t selector, uint32_t postDivider) {
    if (postDivider != 1) return AF_COND_FAIL(!(inPostDiv != 1), kUnsupported);
    return writeAndSettle(fields().selectMask, fieldInsert(selector, fields().selectMask));
}

uint32_t ClockGenerator::setEnable(bool on) {
    uint32_t mask = fields().enableMask;
    return writeAndSettle(mask, on ? mask : 0);
}

uint32_t MuxClock::findInput(const Config* config, const ClockInput*& entry) {
    if (!config || !config->source || config->wantedHz == 0) return AF_COND_FAIL(config, kBadArgument);
    uint32_t sourceHz = 0;
    if (uint32_t status = config->source->getFrequency(sourceHz)) return status;
    if (config->wantedHz > sourceHz) return AF_COND_FAIL(wanted > source, kBadArgument);
    float ratio = float(sourceHz) / float(config->wantedHz);
    for (uint32_t i = 0; inputs_ && i < count_; ++i) {
        const ClockInput& e = inputs_[i];
        // Compares divisors instead of rates, after rounding. From 24 MHz, a wanted 12 MHz gives
        // ratio 2 and matches multiplier 1, divisor 2. A wanted 11 MHz gives 2.18, which rounds to
        // the same entry, so the clock then runs at 12 MHz.
        if (e.input && e.input->id() == config->source->id() && e.divisor == rounded(ratio * float(e.multiplier))) {
            entry = &e;
            return kOk;
        }
    }
    return AF_NULL_FAIL("input", kNotFound);
}

bool MuxClock::isValidConfig(const Config* config) {
    const ClockInput* entry = nullptr;
    return config && config->source && findInput(config, entry) == kOk;
}

uint32_t MuxClock::configure(const Config* config) {
    const ClockInput* input = nullptr;
    if (uint32_t status = findInput(config, input)) return AF_COND_FAIL(_findMuxInputForConfig(config, input), status);
    if (uint32_t status = setMuxSettings(input->selector, 1))
        return AF_COND_FAIL(_setMuxSettings(input->val, 1), status);
    // The sense is inverted: the register bit turns automatic gating off, so a non-zero acg clears
    // it.
    if (uint32_t status = setAutoDisable(!config->acg)) return AF_COND_FAIL(_setAutoDisable(!config->ACG), status);
    return kOk;
}

uint32_t MuxClock::setAutoDisable(bool on) { return writeAndSettle(1u << 12, on ? 1u << 12 : 0); }

// Takes the first entry fed by the input, ignoring its divisor; when a table lists one input
// twice, the earlier entry wins.
uint32_t InputSelectClock::findInput(const Config* config, const ClockInput*& entry) {
    if (!config || !config->input) return AF_COND_FAIL(config, kBadArgument);
    entry = entryFrom(config->input->id(), 0);
    return entry ? kOk : AF_NULL_FAIL("input", kNotFound);
}

bool InputSelectClock::isValidConfig(const Config* config) {
    const ClockInput* entry = nullptr;
    return config && config->input && findInput(config, entry) == kOk;
}

uint32_t InputSelectClock::configure(const Config* config) {
    const ClockInput* input = nullptr;
    if (uint32_t status = findInput(config, input)) return AF_COND_FAIL(_findMuxInputForConfig(config, input), status);
    if (uint32_t status = setMuxSettings(input->selector, 1))
        return AF_COND_FAIL(_setMuxSettings(input->val, 1), status);
    return kOk;
}

// Rounds to the nearest divider instead of demanding an exact rate. With a 24 MHz input,
// multiplier 1 and divisor 1, a wanted 5 MHz gives 4.8, so divider 5 and a real output of 4.8 MHz.
uint32_t DividerClock::dividerFor(const Config* config, uint32_t& divider) {
    if (!config || config->wantedHz == 0) return AF_COND_FAIL(wanted == 0, kBadArgument);
    if (!inputs_ || count_ == 0 || !inputs_[0].input || inputs_[0].divisor == 0)
        return AF_NULL_FAIL("input", kNoDevice);
    const ClockInput& in = inputs_[0];
    uint32_t inputHz = 0;
    if (uint32_t status = in.input->getFrequency(inputHz)) return status;
    if (config->wantedHz > inputHz) return AF_COND_FAIL(wanted > input, kUnsupported);
    float m = float(inputHz) * float(in.multiplier) / float(in.divisor);
    // Keeps the quotient below at one half or more, so the rounded divider is never 0, a value
    // that resolve would refuse.
    if (config->wantedHz > rounded(m)) return AF_COND_FAIL(wanted > m, kUnsupported);
    divider = rounded(m / float(config->wantedHz));
    if (divider > kMaxDivider) return AF_COND_FAIL(divider > kMaxDivider, kUnsupported);
    return kOk;
}

uint32_t DividerClock::configure(const Config* config) {
    uint32_t dividerVal = 0;
    if (uint32_t status = dividerFor(config, dividerVal))
        return AF_COND_FAIL(_getDividerFromConfig(config, dividerVal), status);
    if (uint32_t status = setMuxSettings(0, dividerVal)) return AF_COND_FAIL(_setMuxSettings(0, dividerVal), status);
    return kOk;
}

uint32_t DividerClock::getMuxSettings(uint32_t& selector, uint32_t& postDivider) {
    uint32_t word = 0;
    if (uint32_t status = regs_.read(offset_, word)) return status;
    // There is no selector field to read, so the single table entry must carry selector 0 for
    // frequency and input queries to find it.
    selector = 0;
    postDivider = word & kMaxDivider;
    return kOk;
}

uint32_t DividerClock::setMuxSettings(uint32_t, uint32_t postDivider) {
    return writeAndSettle(kMaxDivider, postDivider & kMaxDivider);
}

}  // namespace af
