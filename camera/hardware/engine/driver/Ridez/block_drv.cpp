#include "camera/hardware/engine/driver/Ridez/block_drv.h"

#include "camera/hardware/engine/reg_config.h"

template <class I>
uint32_t CISPBlockDrvOn<I>::readReg32(uint32_t offset) const {
    return mConfig ? mConfig->ReadRawReg(mBase + offset) : 0;
}

template <class I>
void CISPBlockDrvOn<I>::writeReg32(uint32_t offset, uint32_t value) {
    if (mConfig) mConfig->WriteRawReg(0, mBase + offset, value);
}

template <class I>
void CISPBlockDrvOn<I>::table16(uint32_t table, uint16_t* entries, uint32_t count, bool write) {
    if (mConfig && entries) mConfig->AccessTable(table, entries, count, 0, 0, write);
}

template <class I>
void CISPBlockDrvOn<I>::table32(uint32_t table, uint32_t* entries, uint32_t count, bool write) {
    if (mConfig && entries) mConfig->AccessTable(table, entries, count, 0, 0, write);
}

template <class I>
void CISPBlockDrvOn<I>::table8(uint32_t table, uint8_t* entries, uint32_t count, bool write) {
    if (mConfig && entries) mConfig->AccessTable(table, entries, count, 0, 0, write);
}

template class CISPBlockDrvOn<CISPDriver>;
template class CISPBlockDrvOn<CISPRawScaleDrv>;
template class CISPBlockDrvOn<CISPRawProcDrv>;
