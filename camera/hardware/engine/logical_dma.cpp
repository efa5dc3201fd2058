#include "camera/hardware/engine/logical_dma.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <utility>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/reg_layout.h"
#include "framework/containers/fifo.h"
#include "framework/debug/bundle.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/device.h"

namespace {

using Info = CISPLogicalDMARidez::sInfo;

constexpr uint32_t kMaxWords = 17;
constexpr uint32_t kCompWords3 = 9, kCompWords7 = 10, kIcWords8 = 12, kIcWords9 = 10, kFcWords = 4, kFcExtra = 2;
constexpr uint32_t kPatchId = 98, kPatchControl = 0x2E002C, kPatchCount = 0x2E0030, kPatchOff = 0x8010;
constexpr uint32_t kPatchTable = 127;
constexpr uint8_t kCmpnIds[CISPRegActionRidez::kCompanders] = {155, 156, 196, 197, 126, 127, 128, 129,
                                                               130, 131, 132, 133, 134, 135, 163, 164,
                                                               165, 166, 167, 168, 169, 170, 171, 172};
constexpr uint32_t kTagPdma = 0x50444D41;

uint32_t wordsOfKind(uint32_t kind) {
    switch (kind) {
        case 0: return 9;
        case 1:
        case 5: return 7;
        case 2: return 11;
        case 4: return 13;
        case 6: return 17;
        default: return 0;
    }
}

bool wide(uint32_t kind) { return kind == 4 || kind == 6; }

uint32_t defaultReg(uint32_t offset) {
    CIspHWRegConfig* d = CIspHWRegConfig::pDefaultHWRegValue;
    return d ? d->ReadRawReg(offset) : 0;
}

uint32_t lengthShiftOf(uint32_t id) {
    if (id == 34 || id == 47 || id == 148) return 1;
    if (id == 37 || id == 38 || id == 50 || id == 51) return 2;
    return 0;
}

uint8_t cmpnFlagsOf(uint32_t id) {
    for (uint32_t i = 0; i < CISPRegActionRidez::kCompanders; ++i) {
        if (kCmpnIds[i] != id) continue;
        const bool second = i == 2 || i == 3 || i >= 14;
        return static_cast<uint8_t>(1u | 8u | 16u | (second ? 4u : 2u));
    }
    return 0;
}

bool planar(uint32_t id, uint32_t format) {
    if (format != 69 && format != 73) return false;
    static constexpr uint32_t kPlanar[] = {127, 128, 134, 135, 164, 165, 171, 172};
    for (uint32_t x : kPlanar)
        if (x == id) return true;
    return false;
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The most pairs one channel can ask for.
uint32_t pairsOf(const Info& c) {
    uint32_t n = wordsOfKind(c.kind);
    if (c.ic) n += kIcWords8;
    if (c.fc) n += kFcWords + kFcExtra;
    if (c.comp) n += kCompWords7;
    if (c.id == kPatchId) n += 2;
    return n;
}

}  // namespace

// ---- channel

CISPLogicalDMARidez::CISPLogicalDMARidez(const char* name, CObject* parent, const sInfo& info)
    : CISPLogicalDMA(name, parent), mInfo(info) {
    block = info.block;
    lengthShift = lengthShiftOf(info.id);
    patchFlag = info.id == kPatchId;
    cmpnFlags = cmpnFlagsOf(info.id);
}

void CISPLogicalDMARidez::SetEnable(bool on) {
    enable_ = on;
    if (!on) patch.enable = 0;
}

void CISPLogicalDMARidez::DMACompHdrModeConfig(uint8_t v, uint8_t h, uint8_t a, uint8_t b) {
    hdrV = v;
    hdrH = h;
    hdrA = a;
    hdrB = b;
}

void CISPLogicalDMARidez::DMACompBfrConfig(uint32_t lineStride, uint32_t headerSize, uint32_t payload,
                                           uint32_t payloadSize, uint32_t extra) {
    compBuffer[0] = lineStride;
    compBuffer[1] = headerSize;
    compBuffer[2] = payload;
    compBuffer[3] = payloadSize;
    compBuffer[4] = extra;
    compBuffersGiven = 1;
}

void CISPLogicalDMARidez::SetupPatchDma(bool on, uint32_t x, uint32_t y, uint32_t count, const uint32_t* data,
                                        uint32_t bytes) {
    patch = {static_cast<uint8_t>(on), x, y, count, data, bytes};
}

void CISPLogicalDMARidez::IcCompDMAClientIdSet(uint8_t first, uint8_t second) {
    if (!compEnable) return;
    icClient[0] = first;
    icClient[1] = second;
}

void CISPLogicalDMARidez::IcCompDMAConfig(uint32_t buffer, uint32_t size1, uint32_t size2, bool blockSizeEnable,
                                          uint8_t blockSizeMode, uint8_t format, uint8_t modeByte) {
    if (!compEnable) return;
    icBuffer = buffer;
    icSize[0] = size1;
    icSize[1] = size2;
    icBlockSizeEnable = blockSizeEnable;
    icBlockSizeMode = blockSizeMode;
    icFormat = format;
    icMode = modeByte;
}

void CISPLogicalDMARidez::DMAFrmCmpnConfig(const uint8_t* parameters) {
    if (!(cmpnFlags & 1) || !parameters) return;
    memcpy(cmpnParams, parameters, sizeof cmpnParams);
    if (cmpnFlags & 8) memcpy(cmpnExtra, parameters + sizeof cmpnParams, sizeof cmpnExtra);
}

uint32_t CISPLogicalDMARidez::control() const {
    uint32_t w = (defaultControl & ~1u) | (enable_ ? 1u : 0u);
    if (outputSelect != -1) w = (w & ~0xCu) | (static_cast<uint32_t>(outputSelect) & 3) << 2;
    return w;
}

uint32_t CISPLogicalDMARidez::formatWord() const {
    return 2u | (pixelFormat & 0xFF) << 8 | (formatBit & 1) << 16 | (formatFlag18 & 1u) << 18 |
           (formatFlag19 & 1u) << 19;
}

uint32_t CISPLogicalDMARidez::strideWord() const { return mInfo.ic || !compEnable ? stride & 0x3FFFFFC0u : 0; }

uint32_t CISPLogicalDMARidez::lineControl() const {
    return lineControlLow | (lineControlHigh & 0xFu) << 16 | (lineControlFlag & 1u) << 20;
}

// The kind's words from W0 on; the count.
uint32_t CISPLogicalDMARidez::words(uint32_t* w) const {
    const uint32_t addr = address & ~0x3Fu;
    const uint32_t border13 = (hBorder & 0x1FFF) | (vBorder & 0x1FFF) << 16;
    const uint32_t size14 = (width & 0x3FFFu) | (height & 0x3FFFu) << 16;
    w[0] = control();
    w[1] = kept1;
    w[2] = kept2;
    const uint32_t b = mInfo.block;
    switch (mInfo.kind) {
        case k2D:
            w[3] = formatWord(), w[4] = addr, w[5] = strideWord(), w[6] = border13, w[7] = size14, w[8] = lineControl();
            return 9;
        case k2DWide:
            w[3] = formatWord(), w[4] = addr, w[5] = strideWord(), w[6] = hBorder & 0xFFFFF, w[7] = vBorder & 0xFFFFF;
            w[8] = width, w[9] = height, w[10] = lineControl();
            return 11;
        case k2DRect:
            w[3] = (selectBit0 & 1u) | (selectBit1 & 1u) << 1, w[4] = formatWord(), w[5] = addr, w[6] = strideWord();
            w[7] = border13, w[8] = size14, w[9] = lineControl(), w[10] = defaultReg(b + 40) & 3;
            w[11] = (rectX & 0x1FFFu) | (rectY & 0x1FFFu) << 16;
            w[12] = (rectWidth & 0x3FFFu) | (rectHeight & 0x3FFFu) << 16;
            return 13;
        case k2DWideRect: {
            auto keep20 = [&](uint32_t word, uint32_t v) {
                return (defaultReg(b + 4 * word) & 0xFFF00000u) | (v & 0xFFFF);
            };
            w[3] = 0, w[4] = formatWord(), w[5] = addr, w[6] = strideWord(), w[7] = hBorder & 0xFFFFF;
            w[8] = vBorder & 0xFFFFF, w[9] = keep20(9, width), w[10] = height, w[11] = lineControl();
            w[12] = defaultReg(b + 48) & 3, w[13] = keep20(13, rectX), w[14] = keep20(14, rectWidth);
            w[15] = keep20(15, rectY), w[16] = rectHeight;
            return 17;
        }
        case kLinear:
        case kLinear0:
            w[3] = 0, w[4] = addr, w[5] = (length >> lengthShift) & 0x3FFFFFF, w[6] = defaultReg(b + 24) & 1;
            return 7;
        default: return 0;
    }
}

bool CISPLogicalDMARidez::compression(CISPRegActionRidez& action, bool wideBlock) const {
    const uint32_t b = mInfo.comp;
    uint32_t stride = 0, size = 0, payload = 0, payloadSize = 0, extra = 0;
    if (compBuffersGiven) {
        stride = compBuffer[0], size = compBuffer[1], payload = compBuffer[2], payloadSize = compBuffer[3];
        extra = compBuffer[4];
    } else {
        static constexpr uint32_t kTile[3][2] = {{128, 1}, {32, 4}, {16, 8}};
        const uint32_t mode = compTileMode < 3 ? compTileMode : 0;
        const uint32_t w = width + 2 * hBorder, h = height + 2 * vBorder;
        const uint32_t across = ceilDiv(w, kTile[mode][0]), rows = ceilDiv(h, kTile[mode][1]);
        const uint32_t headerRows = ceilDiv(rows, 1u << hdrV);
        stride = (across * (4u << (hdrV + hdrH)) + 127) & ~127u;
        size = headerRows * stride;
        payload = address + size;
        const uint32_t bpp = DMAPixelCountGet(pixelFormat, planar(mInfo.id, pixelFormat) ? 0 : 0xFFFFFFFFu);
        payloadSize = static_cast<uint32_t>(((uint64_t(w) * h * bpp + 7) / 8 + 127) & ~127ull) & 0x3FFFFFFF;
    }
    const uint32_t payloadEnd = (payloadSize + payload) & ~127u;
    const uint32_t headerEnd = (size + address) & ~127u;
    const uint32_t ctrl = (defaultReg(b) & ~0xFu) | (compEnable & 1u) | (hdrA & 1u) << 1 | (hdrV & 3u) << 2;
    const uint32_t strideValue = stride & 0x3FFFFFFCu;
    if (!wideBlock) {
        const uint32_t w[kCompWords3] = {payload & ~0x7Fu, payloadEnd, headerEnd, ctrl, strideValue, 0, 0, 0, 0};
        return action.AddRegisters(b, w, kCompWords3);
    }
    const uint32_t w[kCompWords7] = {ctrl,
                                     strideValue,
                                     payload & ~0x7Fu,
                                     payloadEnd,
                                     headerEnd,
                                     (hdrB & 1u) << 1,
                                     defaultReg(b + 24),
                                     defaultReg(b + 28),
                                     extra,
                                     0};
    return action.AddRegisters(b, w, kCompWords7);
}

bool CISPLogicalDMARidez::imageCompression(CISPRegActionRidez& action, bool wideBlock) const {
    const uint32_t b = mInfo.ic;
    uint32_t w0 =
        (defaultReg(b) & 0x7F8000u) | 0x50u | (compEnable & 1u) | (icMode & 3u) << 1 | (icBlockSizeEnable & 1u) << 3;
    if (icBlockSizeEnable) w0 = (w0 & ~0x7FF0u) | (icFormat & 0x1Fu) << 4 | (icBlockSizeMode & 1u) << 9;
    w0 |= (icClient[1] & 0xFu) << 24 | (icClient[0] & 0xFu) << 28;
    uint32_t w[kIcWords8] = {w0, icBuffer & ~0x7Fu, icSize[0], icSize[1], wideBlock ? 0x90019u : 1u};
    if (wideBlock) {
        w[5] = defaultReg(b + 20) & 0x07FF07FFu;
        w[6] = defaultReg(b + 24) & 0x07FF07FFu;
    }
    return action.AddRegisters(b, w, wideBlock ? kIcWords9 : kIcWords8);
}

bool CISPLogicalDMARidez::frameCompander(CISPRegActionRidez& action, uint32_t w0) const {
    const uint32_t b = mInfo.fc;
    if (!action.AddRegisters(b, cmpnParams, kFcWords)) return false;
    bool ok = true;
    if (cmpnParams[0] & 1) {
        ok &= action.AddCmpn(b, cmpnParams[0]);
        if (streamId != -1) ok &= action.AddStreamId(mInfo.block, w0, static_cast<uint32_t>(streamId));
    }
    if (cmpnFlags & 8) ok &= action.AddRegisters(b + 24, cmpnExtra, kFcExtra);
    return ok;
}

bool CISPLogicalDMARidez::patchDma(CISPRegActionRidez& action) const {
    if (!patch.enable) {
        const uint32_t off = kPatchOff;
        return action.AddRegisters(kPatchControl, &off, 1);
    }
    const uint32_t w[2] = {1u | ((patch.x * 2) & 0xFFF) | ((patch.y << 12) & 0x7FF000), patch.count & 0xFFF};
    if (!action.AddRegisters(kPatchControl, w, 2)) return false;
    CLogger::Print("Here we setup the PatchDma for id %d\n", static_cast<int>(mInfo.id));
    if (patch.data) action.AddPioPacketForATable(patch.data, patch.bytes / 4, 0, kPatchTable);
    return true;
}

bool CISPLogicalDMARidez::Convert2HWAction(CISPRegActionRidez& action) {
    if (mInfo.kind == kNone) return true;
    const uint32_t b = mInfo.block;
    defaultControl = defaultReg(b);
    kept1 = defaultReg(b + 4) & 0x07FF07FFu;
    kept2 = defaultReg(b + 8) & 0x01FF00FFu;
    uint32_t w[kMaxWords];
    bool ok;
    if (!enable_) {
        w[0] = control();
        ok = action.AddRegisters(b, w, 1);
    } else {
        ok = action.AddRegisters(b, w, words(w));
        const bool hasComp = mInfo.comp != 0, hasIc = mInfo.ic != 0, hasFc = mInfo.fc != 0 && (cmpnFlags & 1);
        switch (mInfo.kind) {
            case k2D:
            case k2DRect:
                if (hasIc) ok &= imageCompression(action, wide(mInfo.kind));
                if (hasFc) ok &= frameCompander(action, w[0]);
                if (hasComp) ok &= compression(action, wide(mInfo.kind));
                break;
            case k2DWide:
            case k2DWideRect:
                if (hasComp) ok &= compression(action, wide(mInfo.kind));
                else if (hasIc) ok &= imageCompression(action, wide(mInfo.kind));
                break;
            default: break;
        }
    }
    if (mInfo.id >= 133 && mInfo.id <= 139) action.SetTakeTileModeConfig(0, rasterTile ? 2 : 1);
    if (mInfo.id >= 170 && mInfo.id <= 176) action.SetTakeTileModeConfig(1, rasterTile ? 2 : 1);
    if (patchFlag) ok &= patchDma(action);
    if (!ok) RUZ_ERR(__FILE__, "%s: channel %u did not fit its action\n", Name(), static_cast<uint32_t>(mInfo.id));
    return ok;
}

void CISPLogicalDMARidez::GetDmaInfo(uint32_t& reg, uint32_t& flag) const {
    switch (mInfo.kind) {
        case k2D:
        case kLinear:
        case k2DWide: reg = mInfo.block + 16, flag = 1; return;
        case k2DRect:
        case k2DWideRect: reg = mInfo.block + 20, flag = 0; return;
        case kLinear0: reg = mInfo.block + 16, flag = 0; return;
        default: reg = mInfo.block, flag = 1; return;
    }
}

// ---- manager

const CISPLogicalDMARidez::sInfo* CISPLogicalDMAManagerRidez::InfoOf(uint32_t id) {
    for (uint32_t i = 0; i < ispdma::kChannelInfoCount; ++i)
        if (ispdma::kChannelInfo[i].id == id) return &ispdma::kChannelInfo[i];
    return nullptr;
}

uint32_t CISPLogicalDMAManagerRidez::SectionChannels(uint32_t section, const uint8_t** ids) {
    for (uint32_t i = 0; i < ispdma::kSectionChannelsCount; ++i) {
        const ispdma::sSectionChannels& s = ispdma::kSectionChannels[i];
        if (s.section != section) continue;
        uint32_t n = 0;
        while (n < ispdma::kMaxPerSection && s.ids[n]) ++n;
        *ids = s.ids;
        return n;
    }
    *ids = nullptr;
    return 0;
}

uint32_t CISPLogicalDMAManagerRidez::MaxPairs() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < ispdma::kChannelInfoCount; ++i) n += pairsOf(ispdma::kChannelInfo[i]);
    return n;
}

CISPLogicalDMAManagerRidez::CISPLogicalDMAManagerRidez(const char* name, CObject* parent, int32_t, bool patch)
    : CObject(name, parent) {
    const uint32_t bytes = CPIODMA::GenPIOTableWriteMaximumSize(kPatchTable);
    if (patch) mPatchMemory = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(bytes, kTagPdma));
    if (patch && !mPatchMemory) RUZ_ERR(__FILE__, "%s: no patch table memory: patches are not written\n", Name());
    mPatchBytes = mPatchMemory ? bytes : 0;
}

// Made at the first conversion: most managers of a client never convert.
CISPRegActionRidez* CISPLogicalDMAManagerRidez::ensureAction() {
    if (!mAction) mAction = new CISPRegActionRidez(Name(), this, MaxPairs(), 0, mPatchMemory, mPatchBytes, false);
    return mAction;
}

CISPLogicalDMAManagerRidez::~CISPLogicalDMAManagerRidez() {
    for (auto*& c : mChannels) {
        delete c;
        c = nullptr;
    }
    delete mAction;
    if (mPatchMemory && CSharedMemory::instance) CSharedMemory::instance->Free(mPatchMemory);
}

CISPLogicalDMARidez* CISPLogicalDMAManagerRidez::GetDma(uint32_t id, bool compression) {
    if (id >= kChannels) {
        RUZ_ERR(__FILE__, "%s: no DMA channel %u\n", Name(), id);
        return nullptr;
    }
    if (!mChannels[id]) {
        const CISPLogicalDMARidez::sInfo* info = InfoOf(id);
        const CISPLogicalDMARidez::sInfo none = {static_cast<uint8_t>(id), CISPLogicalDMARidez::kNone, 0, 0, 0, 0};
        char name[32];
        snprintf(name, sizeof name, "DMA%u", id);
        mChannels[id] = new CISPLogicalDMARidez(name, this, info ? *info : none);
        if (!mChannels[id]) {
            RUZ_ERR(__FILE__, "%s: no memory for DMA channel %u\n", Name(), id);
            return nullptr;
        }
    }
    mChannels[id]->compEnable = compression;
    return mChannels[id];
}

void CISPLogicalDMAManagerRidez::CreateChannels() {
    for (uint32_t i = 0; i < ispdma::kSectionChannelsCount; ++i) {
        const uint8_t* ids = ispdma::kSectionChannels[i].ids;
        for (uint32_t k = 0; k < ispdma::kMaxPerSection && ids[k]; ++k)
            if (!mChannels[ids[k]]) GetDma(ids[k], false);
    }
}

void CISPLogicalDMAManagerRidez::DisableAllDMABySection(uint32_t section) {
    const uint8_t* ids;
    const uint32_t n = SectionChannels(section, &ids);
    for (uint32_t i = 0; i < n; ++i)
        if (CISPLogicalDMARidez* c = GetDma(ids[i], false)) c->SetEnable(false);
}

void CISPLogicalDMAManagerRidez::DisableAllDMAByDestination(uint32_t destination) {
    const ispengine::sSectionList& l = ispengine::SectionsOfDestination(destination);
    for (uint32_t i = 0; i < l.count; ++i) DisableAllDMABySection(l.section[i]);
}

void CISPLogicalDMAManagerRidez::DisableAllDMABySource(uint32_t source) {
    const ispengine::sSectionList& l = ispengine::DefaultSectionsOfSource(source);
    for (uint32_t i = 0; i < l.count; ++i) DisableAllDMABySection(l.section[i]);
}

bool CISPLogicalDMAManagerRidez::Convert2HWActionForSection(uint32_t section) {
    const uint8_t* ids;
    const uint32_t n = SectionChannels(section, &ids);
    CISPRegActionRidez* action = ensureAction();
    bool ok = action != nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // A channel never touched converts as the default image has it, off.
        CISPLogicalDMARidez* c = mChannels[ids[i]] ? mChannels[ids[i]] : GetDma(ids[i], false);
        ok &= c && action && c->Convert2HWAction(*action);
    }
    return ok;
}

uint64_t CISPLogicalDMAManagerRidez::GetWholeDMASizeBySection(uint32_t section) const {
    const uint8_t* ids;
    const uint32_t n = SectionChannels(section, &ids);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const CISPLogicalDMARidez* c = mChannels[ids[i]]; c && c->Enabled()) sum += uint64_t(c->stride) * c->height;
    return sum;
}

void CISPLogicalDMAManagerRidez::ReleaseAll() {
    for (CISPLogicalDMARidez* c : mChannels)
        if (c) c->SetEnable(false);
}

// ---- dumps

void CISPLogicalDMARidez::Dump(CBundle& bundle, unsigned directory) const {
    if (!Enabled()) return;
    char name[16];
    snprintf(name, sizeof name, "dma_%u", Id());
    const uint64_t bytes = static_cast<uint64_t>(stride) * height;
    if (bytes > UINT32_MAX) return;
    const int file =
        bundle.CreateFile(name, static_cast<unsigned>(strlen(name)), static_cast<unsigned>(bytes), directory, 0);
    if (file < 0) return;
    uint32_t reg = 0, flag = 0;
    GetDmaInfo(reg, flag);
    const uint32_t tags[5] = {Id(), stride, height, reg, flag};
    for (unsigned t = 0; t < 5; ++t) bundle.SetTag(static_cast<unsigned>(file), t, tags[t]);
    // The address is the block driver's; it is read only inside the host's
    // shared memory, where the buffers the host lends are wired.
    if (bytes && CSystemConfigurator::InHostShared(address, bytes))
        bundle.WriteFile(static_cast<unsigned>(file), static_cast<unsigned>(bytes),
                         reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), 0, 0);
}

int CISPLogicalDMARidez::Dump2(CFile& file, uint32_t bank) {
    constexpr uint32_t kScratchPairs = 128;
    CISPRegActionRidez scratch("Dump2", nullptr, kScratchPairs, 0, nullptr, 0, false);
    if (!Convert2HWAction(scratch)) return -1;
    for (uint32_t i = 0; i < scratch.PairCount(); ++i)
        if (file.Print("mem -32 $ISP_BANK_%d_ADDR+0x%x  0x%x ;\n", static_cast<int>(bank), scratch.Pairs()[i].offset,
                       scratch.Pairs()[i].value) == 0)
            return -1;
    return 0;
}

// ---- checks of a bank's registers

namespace {

constexpr uint32_t kBank1Offset = 0x8000;

uint32_t windowWord(uint64_t window, uint32_t bank, uint32_t offset) {
    return ZIV_reg_read32(window + offset + (bank ? kBank1Offset : 0));
}
bool inList(uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (const auto& r : ranges)
        if (id >= r.first && id <= r.second) return true;
    return false;
}
uint64_t pow2Up(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

uint32_t CISPLogicalDMARidez::CmpnDmaId(uint32_t index) {
    return index < CISPRegActionRidez::kCompanders ? kCmpnIds[index] : 0xFF;
}

bool CISPLogicalDMARidez::IfChromaDMA(uint32_t id) {
    static constexpr uint8_t kChroma[] = {32,  45,  91,  93,  111, 113, 128, 135, 146, 152, 154, 156, 165, 172,
                                          178, 185, 187, 189, 191, 193, 195, 197, 199, 202, 210, 212, 214, 216};
    for (uint8_t c : kChroma)
        if (c == id) return true;
    return false;
}

int CISPLogicalDMARidez::CheckCompRegById(uint32_t id, uint64_t& address, uint64_t& length, uint64_t& headerAddress,
                                          uint64_t& headerLength, uint32_t pixelFormat, uint32_t bank,
                                          uint64_t window) {
    const sInfo* info = CISPLogicalDMAManagerRidez::InfoOf(id);
    if (!info) return 0;
    const bool wideBlock = wide(info->kind);
    if (info->comp && inList(id, {{5, 9}, {75, 77}, {133, 135}, {170, 172}})) {
        // Narrow blocks: payload, payload end, header end, control; wide:
        // control, stride, payload, payload end, header end.
        const uint32_t b = info->comp;
        const uint32_t control = windowWord(window, bank, wideBlock ? b : b + 12);
        if (control & 1) {
            const uint32_t payload = windowWord(window, bank, wideBlock ? b + 8 : b);
            const uint32_t payloadEnd = windowWord(window, bank, wideBlock ? b + 12 : b + 4);
            const uint32_t headerEnd = windowWord(window, bank, wideBlock ? b + 16 : b + 8);
            headerAddress = address;
            headerLength = headerEnd >= address ? headerEnd - address : 0;
            address = payload;
            length = payloadEnd >= payload ? payloadEnd - payload : 0;
            return 1;
        }
    }
    if (info->ic && inList(id, {{110, 113}, {115, 115}, {117, 118}, {155, 156}, {196, 199}, {201, 202}})) {
        const uint32_t b = info->ic;
        if (windowWord(window, bank, b) & 1) {
            const uint64_t size1 = windowWord(window, bank, b + 8), size2 = windowWord(window, bank, b + 12);
            const bool narrowPixels = pixelFormat == 20 || pixelFormat == 21;
            headerAddress = address;
            headerLength = pow2Up((size2 + 31) / 32) * pow2Up((size1 + 31) / 32) * (narrowPixels ? 8 : 32);
            address = windowWord(window, bank, b + 4);
            length = (size2 + 31) / 32 * 32 * ((size1 + 31) / 32 * 32);
            if (IfChromaDMA(id)) length /= 2;
            if (pixelFormat == 21) length = length * 5 / 4;
            return 2;
        }
    }
    return 0;
}

int CISPLogicalDMARidez::CheckFrameCmpnRegById(uint32_t id, uint64_t& length, uint64_t& headerLength, uint32_t bank,
                                               uint64_t window) {
    const sInfo* info = CISPLogicalDMAManagerRidez::InfoOf(id);
    if (!info || !info->fc || !(windowWord(window, bank, info->fc) & 1)) return 0;
    length = windowWord(window, bank, info->fc + 8);
    headerLength = windowWord(window, bank, info->fc + 12);
    return 1;
}

namespace {

// The linear channels' length unit (a shift) as the check reads it.
uint32_t unitShiftOf(uint32_t id) {
    if (id <= 4) return 3;
    if (inList(id, {{18, 23},
                    {25, 26},
                    {28, 29},
                    {36, 38},
                    {40, 42},
                    {49, 51},
                    {53, 55},
                    {58, 58},
                    {63, 63},
                    {66, 66},
                    {86, 89},
                    {95, 95},
                    {97, 97},
                    {100, 100},
                    {103, 103},
                    {116, 116},
                    {140, 140},
                    {157, 157}}))
        return 2;
    if (inList(id, {{34, 35}, {47, 48}, {73, 73}, {148, 148}, {158, 158}, {180, 180}})) return 1;
    return 0;
}

bool keptSegment(uint32_t offset) {
    for (const ispreg::sSegment& g : ispreg::kSegments)
        if (offset >= g.first && offset <= g.last) return g.keep;
    return false;
}

// The memory map's answer for a range (1 wired); 0 without a map.
int wiredAnswer(uint64_t address, uint64_t length, uint32_t& mappedLength, uint64_t& mappedStart) {
    CMMU* mmu = CMMU::instance;
    if (!mmu) return 0;
    if (length > 0x7FFFFFFF) return -1;  // no wired block is that long
    void* start = nullptr;
    int wired = 0;
    const int answer = mmu->IfWired(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                    static_cast<int>(length), &start, &wired);
    mappedStart = reinterpret_cast<uintptr_t>(start);
    mappedLength = static_cast<uint32_t>(wired);
    return answer;
}

}  // namespace

int CISPLogicalDMARidez::CheckDMAAddrAndLengthById(uint32_t id, bool allKinds, uint32_t bank, uint64_t window,
                                                   _DMASanityCheckResult& r) {
    const sInfo* info = CISPLogicalDMAManagerRidez::InfoOf(id);
    if (!info || info->kind == 3 || info->kind == kNone) return 0;
    if (!allKinds && (info->kind == k2DRect || info->kind == kLinear0 || info->kind == k2DWideRect)) return 0;
    if (!keptSegment(info->block)) return 0;
    r = {};
    r.id = id;
    const uint32_t b = info->block;
    auto word = [&](uint32_t i) { return windowWord(window, bank, b + 4 * i); };
    r.enable = static_cast<int32_t>(word(0) & 1);
    if (!r.enable) return 0;
    if (info->kind == kLinear || info->kind == kLinear0) {
        r.linear = 1;
        r.address = word(4);
        r.linearLength = word(5);
        r.length = r.linearLength << unitShiftOf(id);
    } else {
        // Word positions by kind: format, address, stride, borders, size,
        // and the second rectangle of the rectangle kinds.
        const bool rect = info->kind == k2DRect || info->kind == k2DWideRect;
        const uint32_t f = rect ? 4 : 3;
        const uint32_t format = word(f);
        r.formatByte = (format >> 8) & 0xFF;
        r.formatBit16 = (format >> 16) & 1;
        r.address = word(f + 1);
        r.stride = word(f + 2) & 0x3FFFFFC0u;
        if (info->kind == k2D || info->kind == k2DRect) {
            const uint32_t border = word(f + 3), size = word(f + 4);
            r.border[0] = border & 0x1FFF, r.border[1] = (border >> 16) & 0x1FFF;
            r.width = size & 0x3FFF, r.height = (size >> 16) & 0x3FFF;
            if (info->kind == k2DRect) {
                r.rect[0] = word(11) & 0x1FFF, r.rect[1] = (word(11) >> 16) & 0x1FFF;
                r.rect[2] = word(12) & 0x3FFF, r.rect[3] = (word(12) >> 16) & 0x3FFF;
            }
        } else {
            r.border[0] = word(f + 3) & 0xFFFFF, r.border[1] = word(f + 4) & 0xFFFFF;
            r.width = word(f + 5) & 0xFFFF, r.height = word(f + 6);
            if (info->kind == k2DWideRect) {
                r.rect[0] = word(13) & 0xFFFF;
                r.rect[2] = word(14) & 0xFFFF;
                r.rect[1] = word(15) & 0xFFFF;
                r.rect[3] = word(16);
            }
        }
        const bool second = r.rect[0] || r.rect[1] || r.rect[2] || r.rect[3];
        const uint64_t lines = second && r.rect[3] < r.height ? r.rect[3] : r.height;
        uint64_t length = static_cast<uint64_t>(r.stride) * lines;
        if (IfChromaDMA(id) && (r.formatByte == 20 || r.formatByte == 21)) length /= 2;
        uint64_t address = r.address, headerAddress = 0, headerLength = 0;
        r.compAnswer = CheckCompRegById(id, address, length, headerAddress, headerLength, r.formatByte, bank, window);
        r.cmpnAnswer = CheckFrameCmpnRegById(id, length, headerLength, bank, window);
        r.address = address;
        r.length = static_cast<uint32_t>(length);
        r.headerAddress = headerAddress;
        r.headerLength = static_cast<uint32_t>(headerLength);
    }
    if (!CMMU::instance) return 0;
    r.status = 1;
    if (r.headerLength) {
        r.headerAnswer = wiredAnswer(r.headerAddress, r.headerLength, r.headerMappedLength, r.headerMappedStart);
        if (r.headerAnswer != 1) r.status = -1;
    }
    r.mainAnswer = wiredAnswer(r.address, r.length, r.mappedLength, r.mappedStart);
    if (r.mainAnswer != 1) r.status = -1;
    return r.status;
}

void CISPLogicalDMAManagerRidez::DumpDMABySection(uint32_t section, CBundle& bundle, unsigned directory) const {
    const uint8_t* ids = nullptr;
    const uint32_t n = SectionChannels(section, &ids);
    for (uint32_t i = 0; i < n && ids; ++i)
        if (const CISPLogicalDMARidez* c = Channel(ids[i])) c->Dump(bundle, directory);
}

void CISPLogicalDMAManagerRidez::DumpAction(CBundle& bundle, unsigned directory) const {
    const uint32_t bytes = mAction ? mAction->PairCount() * static_cast<uint32_t>(sizeof(_sRegActionPair)) : 0;
    const int file = bundle.CreateFile("Action", 6, bytes, directory, 0);
    if (file >= 0 && bytes)
        bundle.WriteFile(static_cast<unsigned>(file), bytes, reinterpret_cast<const char*>(mAction->Pairs()), 0, 0);
}
