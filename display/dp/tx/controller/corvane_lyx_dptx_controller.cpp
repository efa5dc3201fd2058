// Start, providers, port binding and the public operations of the
// transmitter controller. The controller becomes visible (registered) only
// once its port is published; every operation that needs the port reports
// "Port not matched" while it is absent.
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"

#include <stdarg.h>
#include <stdio.h>

#include "display/av/event/lyx_av_event_log.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/backlight/panel_power/panel_power_controller.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/audio/corvane_lyx_dptx_audio_link_delegate.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/interrupts.h"
#include "ziv/syslog.h"
#include "ziv/log_format.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTXController, LyxDPController)

using namespace dptx;

namespace {
constexpr const char* kSource = "CorvaneLyxDPTXController";
constexpr uint32_t kTraceStart = 1u << 2, kTraceDevices = 1u << 3, kTraceLink = 1u << 0;
}  // namespace

bool CorvaneLyxDPTXController::controllerMatch(QumbService* provider) {
    // A null provider or one of another class leaves nub null, which fails the match just as a nub
    // of another kind does.
    auto* nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    return nub && nub->kind() == kCorvaneDPTXKindController;
}

QumbService* CorvaneLyxDPTXController::controllerCreate(QumbService* provider) {
    auto* controller = new CorvaneLyxDPTXController();
    // If the provider refuses the client, the reference from new is dropped here and the caller
    // gets null instead of a detached controller.
    if (provider->attachClient(controller, nullptr)) return controller;
    controller->release();
    return nullptr;
}

void CorvaneLyxDPTXController::kernelError(const char* method, const char* format, ...) {
    // The level test comes first so that a silenced log costs no formatting.
    if (!log_.wants(kLyxAVLogError)) return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    ZIV_vformat(text, sizeof text, format, arguments);
    va_end(arguments);
    // _nub is null before handleStart and after stop, so it is tested here. A nub that asks for
    // panic on assert raises the message from level 3 to level 0.
    bool panic = _nub && _nub->panicOnAssert();
    _ziv_log(panic ? 0 : 3, kSource, __LINE__, "%s::%s(): %s", className(), method, text);
}

uint32_t CorvaneLyxDPTXController::reg(uint32_t offset) {
    // The check precedes the access, and both go through _nub without a null test. Registers may
    // therefore be used only between handleStart and stop.
    _nub->checkRegisterAccess(offset, 4, "readRegister32");
    return _nub->read32(offset);
}

void CorvaneLyxDPTXController::setReg(uint32_t offset, uint32_t value) {
    _nub->checkRegisterAccess(offset, 4, "writeRegister32");
    _nub->write32(offset, value);
}

uint32_t CorvaneLyxDPTXController::gate(const std::function<uint32_t()>& body) {
    // Runs the body on the workloop and hands back its status. Bodies capture locals by reference,
    // which works because the call returns only once the body has produced its result.
    QumbWorkloop* loop = getWorkloop();
    QUMB_ASSERT(loop, kSource);
    return loop->runAction(body);
}

uint32_t CorvaneLyxDPTXController::checkDevice(QumbService* device) {
    // The explicit null test matters: while no device is bound, _device is null too and a bare
    // comparison would accept a null argument. Identity is judged before power, so a stale device
    // gets kQumbNotReady even when the core is off.
    if (!device || device != static_cast<QumbService*>(_device)) return kQumbNotReady;
    if (!_powered) return kQumbLowPower;
    return 0;
}

uint32_t CorvaneLyxDPTXController::gateChecked(const char* method, QumbService* device,
                                               const std::function<uint32_t()>& body) {
    uint32_t status = gate([&]() -> uint32_t {
        // The check runs inside the gate together with the body, so gated work cannot change the
        // device or power state between the two.
        if (uint32_t s = checkDevice(device)) return s;
        return body();
    });
    if (status && log_.wants(kLyxAVLogError)) __LyxAVLogMessage(this, method, nullptr, 0, "ret=0x%08x", status);
    return status;
}

// ---- start ----

bool CorvaneLyxDPTXController::handleStart(QumbService* provider) {
    // The log settings are loaded before any step that may log through log_.
    log_.load("VidraController");
    _nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    if (!_nub) {
        _ziv_log(3, kSource, __LINE__, "Wrong provider type");
        return false;
    }
    // Cached because createEventSources adds to it directly and stop removes the sources from it.
    _workloop = getWorkloop();
    if (!_workloop) {
        _ziv_log(3, kSource, __LINE__, "getWorkloop() failed");
        return false;
    }
    if (!createEventSources() || !registerDiagnostics() || !publishProperties()) return false;
    // An internal panel gets a power controller and the ALPM and ASSR flags; any other display
    // gets the audio delegate. Failing to create either object does not fail the start, but
    // failing to publish a flag does.
    if (isInternalPanel()) {
        createPowerController();
        if (_nub->wrap()->supportsALPM() && !publishFlag("ALPMEnabled", "ALPM Enabled", [this] {
                // Starting from false means a getter that returns without writing is published as
                // disabled.
                bool on = false;
                getALPMEnabled(&on);
                return on;
            }))
            return false;
        if (!publishFlag("ASSREnabled", "ASSR Enabled", [this] {
                bool on = false;
                getASSREnabled(&on);
                return on;
            }))
            return false;
    } else {
        openAudioLinkDelegate();
    }
    if (isDSCSupported() && !publishFlag("DSCEnabled", "DSC Enabled", [this] {
            bool on = false;
            getDSCEnabled(&on);
            return on;
        }))
        return false;
    if (isFECSupported() && !publishFlag("FECEnabled", "FEC Enabled", [this] {
            bool on = false;
            // _device is read when the property is serialized, not when it is published, so the
            // answer follows the device bound at that moment.
            getFECEnabled(_device, &on);
            return on;
        }))
        return false;
    // This comes last because a matching port leads to registerService, and by then the sources,
    // register sets and properties must be in place.
    return openPortNotifications();
}

bool CorvaneLyxDPTXController::createEventSources() {
    // With a shared interrupt no source is created, so _interruptSource stays null and later users
    // must allow for that.
    if (!_nub->usesSharedInterrupt()) {
        _interruptSource = QumbInterruptEventSource::create(
            [this](QumbEventSourceBase* source) {
                // The second callback has already masked the line. Returning here skips enable(),
                // so an interrupt that arrives while they are disabled leaves the line masked.
                if (!_interruptsEnabled) {
                    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "interrupts disabled: ignoring interrupt");
                    return true;
                }
                handleInterrupt();
                // The line is unmasked only after handleInterrupt has finished, so it cannot fire
                // again while the current one is being handled.
                static_cast<QumbInterruptEventSource*>(source)->enable();
                return true;
            },
            // The action runs even when the summary shows nothing pending:
            // it finds nothing to do and unmasks the line from the workloop,
            // so a spurious edge neither silences the core nor storms.
            [this](QumbEventSourceBase*) {
                ZIV_interrupt_disable(_nub->getInterruptNumber());
                return true;
            },
            _nub->getInterruptNumber());
        if (!_interruptSource) {
            _ziv_log(3, kSource, __LINE__, "can't allocate IRQ event source");
            return false;
        }
        _workloop->addEventSource(_interruptSource);
    }
    // Addition and removal work have sources of their own. Code that detects a change signals the
    // source, as forceHotPlugDetectState does, instead of calling the handler in place.
    _additionSource = LyxAVAsyncEventSource::withAction(
        [this](LyxAVAsyncEventSource*) {
            LYX_AV_DEBUG(log_, kTraceDevices, this, "deviceAdditionOccurred called");
            deviceAdditionOccurred();
        },
        this, "additionThread");
    if (!_additionSource) return false;
    _removalSource = LyxAVAsyncEventSource::withAction(
        [this](LyxAVAsyncEventSource*) {
            LYX_AV_DEBUG(log_, kTraceDevices, this, "deviceRemovalOccurred called");
            deviceRemovalOccurred();
        },
        this, "removalThread");
    return _removalSource != nullptr;
}

bool CorvaneLyxDPTXController::registerDiagnostics() {
    auto read = [this](uint64_t, LyxAVRegisterSet*, uint64_t& offset, void* buffer, uint64_t count) -> uint32_t {
        return gate([&]() -> uint32_t {
            // Register reads are refused while the core is off. The power test shares the gate
            // with the whole loop, so one request is read under one power state.
            if (!_powered) return kQumbLowPower;
            auto* out = static_cast<uint32_t*>(buffer);
            // offset is in bytes while count is in 32-bit registers, hence the step of 4.
            for (uint64_t i = 0; i < count; ++i) out[i] = reg(uint32_t(offset + 4 * i));
            return 0;
        });
    };
    auto add = [&](const char* name, uint32_t offset, uint32_t count) {
        LyxAVRegisterSet* set = LyxAVRegisterSet::withRegisters(name, 0, 4, 0, offset, count, 0, read, 0);
        if (!set) return false;
        registerSets_->addObject(set);
        // registerSets_ holds the set from here on, so the creation reference is given up.
        set->release();
        return true;
    };
    // Counts are in registers, not bytes: 0x100 registers from 0xC00 end just below 0x1000, where
    // the next set begins.
    if (!add("DP_TX_CORE", 0x0, 0x249) || !add("DP_TX_AUX1_BUF", 0xC00, 0x100) || !add("DP_TX_AUX2_BUF", 0x1000, 0x10))
        return false;
    for (uint32_t i = 0; i < kSdpSlots; ++i) {
        char name[32];
        snprintf(name, sizeof name, "DP_TX_GENERIC_SDP%d", int(i));
        // The stride is a byte distance, so it is divided by 4 to get the number of registers in a
        // slot.
        if (!add(name, kSdpFirst + i * kSdpStride, kSdpStride / 4)) return false;
    }
    return true;
}

bool CorvaneLyxDPTXController::publishProperties() {
    struct Computed {
        const char* key;
        const char* what;
        std::function<bool(QumbSerialize*)> produce;
    };
    const Computed computed[] = {
        {"VideoStreamEnabled", "Video Stream Enabled",
         [this](QumbSerialize* s) { return LyxAVSerializeBool(s, _videoStreamEnabled != 0); }},
        {"LaneCount", "Lane Count", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, _laneCount); }},
        {"AUXTimeoutCount", "AUX Timeout Count",
         [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, _auxTimeoutCount); }},
    };
    for (const Computed& c : computed) {
        // The serializer keeps the function, not a value, so each property shows the state at the
        // time it is read.
        QumbSerializer* serializer = QumbSerializer::create(c.produce);
        if (!serializer) {
            _ziv_log(3, kSource, __LINE__, "failed to create serializer for %s", c.what);
            return false;
        }
        setProperty(c.key, serializer);
        serializer->release();
    }
    return true;
}

bool CorvaneLyxDPTXController::publishFlag(const char* key, const char* what, std::function<bool()> query) {
    QumbSerializer* serializer =
        QumbSerializer::create([query](QumbSerialize* s) { return LyxAVSerializeBool(s, query()); });
    if (!serializer) {
        _ziv_log(3, kSource, __LINE__, "failed to create serializer for %s", what);
        return false;
    }
    setProperty(key, serializer);
    serializer->release();
    return true;
}

// The internal panel's supplies: its power controller is this
// controller's client. A controller without one still drives the link.
void CorvaneLyxDPTXController::createPowerController() {
    auto* power = new CorvaneLyxDPTXPowerController();
    bool ok = power->init(nullptr) && power->attach(this);
    if (ok) {
        LYX_AV_DEBUG(log_, kTraceStart, this, "_powerController initialized and attached");
        // Each failure undoes just what succeeded before it: a failed start detaches, while a
        // failed init or attach needs only the release below.
        ok = power->start(this);
        if (!ok) power->detach(this);
    }
    if (!ok) {
        power->release();
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_powerController creation failed");
        return;
    }
    // Stored only once started, so a non-null _powerController is a running one.
    _powerController = power;
}

CorvaneLyxDPTXAudioLinkDelegate* CorvaneLyxDPTXController::openAudioLinkDelegate() {
    // An internal panel never gets a delegate, which in turn makes supportsLinkType answer no for
    // audio.
    if (isInternalPanel()) return nullptr;
    auto* delegate = new CorvaneLyxDPTXAudioLinkDelegate();
    if (!delegate->initWithNub(_nub, nullptr)) {
        delegate->release();
        return nullptr;
    }
    _audioLinkDelegate = delegate;
    if (!delegate->attach(this)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "attach failed");
        qumb_release(_audioLinkDelegate);
        return nullptr;
    }
    if (!delegate->start(this)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "start failed");
        delegate->detach(this);
        return delegate;
    }
    if (!delegate->open(this)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "open failed");
        delegate->stop(this);
        return delegate;
    }
    return delegate;
}

bool CorvaneLyxDPTXController::supportsLinkType(QumbService*, uint32_t type) {
    return type == kLyxAVLinkTypeVideo || (type == kLyxAVLinkTypeAudio && _audioLinkDelegate);
}

bool CorvaneLyxDPTXController::openPortNotifications() {
    _portPublishNotifier = QumbService::addNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            auto* port = qumb_cast<LyxDPTXPort>(service);
            // The port's provider is the nub it sits on. A service that is not a port, or whose
            // provider is of another class, is declined here.
            auto* nub = port ? qumb_cast<CorvaneLyxDPTXNub>(port->getProvider()) : nullptr;
            if (!nub) return false;
            LYX_AV_DEBUG(log_, kTraceDevices, this, "port %p (port%u, core%u)", static_cast<void*>(port), nub->unit(),
                         getCoreIndex());
            // The unit number alone is not enough, as it is compared within a wrap; both must
            // agree before the port is taken.
            if (nub->unit() != getCoreIndex() || nub->wrap() != _nub->wrap()) return false;
            // Binding changes _port and powers the core, so it runs under the gate like the other
            // operations.
            gate([&]() -> uint32_t {
                portPublishedGated(port);
                return 0;
            });
            return true;
        });
    _portTerminateNotifier = QumbService::addNotification(
        QumbServiceNotification::Terminate, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            // This tests only the type; portTerminatedGated then ignores any port other than the
            // bound one.
            if (!qumb_cast<LyxDPTXPort>(service)) return false;
            gate([&]() -> uint32_t {
                portTerminatedGated(service);
                return 0;
            });
            return true;
        });
    LYX_AV_DEBUG(log_, kTraceDevices, this, "ok=%u _port=%p ", 1u, static_cast<void*>(_port));
    // Both notifiers are required, since a controller with just one could bind a port and never
    // drop it, or the reverse.
    return _portPublishNotifier && _portTerminateNotifier;
}

void CorvaneLyxDPTXController::portPublishedGated(LyxDPTXPort* port) {
    // The new port is retained before the old one is released, so publishing the same port again
    // cannot free it in between.
    port->retain();
    qumb_release(_port);
    _port = port;
    LYX_AV_DEBUG(log_, kTraceDevices, this, "Port service found Notification: Publish [%s:%p] ", port->className(),
                 static_cast<void*>(port));
    if (QumbArray* sets = port->copyRegisterSets()) {
        for (uint32_t i = 0; i < sets->getCount(); ++i) registerSets_->addObject(sets->getObject(i));
        // copyRegisterSets hands over a reference to the array, which is released once its sets
        // have been added to registerSets_.
        sets->release();
    }
    // The order is fixed: setLaneMappingGated needs _port to be set and refuses to work once
    // powered, and the power decision below reads a value that calibration fills in.
    setupCalibration(_nub);
    // getPowerOnAtAttach leaves this untouched when it returns kQumbUnsupported, so it must start
    // as false. In that case only _powerOnPending can power the core here.
    bool powerOn = false;
    getPowerOnAtAttach(&powerOn);
    if (powerOn || _powerOnPending) setPower(true);
    installPortCallbacks();
    registerService(0);
}

void CorvaneLyxDPTXController::portTerminatedGated(QumbService* service) {
    // Termination is reported for ports of other cores as well, and those must not disturb this
    // binding.
    if (service != static_cast<QumbService*>(_port)) return;
    // The port is closed while the reference is still held. The log line after the release uses
    // the argument instead of _port.
    _port->close(this);
    qumb_release(_port);
    LYX_AV_DEBUG(log_, kTraceDevices, this, "Port service removed Notification: Terminate [%s:%p] ",
                 service->className(), static_cast<void*>(service));
}

void CorvaneLyxDPTXController::installPortCallbacks() {
    // The callbacks capture nothing and recover the controller from owner, so the owner passed
    // here must be this controller for their static_cast to hold.
    _port->registerEventHandler(
        this,
        [](QumbObject* owner, LyxDPTXPort* sender) -> uint32_t {
            auto* self = static_cast<CorvaneLyxDPTXController*>(owner);
            LYX_AV_LOG(self->log_, kLyxAVLogInfo, self, "sender=%p DisplayRequest Occurred",
                       static_cast<void*>(sender));
            return self->setPower(true);
        },
        [](QumbObject* owner, LyxDPTXPort* sender) -> uint32_t {
            auto* self = static_cast<CorvaneLyxDPTXController*>(owner);
            LYX_AV_LOG(self->log_, kLyxAVLogInfo, self, "sender=%p DisplayRelease Occurred",
                       static_cast<void*>(sender));
            return self->setPower(false);
        },
        [](QumbObject* owner, LyxDPTXPort* sender, bool hpd) -> uint32_t {
            auto* self = static_cast<CorvaneLyxDPTXController*>(owner);
            LYX_AV_LOG(self->log_, kLyxAVLogInfo, self, "sender=%p, hpd=%u", static_cast<void*>(sender), hpd ? 1u : 0u);
            return self->gate([&]() -> uint32_t {
                // Compared inside the gate, where _port is also set and cleared, so a late event
                // from a replaced port is dropped.
                if (sender != self->_port) {
                    LYX_AV_LOG(self->log_, kLyxAVLogError, self, "sender != _port(%p), ignoring event!",
                               static_cast<void*>(self->_port));
                    return 0;
                }
                // The new level is recorded before the handler runs, so code reached from the
                // handler sees the current state.
                self->_hpdAsserted = hpd;
                if (hpd) self->handlePlugEvent(true);
                else self->handleUnplugEvent(true);
                return 0;
            });
        },
        [](QumbObject* owner, LyxDPTXPort* sender) -> uint32_t {
            auto* self = static_cast<CorvaneLyxDPTXController*>(owner);
            LYX_AV_LOG(self->log_, kLyxAVLogInfo, self, "sender=%p dispatching IRQ_HPD", static_cast<void*>(sender));
            return self->gate([&]() -> uint32_t {
                if (sender != self->_port)
                    LYX_AV_LOG(self->log_, kLyxAVLogError, self, "sender != _port(%p), ignoring event!",
                               static_cast<void*>(self->_port));
                else if (self->_device) self->_device->invokeRegisteredCallback();
                return 0;
            });
        });
}

// ---- tear-down ----

void CorvaneLyxDPTXController::willTerminate(QumbService* provider) {
    LYX_AV_DEBUG(log_, kTraceStart, this, "[%s:%p] willTerminate", className(), static_cast<void*>(this));
    // The caller must already hold the provider's gate. The steps below change port state without
    // taking it, so a violation aborts.
    if (!provider->getWorkloop()->inGate())
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: Invalid syncronization", kSource, __LINE__,
                  "provider->getWorkloop()->inGate()");
    // The notifiers go first, so no port can be bound while the current one is being let go.
    for (QumbServiceNotification** n : {&_portPublishNotifier, &_portTerminateNotifier}) {
        if (!*n) continue;
        (*n)->remove();
        qumb_release(*n);
    }
    if (_port) {
        // Passing nulls withdraws the callbacks before the close, so the port no longer holds a
        // pointer to this controller.
        _port->registerEventHandler(nullptr, nullptr, nullptr, nullptr, nullptr);
        _port->close(this);
    }
    LyxDPController::willTerminate(provider);
}

void CorvaneLyxDPTXController::stop(QumbService* provider) {
    // _workloop is null when handleStart gave up early, and single sources may be null too, hence
    // both tests.
    if (_workloop) {
        for (QumbEventSource* s :
             {static_cast<QumbEventSource*>(_additionSource), static_cast<QumbEventSource*>(_removalSource),
              static_cast<QumbEventSource*>(_interruptSource)})
            if (s) _workloop->removeEventSource(s);
    }
    // From here reg and setReg must not be used, while getCoreIndex and isInternalPanel answer 0.
    _nub = nullptr;
    LyxDPController::stop(provider);
}

void CorvaneLyxDPTXController::handleClose(QumbService* client) {
    LyxDPController::handleClose(client);
    // Cleared before the wakeup, so a thread sleeping on this address finds the flag already down
    // when it resumes.
    _pendingClose = 0;
    if (_workloop) _workloop->wakeup(&_pendingClose, 0);
}

void CorvaneLyxDPTXController::free() {
    // Catches notifiers that are still set, as when the object is freed without passing through
    // willTerminate.
    for (QumbServiceNotification** n : {&_portPublishNotifier, &_portTerminateNotifier}) {
        if (!*n) continue;
        (*n)->remove();
        qumb_release(*n);
    }
    // The async actions hold a plain pointer to this controller, so both are cancelled before
    // anything they might use is released.
    if (_additionSource) _additionSource->cancel();
    if (_removalSource) _removalSource->cancel();
    qumb_release(_additionSource);
    qumb_release(_removalSource);
    qumb_release(_interruptSource);
    qumb_release(_powerController);
    qumb_release(_audioLinkDelegate);
    qumb_release(_port);
    qumb_release(_virtualDPCD);
    qumb_release(laneMapData_);
    LyxDPController::free();
}

// ---- queries and port accessors ----

uint32_t CorvaneLyxDPTXController::getRevisionQuirk(bool* out) {
    LyxExpert* expert = LyxExpert::sharedInstance();
    // With no expert the chip reads as 0 and the quirk is off.
    uint32_t chip = expert ? expert->getChipID() : 0;
    uint32_t top = chip >> 24;
    // True when the top byte is 1 or 2 and bits 20 to 23 equal 1: 0x01100000 qualifies, 0x01200000
    // does not.
    _revisionQuirk = (top == 1 || top == 2) && ((chip >> 20) & 0xF) == 1;
    *out = _revisionQuirk;
    return 0;
}

uint32_t CorvaneLyxDPTXController::getPowerOnAtAttach(bool* out) {
    bool quirk = false;
    getRevisionQuirk(&quirk);
    // The configured value counts only on chips with the quirk. Elsewhere out is not written, so
    // callers must preset it.
    if (!quirk) return kQumbUnsupported;
    *out = _powerOnAtAttach;
    return 0;
}

uint32_t CorvaneLyxDPTXController::getDSCEnabled(bool* out) {
    return gate([&]() -> uint32_t {
        *out = _powered && (reg(kVideoCtl2) & (1u << 11));
        return 0;
    });
}

// Without a nub the answer is 0, which is also what a nub for unit 0 gives, so callers cannot use
// it to detect a missing nub.
uint32_t CorvaneLyxDPTXController::getCoreIndex() { return _nub ? _nub->unit() : 0; }
uint32_t CorvaneLyxDPTXController::isInternalPanel() { return _nub ? _nub->isEmbeddedDisplay() : 0; }

uint32_t CorvaneLyxDPTXController::getMaxLaneCount() {
    // The result is the smallest of the configured limit, the implemented lanes and the port's own
    // maximum. With 8, 4 and 2 it is 2; with no port it is 4.
    uint32_t limit = _maxLaneCountLimit < _implementedLaneCount ? _maxLaneCountLimit : _implementedLaneCount;
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return limit;
    }
    uint32_t port = _port->getMaxLaneCount();
    return port < limit ? port : limit;
}

uint32_t CorvaneLyxDPTXController::getMaxLinkRate() {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return _maxLinkRateLimit;
    }
    uint32_t port = _port->getMaxLinkRate();
    return port < _maxLinkRateLimit ? port : _maxLinkRateLimit;
}

bool CorvaneLyxDPTXController::getSupportsLaneMapping() {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return false;
    }
    // Needs both a board table and a willing port. setupCalibration fills the table only after
    // binding, so the answer is false before the first port arrives.
    return _laneMappingTable && _port->supportsLaneMapping();
}

bool CorvaneLyxDPTXController::getSupportsDownspread() {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return false;
    }
    return _port->supportsDownspread() && _downspreadEnabled;
}

uint32_t CorvaneLyxDPTXController::setSupportsDownspread(bool enable) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return 0;
    }
    // Only turning it on depends on the port; turning it off is accepted from a port without
    // support.
    if (enable && !_port->supportsDownspread()) return kQumbUnsupported;
    _downspreadEnabled = enable;
    return 0;
}

uint32_t CorvaneLyxDPTXController::setLinkRateInternal(uint32_t code) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotConnected;
    }
    // The port is told before anything changes and may refuse, in which case the lanes and the
    // rate stay as they were.
    uint32_t status = _port->willChangeLinkConfiguration();
    if (status) return status;
    // The lanes idle as the controller counts them: lanes brought up again
    // reach the port only with the next training pattern.
    changeLaneCount(0);
    status = _port->setLinkRate(code);
    // Completion is announced only if the port accepted the rate, and the status of that
    // announcement then becomes the result.
    if (!status) status = _port->didChangeLinkConfiguration();
    return status;
}

uint32_t CorvaneLyxDPTXController::setLinkRate(QumbService* device, uint32_t code) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotConnected;
    }
    return gate([&]() -> uint32_t {
        // The device and power checks share the gate with the change itself; setLinkRateInternal
        // makes neither check.
        if (uint32_t status = checkDevice(device)) return status;
        return setLinkRateInternal(code);
    });
}

uint32_t CorvaneLyxDPTXController::getLinkRate(QumbService*, uint32_t* out) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotConnected;
    }
    return _port->getLinkRate(out);
}

uint64_t CorvaneLyxDPTXController::getEffectiveLinkBandwidth(uint32_t lanes, uint64_t linkBitRate) {
    uint64_t bandwidth = getLinkBandwidth(lanes, linkBitRate);
    // With bit 4 clear the figure is scaled by 64000/65537, to about 97.65 percent. Multiplying
    // before dividing keeps the integer precision.
    if (!(reg(kFuncEn2) & (1u << 4))) bandwidth = bandwidth * 64000 / 65537;
    return bandwidth;
}

uint32_t CorvaneLyxDPTXController::getBISTTypeForTestMode(uint32_t mode, uint32_t* type) {
    // Indexed by mode, with entry 0 as filler that the range test below keeps out of reach. Modes
    // 1 and 2 both give type 0.
    static constexpr uint32_t kTypes[] = {0, 3, 0, 1, 2, 3, 256, 257};
    if (mode < 1 || mode > 7) return kQumbUnsupported;
    *type = kTypes[mode];
    return 0;
}

uint32_t CorvaneLyxDPTXController::getTestModeForBISTType(uint32_t type, uint32_t* mode) {
    // Only bits 0, 1 and 8 count, so 0x105 is treated as 0x101 and gives mode 7. Type 0 maps back
    // to mode 2, so mode 1 does not survive a round trip, and 0x102 and 0x103 fall to the default.
    switch (type & 0x103) {
        case 0: *mode = 2; return 0;
        case 1: *mode = 3; return 0;
        case 2: *mode = 4; return 0;
        case 3: *mode = 5; return 0;
        case 256: *mode = 6; return 0;
        case 257: *mode = 7; return 0;
        default: return 0xe0000001u;
    }
}

// ---- gated public operations ----

uint32_t CorvaneLyxDPTXController::getPower(bool* out) {
    // Rejected before the gate is entered, because the body writes through the pointer
    // unconditionally.
    if (!out) return kQumbBadArgument;
    return gate([&]() -> uint32_t {
        *out = _powered != 0;
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::readDPCD(QumbService* device, uint32_t address, void* buffer, uint32_t length,
                                            uint32_t retryBudgetMs) {
    DPCDRequest request{address, buffer, length, retryBudgetMs};
    return gate([&]() -> uint32_t { return readDPCDGated(device, request); });
}

uint32_t CorvaneLyxDPTXController::writeDPCD(QumbService* device, uint32_t address, const void* buffer, uint32_t length,
                                             uint32_t retryBudgetMs) {
    // Reads and writes share one request type with a non-const buffer pointer, so the cast is
    // needed to carry the caller's const data.
    DPCDRequest request{address, const_cast<void*>(buffer), length, retryBudgetMs};
    LYX_AV_DEBUG(log_, 1u << 17, this, "start");
    uint32_t status = gate([&]() -> uint32_t { return writeDPCDGated(device, request); });
    LYX_AV_DEBUG(log_, 1u << 17, this, "end");
    return status;
}

uint32_t CorvaneLyxDPTXController::readI2C(QumbService* device, uint32_t address, uint32_t offset, uint8_t* buffer,
                                           uint32_t length) {
    // The class is tested before the gate is taken, so a null or foreign service never reaches the
    // transfer code.
    if (!qumb_cast<LyxDPDevice>(device)) return kQumbBadArgument;
    I2CRequest request{address, offset, buffer, length};
    LYX_AV_DEBUG(log_, 1u << 17, this, "start");
    uint32_t status = gate([&]() -> uint32_t { return readI2CGated(device, request); });
    LYX_AV_DEBUG(log_, 1u << 17, this, "end");
    return status;
}

uint32_t CorvaneLyxDPTXController::writeI2C(QumbService* device, uint32_t address, uint32_t offset,
                                            const uint8_t* buffer, uint32_t length) {
    if (!qumb_cast<LyxDPDevice>(device)) return kQumbBadArgument;
    I2CRequest request{address, offset, const_cast<uint8_t*>(buffer), length};
    LYX_AV_DEBUG(log_, 1u << 17, this, "start");
    uint32_t status = gate([&]() -> uint32_t { return writeI2CGated(device, request); });
    LYX_AV_DEBUG(log_, 1u << 17, this, "end");
    return status;
}

uint32_t CorvaneLyxDPTXController::deviceConnected(QumbService* device, bool* out) {
    uint32_t status = gate([&]() -> uint32_t {
        // A service of the wrong class is an error and leaves out unwritten, while a proper device
        // that is not the bound one succeeds with false.
        if (!qumb_cast<LyxDPDevice>(device)) return kQumbBadArgument;
        *out = device == static_cast<QumbService*>(_device);
        return 0;
    });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "deviceConnectedGated failed, ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxDPTXController::setLaneMapping(uint32_t index) {
    return gate([&]() -> uint32_t { return setLaneMappingGated(index); });
}

uint32_t CorvaneLyxDPTXController::getLaneMappingIndex(uint32_t* out) {
    return gate([&]() -> uint32_t {
        *out = getSupportsLaneMapping() ? _laneMappingIndex : 0;
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::forceHotPlugDetectState() {
    return gate([&]() -> uint32_t {
        LYX_AV_DEBUG(log_, kTraceDevices, this, "_powered=%u", unsigned(_powered));
        // A port that handles hot plug itself gets the request even while the core is off, since
        // no core register is touched on this path.
        if (_portHandlesHotPlug && _port) {
            LYX_AV_DEBUG(log_, kTraceDevices, this, "forwarding to port");
            return _port->forceHotPlugDetect(true);
        }
        // An unpowered core reports success without doing anything, as its registers cannot be
        // written.
        if (!_powered) return 0;
        setBits(kSysCtl3, 0x30);
        // Detection is sampled after the bits are set, so it reflects the forced state. In virtual
        // device mode the addition is signalled whatever the line says.
        if (_virtualDeviceMode || getHotPlugDetected()) _additionSource->signalNow();
        return 0;
    });
}

static_assert(kTraceLink == 1, "link traces use mask bit 0");
