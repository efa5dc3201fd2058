// The vision resize filter's per-frame set-up of the vision statistics
// block: the vision picture (the common flow), the infrared picture, the
// phase-pixel correction and the registration pictures.
#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/vision_stats_drv.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/algorithms/visionres/registration_tables.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "camera/algorithms/visionres/vision_resize_plan.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

// Programs the vision statistics block for one frame and notes in the frame descriptor which
// buffers it took, so that completion can send and release them. The common flow takes picture
// buffers, checks that the pictures fit, then sets the input, the output DMA, the pre-processing
// and the resizer. The registration flow first works out its tables in `mReg`, then writes them to
// both register banks. In either flow the bank is selected before its registers are written, and
// the capture is signalled once the programming is done. A frame that cannot yield its pictures
// posts an event itself, so the state machine does not wait for a DMA done.
constexpr uint32_t kPackUnpacked = 1, kRegistrationFormat = 4, kStep1 = 0x10000;
constexpr uint32_t kInputSelect = 11;
constexpr uint8_t kRegLuma[3] = {3, 12, 1};
constexpr uint32_t kRegTf = 1, kRegVhdr = 2;

uint64_t Address(CBuffer* b) { return reinterpret_cast<uintptr_t>(b->BlockAddress(0)); }

// Whether a picture of the size and format fits the buffer's first plane
// at its stride: the block writes what it is told, whatever the buffer.
bool Fits(const CBuffer* b, uint32_t width, uint32_t height, uint32_t format) {
    // The last line needs only its own bytes, not a whole stride: a 216 x 256 picture of two-byte
    // pixels at a stride of 512 needs 512 * 255 + 432 = 130992 bytes. A stride of 0 counts as
    // packed lines, and one above 0xFFFF is refused because `DMAConfig` is given the stride in 16
    // bits. The sums are done in 64 bits so that they do not wrap.
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || !width || !height) return false;
    const uint64_t line = uint64_t{width} * (format == 0 ? 1 : 2);
    const uint64_t stride = b->BlockStride(0) ? b->BlockStride(0) : line;
    return stride >= line && stride <= 0xFFFF && stride * (height - 1) + line <= b->BlockSize(0);
}

// The picture's extent in its plane, whole lines at the stride (the last
// one within the plane, which `Fits` holds).
uint32_t PictureBytes(const CBuffer* b, uint32_t width, uint32_t height, uint32_t format) {
    const uint64_t line = uint64_t{width} * (format == 0 ? 1 : 2);
    const uint64_t stride = b->BlockStride(0) ? b->BlockStride(0) : line;
    const uint64_t bytes = stride * height;
    // A 216 x 256 two-byte picture at a stride of 512 comes to 131072 bytes here, and is cut to
    // the block's size where the last line's padding lies beyond it.
    return static_cast<uint32_t>(bytes < b->BlockSize(0) ? bytes : b->BlockSize(0));
}

// The noise model's deviations are in 16-bit units; the noise filter works
// on the 12-bit picture.
constexpr double kNoiseScale = 16.0;

// The sensor interface's input select: 11 + n for interfaces 1 to 3.
uint32_t InputSelectOf(int32_t sif) {
    // Interface 2 gives 13; interface 0, a negative index and one above 3 all give 11.
    return sif >= 1 && sif <= 3 ? kInputSelect + static_cast<uint32_t>(sif) : kInputSelect;
}

}  // namespace

// A frame of another kind goes through the common flow.
bool CVisionResizeRidez::RegistrationFrame(const sMetaData& m) const {
    return m.registrationKind == kRegTf || m.registrationKind == kRegVhdr;
}

// The frame's input: the sensor size and the pixel-format word's fields.
void CVisionResizeRidez::InputSet(CVisionStatsDrvRidez* drv, const sMetaData& m, uint32_t width, uint32_t height,
                                  uint32_t pipe) {
    sVisionDrvIOConfig c = {};
    c.width = static_cast<uint16_t>(width);
    c.height = static_cast<uint16_t>(height);
    // The casts keep one byte each: bits 24 to 31 are the format and bits 16 to 23 the packing,
    // while the option sits above the low 32 bits, in bits 32 to 35.
    c.format = static_cast<uint8_t>(m.rawFormat >> 24);
    c.packType = static_cast<uint8_t>(m.rawFormat >> 16);
    c.option = static_cast<uint8_t>((m.rawFormat >> 32) & 0xF);
    drv->InputConfig(&c, InputSelectOf(m.sifIndex), static_cast<uint8_t>(pipe));
}

void CVisionResizeRidez::RouteFrame(const sMetaData& m, uint32_t destination, uint32_t parity) {
    CConfigDrv* cfg = CConfigDrv::instance;
    // Without the configuration driver, or for an index outside 0 to 4, the frame is left unrouted
    // and the rest of its set-up still stands.
    if (cfg && m.sifIndex >= 0 && m.sifIndex <= 4)
        cfg->DataDestinationConfig(static_cast<uint32_t>(m.sifIndex), destination, parity);
}

void CVisionResizeRidez::PDPSetup(const sMetaData& m, CVisionStatsDrvRidez* drv, bool enable) {
    // The correction needs the sensor's descriptor, so it is switched off without one even when
    // the caller asks for it. It is switched off explicitly because the block may still hold an
    // earlier frame's setting.
    if (!enable || !mPdafSensor.descr) {
        drv->PDPEnable(false);
        return;
    }
    // The sensor's phase-pixel layout over the frame's readout window.
    PDAF::ISP::PDP::Input in = {};
    // A binning of zero or less counts as 1, that is, no binning.
    const int32_t bx = mPdafSensor.binX > 0 ? mPdafSensor.binX : 1, by = mPdafSensor.binY > 0 ? mPdafSensor.binY : 1;
    in.rect = mPdafSensor.window;
    in.binX = bx;
    in.binY = by;
    in.inputMode = static_cast<uint8_t>(m.rawFormat >> 24);
    in.black = m.blackLevel;
    in.enable = 1;
    // The layout goes in before the correction is enabled, so that it does not run on an earlier
    // layout.
    drv->PDPSet(mPdafSensor, in);
    drv->PDPEnable(true);
}

// ---- the vision picture

void CVisionResizeRidez::InputProcessCommon(sFrameDescr& d) {
    // `ReleaseEntry` releases each picture pointer that is not null, so the descriptor must hold
    // none that this frame did not take.
    d.vision = d.infrared = d.registration[0] = d.registration[1] = nullptr;
    d.visionBytes = d.infraredBytes = 0;
    d.written = 0;
    sMetaData* mp = Meta(d);
    if (!mp) {
        // A reference without its record: nothing to program, the frame ends.
        SignalFrame(d);
        ++mSkipped;
        // The done event rather than the skipped one: the entry is still held, and it is
        // `Complete`, run on done, that releases it.
        Post(kEvDone);
        return;
    }
    const sMetaData& m = *mp;
    d.frameId = m.frameNumber;
    const uint32_t word = BankWord(d), bank = BankOf(word);
    CVisionStatsDrvRidez* drv = mDrv[0];
    // Selected ahead of the other driver calls so that this frame's settings land in its own bank.
    drv->RegisterBankSelect(bank);
    // An infrared picture needs both the second block, which exists only if the filter was built
    // for infrared, and the switch.
    if (mDrv[1] && mIrEnable) d.infrared = PoolTake(kPoolInfrared);
    // The host's pool comes first; the filter's own vision pool is the fallback when the first is
    // missing or empty.
    d.vision = PoolTake(kPoolHostVision);
    if (!d.vision) d.vision = PoolTake(kPoolVision);
    if (d.vision && !Fits(d.vision, mOutputWidth, mOutputHeight, mOutputFormat)) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR(__FILE__, "%s: a %u x %u picture does not fit its %u-byte buffer\n", Name(), mOutputWidth,
                    mOutputHeight, d.vision->BlockSize(0));
        // The misfit goes back at once and the frame continues as if no buffer had been found,
        // which turns the output off below.
        d.vision->Release(false, false);
        d.vision = nullptr;
    }
    // An infrared size of zero fails the check too, so such a frame ends up without an infrared
    // picture.
    if (d.infrared && !Fits(d.infrared, m.irWidth, m.irHeight, mOutputFormat)) {
        d.infrared->Release(false, false);
        d.infrared = nullptr;
    }
    InputSet(drv, m, m.width, m.height, 0);
    CDMADrvRidezDst* out = drv->PipeResizeOut();
    CVisionResDrvRidez* res = drv->PipeResize();
    if (d.vision) {
        out->Config(mOutputWidth, mOutputHeight, mOutputFormat, kPackUnpacked, 0);
        out->DMAConfig(Address(d.vision), static_cast<uint16_t>(d.vision->BlockStride(0)), 0, 0);
        out->Enable(true);
        // Kept in the descriptor because the payload is set only at completion, once the DMA has
        // reported the picture written.
        d.visionBytes = PictureBytes(d.vision, mOutputWidth, mOutputHeight, mOutputFormat);
        PDPSetup(m, drv, mPdpEnable);
        // A registration frame turns the global table and the noise filter on in both banks, so a
        // vision frame has to turn them off again.
        drv->GlobalLutConfig(false);
        drv->VNFEnable(false);
        drv->MMSEnable(false);
        const visionres::sRect crop = {mInputCrop.x, mInputCrop.y, mInputCrop.width, mInputCrop.height};
        const visionres::sResizePlan p = visionres::PlanVisionResize(
            m.width, m.height, crop, mOutputWidth, mOutputHeight, mPowerOfTwoDownsize, m.visionMode == 1);
        drv->DAMOutputSel(0);
        if (p.fixedMode) {
            drv->YGOCEnable(false);
            drv->YGOCBEnable(false);
            drv->PreProcessingConfig(2, 2);
            drv->PreProcessingLumaCoeffSet(0, 0, 0);
            drv->PreProcessingSubsampleFactorSet(2, 2, false);
            res->Enable(true);
            res->SetResMode(0, 0);
            res->SetSrcSize(p.srcWidth, static_cast<uint16_t>(p.srcHeight));
            // This form takes 16.16 steps and their inverses, where the one below takes a window
            // in floats. The horizontal values serve both axes, which works as long as the plan
            // gives the two axes equal steps.
            res->SetupRes(0u, 0u, p.stepX, p.stepX, p.inverseX, p.inverseX, p.outWidth, p.outHeight);
        } else {
            drv->PreProcessingConfig(0, p.downsize);
            drv->PreProcessingLumaCoeffSet(mLumaCoeff[0], mLumaCoeff[1], mLumaCoeff[2]);
            drv->PreProcessingSubsampleFactorSet(static_cast<uint8_t>(p.hs), static_cast<uint8_t>(p.vs), p.wide);
            res->Enable(true);
            res->SetSrcSize(p.srcWidth, static_cast<uint16_t>(p.srcHeight));
            // The window is the crop already scaled down to the pre-processed source, so it must
            // be paired with the plan's source size and not with the sensor's.
            res->SetupRes(static_cast<float>(p.window.x), static_cast<float>(p.window.y),
                          static_cast<float>(p.window.width), static_cast<float>(p.window.height), p.outWidth,
                          p.outHeight);
            res->SetResMode(p.upscaleH, p.upscaleV);
        }
        // Stored before the infrared set-up runs, which routes its own destination by the same
        // parity.
        d.parity = bank;
        RouteFrame(m, kDestPipe0, d.parity);
    } else {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: output buffer unavailable, Bra [%d, %d] prj %d", Name(),
                           m.bracketIndex, m.bracketStep, static_cast<int>(m.projectorSubMode));
        // With no buffer to write to, the output is turned off so that the DMA does not go on
        // using the address of an earlier frame.
        out->Enable(false);
    }
    // The second block is set up before the signal, so the capture is let go only when both blocks
    // are ready.
    if (mDrv[1] && mIrEnable) InputProcessForIR(d, m, word);
    SignalFrame(d);
    // A frame that lacks a wanted picture is ended from here instead of waiting for the DMA. It
    // still goes through `Complete`, which sends whatever pictures it has and releases the rest of
    // the frame.
    if (!d.vision || (mIrEnable && mDrv[1] && !d.infrared)) {
        ++mSkipped;
        Post(kEvDone);
    }
}

void CVisionResizeRidez::InputProcessForIR(sFrameDescr& d, const sMetaData& m, uint32_t word) {
    CVisionStatsDrvRidez* drv = mDrv[1];
    // The second block selects its bank separately; the same word gives it the same bank as the
    // first.
    drv->RegisterBankSelect(BankOf(word));
    InputSet(drv, m, m.irWidth, m.irHeight, 1);
    drv->DAMOutputSel(1);
    CDMADrvRidezDst* out = drv->PipeResizeOut();
    // Only the output is turned off here: the caller sees the missing picture and ends the frame.
    if (!d.infrared) {
        out->Enable(false);
        return;
    }
    out->Config(m.irWidth, m.irHeight, mOutputFormat, kPackUnpacked, 0);
    out->DMAConfig(Address(d.infrared), static_cast<uint16_t>(d.infrared->BlockStride(0)), 0, 0);
    out->Enable(true);
    d.infraredBytes = PictureBytes(d.infrared, m.irWidth, m.irHeight, mOutputFormat);
    PDPSetup(m, drv, mPdpEnable);
    drv->GlobalLutConfig(false);
    drv->VNFEnable(false);
    drv->MMSEnable(false);
    CVisionResDrvRidez* res = drv->PipeResize();
    // The infrared picture is not scaled: the resizer is off, and source, window and output all
    // have the infrared size. The vision crop is not applied to it.
    res->Enable(false);
    res->SetSrcSize(m.irWidth, m.irHeight);
    res->SetupRes(0.0f, 0.0f, static_cast<float>(m.irWidth), static_cast<float>(m.irHeight), m.irWidth, m.irHeight);
    RouteFrame(m, kDestPipe1, d.parity);
}

// ---- registration pictures

void CVisionResizeRidez::InitRegFlowVisPipeParam(const sMetaData& m) {
    // This part is worked out once per run of the filter, on its first registration frame, and
    // kept until a stop clears the flag. The offset is negative so that adding it takes the black
    // level off.
    mReg.gocOffset = -static_cast<int32_t>(m.blackLevel);
    for (uint32_t i = 0; i < kRadialGains; ++i) mReg.inverseGain[i] = visionres::InverseRadialGain(mRadialGain[i]);
    visionres::DotDetectLut(mReg.dot);
    visionres::LumaCoefficients(mReg.coefficients);
    GenRegFlowGlobalLut(m, true);
}

// The gain is worked out anew for each registration frame, as the analog gain and the exposure
// ratio can change between frames. The ratio is in 1/256 units, so 512 means 2.0. It stays 1 while
// initialising, for a frame that is not vHDR, and where the exposure or the ratio is zero.
void CVisionResizeRidez::GenRegFlowGlobalLut(const sMetaData& m, bool initialising) {
    double ratio = 1.0;
    // A vHDR frame's two exposures: the long one over the short one.
    if (!initialising && m.registrationKind == kRegVhdr && m.exposureLines && m.hdrRatio) ratio = m.hdrRatio / 256.0;
    mReg.gocGain = visionres::GocGain(m.blackLevel, m.analogGain, ratio);
    visionres::SquareRootLut(mReg.lut[0]);
    visionres::SquareRootLut(mReg.lut[1]);
}

void CVisionResizeRidez::GenRegFlowVisPipeParam(const sMetaData& m) {
    // The one-time tables come first, then the per-frame gain, then the noise table, which is
    // built from that gain and from the first tone table.
    if (!mParamsInitialised) {
        InitRegFlowVisPipeParam(m);
        mParamsInitialised = true;
    }
    GenRegFlowGlobalLut(m, false);
    // The centre is in pixels of the half-size picture: 4000 columns give 2000 after halving and a
    // centre of 1000. On an axis the sensor interface has binned, one more shift gives 500.
    const uint32_t shiftX = m.sifBinned[0] ? 3 : 2, shiftY = m.sifBinned[1] ? 3 : 2;
    mReg.centreX = static_cast<uint16_t>(m.width >> shiftX);
    mReg.centreY = static_cast<uint16_t>(m.height >> shiftY);
    // The noise model's deviations at the 33 levels for the channel's
    // sensor, the frame's gain and mode; none known: flat.
    double sigma[visionres::kNoiseEntries];
    uint32_t table[visionres::kNoiseEntries] = {};
    CSensorTuningParam* sensor = CTuningParamService::OfChannel(mChannel);
    // The model is used only if the service, the sensor and the lookup all succeed; a non-zero
    // result leaves all the deviations at 0.
    const bool known = CNoiseModel::instance && sensor &&
                       CNoiseModel::instance->GetStdTableByID(sensor->IDGet(), m.configIndex, m.analogGain,
                                                              CNoiseModel::kGrid, visionres::kNoiseEntries, table) == 0;
    // A table value of 160 becomes 10 on the 12-bit scale.
    for (uint32_t i = 0; i < visionres::kNoiseEntries; ++i) sigma[i] = known ? table[i] / kNoiseScale : 0;
    visionres::NoiseLut(sigma, static_cast<double>(mReg.gocGain) / visionres::kGocUnity, mReg.lut[0], mReg.noise);
}

// The block's input: the sensor frame by the binning shifts the channel's
// tuning gives the frame's configuration (none without the service).
void CVisionResizeRidez::RegistrationInput(const sMetaData& m, uint32_t* width, uint32_t* height) const {
    CSensorTuningParam* t = CTuningParamService::OfChannel(mChannel);
    const uint32_t* record = t ? t->IspConfigurationParamGet(static_cast<uint16_t>(m.configIndex)) : nullptr;
    // A shift of 16 or more is treated as none, so that it cannot shift the whole size away.
    const uint32_t hShift = record && record[0] < 16 ? record[0] : 0, vShift = record && record[1] < 16 ? record[1] : 0;
    *width = uint32_t{m.width} >> hShift;
    *height = uint32_t{m.height} >> vShift;
}

// Whatever can fail is settled before the first register is written: a failing frame is signalled,
// released and skipped, and a good one is programmed into both banks.
void CVisionResizeRidez::InputProcessRegFlowResize(sFrameDescr& d) {
    d.vision = d.infrared = d.registration[0] = d.registration[1] = nullptr;
    sMetaData* mp = Meta(d);
    const bool vhdr = mp && mp->registrationKind == kRegVhdr;
    const int ch = static_cast<int>(mChannel);
    bool ok = mp != nullptr;
    uint32_t w = 0, hs = 0;
    if (ok) {
        // The identifier is noted before the checks, while the record is known to be there.
        d.frameId = mp->frameNumber;
        RegistrationInput(*mp, &w, &hs);
        // A buffer the half-size picture does not fit is as good as none.
        for (uint32_t i = 0; i < (vhdr ? 2u : 1u); ++i) {
            d.registration[i] = PoolTake(kPoolRegistration);
            // The picture is half the input on each axis: 2000 x 1500 gives 1000 x 750, which at
            // two bytes a pixel takes 1500000 bytes with packed lines.
            if (d.registration[i] && !Fits(d.registration[i], w / 2, hs / 2, kRegistrationFormat)) {
                d.registration[i]->Release(false, false);
                d.registration[i] = nullptr;
            }
        }
        const char* fault = nullptr;
        if (vhdr && (!d.registration[0] || !d.registration[1])) fault = "ch %d vHDR visionReize buffer unavailable!";
        else if (vhdr && !mp->sifrSplit) fault = "ch %d vHDR resize input not in SIFR split mode!";
        else if (!vhdr && !d.registration[0]) fault = "ch %d TF visionReize buffer unavailable!";
        // The debug level decides only whether the message appears; the frame fails either way.
        // Each message is a format string with one `%d`, for the channel.
        if (fault && mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, fault, ch);
        ok = !fault;
    }
    if (!ok) {
        // The signal has to come before the release, as it reads the semaphore from the entry that
        // `ReleaseEntry` gives back.
        SignalFrame(d);
        ReleaseEntry(d);
        ++mSkipped;
        // The entry is already released, so this event, which returns to Ready without an action,
        // is used in place of done.
        Post(kEvSkipped);
        return;
    }
    sMetaData& m = *mp;
    // A frame in SIFR mode carries both readouts unless it is split.
    const uint32_t h = m.sifr ? hs << (m.sifrSplit ? 0 : 1) : hs;
    // Written into the capture's own record, which goes out with the registration picture. The
    // height comes from a single readout: with 1500 lines in each of two unsplit readouts, the
    // input is 3000 lines high but the picture 750.
    m.registrationWidth = static_cast<uint16_t>(w / 2);
    m.registrationHeight = static_cast<uint16_t>(hs / 2);
    // Must run before the loop, which loads `mReg` into each bank.
    GenRegFlowVisPipeParam(m);
    const uint32_t parity = BankOf(BankWord(d));
    CVisionStatsDrvRidez* drv = mDrv[0];
    // Both banks are written for one frame: its own bank gets the first picture and the other bank
    // the second. A TF frame has no second picture, so the other bank's output is turned off.
    for (uint32_t b = 0; b < 2; ++b) {
        drv->RegisterBankSelect(b);
        InputSet(drv, m, w, h, 0);
        CBuffer* out = b == parity ? d.registration[0] : d.registration[1];
        CDMADrvRidezDst* dma = drv->PipeResizeOut();
        if (!out) {
            dma->Enable(false);
        } else {
            dma->Config(w / 2, hs / 2, kRegistrationFormat, kPackUnpacked, 0);
            dma->DMAConfig(Address(out), static_cast<uint16_t>(out->BlockStride(0)), 0, 0);
            dma->Enable(true);
        }
        drv->GlobalLutMemAccess(mReg.lut[b == parity ? 0 : 1], 0, visionres::kLutEntries, true);
        // The correction is asked for regardless of the filter's switch, so only a missing sensor
        // descriptor turns it off.
        PDPSetup(m, drv, true);
        drv->DPREnable(false);
        drv->PreProcessingConfig(0, 2);
        drv->PreProcessingSubsampleFactorSet(0, 0, false);
        drv->PreProcessingOffsetSet(0, 0);
        drv->PreProcessingLumaCoeffSet(kRegLuma[0], kRegLuma[1], kRegLuma[2]);
        drv->YGOCEnable(true);
        // The negative offset is passed as 17 bits of two's complement: a black level of 64 gives
        // -64, or 0x1FFC0.
        drv->YGOCConfig(static_cast<uint16_t>(mReg.gocGain), visionres::kGocShift,
                        static_cast<uint32_t>(mReg.gocOffset) & 0x1FFFF, 0, 0, 0xFFFF);
        drv->RVCEnable(false);
        drv->RVCConfig(0xFF, 0xFF, mReg.centreX, mReg.centreY);
        drv->RVCRadScaleSet(mRadialGainScale);
        drv->RVCRadGainMemAccess(mReg.inverseGain, 0, kRadialGains, true);
        drv->YGOCBEnable(false);
        drv->GlobalLutConfig(true);
        drv->VNFEnable(true);
        drv->VNFConfig(1, true, true, true);
        drv->VNFParamSet(0, 0, 0, 0, 0, 0x0FFF);
        // The noise, dot and coefficient tables are reloaded into each bank for each frame,
        // although only the noise table follows the frame.
        drv->VNFStdYLutAccess(mReg.noise, visionres::kNoiseEntries, true);
        drv->VNFDotDetectLutAccess(mReg.dot, visionres::kNoiseEntries, true);
        drv->VNFYCoeffAccess(mReg.coefficients, visionres::kCoefficients, true);
        drv->HATEnable(false, false, false, false);
        drv->MMSEnable(false);
        CVisionResDrvRidez* res = drv->PipeResize();
        res->Enable(true);
        res->SetSrcSize(w / 2, static_cast<uint16_t>(h / 2));
        // Steps and inverses are all 1.0 in 16.16, so the resizer does not scale: the source it is
        // given is already at half size.
        res->SetupRes(0u, 0u, kStep1, kStep1, kStep1, kStep1, w / 2, hs / 2);
        drv->DAMOutputSel(0);
    }
    d.parity = parity;
    // The loop ends with bank 1 selected, so the frame's own bank is selected again before the
    // frame is routed and signalled.
    drv->RegisterBankSelect(parity);
    RouteFrame(m, kDestPipe0, parity);
    SignalFrame(d);
}
