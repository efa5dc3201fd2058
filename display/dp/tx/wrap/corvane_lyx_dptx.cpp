/*
 * Brings the transmitter block under control in start() and then serves the nubs along three
 * paths. Power requests enter setPowerGated(), which hops to the workloop and edits a bit mask;
 * its moves away from and back to zero drive the power manager. Video link requests end in
 * validateVideoClock(), which tests the pixel clock against the stored limit before asking the
 * power manager for the divided clock. The register helpers pass through checkAccess() and then
 * the root nub. Interrupt clients sit in a fixed table that is edited through loop_->runAction().
 */
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"

#include <stdio.h>
#include <string.h>

#include "display/av/event/lyx_av_event_log.h"
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_root_nub.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/interrupts.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTX, QumbService)

namespace {
constexpr const char* kSource = "CorvaneLyxDPTX";
constexpr const char* kLogClass = "VidraController";  // the AV controller class's settings
// Bits of the debug mask; validateLink() and prepareLink() pass 8 and 1 in the same argument, so a
// new trace kind needs a bit apart from these.
constexpr uint32_t kPowerTrace = 0x4;
constexpr uint32_t kRegisterTrace = 0x100;
constexpr uint32_t kWrapPoweredStatus = 0x4;  // in the expert's status pair 5
constexpr uint32_t kStatusPair = 5;
// Counts the terminating zero, so a full name holds at most 127 characters.
constexpr size_t kBootArgNameBytes = 128;
}  // namespace

bool CorvaneLyxDPTX::start(QumbService* provider) {
    log_.load(kLogClass);
    // Methods such as readReg32() use root_ without a null test, so a provider of another class
    // has to end start() here.
    root_ = provider ? qumb_cast<CorvaneLyxDPTXRootNub>(provider) : nullptr;
    if (!root_) {
        QUMB_ERROR(kSource, "wrong provider type");
        return false;
    }
    expert_ = LyxExpert::sharedInstance();
    // Timings are loaded ahead of setupCalibration() because the low-power subclass reads
    // "alpm-data" from them there. With no expert or no tag, timings_ stays null and start() goes
    // on.
    if (expert_ && expert_->timingTag()) {
        timings_ = expert_->getDisplayTimingForTag(expert_->timingTag());
        if (timings_ && qumb_log_enabled(kQumbLogNote))
            QUMB_LOG(kQumbLogNote, kSource, "[Qumb]Loaded display timings for tag: %s",
                     expert_->timingTag()->getCStringNoCopy());
    }
    if (!QumbService::start(provider)) return false;
    loop_ = QumbWorkloop::create(nullptr, "lyxav", 16384);
    // From here on a failure just returns false: what was already created stays in the members,
    // and free() releases it.
    if (!loop_) {
        QUMB_ERROR(kSource, "failed to set workloop");
        return false;
    }
    setWorkloop(loop_);
    registerSets_ = QumbArray::create();
    if (!registerSets_) return false;
    // Fills pixelClockLimit_, so it must precede publishLimit().
    setupCalibration(root_);
    publishLimit();
    // The window size is in bytes and the set counts 32-bit words, so 0x50 bytes give 20
    // registers. The base class reports 0 and gets no set.
    if (uint32_t count = getRegisterWindowSize() / 4) {
        LyxAVRegisterSet* set = LyxAVRegisterSet::withRegisters(
            "DP_TX_WRAP", 0, 4, 0, 0, count, 0,
            [this](uint64_t, LyxAVRegisterSet*, uint64_t& offset, void* buffer, uint64_t countWords) -> uint32_t {
                // Reading on the workloop keeps setPowerGated() from cutting power halfway through
                // the copy. With no power holder the buffer is left untouched.
                return loop_->runAction([&]() -> uint32_t {
                    if (!powerMask_) return kQumbLowPower;
                    auto* out = static_cast<uint32_t*>(buffer);
                    for (uint64_t i = 0; i < countWords; ++i) out[i] = root_->read32(offset + 4 * i);
                    return 0;
                });
            },
            0);
        if (set) {
            registerSets_->addObject(set);
            set->release();
        }
    }
    setProperty("RegisterSets", registerSets_);
    QumbObject* prefix = root_->copyProperty("boot-args-prefix");
    if (auto* data = qumb_cast<QumbData>(prefix); data && data->getLength())
        prefix_ = static_cast<const char*>(data->getBytesNoCopy());  // kept alive by the provider's table
    qumb_release(prefix);

    if (usesSharedInterrupt()) {
        // The two callbacks work as a pair: the second masks the line by its number, and
        // sharedInterruptAction(), called from the first, enables it again once the clients have
        // run.
        interrupt_ = QumbInterruptEventSource::create(
            [this](QumbEventSourceBase*) {
                sharedInterruptAction();
                return true;
            },
            [this](QumbEventSourceBase*) {
                ZIV_interrupt_disable(root_->getInterruptNumber());
                return true;
            },
            root_->getInterruptNumber());
        if (!interrupt_) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "can't allocate IRQ event source");
            return false;
        }
        loop_->addEventSource(interrupt_);
    }

    uint32_t state = 0;
    if (root_->pmgr() && root_->pmgr()->pmgrGetPowerState(root_->powerGate(), &state) == 0 && state == kPowerOn) {
        if (isEmbeddedDisplay()) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "preconfigured");
            // Bit 0 is what nubPowerBit() gives core 0, so the block counts as already held. The
            // first powerOnNub() then sees a non-zero mask and skips the reset, which would
            // disturb a display that is already running.
            powerMask_ = 1;
            if (usesSharedInterrupt() && expert_) expert_->setCommsBits(kStatusPair, kWrapPoweredStatus, true);
        } else {
            // No nub holds the block yet, so it is reset and switched off to match a powerMask_ of
            // 0; the first powerOnNub() switches it on again.
            pmgrResetDevice();
            setDeviceClockAndPowerEnabled(false);
        }
    }
    registerService(0);
    return true;
}

void CorvaneLyxDPTX::stop(QumbService* provider) {
    QumbService::stop(provider);
    // Later power changes skip the comms bits, since setDeviceClockAndPowerEnabled() tests expert_
    // first.
    expert_ = nullptr;
}

void CorvaneLyxDPTX::free() {
    // The source is detached while both it and the loop are still held.
    if (interrupt_ && loop_) loop_->removeEventSource(interrupt_);
    qumb_release(interrupt_);
    qumb_release(registerSets_);
    qumb_release(timings_);
    qumb_release(loop_);
    QumbService::free();
}

void CorvaneLyxDPTX::publishLimit() {
    QumbNumber* limit = QumbNumber::create(pixelClockLimit_);
    setProperty("PixelClockLimit", limit);
    limit->release();
}

bool CorvaneLyxDPTX::setupCalibration(CorvaneLyxDPTXRootNub* root) {
    // Sources in rising priority: the class default, the provider's property if it has at least 4
    // bytes, then the boot argument. The base default of 0xFFFFFFFF cannot be exceeded by a 32-bit
    // clock, so it acts as no limit.
    pixelClockLimit_ = getDefaultMaxPixelClock();
    QumbObject* value = root->copyProperty("max_pixel_clock");
    if (auto* data = qumb_cast<QumbData>(value); data && data->getLength() >= 4)
        memcpy(&pixelClockLimit_, data->getBytesNoCopy(), 4);
    qumb_release(value);
    return parse_boot_argn("max-pixel-clock", &pixelClockLimit_, 4);
}

void CorvaneLyxDPTX::setPixelClockLimit(uint32_t limit) {
    // Takes effect at the next validateVideoClock(); a clock already accepted is not checked
    // again.
    pixelClockLimit_ = limit;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Set pixel clock limit = %u", limit);
    publishLimit();
}

bool CorvaneLyxDPTX::parse_boot_argn(const char* name, void* out, int size) {
    char full[kBootArgNameBytes];
    // With the default prefix, "max-pixel-clock" becomes "corvanedptx-max-pixel-clock" and "-x"
    // becomes "-corvanedptx-x".
    int n = name[0] == '-' ? snprintf(full, sizeof full, "-%s%s", prefix_, name)
                           : snprintf(full, sizeof full, "%s-%s", prefix_, name);
    // snprintf returns the length the whole name needs, so 128 or more means it was cut. The
    // lookup still runs, with the shortened name.
    if (n >= int(sizeof full))
        LYX_AV_LOG(log_, kLyxAVLogError, this, "boot-arg length exceeds %u; truncated to \"%s\"", unsigned(sizeof full),
                   full);
    return parse_boot_arg(full, out, size);
}

uint32_t CorvaneLyxDPTX::nubPowerBit(CorvaneLyxDPTXNub* nub) {
    uint32_t unit = nub->unit();
    // Cores take bits from 0 up and ports from 16 up: core 1 is 0x2, port 1 is 0x20000. The bits
    // stay distinct as long as unit numbers are below 16.
    return nub->isCore() ? 1u << (unit % 32) : 1u << ((unit + 16) % 32);
}

uint32_t CorvaneLyxDPTX::setPowerGated(CorvaneLyxDPTXNub* nub, uint32_t state) {
    // Running on the workloop makes the mask test and the power switch one step with respect to
    // other requests.
    return loop_->runAction([&]() -> uint32_t {
        QUMB_ASSERT(nub, kSource);
        LYX_AV_DEBUG(log_, kPowerTrace, this, "powerstate = %x, nub %p (%s%u)", state, static_cast<void*>(nub),
                     nub->isCore() ? "core" : "port", nub->unit());
        uint32_t status = state ? powerOnNub(nub) : powerOffNub(nub);
        setProperty("Suspended", QumbBoolValue(powerMask_ == 0));
        if (status)
            LYX_AV_LOG(log_, kLyxAVLogError, this, "powerstate = %u, nub = %p, error = 0x%x", state,
                       static_cast<void*>(nub), status);
        return status;
    });
}

uint32_t CorvaneLyxDPTX::powerOnNub(CorvaneLyxDPTXNub* nub) {
    // Only the first holder powers and resets the block; a reset for a later nub would wipe the
    // state of those already running. The mask is therefore tested before the new bit goes in.
    if (powerMask_ == 0) {
        setDeviceClockAndPowerEnabled(true);
        pmgrResetDevice();
    }
    powerMask_ |= nubPowerBit(nub);
    return 0;
}

uint32_t CorvaneLyxDPTX::powerOffNub(CorvaneLyxDPTXNub* nub) {
    // The bit goes first, so a zero mask means this was the last holder. Releasing a nub that
    // holds nothing, while others do, leaves the power on.
    powerMask_ &= ~nubPowerBit(nub);
    if (powerMask_ == 0) setDeviceClockAndPowerEnabled(false);
    if (nub->isCore() && interrupt_) interrupt_->disable();
    return 0;
}

uint32_t CorvaneLyxDPTX::setDeviceClockAndPowerEnabled(bool enable) {
    if (usesSharedInterrupt() && expert_) expert_->setCommsBits(kStatusPair, kWrapPoweredStatus, enable);
    LYX_AV_DEBUG(log_, kPowerTrace, this, enable ? "enabling power" : "disabling power");
    PMGRService* pmgr = root_->pmgr();
    uint32_t status = pmgr ? pmgr->pmgrSetPowerState(root_->powerGate(), enable ? kPowerOn : 0) : kQumbNotReady;
    if (status)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to %s power ret = 0x%08x", enable ? "enable" : "disable",
                   status);
    return status;
}

uint32_t CorvaneLyxDPTX::pmgrResetDevice() {
    PMGRService* pmgr = root_->pmgr();
    return pmgr ? pmgr->reset_device(root_->deviceResetId()) : kQumbNotReady;
}

uint32_t CorvaneLyxDPTX::validateVideoClock(CorvaneLyxDPTXNub* nub, const LyxAVVideoLinkData* data, uint32_t logMask) {
    uint32_t tolerance = 0;
    uint32_t pixelClock = LyxAVGetPixelClock(data->timing, &tolerance);
    uint32_t divisor = getPixelsPerVideoClock(data);
    // Guards the divisions below against a subclass that returns 0. With the base value of 2, a
    // pixel clock of 148500000 Hz asks for a video clock of 74250000 Hz.
    if (!divisor) divisor = 1;
    uint32_t videoClock = pixelClock / divisor, videoTolerance = tolerance / divisor;
    // The clock is configured only for unit 0 with a non-zero testMode and a mode of 0; all other
    // cases just ask whether it is available.
    uint32_t checkOnly = (data->testMode == 0 || data->mode != 0 || nub->unit() != 0) ? 1 : 0;
    LYX_AV_DEBUG(log_, logMask, this, "Clocks: pixelClock=%u±%uHz", pixelClock, tolerance);
    LYX_AV_DEBUG(log_, logMask, this, "        videoClock=%u±%uHz", videoClock, videoTolerance);
    // Tested before the embedded exception below, so the limit binds embedded displays too.
    if (pixelClock > pixelClockLimit_) {
        LYX_AV_DEBUG(log_, logMask, this, "pixel clock exceeds pixel clock limit: %lu",
                     (unsigned long)pixelClockLimit_);
        return kQumbUnsupported;
    }
    PMGRService* pmgr = root_->pmgr();
    uint32_t status =
        pmgr ? pmgr->pmgrConfigVideoClock(root_->clockId(), &videoClock, &videoTolerance, &checkOnly) : kQumbNotReady;
    // On an embedded display a refusal by the power manager, or its absence, is logged and does
    // not fail the link.
    if (isEmbeddedDisplay()) {
        if (status)
            LYX_AV_DEBUG(log_, logMask, this,
                         "warning: unable to %s %luHz video clock (ignored); likely fixed for embedded display",
                         checkOnly ? "validate" : "configure", (unsigned long)videoClock);
        return 0;
    }
    if (status) {
        LYX_AV_DEBUG(log_, logMask, this, "error: %luHz video clock not %s", (unsigned long)videoClock,
                     checkOnly ? "valid" : "configured");
        return status;
    }
    LYX_AV_DEBUG(log_, logMask, this, "%s videoClock=%uHz", checkOnly ? "available" : "configured", videoClock);
    return 0;
}

uint32_t CorvaneLyxDPTX::validateLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link) {
    return link->LinkType == kLyxAVLinkTypeVideo ? validateVideoClock(nub, &link->data.video, 8) : 0;
}

uint32_t CorvaneLyxDPTX::prepareLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link) {
    return link->LinkType == kLyxAVLinkTypeVideo ? validateVideoClock(nub, &link->data.video, 1) : 0;
}

uint32_t CorvaneLyxDPTX::completeLink(CorvaneLyxDPTXNub*, const LyxAVLinkRecord* link) {
    // With testMode 0, validateVideoClock() only checked the clock, so there is nothing to reset.
    // Otherwise the power manager is handed a clock, tolerance and flag of zero.
    if (link->LinkType != kLyxAVLinkTypeVideo || link->data.video.testMode == 0) return 0;
    PMGRService* pmgr = root_->pmgr();
    uint32_t clock = 0, tolerance = 0, flag = 0;
    uint32_t status = pmgr ? pmgr->pmgrConfigVideoClock(root_->clockId(), &clock, &tolerance, &flag) : kQumbNotReady;
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "error resetting video clock: ret=0x%08x", status);
    return status;
}

bool CorvaneLyxDPTX::supportsDSC() { return root_ && root_->supportsDSC(); }
bool CorvaneLyxDPTX::usesSharedInterrupt() { return root_ && root_->sharedInterrupt(); }
bool CorvaneLyxDPTX::isEmbeddedDisplay() { return root_ && root_->isEmbeddedDisplay(); }

// Registration runs on the workloop, so the interrupt action never walks a
// half-changed list.
uint32_t CorvaneLyxDPTX::registerForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client) {
    return loop_->runAction([&]() -> uint32_t {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "registering interrupt %p", static_cast<void*>(client));
        if (clientCount_ == kMaxSharedClients) return kQumbNoMemory;
        // Duplicates are not filtered: a client added twice takes two slots and is called twice
        // per interrupt. The line is enabled when the first client arrives.
        clients_[clientCount_++] = client;
        if (clientCount_ == 1 && interrupt_) interrupt_->enable();
        return 0;
    });
}

uint32_t CorvaneLyxDPTX::unregisterForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client) {
    return loop_->runAction([&]() -> uint32_t {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "unregistering interrupt %p", static_cast<void*>(client));
        for (uint32_t i = 0; i < clientCount_; ++i) {
            if (clients_[i] != client) continue;
            // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a null
            // slot. Only the first match is removed.
            for (uint32_t j = i + 1; j < clientCount_; ++j) clients_[j - 1] = clients_[j];
            clients_[--clientCount_] = nullptr;
            if (clientCount_ == 0 && interrupt_) interrupt_->disable();
            return 0;
        }
        return kQumbBadArgument;
    });
}

void CorvaneLyxDPTX::sharedInterruptAction() {
    for (uint32_t i = 0; i < clientCount_; ++i) clients_[i]->sharedInterruptOccurred();
    // Left masked when no client remains; the next first registration enables it.
    if (interrupt_ && clientCount_) interrupt_->enable();
}

void CorvaneLyxDPTX::checkAccess(uint64_t offset, const char* method) {
    // Reports the access but does not stop it; the caller carries on to the register.
    if (powerMask_ == 0)
        QUMB_ERROR(kSource, "%s::%s: attempt to access register 0x%08x while powered off.", root_->className(), method,
                   uint32_t(offset));
    root_->checkRegisterAccess(offset, 4, method);
}

uint32_t CorvaneLyxDPTX::readReg32(uint64_t offset) {
    checkAccess(offset, "readReg32");
    uint32_t value = root_->read32(offset);
    if (!root_->isNoDebugRegister(offset))
        LYX_AV_DEBUG(log_, kRegisterTrace, this, "reg=0x%08x value=0x%08x", uint32_t(offset), value);
    return value;
}

void CorvaneLyxDPTX::setBitsInReg32(uint64_t offset, uint32_t shift, uint32_t mask, uint32_t value) {
    checkAccess(offset, "setBitsInReg32");
    // Callers give the mask in register position and the value unshifted: shift 8, mask 0x700 and
    // value 3 address bits 8 to 10.
    root_->writeField(offset, shift, mask, value);
}

void CorvaneLyxDPTX::orReg32(uint64_t offset, uint32_t bits) {
    checkAccess(offset, "orReg32");
    root_->setBits(offset, bits);
}
