/*
 * Takes a FIFO, a DMA connect and a control port, with optional receive counterparts, through
 * power, configuration, start and stop in a fixed order. Turning off also drops the
 * configurations, so configure has to run again before the next start. Each port changes its bits
 * through the core's register window, which answers only once firmware is loaded. The first
 * failing step ends the call.
 */
#include "alwayson/audio/drivers/ulka_data_control.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

UlkaControlPortZ5540::UlkaControlPortZ5540(uint32_t id, uint32_t port, uint32_t mask, uint32_t on, uint32_t off,
                                           UlkaZ5540& ulka, ZIVMutex* lock)
    : PlainComponent(id, fourcc("ukcp"), lock), mPort(port), mMask(mask), mOn(on), mOff(off), mUlka(ulka) {}

// A powered port holds the DSP block on.
uint32_t UlkaControlPortZ5540::powerEnable(bool on) {
    GuardLock guard(lock());
    if (uint32_t status = mUlka.enable(on)) return DRV_EXPR("_performPowerEnable(inEnable)", status);
    return kOk;
}

// Only the masked bits change, by read, modify and write. Power alone is not enough: before a
// firmware load the core refuses the read and the call ends there.
uint32_t UlkaControlPortZ5540::_performEnable(bool on, bool*) {
    uint32_t reg = address(), data = 0;
    if (uint32_t status = mUlka.readRegister(reg, &data, sizeof data))
        return DRV_EXPR("mUlka.readRegister(reg, &data, sizeof(data))", status);
    // For example, with mask 0x0F, on value 0x05 and off value 0, a register holding 0xF3 becomes
    // 0xF5 when turned on and 0xF0 when turned off.
    data = (data & ~mMask) | ((on ? mOn : mOff) & mMask);
    if (uint32_t status = mUlka.writeRegister(reg, &data, sizeof data))
        return DRV_EXPR("mUlka.writeRegister(reg, &data , sizeof(data))", status);
    return kOk;
}

UlkaDataControlZ5540::UlkaDataControlZ5540(UlkaFIFOZ5540& fifo, UlkaFIFOZ5540* fifoRx, UlkaDmaConnectZ5540& dma,
                                           UlkaDmaConnectZ5540* dmaRx, UlkaControlPortZ5540& port,
                                           UlkaControlPortZ5540* portRx, ZIVMutex* lock)
    : mFifo(fifo), mFifoRx(fifoRx), mDma(dma), mDmaRx(dmaRx), mPort(port), mPortRx(portRx), mLock(lock) {}

// The do/while makes the macro one statement, so it can follow an if without braces; its return
// leaves the calling method.
#define DC_STEP(expr)                                                   \
    do {                                                                \
        if (uint32_t status_ = (expr)) return DRV_EXPR(#expr, status_); \
    } while (0)

uint32_t UlkaDataControlZ5540::powerEnable(bool on) {
    GuardLock guard(mLock);
    DC_STEP(mFifo.powerEnable(on));
    if (mFifoRx) DC_STEP(mFifoRx->powerEnable(on));
    DC_STEP(mDma.powerEnable(on));
    if (mDmaRx) DC_STEP(mDmaRx->powerEnable(on));
    DC_STEP(mPort.powerEnable(on));
    if (mPortRx) DC_STEP(mPortRx->powerEnable(on));
    return kOk;
}

uint32_t UlkaDataControlZ5540::configure(const UlkaDataControlConfig& c) {
    GuardLock guard(mLock);
    DC_STEP(mFifo.setConfig(&c.fifoConfig, 4));
    DC_STEP(mFifo.configure());
    DC_STEP(mDma.setConfig(&c.dmaConnectConfig, 4));
    DC_STEP(mDma.configure());
    if (mFifoRx) {
        DC_STEP(mFifoRx->setConfig(&c.fifoConfigRx, 4));
        DC_STEP(mFifoRx->configure());
    }
    if (mDmaRx) {
        DC_STEP(mDmaRx->setConfig(&c.dmaConnectConfigRx, 4));
        DC_STEP(mDmaRx->configure());
    }
    return kOk;
}

// Runs under the lock enable() holds. The receive pointers are used without a null test, so
// duplex() may be true only when both are set.
uint32_t UlkaDataControlZ5540::flush() {
    DC_STEP(mDma.flush());
    DC_STEP(mFifo.reset());
    if (duplex()) {
        DC_STEP(mDmaRx->flush());
        DC_STEP(mFifoRx->reset());
    }
    return kOk;
}

uint32_t UlkaDataControlZ5540::enable(bool on) {
    GuardLock guard(mLock);
    if (on) {
        DC_STEP(mFifo.enable(true));
        DC_STEP(mDma.enable(true));
        if (duplex()) {
            DC_STEP(mFifoRx->enable(true));
            DC_STEP(mDmaRx->enable(true));
        }
        // The port opens last, once the FIFOs and DMA connects are on.
        DC_STEP(mPort.enable(true));
        if (mPortRx) DC_STEP(mPortRx->enable(true));
        return kOk;
    }
    // Stopping begins at the port; the flush waits until the disables are done, and the
    // configurations are cleared after it.
    DC_STEP(mPort.enable(false));
    if (mPortRx) DC_STEP(mPortRx->enable(false));
    DC_STEP(mDma.enable(false));
    DC_STEP(mFifo.enable(false));
    if (duplex()) {
        DC_STEP(mFifoRx->enable(false));
        DC_STEP(mDmaRx->enable(false));
    }
    DC_STEP(flush());
    DC_STEP(mFifo.clearConfig());
    DC_STEP(mDma.clearConfig());
    if (mFifoRx) DC_STEP(mFifoRx->clearConfig());
    if (mDmaRx) DC_STEP(mDmaRx->clearConfig());
    return kOk;
}

}  // namespace af
