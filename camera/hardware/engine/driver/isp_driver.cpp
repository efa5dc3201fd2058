/*
 * Defines the storage for the class-wide suspend and resume hooks, and turns a block's relative
 * offsets into accesses at its base. Without a configuration, reads give 0 and writes are dropped.
 */
#include "camera/hardware/engine/driver/isp_driver.h"

#include "camera/hardware/engine/reg_config.h"

void (*CISPBESProcDrv::suspendFunc)() = nullptr;
void (*CISPBESProcDrv::resumeFunc)() = nullptr;
void (*CISPMSProcDrv::suspendFunc)() = nullptr;
void (*CISPMSProcDrv::resumeFunc)() = nullptr;

uint32_t CISPBlockBase::readReg32(uint32_t offset) const { return mConfig ? mConfig->ReadRawReg(mOffset + offset) : 0; }

void CISPBlockBase::writeReg32(uint32_t offset, uint32_t value) {
    if (mConfig) mConfig->WriteRawReg(0, mOffset + offset, value);
}
