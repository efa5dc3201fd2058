#include "camera/device/isp_reg_config.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"

CIspHWRegConfig* CIspHWRegConfig::pDefaultHWRegValue = nullptr;
CIspHWRegConfig* CIspHWRegConfig::pHWBank[2] = {};
uint32_t CIspHWRegConfigRidez::slots = 0;
uint32_t CIspFDRegConfigRidez::configSize = 0;
uint32_t CIspEngineClientRidez::sharedSlots = 0;
uint8_t CIspEngineClientRidez::staticInit = 0;
CIspEngineServerRidez* CIspEngineServerRidez::instance = nullptr;

namespace {

constexpr uint32_t kWords = CIspHWRegConfig::kImageBytes / 4;
constexpr uint32_t kSectionWords = kWords / CIspHWRegConfig::kSections;

bool inImage(uint32_t offset) {
    return offset >= CIspHWRegConfig::kImageStart && offset - CIspHWRegConfig::kImageStart < CIspHWRegConfig::kImageBytes;
}

}  // namespace

CIspHWRegConfig::CIspHWRegConfig(const char* name, CObject* parent)
    : CObject(name, parent), mImage(static_cast<uint32_t*>(_ruzCalloc(kWords, sizeof(uint32_t)))) {}

CIspHWRegConfig::~CIspHWRegConfig() { _ruzFree(mImage); }

uint32_t CIspHWRegConfig::ReadRegValue(uint32_t offset, uint32_t& value) const {
    value = mImage && inImage(offset) ? mImage[(offset - kImageStart) / 4] : 0;
    return value;
}

void CIspHWRegConfig::WriteRegValue(uint32_t offset, uint32_t value) {
    if (mImage && inImage(offset)) mImage[(offset - kImageStart) / 4] = value;
}

void CIspHWRegConfig::CopySectionFrom(const CIspHWRegConfig& from, uint32_t section, bool, bool, bool) {
    if (!mImage || !from.mImage || section >= kSections) return;
    memcpy(mImage + section * kSectionWords, from.mImage + section * kSectionWords, kSectionWords * sizeof(uint32_t));
}

void CIspHWRegConfigRidez::Init(uint32_t size, uint32_t) {
    slots = size;
    if (!pDefaultHWRegValue) pDefaultHWRegValue = new CIspHWRegConfigRidez("DefaultHWRegValue", nullptr);
}

void CIspHWRegConfigRidez::Destroy() {
    delete pDefaultHWRegValue;
    pDefaultHWRegValue = nullptr;
    slots = 0;
}

CIspEngineServerRidez::CIspEngineServerRidez(const char* name, CObject* parent, int, int, int, int, int)
    : CObject(name, parent) {
    instance = this;
}

CIspEngineServerRidez::~CIspEngineServerRidez() {
    if (instance == this) instance = nullptr;
}
