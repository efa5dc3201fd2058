/*
 * Sets up and runs the two stages that carry DSP data, a FIFO and a DMA channel. The `_perform`
 * methods are overrides reached through the component base, while `powerEnable`, `flush`,
 * `getLevel` and the client methods take the component's lock themselves. A port's two directions
 * share the misc block's words at 4 x port and differ in their bits, so control and enable words
 * are changed under a mask. An interrupt is cleared, passed to the client and counted; a kind of
 * event that comes too fast is masked, and the next enable unmasks it.
 */
#include "alwayson/audio/drivers/ulka_dma.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

// The clock is configured before the power state goes on; switching off leaves the clock alone. A
// clock failure ends the call with the power state untouched, and a null handle counts as success.
uint32_t ulkaPowerEnable(Component* clock, Component* power, bool on) {
    if (on && clock) {
        if (uint32_t status = clock->configure())
            return DRV_EXPR("(mClkHandle != nullptr) ? mClkHandle->configure() : kStatusSuccess", status);
    }
    if (power) {
        if (uint32_t status = power->enable(on))
            return DRV_EXPR("(mPSHandle != nullptr) ? mPSHandle->enable(inEnable) : kStatusSuccess", status);
    }
    return kOk;
}

UlkaFIFOZ5540::UlkaFIFOZ5540(uint32_t id, uint32_t direction, RegisterBlock& regs, Component* power, Component* clock,
                             ZIVMutex* lock)
    : ConfiguredComponent(id, direction == kIODirectionOut ? fourcc("uktf") : fourcc("ukrf"), lock),
      mDirection(direction),
      mRegs(regs),
      mPower(power),
      mClock(clock) {}

uint32_t UlkaFIFOZ5540::powerEnable(bool on) {
    GuardLock guard(lock());
    if (uint32_t status = ulkaPowerEnable(mClock, mPower, on)) return DRV_EXPR("_performPowerEnable(inEnable)", status);
    return kOk;
}

// The code is the base-2 logarithm of the width. The -1 for other widths must be refused before
// packing: as an unsigned value it would fill far more than the two-bit field.
int ulkaFifoWidthCode(uint8_t width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : -1; }

uint32_t ulkaFifoConfigure(RegisterBlock& regs, uint32_t configRegister, const UlkaFIFOConfig& c, bool transmit) {
    const uint32_t code = uint32_t(ulkaFifoWidthCode(c.width)), flag = c.flag ? 1u : 0u;
    // The configuration 0x100004, in little-endian bytes, is width 4, value 0, threshold 16, flag
    // 0. Transmit packs it as 0x00100040; receive packs it as 0x00004000, as its word carries no
    // threshold.
    if (transmit)
        return regs.changeBits(configRegister, 0x807F007F,
                               (c.value & 0x1Fu) | code << 5 | (c.threshold & 0x7Fu) << 16 | flag << 31);
    return regs.changeBits(configRegister, 0x80007F00, (c.value & 0x1Fu) << 8 | code << 13 | flag << 31);
}

bool UlkaFIFOZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(UlkaFIFOConfig)) return false;
    const auto* c = static_cast<const UlkaFIFOConfig*>(config);
    uint32_t reg = 0;
    // The threshold's upper limit is read from bits 24 to 30 of the register, which neither
    // direction's write mask covers. It is checked for receive FIFOs too, and a failed read
    // refuses the configuration.
    if (mRegs.read(kConfigRegister, reg)) return false;
    uint32_t depth = (reg >> 24) & 0x7F;
    return ulkaFifoWidthCode(c->width) >= 0 && c->value <= 31 && c->threshold <= depth;
}

uint32_t UlkaFIFOZ5540::_performConfigure() {
    if (mDirection == kIODirectionInOut) return DRV_COND("!(mIODirection == kIODirectionInOut)", kBadArgument);
    return ulkaFifoConfigure(mRegs, kConfigRegister, mConfig, mDirection == kIODirectionOut);
}

uint32_t UlkaFIFOZ5540::getLevel(uint32_t& level) {
    GuardLock guard(lock());
    uint32_t reg = 0;
    // On a failed read `level` keeps the caller's value. One status word serves both directions:
    // 0x00050003 is a level of 3 for transmit and 5 for receive.
    if (uint32_t status = mRegs.read(kStatusRegister, reg))
        return DRV_EXPR("mFIFO.readReg<uint32_t>(MCA_DMA_BLK_STATUS_OFFSET, regVal)", status);
    level = ulkaFifoLevel(reg, mDirection == kIODirectionOut);
    return kOk;
}

// In-out must be refused here because `receiving()` would treat it as transmit. `ports` is
// exclusive: with 16, ports 0 to 15 pass.
uint32_t UlkaDmaConnectInfo::validate() const {
    if (direction == kIODirectionInOut) return DRV_COND("!(mDir == kIODirectionOutIn)", kBadArgument);
    if (port >= ports) return DRV_COND("mMaxCountFunctor.validate(mDmaPort)", kBadArgument);
    return kOk;
}

// `info` is kept by reference and must outlive the connect.
UlkaDmaConnectZ5540::UlkaDmaConnectZ5540(uint32_t id, const UlkaDmaConnectInfo& info, RegisterBlock& misc,
                                         RegisterBlock& gregs, RegisterBlock& window, Component* power,
                                         Component* clock, ZIVMutex* lock, ZIVMutex* interruptLock, uint32_t irq)
    : ConfiguredComponent(id, fourcc("ldmc"), lock),
      mInfo(info),
      mMisc(misc),
      mGregs(gregs),
      mWindow(window),
      mPower(power),
      mClock(clock),
      mInterruptLock(interruptLock),
      mInterrupts(irq),
      mHasInterrupts(irq != 0) {}

uint32_t UlkaDmaConnectZ5540::_performInit() {
    // Without an interrupt line there is nothing to register, and the connect still works, just
    // without events.
    if (!mHasInterrupts) return kOk;
    return mInterrupts.registerCallback(this);
}

uint32_t UlkaDmaConnectZ5540::powerEnable(bool on) {
    GuardLock guard(lock());
    if (uint32_t status = ulkaPowerEnable(mClock, mPower, on)) return DRV_EXPR("_performPowerEnable(inEnable)", status);
    return kOk;
}

// Vector bit 0 and bit 1 in the port's interrupt registers.
uint32_t UlkaDmaConnectZ5540::vectorBits(uint32_t vector) const {
    // Vector 3 becomes 0x05 for receive and 0x28 for transmit, so a port's two directions never
    // claim the same bit.
    uint32_t bits = 0;
    if (vector & 1) bits |= receiving() ? 1u << 2 : 1u << 3;
    if (vector & 2) bits |= receiving() ? 1u << 0 : 1u << 5;
    return bits;
}

uint32_t UlkaDmaConnectZ5540::maskInterrupt(uint32_t vector, bool mask) {
    // The enable word belongs to both directions of the port, so it needs the lock they share and
    // not the connect's own. A set bit lets the event through.
    if (!mInterruptLock) return DRV_NULL("mSharedIntRegLock", kBadArgument);
    GuardLock guard(mInterruptLock);
    uint32_t bits = vectorBits(vector);
    uint32_t status = mMisc.changeBits(kIrqEnable + 4 * mInfo.port, bits, mask ? 0 : bits);
    if (status) return DRV_EXPR("_performMaskInterrupt(vector, inIsMaskEnable)", status);
    return kOk;
}

uint32_t UlkaDmaConnectZ5540::clearInterrupt(uint32_t vector) {
    if (!mInterruptLock) return DRV_NULL("mSharedIntRegLock", kBadArgument);
    GuardLock guard(mInterruptLock);
    if (uint32_t status = mMisc.write(kIrqStatus + 4 * mInfo.port, vectorBits(vector)))
        return DRV_EXPR("_performClearInterrupt(vector)", status);
    return kOk;
}

uint32_t UlkaDmaConnectZ5540::readInterruptVector(uint32_t& vector) {
    uint32_t reg = 0;
    if (uint32_t status = mMisc.read(kIrqStatus + 4 * mInfo.port, reg)) return status;
    vector = 0;
    if (reg & vectorBits(1)) vector |= 1;
    if (reg & vectorBits(2)) vector |= 2;
    return kOk;
}

uint32_t UlkaDmaConnectZ5540::attachClient(const UlkaDmaClient& client) {
    GuardLock guard(lock());
    if (mClientAttached) return DRV_FAILED(kLockHeld);
    // The record is copied, but its context must stay usable. Nothing in this class releases a
    // client; `setClientEnabled(false)` silences it.
    mClient = client;
    mClientAttached = true;
    return kOk;
}

uint32_t UlkaDmaConnectZ5540::setClientEnabled(bool enabled) {
    GuardLock guard(lock());
    if (!mClientAttached) return DRV_FAILED(kBadArgument);
    mClient.enabled = enabled;
    return kOk;
}

Component* UlkaDmaConnectZ5540::handleInterrupt(uint64_t) {
    GuardLock guard(lock());
    uint32_t vector = 0;
    // Several connects can sit on one line, so an empty vector means that the interrupt was for
    // another of them.
    if (readInterruptVector(vector) != kOk || vector == 0) return this;
    // Cleared before the client runs, so that an event arriving during the callback stays pending
    // instead of being wiped afterwards.
    clearInterrupt(vector);
    // The client runs with the connect's lock held. Its mask decides whether it is called, but it
    // gets the whole vector.
    if (mClientAttached && mClient.enabled && mClient.function && (mClient.mask & vector))
        mClient.function(vector, mClient.context);
    for (uint32_t b = 0; b < 2; ++b)
        if (vector >> b & 1) ++mEvents[b];
    uint32_t storm = 0;
    // The window runs from the last snapshot. With an enable at 0 ms, events at 10, 20, 30 and 40
    // ms mask their kind at the fourth; if the fourth comes at 60 ms, counting starts afresh from
    // there.
    for (uint32_t b = 0; b < 2; ++b)
        if (mEvents[b] - mSnapshot[b] >= kStormEvents) storm |= 1u << b;
    if (storm) {
        // Without a time source both times are 0, so the fourth event since the enable masks its
        // kind however slowly they came.
        uint64_t now = mNow ? mNow() : 0;
        if (now - mSnapshotUs <= kStormWindowUs) {
            maskInterrupt(storm, true);
        } else {
            mSnapshot[0] = mEvents[0];
            mSnapshot[1] = mEvents[1];
            mSnapshotUs = now;
        }
    }
    return this;
}

uint32_t UlkaDmaConnectZ5540::_performEnable(bool on, bool*) {
    if (uint32_t status = mInfo.validate()) return DRV_EXPR("mDmaConnectInfo.validateDmaConnectInfo()", status);
    if (mHasInterrupts)
        if (uint32_t status = mInterrupts.setEnable(on))
            return DRV_EXPR("mInterruptEventHandler->setEnable(inEnable)", status);
    // Events are unmasked before the channel starts and masked before it stops.
    if (uint32_t status = maskInterrupt(kVectorAll, !on)) return status;
    const bool rx = receiving();
    uint32_t valueMask = rx ? 0x3Fu : 0x3Fu << 16, enableBit = rx ? 1u << 6 : 1u << 22;
    // The field holds the configuration less one. A receive connect configured with 5 writes 0x44
    // (4 plus enable bit 6); a transmit connect configured with 1 writes 0x00400000.
    uint32_t value = on ? (mConfig - 1) & 0x3F : 0;
    uint32_t csr = kDmaCsr + 4 * mInfo.port;
    if (uint32_t status =
            mMisc.changeBits(csr, valueMask | enableBit, (rx ? value : value << 16) | (on ? enableBit : 0)))
        return DRV_EXPR(
            "mMiscHandler.changeRegBits<uint32_t>(ULKAW_MISC_BLK_DMACSR_OFFSET(mDmaConnectInfo.mDmaPort), maskVal, "
            "writeVal)",
            status);
    // Events left over from the run are cleared, so that they are not reported at the next enable.
    if (!on) return clearInterrupt(kVectorAll);
    // The totals behind `events()` run on across enables; moving the snapshot is what gives the
    // storm guard a fresh start.
    mSnapshot[0] = mEvents[0];
    mSnapshot[1] = mEvents[1];
    mSnapshotUs = mNow ? mNow() : 0;
    return kOk;
}

uint32_t UlkaDmaConnectZ5540::flush() {
    GuardLock guard(lock());
    if (uint32_t status = mInfo.validate()) return DRV_EXPR("mDmaConnectInfo.validateDmaConnectInfo()", status);
    uint32_t descriptor = 0xF00A00 + 8 * (mInfo.port + (receiving() ? 12 : 0)), shadow = 0;
    mWindow.read(descriptor + 0x800, shadow);
    mWindow.write(descriptor, 0);
    if (enabled()) return DRV_FAILED(kUnsupported);
    // Receive ports 0 to 14 use bits 0 to 14 and transmit ports bits 15 to 29, so port 1 is bit 1
    // or bit 16. Port 15 uses bit 31 in either direction.
    uint32_t bit = mInfo.port >= 15 ? 1u << 31 : receiving() ? 1u << mInfo.port : 1u << (mInfo.port + 15);
    uint32_t status = mGregs.changeBits(kClearValid, bit, bit);
    // The bit is pulsed, set and then released, and the channel's own flush bit below is pulsed
    // the same way once this has succeeded.
    if (status == kOk) status = mGregs.changeBits(kClearValid, bit, 0);
    if (status)
        return DRV_EXPR("mGregHandler.changeRegBits<uint32_t>(GREGS_BLK_MB_CLRVLD_OFFSET , valForClear, valForClear)",
                        status);
    uint32_t flushBit = receiving() ? 1u << 7 : 1u << 23, csr = kDmaCsr + 4 * mInfo.port;
    status = mMisc.changeBits(csr, flushBit, flushBit);
    if (status == kOk) status = mMisc.changeBits(csr, flushBit, 0);
    if (status) return DRV_EXPR("mMiscHandler.changeRegBits<uint32_t>(ULKAW_MISC_BLK_DMACSR_OFFSET)", status);
    return kOk;
}

}  // namespace af
