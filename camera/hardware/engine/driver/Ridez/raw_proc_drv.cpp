#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

#include <stdint.h>

#include "camera/hardware/engine/reg_config.h"

CISPRawProcDrvRidez::CISPRawProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config)
    : CISPBlockDrvOn(name, parent, config),
      mRscl{new CISPRawScaleDrvRidez("RSCL0", this, config, kRscl0),
            new CISPRawScaleDrvRidez("RSCL1", this, config, kRscl1)},
      mWbg(new CISPGOCDrvRidez("WBG", this, config, kWbg)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, kLsc)) {
    Reset();
}

// The block's defaults: the listed values of its reset table (zeros
// elsewhere: the rest of the table is hardware data this code does not
// have), the PDC's bits 5..3, the lens shading off, unit radial gains and
// the block's set-up.
int CISPRawProcDrvRidez::Reset() {
    struct sPair {
        uint32_t reg, value;
    };
    static constexpr sPair kDefaults[] = {
        {0x1A0000, 0x1E00280}, {0x1A0004, 0},         {0x1A0008, 0x2100},    {0x1B0000, 0x1E00280}, {0x1B0004, 0},
        {0x1B0008, 0x2100},    {0x1C0000, 0x1E00280}, {0x1C0004, 0x2100},    {0x1C0008, 0},         {0x1D0004, 0x2100},
        {0x1D002C, 0x7F80},    {0x1D0030, 0x37F},     {0x1E0000, 0x1E00280}, {0x1E0004, 0x2100},    {0x1E0008, 1},
    };
    for (const sPair& p : kDefaults) writeReg32(p.reg, p.value);
    for (uint8_t& set : mFsclSet) set = 0xFF;
    // The first scaler's PDC bits 5..3, as its own reset sets them.
    writeField(kRscl0 + kPdcBits, 0x38, 0x38);
    mLsc->Enable(false);
    for (uint16_t(&store)[kRadialGains] : mRadial)
        for (uint16_t& g : store) g = 4096;
    BlockInit();
    return 0;
}

void CISPRawProcDrvRidez::DualRsclCropConfig(uint32_t flags, const sDualCrop* crop) {
    for (uint32_t s = 0; s < 2; ++s) {
        if (!(flags >> s & 1) || !crop) {
            mRscl[s]->CropConfig(false, 0, 0, 640, 480);
            continue;
        }
        const uint32_t* r = crop->rect[s];
        mRscl[s]->SetCropSrcSize(crop->sourceWidth, crop->sourceHeight);
        mRscl[s]->SetSrcSize(r[2], r[3]);
        mRscl[s]->CropConfig(true, r[0], r[1], r[2], r[3]);
    }
}

void CISPRawProcDrvRidez::DualRsclMergeConfig(bool on, const uint32_t* m) {
    if (!on || !m) {
        for (CISPRawScaleDrvRidez* r : mRscl) r->MergeConfig(false, 0, 640, 640, 480);
        return;
    }
    mRscl[0]->MergeConfig(true, m[4], m[5], m[0], m[1]);
    mRscl[1]->MergeConfig(true, m[6], m[7], m[2], m[3]);
}

void CISPRawProcDrvRidez::BlockInit() {
    RNFBypassThresholdSet(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    FsclBlockInit();
    // The pyramid's configuration all zero, not bypassed.
    SetRsmProcPYRConfig(sRsmPyrConfig{}, false);
    for (CISPRawScaleDrvRidez* r : mRscl)
        for (uint32_t c = 0; c < 4; ++c) r->GetBLCDrv()->ClipsSet(c, kBlcLow, kBlcHigh);
}

CISPRawProcDrvRidez::~CISPRawProcDrvRidez() {
    delete mLsc;
    delete mWbg;
    delete mRscl[1];
    delete mRscl[0];
}
