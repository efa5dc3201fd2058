#include "camera/hardware/engine/reg_action.h"

#include <string.h>

#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

uint32_t CISPRegActionRidez::rotation = 0;

namespace {

constexpr uint32_t kCmpnRegisters[CISPRegActionRidez::kCompanders] = {
    0x32006C, 0x3200E4, 0x330154, 0x3301D4, 0x340134, 0x340178, 0x3401BC, 0x340200,
    0x340244, 0x340288, 0x3402CC, 0x340314, 0x34037C, 0x3403E4, 0x3501D8, 0x35022C,
    0x350280, 0x3502D4, 0x350328, 0x35037C, 0x3503D0, 0x350428, 0x3504A4, 0x350520};
// The compander whose context a compander follows.
constexpr uint8_t kGroupLeader[CISPRegActionRidez::kCompanders] = {0,  0,  2,  2,  4,  4,  4,  4,  4,  4,  4,  11,
                                                                   11, 11, 14, 14, 14, 14, 14, 14, 14, 21, 21, 21};
constexpr uint32_t kCmpnContextBit = 1u << 2;
constexpr uint32_t kStreamIdMask = 0xFF00, kIcStreamIdMask = 0xFF807FFF;
constexpr uint32_t kRotatingStream = 1, kStreams = 5;

bool refuse(const char* name, const char* what, uint32_t n) {
    RUZ_ERR(__FILE__, "%s: no room for %u %s\n", name, n, what);
    return false;
}

}  // namespace

CISPRegAction::CISPRegAction(const char* name, CObject* parent, uint32_t pairCapacity, uint32_t, uint32_t* packets,
                             uint32_t packetBytes, bool packetMode)
    : CObject(name, parent),
      mPairs(static_cast<_sRegActionPair*>(_ruzCalloc(pairCapacity ? pairCapacity : 1, sizeof(_sRegActionPair)))),
      mPairCapacity(mPairs ? pairCapacity : 0),
      mPairCount(0),
      mPackets(packets),
      mPacketCapacity(packets ? packetBytes / 4 : 0),
      mPacketUsed(0),
      mPacketCount(0),
      mPacketMode(packetMode) {}

CISPRegAction::~CISPRegAction() { _ruzFree(mPairs); }

bool CISPRegAction::AddRegisters(uint32_t offset, const uint32_t* words, uint32_t n) {
    if (!words || n > mPairCapacity - mPairCount) return refuse(Name(), "register pairs", n);
    for (uint32_t i = 0; i < n; ++i) mPairs[mPairCount++] = {offset + 4 * i, words[i]};
    return true;
}

bool CISPRegAction::AddContentsUisngPio(uint32_t offset, const uint32_t* values, uint32_t count) {
    const uint32_t room = mPacketCapacity - mPacketUsed;
    const uint32_t need = count + (count + piodma::kMaxValues - 1) / piodma::kMaxValues;
    if (!mPackets || !values || need > room) return refuse(Name(), "packet values", count);
    const uint32_t words =
        CPIODMA::GenPIOOneWrite(mPackets + mPacketUsed, room, values, count, piodma::kIspBusBank0 + offset);
    if (words != need) return false;  // outside the bank windows: reported by the generator
    mPacketUsed += words;
    mPacketCount += (count + piodma::kMaxValues - 1) / piodma::kMaxValues;
    return true;
}

bool CISPRegAction::ApplyTo(CIspHWRegConfig& bank) {
    for (uint32_t i = 0; i < mPairCount; ++i) bank.WriteRegValue(mPairs[i].offset, mPairs[i].value);
    bool ok = true;
    if (mPacketUsed) ok = bank.WriteRegisterFromPIOPackets(mPackets, mPacketUsed, mPacketCount, 0);
    mPairCount = mPacketUsed = mPacketCount = 0;
    return ok;
}

CISPRegActionRidez::CISPRegActionRidez(const char* name, CObject* parent, uint32_t pairCapacity, uint32_t unused,
                                       uint32_t* packets, uint32_t packetBytes, bool packetMode)
    : CISPRegAction(name, parent, pairCapacity, unused, packets, packetBytes, packetMode),
      mCmpn(static_cast<sCmpnEntry*>(_ruzCalloc(kCompanders, sizeof(sCmpnEntry)))),
      mCmpnCount(0),
      mIcCount(0),
      mStream(static_cast<sStreamEntry*>(_ruzCalloc(kStreamIds, sizeof(sStreamEntry)))),
      mStreamCount(0),
      mIc(static_cast<sStreamEntry*>(_ruzCalloc(kIcStreamIds, sizeof(sStreamEntry)))),
      mCmpnPairs(kCompanders),
      mIcCapacity(kIcStreamIds),
      mTileMode{},
      mChosen(-1) {}

CISPRegActionRidez::~CISPRegActionRidez() {
    _ruzFree(mCmpn);
    _ruzFree(mStream);
    _ruzFree(mIc);
}

uint32_t CISPRegActionRidez::GetCmpnDmaIdx(uint32_t reg) {
    for (uint32_t i = 0; i < kCompanders; ++i)
        if (kCmpnRegisters[i] == reg) return i;
    return 0xFFFFFFFF;
}

void CISPRegActionRidez::InitCmpnPairs(_sRegActionPair pairs[kCompanders]) {
    for (uint32_t i = 0; i < kCompanders; ++i) pairs[i] = {kCmpnRegisters[i], 0};
}

bool CISPRegActionRidez::AddCmpn(uint32_t reg, uint32_t control) {
    if (GetCmpnDmaIdx(reg) == 0xFFFFFFFF) {
        RUZ_ERR(__FILE__, "%s: 0x%x is no compander register\n", Name(), reg);
        return false;
    }
    if (!mCmpn || mCmpnCount >= kCompanders) return refuse(Name(), "compander entries", 1);
    mCmpn[mCmpnCount++] = {reg, control};
    return true;
}

bool CISPRegActionRidez::AddStreamId(uint32_t reg, uint32_t control, uint32_t streamId) {
    if (!mStream || mStreamCount >= kStreamIds) return refuse(Name(), "stream-id entries", 1);
    mStream[mStreamCount++] = {reg, control, streamId};
    return true;
}

bool CISPRegActionRidez::AddIcStreamId(uint32_t reg, uint32_t control, uint32_t streamId) {
    if (!mIc || mIcCount >= mIcCapacity) return refuse(Name(), "image-compression stream-id entries", 1);
    mIc[mIcCount++] = {reg, control, streamId};
    return true;
}

void CISPRegActionRidez::TakeCmpnAction(CIspHWRegConfig& bank, _sRegActionPair pairs[kCompanders], uint32_t* indices,
                                        uint32_t& count) {
    count = 0;
    if (!mCmpn || !pairs) return;
    for (uint32_t e = 0; e < mCmpnCount; ++e) {
        const sCmpnEntry& entry = mCmpn[e];
        uint32_t state = 255;
        for (uint32_t p = 0; p < mCmpnPairs; ++p)
            if (pairs[p].offset == entry.reg) {
                state = pairs[p].value;
                pairs[p].value = state ? 0 : 1;
                break;
            }
        bank.WriteRegValue(entry.reg, (entry.control & ~kCmpnContextBit) | (state & 1) << 2);
        if (indices) indices[count] = GetCmpnDmaIdx(entry.reg);
        ++count;
    }
    if (count)
        for (uint32_t i = 0; i < kCompanders; ++i) pairs[i].value = pairs[kGroupLeader[i]].value;
    mCmpnCount = 0;
}

int32_t CISPRegActionRidez::choose(uint32_t stream) {
    auto* sc = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    if (stream >= kStreams || !sc) return 0;
    const sMCacheStream& table = sc->MCacheStream(stream);
    const uint32_t ids = table.dsId[0] < 3 ? table.dsId[0] : 3;
    if (ids == 0) return 0;
    if (stream != kRotatingStream) return table.dsId[1];
    const uint32_t at = (rotation / 2) % ids;
    ++rotation;
    return table.dsId[1 + at];
}

int32_t CISPRegActionRidez::TakeCmpnConfigAction(CIspHWRegConfig& bank) {
    if (mStreamCount == 0) return -1;
    const uint32_t stream = mStream[0].streamId;
    mChosen = choose(stream);
    for (uint32_t i = 0; i < mStreamCount; ++i)
        bank.WriteRegValue(mStream[i].reg, (mStream[i].control & ~kStreamIdMask) | (mChosen & 0xFF) << 8);
    mStreamCount = 0;
    return stream == kRotatingStream ? mChosen : -1;
}

int32_t CISPRegActionRidez::TakeIcCompConfigAction(CIspHWRegConfig& bank) {
    if (mIcCount == 0) return -1;
    const int32_t chosen = mChosen >= 0 ? mChosen : choose(mIc[0].streamId);
    for (uint32_t i = 0; i < mIcCount; ++i)
        bank.WriteRegValue(mIc[i].reg, (mIc[i].control & kIcStreamIdMask) | (chosen & 0xFF) << 15);
    mIcCount = 0;
    mChosen = -1;
    return 0;
}

int32_t CISPRegActionRidez::SetTakeTileModeConfig(uint32_t which, uint32_t value) {
    if (which < 2) mTileMode[which] = value;
    return 0;
}

void CISPRegActionRidez::TakeTileModeConfigAction(CIspHWRegConfig& bank) {
    for (uint32_t i = 0; i < 2; ++i) {
        if (mTileMode[i] == 2) bank.WriteRegValue(kTileModeRegister[i], 1);
        else if (mTileMode[i] == 1) bank.WriteRegValue(kTileModeRegister[i], 0);
        mTileMode[i] = 0;
    }
}

void CISPRegActionRidez::Discard() {
    CISPRegAction::Discard();
    mCmpnCount = mStreamCount = mIcCount = 0;
    mTileMode[0] = mTileMode[1] = 0;
    mChosen = -1;
}
