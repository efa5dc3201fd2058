/*
 * Moves audio between the DSP and its serial and PDM ports by programming frame sources, enable
 * bits, FIFOs and interrupts. UlkaConnect guards the order: power first, then configure, then
 * enable and prime, with power and enable counted so that hardware is touched only on a real
 * change. UlkaIrqConnect adds underflow and overflow handling that mutes a kind arriving too fast,
 * and the MCA and PDM classes supply the register layouts. UlkaCompositeConnectZ5540 has the same
 * interface but passes each operation on to its groups of connects, stopping at the first failure.
 */
#include "alwayson/audio/drivers/ulka_connects.h"

#include "alwayson/audio/drivers/driver_log.h"
#include "alwayson/audio/drivers/power_domain.h"

namespace af {

using Regs = UlkaConnectRegisters;

UlkaConnect::UlkaConnect(uint32_t id, uint32_t type, ZIVMutex* lock, void* config, uint64_t size)
    : Component(id, type, lock, config, size) {}

// The count decides whether setPower runs; the lambda only carries `this` through a plain function
// pointer. mPowered follows when a change is reported, so a call that merely adds or drops a user
// leaves it alone, and a failure leaves it too.
uint32_t UlkaConnect::powerEnable(bool on) {
    GuardLock guard(lock());
    bool changed = false;
    uint32_t status = mPowerCount.modify(
        on, [](void* self, bool e) { return static_cast<UlkaConnect*>(self)->setPower(e); }, this, &changed);
    if (status) return status;
    if (changed) mPowered = on;
    return kOk;
}

// Refused until a configure has succeeded, because connectEnable works from the stored
// configuration. `changed` is passed back to the caller as well as used here, and mConnectEnabled
// moves only with it.
uint32_t UlkaConnect::_performEnable(bool on, bool* changed) {
    if (!mConfigured) return DRV_FAILED(kUnsupported);
    uint32_t status = mEnableCount.modify(
        on, [](void* self, bool e) { return static_cast<UlkaConnect*>(self)->connectEnable(e); }, this, changed);
    if (status) return status;
    if (*changed) mConnectEnabled = on;
    return kOk;
}

// Power comes first because connectConfigure writes registers. mConfigured is set only after those
// writes succeed, and it is what opens the way for enable and primeFIFO.
uint32_t UlkaConnect::_performConfigure() {
    if (!mPowered) return DRV_COND("!(isPowered() == false)", kNoPower);
    if (uint32_t status = connectConfigure()) return status;
    mConfigured = true;
    return kOk;
}

// The public entry takes the lock and checks the state; primeFifo, with the small letters, is the
// hook each class fills in. A composite's hook calls this method on its connects while holding its
// own lock, so a lock shared between them must allow the same thread in twice.
uint32_t UlkaConnect::primeFIFO() {
    GuardLock guard(lock());
    if (!mPowered) return DRV_COND("!(isPowered() == false)", kNoPower);
    if (!mConfigured) return DRV_COND("!(isConfigured() == false)", kNoPower);
    return primeFifo();
}

// `second` is a register block whose meaning the derived class chooses. An `irq` of 0 means the
// connect has no interrupt line: no callback is registered and no handler is switched, though the
// mask bits are still written.
UlkaIrqConnect::UlkaIrqConnect(uint32_t id, uint32_t type, const UlkaConnectInfo& info, RegisterBlock& misc,
                               RegisterBlock& second, uint32_t irq, ZIVMutex* lock, void* config, uint64_t size)
    : UlkaConnect(id, type, lock, config, size),
      mInfo(info),
      mMisc(misc),
      mSecond(second),
      mInterrupts(irq),
      mHasInterrupts(irq != 0) {}

uint32_t UlkaIrqConnect::_performInit() {
    if (!mHasInterrupts) return kOk;
    return mInterrupts.registerCallback(this);
}

// The register holds enable bits, so masking clears them and unmasking sets them. Only the bits
// for `vector` change, which leaves the other kind as it was.
uint32_t UlkaIrqConnect::maskInterrupt(uint32_t vector, bool mask) {
    const uint32_t bits = irqBits(vector);
    if (uint32_t status = mMisc.changeBits(irqEnableRegister(), bits, mask ? 0 : bits))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(FIFO_IRQ_EN_OFFSET(mConnectInfo.mIndex), bits, val)",
                        status);
    return kOk;
}

// Acknowledges by writing ones to the status bits of the kinds named, through the same irqBits
// mapping used for reading and masking.
uint32_t UlkaIrqConnect::clearInterrupt(uint32_t vector) {
    const uint32_t bits = irqBits(vector);
    if (uint32_t status = mMisc.changeBits(irqStatusRegister(), bits, bits))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(FIFO_IRQ_STS_OFFSET(mConnectInfo.mIndex), bits, bits)",
                        status);
    return kOk;
}

uint32_t UlkaIrqConnect::readInterrupt(uint32_t& vector) {
    uint32_t reg = 0;
    if (uint32_t status = mMisc.read(irqStatusRegister(), reg)) return status;
    // Translates hardware bits back to the kUnderflow and kOverflow flags, because their positions
    // differ between classes and directions. `vector` is written only after a successful read.
    vector = (reg & irqBits(kUnderflow) ? kUnderflow : 0) | (reg & irqBits(kOverflow) ? kOverflow : 0);
    return kOk;
}

// Marks the start of a new storm window. The running counts are never reset; the handler looks at
// how far they have moved since this point.
void UlkaIrqConnect::snapshot() {
    mSnapshot[0] = mCounts[0];
    mSnapshot[1] = mCounts[1];
    mSnapshotUs = mNow ? mNow() : 0;
}

// Four interrupts of a kind within 50 ms of the snapshot silence that kind
// until the connect is started again; spread wider, they move the snapshot.
Component* UlkaIrqConnect::handleInterrupt(uint64_t) {
    uint32_t vector = 0;
    // A failed read or an empty status is not counted, so such a call cannot push a kind towards
    // being muted.
    if (readInterrupt(vector) != kOk || vector == 0) return this;
    mCounts[0] += vector & kUnderflow ? 1 : 0;
    mCounts[1] += vector & kOverflow ? 1 : 0;
    // Acknowledged before the storm check, so the status is cleared on each path below, including
    // the one that mutes the kind.
    clearInterrupt(vector);
    const uint32_t kinds = (mCounts[0] - mSnapshot[0] >= kStormEvents ? kUnderflow : 0) |
                           (mCounts[1] - mSnapshot[1] >= kStormEvents ? kOverflow : 0);
    if (!kinds) return this;
    const uint64_t now = mNow ? mNow() : 0;
    // With counts at 10 and a snapshot at 6, the difference of 4 reaches the limit. After 20 ms
    // the kind is masked; after 80 ms the snapshot moves to 10 and counting starts afresh. If no
    // clock is ever set, both times are 0, the window never runs out and the fourth event mutes.
    if (now - mSnapshotUs > kStormWindowUs) snapshot();
    else maskInterrupt(kinds, true);
    return this;
}

// Sets the handler before touching the mask, so when starting, the handler is ready before the
// port may raise anything. Restarting also unmasks a kind that handleInterrupt had muted.
uint32_t UlkaIrqConnect::startInterrupts(bool on) {
    if (mHasInterrupts)
        if (uint32_t status = mInterrupts.setEnable(on))
            return DRV_EXPR("mInterruptEventHandler->setEnable(inEnable)", status);
    return maskInterrupt(kUnderflow | kOverflow, !on);
}

// Raises the bit, holds it for the required time and drops it again. Clear and reset bits must not
// stay set, so a caller gets kOk only when both writes succeeded.
uint32_t UlkaIrqConnect::pulse(RegisterBlock& regs, uint32_t offset, uint32_t bit) {
    if (uint32_t status = regs.changeBits(offset, bit, bit)) return status;
    sleepNoNap(Regs::kClearPulseUs);
    return regs.changeBits(offset, bit, 0);
}

// The base's second block is the DSP space here, since primeFifo writes to the FIFO ports in it;
// the control block is kept separately as mGregs for the clear pulse.
UlkaMCAConnectZ5540::UlkaMCAConnectZ5540(uint32_t id, const UlkaConnectInfo& info, RegisterBlock& misc,
                                         RegisterBlock& space, RegisterBlock& gregs, uint32_t irq, ZIVMutex* lock)
    : UlkaIrqConnect(id, fourcc("lmca"), info, misc, space, irq, lock, &mConfig, sizeof mConfig), mGregs(gregs) {}

// Bit positions depend on direction: both kinds together give 0xC when receiving and 0x3 when
// transmitting.
uint32_t UlkaMCAConnectZ5540::irqBits(uint32_t vector) const {
    const uint32_t under = receiving() ? 1u << 3 : 1u << 1, over = receiving() ? 1u << 2 : 1u << 0;
    return (vector & kUnderflow ? under : 0) | (vector & kOverflow ? over : 0);
}

// Picks which source feeds the chosen frame generator. Type 1 counts from the start of the list,
// type 0 skips groups 0 and 2: with sizes 4 and 3 and index 1, type 1 writes 1 and type 0 writes
// 8. A connect has to be one-directional, because the other methods know only receiving or not.
uint32_t UlkaMCAConnectZ5540::connectConfigure() {
    if (mInfo.direction == kIODirectionInOut)
        return DRV_COND("!(mConnectInfo.mDirection == kIODirectionInOut)", kBadArgument);
    uint32_t value = 0;
    if (mConfig.sourceType == 1) value = mInfo.index;
    else if (mConfig.sourceType == 0) value = mInfo.index + mInfo.groups[0] + mInfo.groups[2];
    else logLine(__FILE__, __LINE__, "Invalid Argument");
    if (uint32_t status = mMisc.write(Regs::kFrameGenMux + 4 * mConfig.frameGenNum, value))
        return DRV_EXPR("mBusHandle.writeReg<uint32_t>(ULKAW_MISC_BLK_FRAMEGEN_MUX_OFFSET(frameGenNum), val)", status);
    return kOk;
}

uint32_t UlkaMCAConnectZ5540::connectEnable(bool on) {
    if (uint32_t status = startInterrupts(on)) return status;
    // One bit per connect, receivers in the low half and transmitters in the high half: index 3 is
    // bit 3 or bit 19. The same position is used in the enable, clear and reset registers.
    const uint32_t b = receiving() ? mInfo.index : mInfo.index + 16;
    if (uint32_t status = mMisc.changeBits(Regs::kMcaCsr, 1u << b, (on ? 1u : 0u) << b))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(ULKAW_MISC_BLK_MCACSR_OFFSET, maskEn, valEn)", status);
    if (on) {
        // Takes the snapshot at the start, so interrupts counted in an earlier run do not weigh
        // against this one.
        snapshot();
        return kOk;
    }
    // Stopping goes in order: the port is already disabled, then the valid flags are cleared, the
    // port is reset, and last any underflow or overflow left pending is acknowledged so that it
    // cannot greet the next start.
    if (uint32_t status = pulse(mGregs, Regs::kSsClearValid, 1u << b))
        return DRV_EXPR("mGregHandle.changeRegBits<uint32_t>(GREGS_BLK_SS_CLRVLD_OFFSET , maskClear, valClear)",
                        status);
    if (uint32_t status = pulse(mMisc, Regs::kMcaCtl, 1u << b))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(ULKAW_MISC_BLK_MCACTL_OFFSET, maskReset, valReset)",
                        status);
    if (uint32_t status = clearInterrupt(kUnderflow | kOverflow))
        return DRV_EXPR("_clearInterrupt(kUnderFlow | kOverFlow)", status);
    return kOk;
}

// A transmit FIFO starts with one word queued.
uint32_t UlkaMCAConnectZ5540::primeFifo() {
    // Ports are 8 bytes apart and transmit ports come after the groups[0] entries: with groups[0]
    // of 4 and index 1 the word goes to kFifoPorts + 40. A receiver has nothing to queue.
    if (!receiving()) mSecond.write(Regs::kFifoPorts + 8 * (mInfo.groups[0] + mInfo.index), 0);
    return kOk;
}

// The base's second block is the control block here, where the frame-pulse and clear-valid
// registers are; MCA connects pass the DSP space in that place.
UlkaPDMConnectZ5540::UlkaPDMConnectZ5540(uint32_t id, const UlkaConnectInfo& info, RegisterBlock& misc,
                                         RegisterBlock& gregs, uint32_t irq, ZIVMutex* lock)
    : UlkaIrqConnect(id, fourcc("lpdm"), info, misc, gregs, irq, lock, &mConfig, sizeof mConfig) {}

uint32_t UlkaPDMConnectZ5540::irqBits(uint32_t vector) const {
    return (vector & kUnderflow ? 1u << 1 : 0) | (vector & kOverflow ? 1u << 0 : 0);
}

// Receive and transmit have separate register rows with one 4-byte register per index, so index 2
// sits 8 bytes past the row's start. That is why the bits from irqBits need not depend on
// direction, unlike those of the MCA connects.
uint32_t UlkaPDMConnectZ5540::irqEnableRegister() const {
    return (receiving() ? Regs::kPdmRxIrqEnable : Regs::kPdmTxIrqEnable) + 4 * mInfo.index;
}

uint32_t UlkaPDMConnectZ5540::irqStatusRegister() const {
    return (receiving() ? Regs::kPdmRxIrqStatus : Regs::kPdmTxIrqStatus) + 4 * mInfo.index;
}

// A configuration that draws on a pulse mux is valid only if a mux with that id is already
// registered, so the mux has to exist before the configuration is set.
bool UlkaPDMConnectZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(UlkaPdmConnectConfig)) return false;
    const auto* c = static_cast<const UlkaPdmConnectConfig*>(config);
    return c->sourceType != UlkaPdmConnectConfig::kPulseMux || Component::find(c->pulseMuxId, fourcc("lfmx"));
}

uint32_t UlkaPDMConnectZ5540::connectConfigure() {
    if (mInfo.direction == kIODirectionInOut)
        return DRV_COND("!(mConnectInfo.mDirection == kIODirectionInOut)", kBadArgument);
    const uint32_t* g = mInfo.groups;  // A, B, C, D
    uint32_t base = 0;
    bool known = true;
    // The mux input list is laid out group after group, and `base` is the start of the wanted
    // stretch. With groups A=4, B=2, C=3, D=1 the types 0 to 3 start at 9, 4, 10 and 12; source
    // number 1 then selects 10, 5, 11 or 13.
    switch (mConfig.sourceType) {
        case 0: base = g[0] + g[1] + g[2]; break;
        case 1: base = g[0]; break;
        case 2: base = g[0] + g[1] + g[3] + g[2]; break;
        case 3: base = g[0] + g[1] + g[3] + g[2] + 2; break;
        default: known = false; logLine(__FILE__, __LINE__, "InvalidArgument");
    }
    // kOwnIndex is a marker, not a source number: it stands for this connect's own index. For an
    // unknown type the source is ignored and 0 is written.
    const uint32_t source =
        mConfig.sourceNumber == UlkaPdmConnectConfig::kOwnIndex ? mInfo.index : mConfig.sourceNumber;
    if (uint32_t status = mMisc.write(Regs::kFrameGenMux + 4 * mConfig.frameGenNum, known ? base + source : 0))
        return DRV_EXPR("mBusHandle.writeReg<uint32_t>(ULKAW_MISC_BLK_FRAMEGEN_MUX_OFFSET(frameGenNum), val)", status);
    if (mConfig.sourceType != UlkaPdmConnectConfig::kPulseMux) return kOk;
    return configurePulseMux();
}

// Sets up the separate mux component and switches it on already at configure time;
// connectEnable(true) does not touch it, while connectEnable(false) lets it go through
// stopPulseMux. The mux must be configured before it is enabled, and the pulse and edge registers
// follow once it runs.
uint32_t UlkaPDMConnectZ5540::configurePulseMux() {
    Component* mux = nullptr;
    if (uint32_t status = Component::getComponent(mConfig.pulseMuxId, fourcc("lfmx"), &mux))
        return DRV_EXPR(
            "Component::getComponent(mCurrConnectConfig.mFrameGenPulseMuxId, ComponentType::kUlkaFrameGenMux, "
            "frameGenPulseMux)",
            status);
    const UlkaFifoMuxConfig muxConfig{uint8_t(mConfig.muxSetting), uint8_t(mConfig.pulseDivider), 0};
    if (uint32_t status = mux->setConfig(&muxConfig, sizeof muxConfig))
        return DRV_EXPR("frameGenPulseMux->setConfig(&muxConfig, sizeof(muxConfig))", status);
    if (uint32_t status = mux->configure()) return DRV_EXPR("frameGenPulseMux->configure()", status);
    if (uint32_t status = mux->enable(true)) return DRV_EXPR("frameGenPulseMux->enable(true)", status);
    // The divider is stored less one in six bits, with 0x40 set beside it: 1 gives 0x40, 8 gives
    // 0x47 and 64 gives 0x7F. A divider of 0 wraps round to 0x7F, the same as 64.
    mSecond.write(Regs::kFramePulse + 4 * mInfo.index, 0x40 | ((mConfig.pulseDivider - 1u) & 0x3F));
    // Each connect has one edge bit, placed after the groups[0] entries: groups[0] of 4 and index
    // 1 use bit 5. The mask covers that bit and bit 31, which is set in each case, so the edges of
    // the other connects are kept.
    const uint32_t s = mInfo.index + mInfo.groups[0];
    if (uint32_t status =
            mMisc.changeBits(Regs::kPdmEdge, 0x80000000u | 1u << s, 0x80000000u | uint32_t(mConfig.edge & 1) << s))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(ULKAW_MISC_BLK_PDM_EDGE_OFFSET, mask, val)", status);
    return kOk;
}

uint32_t UlkaPDMConnectZ5540::stopPulseMux() {
    Component* mux = Component::find(mConfig.pulseMuxId, fourcc("lfmx"));
    if (!mux) return DRV_NULL("frameGenPulseMux", kBadArgument);
    if (uint32_t status = mux->enable(false)) return DRV_EXPR("frameGenPulseMux->enable(false)", status);
    // The mux may still report itself enabled after this call, and then its configuration must
    // stay; it is cleared only once the mux is really off.
    if (!mux->enabled()) mux->clearConfig();
    return kOk;
}

uint32_t UlkaPDMConnectZ5540::connectEnable(bool on) {
    if (mInfo.direction == kIODirectionInOut)
        return DRV_COND("!(mConnectInfo.mDirection == kIODirectionInOut)", kBadArgument);
    if (uint32_t status = startInterrupts(on)) return status;
    // Two neighbouring indices share one enable bit: 4 and 5 both give h = 2, which is mask 0x4
    // when receiving and 0x40000 when transmitting. Changing one of the pair therefore sets the
    // bit for both.
    const uint32_t h = mInfo.index >> 1, e = on ? 1u : 0u;
    const uint32_t mask = receiving() ? 1u << h : 0x10000u << h, value = receiving() ? e << h : e << (h + 16);
    if (uint32_t status = mMisc.changeBits(Regs::kPdmCsr, mask, value))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(ULKAW_MISC_BLK_PDMCSR_OFFSET, maskEn, valEn)", status);
    if (on) {
        snapshot();
        return kOk;
    }
    // The mux is released after the port has been disabled, and the pulse register is zeroed
    // whatever the source type. Only then are the clear and reset pulses given, on the one bit
    // that both registers use for this connect.
    if (mConfig.sourceType == UlkaPdmConnectConfig::kPulseMux)
        if (uint32_t status = stopPulseMux()) return status;
    mSecond.write(Regs::kFramePulse + 4 * mInfo.index, 0);
    const uint32_t c = 1u << clearBit();
    if (uint32_t status = pulse(mSecond, Regs::kFsClearValid, c))
        return DRV_EXPR("mGregsBusHandle.changeRegBits<uint32_t>(GREGS_BLK_FS_CLRVLD_OFFSET , maskClear, valClear)",
                        status);
    if (uint32_t status = pulse(mMisc, Regs::kPdmCtl, c))
        return DRV_EXPR("mBusHandle.changeRegBits<uint32_t>(ULKAW_MISC_BLK_PDMCTL_OFFSET, maskReset, valReset)",
                        status);
    if (uint32_t status = clearInterrupt(kUnderflow | kOverflow))
        return DRV_EXPR("_clearInterrupt(kUnderFlow | kOverFlow)", status);
    return kOk;
}

// The group count is cut to kMaxGroups both for the stored configuration's size and for the loops,
// so the two always agree. The groups array is kept by pointer and has to outlive the composite.
UlkaCompositeConnectZ5540::UlkaCompositeConnectZ5540(uint32_t id, const UlkaConnectGroup* groups, uint32_t count,
                                                     Component* power, Component* clock, ZIVMutex* lock)
    : UlkaConnect(id, fourcc("lcom"), lock, &mConfig,
                  sizeof(UlkaCompositeConnectConfig) * (count > kMaxGroups ? kMaxGroups : count)),
      mGroups(groups),
      mGroupCount(count > kMaxGroups ? kMaxGroups : count),
      mPower(power),
      mClock(clock) {}

// Runs `step(connect, its configuration size)` over every connect in group
// order, stopping at the first failure.
template <typename Step>
uint32_t UlkaCompositeConnectZ5540::forEach(Step step) {
    for (uint32_t g = 0; g < mGroupCount; ++g)
        for (uint32_t i = 0; i < mGroups[g].count; ++i)
            if (uint32_t status = step(g, i, mGroups[g].connects[i])) return status;
    return kOk;
}

namespace {
// The size comes from the connect's type, because the composite configuration holds only untyped
// pointers. 0 marks a type with no known configuration, and callers treat it as a bad argument.
uint64_t connectConfigSize(const Component* c) {
    return c->type() == fourcc("lmca")   ? sizeof(UlkaMcaConnectConfig)
           : c->type() == fourcc("lpdm") ? sizeof(UlkaPdmConnectConfig)
                                         : 0;
}
}  // namespace

bool UlkaCompositeConnectZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config) {
        logLine(__FILE__, __LINE__, "inConfig(%p), compositeConfig == nullptr", config);
        return false;
    }
    if (size % sizeof(UlkaCompositeConnectConfig)) {
        logLine(__FILE__, __LINE__, "inConfigSize(%lu) (module) sizeof(UlkaCompositeConnectConfig)(%lu) != 0",
                (unsigned long)size, (unsigned long)sizeof(UlkaCompositeConnectConfig));
        return false;
    }
    // The size must fit the groups exactly: a composite of two groups takes two entries, not one
    // or three. The later loops index the entries by group number and depend on this.
    if (size / sizeof(UlkaCompositeConnectConfig) != mGroupCount) {
        logLine(__FILE__, __LINE__, "compositeCount == mUlkaCompositeConnectCount");
        return false;
    }
    // Each group names a configuration for each of its connects, no fewer:
    // the connects read them all.
    const auto* groups = static_cast<const UlkaCompositeConnectConfig*>(config);
    for (uint32_t g = 0; g < mGroupCount; ++g)
        if (!groups[g].configs || groups[g].count != mGroups[g].count) {
            logLine(__FILE__, __LINE__, "group %u names %llu configurations for %u connects", g,
                    (unsigned long long)groups[g].count, mGroups[g].count);
            return false;
        }
    return true;
}

uint32_t UlkaCompositeConnectZ5540::_performSetConfig(const void* config, uint64_t size) {
    if (!mGroups || mGroupCount == 0) return DRV_COND("!(mUlkaPeripheralConnects == nullptr)", kUnsupported);
    if (!config) return DRV_COND("!(inCompositeConfig == nullptr)", kUnsupported);
    const auto* groups = static_cast<const UlkaCompositeConnectConfig*>(config);
    // Each connect is given its own part first, and the composite's is stored only when they all
    // accepted, so a refusal leaves the composite's stored one unchanged even though earlier
    // connects may hold new ones.
    uint32_t status = forEach([&](uint32_t g, uint32_t i, UlkaConnect* c) -> uint32_t {
        const uint64_t bytes = connectConfigSize(c);
        if (bytes == 0) return DRV_COND("kStatusBadArgument", kBadArgument);
        if (uint32_t s = c->setConfig(groups[g].configs[i], bytes))
            return DRV_EXPR("connect->setConfig(config, configSize)", s);
        return kOk;
    });
    if (status) return status;
    return Component::_performSetConfig(config, size);
}

// Compares by asking each connect about its own part instead of comparing the composite's bytes,
// which hold pointers: equal settings at different addresses still match. The shape is checked
// first so that the indexing below stays within the arrays.
bool UlkaCompositeConnectZ5540::_performIsConfigMatch(const void* config, uint64_t size) {
    if (size % sizeof(UlkaCompositeConnectConfig)) {
        logLine(__FILE__, __LINE__, "inConfigSize(%lu) modulo sizeof(UlkaCompositeConnectConfig)(%lu) != 0",
                (unsigned long)size, (unsigned long)sizeof(UlkaCompositeConnectConfig));
        return false;
    }
    if (size / sizeof(UlkaCompositeConnectConfig) != mGroupCount) return false;
    const auto* groups = static_cast<const UlkaCompositeConnectConfig*>(config);
    for (uint32_t g = 0; g < mGroupCount; ++g)
        if (!groups[g].configs || groups[g].count != mGroups[g].count) return false;
    const uint32_t status = forEach([&](uint32_t g, uint32_t i, UlkaConnect* c) -> uint32_t {
        const uint64_t bytes = connectConfigSize(c);
        if (bytes == 0) return DRV_COND("kStatusBadArgument", kBadArgument);
        if (!c->isConfigMatch(groups[g].configs[i], bytes))
            return DRV_COND("connect->isConfigMatch(config, configSize)", kBadArgument);
        return kOk;
    });
    return status == kOk;
}

// Passes the clearing on to the connects. UlkaAudioControlZ5540 uses it both on reset and after a
// failed configure, when some connects may be configured and others not.
uint32_t UlkaCompositeConnectZ5540::_performClearConfig() {
    return forEach([](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->clearConfig()) return DRV_EXPR("connect->clearConfig()", s);
        return kOk;
    });
}

uint32_t UlkaCompositeConnectZ5540::_performDeConfigure() {
    return forEach([](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->deConfigure()) return DRV_EXPR("connect->deConfigure()", s);
        return kOk;
    });
}

uint32_t UlkaCompositeConnectZ5540::setPower(bool on) {
    // The shared clock and power domain is switched before the connects are told, so when
    // switching on they are up before any connect counts itself as powered. If this fails, no
    // connect is touched.
    if (uint32_t status = ulkaPowerEnable(mClock, mPower, on)) return status;
    return forEach([on](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->powerEnable(on)) return DRV_EXPR("connect->powerEnable(inEnable)", s);
        return kOk;
    });
}

// Goes through each connect's public enable, so its own use count and configured check still
// apply; the composite's count only decides whether this loop runs at all.
uint32_t UlkaCompositeConnectZ5540::connectEnable(bool on) {
    return forEach([on](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->enable(on)) return DRV_EXPR("connect->enable(inEnable)", s);
        return kOk;
    });
}

// The composite is powered by the time this runs, and setPower has powered its connects, so their
// own power checks pass. Connects configured before a failing one stay configured until the caller
// clears them.
uint32_t UlkaCompositeConnectZ5540::connectConfigure() {
    if (!mGroups || mGroupCount == 0) return DRV_COND("!(mUlkaPeripheralConnects == nullptr)", kUnsupported);
    return forEach([](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->configure()) return DRV_EXPR("connect->configure()", s);
        return kOk;
    });
}

// Each connect checks again that it is powered and configured; transmitting MCA connects then
// queue their first word, and receiving ones return kOk without a write.
uint32_t UlkaCompositeConnectZ5540::primeFifo() {
    return forEach([](uint32_t, uint32_t, UlkaConnect* c) -> uint32_t {
        if (uint32_t s = c->primeFIFO()) return DRV_EXPR("connect->primeFIFO()", s);
        return kOk;
    });
}

}  // namespace af
