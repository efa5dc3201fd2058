// The core's one interrupt: hot plug, the sink's IRQ_HPD, AUX replies,
// FIFO errors, a lost timing generator and frame events. Plug and unplug
// seen by the core are debounced: a plug cancels a pending removal and an
// unplug a pending addition, so a bounce shorter than the delay adds or
// removes nothing.
#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"

using namespace dptx;

namespace {
constexpr uint32_t kTraceInterrupts = 1u << 5;
}

void CorvaneLyxDPTXController::handleInterrupt() {
    // With bit 0 of the state register clear, nothing is read or written back, so no status is
    // consumed.
    if (!(reg(kState) & 1)) return;
    uint32_t sta4 = reg(kCommonSta4);
    setReg(kCommonSta4, sta4);
    uint32_t sta3 = reg(kCommonSta3);
    if (sta3 & _fifoErrorMask) {
        kernelError(__func__, "FIFO error interrupt COMMON_INT_STA_3=0x%08x", sta3);
        // Switches off just the sources that fired, so a lasting FIFO error does not interrupt and
        // log without end. It happens before the status is written back.
        clearBits(kCommonEn3, sta3 & _fifoErrorMask);
    }
    setReg(kCommonSta3, sta3);
    uint32_t sta1 = reg(kCommonSta1);
    setReg(kCommonSta1, sta1);
    uint32_t dp = reg(kDpIntSta);
    setReg(kDpIntSta, dp);
    LYX_AV_DEBUG(log_, kTraceInterrupts, this,
                 "interrupt: COMMON_INT_STA_4=0x%08x COMMON_INT_STA_1=0x%08x DP_INT_STA=0x%08x", sta4, sta1, dp);

    // A reply counts only if the device that started the transaction is still current. If _device
    // changed or became null, the waiter is ended with kQumbNotConnected rather than left to wait.
    if (_auxTransactionPending && _auxTransactionPending == static_cast<QumbService*>(_device)) completeAuxReply(dp);
    else if (_auxTransactionPending) completeAuxTransaction(kQumbNotConnected);

    if (sta1 & kHsyncMissing) {
        kernelError(__func__, "HSYNC_MISSING IRQ: %s? COMMON_INT_STA_1=0x%0x",
                    _videoStreamEnabled ? "VFTG disabled without calling willStopLink()" : "VFTG disabled mid-frame",
                    sta1);
        disableVideoStream();
    }
    if (sta1 & kFrameEvent) {
        // The frame interrupt lives only as long as PPS packets are pending. The first frame event
        // with none left turns it off.
        if (isPPSPending()) sendPendingPPS();
        else clearBits(kCommonEn1, kFrameEvent);
    }

    if (_port && _portHandlesHotPlug) return;
    if ((dp & kIrqHpd) && _device) _device->invokeRegisteredCallback();
    if (sta4 & kHotPlugChange) LYX_AV_DEBUG(log_, kTraceInterrupts, this, "SYS_CTL_3=0x%02x", reg(kSysCtl3));
    // Lost is handled before asserted. If one interrupt carries both, the unplug queues a removal
    // and the plug then cancels it and queues an addition, so the last state is plugged.
    if (sta4 & kHotPlugLost) handleUnplugEvent(false);
    if (sta4 & kHotPlugAsserted) handlePlugEvent(false);
}

void CorvaneLyxDPTXController::enableInterrupts(bool on) {
    bool shared = _nub->usesSharedInterrupt();
    if (on) {
        // Set before the source is enabled and cleared after it is disabled, so the flag covers
        // the whole time in which an interrupt can arrive.
        _interruptsEnabled = 1;
        if (shared) _nub->registerForSharedInterrupt(this);
        else if (_interruptSource) _interruptSource->enable();
        return;
    }
    if (shared) _nub->unregisterForSharedInterrupt(this);
    else if (_interruptSource) _interruptSource->disable();
    _interruptsEnabled = 0;
}

void CorvaneLyxDPTXController::handlePlugEvent(bool immediate) {
    if (!_virtualDeviceMode) {
        if (immediate) {
            deviceAdditionOccurred();
        } else {
            // Cancel first, so that a removal still waiting from a short drop cannot take away the
            // device after this plug.
            _removalSource->cancel();
            if (_hotPlugDelayUs)
                LYX_AV_DEBUG(log_, kTraceInterrupts, this, "HPD delay = %llu", (unsigned long long)_hotPlugDelayUs);
            _additionSource->signal(_hotPlugDelayUs);
        }
    }
    if (eventLog()) eventLog()->logHotPlug(true, _virtualDeviceMode != 0);
}

void CorvaneLyxDPTXController::handleUnplugEvent(bool immediate) {
    if (!_virtualDeviceMode) {
        if (immediate) {
            deviceRemovalOccurred();
        } else {
            // The mirror of the plug case: an addition whose delay has not run out is dropped, so
            // a brief contact creates no device.
            _additionSource->cancel();
            if (_hotUnplugDelayUs)
                LYX_AV_DEBUG(log_, kTraceInterrupts, this, "HPD Lost, delay = %llu",
                             (unsigned long long)_hotUnplugDelayUs);
            _removalSource->signal(_hotUnplugDelayUs);
        }
    }
    if (eventLog()) eventLog()->logHotPlug(false, _virtualDeviceMode != 0);
}

bool CorvaneLyxDPTXController::getHotPlugDetected() {
    // When the port reports hot plug, the core's level bit is not consulted.
    if (_portHandlesHotPlug) return _hpdAsserted != 0;
    return (reg(kSysCtl3) & kHotPlugLevel) != 0;
}
