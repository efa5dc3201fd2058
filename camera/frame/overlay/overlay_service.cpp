/*
 * Holds the latest camera values per channel and hands them to the overlay renderer. Producers
 * push values through the channel setters, which find their record with Record() and drop the call
 * when the channel is outside 0-4 or the record is null. Small structs are copied in, while tone
 * map buffers, histograms, maps and tables are kept as bare pointers, so their owners must call
 * Unregister() before freeing them. The flag word and log mask are shared by the channels. No
 * locking is done here.
 */
#include "camera/frame/overlay/overlay_service.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

// kLogAE holds two bits, 0x40 and 0x02, and is tested with a plain AND, so either bit turns on the
// lines of both setAEData and setICAEData.
constexpr uint32_t kLogTimelapse = 0x1, kLogAE = 0x42, kLogWB = 0x4, kLogToneCurves = 0x8;

// Gives 0 while there is no CConfigDrv instance, so callers must accept 0 as a time.
uint64_t Now() { return CConfigDrv::instance ? IspTimeCodeGet() : 0; }

// Zero, negative and NaN inputs all fail the comparison and give the marker -1234, which keeps
// infinities and NaN out of the history. A gain of 2 gives 1.
float Log2Or(float v) { return v > 0.0f ? log2f(v) : -1234.0f; }

}  // namespace

COverlayService::COverlayService(const char* name, CObject* parent) : CObject(name, parent) {
    // An allocation may fail and leave null here, which is why the setters test the record as well
    // as the channel.
    for (sOverlayChannelData*& r : mRecords)
        r = static_cast<sOverlayChannelData*>(_ruzCalloc(1, sizeof(sOverlayChannelData)));
    purge();
    // The newest service takes over the pointer, even if another one is still alive.
    instance = this;
}

COverlayService::~COverlayService() {
    CLogger::Print("DbgOverlay::%s:%d:Destroyed instance=%p vs this=%p\n", "~COverlayService", 78,
                   static_cast<void*>(instance), static_cast<void*>(this));
    // Destroying an older service must not unhook a newer one that has replaced it.
    if (instance == this) instance = nullptr;
    // Frees the history rings, which the loop below does not touch.
    purge();
    for (sOverlayChannelData*& r : mRecords) _ruzFree(r), r = nullptr;
}

COverlayService* COverlayService::Get() {
    // The constructor stores itself in `instance`, so the result of new needs no assignment.
    if (!instance) new COverlayService();
    return instance;
}

// Records are cleared, not freed: they stay where every producer found them.
void COverlayService::purge() {
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (mRecords[ch]) memset(mRecords[ch], 0, sizeof(sOverlayChannelData));
        _ruzFree(mHistory[ch]);
        mHistory[ch] = nullptr;
        // The index is incremented before use, so -1 makes the next sample land at 0.
        mHistoryIndex[ch] = -1;
    }
}

void COverlayService::setOverlayFlags(uint32_t flags) {
    // Replaces the whole word, including the maps bit that setMap and setLut raise. Only filling a
    // new slot raises that bit again; refreshing an existing one does not.
    mFlags = flags;
    CLogger::Print("DbgOverlay::%s:%d:Set overlay flags 0x%x\n", "setOverlayFlags", 102, flags);
}

void COverlayService::setICAEData(const int& ch, const sDebugOverlay_ae_ic& r) {
    // A negative channel becomes a huge unsigned value in the cast, so Record() gives null for it.
    sOverlayChannelData* d = Record(static_cast<uint64_t>(ch));
    if (!d || ch < 0) return;
    d->ic = r;
    if (mLogMask & kLogAE)
        CLogger::Print("DbgOverlay::%s:%d:Primary={%.2f xA:%.2f} SIFR={%.2f xA=%.2f} req=0x%x\n", "setICAEData", 115,
                       static_cast<double>(r.exposure * 1000.0f), static_cast<double>(r.gain),
                       static_cast<double>(r.sifrExposure * 1000.0f), static_cast<double>(r.sifrGain), r.requestMask);
}

void COverlayService::setAEData(const int& ch, const sDebugOverlay_ae& r) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d) return;
    d->ae = r;
    if (mLogMask & kLogAE)
        CLogger::Print(
            "DbgOverlay::%s:%d:AE: {%.3f ms x%.2f} SIFR={%.3f ms x %.2f} avg=%d / tgt=%d lux=%.1f "
            "damp=%.2f\n",
            "setAEData", 129, static_cast<double>(r.exposure * 1000.0f), static_cast<double>(r.gain),
            static_cast<double>(r.sifrExposure * 1000.0f), static_cast<double>(r.sifrGain), r.avg, r.tgt,
            static_cast<double>(r.lux), static_cast<double>(r.damp));
    // The record is already updated at this point; the flag gates only the history. Clearing it
    // keeps the ring, and later samples continue from the old index.
    if (!(mFlags & eDebugOverlay_flagAEHistory)) return;
    if (!mHistory[ch]) {
        mHistory[ch] = static_cast<sOverlayAEHistoryEntry*>(_ruzCalloc(kHistory, sizeof(sOverlayAEHistoryEntry)));
        mHistoryIndex[ch] = -1;
        // Without memory only the history entry is lost; the next sample tries the allocation
        // again.
        if (!mHistory[ch]) return;
    }
    // The index counts samples and is not wrapped; only the slot is. The 121st sample has index
    // 120 and overwrites slot 0. Readers of History() must apply the same modulo.
    const int32_t i = ++mHistoryIndex[ch];
    mHistory[ch][static_cast<uint32_t>(i) % kHistory] = {
        Log2Or(r.exposure),          Log2Or(r.gain), Log2Or(r.sifrExposure),
        Log2Or(r.sifrGain),          r.damp,         static_cast<uint16_t>(r.avg),
        static_cast<uint16_t>(r.tgt)};
}

// The index is written even when no ring exists, as -1 beside a null result. The ring stays owned
// by the service, and purge() frees it, so the pointer must not be kept across a purge.
const sOverlayAEHistoryEntry* COverlayService::History(uint64_t ch, int32_t* index) const {
    if (ch >= kChannels) return nullptr;
    if (index) *index = mHistoryIndex[ch];
    return mHistory[ch];
}

void COverlayService::setWBData(const int& ch, const sDebugOverlay_wb& r) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d) return;
    d->wb = r;
    if (mLogMask & kLogWB)
        CLogger::Print("DbgOverlay::%s:%d:WB: Rx%.3f Bx%.3f CCM{0:%u, 1:%u, 2:%u}\n", "setWBData", 159,
                       static_cast<double>(r.rGain), static_cast<double>(r.bGain), r.preCcm[0], r.preCcm[1],
                       r.preCcm[2]);
}

namespace {

// One tone curve of the tone map's buffer in the log: its shape in 64
// levels of its last point (a long curve by pairs of points), then its
// sum, the point below which 70 % of it lies and an exclusive-or of its
// points to tell two curves apart.
constexpr uint32_t kLongCurve = 257, kShortCurve = 65;

void LogToneCurve(const char* name, const uint8_t* at, uint32_t points) {
    const bool isLong = points == kLongCurve;
    // Any count other than 257 is treated as 65, so the copy cannot overrun `p`.
    points = isLong ? kLongCurve : kShortCurve;
    uint16_t p[kLongCurve];
    // Copying bytes avoids reading 16-bit values through a possibly unaligned address.
    memcpy(p, at, 2u * points);
    // A long curve gives 128 characters from points 0 to 255; point 256 serves only as the scale.
    // A short one gives 65, one per point.
    const uint32_t last = points - 1, chars = isLong ? last / 2 : points;
    char text[kLongCurve / 2 + 1];
    for (uint32_t i = 0; i < chars; ++i) {
        const double v = isLong ? (p[2 * i] + p[2 * i + 1]) / 2.0 : p[i];
        // A curve ending at 0 has no scale: its shape reads as 0.
        text[i] = static_cast<char>('0' + (p[last] ? static_cast<int>(v * 64 / p[last] + 0.5) : 0));
    }
    text[chars] = 0;
    CLogger::Print("%s:lut64:'%s'\n", name, text);
    uint32_t sum = 0;
    uint16_t sign = 0;
    for (uint32_t i = 0; i < points; ++i) sum += p[i], sign ^= p[i];
    // For 65 points of 1000 * i the sum is 2080000 and this threshold 1456000. Points 0 to 53 add
    // up to 1431000, still below it, and point 54 takes the sum past it, so the loop ends with
    // at70 = 54.
    const uint32_t seventy = static_cast<uint32_t>(0.7 * sum + 0.5);
    uint32_t at70 = 0, before = 0;
    for (uint32_t j = 0; j < points; ++j) {
        if (before < seventy) at70 = j;
        before += p[j];
    }
    at70 = at70 < last ? at70 : last;
    CLogger::Print("%s{sum=%u, 7perc=%d 7val=%d sign=%04x}\n", name, sum, static_cast<int>(at70),
                   static_cast<int>(p[at70]), sign);
}

}  // namespace

void COverlayService::setLTMData(const int& ch, const void* buffer) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d || !buffer) return;
    // Only the address is kept, so the buffer must stay valid until it is replaced or
    // unregistered. A null buffer returns earlier and leaves the previous one in place.
    d->ltm = buffer;
    if (!(mLogMask & kLogToneCurves)) return;
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    LogToneCurve("globTC", b + ltm::ltmbuf::kGlobalLut, kLongCurve);
    LogToneCurve("avgLTC", b + ltm::ltmbuf::kMeanCurve, kShortCurve);
    LogToneCurve("rgbTC", b + ltm::ltmbuf::kRgbCurve, kLongCurve);
}

void COverlayService::setLTMHistograms(const int& ch, const float* local, const float* global) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    // Null is accepted here and clears the stored pointer, unlike in setLTMData.
    if (d) d->localHist = local, d->globalHist = global;
}

void COverlayService::setDisplayRect(const int& ch, const uint32_t rect[4], uint32_t key) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d || !rect) return;
    // The size comes from the member array, 16 bytes; `rect` is a pointer despite its declaration.
    memcpy(d->display, rect, sizeof d->display);
    d->displayKey = key;
}

void COverlayService::setFramePeriod(const int& ch, float seconds) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (d) d->framePeriod = seconds;
}

int COverlayService::setMap(const int& ch, const char* name, const void* data, const int& stride, const int& columns,
                            const int& rows, const eDebugOverlay_genType& type, const eDebugOverlay_mapMode& mode) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d) return -1;
    const uint64_t now = Now();
    // All slots are searched for the name before a free one is taken, since Unregister can leave a
    // gap ahead of the match and filling it would show the map twice. Names are compared by
    // address, so a caller must pass the same pointer each time and keep the text alive.
    for (sOverlayMapSlot& s : d->maps)
        if (s.data && s.name == name) {
            s.data = data, s.stride = stride, s.columns = columns, s.rows = rows, s.type = type, s.registered = now;
            s.mode = mode;
            return 0;
        }
    for (sOverlayMapSlot& s : d->maps)
        if (!s.data) {
            s = {data, stride, columns, rows, type, mode, name, now};
            mFlags |= eDebugOverlay_flagMaps;
            ++d->slotCount;
            return 0;
        }
    // Reached when all 32 map slots are taken; existing entries are left alone.
    return -1;
}

int COverlayService::setLut(const int& ch, const char* name, const void* data, const int& length,
                            const eDebugOverlay_genType& type, const eDebugOverlay_lutMode& mode, const int& cursor) {
    sOverlayChannelData* d = ch >= 0 ? Record(static_cast<uint64_t>(ch)) : nullptr;
    if (!d) return -1;
    const uint64_t now = Now();
    for (sOverlayLutSlot& s : d->luts)
        if (s.data && s.name == name) {
            s.data = data, s.length = length, s.type = type, s.mode = mode, s.cursor = cursor, s.registered = now;
            return 0;
        }
    for (sOverlayLutSlot& s : d->luts)
        if (!s.data) {
            // The two trailing zeros reset `reserved` and `maximum`. A refresh above leaves both
            // as they were.
            s = {data, length, cursor, type, mode, name, now, 0, 0.0f};
            mFlags |= eDebugOverlay_flagMaps;
            ++d->slotCount;
            return 0;
        }
    return -1;
}

void COverlayService::Unregister(const void* data) {
    if (!data) return;
    // The search goes on after a match, because the same data may sit in several slots and
    // channels. Only the exact registered address matches, not one inside the block. A null `data`
    // marks the slot free for reuse.
    for (sOverlayChannelData* d : mRecords) {
        if (!d) continue;
        for (sOverlayMapSlot& s : d->maps)
            if (s.data == data) s.data = nullptr, d->slotCount = d->slotCount ? d->slotCount - 1 : 0;
        for (sOverlayLutSlot& s : d->luts)
            if (s.data == data) s.data = nullptr, d->slotCount = d->slotCount ? d->slotCount - 1 : 0;
        if (d->ltm == data) d->ltm = nullptr;
        if (d->localHist == data) d->localHist = nullptr;
        if (d->globalHist == data) d->globalHist = nullptr;
    }
}

void COverlayService::setTimelapseSamplingRate(const unsigned& ch, const unsigned& rateQ24) {
    sOverlayChannelData* d = Record(ch);
    if (!d) return;
    // The rate is fixed point with 24 fraction bits: 2 << 24 gives 2.0 Hz and 1 << 23 gives 0.5
    // Hz.
    const float hz = static_cast<float>(rateQ24) / 16777216.0f;
    if (mLogMask & kLogTimelapse)
        CLogger::Print("OvrSrv:%s:%d:Timelapse: sampling changed to %.1f Hz at # %u / %u\n", "setTimelapseSamplingRate",
                       440, static_cast<double>(hz), d->snaps, d->snaps2);
    d->timelapseRate = hz;
}

void COverlayService::setTimelapseSnap(const unsigned& ch) {
    sOverlayChannelData* d = Record(ch);
    if (!d) return;
    if (!d->timelapseRecording)
        CLogger::Print("OvrSrv/WARNING:%s:%d:Timelapse: Snap while not recording ???\n", "setTimelapseSnap", 460);
    // Counted even after the warning. Both counters are 16 bits wide and wrap to 0 after 65535.
    ++d->snaps;
    ++d->snaps2;
}

void COverlayService::setTimelapseRecording(const unsigned& ch, bool on) {
    sOverlayChannelData* d = Record(ch);
    if (!d) return;
    d->timelapseRecording = on ? 1 : 0;
    // Only stopping clears the counts, so snaps taken before a start are carried into the
    // recording.
    if (!on) d->snaps = d->snaps2 = 0;
}

void COverlayService::setTimelapseSmoothing(const unsigned& ch, bool on) {
    if (sOverlayChannelData* d = Record(ch)) d->timelapseSmoothing = on ? 1 : 0;
}

void COverlayService::postMessage(const char* text, uint32_t durationMs) {
    if (!text) return;
    strncpy(mMessage, text, kMessageChars - 1);
    // strncpy writes no terminator when the text fills all 63 characters.
    mMessage[kMessageChars - 1] = 0;
    mMessageDuration = durationMs;
    const uint64_t now = Now();
    // A start of 0 is the initial state, so a message posted while Now() gives 0 is stamped 1. The
    // message flag is not raised here; setOverlayFlags must do that.
    mMessageStart = now ? now : 1;
}
