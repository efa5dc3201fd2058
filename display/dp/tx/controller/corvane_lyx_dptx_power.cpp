// Power and the one device of the link. Power-on either takes over a
// stream the boot loader left running or initialises the core from
// scratch; power-off first removes the device. Device addition and removal
// are serialised by the device lock; removal waits (gate released) for the
// device to close the controller and for link stops to finish.
#include <string.h>

#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/device/lyx_dp_virtual_device.h"
#include "display/dp/tx/audio/corvane_lyx_dptx_audio_link_delegate.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

using namespace dptx;

namespace {
constexpr uint32_t kTracePower = 1u << 2, kTraceDevices = 1u << 3;
// Five seconds, in microseconds. It bounds a single sleep in deviceRemoved(), not the whole wait.
constexpr uint64_t kCloseWaitUs = 5000000;
constexpr uint32_t kDeviceAborted = 0xe00002eb;
constexpr uint32_t kAuxTimingClocks = 3200;
constexpr uint32_t kVirtualTableCapacity = 100;
}  // namespace

uint32_t CorvaneLyxDPTXController::handlePowerOn() {
    if (_powered) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "already powered on");
        return 0;
    }
    // Returns 0 with _powered still clear. setPower() recognises this case by _powerOnPending and
    // does not turn it into kNotReached.
    if (!_port) {
        // Kept for the port: a request made before it matched is not lost.
        _powerOnPending = 1;
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return 0;
    }
    _powerOnPending = 0;
    LYX_AV_DEBUG(log_, kTracePower, this, "enabling");
    // The nub has to be powered before the first register access further down.
    uint32_t status = _nub->setPowerGated(1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed power on _nub->setPower()");
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        handlePowerOff();
        return status;
    }
    _portHandlesHotPlug = _port->handlesHotPlug();
    // Every power-on starts with an empty event log and no link, lane or AUX state from the
    // previous session.
    if (eventLog()) eventLog()->clear();
    _auxTransactionStatus = 0;
    _auxTimeoutCount = 0;
    _laneCount = 0;
    memset(&_videoLinkData, 0, sizeof _videoLinkData);
    _linkStatusMask = 0;
    // Set before the core is programmed, because handlePowerOff() does nothing while it is clear
    // and is needed to undo a failed port activation at the end.
    _powered = 1;
    _videoStreamEnabled = 0;

    uint32_t videoStatus = reg(kVideoStatus);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%d video status: %08x", int(getCoreIndex()), videoStatus);
    bool preconfigured = false;
    // Bit 5 is taken as the sign that a video stream is already running.
    if (videoStatus & (1u << 5)) {
        _laneCount = reg(kLaneCountReg);
        bool taken = getSlaveVideoLinkDataFromRegisters(&_videoLinkData) == 0;
        // The steps are chained: the frame time and the port activation are tried only if the
        // registers could be read back into _videoLinkData, and a failure of either the readback
        // or the activation drops the takeover.
        if (taken) {
            _frameTimeMs = getFrameTimeMs(_videoLinkData);
            taken = _port->activate(true) == 0;
        }
        if (taken) {
            // The inherited stream is entered as a running video link. Without the bit a later
            // stopLink() would return 0 and leave the stream on.
            _linkStatusMask |= 1u << kLyxAVLinkTypeVideo;
            _videoStreamEnabled = 1;
            enableInterrupts(true);
            _additionSource->signalNow();
            preconfigured = true;
        } else {
            // What the boot loader left cannot be described: start the core afresh.
            _laneCount = 0;
            memset(&_videoLinkData, 0, sizeof _videoLinkData);
            // Power is cycled so that the initialisation below does not start from the leftover
            // state.
            _port->deactivate();
            _nub->setPowerGated(0);
            status = _nub->setPowerGated(1);
            if (status) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "failed power on _nub->setPower()");
                _powered = 0;
                handlePowerOff();
                return status;
            }
        }
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%d preconfigured %d", int(getCoreIndex()), int(preconfigured));
    // The reset and initialisation below would interrupt the stream that was just taken over.
    if (preconfigured) return 0;

    // Bit 0 stays set while the core, lane map and link rate are programmed, and is cleared again
    // before interrupts are enabled.
    setBits(kFuncReset, 1);
    coreInit();
    if (getSupportsLaneMapping()) {
        _port->setLaneMapping(_laneMapping);
        programLaneMapRegister(_laneMapping);
    }
    setLinkRateInternal(0);
    clearBits(kFuncReset, 1);
    enableInterrupts(true);
    setupInterrupts();
    // A virtual device raises no hot plug event, so its addition is signalled here.
    if (_virtualDeviceMode) _additionSource->signalNow();
    status = _port->activate(false);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_port->activate() ret=0x%08x", status);
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        // _powered is 1 by now, so this runs the full shutdown, including nub power.
        handlePowerOff();
        return status;
    }
    return 0;
}

void CorvaneLyxDPTXController::coreInit() {
    setBits(kFuncReset, 0x61);
    setBits(kFuncEn2, 0x87);
    setReg(kVideoCtl4, 0);
    setReg(kTimingCtl, 0);
    setReg(kSysCtl3, 0);
    setReg(kLinkCtl, 0);
    setReg(kInit6C4, 6750);
    if (_audioLinkDelegate) _audioLinkDelegate->initAudio();
    writeField(kFuncEn2, 4, 0x30, 1);
}

void CorvaneLyxDPTXController::setupInterrupts() {
    // Events latched before this point are written back to the register, so they are not taken for
    // new ones once the sources are enabled.
    if (uint32_t sta3 = reg(kCommonSta3)) {
        setReg(kCommonSta3, sta3);
        setReg(kCommonSta3, 0);
    }
    // All sources are switched off first, then only the wanted ones are turned on below.
    setReg(kCommonEn1, 0);
    setReg(kCommonEn3, 0);
    setReg(kCommonEn4, 0);
    setReg(kDpIntEn, 0);
    setBits(kCommonEn3, _fifoErrorMask);
    writeField(kIntCtl, 8, 0x700, 1);
    setBits(kTimingCtl, 1u << 11);

    // Old AUX results are cleared before the channel is enabled again, so that they cannot be
    // mistaken for the outcome of the next transaction.
    setReg(kDpIntSta, kAuxErr | kReplyReceived);
    // The AUX channel is held disabled while its timing changes, and released once the new value
    // is written.
    setBits(kFuncEn2, kAuxDisabled);
    setReg(kAux788, 0x80);
    // Clears bits 0 to 2, bits 3 to 4 and the 14-bit field at bit 8, keeping the rest. With 3200
    // clocks the new part is 0xC8000 for an internal panel and 0xC8018 otherwise.
    uint32_t timing = reg(kAuxTiming) & ~(0x7u | 0x18u | (0x3FFFu << 8));
    timing |= kAuxTimingClocks << 8 | (isInternalPanel() ? 0u : 3u) << 3;
    setReg(kAuxTiming, timing);
    clearBits(kFuncEn2, kAuxDisabled);
    setReg(kAuxChCtl2, aux_ch_ctl_2);
    setReg(kAuxChCtl1, 0);
    clearBits(kSysCtl3, 1u << 4);
    // When the port handles hot plug itself, the core's own hot plug sources stay off.
    if (!_portHandlesHotPlug) {
        setBits(kCommonEn4, kHotPlugAsserted | kHotPlugLost | kHotPlugChange);
        setBits(kDpIntEn, kIrqHpd);
    }
}

void CorvaneLyxDPTXController::coreStop() {
    // Audio and video are shut down before the reset bits are set.
    if (_audioLinkDelegate) _audioLinkDelegate->quiesceAudio();
    disableVideoStream();
    setBits(kFuncReset, 0x65);
    setBits(kFuncEn2, 0x87);
    // A transaction still in flight cannot finish on a stopped core, so it is completed with
    // kQumbLowPower and whoever sleeps on it is woken.
    if (_auxTransactionPending) {
        completeAuxTransaction(kQumbLowPower);
        _auxTransactionPending = nullptr;
        _workloop->wakeup(&_auxTransactionPending, 0);
    }
}

uint32_t CorvaneLyxDPTXController::handlePowerOff() {
    _powerOnPending = 0;
    if (!_powered) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "already powered off");
        return 0;
    }
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return 0;
    }
    LYX_AV_DEBUG(log_, kTracePower, this, "disabling");
    // The device goes first, while the core can still reach it. If the sink is still connected the
    // argument is false, and removal also powers the device down.
    deviceRemoved(!getHotPlugDetected());
    // Removal sleeps with the gate released, so another caller may have completed the power-off in
    // the meantime.
    if (!_powered) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "powered off upon return from deviceRemoved()");
        return 0;
    }
    enableInterrupts(false);
    setReg(kSysCtl3, (reg(kSysCtl3) & ~0x30u) | 0x10u);
    clearBits(kCommonEn4, kHotPlugAsserted | kHotPlugLost | kHotPlugChange);
    clearBits(kDpIntEn, kIrqHpd);
    coreStop();
    _powered = 0;
    if (uint32_t status = _port->deactivate())
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_port->deactivate() ret=0x%08x (ignored)", status);
    if (uint32_t status = _nub->setPowerGated(0)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed power off _nub->setPower()");
        // The nub is still powered, so the state goes back to on. Otherwise a repeated off request
        // would return early in setPower() and never try again.
        _powered = 1;
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    return 0;
}

// The caller must hold the gate and must not already own the lock, as it would then sleep waiting
// for itself. Power is tested again after each wake, so a power-off ends the wait with
// kQumbLowPower.
uint32_t CorvaneLyxDPTXController::lockDevice() {
    while (_powered) {
        if (!_deviceBusy) {
            _deviceBusy = 1;
            return 0;
        }
        _workloop->sleep(&_deviceBusy, 0);
    }
    return kQumbLowPower;
}

void CorvaneLyxDPTXController::unlockDevice() {
    _deviceBusy = 0;
    _workloop->wakeup(&_deviceBusy, 0);
}

void CorvaneLyxDPTXController::setDevice(LyxDPDevice* device) {
    // The new reference is taken before the old one is dropped, so passing the current device
    // again cannot free it.
    if (device) device->retain();
    if (_device) {
        // An AUX transaction of the outgoing device is aborted before its reference goes away.
        if (_auxTransactionPending == static_cast<QumbService*>(_device)) abortAuxTransaction(kQumbNotReady);
        _device->release();
    }
    _device = device;
}

uint32_t CorvaneLyxDPTXController::deviceRemoved(bool hotPlugLost) {
    uint32_t status = lockDevice();
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    if (!_device) {
        unlockDevice();
        LYX_AV_DEBUG(log_, kTraceDevices, this, "ret=0x%08x", kQumbNotReady);
        return kQumbNotReady;
    }
    LyxDPDevice* device = _device;
    // Keeps the device alive to the end of this method, even after setDevice(nullptr) has dropped
    // the controller's reference.
    device->retain();
    // With the sink gone, strict link commands are refused from here on while lenient stops still
    // pass. Otherwise the device stays current until the end, so it can still be powered down.
    if (hotPlugLost) setDevice(nullptr);
    // Must be set before removeDevice(): the device lock is held, and without this flag the stops
    // made in response would be refused as busy.
    _pendingClose = 1;
    removeDevice(device);
    LYX_AV_DEBUG(log_, kTraceDevices, this, "Device removed device=%p", static_cast<void*>(device));
    // Each wake checks again whether the device is still open. A nonzero sleep result, such as a
    // timeout, gives up waiting, and close() below then ends the open state.
    while (isOpen(device)) {
        if (_workloop->sleep(&_pendingClose, kCloseWaitUs)) break;
    }
    // From here new stops are refused as busy again; those already under way are counted and
    // waited for.
    _pendingClose = 0;
    while (_stopLinkCount) _workloop->sleep(&_stopLinkCount, 0);
    close(device);
    // The waits above release the gate, so the core may have lost power since. Links are ended
    // only if it is still on.
    if (_powered) {
        if (!hotPlugLost) device->setPower(0);
        LYX_AV_DEBUG(log_, kTraceDevices, this, "terminating links, device=%p, _linkStatusMask=0x%08x",
                     static_cast<void*>(device), _linkStatusMask);
        // Covers types 0 and 1, video and audio, and ends those their clients left running. Each
        // bit is cleared before the stop, so the same link is not ended twice.
        for (uint32_t type = 0; type < 2; ++type) {
            if (!(_linkStatusMask & (1u << type))) continue;
            _linkStatusMask &= ~(1u << type);
            LyxAVLinkRecord link = {};
            link.LinkType = type;
            if (type == kLyxAVLinkTypeVideo) {
                handleStopLink(device, &link);
                handleCompleteLink(device, &link);
            } else if (_audioLinkDelegate) {
                _audioLinkDelegate->stopLink(this, device, link.data.audio);
                _audioLinkDelegate->completeLink(this, device, link.data.audio);
            }
        }
        LYX_AV_DEBUG(log_, kTraceDevices, this, "done, device=%p", static_cast<void*>(device));
    }
    setLinkRateInternal(0);
    // Needed for the case where the sink was still connected; after a hot plug loss _device is
    // already null.
    setDevice(nullptr);
    if (eventLog()) eventLog()->logRemoveChild(device, 0);
    // Drops the reference taken at the top, after the last use of the device in the event log.
    device->release();
    _vsifLengthOverride = 0;
    unlockDevice();
    return 0;
}

void CorvaneLyxDPTXController::deviceRemovalOccurred() {
    LYX_AV_DEBUG(log_, kTraceDevices, this, "HPD Lost period over");
    deviceRemoved(true);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "signaling _port->inactiveSinkDetected()");
    // The port is told only after removal has finished, and even if removal returned an error.
    if (_port) _port->inactiveSinkDetected();
}

void CorvaneLyxDPTXController::deviceAdditionOccurred() {
    LYX_AV_DEBUG(log_, kTraceDevices, this, "HPD Present period over");
    // deviceDetected() refuses to add a second device, so one left over is removed first. Each of
    // the two calls takes and frees the device lock itself.
    if (_device) deviceRemoved(true);
    deviceDetected();
}

uint32_t CorvaneLyxDPTXController::deviceDetected() {
    uint32_t status = lockDevice();
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceDevices, this, "_device=%p", static_cast<void*>(_device));
    if (_device) {
        status = kDeviceAborted;
    } else {
        LyxDPDevice* device = nullptr;
        bool ok = false;
        if (_virtualDPCD || _virtualDeviceMode) {
            QumbDictionary* table = _virtualDPCD;
            // Retained so that the single release below balances both a supplied table and one
            // created here.
            if (table) table->retain();
            else {
                table = QumbDictionary::create(kVirtualTableCapacity);
                fillVirtualDPCD(table);
            }
            auto* virtualDevice = new LyxDPVirtualDevice();
            ok = virtualDevice->init(table);
            table->release();
            device = virtualDevice;
        } else {
            device = new LyxDPDevice();
            ok = device->init(nullptr);
        }
        if (!ok) {
            device->release();
            status = kQumbNoMemory;
        } else {
            // setDevice() takes its own reference; the one from creation is released after
            // addDevice(). On failure the log entry has to come before setDevice(nullptr), which
            // drops the remaining reference.
            setDevice(device);
            LYX_AV_DEBUG(log_, kTraceDevices, this, "Adding device");
            bool added = addDevice(device);
            device->release();
            if (!added) {
                if (eventLog()) eventLog()->logAddChild(_device, kQumbError);
                setDevice(nullptr);
                status = kQumbError;
            }
        }
    }
    unlockDevice();
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

// Builds the DPCD bytes a sink with exactly this core's abilities would report, keyed by address.
void CorvaneLyxDPTXController::fillVirtualDPCD(QumbDictionary* table) {
    const uint32_t lanes = getMaxLaneCount(), rate = getMaxLinkRate();
    auto put = [&](uint32_t address, uint32_t value) {
        QumbNumber* a = QumbNumber::create(address);
        QumbNumber* v = QumbNumber::create(value & 0xFF);
        table->setObject(a, v);
        a->release();
        v->release();
    };
    const bool enhanced = supportsEnhancedMode();
    const bool fec = supportsFEC(), dsc = isDSCSupported();
    // The DPCD revision, one digit per nibble. A rate of 0x14 (5.4 Gbit/s per lane) without DSC or
    // FEC gives 0x12, revision 1.2; a rate of 0x1E gives 0x14.
    put(0x000, (dsc || fec || rate >= 0x1E) ? 0x14 : rate > 0x13 ? 0x12 : enhanced ? 0x11 : 0x10);
    put(0x001, rate);
    // The lane count shares its byte with two flags: 4 lanes, enhanced framing and a rate of 0x14
    // give 0xC4.
    put(0x002, lanes | (enhanced ? 0x80 : 0) | (rate > 0x13 ? 0x40 : 0));
    put(0x003, (rate > 0x1D ? 0x80 : 0) | (getSupportsDownspread() ? 1 : 0));
    put(0x005, 1);
    put(0x100, 6);
    put(0x200, 1);
    put(0x202, 0x77);
    // Each nibble is one lane with clock recovery, equalisation and symbol lock done, so link
    // training finds four trained lanes without a real sink.
    put(0x203, 0x77);
    put(0x204, 0xC1);
    put(0x600, 1);
    if (lanes >= 5) {
        put(0x470, 0x29);
        put(0x471, 1);
        put(0x472, 1);
        // Only the lanes beyond the first four are counted: 8 lanes store 4.
        put(0x328, lanes - 4);
        put(0x32F, 0x77);
    }
    if (lanes >= 7) put(0x330, 0x77);
    if (fec) put(0x090, 1);
    if (dsc) {
        static constexpr uint8_t kDSC[16] = {1, 0, 0, 7, 3, 4, 0, 0, 0, 7, 0x0E, 2, 0x0B, 0, 0, 0};
        const uint8_t version = 0x12;  // this core's DSC version, nibbles swapped below
        // Byte 1 holds the major version in its low nibble, so 0x12 is stored as 0x21.
        for (uint32_t i = 0; i < 16; ++i) put(0x060 + i, i == 1 ? uint8_t(version << 4 | version >> 4) : kDSC[i]);
    }
}

uint32_t CorvaneLyxDPTXController::setVirtualDeviceMode(bool enable) {
    return gate([&]() -> uint32_t {
        if ((_virtualDeviceMode != 0) == enable) return 0;
        _virtualDeviceMode = enable;
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "%s virtual device mode.", enable ? "Enabling" : "Disabling");
        // Without power only the flag changes; handlePowerOn() acts on it later when it
        // initialises the core.
        if (!_powered) return 0;
        // The old device is removed in both directions. Only enabling adds a new one here.
        deviceRemoved(false);
        if (enable) deviceDetected();
        return 0;
    });
}
