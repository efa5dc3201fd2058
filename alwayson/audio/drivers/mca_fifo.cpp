/*
 * Programs the serial ports' FIFOs and the pulse multiplexers through register blocks. A FIFO's
 * direction is fixed at construction and decides its type code, how its depth is found and which
 * word access it allows. A multiplexer is written from its stored configuration when its enable
 * counter calls back.
 */
#include "alwayson/audio/drivers/mca_fifo.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

MCAFIFOZ5540::MCAFIFOZ5540(uint32_t id, uint32_t direction, RegisterBlock& regs, ZIVMutex* lock)
    : ConfiguredComponent(id, direction == kIODirectionOut ? fourcc("tfif") : fourcc("rfif"), lock),
      mDirection(direction),
      mRegs(regs) {}

bool MCAFIFOZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(UlkaFIFOConfig)) return false;
    const auto* c = static_cast<const UlkaFIFOConfig*>(config);
    if (ulkaFifoWidthCode(c->width) < 0 || c->value > 31) return false;
    // Only transmit has a threshold rule: width <= threshold <= depth. With a depth of 64, a
    // threshold of 64 passes and 65 is refused. A depth that can't be read also makes the
    // configuration invalid.
    if (!transmit()) return true;
    uint32_t depth = 0;
    if (getDepth(depth)) return false;
    return depth >= c->threshold && c->threshold >= c->width;
}

uint32_t MCAFIFOZ5540::_performConfigure() { return ulkaFifoConfigure(mRegs, kConfigRegister, mConfig, transmit()); }

uint32_t MCAFIFOZ5540::getLevel(uint32_t& level) {
    GuardLock guard(lock());
    uint32_t reg = 0;
    if (uint32_t status = mRegs.read(kStatusRegister, reg))
        return DRV_EXPR("mFIFO.readReg<uint32_t>(MCA_DMA_BLK_STATUS_OFFSET, regVal)", status);
    level = ulkaFifoLevel(reg, transmit());
    return kOk;
}

uint32_t MCAFIFOZ5540::getDepth(uint32_t& depth) {
    GuardLock guard(lock());
    if (!transmit()) {
        depth = kReceiveDepth;
        return kOk;
    }
    uint32_t reg = 0;
    if (uint32_t status = mRegs.read(kConfigRegister, reg)) return status;
    // Transmit depth is read from bits 24 to 30 of the configuration register, so 0x40000000 means
    // 64.
    depth = (reg >> 24) & 0x7F;
    return kOk;
}

uint32_t MCAFIFOZ5540::readWord(uint32_t& word) {
    GuardLock guard(lock());
    if (transmit()) return DRV_FAILED(kUnsupported);
    return mRegs.read(kReadData, word);
}

uint32_t MCAFIFOZ5540::writeWord(uint32_t word) {
    GuardLock guard(lock());
    if (!transmit()) return DRV_FAILED(kUnsupported);
    return mRegs.write(kWriteData, word);
}

UlkaFifoMuxZ5540::UlkaFifoMuxZ5540(uint32_t id, uint32_t index, RegisterBlock& misc, ZIVMutex* lock)
    : ConfiguredComponent(id, fourcc("lfmx"), lock), mIndex(index), mMisc(misc) {}

uint32_t UlkaFifoMuxZ5540::program(bool on) {
    const uint32_t control = kControl + 4 * mIndex;
    // Control is cleared first, so the selection never changes while the enable bit is set.
    if (uint32_t status = mMisc.write(control, 0)) return status;
    if (uint32_t status = mMisc.write(kSelect + 4 * mIndex, mConfig.select & 0x3Fu)) return status;
    // The count is stored less one: 4 pulses with the enable bit give 0x10003.
    return mMisc.write(control, on ? ((uint32_t(mConfig.count) - 1) & 0xFFFF) | kEnableBit : 0);
}

uint32_t UlkaFifoMuxZ5540::_performEnable(bool on, bool* changed) {
    return mEnables.modify(
        on, [](void* self, bool e) { return static_cast<UlkaFifoMuxZ5540*>(self)->program(e); }, this, changed);
}

}  // namespace af
