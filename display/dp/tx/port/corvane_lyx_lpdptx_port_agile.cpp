// The PHY port's agile link rates: the platform's clocking data limited to
// the ranges the DisplayPort service allows, and the move of a running
// link to one of them without retraining (the PLL is reprogrammed in
// place, not powered down).
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/dp/tx/port/corvane_lyx_lpdptx_port.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {
constexpr const char* kMissing = "CorvaneLyxLPDPTXPort::createAgileLinkRateTable: missing agile config";

uint64_t numberOrStop(QumbDictionary* d, const char* key) {
    auto* n = qumb_cast<QumbNumber>(d->getObject(key));
    if (!n) QumbPanic(kMissing);
    return n->getValue();
}
}  // namespace

void CorvaneLyxLPDPTXPort::free() {
    qumb_release(_agileTable);
    qumb_release(_agileRanges);
    LyxDPTXPort::free();
}

LyxDPAgileLinkRateTable* CorvaneLyxLPDPTXPort::createAgileLinkRateTable(const LyxDPLinkRateRangeTable* ranges,
                                                                        const RateFilter& filter) {
    // Unpacked afresh by each call: released whatever the outcome.
    QumbDictionary* timing = LyxExpert::getDisplayTiming();
    struct Release {
        QumbDictionary*& timing;
        ~Release() { qumb_release(timing); }
    } release{timing};
    auto* entries = timing ? qumb_cast<QumbArray>(timing->getObject("agile-clocking-data")) : nullptr;
    if (!entries || entries->getCount() == 0) return nullptr;
    LyxDPAgileLinkRateTable* table = LyxDPAgileLinkRateTable::withCapacity(entries->getCount());
    if (!table) return nullptr;
    for (uint32_t i = 0; i < entries->getCount(); ++i) {
        auto* entry = qumb_cast<QumbDictionary>(entries->getObject(i));
        if (!entry) QumbPanic(kMissing);
        uint64_t f = numberOrStop(entry, "frequency");
        bool inside = false;
        for (uint32_t r = 0; r < ranges->getCount() && !inside; ++r)
            inside = ranges->getRows()[r].min <= f && f <= ranges->getRows()[r].max;
        if (!inside) continue;
        uint64_t width = numberOrStop(entry, "noiseWidth"), divisor = numberOrStop(entry, "sacDivisor");
        // The frequency is the link's own bit rate (the PLL runs it, the
        // tap ranges hold it); the divisor gives the clock the link radiates
        // at, the aggressor the host weighs (8b/10b: a tenth of the rate).
        uint64_t aggressor = divisor ? f / divisor : 0;
        if (filter && !filter(f)) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Filtered out frequency = %llu\n", (unsigned long long)f);
            continue;
        }
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "eDP SAC frequency = %llu", (unsigned long long)f);
        if (!table->addRow(f, aggressor, uint32_t(width))) QumbPanic("failed to add SAC configuration to table");
    }
    return table;
}

uint32_t CorvaneLyxLPDPTXPort::setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count,
                                                      RateFilter filter) {
    LyxDPLinkRateRangeTable* fresh = LyxDPLinkRateRangeTable::withRows(ranges, count);
    if (!fresh) return kQumbNoMemory;
    QumbWorkloop* loop = getWorkloop();
    auto body = [&]() -> uint32_t {
        if (_agileTable && _agileRanges && fresh->isEqualTo(_agileRanges)) return 0;
        if (_agileTable || _agileRanges) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, this, "warning: resetting agile ranges\n");
            qumb_release(_agileTable);
            qumb_release(_agileRanges);
        }
        _agileTable = createAgileLinkRateTable(fresh, filter);
        if (!_agileTable) return kQumbNoMemory;
        fresh->retain();
        _agileRanges = fresh;
        return 0;
    };
    uint32_t status = loop ? loop->runAction(body) : body();
    fresh->release();
    return status;
}

LyxDPAgileLinkRateTable* CorvaneLyxLPDPTXPort::copyAgileLinkRateTable() {
    if (_agileTable) _agileTable->retain();
    return _agileTable;
}

uint32_t CorvaneLyxLPDPTXPort::updateLinkRate(uint32_t index, uint64_t* rate) {
    QumbWorkloop* loop = getWorkloop();
    auto body = [&]() -> uint32_t {
        if (!_agileTable || index >= _agileTable->getCount()) return kQumbBadArgument;
        *rate = _agileTable->getLinkRateScalar(index);
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "new link rate = %llu", (unsigned long long)*rate);
        return preparePllFrequency(*rate);
    };
    return loop ? loop->runAction(body) : body();
}
