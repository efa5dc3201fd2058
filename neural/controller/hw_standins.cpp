#include "neural/controller/hw_standins.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/thread.h"

// ---- Task descriptors ----
CTrevTDDrv* CTrevTDDrv::pInstance;
CTrevTDDrv::CTrevTDDrv(const char* name, CObject* parent, void*) : CObject(name, parent) {
    if (!pInstance) pInstance = this;
}
CTrevTDDrv::~CTrevTDDrv() {
    if (pInstance == this) pInstance = nullptr;
}
CTrevTDDrv* createCTrevTDDrv(const char* name, CObject* parent, void* base) { return new CTrevTDDrv(name, parent, base); }

uint32_t CTrevTDDrv::ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header, bool) {
    if (!td || !regs || !header || tdSize < 40) return 0;
    const auto* b = static_cast<const uint8_t*>(td);
    memset(header, 0, sizeof *header);
    memcpy(header, b, 40);
    const bool tde = (header->w[6] >> 24) & 1;
    unsigned long pos = 40;
    if (tde) {
        if (tdSize < 44) return 0;
        memcpy(&header->w[10], b + 40, 4);
        pos = 44;
    }
    // Every block is checked before any register is written.
    for (unsigned long p = pos; p + 4 <= tdSize;) {
        uint32_t block = 0;
        memcpy(&block, b + p, 4);
        const uint32_t index = (block & 0x3FFFFFF) >> 2, count = (block >> 26) + 1;
        if (p + 4 + 4ul * count > tdSize || index + count > kVektRegWords) return 0;
        p += 4ul * (count + 1);
    }
    while (pos + 4 <= tdSize) {
        uint32_t block = 0;
        memcpy(&block, b + pos, 4);
        const uint32_t index = (block & 0x3FFFFFF) >> 2, count = (block >> 26) + 1;
        memcpy(&regs->regs[index], b + pos + 4, 4ul * count);
        pos += 4ul * (count + 1);
    }
    return 1;
}

uint32_t CTrevTDDrv::UpdateTDHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* header, bool) {
    const unsigned long bytes = ((header->w[6] >> 24) & 1) ? 44 : 40;
    if (!td || len < bytes) return 0;
    memcpy(td, header, bytes);
    ZIV_cache_clean(td, bytes);
    return 1;
}

// ---- Chip and time ----
uint32_t ChipIDGet() { return 12; }
uint32_t ChipRevGet() { return 1; }
uint64_t IspTimeCodeGet() { return CTimerManager::CountGet(); }
uint32_t IspTimestampFrequency() { return 24; }
uint32_t ClockToMicroSecondConvert(uint32_t ticks) {
    const uint32_t f = IspTimestampFrequency();
    return f ? ticks / f : 0;
}

// ---- Power control ----
CPowerControlService* CPowerControlService::instance;

CPowerControlService::CPowerControlService(const char* name, CObject* parent, bool created)
    : CObject(name, parent), mCreated(created), mPmu(0), mSettings(0) {
    for (bool& on : mOn) on = true;
}
CPowerControlService::~CPowerControlService() {
    if (instance == this) instance = nullptr;
}

CPowerControlService* CPowerControlService::Create(uint32_t chipId, uint32_t rev, CObject* parent) {
    if (instance) return nullptr;
    const bool generation = chipId == 12 || chipId == 13 || (chipId == 10 && rev != 0);
    instance = generation ? new CPowerControlService("PowerControl_Ridez", parent, true)
                          : new CPowerControlService("dummy", nullptr, false);
    return instance;
}

void CPowerControlService::SetPMUBaseAddress(void* address) {
    if (!mCreated || !address) return;
    ++mSettings;
    mPmu = kPmuAddress;
    ZIV_scheduler_pause(1000 / 24);
}

// A domain's switch waits a bounded time for its status.
uint32_t CPowerControlService::Switch(uint32_t domain, bool on) {
    if (mOn[domain] == on) return 1;
    const uint64_t reg = mPmu + 8ull * domain;
    ZIV_reg_write32(reg, on ? 0x3FF : 0x3F0);
    for (int us = 0; us < 1000; ++us) {  // a domain settles well within a millisecond
        const bool isOn = (ZIV_reg_read32(reg) & 0xFF) == 0xFF;
        if (isOn == on) {
            mOn[domain] = on;
            return 1;
        }
        ZIV_scheduler_pause(1);
    }
    CLogger::Error("ERR: ", __FILE_NAME__, __LINE__, "PMU domain %u does not turn %s: engine power hang", domain,
                   on ? "on" : "off");
    return 0;
}

uint32_t CPowerControlService::PowerUp() {
    if (!mCreated || !mPmu) return 0;
    for (uint32_t d = 0; d < kPowerDomains; ++d)
        if (!Switch(d, true)) return 0;
    return 1;
}

uint32_t CPowerControlService::PowerDown() {
    if (!mCreated || !mPmu) return 0;
    ZIV_reg_write32(0x26B8F0000ull, 16);
    ZIV_reg_write32(0x26B8F0004ull, 0);
    ZIV_reg_write32(0x26B8F4000ull, 0);
    for (uint32_t d = kPowerDomains; d-- > 0;)
        if (!Switch(d, false)) return 0;
    return 1;
}

uint32_t CPowerControlService::Reset() {
    if (!mCreated) return 1;
    for (bool& on : mOn) on = true;
    return PowerDown();
}
