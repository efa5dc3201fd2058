// The proximity service's properties, debug items (commands 6 and 7), host
// mode requests and client messages (command 32), and its client table.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/zovaro_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/sensors/proximity/zovaro_service.h"

// Item 181 sets this to 0 or 1. It is volatile so that a change made on one thread is read from
// memory by the others.
volatile uint8_t g_zovaro_verbose = 0;

namespace {

// Holds a lock for the enclosing scope, so the many early returns below all release it. Copying
// one would unlock twice.
struct Held {
    explicit Held(_ziv_lock* lock) : lock_(lock) { ZIV_lock_lock(lock_); }
    ~Held() { ZIV_lock_unlock(lock_); }
    _ziv_lock* lock_;
};

// ((high << low) + 1) with bit 0 cleared may not pass 605.
bool pulse_allowed(uint16_t v) {
    uint32_t high = v >> 8, low = v & 0xFF;
    // Refusing shifts of 16 and up also keeps the shift below within 32 bits, since 255 << 15
    // still fits.
    if (low >= 16) return false;
    // 0x2504 gives 37 << 4 = 592 and passes; 0x2604 gives 608 and is refused. The largest product
    // that passes is 604.
    return (((high << low) + 1) & ~1u) <= 605;
}

}  // namespace

// Subscription bit 0 stands for state messages and bit 1 for mode messages. The first pass looks
// for the client's own slot, so one client never occupies two; only then is a free slot taken, and
// a full table gives kQelNoSpace.
uint32_t ZovaroRadezClientManager::add(QelServiceTableEntry* client, uint8_t bits) {
    Held held(&lock_);
    for (auto& s : slots_)
        if (s.used && s.client == client) {
            // One bit already held refuses the whole request: asking for 3 while holding 1 fails
            // and does not add 2.
            if (s.subscriptions & bits) return kQelError;
            s.subscriptions |= bits;
            // A pending bit marks a subscriber that has not yet been sent a message of that sort;
            // sendState uses it to reach newcomers.
            s.pending |= bits;
            return 0;
        }
    for (auto& s : slots_)
        if (!s.used) {
            s = {client, 1, bits, bits};
            return 0;
        }
    return kQelNoSpace;
}

void ZovaroRadezClientManager::remove(QelServiceTableEntry* client, uint8_t bits) {
    Held held(&lock_);
    for (auto& s : slots_)
        if (s.used && s.client == client) {
            s.subscriptions &= uint8_t(~bits);
            s.pending &= uint8_t(~bits);
            // The slot is freed with its last subscription, which makes it available to add. A
            // client not in the table is simply ignored.
            if (s.subscriptions == 0) s = {};
        }
}

uint8_t ZovaroRadezClientManager::stateSubscribers() {
    Held held(&lock_);
    uint8_t n = 0;
    for (const auto& s : slots_) n += s.used && (s.subscriptions & 1);
    return n;
}

// Returns a copy taken under the lock, so the caller never holds a reference into the table. An
// index past the end gives an empty slot.
ZovaroRadezClientManager::Slot ZovaroRadezClientManager::slot(unsigned i) {
    Held held(&lock_);
    return i < kSlots ? slots_[i] : Slot{};
}

// Tells every mode subscriber about a change and returns false when the mode is the one already
// recorded. The table lock is held across the requests, so slots cannot be added or removed during
// the loop.
bool ZovaroRadezClientManager::announceMode(uint8_t mode) {
    if (mode == detectionMode_) return false;
    uint64_t begin = Qel_get_current_timestamp();
    Held held(&lock_);
    detectionMode_ = mode;
    // The same two bytes that clientMessage returns to a new mode subscriber, so a client can
    // parse both alike.
    uint8_t message[2] = {1, mode};
    for (auto& s : slots_)
        if (s.used && (s.subscriptions & 2)) {
            Qel_service_request(s.client, 0, message, sizeof message, 0);
            s.pending &= uint8_t(~2);
        }
    ZOVARO_LOG(7, "Zovaro", "Detection mode event dispatched to Radez clients, took %llu us",
               static_cast<unsigned long long>(Qel_get_current_timestamp() - begin));
    return true;
}

// A state that differs from the last announced one goes to all state subscribers. An unchanged
// state goes only to those still pending, so a newcomer gets the current state once and the others
// get no repeat.
void ZovaroRadezClientManager::sendState(const uint8_t message[49], uint16_t state) {
    uint64_t begin = Qel_get_current_timestamp();
    Held held(&lock_);
    bool all = state != announcedState_;
    // Recorded even when nobody is subscribed; a later subscriber is then reached through its
    // pending bit.
    announcedState_ = state;
    bool sent = false;
    for (auto& s : slots_)
        if (s.used && (s.subscriptions & 1) && (all || (s.pending & 1))) {
            Qel_service_request(s.client, 0, message, 49, 0);
            s.pending &= uint8_t(~1);
            sent = true;
        }
    if (sent)
        ZOVARO_LOG(7, "Zovaro", "Prox state event dispatched to Radez clients, took %llu us",
                   static_cast<unsigned long long>(Qel_get_current_timestamp() - begin));
}

uint32_t ZovaroService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != 62) return QelService::getProperty(id, out, length, client);
    // The answer is the 17 serial characters without the closing zero, so the reader must not
    // treat it as a C string.
    if (out == nullptr || length->capacity < 17) return kQelNoMemory;
    memcpy(out, driver_.calibration().serial, 17);
    length->produced = 17;
    return 0;
}

uint32_t ZovaroService::query(const char* name, void* out, QelAnswerLength* length, void* buffer) {
    if (strcmp(name, "RadezSupportsAggregateDictionary") != 0) return QelService::query(name, out, length, buffer);
    if (out == nullptr || length->capacity < 4) return kQelNoMemory;
    uint32_t one = 1;
    memcpy(out, &one, 4);
    length->produced = 4;
    return 0;
}

// Get item: one byte in, the id and the value out.
uint32_t ZovaroService::command6(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) {
    const auto* in = qel_ptr<const uint8_t>(a1);
    if (in == nullptr || a2 != 1) return kQelBadArgument;
    uint64_t room = length->capacity;
    if (out == nullptr || room < 1) return kQelOverrun;
    // The item is built in a local buffer first, so a failing item or one too large for the caller
    // leaves out untouched.
    uint8_t value[160];
    uint64_t n = 0;
    uint32_t status = getItem(in[0], value, sizeof value, &n);
    if (status) return status;
    // One byte more than the value is needed for the id in front: an 18-byte SPAD map needs room
    // for 19.
    if (room < n + 1) return kQelOverrun;
    auto* o = static_cast<uint8_t*>(out);
    o[0] = in[0];
    memcpy(o + 1, value, n);
    length->produced = n + 1;
    return 0;
}

uint32_t ZovaroService::command7(uint64_t a1, uint64_t a2, void*, QelAnswerLength* length, QelCompletion*) {
    const auto* in = qel_ptr<const uint8_t>(a1);
    if (in == nullptr || a2 < 1) return kQelBadArgument;
    length->produced = 0;
    // The first byte is the item id and the rest its value, so an item with no value arrives with
    // length 0. Nothing is returned to the caller but the status.
    return setItem(in[0], in + 1, a2 - 1);
}

// Answers one item into out and sets n to its size. The lock is held for the whole switch, bus
// reads included, so values of several fields belong together. The u8 and u16 helpers do not look
// at room, so callers must offer at least 2 bytes; command6 offers 160.
uint32_t ZovaroService::getItem(uint8_t id, uint8_t* out, uint64_t room, uint64_t* n) {
    auto u8 = [&](uint8_t v) {
        out[0] = v;
        *n = 1;
        return 0u;
    };
    auto u16 = [&](uint16_t v) {
        memcpy(out, &v, 2);
        *n = 2;
        return 0u;
    };
    auto bytes = [&](const void* p, uint64_t len) {
        if (len > room) return uint32_t(kQelOverrun);
        memcpy(out, p, len);
        *n = len;
        return 0u;
    };
    Held held(&lockA_);
    switch (id) {
        case 64: return u8(config_.altSettingEnable);
        // Mode in the low byte and manual level in the high byte, as setItem takes them: mode 3
        // with level 0x20 reads as 0x2003.
        case 65: return u16(uint16_t(config_.levelMode | config_.manualLevel << 8));
        case 66: return u16(config_.pulseSettingA);
        case 67: return u16(config_.pulseSettingB);
        case 68: return u8(config_.frequencyIndex);
        case 69: return u8(config_.levelTuneEnable);
        case 70: return u8(config_.rangingModeSelect);
        case 71: return bytes(config_.hostSpadMap, 18);
        case 72: return u8(config_.nearAdaptEnable);
        case 73: return u8(4);
        case 74:
        case 75: {
            // These two items expose the raw bytes of the working calibration, 0 to 31 and 32 to
            // 47, so moving a field in that struct changes what they return.
            const auto* cal = reinterpret_cast<const uint8_t*>(&detector_.calibration());
            return id == 74 ? bytes(cal, 32) : bytes(cal + 32, 16);
        }
        case 78: {
            // Packed by hand into 5 bytes, which keeps struct padding out of the answer.
            uint8_t v[5];
            uint32_t format = detector_.calibration().format;
            memcpy(v, &format, 4);
            v[4] = detector_.calibration().fixedLevel;
            return bytes(v, sizeof v);
        }
        case 76: return u8(config_.oscTrimEnable);
        case 77: return u8(5);
        case 79: return u16(config_.emitterSetting);
        case 80: return u8(config_.hostMode);
        case 81: return u8(config_.reportMask);
        case 82: return u8(config_.reportEveryScan);
        case 83: return u8(config_.statusFormat);
        case 84: return u8(config_.levelCompEnable);
        case 85: return u8(config_.gateReports);
        case 97: {
            uint8_t snap[35];
            coex_.snapshot(snap);
            return bytes(snap, sizeof snap);
        }
        case 160: return u8(config_.xtalkMode);
        case 162:
        case 163: {
            uint8_t block[140];
            detector_.block(block);
            // The two items return bytes 0 to 39 and 40 to 79 of the 140-byte block.
            return bytes(block + (id == 162 ? 0 : 40), 40);
        }
        case 164: return u8(config_.item164Flag);
        case 177: return u16(uint16_t(config_.debugRegStart | config_.debugRegCount << 8));
        case 178:
            // Register access needs both the running mode and the requested host mode to be 1, so
            // it stops as soon as another mode is requested, even before the change is carried
            // out.
            if (mode_ != 1 || config_.hostMode != 1) return kQelNotPermittedInMode;
            if (VL62L0::coversProtected(config_.debugRegStart, config_.debugRegCount)) return 0xE00002CF;
            // readWindow writes straight into out without the bytes helper, so the room has to be
            // checked before the call.
            if (config_.debugRegCount > room) return kQelOverrun;
            *n = config_.debugRegCount;
            return driver_.readWindow(config_.debugRegStart, out, config_.debugRegCount);
        case 182: return u16(config_.stateOverride);
        case 193: return bytes(&detector_.calibration(), sizeof(ZovaroWorkingCalibration));
        case 224: {
            // Two words (reference SPAD count, level base and offset), then the
            // calibration block from its good-SPAD map on.
            const Vl62l0Calibration& c = driver_.calibration();
            uint8_t v[63] = {};
            // Level base fills bits 0 to 7 of the second word and level offset bits 8 to 15: base
            // 0x12 and offset 0x03 give 0x0312.
            uint32_t words[2] = {c.refSpadCount, uint32_t(c.levelBase) | uint32_t(c.levelOffset) << 8};
            memcpy(v, words, sizeof words);
            memcpy(v + 8, c.goodSpadMap, 18);
            memcpy(v + 26, c.refSpadMap, 18);
            memcpy(v + 44, c.trimCodes, 4);
            memcpy(v + 48, c.frequencyCorrection, 4);
            memcpy(v + 52, &c.rangeOffset, 4);
            v[56] = c.packed96, v[57] = c.packed92, v[58] = c.nvm118;
            // The last field ends at 59 + 4 = 63, exactly the size of v; another field needs a
            // larger array.
            memcpy(v + 59, c.nvmRev, 4);
            return bytes(v, sizeof v);
        }
        case 225: {
            // This read goes to the sensor over the bus, so it is refused as busy outside mode 1
            // and in phase 4. Property 62 returns the stored copy without such a condition.
            if (mode_ != 1 || phase_ == 4) return kQelBusy;
            char serial[18];
            uint32_t s = driver_.rereadSerial(serial);
            return s ? s : bytes(serial, 17);
        }
        case 240: {
            uint8_t v[6] = {91, 0, 0, 0, 0, 0};
            return bytes(v, sizeof v);
        }
        case 241: return u16(stats_.status());
        case 242: {
            uint64_t w = stats_.failureWord();
            return bytes(&w, 8);
        }
        case 243: return u16(stats_.second);
        case 244: {
            uint64_t t[ZovaroStatistics::kClasses];
            for (unsigned i = 0; i < ZovaroStatistics::kClasses; ++i)
                t[i] = stats_.classTime(i, Qel_get_current_timestamp());
            return bytes(t, sizeof t);
        }
        case 245: return bytes(clientTypes_, sizeof clientTypes_);
        default: return kQelUnsupported;
    }
}

// Stores or carries out one item. Each case checks the length before it uses the value, so a
// refused item changes nothing.
uint32_t ZovaroService::setItem(uint8_t id, const uint8_t* v, uint64_t length) {
    auto want = [&](uint64_t n) { return length == n; };
    // Low byte first. Values shorter than 2 bytes give 0 without reading past the end, and the
    // two-byte cases then refuse them by length.
    uint16_t w = length >= 2 ? uint16_t(v[0] | v[1] << 8) : 0;
    // Items 80, 96 and 180 are handled before the lock is taken. hostModeRequest takes the same
    // lock itself and calls out to clients after releasing it.
    if (id == 80) return want(1) ? hostModeRequest(v[0]) : uint32_t(kQelBadArgument);
    if (id == 96) return want(4) ? dummy_.configure(v) : uint32_t(kQelBadArgument);
    if (id == 180) {
        QelAnswerLength none{0, 0};
        uint32_t s = dictionary_.command(9, nullptr, 0, nullptr, &none);
        // A failed flush is only logged; the sender gets 0 either way.
        if (s) ZOVARO_LOG(5, "Zovaro", "AggD flush failed : 0x%X", s);
        return 0;
    }
    Held held(&lockA_);
    switch (id) {
        case 64:
            if (!want(1)) return kQelBadArgument;
            config_.altSettingEnable = v[0];
            return 0;
        case 65:
            // 0x2003 sets mode 3 and manual level 0x20; a low byte above 4 is refused. The level
            // byte is stored in every mode.
            if (!want(2) || (w & 0xFF) > 4) return kQelBadArgument;
            config_.levelMode = uint8_t(w);
            config_.manualLevel = uint8_t(w >> 8);
            // Selecting mode 1 restarts the level logic even if mode 1 was already set.
            if (config_.levelMode == 1) level_.restart();
            pendingSettings_ = 1;
            return 0;
        case 66:
        case 67:
            if (!want(2) || !pulse_allowed(w)) return kQelBadArgument;
            (id == 66 ? config_.pulseSettingA : config_.pulseSettingB) = w;
            return 0;
        case 68:
            if (!want(1) || v[0] > 3) return kQelBadArgument;
            config_.frequencyIndex = v[0];
            return 0;
        case 69:
            if (!want(1)) return kQelBadArgument;
            config_.levelTuneEnable = v[0];
            return 0;
        case 70:
            if (!want(1)) return kQelBadArgument;
            config_.rangingModeSelect = v[0];
            return 0;
        case 71:
            if (!want(18)) return kQelBadArgument;
            memcpy(config_.hostSpadMap, v, 18);
            // In level mode 4 the new map goes to the driver at once. In other modes it is only
            // stored in the configuration.
            if (config_.levelMode == 4) {
                driver_.setHostSpadMap(v);
                driver_.setSpadSource(1);
                driver_.applySpadMap();
            }
            return 0;
        case 72:
            if (!want(1)) return kQelBadArgument;
            config_.nearAdaptEnable = v[0];
            return 0;
        case 76:
            if (!want(1)) return kQelBadArgument;
            config_.oscTrimEnable = v[0];
            return 0;
        case 79:
            if (!want(2)) return kQelBadArgument;
            config_.emitterSetting = w;
            return 0;
        case 81:
            if (!want(1)) return kQelBadArgument;
            config_.reportMask = v[0];
            return 0;
        case 82:
            if (!want(1)) return kQelBadArgument;
            config_.reportEveryScan = v[0];
            return 0;
        case 83:
            if (!want(1) || v[0] > 1) return kQelBadArgument;
            config_.statusFormat = v[0];
            return 0;
        case 84:
            if (!want(1)) return kQelBadArgument;
            config_.levelCompEnable = v[0];
            return 0;
        case 85:
            if (!want(1)) return kQelBadArgument;
            config_.gateReports = v[0];
            return 0;
        case 160:
            if (!want(1)) return kQelBadArgument;
            // Keeps bits 0, 1 and 4 and silently drops the rest: 0xFF is stored as 0x13 and 0x0C
            // as 0.
            config_.xtalkMode = uint8_t(v[0] & 0x13);
            return 0;
        case 161:
            if (!want(1)) return kQelBadArgument;
            // Bit 0 restarts the calibration and bit 1 resets the minimum. They are independent,
            // so 3 does both, in that order.
            if (v[0] & 1) {
                detector_.restartCalibration();
                calibrationPending_ = 1;
                calibrationValue_ = 0;
            }
            if (v[0] & 2) detector_.resetMinimum();
            return 0;
        case 164:
            if (!want(1)) return kQelBadArgument;
            config_.item164Flag = v[0];
            return 0;
        case 177:
            // Sets the start and count that item 178 uses, with 1 to 16 registers. Protected
            // registers are not tested here but when the window is used, so a window over one can
            // be stored and is refused later.
            if (!want(2) || v[1] < 1 || v[1] > 16) return kQelBadArgument;
            config_.debugRegStart = v[0];
            config_.debugRegCount = v[1];
            return 0;
        case 178:
            if (mode_ != 1 || config_.hostMode != 1) return kQelNotPermittedInMode;
            // The data must match the stored count exactly: after a count of 4, a write of 3 or 5
            // bytes is refused.
            if (!want(config_.debugRegCount)) return kQelBadArgument;
            return driver_.writeWindow(config_.debugRegStart, v, config_.debugRegCount);
        case 179: return kQelUnsupported;
        case 181:
            if (!want(1)) return kQelBadArgument;
            g_zovaro_verbose = v[0] != 0;
            return 0;
        case 182:
            if (!want(2)) return kQelBadArgument;
            config_.stateOverride = w;
            return 0;
        case 192: {
            // Parsed into a local first, so the detector keeps its present calibration when the
            // data is refused. A refusal raises the status bits the parser reported; a success
            // clears all three listed bits, whatever set them.
            ZovaroWorkingCalibration cal;
            uint16_t bits = 0;
            uint32_t s = zovaro_parse_factory(v, length, &cal, &bits);
            if (s) {
                stats_.setStatus(bits, true);
                return s;
            }
            stats_.setStatus(kZovaroStatusFactoryHeader | kZovaroStatusNvmCalibration | kZovaroStatusFactoryChecksum,
                             false);
            detector_.setUp(cal);
            return 0;
        }
        default: return kQelUnsupported;
    }
}

// Records a requested mode, announces it and asks the scan step to change over. Only 0 to 3, 6, 7
// and 15 are accepted. The change itself is not made here: mode_ is only compared, and the request
// is left in hostRequest_ and hostRequestedMode_.
uint32_t ZovaroService::hostModeRequest(uint8_t mode) {
    if (!(mode <= 3 || mode == 6 || mode == 7 || mode == 15)) return kQelBadArgument;
    // Counted before the repeat check, so repeated requests for mode 7 count too.
    if (mode == 7) ++clientTypes_[0];
    lockA();
    // Both fields must match, so a request is still processed if config_.hostMode was changed by
    // other means since the last one.
    bool same = mode == lastHostRequest_ && config_.hostMode == mode;
    lastHostRequest_ = mode;
    config_.hostMode = mode;
    unlockA();
    if (same) return 0;
    clients_.announceMode(mode);
    // The sensor already runs in this mode, so clients are told but no change is queued.
    if (mode == mode_) return 0;
    lockA();
    hostRequest_ = 1;
    hostRequestedMode_ = mode;
    unlockA();
    // Outside phase 2 the scan timer is fired at once to have the request taken up without waiting
    // out the interval. In phase 2 the timer is left as it is and the request stays flagged.
    if (phase_ != 2) {
        TimerRunLoopEventSource::cancel(&scanTimer_);
        scanTimer_.intervalUs = 0;
        TimerRunLoopEventSource::start(&scanTimer_);
    }
    return 0;
}

namespace {
// The wire layout: kind at 0, client at 1 and subscribe at 9, 10 bytes in all. Without packing,
// client would be aligned and the offsets would no longer match the message.
struct __attribute__((packed)) ClientMessage {
    uint8_t kind;
    uint64_t client;
    uint8_t subscribe;
};
}  // namespace

uint32_t ZovaroService::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    if (code != 32) return QelService::command(code, in, inLength, out, length);
    // A null length counts as no room, so a request that must return data fails instead of writing
    // to out. On an error produced is reported as 0.
    uint64_t room = length ? length->capacity : 0, produced = 0;
    uint32_t status = clientMessage(static_cast<const uint8_t*>(in), inLength, out, room, &produced);
    if (length) length->produced = status == 0 ? produced : 0;
    return status;
}

uint32_t ZovaroService::clientMessage(const uint8_t* in, uint64_t inLength, void* out, uint64_t room,
                                      uint64_t* produced) {
    if (!ready_) {
        ZOVARO_LOG(3, "Zovaro", "Zovaro not ready yet!");
        return kQelNotReady;
    }
    // 9 bytes cover kind and client. Kinds above 1 are accepted at that length and answered with
    // 0, while kinds 0 and 1 also need the subscribe byte, which is checked below.
    if (in == nullptr || inLength < 9) return kQelBadArgument;
    ClientMessage m = {};
    memcpy(&m, in, inLength < sizeof m ? inLength : sizeof m);
    ZOVARO_LOG(7, "Zovaro", "Radez Client message received");
    if (m.kind > 1) return 0;
    if (inLength < sizeof m) return kQelBadArgument;
    // The message carries the client's table row as a plain number, so it is used as a row only
    // after isServiceRow has accepted it.
    auto* client = qel_ptr<QelServiceTableEntry>(m.client);
    if (!isServiceRow(client)) {
        ZOVARO_LOG(3, "Zovaro", "Radez Client message names no service: refused");
        return kQelBadArgument;
    }
    if (m.kind == 1) {
        ZOVARO_LOG(7, "Zovaro", "Radez Client mode subscribe : %u", m.subscribe);
        if (!m.subscribe) {
            clients_.remove(client, 2);
            return 0;
        }
        // Checked before add, so a caller that cannot receive the current mode is not left
        // subscribed.
        if (out == nullptr || room < 2) {
            ZOVARO_LOG(3, "Zovaro", "Output buffer too small");
            return kQelNoMemory;
        }
        uint32_t s = clients_.add(client, 2);
        if (s) return s;
        auto* o = static_cast<uint8_t*>(out);
        o[0] = 1;
        o[1] = clients_.detectionMode();
        *produced = 2;
        return 0;
    }
    ZOVARO_LOG(7, "Zovaro", "Radez Client state subscribe : %u", m.subscribe);
    if (!m.subscribe) {
        clients_.remove(client, 1);
        return 0;
    }
    // Read before add, since only the change from no state subscribers to one calls for a new
    // scan.
    uint8_t before = clients_.stateSubscribers();
    uint32_t s = clients_.add(client, 1);
    if (s) return s;
    // Counts successful state subscriptions by client: index 2 for the zuriri row, 1 for the cover
    // row and 3 for others. Index 0 belongs to hostModeRequest. Unsubscribing does not lower the
    // counts.
    ++clientTypes_[client == zuririRow_ ? 2 : client == coverRow_ ? 1 : 3];
    if (before == 0) {
        lockA();
        rescan_ = 1;
        unlockA();
        // The first state subscriber should not wait for the next interval, so the scan timer
        // fires at once. In phase 2 of a scanning mode the timer is left alone and only rescan_
        // records the wish.
        if (!(phase_ == 2 && scanning(mode_))) {
            TimerRunLoopEventSource::cancel(&scanTimer_);
            scanTimer_.intervalUs = 0;
            TimerRunLoopEventSource::start(&scanTimer_);
        }
    }
    return 0;
}
