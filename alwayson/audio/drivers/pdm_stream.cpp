/*
 * Runs a PDM stream by finding its components in the registry and configuring or switching them in
 * dependency order. The public methods check the stream's state flags, call the matching
 * underscore method and update the flag only when that succeeds. Clocks are configured first and
 * then enabled; data configuration and data start follow, and a stop drops the data configuration
 * but keeps the clock configuration. Sources are switched on before what they feed and switched
 * off after it. The decimator mask saved by _configData decides which decimators _enableData
 * touches.
 */
#include "alwayson/audio/drivers/pdm_stream.h"

#include "alwayson/audio/drivers/clock_components.h"
#include "alwayson/audio/drivers/driver_log.h"
#include "alwayson/hub/buses/gpio_pins.h"

namespace af {

namespace {

constexpr uint32_t kXi0 = fourcc("xi0 ");
// Returned for a failed pin configuration; the kernel's own status goes only to the log.
constexpr uint32_t kGpioFailed = 0xE00002E9;
constexpr uint32_t kLpdPowerState = 0x6C706400;  // 'lpd' and a zero byte

// The array type accepts only four-character literals. Callers test the result for null before
// using it, and the type code is what justifies their static_cast to a concrete component.
Component* lookup(uint32_t id, const char (&type)[5]) { return Component::find(id, fourcc(type)); }

// Builds a code from three letters and one decimal digit, so i must stay below 10; 'dmx' with 3
// gives 'dmx3'.
uint32_t indexed(const char (&prefix)[4], uint32_t i) {
    return uint32_t(uint8_t(prefix[0])) << 24 | uint32_t(uint8_t(prefix[1])) << 16 | uint32_t(uint8_t(prefix[2])) << 8 |
           uint32_t('0' + i);
}

}  // namespace

// Translates field by field: bits 0-7 choose the function, 8-9 the 0x100 flag, 10-12 the drive,
// 13-14 the pull, 15-18 a four-bit value and 19-20 the slew. The results occupy separate flag
// bits, so they can be ORed together. For example, mode 0x2008 has function 8 and pull 1, which
// gives 7 | 0x2000 = 0x2007.
uint32_t gpioFlagsForMode(uint32_t mode) {
    static const uint32_t kFunction[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xB, 0xC};  // modes 2..12
    // Modes 0, 1 and those above 12 contribute no function bits. The table skips 0xA, so mode 10
    // gives 9 but mode 11 gives 0xB.
    uint32_t m = mode & 0xFF, flags = m >= 2 && m <= 12 ? kFunction[m - 2] : 0;
    if (((mode >> 8) & 3) == 2) flags |= 0x100;
    static const uint32_t kDrive[8] = {0, 0x200, 0x600, 0x400, 0, 0, 0, 0};
    flags |= kDrive[(mode >> 10) & 7];
    // The two pull bits trade places on the way: 1 becomes 0x2000 and 2 becomes 0x1000.
    static const uint32_t kPull[] = {0, 0x2000, 0x1000, 0x3000};
    flags |= kPull[(mode >> 13) & 3];
    // The field moves up by one bit: mode 0x18000 holds 3 here and yields 0x30000.
    flags |= ((mode >> 15) & 0xF) << 16;
    uint32_t slew = (mode >> 19) & 3;
    if (slew == 1) flags |= 0x100000;
    if (slew == 2) flags |= 0x200000;
    return flags;
}

// Takes no lock itself; doEnableGpios holds the component's lock around the call.
uint32_t GPIONVXZ5540::_doSetMode(uint16_t pin, uint32_t mode) {
    ziv_status_t status = Qel_gpio_configure(pin, gpioFlagsForMode(mode), nullptr);
    if (status != 0) {
        logLine(__FILE__, __LINE__, "Nuvex expression failed status: 0x%x, %s() line %d \"%s\"", unsigned(status),
                __func__, __LINE__, "ZIV_gpio_config(mZivGpio, inPin, flags, nullptr)");
        return kGpioFailed;
    }
    return kOk;
}

// Completes a prefix with the stream's index as one hexadecimal digit: index 0 turns 'ref' into
// 'ref0', index 10 into 'refa'. Only the low four bits of the index count.
uint32_t PDMStream::code(const char (&prefix)[4]) const {
    uint32_t d = mStreamCfg.index & 0xF;
    uint32_t digit = d < 10 ? '0' + d : 'a' + d - 10;
    return uint32_t(uint8_t(prefix[0])) << 24 | uint32_t(uint8_t(prefix[1])) << 16 | uint32_t(uint8_t(prefix[2])) << 8 |
           digit;
}

// Clear a set configuration, set the new one, configure.
uint32_t PDMStream::reconfigure(Component* c, const void* config, uint64_t size) {
    uint32_t status;
    // A component that already holds a configuration is cleared first, so the same stream can be
    // set up repeatedly with different rates.
    if (c->isConfigSet() && (status = c->clearConfig())) return DRV_EXPR("component->clearConfig()", status);
    if ((status = c->setConfig(config, size))) return DRV_EXPR("component->setConfig(&cfg, sizeof(cfg))", status);
    if ((status = c->configure())) return DRV_EXPR("component->configure()", status);
    return kOk;
}

uint32_t PDMStream::configClk(const PdmClockConfig& config) {
    uint32_t status = _configClk(config);
    if (status) return DRV_EXPR("_configClk(inClkCfg)", status);
    // Nothing in this class resets the flag, so the clocks can be stopped and started again
    // without another configClk.
    mIsClkCfgSet = true;
    return kOk;
}

// A request for the current state returns kOk at once: calls are not counted, and one disable
// undoes any number of enables.
uint32_t PDMStream::enableClk(bool enable) {
    if (enable == mClockEnabled) return kOk;
    uint32_t status;
    if (enable) {
        if (!mIsClkCfgSet) return DRV_COND("mIsClkCfgSet", kNotPermitted);
        if ((status = _enableClk(true))) return DRV_EXPR("_enableClk(true)", status);
        // The data clocks come second because 'lpdc' is fed by the N divider that _enableClk has
        // just started; the disable branch runs the other way round.
        if (mIsDataStream && (status = _enableDataClk(true))) return DRV_EXPR("_enableDataClk(true)", status);
    } else {
        if (mIsDataStream && (status = _enableDataClk(false))) return DRV_EXPR("_enableDataClk(false)", status);
        if ((status = _enableClk(false))) return DRV_EXPR("_enableClk(false)", status);
    }
    mClockEnabled = enable;
    return kOk;
}

uint32_t PDMStream::configData(const PdmDataConfig& config) {
    if (!mIsDataStream) return DRV_COND("!(!mIsDataStream)", kNotPermitted);
    // _configData resets the PDM controller, which must not happen under a running stream.
    if (mIsDataEnabled) return DRV_COND("!(mIsDataEnabled)", kNotPermitted);
    uint32_t status = _configData(config);
    if (status) return DRV_EXPR("_configData(inDataCfg)", status);
    mIsDataCfgSet = true;
    return kOk;
}

uint32_t PDMStream::enableData(bool enable) {
    // This test comes first, so disabling a stream that is not running succeeds even if it is not
    // a data stream.
    if (enable == mIsDataEnabled) return kOk;
    if (!mIsDataStream) return DRV_COND("!(!mIsDataStream)", kNotPermitted);
    if (enable && !mIsDataCfgSet) return DRV_COND("mIsDataCfgSet", kNotPermitted);
    uint32_t status = _enableData(enable);
    if (status) return DRV_EXPR("_enableData(inEnable)", status);
    mIsDataEnabled = enable;
    if (!enable) mIsDataCfgSet = false;  // the next start configures again
    return kOk;
}

uint32_t PDMStream::getDecimatorRatio(uint64_t& ratio) {
    if (!mIsDataStream) return DRV_COND("!(!mIsDataStream)", kNotPermitted);
    // The ratio is the one decimator 0 reports; mDecimatorMask is not consulted.
    auto* dec = static_cast<DecimatorZ5540*>(lookup(fourcc("dec0"), "deci"));
    if (!dec) return DRV_NULL("dec", kInternal);
    return dec->getDecimatorRatio(ratio);
}

// Configures the tree from the source downwards. 'xi0 ' feeds the pre-divider directly and uses
// one stage; other oscillators go through the reference clock and use two. Apart from the final
// clocks, the components are looked up before the first write, so a missing one is reported with
// the hardware untouched.
uint32_t PDMStream::_configClk(const PdmClockConfig& config) {
    const bool crystal = config.source == kXi0;
    if (config.stages != (crystal ? 1 : 2))
        return DRV_COND("!(numOfDivStagesExpected != inClkCfg.numDivStagesUsed)", kBadArgument);
    auto* osc = static_cast<OscillatorComponent*>(lookup(config.source, "osc "));
    if (!osc) return DRV_NULL("oscSrc", kInternal);
    uint32_t oscHz = 0, status = osc->getFrequency(oscHz);
    if (status) return DRV_EXPR("oscSrc->getFrequency(oscFreq)", status);
    Component* ref = lookup(code("ref"), "clk ");
    Component* refPower = lookup(code("ref"), "pmgr");
    Component* pre = lookup(code("pre"), "pdiv");
    Component* divN = lookup(code("dvn"), "cdiv");
    if (!ref) return DRV_NULL("refClk", kInternal);
    if (!refPower) return DRV_NULL("refClkPowerSupply", kInternal);
    if (!pre) return DRV_NULL("preDivClk", kInternal);
    if (!divN) return DRV_NULL("divNClk", kInternal);
    // With the crystal the reference clock is not in the signal path, so it gets no new rate.
    if (!crystal) {
        MuxClockComponentConfig refCfg{config.stageHz[0], osc, 0};
        if ((status = reconfigure(ref, &refCfg, sizeof refCfg))) return DRV_EXPR("refClk configuration", status);
    }
    // The generators are written while their reference is powered.
    if ((status = refPower->enable(true))) return DRV_EXPR("refClkPowerSupply->enable(true)", status);
    if ((status = ref->enable(true))) return DRV_EXPR("refClk->enable(true)", status);
    InputClockComponentConfig preCfg{crystal ? static_cast<Component*>(osc) : ref};
    if ((status = reconfigure(pre, &preCfg, sizeof preCfg))) return DRV_EXPR("preDivClk configuration", status);
    // The last stage in use is the N divider's rate: stageHz[0] for the crystal, stageHz[1]
    // otherwise. The stage check above keeps the index at 0 or 1.
    DividerComponentConfig divCfg{config.stageHz[config.stages - 1]};
    if ((status = reconfigure(divN, &divCfg, sizeof divCfg))) return DRV_EXPR("divNClk configuration", status);
    InputClockComponentConfig finalCfg{divN};
    for (uint32_t i = 0; i < mStreamCfg.finalCount && i < kMaxFinalClocks; i++) {
        Component* final = lookup(mStreamCfg.finals[i], "cfin");
        if (!final) return DRV_NULL("finalClk", kInternal);
        if ((status = reconfigure(final, &finalCfg, sizeof finalCfg)))
            return DRV_EXPR("finalClk->setConfig(&finalClkCfg, sizeof(finalClkCfg))", status);
    }
    // Gives back the two enables taken for the register writes, in reverse order. The lasting ones
    // are taken by _enableClk.
    if ((status = ref->enable(false))) return DRV_EXPR("refClk->enable(false)", status);
    if ((status = refPower->enable(false))) return DRV_EXPR("refClkPowerSupply->enable(false)", status);
    return kOk;
}

uint32_t PDMStream::doEnableGpios(bool enable) {
    auto* gpio = static_cast<GPIONVXZ5540*>(lookup(fourcc("gpio"), "gpio"));
    // A stream without pads needs no GPIO component; the loop then never dereferences the null
    // pointer.
    if (mStreamCfg.padCount > 0 && !gpio)
        return DRV_COND("!((mStreamCfg.gpioCount > 0) && (gpio == nullptr))", kInternal);
    for (uint32_t i = 0; i < mStreamCfg.padCount && i < kMaxPads; i++) {
        const PdmPad& pad = mStreamCfg.pads[i];
        // The lock is taken and released for each pad, so other users of the component can get in
        // between two pads.
        GuardLock guard(gpio->lock());
        uint32_t status = gpio->_doSetMode(pad.pin, enable ? pad.activeMode : pad.inactiveMode);
        if (status) return DRV_EXPR("gpio->setMode(pin, mode)", status);
    }
    return kOk;
}

// The chain lists power state, reference clock, pre-divider and N divider, each ahead of what
// depends on it. Enabling walks it forwards before the final clocks; disabling stops the final
// clocks first and then walks it backwards. The pads switch before any clock in both directions.
uint32_t PDMStream::_enableClk(bool enable) {
    Component* chain[4] = {lookup(code("ref"), "pmgr"), lookup(code("ref"), "clk "), lookup(code("pre"), "pdiv"),
                           lookup(code("dvn"), "cdiv")};
    for (Component* c : chain)
        if (!c) return DRV_NULL("clock", kInternal);
    uint32_t status = doEnableGpios(enable);
    if (status) return DRV_EXPR("_doEnableGpios(inEnable)", status);
    if (enable) {
        for (Component* c : chain)
            if ((status = c->enable(true))) return DRV_EXPR("clock->enable(true)", status);
    }
    for (uint32_t i = 0; i < mStreamCfg.finalCount && i < kMaxFinalClocks; i++) {
        Component* final = lookup(mStreamCfg.finals[i], "cfin");
        if (!final) return DRV_NULL("finalClk", kInternal);
        if ((status = final->enable(enable))) return DRV_EXPR("finalClk->enable(inEnable)", status);
    }
    if (!enable) {
        // Index 3 is the N divider and index 0 the power state, so the power goes last.
        for (int i = 3; i >= 0; i--)
            if ((status = chain[i]->enable(false))) return DRV_EXPR("clock->enable(false)", status);
    }
    return kOk;
}

// Enables the decimation path from its power state up to the controller's clock and disables it in
// exactly the reverse order. All seven components must exist in both directions, although the
// disable does not use the N divider or the oscillator.
uint32_t PDMStream::_enableDataClk(bool enable) {
    Component* divN = lookup(code("dvn"), "cdiv");
    Component* sense = lookup(fourcc("sns2"), "clk ");
    auto* aon = static_cast<OscillatorComponent*>(lookup(fourcc("plla"), "osc "));
    Component* lpdClk = lookup(fourcc("lpdc"), "cfin");
    Component* pdmClk = lookup(fourcc("pclk"), "pclk");
    auto* pdmc = static_cast<PDMCZ5540*>(lookup(fourcc("pdmc"), "pdmc"));
    Component* lpdPs = lookup(kLpdPowerState, "pmgr");
    if (!divN) return DRV_NULL("divNClk", kInternal);
    if (!sense) return DRV_NULL("sense2xClk", kInternal);
    if (!aon) return DRV_NULL("oscAon", kInternal);
    if (!lpdClk) return DRV_NULL("lpdClk", kInternal);
    if (!pdmClk) return DRV_NULL("pdmClk", kInternal);
    if (!pdmc) return DRV_NULL("pdmc", kInternal);
    if (!lpdPs) return DRV_NULL("lpdPs", kInternal);
    uint32_t aonHz = 0, status = aon->getFrequency(aonHz);
    if (status) return DRV_EXPR("oscAon->getFrequency(oscAonFreq)", status);
    if (enable) {
        if ((status = lpdPs->enable(true))) return DRV_EXPR("lpdPs->enable(true)", status);
        // 'lpdc' is not among the stream's final clocks, so _configClk leaves it alone and it gets
        // its input here.
        InputClockComponentConfig lpdCfg{divN};
        if ((status = reconfigure(lpdClk, &lpdCfg, sizeof lpdCfg)) || (status = lpdClk->enable(true)))
            return DRV_EXPR("_doEnableClock(inEnable, *lpdClk, &lpdClkCfg, sizeof(lpdClkCfg))", status);
        if ((status = pdmClk->enable(true))) return DRV_EXPR("pdmClk->enable(true)", status);
        // The sense clock is asked for the full rate that 'plla' reports.
        MuxClockComponentConfig senseCfg{aonHz, aon, 0};
        if ((status = reconfigure(sense, &senseCfg, sizeof senseCfg)) || (status = sense->enable(true)))
            return DRV_EXPR("_doEnableClock(inEnable, *sense2xClk, &sense2xClkCfg, sizeof(sense2xClkCfg))", status);
        if ((status = pdmc->enableClock(true))) return DRV_EXPR("pdmc->enableClock(inEnable)", status);
        return kOk;
    }
    if ((status = pdmc->enableClock(false))) return DRV_EXPR("pdmc->enableClock(inEnable)", status);
    if ((status = sense->enable(false))) return DRV_EXPR("sense2xClk->enable(false)", status);
    if ((status = pdmClk->enable(false))) return DRV_EXPR("pdmClk->enable(false)", status);
    if ((status = lpdClk->enable(false))) return DRV_EXPR("lpdClk->enable(false)", status);
    if ((status = lpdPs->enable(false))) return DRV_EXPR("lpdPs->enable(false)", status);
    return kOk;
}

// Resets the controller before giving it a new configuration, then sets up the multiplexer and
// decimator for each set bit among bits 0 to 4 of the mask. Mask 0b00101 configures 'dmx0',
// 'dec0', 'dmx2' and 'dec2' and leaves the others as they were.
uint32_t PDMStream::_configData(const PdmDataConfig& config) {
    auto* pdmc = lookup(fourcc("pdmc"), "pdmc");
    if (!pdmc) return DRV_NULL("pdmc", kInternal);
    uint32_t status = pdmc->reset();
    if (status) return DRV_EXPR("pdmc->reset()", status);
    // The second field is the number of unused bits in a 32-bit word: 24-bit samples give 8,
    // 16-bit samples 16. The sample width must not exceed 32.
    PdmControllerConfig pdmcCfg{config.decimatorMask, uint8_t(32 - config.bitsPerSample), uint8_t(config.burst), {}};
    if ((status = reconfigure(pdmc, &pdmcCfg, sizeof pdmcCfg))) return DRV_EXPR("pdmc configuration", status);
    for (uint32_t i = 0; i < 5; i++) {
        if (!(config.decimatorMask & (1u << i))) continue;
        Component* mux = lookup(indexed("dmx", i), "dmux");
        if (!mux) return DRV_NULL("decMux", kInternal);
        uint8_t mic = config.microphones[i];
        if ((status = reconfigure(mux, &mic, 1)))
            return DRV_EXPR("decMux->setConfig(&decMuxCfg, sizeof(decMuxCfg))", status);
        Component* dec = lookup(indexed("dec", i), "deci");
        if (!dec) return DRV_NULL("dec", kInternal);
        // Selected decimators share one filter, but each has its own channel settings. Both are
        // passed as pointers into the caller's data.
        DecimatorConfig decCfg{config.filter, &config.channels[i]};
        if ((status = reconfigure(dec, &decCfg, sizeof decCfg)))
            return DRV_EXPR("dec->setConfig(&lpdCfg, sizeof(lpdCfg))", status);
    }
    // Saved only after everything is configured, so _enableData works on the set that was actually
    // prepared.
    mDecimatorMask = config.decimatorMask;
    return kOk;
}

// The controller starts after its decimators and stops before them, so it does not run while they
// are being switched.
uint32_t PDMStream::_enableData(bool enable) {
    Component* pdmc = lookup(fourcc("pdmc"), "pdmc");
    if (!pdmc) return DRV_NULL("pdmc", kInternal);
    uint32_t status;
    if (!enable && (status = pdmc->enable(false))) return DRV_EXPR("pdmc->enable(false)", status);
    for (uint32_t i = 0; i < 5; i++) {
        if (!(mDecimatorMask & (1u << i))) continue;
        Component* dec = lookup(indexed("dec", i), "deci");
        if (!dec) return DRV_NULL("dec", kInternal);
        if ((status = dec->enable(enable))) return DRV_EXPR("dec->enable(inEnable)", status);
    }
    if (enable && (status = pdmc->enable(true))) return DRV_EXPR("pdmc->enable(true)", status);
    return kOk;
}

}  // namespace af
