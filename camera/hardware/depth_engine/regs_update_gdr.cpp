/*
 * Builds a register image for one refinement stage in a shared memory block that the object owns.
 * CreateRegistersList resets the image, loads mParams with defaults, overrides sizes and flags
 * from its arguments, and then picks a pass by stage: pre, post or rotation only. The pass methods
 * take no arguments; they read mParams and write mImage, so the parameters must be final before
 * one runs. Many writes change single fields of a word, so the image has to be reset first and
 * later steps build on earlier ones.
 */
#include "camera/hardware/depth_engine/regs_update_gdr.h"

#include <math.h>

#include <initializer_list>

#include "camera/hardware/depth_engine/pce_blocks.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/sharedmem/shared_memory.h"

using namespace zuriri;

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
constexpr double kTaps[5] = {0.054488684549643, 0.244201342003233, 0.402619946894247, 0.244201342003233,
                             0.054488684549643};

int64_t nint(double v) { return RoundHalfAway(v); }
// The 64-bit dividend keeps a product of width, lines and bytes from wrapping. A zero divisor
// gives 0; 1408 over 64 gives 22.
uint32_t ceilDiv(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>((a + b - 1) / b) : 0; }
uint32_t gr(uint32_t k) { return kGR0 + kGRStride * k; }
uint32_t gw(uint32_t k) { return kGW0 + kGWStride * k; }
uint32_t rdCtl(uint32_t k) { return kGdrRdCtl0 + kGdrRdCtlStride * k; }

}  // namespace

// A use case above 2 skips the first branch, so postMode, both guide switches and guideLevel stay
// from the last call. Right after construction they are those of use case 0: postMode 2, guides
// off, level 215. hardwareTrigger is not set here; the caller has to assign it.
void GdrParams::init(DeviceUseCase_t useCase) {
    mode = 0;
    if (useCase <= 2) {
        postMode = useCase == 2 ? 1 : 2;
        guideEnable = guideEnable2 = useCase == 2 ? 1 : 0;
        guideLevel = useCase == 0 ? 215 : useCase == 1 ? 290 : 3215;
    }
    inWidth = inWidth2 = outWidth = 640;
    inHeight = inHeight2 = outHeight = 480;
    lineBytes = 1408;
    levels = 3;
    levelsAux = 2;
    bypass = 0;
    maxValue = 8191.0;
    singlePass = extraInputs = 0;
    for (unsigned i = 0; i < 15; ++i) kernels[i] = kTaps[i % 5];
    threshold0 = 31;
    threshold1 = 20;
    for (unsigned j = 0; j < 3; ++j) {
        levelEnable[j] = 1;
        levelOffset[j] = j == 0 ? -3.5 : -1.5;
        levelWords[j] = 167772;
        levelQ15[j] = levelGain[j] = levelGain2[j] = 0;
        levelWidth[j] = 640;
        levelHeight[j] = 480;
    }
    for (unsigned i = 0; i < 6; ++i) {
        postWeightA[i] = 0.02;
        postWeightB[i] = 0.8;
    }
    sigma = 0.05;
    preGainA = 0.8;
    preGainB = 0.05;
    preCount = 96;
    preGainC = 0.8;
}

RegsUpdateGdr::RegsUpdateGdr()
    : mImage(static_cast<zuririRegs_t*>(CIspHWRegConfigRidez::SharedAlloc(sizeof(zuririRegs_t), kTagMisc))) {
    if (mImage) zuririResetValues(mImage);
    mParams.init(0);
}

RegsUpdateGdr::~RegsUpdateGdr() {
    // The block goes back through the shared memory instance, so nothing is freed here once that
    // instance is gone.
    if (mImage && CSharedMemory::instance) CSharedMemory::instance->Free(mImage);
}

int RegsUpdateGdr::CreateRegistersList(RuGdrStages stage, unsigned width, unsigned height, bool extraInputs,
                                       DeviceUseCase_t useCase, bool hardwareTrigger) {
    if (!mImage) return -13;
    // Reset and init come first: init would overwrite the sizes and flags assigned below with its
    // defaults. An unknown stage also gets this far, so -10 leaves a reset image behind.
    zuririResetValues(mImage);
    GdrParams& p = mParams;
    p.init(useCase);
    p.inWidth = p.inWidth2 = static_cast<uint16_t>(width);
    p.inHeight = p.inHeight2 = static_cast<uint16_t>(height);
    p.hardwareTrigger = hardwareTrigger;
    p.extraInputs = extraInputs;
    for (unsigned j = 0; j < 3; ++j) {
        p.levelWidth[j] = static_cast<uint16_t>(width);
        p.levelHeight[j] = static_cast<uint16_t>(height);
    }
    // The output height follows the input's aspect ratio, rounded down: 1280 by 720 at width 640
    // gives 360. A zero width gives height 0 instead of a division by zero.
    const auto outFor = [&](unsigned w) {
        p.outWidth = static_cast<uint16_t>(w);
        p.outHeight = static_cast<uint16_t>(width ? uint64_t{height} * w / width : 0);
    };
    const RegBlock g(mImage, kGdr);
    switch (stage) {
        case 0:
            p.singlePass = 0;
            CreateRegsForGdrPre();
            SetBit(g[0x04], 0, true);
            SetBit(g[0x08], 0, true);
            FillDmaForGdrPre();
            break;
        case 1:
            p.singlePass = 1;
            CreateRegsForGdrPre();
            FillDmaForGdrPre();
            break;
        case 2:
            outFor(640);
            CreateRegsForGdrPost();
            FillDmaForGdrPost();
            break;
        case 3:
            outFor(320);
            // Each level halves the one above: 1280 by 720 gives 640 by 360, then 320 by 180. The
            // loop still sees the default of 3 levels; the count drops to 2 only after it, so the
            // post pass reads levels 0 and 1.
            for (unsigned i = 1; i < p.levels && i < 3; ++i) {
                p.levelWidth[i] = static_cast<uint16_t>(width >> i);
                p.levelHeight[i] = static_cast<uint16_t>(height >> i);
            }
            p.levels = 2;
            CreateRegsForGdrPost();
            FillDmaForGdrPost();
            break;
        case 4:
            outFor(640);
            CreateRegsForRotationOnly();
            break;
        case 5:
            outFor(320);
            CreateRegsForRotationOnly();
            break;
        case 6:
            // The rotation pass reads only the output size, so the width and height arguments do
            // not affect the registers here.
            p.outWidth = 328;
            p.outHeight = 184;
            CreateRegsForRotationOnly();
            break;
        default: return -10;
    }
    return 0;
}

void RegsUpdateGdr::CreateRegsForGdrPre() {
    const GdrParams& p = mParams;
    const RegBlock g(mImage, kGdr);
    uint32_t& c = g[0x00];
    if (p.bypass == 0) {
        for (unsigned b : {24u, 26u, 28u}) SetBit(c, b, true);
    } else {
        SetBit(c, 26, false);
        SetBit(c, 28, false);
        SetBit(c, 24, true);
    }
    if (p.guideEnable == 1)
        for (unsigned b : {8u, 16u, 24u}) SetBit(c, b, true);
    else if (p.guideEnable == 0) {
        SetBit(c, 8, false);
        SetBit(c, 16, false);
    }
    g[0x1C] = g[0x20] = (p.mode == 1 ? 1u : 0u) + (p.mode != 0 ? 0xFFFF0000u : 0x1FE00000u);
    if (p.singlePass) {
        SetBit(c, 25, false);
        SetBit(c, 27, false);
        SetField(g[0x04], 0, 3, 12);
        SetField(g[0x08], 0, 3, 12);
        SetField(g[0x0C], 16, 26, p.inHeight - 1);
        SetField(g[0x10], 16, 26, p.inHeight - 1);
        SetField(g[0x14], 16, 25, p.inWidth - 1);
    }
    // Runs after the single pass step, so bits 25 and 27 end up following extraInputs alone. Bits
    // 0 and 1 are kept opposite: exactly one of them is set.
    if (p.extraInputs) {
        for (unsigned b : {1u, 25u, 27u}) SetBit(c, b, true);
        SetBit(c, 0, false);
    } else {
        SetBit(c, 0, true);
        for (unsigned b : {1u, 25u, 27u}) SetBit(c, b, false);
    }
    g[0x30] = ~0u;
    SetField(g[0x4C], 0, 10, 0);
    // Values are stored as fixed point in the scale of their field: the offset -3.5 becomes -28 at
    // 8 to the unit, and threshold0 of 31 becomes 248, which fits its nine bits.
    for (unsigned j = 0; j < 3; ++j) {
        SetField(g[0x24 + 4 * j], 0, 19, p.levelWords[j]);
        g.SetHalf(0x34 + 4 * j, static_cast<uint16_t>(nint(p.levelQ15[j] * 32768)));
        SetField(g[0x40 + 4 * j], 0, 14, nint(p.levelGain[j] * 1024));
        SetField(g[0x50 + 4 * j], 0, 10, nint(p.levelGain2[j] * 1024));
        SetBit(g[0x17C + 4 * j], 0, p.levelEnable[j]);
        SetField(g[0x188 + 4 * j], 16, 24, nint(p.levelOffset[j] * 8));
        SetField(g[0x188 + 4 * j], 0, 8, p.threshold0 * 8);
        SetField(g[0x30C + 4 * j], 0, 16, 0);
        SetField(g[0x318 + 4 * j], 0, 11, 0);
        SetField(g[0x318 + 4 * j], 16, 27, 4080);
    }
    // Range table: t steps by 1 to 16, then the step doubles every eight.
    uint32_t t = 0, step = 1;
    // Entry i is written before t moves on. Entry 0 is 16384 and entry 1 is 15585; t reaches 16 at
    // entry 16, 32 at entry 24, 64 at entry 32 and 1024 at entry 64, where the exponential rounds
    // to 0. The words end at 0x15C, right below the field at 0x160.
    for (unsigned i = 0; i < 65; ++i) {
        SetField(g[0x5C + 4 * i], 0, 14, nint(exp(-p.sigma * t) * 16384));
        if (i >= 16 && (i - 16) % 8 == 0) step *= 2;
        t += step;
    }
    SetField(g[0x164], 16, 26, nint(p.preGainA * 1024));
    SetField(g[0x164], 0, 10, nint(p.preGainB * 1024));
    g[0x168] = p.preCount;
    SetField(g[0x16C], 0, 10, nint(p.preGainC * 1024));
    SetField(g[0x160], 0, 8, p.threshold0 * 8);
    SetField(g[0x170], 0, 8, 0);
    SetField(g[0x174], 0, 8, 0);
    SetField(g[0x178], 0, 8, p.threshold1 * 8);
    SetBit(g[0x17C], 16, true);
    SetBit(g[0x180], 16, true);
    SetBit(g[0x184], 16, false);
    SetField(g[0x194], 0, 15, p.guideLevel);
    SetField(g[0x198], 0, 15, static_cast<uint16_t>(p.maxValue));
    for (unsigned a = 0; a < 8; ++a) {
        const unsigned kernel = a < 2 ? 0 : a < 5 ? 1 : 2;
        for (unsigned j = 0; j < 10; ++j)
            SetField(g[0x19C + 40 * a + 4 * j], 0, 8, nint(p.kernels[5 * kernel + j % 5] * 256));
    }
    const double m[9] = {65536, 0, 91881.472, 65536, -22550.9376, -46799.2576, 65536, 116129.792, -6.5536};
    // Coefficients at 65536 to the unit, rounded. Negative ones are stored in two's complement:
    // -6.5536 becomes -7, which is 0xFFFFFFF9.
    for (unsigned i = 0; i < 9; ++i) g[0x1DC + 4 * i] = static_cast<uint32_t>(nint(m[i]));
    SetField(g[0x200], 0, 12, 0);
    SetField(g[0x204], 0, 12, -2048);
    SetField(g[0x208], 0, 12, -2048);
    SetField(g[0x324], 0, 3, 10);
}

void RegsUpdateGdr::CreateRegsForGdrPost() {
    const GdrParams& p = mParams;
    const RegBlock q(mImage, kGdrPost);
    SetBit(q[0x00], 4, p.bypass != 0);
    if (p.levels >= 1 && p.levels <= 3) SetField(q[0x00], 0, 1, p.levels - 1);
    // A mode other than 0 or 1 leaves both words as the reset made them. init sets mode 0.
    if (p.mode == 1) {
        q[0x04] = q[0x04] & 0xFFFF0000u;
        q[0x08] = 0xFFFF0001u;
    } else if (p.mode == 0) {
        q.SetHalf(0x04, 8160);
        q[0x08] = 0x1FDF0000u;
    }
    SetField(q[0x0C], 0, 1, p.postMode);
    SetField(q[0x10], 0, 1, p.postMode);
    SetBit(q[0x14], 0, p.guideEnable != 0);
    SetBit(q[0x18], 24, p.guideEnable2 != 0);
    SetField(q[0x18], 0, 15, p.guideLevel);
    // Weights at 1024 to the unit: 0.8 is written as 819 and 0.02 as 20. The sixth pair, after the
    // loop, continues the row at 0x30, which is 0x1C + 4 * 5.
    for (unsigned i = 0; i < 5; ++i) {
        SetField(q[0x1C + 4 * i], 0, 10, nint(p.postWeightB[i] * 1024));
        SetField(q[0x1C + 4 * i], 16, 28, nint(p.postWeightA[i] * 1024));
    }
    SetField(q[0x30], 0, 10, nint(p.postWeightB[5] * 1024));
    SetField(q[0x30], 16, 28, nint(p.postWeightA[5] * 1024));
}

// The buffer record gets the folded and padded size, the stride and the address; the control
// record gets the level and the frame size as passed in. A strideOverride other than zero replaces
// the computed stride and counts 64-byte units, not bytes.
void RegsUpdateGdr::FillSingleReadDma(uint32_t record, uint32_t control, uint32_t level, uint32_t width,
                                      uint32_t height, uint32_t format, uint32_t packing, uint32_t bytesPerPixel,
                                      uint32_t lineUnits, uint32_t strideOverride, uint32_t address) {
    const uint32_t sizeWord = width | height << 16;
    // Folds a wide buffer until its width fits 14 bits: 20000 by 100 becomes 10000 by 200.
    while (width > 16383) {
        width /= 2;
        height *= 2;
    }
    // Pads the line to whole 64-byte units: 328 pixels of 2 bytes are 656 bytes, padded to 704, so
    // the width becomes 352. The stride below builds on this width: 640 pixels give 20 units, or
    // 300 with lineUnits 15.
    width = bytesPerPixel ? ceilDiv(uint64_t{width} * bytesPerPixel, 64) * 64 / bytesPerPixel : 0;
    const RegBlock r(mImage, record), c(mImage, control);
    SetField(r[0x0C], 8, 15, format);
    SetBit(r[0x0C], 16, packing != 0);
    SetBit(r[0x00], 0, true);
    r[0x1C] = width | height << 16;
    SetField(r[0x14], 6, 29,
             strideOverride ? strideOverride : ceilDiv(uint64_t{lineUnits} * width * bytesPerPixel, 64));
    // The low six address bits are dropped, so a buffer has to start on a 64-byte boundary.
    SetField(r[0x10], 6, 31, address >> 6);
    c[0x0C] = sizeWord;
    SetField(c[0x08], 0, 3, level);
}

// k picks the record and also the enable bit in both control words, so successive calls add up.
// The stride assumes 2 bytes per pixel whatever the format, and the width itself stays unpadded,
// unlike in the read setup.
void RegsUpdateGdr::FillWrite(uint32_t k, uint32_t width, uint32_t height, uint32_t format, uint32_t packing,
                              uint32_t address) {
    while (width > 16383) {
        width /= 2;
        height *= 2;
    }
    const RegBlock w(mImage, gw(k));
    SetBit(w[0x00], 0, true);
    SetField(w[0x10], 8, 15, format);
    SetBit(w[0x10], 16, packing != 0);
    SetField(w[0x14], 6, 31, address >> 6);
    SetField(w[0x18], 6, 29, ceilDiv(2ull * width, 64));
    w[0x20] = width | height << 16;
    const RegBlock ctl(mImage, kGdrWmaCtl);
    SetBit(ctl[0x00], k, true);
    SetBit(ctl[0x04], k, true);
}

void RegsUpdateGdr::FillDmaForGdrPre() {
    const GdrParams& p = mParams;
    const uint32_t w = p.inWidth, h = p.inHeight, line = ceilDiv(p.lineBytes, 64);
    FillSingleReadDma(gr(2), rdCtl(2), 0, w, h, 4, 1, 2, 1, 0, 0x0C800000);
    FillSingleReadDma(gr(6), rdCtl(6), 0, w, h, 4, 1, 2, 1, 0, 0x0CC00000);
    // Buffers start 0x400000 apart. The three extra reads take the slots from 0x0D000000 on, so
    // base moves up by 0xC00000 and the remaining buffers follow behind them.
    uint32_t base = 0x0D000000;
    if (p.extraInputs) {
        FillSingleReadDma(gr(5), rdCtl(5), 0, w, h, 4, 1, 2, 1, 0, 0x0D000000);
        FillSingleReadDma(gr(3), rdCtl(3), 0, w, h, 4, 1, 2, 1, line, 0x0D400000);
        FillSingleReadDma(gr(4), rdCtl(4), 0, w, h, 4, 1, 2, 15, 0, 0x0D800000);
        base = 0x0DC00000;
    }
    FillSingleReadDma(gr(1), rdCtl(1), 0, w, h, 4, 1, 2, 15, 0, base);
    FillSingleReadDma(gr(0), rdCtl(0), 0, w, h, 4, 1, 2, 1, line, base + 0x400000);
    FillWrite(3, p.levelWidth[0], p.levelHeight[0], 4, 1, base + 0x800000);
    FillWrite(6, p.levelWidth[0], p.levelHeight[0], 2, 0, base + 0xC00000);
    // Writes k and k + 3 serve one level: 3 and 6 for level 0, 2 and 5 for level 1, 1 and 4 for
    // level 2.
    if (p.levels > 1) {
        FillWrite(2, p.levelWidth[1], p.levelHeight[1], 4, 1, base + 0x1000000);
        FillWrite(5, p.levelWidth[1], p.levelHeight[1], 4, 1, base + 0x1400000);
    }
    if (p.levels > 2) {
        FillWrite(1, p.levelWidth[2], p.levelHeight[2], 4, 1, base + 0x1800000);
        FillWrite(4, p.levelWidth[2], p.levelHeight[2], 4, 1, base + 0x1C00000);
    }
    for (uint32_t k : {0u, 1u, 2u, 6u}) SetBit(mImage->at(rdCtl(k)), 0, p.hardwareTrigger);
    if (p.extraInputs)
        for (uint32_t k : {3u, 4u, 5u}) SetBit(mImage->at(rdCtl(k)), 0, p.hardwareTrigger);
    else
        for (uint32_t k : {3u, 4u, 5u}) SetBit(mImage->at(gr(k)), 0, false);
    const RegBlock rc(mImage, kGdrRmaCtl), wc(mImage, kGdrWmaCtl);
    // The mask names the reads set up above: 0x47 is bits 0, 1, 2 and 6, and 0x7F adds bits 3 to
    // 5.
    rc[0x04] |= p.extraInputs ? 0x7F : 0x47;
    rc[0x64] |= 0xF;
    SetBit(mImage->at(kGdrRmaCommon), 0, true);
    SetBit(wc[0x3C], 1, true);
}

// Sets up two reads per level and one write for the result. The check on levels keeps kPairs and
// kNext in bounds; CreateRegistersList arrives with 3, or with 2 for stage 3, and does not look at
// the result.
bool RegsUpdateGdr::FillDmaForGdrPost() {
    const GdrParams& p = mParams;
    if (p.levels < 1 || p.levels > 3) return false;
    struct Pair {
        uint32_t a, b, addrA, addrB, mask;
    };
    static constexpr Pair kPairs[3] = {{7, 10, 0x19000000, 0x19400000, 0x480},
                                       {8, 11, 0x19800000, 0x19C00000, 0x900},
                                       {9, 12, 0x1A000000, 0x1A400000, 0x1200}};
    // The output goes right behind the last pair in use: with 2 levels at 0x1A000000, the address
    // the third pair would otherwise take.
    static constexpr uint32_t kNext[3] = {0x19800000, 0x1A000000, 0x1A800000};
    const RegBlock rc(mImage, kGdrRmaCtl), wc(mImage, kGdrWmaCtl);
    for (uint32_t i = 0; i < p.levels; ++i) {
        const Pair& q = kPairs[i];
        FillSingleReadDma(gr(q.a), rdCtl(q.a), i + 1, p.levelWidth[i], p.levelHeight[i], 4, 1, 2, 1, 0, q.addrA);
        FillSingleReadDma(gr(q.b), rdCtl(q.b), i + 1, p.levelWidth[i], p.levelHeight[i], 4, 1, 2, 1, 0, q.addrB);
        SetBit(mImage->at(rdCtl(q.a)), 0, p.hardwareTrigger);
        SetBit(mImage->at(rdCtl(q.b)), 0, p.hardwareTrigger);
        rc[0x04] |= q.mask;
    }
    FillWrite(0, p.outWidth, p.outHeight, 4, 1, kNext[p.levels - 1]);
    SetField(wc[0x00], 0, 1, 0);
    SetBit(wc[0x00], 0, true);
    wc[0x9C] = 0xFFFF;
    wc[0xA0] = uint32_t{wc.Half(0xA2)} << 16;
    SetBit(wc[0x04], 0, true);
    SetBit(mImage->at(kGdrRmaCommon), 0, true);
    SetBit(wc[0x3C], 1, true);
    return true;
}

void RegsUpdateGdr::CreateRegsForRotationOnly() {
    const GdrParams& p = mParams;
    SetBit(mImage->at(kGdrRmaCommon), 0, true);
    const RegBlock g(mImage, kGdr);
    SetField(g[0x00], 0, 1, 0);
    SetBit(g[0x00], 26, true);
    SetField(g[0x04], 0, 3, 0);
    SetField(g[0x08], 0, 3, 12);
    for (uint32_t o : {0x0Cu, 0x10u}) {
        SetField(g[o], 0, 10, 0);
        SetField(g[o], 16, 26, p.outHeight - 1);
    }
    for (uint32_t o : {0x14u, 0x18u}) {
        SetField(g[o], 0, 9, 0);
        SetField(g[o], 16, 25, p.outWidth - 1);
    }
    const RegBlock r(mImage, gr(2));
    SetBit(r[0x00], 0, true);
    SetField(r[0x0C], 8, 15, 4);
    SetBit(r[0x0C], 16, true);
    // The read buffer is rounded up to multiples of 8: 320 by 180 becomes 320 by 184, while 328 by
    // 184 stays as it is.
    const uint32_t w8 = ceilDiv(p.outWidth, 8) * 8, h8 = ceilDiv(p.outHeight, 8) * 8;
    r[0x1C] = w8 | h8 << 16;
    SetField(r[0x10], 6, 31, 0x05000000u >> 6);
    FillWrite(3, p.outWidth, p.outHeight, 4, 1, 0x05A00000);
    SetBit(mImage->at(rdCtl(2)), 0, p.hardwareTrigger);
    const RegBlock rc(mImage, kGdrRmaCtl), wc(mImage, kGdrWmaCtl);
    SetField(rc[0x00], 0, 3, 0xF);
    SetField(rc[0x04], 3, 6, 4);
    rc[0x08] = rc[0x0C] = 4;
    // Replaces the whole seven-bit field, so of writes 0 to 6 only write 3, set up by FillWrite
    // above, stays enabled.
    SetField(wc[0x00], 0, 6, 1u << 3);
    SetField(wc[0x04], 0, 6, 1u << 3);
    SetBit(wc[0x3C], 1, true);
}
