// The depth engine's and the refinement block's register copies by PIO
// DMA (the second engine): each driver builds its packet list over an
// image, merges the live-owned words of the window into the image first,
// submits, and waits for the completion callback. The wait is bounded
// (kCopyWaitUs): a list the engine refused (it returns -1 and never calls
// back) or one that never completes fails the copy instead of holding the
// caller's task.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "camera/foundation/device/device_driver.h"
#include "ziv/semaphore.h"

namespace zuriri {
inline constexpr int64_t kCopyWaitUs = 100000;
inline constexpr int kCopyRefused = -1, kCopyTimedOut = -2, kCopyNoMemory = -3;
}  // namespace zuriri

class CBuffer;
class RegsUpdate;
class RegsUpdateGdr;
struct sRuParams;
struct RUUserParams;
struct PCEDepthConfig;

// The driver's read channels 0..4 (records 0, 1, 3, 4, 5); 5 and 6 name
// trigger groups.
using ePDERMACh = uint32_t;
// The driver's write channels 0..14 (their enable bits and counters).
using ePDEWMACh = uint32_t;
// The caller's register-set type 0..21 (PrepareCfg maps it to a preset).
using eCPDERegsType = uint32_t;

// The per-frame set-up refuses buffers it cannot fit: an address, offset,
// stride and size whose programmed geometry would run past the caller's
// buffer are not written (the call returns false).
class CPDEDrv : public CDeviceDriver {
public:
    CPDEDrv(const char* name, CObject* parent, void* registerBase);
    ~CPDEDrv() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void ReleaseHW() {}

    static void* allocateAligneddMem(unsigned long size, unsigned long alignment);
    static void aligned_free(void* block);

    bool SetRuParams(const sRuParams* p);
    // 0 on success, else the computation's failure (nothing sent then,
    // the live window keeps the previous image) or the copy's.
    long PrepareCfg(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned kind, unsigned width,
                    unsigned height, bool crop, short cropXStart, short cropYStart, short cropXLast, short cropYLast,
                    bool cache);
    // From the P812 calibration form (preset 27); picRef is the picture
    // reference selection type 19 takes. Sends only what it computed.
    long PrepareCfgP812(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned width, unsigned height,
                        uint32_t picRef);
    long SetDepthScaleCrop(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned width, unsigned height,
                           bool crop, short cropXStart, short cropYStart, short cropXLast, short cropYLast);
    int SetSplitPDMode(unsigned a, unsigned inputHeight, unsigned c, bool tall, unsigned d, unsigned e, bool forced);
    unsigned SplitPDMode() const { return mSplitMode; }

    // Sends the preset's image (working or cached) into `live`.
    int CopyToRegsPIODMA(zuririRegs_t* live, int stage, bool fromCache);
    // Sends the 58 depth-engine blocks of `source` into `live` (the
    // driver's own base); 0 when the engine reported completion.
    int CopyToRegsPIODMA(zuririRegs_t* live, zuririRegs_t* source);
    static void PCEPIOCompleteCmd(void* driver);
    // Copies the 36,097 words of the live window; returns the bytes.
    uint32_t DumpPCEMem(uint32_t* out) const;

    bool SetRMAStride(ePDERMACh ch, unsigned stride);
    bool SetRMAChannel(ePDERMACh ch, void* address, unsigned size);
    bool SetRMAChannelDR(ePDERMACh ch, void* address, unsigned size, unsigned stride);
    void ResetWMAChannels();
    bool SetWMAChannel(ePDEWMACh ch, CBuffer* buffer, unsigned offset);
    // `size` 0 in the tiled form: the caller vouches for the buffer.
    bool SetWMAChannelBufferTiled(ePDEWMACh ch, void* address, unsigned stride, unsigned size, unsigned offset);
    bool SetWMAChannelBuffer(ePDEWMACh ch, void* address, unsigned stride, unsigned size, unsigned offset);
    void setMemForOutputTileWma(ePDEWMACh ch, unsigned long address);
    void DMATrigger(ePDERMACh group);
    void DMAResetStatus();
    void StoreRMADoneStatus();
    uint32_t SavedRMADoneStatus() const { return mSavedReadStatus; }

    uint32_t GetWMADataCounter(ePDEWMACh ch) const;
    void GetRMASize(ePDERMACh ch, unsigned short* width, unsigned short* height) const;
    void GetRGSize(unsigned short* width, unsigned short* height) const;
    void GetRgROI0(unsigned* x, unsigned* y) const;
    uint32_t GetPSBDepthBin0() const;
    void SetShiftParams();
    const uint8_t* GetShiftParams() const { return mShift; }
    void GetSplitPdMetaData(uint16_t a, uint16_t b, uint16_t* x0, uint16_t* y0, uint16_t* x1, uint16_t* y1, uint16_t* w,
                            uint16_t* h, uint16_t* stride8, uint16_t* stride10, uint16_t* shift, uint16_t* scale) const;
    void FillDepthConfig(PCEDepthConfig& out) const;
    double GetNormalizedDxToCanoncialDisparity(double* offset, double* slope) const;
    bool IsKqnPlatform() const { return mKqn != 0; }
    // The four switch bytes the last SetRuParams gave, in its order.
    const uint8_t* RuSwitches() const { return mSwitch; }

    const PIODMA_Generic_PacketHeader_u* Packets() const { return mPackets; }
    RegsUpdate* Update() const { return mUpdate; }
    const RUUserParams* UserParams() const { return mUser; }
    double DepthScale() const { return mDepthScale; }
    uint32_t InputBitDepth() const { return mBitDepth; }
    uint8_t InputPacked() const { return mPacked; }

private:
    uint32_t Rd(uint32_t offset) const;
    void Wr(uint32_t offset, uint32_t value);
    void WrBits(uint32_t offset, unsigned lo, unsigned hi, uint32_t value);
    void CommonStart();
    bool WriteWma(ePDEWMACh ch, uint32_t address, uint32_t stride, uint32_t width, uint32_t height, unsigned heightBits,
                  unsigned size, unsigned offset, unsigned bytesPerPixel);

    RegsUpdate* mUpdate;
    int32_t mResourceUser = -1;
    PIODMA_Generic_PacketHeader_u* mPackets;
    _ziv_semaphore mDone;
    uint32_t mSavedReadStatus = 0;
    uint8_t mShift[28] = {};
    double mDepthScale = 0;
    uint32_t mBitDepth = 0, mLineValue = 0;
    uint8_t mPacked = 0, mAltPacking = 0;
    uint8_t mSwitch[4] = {};
    RUUserParams* mUser;
    uint8_t mKqn = 1;
    unsigned mSplitMode = 0;
    uint32_t mRmaSize[5] = {};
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

    // Per-frame programming of the refinement area's channels (word 4 of
    // a GR record, word 5 of a GW record), starts and status.
    // False, nothing written, for a channel that names none or a buffer
    // the channel's programmed stride and rows would run past.
    bool GDRSetRMAChannel(uint32_t ch, void* address, unsigned size);
    bool GDRSetWMAChannel(uint32_t ch, void* address, unsigned size);
    void DMATrigger(uint32_t group);
    void GDRDMAResetStatus();
    void GDRStoreRMADoneStatus();
    void GDRPrintRMADoneStatus() {}
    uint32_t SavedRMADoneStatus(unsigned i) const { return i < 2 ? mSaved[i] : 0; }
    // The refinement preset of a register-set type, and the device use
    // case of a board.
    static uint32_t GdrStageOf(uint32_t type);
    static uint32_t UseCaseOf(uint32_t board, bool altUseCase);
    // Computes the type's refinement image and sends it; a computation
    // that fails sends nothing (the block keeps its image) and returns
    // its code; a failed send returns the copy's.
    int GDRPrepareCfgRidez(uint32_t type, unsigned width, unsigned height, bool extraInputs, bool altUseCase);
    int GDRCopyToRegsPIODMA(zuririRegs_t* live);
    RegsUpdateGdr* Update() const { return mUpdate; }
    uint32_t Board() const { return mBoard; }

    const PIODMA_Generic_PacketHeader_u* Packets() const { return mPackets; }

private:
    void Wr(uint32_t offset, uint32_t value);
    uint32_t Rd(uint32_t offset) const;
    static bool bufferFits(const char* what, uint32_t ch, void* address, unsigned size, uint32_t stride, uint32_t rows);

    PIODMA_Generic_PacketHeader_u* mPackets;
    _ziv_semaphore mDone;
    uint32_t mSaved[2] = {};
    RegsUpdateGdr* mUpdate;
    uint32_t mBoard = 0;
};
