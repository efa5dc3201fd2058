/*
 * Passes the internal panel's aggressor tables to the host and the host's row choices back to the
 * panel. Display notifications go into a bounded queue under _setDisplayLock and signal an event
 * source; setDisplayAsync drains the queue, and setDisplayGated makes the last entry current
 * inside the workloop's gate. Once bootComplete has run, initDomain sends a domain's table the
 * first time and later re-applies the kept index. Host selections enter the same gate through
 * selectAggressor, so they do not overlap a display change. Until start has made the queue,
 * display notifications have no effect.
 */
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPDisplaySACController, LyxAVRemoteSACController)

// The controller logs under the AV controller class's settings.
#define SAC_LOG(level, method, ...)                                                      \
    do {                                                                                 \
        if (log_.wants(level)) __LyxAVLogMessage(this, method, nullptr, 0, __VA_ARGS__); \
    } while (0)

namespace {

// Both codes are only logged, as start itself answers with a bool.
constexpr uint32_t kGeneralFailure = 0xe0000001;
constexpr uint32_t kNoResources = 0xe00002be;
constexpr size_t kWorkloopStackBytes = 16384;

}  // namespace

// One clock domain's fields and the display operation that selects in it.
struct CorvaneLyxDPDisplaySACController::Domain {
    uint32_t id;
    const char* name;
    // Read when the Domain is built; null means that no display has offered a table for this
    // domain yet.
    LyxDPSACAggressorTable* held;
    uint32_t* index;
    // Stores the table in its member, which lets initDomain handle the eDP table, a derived type,
    // through the base pointer.
    std::function<void(LyxDPSACAggressorTable*)> keep;
    uint32_t (CorvaneLyxDPDisplaySACController::*select)(QumbService*, uint32_t);
};

// Runs the body in the gate and hands back its result, so the callers' lambdas can capture locals
// by reference. With no workloop the body runs directly.
uint32_t CorvaneLyxDPDisplaySACController::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

// The workloop, the display queue and its source come before the base's
// start: its endpoint client takes the service's workloop as its own, so
// host commands, the display change and the commands to the host share one
// gate; and its publish notification may already hand over a display.
bool CorvaneLyxDPDisplaySACController::start(QumbService* provider) {
    // Loaded first, because SAC_LOG asks log_ whether a level is wanted and the steps below report
    // their failures through it.
    log_.load("VidraController");
    uint32_t status = 0;
    bool failed = false;
    _sacWorkloop = QumbWorkloop::create(nullptr, "sac-controller", kWorkloopStackBytes);
    if (_sacWorkloop) setWorkloop(_sacWorkloop);
    else status = kNoResources;
    if (!status) {
        _setDisplayAsyncEventSource = LyxAVAsyncEventSource::withAction(
            [this](LyxAVAsyncEventSource*) { setDisplayAsync(); }, this, "setDisplayAsync");
        if (!_setDisplayAsyncEventSource) {
            SAC_LOG(kLyxAVLogError, "start", "failed to create _setDisplayAsyncEventSource");
            status = kGeneralFailure;
        } else if ((status = _sacWorkloop->addEventSource(_setDisplayAsyncEventSource))) {
            SAC_LOG(kLyxAVLogError, "start", "failed to add _setDisplayAsyncEventSource to work loop");
        }
    }
    // status carries a code that is logged once at the end; failed marks a step that has logged
    // its own message. Either one leads to stop and a false return.
    if (!status) {
        // The entries are display pointers, not objects. queueReady_ vouches for the event source
        // too, since the queue is made only after the source was added to the workloop; setDisplay
        // relies on that when it signals.
        ziv_status_t made = ZIV_queue_init(&_setDisplayQueue, kSACDisplayQueueCapacity, sizeof(QumbService*));
        queueReady_ = made == ZIV_ST_OK;
        if (!queueReady_) SAC_LOG(kLyxAVLogError, "start", "failed to create _setDisplayQueue status = 0x%08x", made);
        failed = !queueReady_;
        ZIV_lock_init(&_setDisplayLock);
        _bootComplete = 0;
    }
    if (!status && !failed) {
        LyxAVRemoteSACController::start(provider);
        failed = !publishState();
    }
    if (!status && !failed) return true;
    if (status) SAC_LOG(kLyxAVLogError, "start", "ret=0x%08x", status);
    stop(provider);
    return false;
}

bool CorvaneLyxDPDisplaySACController::publishState() {
    // serializeState runs when the property is read, so a reader sees the state of that moment and
    // not the one at start.
    QumbSerializer* state = QumbSerializer::create([this](QumbSerialize* s) { return serializeState(s); });
    if (!state) {
        SAC_LOG(kLyxAVLogError, "start", "failed to create serializer for SAC state");
        return false;
    }
    setProperty("SlowAdaptiveClockingState", state);
    // Gives up the reference from create; the property has to hold its own.
    state->release();
    return true;
}

// Also cleans up after a start that got only part of the way, which is why the queue and the
// source are checked before use.
void CorvaneLyxDPDisplaySACController::free() {
    if (queueReady_) {
        // Changes that never ran still own a reference to their display; a change to no display is
        // a null entry.
        QumbService* entry = nullptr;
        while (ZIV_queue_try_remove(&_setDisplayQueue, &entry) == ZIV_ST_OK) qumb_release(entry);
        ZIV_queue_destroy(&_setDisplayQueue);
        queueReady_ = false;
    }
    if (_setDisplayAsyncEventSource) {
        _setDisplayAsyncEventSource->cancel();  // no change may run on a freed controller
        if (_sacWorkloop) _sacWorkloop->removeEventSource(_setDisplayAsyncEventSource);
        _setDisplayAsyncEventSource->release();
        _setDisplayAsyncEventSource = nullptr;
    }
    qumb_release(_display);
    qumb_release(_edpAggressorTable);
    qumb_release(_cdiAggressorTable);
    qumb_release(_sacWorkloop);
    _display = nullptr;
    _edpAggressorTable = nullptr;
    _cdiAggressorTable = nullptr;
    _sacWorkloop = nullptr;
    LyxAVRemoteSACController::free();
}

// ---- displays ----

uint32_t CorvaneLyxDPDisplaySACController::handleDisplayPublish(QumbService* service) {
    // A service that is not an agile display casts to null, which queues a change to no display
    // and so clears the current one.
    QumbService* display = castToAgileDisplay(service);
    SAC_LOG(kLyxAVLogInfo, "handleDisplayPublish", "newService=%p", service);
    setDisplay(display);
    return 0;
}

uint32_t CorvaneLyxDPDisplaySACController::handleDisplayTerminate(QumbService* service) {
    SAC_LOG(kLyxAVLogInfo, "handleDisplayTerminate", "terminatedService=%p", service);
    if (!queueReady_) return 0;
    // The lock covers lastQueued_. _display changes in the gate, not under this lock, so it is
    // read atomically. Both are only compared with the service here, not dereferenced.
    ZIV_lock_lock(&_setDisplayLock);
    // A display still on its way counts as the current one.
    bool current = service == __atomic_load_n(&_display, __ATOMIC_ACQUIRE) || service == lastQueued_;
    ZIV_lock_unlock(&_setDisplayLock);
    // The null entry lands behind the terminated display, so the drain ends with none even if that
    // display never became current.
    if (current) setDisplay(nullptr);
    return 0;
}

// Each queued entry holds a reference. A full queue gives up its oldest
// entry: only the newest counts.
void CorvaneLyxDPDisplaySACController::setDisplay(QumbService* display) {
    if (!queueReady_) return;
    if (display) display->retain();
    QumbService* dropped = nullptr;
    ZIV_lock_lock(&_setDisplayLock);
    // With all 8 places taken, the oldest entry comes out and the second attempt finds its place
    // free, as the lock keeps other callers away. A ninth change thus drops the first.
    if (ZIV_queue_try_add(&_setDisplayQueue, &display) != ZIV_ST_OK &&
        ZIV_queue_try_remove(&_setDisplayQueue, &dropped) == ZIV_ST_OK)
        ZIV_queue_try_add(&_setDisplayQueue, &display);
    lastQueued_ = display;
    ZIV_lock_unlock(&_setDisplayLock);
    // Released after the unlock, so that a display's last release does not run under the lock.
    qumb_release(dropped);
    _setDisplayAsyncEventSource->signalNow();
}

// Empties the queue in one go and acts on the last entry. With A, B and then null queued, A and B
// are released and the display becomes none; the flag tells that queued null from an empty queue.
void CorvaneLyxDPDisplaySACController::setDisplayAsync() {
    QumbService* chosen = nullptr;
    bool any = false;
    ZIV_lock_lock(&_setDisplayLock);
    for (QumbService* entry = nullptr; ZIV_queue_try_remove(&_setDisplayQueue, &entry) == ZIV_ST_OK; any = true) {
        qumb_release(chosen);
        chosen = entry;
    }
    ZIV_lock_unlock(&_setDisplayLock);
    // A signal whose entries an earlier run took changes nothing.
    if (!any) return;
    // setDisplay is public and accepts any service, while the table and selection calls need an
    // agile display; anything else counts as none.
    if (chosen && !castToAgileDisplay(chosen)) {
        chosen->release();
        chosen = nullptr;
    }
    uint32_t status = gated([&] { return setDisplayGated(chosen); });
    if (status) SAC_LOG(kLyxAVLogError, "setDisplay", "ret=0x%08x", status);
    ZIV_lock_lock(&_setDisplayLock);
    // From here on _display answers for this display. If another one was queued meanwhile,
    // lastQueued_ names that one and stays.
    if (lastQueued_ == chosen) lastQueued_ = nullptr;
    ZIV_lock_unlock(&_setDisplayLock);
    // This reference came from the queue; setDisplayGated took one of its own.
    qumb_release(chosen);
}

// The display is current before its tables go to the host, so that a
// selection the host makes as soon as it has a table reaches it.
uint32_t CorvaneLyxDPDisplaySACController::setDisplayGated(QumbService* display) {
    SAC_LOG(kLyxAVLogInfo, "setDisplayGated", "newDisplay=%p", display);
    // Retained before the old one is released: bootComplete queues the current display again, and
    // then both are the same object.
    if (display) display->retain();
    QumbService* old = __atomic_exchange_n(&_display, display, __ATOMIC_ACQ_REL);
    qumb_release(old);
    // Before the host's boot is complete the display is only remembered; bootComplete queues it
    // again to get past this point.
    if (!display || !_bootComplete) return 0;
    // Each copy call yields a reference that initDomain either keeps or releases.
    LyxDPAgileLinkRateTable* edp = copyEDPAggressorTable(display);
    LyxDPSACAggressorTable* cdi = copyCDIAggressorTable(display);
    initDomain({kSACDomainCDI, "CDI", _cdiAggressorTable, &_cdiAggressorIndex,
                [this](LyxDPSACAggressorTable* t) { _cdiAggressorTable = t; },
                &CorvaneLyxDPDisplaySACController::selectDisplayCDIAggressor},
               display, cdi);
    // The downcast in keep holds because this domain is offered nothing but edp.
    initDomain({kSACDomainEDP, "EDP", _edpAggressorTable, &_edpAggressorIndex,
                [this](LyxDPSACAggressorTable* t) { _edpAggressorTable = static_cast<LyxDPAgileLinkRateTable*>(t); },
                &CorvaneLyxDPDisplaySACController::selectDisplayEDPAggressor},
               display, edp);
    return 0;
}

// Takes the offered table (its reference) the first time a domain has
// one; later it only re-applies the host's selection.
void CorvaneLyxDPDisplaySACController::initDomain(const Domain& d, QumbService* display,
                                                  LyxDPSACAggressorTable* offered) {
    if (!d.held) {
        if (!offered) {
            SAC_LOG(kLyxAVLogInfo, "initSACWithDisplay", "display does not support %s Agile Clocking", d.name);
            return;
        }
        // Table and index are in place before the send, because the host may select a row as soon
        // as it has the table, and a later store would overwrite its choice. An index equal to the
        // row count means nothing selected: 2 for a table of 2 rows.
        d.keep(offered);
        *d.index = offered->getCount();
        LyxAVRemoteSACControllerEPClient* client = endpointClient();
        uint32_t status =
            client ? client->sendValues(d.id, offered->getCount(), offered->getAggressors(), offered->getNoiseWidths())
                   : kQumbNotReady;
        if (status)
            SAC_LOG(kLyxAVLogError, "initSACWithDisplay", "Failed to create %s aggressor function! ret = 0x%x", d.name,
                    status);
        return;
    }
    // One panel per device: a table unlike the one the host has keeps no
    // selection the host made for the other.
    bool same = offered && d.held->isEqualTo(offered);
    // The held table stays the one that the host's row numbers refer to; the offered one served
    // only for the comparison.
    qumb_release(offered);
    if (!same) {
        SAC_LOG(kLyxAVLogError, "initSACWithDisplay", "display's %s aggressor table differs from the host's", d.name);
        return;
    }
    // Still at the row count, so the host has chosen nothing that could be re-applied.
    if (*d.index == d.held->getCount()) return;
    if ((this->*d.select)(display, *d.index))
        SAC_LOG(kLyxAVLogError, "initSACWithDisplay", "failed to select %s aggressor", d.name);
}

// ---- the host's requests ----

uint32_t CorvaneLyxDPDisplaySACController::selectAggressor(uint32_t lcdIndex, uint32_t aggressorIndex) {
    if (lcdIndex == kSACDomainCDI) {
        SAC_LOG(kLyxAVLogInfo, "selectCDIAggressor", "index=%u", aggressorIndex);
        return gated([&] { return selectCDIAggressorGated(aggressorIndex); });
    }
    if (lcdIndex == kSACDomainEDP) {
        SAC_LOG(kLyxAVLogInfo, "selectEDPAggressor", "index=%u", aggressorIndex);
        return gated([&] { return selectEDPAggressorGated(aggressorIndex); });
    }
    SAC_LOG(kLyxAVLogError, "selectAggressor", "no LCD %u", lcdIndex);
    return kQumbBadArgument;
}

// A row is recorded only if the display accepts it or no display is there to ask; in the second
// case initDomain applies it to the next matching one. With 2 rows, index 2 is a bad argument and
// the old index stays.
uint32_t CorvaneLyxDPDisplaySACController::selectCDIAggressorGated(uint32_t index) {
    uint32_t status = 0;
    if (!_cdiAggressorTable) status = kQumbUnsupported;
    else if (index >= _cdiAggressorTable->getCount()) status = kQumbBadArgument;
    else if (_display) status = selectDisplayCDIAggressor(_display, index);
    if (!status) _cdiAggressorIndex = index;
    SAC_LOG(kLyxAVLogInfo, "selectCDIAggressorGated", "ret=0x%08x", status);
    return status;
}

// The eDP row is kept even when the display refuses it: the display
// retries the rate change on the next link start.
uint32_t CorvaneLyxDPDisplaySACController::selectEDPAggressorGated(uint32_t index) {
    uint32_t status = 0;
    if (!_edpAggressorTable) status = kQumbUnsupported;
    else if (index >= _edpAggressorTable->getCount()) status = kQumbBadArgument;
    else {
        // Stored only after the range check, so the kept index is a valid row even when the
        // display then refuses it.
        _edpAggressorIndex = index;
        if (_display) status = selectDisplayEDPAggressor(_display, index);
    }
    SAC_LOG(kLyxAVLogInfo, "selectEDPAggressorGated", "ret=0x%08x", status);
    return status;
}

// Setting the flag and looking at _display form one gated step: a display change comes either
// before it and is replayed, or after it and sees the flag. The replay goes through the queue, so
// this body sends no table itself.
uint32_t CorvaneLyxDPDisplaySACController::bootComplete() {
    SAC_LOG(kLyxAVLogInfo, "bootComplete", "bootComplete=%p", this);
    gated([&] {
        _bootComplete = 1;
        if (_display) setDisplay(_display);
        return 0u;
    });
    return 0;
}

// ---- state ----

namespace {

// Without a table only Enabled is reported, as 0. Index equals the row count while nothing is
// selected, for example 3 with 3 rows.
QumbDictionary* domainState(const LyxDPSACAggressorTable* table, uint32_t index) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "Enabled", table ? 1 : 0);
    if (table) {
        LyxAVDictionarySetNumber(d, "Index", index);
        LyxAVDictionarySetObject(d, "AggressorTable", table->copyDictionary());
    }
    return d;
}

}  // namespace

bool CorvaneLyxDPDisplaySACController::serializeState(QumbSerialize* serializer) {
    QumbDictionary* state = nullptr;
    // Both domains are captured in one gated step, so they show the same moment; the serializing
    // below works on the capture and needs no gate.
    gated([&] {
        state = QumbDictionary::create();
        if (state) {
            LyxAVDictionarySetObject(state, "CDI", domainState(_cdiAggressorTable, _cdiAggressorIndex));
            LyxAVDictionarySetObject(state, "EDP", domainState(_edpAggressorTable, _edpAggressorIndex));
        }
        return 0u;
    });
    if (!state) return false;
    bool ok = serializer->serialize(state);
    state->release();
    return ok;
}
