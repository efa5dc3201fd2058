// The reduced set-up of a SIFR frame: the unit measures nothing of it, so
// everything the frame does not use is turned off, and a raw input in
// memory is read by the unit's raw DMA.
#include "camera/frame/stats/fe_stat_ridez.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "framework/buffers/buffer.h"

namespace {
constexpr uint32_t kNoFormat = ~0u;
// The raw DMA's pixel format by the record's format code.
constexpr uint32_t kRawDmaFormat[16] = {0,         1,         2,         3,  9,         kNoFormat, kNoFormat, 18,
                                        kNoFormat, kNoFormat, kNoFormat, 16, kNoFormat, kNoFormat, 10,        4};
constexpr uint32_t kRawSource0 = 7, kRawSourceStride = 2, kThumbnailsOff = 7, kLscTableWords = 128;
constexpr uint32_t kRawModeBits = 0xFF, kDsIdStream = 4, kCachedDsId = 255, kCachedHint = 2;
constexpr uint32_t kIdleCorner = 100;  // where the idle windows end

uint32_t RawDmaFormat(uint64_t rawFormat) {
    const uint32_t code = rawFormat >> 16 & 0xFF;
    return code < 16 ? kRawDmaFormat[code] : kNoFormat;
}
}  // namespace

bool CFEStatRidez::SifrFrame(const sMetaData& m) { return m.sifr && (m.stat.secondaryFrame || m.stat.sifrConfigured); }

void CFEStatRidez::SifrFrameConfig(const CMsgQueue::sEntry& e, const sMetaData& m) {
    CFEStatsDrvRidez* d = Driver();
    if (!d) return;
    uint16_t w = 0, h = 0;
    uint32_t bank = 0;
    if (e.ref.extraLength >= 12) {
        memcpy(&w, e.ref.extra + 4, sizeof w);
        memcpy(&h, e.ref.extra + 6, sizeof h);
        memcpy(&bank, e.ref.extra + 8, sizeof bank);
    }
    const festat::sStatCmdState& st = CommandState();
    const auto width = static_cast<uint16_t>((uint64_t{w} * st.preScaleX) >> 16);
    const auto height = static_cast<uint16_t>((uint64_t{h} * st.preScaleY) >> 16);
    const uint32_t source = kRawSource0 + kRawSourceStride * mUnit;
    d->RegisterBankSelect(bank != 1);
    d->Config(width, height, m.firstPixel);
    SifrRawInput(e, m, width, height, bank);
    SifrBlocksOff(width, height);
    d->RegisterBankSelect(bank);
    if (CConfigDrv* cfg = CConfigDrv::Instance(nullptr)) {
        const uint32_t to = m.channel == 0 || m.channel == 3 ? 1 : 0;
        cfg->DataDestinationConfig(source, kStatsDest + mUnit, to);
        cfg->DataDestinationConfig(source, kStatsDest2 + mUnit, to);
    }
}

// A raw input in memory (mode 1 or 2) is read by the raw DMA; a format
// code without a DMA format leaves the DMA as it was.
void CFEStatRidez::SifrRawInput(const CMsgQueue::sEntry& e, const sMetaData& m, uint16_t width, uint16_t height,
                                uint32_t bank) {
    CFEStatsDrvRidez* d = Driver();
    CDMADrv* raw = d->RawDMAGet();
    CBuffer* in = e.kind == eCListMsgBuffRef && e.count > kBufRaw ? e.ref.buffers[kBufRaw] : nullptr;
    const uint32_t mode = m.rawFormat & kRawModeBits, format = RawDmaFormat(m.rawFormat);
    if (!raw || !in || !in->BlockCount() || !in->BlockAddress(0) || (mode != 1 && mode != 2) || format == kNoFormat)
        return;
    const uint32_t pack = m.rawFormat >> 32 & 0xF, compand = m.rawFormat >> 36 & 0xF;
    raw->Config(width, height, format, pack, 0);
    raw->DMAConfig(reinterpret_cast<uintptr_t>(in->BlockAddress(0)), static_cast<uint16_t>(in->BlockStride(0)), 0, 0);
    raw->CompandSet(compand != 0, compand == 1);
    raw->DMASetDSId(kDsIdStream, m.stat.cacheHint ? kCachedDsId : 0);
    raw->DMASetCacheHint(m.stat.cacheHint ? kCachedHint : 0);
    raw->Enable(true);
    if (CConfigDrv* cfg = CConfigDrv::Instance(nullptr))
        cfg->DataDestinationConfig(kRawSource0 + kRawSourceStride * mUnit, 0, bank != 0);
}

void CFEStatRidez::SifrBlocksOff(uint16_t width, uint16_t height) {
    CFEStatsDrvRidez* d = Driver();
    d->SlinEnable(false);
    d->DPREnable(false);
    d->DecimationConfig(0, 0);
    for (uint32_t n = 0; n < kThumbnailsOff; ++n) d->ThumbnailEnable(n, false);
    if (CGOCDrv* blc = d->BLCGet()) blc->Enable(false);
    if (CLSCDrv* lsc = d->LSCGet()) {
        lsc->LSCTableSet(0, kLscTableWords);
        lsc->Enable(false);
    }
    if (CGOCDrv* iblc = d->IBLCGet()) iblc->Enable(false);
    d->FPNSEnable(false);
    d->StatBESrcFrameSizeSet(width, height);
    for (uint32_t n = 0; n < kAEAWBWindows; ++n) {
        d->AWBAECongfig(n, false);
        d->AWBAEWindowCongfig(n, 0, 0, kIdleCorner, kIdleCorner);
    }
    d->AFLutEnable(false);
    for (uint32_t n = 0; n < kAFWindows; ++n) d->AFCongfig(n, false);
    d->ColorHistogramEnable(false);
    d->HistogramEnable(false);
    d->Histogram0BEnable(false);
    d->LocalHistogramEnable(false);
    d->LumaRowSumEnable(false);
    d->LumaColSumEnable(false);
    StatsDmaOff();
    d->StatsDMATransfer(nullptr, nullptr, 0, 0, 0, 0);
}
