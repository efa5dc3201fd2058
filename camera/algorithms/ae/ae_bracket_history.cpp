// The history of a bracket result: an entry per frame of the bracket for
// each camera it names, so that a later slave match or flash frame finds
// the exposure each frame was taken with; a multi-camera bracket then
// goes back to the exposure from before it, one frame on.
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/frame/capture/exposure_update.h"
#include "framework/log/logger.h"

namespace {

constexpr uint8_t kRestoringKind = aefsm::kModeMultiChannel, kFlashKind = aefsm::kModeFlashSequence;

void PrintEntry(const char* what, uint64_t ch, uint32_t count, const aefilter::sAEHistoryEntry& e) {
    CLogger::Print("ch %zu, %s histCnt %d cntr %d m exp %llu v %d gA %d gO %d ev0 %d\n", static_cast<size_t>(ch), what,
                   static_cast<int>(count), static_cast<int>(e.counter), static_cast<unsigned long long>(e.exposure),
                   static_cast<int>(e.frameLength), static_cast<int>(e.analogGain), static_cast<int>(e.gO),
                   static_cast<int>(e.ev0));
}

}  // namespace

// A record without camera blocks brackets this camera alone. The lines
// name each entry's history count (its place in the ring mod 20).
void CAECorvane::BracketHistory(uint64_t ch, const ::sAEMetaData& e) {
    const uint8_t kind = e.bracketMode;
    if (kind != kRestoringKind && kind != kFlashKind) {
        CLogger::Print("%s: history saving not supported for bkt type %d\n", Name(), static_cast<int>(kind));
        return;
    }
    if (kind == kFlashKind)
        CLogger::Print("ch %zu flash bracketing, isSlowSync %d\n", static_cast<size_t>(ch),
                       static_cast<int>(mChannels[ch]->core.flash.slowSyncInUse));
    const uint32_t blocks =
        e.cameraBlockCount
            ? (e.cameraBlockCount < ::sAEMetaData::kCameraBlocks ? e.cameraBlockCount : ::sAEMetaData::kCameraBlocks)
            : 1;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint64_t k = e.cameraBlockCount ? e.cameraBlocks[b].channel : ch;
        if (k >= kChannels || !mRecs[k]) continue;
        aefilter::CAEHistory& h = mRecs[k]->history;
        const uint32_t count = e.cameraBlockCount ? e.cameraBlocks[b].entryCount : e.entryCount;
        const uint32_t n = count < ::sAEMetaData::kEntries ? count : ::sAEMetaData::kEntries;
        const ::EITUpdateParams* frames = e.cameraBlockCount ? e.cameraBlocks[b].entries : e.entries;
        const bool had = h.Count() != 0;
        const aefilter::sAEHistoryEntry before = had ? *h.Newest() : aefilter::sAEHistoryEntry{};
        for (uint32_t j = 0; j < n; ++j) {
            const aefilter::sAEHistoryEntry& a = h.AddBracket(
                frames[j], e.updateFlags, static_cast<uint16_t>(e.aeCounter + j), kind, static_cast<float>(e.hdrRatio));
            PrintEntry("bkt", k, h.Count() - 1, a);
            CLogger::Print("sifr %d exp %llu gA %d rdo %d hr %.2f spd %d vhdr %d\n", static_cast<int>(a.sifr),
                           static_cast<unsigned long long>(a.sifrExposure), static_cast<int>(a.sifrGains[0]),
                           static_cast<int>(a.readoutOffset), static_cast<double>(a.hdrRatio), static_cast<int>(a.spd),
                           static_cast<int>(a.vhdr));
        }
        if (kind != kRestoringKind || !had) continue;
        const aefilter::sAEHistoryEntry& back = h.Append(before, static_cast<uint16_t>(e.aeCounter + n));
        PrintEntry("restore", k, h.Count() - 1, back);
    }
}
