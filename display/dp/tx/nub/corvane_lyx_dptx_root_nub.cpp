/*
 * Collects chip, role and property facts in start, then holds back publication until the power
 * manager appears. The publish notification hands that service through the workloop to
 * pmgrPublishedGated, which retains it and calls registerService. free removes the notification
 * and drops the retained reference.
 */
#include "display/dp/tx/nub/corvane_lyx_dptx_root_nub.h"

#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTXRootNub, LyxAVNub)

namespace {
constexpr const char* kSource = "CorvaneLyxDPTXRootNub";
// The six chips of group A and the two of group B (this SoC and its sibling).
constexpr uint32_t kGroupA[] = {0x6000, 0x6001, 0x6002, 0x6010, 0x6011, 0x6020};
constexpr uint32_t kGroupB[] = {kCorvaneChipZ5540, 0x5541};
constexpr uint32_t kEarlyRevisionLimit = 0x10;
}  // namespace

bool corvaneChipInGroupA(uint32_t chip) {
    for (uint32_t c : kGroupA)
        if (c == chip) return true;
    return false;
}

bool corvaneChipInGroupB(uint32_t chip) {
    for (uint32_t c : kGroupB)
        if (c == chip) return true;
    return false;
}

// Takes up to four leading bytes of a property as a word. A missing property gives the fallback,
// but an empty one gives 0; a two-byte property fills the first two bytes of the word and the rest
// stay zero. A value that is not data aborts.
uint32_t CorvaneLyxDPTXRootNub::firstWord(const char* key, const char* wrongType, uint32_t fallback) {
    QumbObject* value = copyProperty(key);
    if (!value) return fallback;
    auto* data = qumb_cast<QumbData>(value);
    if (!data) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %s", kSource, __LINE__, "data", wrongType);
    uint32_t word = 0;
    uint32_t n = data->getLength() < 4 ? data->getLength() : 4;
    __builtin_memcpy(&word, data->getBytesNoCopy(), n);
    value->release();
    return word;
}

bool CorvaneLyxDPTXRootNub::start(QumbService* provider) {
    _expert = provider ? qumb_cast<LyxExpert>(provider) : nullptr;
    if (!_expert) return false;
    // Byte 0 of the role selects the instance and byte 1 is the DSC default: role 0x0102 starts
    // only instance 2, with DSC on unless supports-dsc is 0.
    if ((_expert->role() & 0xFF) != record_.instance) return false;
    if (!setRegisterMapping(record_.window)) return false;
    LyxAVNub::start(provider);

    _powerGate = firstWord("power-gates", "power-gates has wrong type", 0);
    _clockId = firstWord("clock-ids", "clock-ids has wrong type", 0);
    _deviceResetId = firstWord("device-reset-id", "device-reset-id has wrong type", 0);
    _supportsDSC = ((_expert->role() >> 8) & 0xFF) != 0;
    _supportsDSC = firstWord("supports-dsc", "supports-dsc has wrong type", _supportsDSC) != 0;

    uint32_t chip = _expert->getChipID();
    bool early = chip == kCorvaneChipZ5540 || chip == kGroupA[0];
    // Revision 0x0F counts as early and 0x10 does not.
    _earlyRevision = early && _expert->getChipRevision() < kEarlyRevisionLimit;
    // A chip in neither group gets 0, so a reader must check before dividing by it; the port count
    // below gives such a chip 2.
    _byteClocksPerKvt = corvaneChipInGroupA(chip) ? 4 : corvaneChipInGroupB(chip) ? 2 : 0;
    _kvtPortCount = chip == kCorvaneChipZ5540 ? 1 : 2;

    // Added after the facts are filled in, because the handler leads to registerService and
    // clients may read them from then on.
    pmgrNotification_ = QumbService::addNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            auto* pmgr = qumb_cast<PMGRService>(service);
            if (!pmgr) return false;
            QumbWorkloop* loop = getWorkloop();
            if (!loop) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: getWorkloop", kSource, __LINE__, "workloop");
            loop->runAction([&]() -> uint32_t {
                pmgrPublishedGated(pmgr);
                return 0;
            });
            return true;
        });
    return true;
}

void CorvaneLyxDPTXRootNub::pmgrPublishedGated(PMGRService* pmgr) {
    // The first power manager wins; a later publish must not replace the retained pointer or
    // register the node again.
    if (_pmgr) return;
    pmgr->retain();
    _pmgr = pmgr;
    if (qumb_log_enabled(kQumbLogDebug))
        QUMB_DEBUG(kSource, "[Qumb][%s:%p] PMGR published [%s:%p] ", className(), static_cast<void*>(this),
                   pmgr->className(), static_cast<void*>(pmgr));
    registerService(0);
}

// Bits 25 and up must be clear: role 0x01000000 gives 1, 0x02000000 gives 0.
uint32_t CorvaneLyxDPTXRootNub::isInternalPanel() { return _expert && (_expert->role() >> 25) == 0 ? 1 : 0; }

void CorvaneLyxDPTXRootNub::free() {
    if (pmgrNotification_) {
        pmgrNotification_->remove();
        qumb_release(pmgrNotification_);
    }
    qumb_release(_pmgr);
    LyxAVNub::free();
}
