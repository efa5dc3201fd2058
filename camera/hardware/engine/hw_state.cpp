#include "camera/hardware/engine/hw_state.h"

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"

CIspHWStateRidez::PowerSwitch CIspHWStateRidez::powerSwitch = nullptr;
CIspHWStateRidez::PowerQuery CIspHWStateRidez::backEndPowered = nullptr;

namespace {

constexpr uint8_t kGated[CIspHWStateRidez::kGatedSections] = {18, 19, 20, 21, 27, 28, 29, 30, 31, 32,
                                                              33, 34, 35, 36, 37, 39, 40, 41, 51, 52};
constexpr uint8_t kDomain2[] = {11, 12, 13, 14, 15, 16, 17, 24, 25, 26, 50};
constexpr uint32_t kFirstGated = 18;

template <size_t N>
bool in(const uint8_t (&list)[N], uint32_t s) {
    for (uint8_t x : list)
        if (x == s) return true;
    return false;
}

}  // namespace

CIspHWState::CIspHWState(const char* name, CObject* parent, uint32_t sections, uint32_t banks)
    : CObject(name, parent),
      mBanks(banks == 0  ? 0
             : banks > 2 ? 2
                         : banks),
      mSectionCount(sections > ispreg::kSections ? ispreg::kSections : sections),
      mPower{} {
    for (auto& h : mSections) h = {0, kNoOwner};
    for (auto& h : mBankStates) h = {0, kNoOwner};
    ruzMutexInit(&mLock);
}

CIspHWState::~CIspHWState() = default;

void CIspHWState::Info() const {
    CObject::Info();
    for (uint32_t s = 0; s < mSectionCount; ++s) Out()("sectionState[%d] = %d\n", s, mSections[s].inUse);
    for (uint32_t s = 0; s < mSectionCount; ++s) Out()("sectionPowerState[%d] = %d\n", s, mPower[s].off);
    for (uint32_t s = 0; s < mSectionCount; ++s)
        for (uint32_t b = 0; b < mBanks; ++b) Out()("bankState[%d][%d] = %d\n", s, b, Bank(s, b).inUse);
}

bool CIspHWState::listed(const uint8_t* sections, uint32_t count) const {
    if (count && !sections) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (sections[i] >= mSectionCount) {
            RUZ_ERR(__FILE__, "%s: no section %u\n", Name(), sections[i]);
            return false;
        }
    return true;
}

bool CIspHWState::TakeSections(const uint8_t* sections, uint32_t count, uint32_t user) {
    if (!listed(sections, count)) return false;
    ruzMutexGet(&mLock);
    bool free = true;
    for (uint32_t i = 0; i < count && free; ++i) free = !mSections[sections[i]].inUse;
    if (free)
        for (uint32_t i = 0; i < count; ++i) mSections[sections[i]] = {1, user};
    ruzMutexGive(&mLock);
    return free;
}

bool CIspHWState::TakeBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, uint32_t user) {
    if (!listed(sections, count) || (count && !banks)) return false;
    ruzMutexGet(&mLock);
    bool taken = false;
    for (uint32_t b = 0; b < mBanks && !taken; ++b) {
        bool free = true;
        for (uint32_t i = 0; i < count && free; ++i) free = !Bank(sections[i], b).inUse;
        if (!free) continue;
        for (uint32_t i = 0; i < count; ++i) {
            if (mPower[sections[i]].off) PowerOnSection(sections[i]);
            mBankStates[sections[i] * mBanks + b] = {1, user};
            banks[i] = static_cast<uint8_t>(b);
        }
        taken = true;
    }
    ruzMutexGive(&mLock);
    return taken;
}

uint32_t CIspHWState::ReleaseSections(const uint8_t* sections, uint32_t count, uint32_t user) {
    if (!listed(sections, count)) return 0;
    ruzMutexGet(&mLock);
    uint32_t given = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sHold& h = mSections[sections[i]];
        if (h.inUse && h.owner == user) {
            h = {0, kNoOwner};
            ++given;
        } else {
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: section %u is not held by user %u\n", Name(), sections[i],
                           user);
        }
    }
    ruzMutexGive(&mLock);
    return given;
}

uint32_t CIspHWState::ReleaseBanks(const uint8_t* sections, uint32_t count, const uint8_t* banks, uint32_t user) {
    if (!listed(sections, count) || (count && !banks)) return 0;
    ruzMutexGet(&mLock);
    uint32_t given = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (banks[i] >= mBanks) continue;
        sHold& h = mBankStates[sections[i] * mBanks + banks[i]];
        if (h.inUse && h.owner == user) {
            h = {0, kNoOwner};
            ++given;
        } else {
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: bank %u of section %u is not held by user %u\n", Name(),
                           banks[i], sections[i], user);
        }
    }
    ruzMutexGive(&mLock);
    return given;
}

CIspHWStateRidez::CIspHWStateRidez(const char* name, CObject* parent, bool twoBanks)
    : CIspHWState(name, parent, ispreg::kSections, twoBanks ? 2 : 1) {}

uint32_t CIspHWStateRidez::DomainOfSection(uint32_t section) {
    if (in(kGated, section)) return kGatedDomain;
    return in(kDomain2, section) ? 2 : 0;
}

void CIspHWStateRidez::PowerOnSection(uint32_t section) {
    if (section >= ispreg::kSections || DomainOfSection(section) != kGatedDomain || !mPower[kFirstGated].off) return;
    const uint64_t now = IspTimeCodeGet();
    if (powerSwitch) powerSwitch(kPowerDomain, true);
    mLastOn = now;
    for (uint8_t s : kGated) mPower[s].off = 0;
}

const uint8_t* CIspHWStateRidez::PowerOffOneDomain(uint32_t domain, uint32_t& count) {
    if (domain != kGatedDomain) return nullptr;
    count = kGatedSections;
    bool busy = mPower[kFirstGated].off != 0;
    for (uint8_t s : kGated) {
        busy |= mSections[s].inUse != 0;
        for (uint32_t b = 0; b < mBanks; ++b) busy |= Bank(s, b).inUse != 0;
    }
    if (busy) {
        count = 0;
        return nullptr;
    }
    const uint64_t now = IspTimeCodeGet();
    if (powerSwitch) powerSwitch(kPowerDomain, false);
    mLastOff = now;
    for (uint8_t s : kGated) mPower[s].off = 1;
    return kGated;
}
