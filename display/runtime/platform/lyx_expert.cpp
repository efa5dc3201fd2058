// LyxExpert and its chip variant, the role-bound service base and the
// expert's endpoint client.
#include "display/runtime/platform/lyx_expert.h"

#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/patch_records.h"
#include "ziv/mgmt.h"
#include "ziv/power.h"
#include "ziv/power_idle.h"

QUMB_DEFINE_CLASS(LyxExpert, QumbPlatformExpert)
QUMB_DEFINE_CLASS(LyxExpertZ5540, LyxExpert)
QUMB_DEFINE_CLASS(LyxRoleManagerBase, QumbService)
QUMB_DEFINE_CLASS(LyxExpertEPClient, QumbEndpointInterfaceClientBase)
QUMB_STATIC_STRING(kLyxKeyDisplayTargets, "DisplayTargets")
QUMB_STATIC_STRING(kLyxKeyLyxRole, "LyxRole")
QUMB_STATIC_STRING(kLyxKeyLyxLocation, "LyxLocation")

LyxPowerEvent gLyxPowerEvents[kLyxPowerEvents];
// The slot the next event goes into. Once the ring has wrapped it is also the oldest entry, so a
// reader that wants time order starts here.
uint32_t gLyxPowerEventIndex;

namespace {
constexpr const char* kSource = "LyxExpert";
LyxExpert* g_shared;
bool g_host_active;

// Overwrites the slot at the index and then steps on modulo 64, so the event after slot 63 lands
// in slot 0. There is no lock: the calls come from setPowerClient's workloop action, which keeps
// them apart.
void record_event(uint32_t kind, uint64_t a, uint64_t b, uint64_t c) {
    gLyxPowerEvents[gLyxPowerEventIndex] = {QumbSystemTimeMicroseconds(), kind, {a, b, c}};
    gLyxPowerEventIndex = (gLyxPowerEventIndex + 1) % kLyxPowerEvents;
}

// The first 32 bits of a data property found up the provider chain, × 1000.
uint64_t threshold_us(QumbService* service, const char* key) {
    // A missing property, one that is not data, or data shorter than 4 bytes gives 0. In
    // chooseIdleWord a suspend threshold of 0 means that no coming activity counts as soon.
    QumbString* name = QumbString::withCStringNoCopy(key);
    QumbObject* value = service->copyPropertySearch(name, 1, service);
    name->release();
    uint64_t result = 0;
    if (auto* data = qumb_cast<QumbData>(value); data && data->getLength() >= 4) {
        uint32_t word;
        memcpy(&word, data->getBytesNoCopy(), 4);
        // Widened before the multiplication: a word of 5000000 gives 5000000000, which no longer
        // fits in 32 bits.
        result = uint64_t(word) * 1000;
    }
    qumb_release(value);
    return result;
}

// Absent, empty or non-data properties read as 0, so power management stays off unless the
// property is there with a nonzero first byte.
uint8_t first_byte(QumbService* service, const char* key) {
    QumbString* name = QumbString::withCStringNoCopy(key);
    QumbObject* value = service->copyPropertySearch(name, 1, service);
    name->release();
    uint8_t result = 0;
    if (auto* data = qumb_cast<QumbData>(value); data && data->getLength() >= 1)
        result = *static_cast<const uint8_t*>(data->getBytesNoCopy());
    qumb_release(value);
    return result;
}

// Makes the expert itself a power client while the host runs: state 33 adds it, state 8 removes
// it, other states change nothing. g_host_active keeps repeated reports from adding a second entry
// or removing one that was never added.
void host_power_changed(void* context, uint32_t, uint32_t state) {
    auto* expert = static_cast<LyxExpert*>(context);
    if (state == 8 && g_host_active) {
        expert->setPowerClient(false, expert);
        g_host_active = false;
    } else if (state == 33 && !g_host_active) {
        expert->setPowerClient(true, expert);
        g_host_active = true;
    }
}

void set_number(QumbService* service, const QumbObject* key, uint64_t value) {
    QumbNumber* number = QumbNumber::create(value);
    service->setProperty(key, number, service);
    number->release();
}

// Channel c owns words 2c and 2c+1 of the comms block, so channels 2 to 7 cover words 4 to 15. The
// bound also keeps channel writes off words 16 and 17, which setCommsReady and setCommsStatusBits
// use.
bool comms_channel(uint32_t channel) { return channel >= 2 && channel <= 7; }
}  // namespace

LyxExpert* LyxExpert::sharedInstance() { return g_shared; }

// Null until initPlatform has made the timing tag. The call goes through the virtual
// getDisplayTimingForTag, so a chip variant's board corrections are applied here too.
QumbDictionary* LyxExpert::getDisplayTiming() {
    LyxExpert* expert = g_shared;
    if (!expert || !expert->timing_tag_) return nullptr;
    return expert->getDisplayTimingForTag(expert->timing_tag_);
}

void LyxExpert::free() {
    // Cleared only if it still points here, so freeing one expert does not unpublish another that
    // has taken its place.
    if (g_shared == this) g_shared = nullptr;
    qumb_release(timing_tag_);
    qumb_release(display_targets_);
    qumb_release(power_clients_);
    QumbPlatformExpert::free();
}

// Order matters in this bring-up: the patched identity is read first because the role picks the
// comms block, the block is mapped before any register access, and the workloop and client array
// exist before the host power handler is registered, since that handler ends up in setPowerClient.
bool LyxExpert::initPlatform(QumbService* provider) {
    g_shared = this;
    _loadedInBootStage = ziv_patch_read(_lyx_patch_STG_);
    _displayID = ziv_patch_read(_lyx_patch_dspI);
    ziv_bytes32 tag = ziv_patch_read(_lyx_patch_dspT);
    memcpy(_displayTimingTag, &tag, sizeof _displayTimingTag);
    // The patched tag fills all 32 bytes, so the last one is overwritten to guarantee a
    // terminator; a tag can use at most 31 characters.
    _displayTimingTag[sizeof _displayTimingTag - 1] = 0;
    board_id_ = ziv_patch_read(_lyx_patch_brdI);
    board_revision_ = ziv_patch_read(_lyx_patch_brdR);
    chip_id_ = ziv_patch_read(_ziv_patch_ZIV_soc);
    chip_revision_ = ziv_patch_read(_ziv_patch_ZIV_soc_revision);
    role_ = ziv_patch_read(_lyx_patch_role);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]_loadedInBootStage: %x", _loadedInBootStage);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]_displayID: %x", _displayID);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]_displayTimingTag: %s", _displayTimingTag);
    // The revision prints as a letter and a digit taken from its two low nibbles: 0x11 shows as
    // B1, 0x10 as B0.
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]ChipID %x ChipRev %c%d", chip_id_, 'A' + int((chip_revision_ >> 4) & 0xF),
             int(chip_revision_ & 0xF));
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]BoardRev 0x%x", board_revision_);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]LyxRole %x %d %d %d %d", role_, int(role_ & 0xFF), int(pipeIndex()),
             int(location()), int(role_ >> 24));

    // Byte 1 of the role word selects the block. A role of 0x00000300 gives selector 3; anything
    // from 9 up would index past the table and stops the firmware.
    uint32_t selector = pipeIndex();
    if (selector >= kLyxCommsSelectors) QumbPanic("Failed to initialize Lyx Comms");
    comms_ = comms_table_ ? comms_table_[selector] : nullptr;
    if (!comms_) QumbPanic("Undefined Lyx Comms");
    if (ZIV_dev_map_registers(comms_) != ZIV_ST_OK) QumbPanic("Failed to map Lyx Comms");

    // The role is set on the expert itself, the location on its provider, where
    // LyxRoleManagerBase::isLocation finds it by searching up the provider chain.
    set_number(this, kLyxKeyLyxRole(), role_);
    if (provider) set_number(provider, kLyxKeyLyxLocation(), location());

    timing_tag_ = QumbString::withCStringNoCopy(_displayTimingTag);
    if (auto* targets = qumb_cast<QumbDictionary>(properties_->getObject(kLyxKeyDisplayTargets())))
        display_targets_ = static_cast<QumbDictionary*>(targets->retain());

    // setPowerClient and getNextActivity run their actions on this workloop, so it has to be in
    // place before either can be called.
    QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "lyxexpert", 16384);
    QUMB_ASSERT(workloop, kSource);
    setWorkloop(workloop);
    workloop->release();

    default_idle_word_ = _ziv_arch_has_aidr_feature() ? 1 : 2;
    nap_threshold_ = threshold_us(this, "nap-threshold");
    power_managed_ = first_byte(this, "support-power-manage");
    // The thresholds and the client array are set up just for a power-managed expert. Code that
    // touches power_clients_ must therefore check isPowerManaged() first, as setPowerClient does.
    if (isPowerManaged()) {
        suspend_threshold_ = threshold_us(this, "s2r-threshold");
        gating_threshold_ = threshold_us(this, "pg-threshold");
        next_activity_ = 0;
        power_clients_ = QumbArray::create();
        if (!power_clients_) QumbPanic("LyxExpert failed allocate mem");
        if (ZIV_power_register_handler(host_power_changed, this) != ZIV_ST_OK)
            QumbPanic("LyxExpert failed register AP power state callback");
    }
    if (!handlePrePowerEnable()) QumbPanic("LyxExpert failed handlePrePowerEnable()");
    _ziv_power_default_request();
    // A managed expert starts without clients or a known next activity, so it begins at word 4,
    // the same answer chooseIdleWord gives for that state. Otherwise the default word is set here
    // and setPowerClient never changes it.
    _ziv_power_set_state_word(isPowerManaged() ? 4 : default_idle_word_);
    _ziv_power_set_hook(nap_threshold_);
    ZIV_power_prevent_nap(false);
    ZIV_mgmt_wait_for_services();
    return true;
}

// Stores the property and then tells the children, passing the key as the message argument; a key
// that is not a string is stored without a message. The base class's result is dropped and 0 is
// returned in every case.
uint32_t LyxExpert::setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) {
    QumbService::setProperty(key, value, requester);
    if (qumb_cast<QumbString>(key))
        messageRelatives(kQumbServiceChildren, kLyxMessagePropertySet, const_cast<QumbObject*>(key));
    return 0;
}

void LyxExpert::setHeadless(bool headless) {
    bool undecided = false;
    // The exchange lets one caller through. A first call with false settles the matter as well, so
    // a later call with true neither changes headless_ nor messages the providers.
    if (!__atomic_compare_exchange_n(&headlessDecided_, &undecided, true, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    headless_ = headless;
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]setHeadless = %u", unsigned(headless));
    if (!headless) return;
    applyToRelatives(
        [this](QumbObject* provider) {
            static_cast<QumbService*>(provider)->message(kLyxMessageHeadless, reinterpret_cast<void*>(1), this);
            return false;
        },
        kQumbServiceProviders);
}

// Finds the tag by comparing keys, then unserializes the stored bytes into a dictionary for the
// caller. An unknown tag or missing target list gives null, while an entry that is not data, or
// does not decode to a dictionary, aborts as a broken configuration. The result is decoded anew on
// each call, so a variant can edit it without altering display_targets_.
QumbDictionary* LyxExpert::timingFromData(const QumbObject* tag, const char* source) {
    if (!display_targets_ || !tag) return nullptr;
    QumbObject* value = nullptr;
    display_targets_->iterateObjects([&](QumbObject* key, QumbObject* v) {
        if (!key->isEqualTo(tag)) return false;
        value = v;
        return true;
    });
    if (!value) return nullptr;
    auto* data = qumb_cast<QumbData>(value);
    if (!data)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: getDisplayTimingForTag QumbData not found", source, __LINE__, "data");
    QumbObject* object = QumbSerialize::unserializeBinary(data->getBytesNoCopy(), data->getLength());
    auto* dict = qumb_cast<QumbDictionary>(object);
    if (!dict)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: getDisplayTimingForTag QumbDictionary not found", source, __LINE__,
                  "dict");
    return dict;
}

QumbDictionary* LyxExpert::getDisplayTimingForTag(const QumbObject* tag) { return timingFromData(tag, kSource); }

// Indices count 32-bit words, not bytes: index 17 reads byte offset 0x44 of the block.
uint32_t LyxExpert::commsRead(uint32_t index) const { return ZIV_reg_read32(comms_->rdi.base + 4ull * index); }
void LyxExpert::commsWrite(uint32_t index, uint32_t value) const {
    ZIV_reg_write32(comms_->rdi.base + 4ull * index, value);
}

// Changes the channel's odd word by reading it back first, so bits outside the mask survive.
// Channel 3, for example, is word 7. LyxExpertZ5540 replaces this with a version that does not
// read the register.
uint32_t LyxExpert::setCommsBits(uint32_t channel, uint32_t mask, bool set) {
    if (!comms_channel(channel)) return kQumbBadArgument;
    uint32_t word = commsRead(2 * channel + 1);
    commsWrite(2 * channel + 1, set ? (word | mask) : (word & ~mask));
    return 0;
}

// Either output may be null if the caller wants one word, but not both. Channel 7 reads word 15 as
// the firmware word and word 14 as the host word.
uint32_t LyxExpert::getCommsWords(uint32_t channel, uint32_t* firmwareWord, uint32_t* hostWord) {
    if (!comms_channel(channel) || (!firmwareWord && !hostWord)) return kQumbBadArgument;
    if (firmwareWord) *firmwareWord = commsRead(2 * channel + 1);
    if (hostWord) *hostWord = commsRead(2 * channel);
    return 0;
}

uint32_t LyxExpert::setCommsReady() {
    commsWrite(16, 1);
    return 0;
}

uint32_t LyxExpert::setCommsStatusBits(uint32_t mask, bool set) {
    uint32_t word = commsRead(17);
    commsWrite(17, set ? (word | mask) : (word & ~mask));
    return 0;
}

uint32_t LyxExpert::getCommsStatus(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    *out = commsRead(17);
    return 0;
}

// The property alone is not enough: the expert must also sit on pipe index 0, so other pipes get
// kQumbUnsupported from setPowerClient.
bool LyxExpert::isPowerManaged() { return power_managed_ && pipeIndex() == 0; }

uint64_t LyxExpert::getNextActivity() {
    uint64_t next = 0;
    // Read on the workloop, so the value cannot change halfway through. When chooseIdleWord is
    // called from setPowerClient this action runs inside another one on the same workloop.
    getWorkloop()->runAction([&] {
        next = next_activity_;
        return 0u;
    });
    return next;
}

// With clients the default depth; idle, the next activity decides: soon
// (within the suspend threshold) a light sleep, else the deepest.
uint32_t LyxExpert::chooseIdleWord() {
    if (power_clients_->getCount()) return default_idle_word_;
    uint64_t next_us = QumbTicksToMicroseconds(getNextActivity());
    uint64_t now = QumbSystemTimeMicroseconds();
    // With a suspend threshold of 10000 and a gating threshold of 2000, activity 1500 µs away
    // gives word 2, 5000 µs away gives 1, and 20000 µs away falls through to 4. A next activity of
    // 0 or in the past also gives 4, and testing next_us > now first keeps the unsigned
    // subtraction from wrapping.
    if (next_us > now && next_us - now < suspend_threshold_) return next_us - now < gating_threshold_ ? 2 : 1;
    return 4;
}

// Adds or removes a client and reprograms the idle word, all in one workloop action so that list
// and register stay in step. Adding is not deduplicated: a client added twice must be removed
// twice before it stops counting. Removing an unknown client returns kQumbBadArgument and leaves
// the word alone, though the request is already in the history.
uint32_t LyxExpert::setPowerClient(bool on, QumbObject* client) {
    if (!isPowerManaged()) return kQumbUnsupported;
    return getWorkloop()->runAction([&]() -> uint32_t {
        record_event(1, on, reinterpret_cast<uintptr_t>(client), 0);
        if (!on) {
            int32_t found = -1;
            for (uint32_t i = 0; i < power_clients_->getCount() && found < 0; ++i)
                if (power_clients_->getObject(i)->isEqualTo(client)) found = int32_t(i);
            if (found < 0) return kQumbBadArgument;
            power_clients_->removeObject(uint32_t(found));
        } else {
            power_clients_->addObject(client);
        }
        uint32_t word = chooseIdleWord();
        _ziv_power_set_state_word(word);
        // Logs the word read back beside the one asked for, so the history shows whether the two
        // differ.
        record_event(2, power_clients_->getCount(), word, _ziv_power_get_state_word());
        return 0;
    });
}

uint32_t LyxExpert::stageTransition(uint32_t newStage) {
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]Received notification of stage transition %d -> %d",
             int(_loadedInBootStage & 0xFFFF), int(newStage & 0xFFFF));
    // Packs both stages into the pointer-sized argument, the boot stage in the low 16 bits and the
    // new one above: 1 to 2 is sent as 0x20001. _loadedInBootStage is not updated, so a later
    // notification again names the boot stage as the old one.
    uintptr_t argument = (_loadedInBootStage & 0xFFFF) + (uintptr_t(newStage) << 16);
    messageRelatives(kQumbServiceChildren, kLyxMessageStageTransition, reinterpret_cast<void*>(argument));
    return 0;
}

// ---- the chip variant ----

bool LyxExpertZ5540::handlePowerStateChange(const uint32_t* target, const uint32_t* change, void*) {
    // change[1] is the new index, target[0] the side that changed. When the local side turns on,
    // bits 4 and 5 of channel 6, word 13, are set; a failure there is reported as false, and other
    // changes pass with true.
    if (target[0] == QumbPowerTarget::TargetSystemLocal && change[1] == QumbPowerStateChange::StateOn)
        return setCommsBits(6, 0x30, true) == 0;
    return true;
}

QumbDictionary* LyxExpertZ5540::getDisplayTimingForTag(const QumbObject* tag) {
    QumbDictionary* timing = timingFromData(tag, "LyxExpertZ5540");
    if (!timing) return nullptr;
    auto is = [&](const char* name) {
        QumbString* s = QumbString::withCStringNoCopy(name);
        bool equal = tag->isEqualTo(s);
        s->release();
        return equal;
    };
    // These boards need the other pin: K46 on board 36 before revision 5 or board 37 at revision
    // 0, and K45 on board 38 before revision 2 or board 39 at any revision. Revision 4 of board 36
    // matches, revision 5 does not.
    bool early = (is("DispTargetK46") && board_id_ == 36 && board_revision_ < 5) ||
                 (is("DispTargetK46") && board_id_ == 37 && board_revision_ == 0) ||
                 (is("DispTargetK45") && board_id_ == 38 && board_revision_ < 2) ||
                 (is("DispTargetK45") && board_id_ == 39);
    if (early) {
        if (auto* lcd = qumb_cast<QumbDictionary>(timing->getObject("lcd-enable"))) {
            // Static because the dictionary goes on referring to the string after this function
            // returns.
            static QumbStaticString gp14("gP14");
            lcd->setObject("key", &gp14);
            QUMB_LOG(kQumbLogNote, "LyxExpertZ5540",
                     "[Qumb]Earlier K704/K724 version found. Forcing lcd-enable gpio to gP14");
        }
    }
    return timing;
}

// Builds the word from the shadow instead of the register. The shadow starts at zero, so bits that
// did not come through this method are cleared by the first write to a channel; all changes to
// these words have to go through here. The channel check also keeps the index inside the eight
// shadow entries.
uint32_t LyxExpertZ5540::setCommsBits(uint32_t channel, uint32_t mask, bool set) {
    if (!comms_channel(channel)) return kQumbBadArgument;
    shadow_[channel] = set ? (shadow_[channel] | mask) : (shadow_[channel] & ~mask);
    commsWrite(2 * channel + 1, shadow_[channel]);
    return 0;
}

// ---- role-bound services ----

bool LyxRoleManagerBase::isLocation() {
    // Compares the location published by the expert with the service's own "location" property.
    // The published one must exist, so the expert has to be initialised before a role-bound
    // service starts; a service without its own location simply does not match.
    QumbObject* published = copyPropertySearch(kLyxKeyLyxLocation(), 1, this);
    if (!published) ZIV_abort("ASSERT: %s:%d: [%s]", "LyxRoleManagerBase", __LINE__, "lyxLocation");
    QumbString* key = QumbString::withCStringNoCopy("location");
    QumbObject* own = copyProperty(key, this);
    key->release();
    bool result = own && published->isEqualTo(own);
    qumb_release(own);
    published->release();
    return result;
}

bool LyxRoleManagerBase::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    // A service for another location fails its start here, before registerService, so it is never
    // registered.
    if (!isLocation()) return false;
    registerService(0);
    return true;
}

// ---- the expert's endpoint client ----

void LyxExpertEPClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                                      uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) {
    // A ping is answered with the vectors it brought, as an echo.
    if (type == 0) {
        QUMB_LOG(kQumbLogNote, "LyxExpertEPClient", "%s: Ping received", "handleCommand");
        interface->completeCommand(command, 0, 0, vectors, count);
        return;
    }
    if (type == 0xC0) {
        auto* expert = qumb_cast<LyxExpert>(getProvider());
        uint32_t status = kQumbBadArgument;
        // The first vector must hold exactly 4 bytes. On a wrong length, no vectors or a provider
        // that is not a LyxExpert, the command is still completed, with kQumbBadArgument, so the
        // sender gets an answer.
        if (expert && count != 0 && vectors[0].length == 4) {
            uint32_t value;
            memcpy(&value, vectors[0].base, 4);
            QUMB_LOG(kQumbLogNote, "LyxExpertEPClient", "Received Notification %x", value);
            status = expert->stageTransition(value);
        }
        interface->completeCommand(command, status, 0, nullptr, 0);
        return;
    }
    QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
}
