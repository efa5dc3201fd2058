// The depth engine's and the refinement block's register copies by PIO
// DMA (the second engine): each driver builds its packet list over an
// image, merges the live-owned words of the window into the image first,
// submits, and waits for the completion callback. The wait is bounded
// (kCopyWaitUs): a list the engine refused (it returns -1 and never calls
// back) or one that never completes fails the copy instead of holding the
// caller's task.
#pragma once
#include <stdint.h>

#include "camera/depth_engine/zuriri_regs.h"
#include "camera/device/device_driver.h"
#include "ziv/semaphore.h"

namespace zuriri {
inline constexpr int64_t kCopyWaitUs = 100000;
inline constexpr int kCopyRefused = -1, kCopyTimedOut = -2, kCopyNoMemory = -3;
}  // namespace zuriri

class CPDEDrv : public CDeviceDriver {
public:
    CPDEDrv(const char* name, CObject* parent, void* registerBase);
    ~CPDEDrv() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }

    // Sends the 58 depth-engine blocks of `source` into `live` (the
    // driver's own base); 0 when the engine reported completion.
    int CopyToRegsPIODMA(zuririRegs_t* live, zuririRegs_t* source);
    static void PCEPIOCompleteCmd(void* driver);
    // Copies the 36,097 words of the live window; returns the bytes.
    uint32_t DumpPCEMem(uint32_t* out) const;

    const PIODMA_Generic_PacketHeader_u* Packets() const { return mPackets; }

private:
    PIODMA_Generic_PacketHeader_u* mPackets;
    _ziv_semaphore mDone;
};

class CGDRDrv : public CDeviceDriver {
public:
    CGDRDrv(const char* name, CObject* parent, void* registerBase);
    ~CGDRDrv() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }

    // Sends the refinement area's 44 blocks of `source` into `live`.
    int GDRCopyToRegsPIODMA(zuririRegs_t* live, zuririRegs_t* source);
    static void GDRPIOCompleteCmd(void* driver);

    const PIODMA_Generic_PacketHeader_u* Packets() const { return mPackets; }

private:
    PIODMA_Generic_PacketHeader_u* mPackets;
    _ziv_semaphore mDone;
};
