// The lens-shading commands: the host's full-image calibration (kept by
// address, as the caller keeps it while the channel uses it) and the
// adaptive lens shading's switches, tables and profiles, handed straight to
// the channel's lens-shading and adaptive-lens-shading objects. A command
// whose payload is short, names no channel or finds no object (the channel
// is not set up yet) is refused with a line and changes nothing.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/frame/lsc/lens_shading.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

enum : uint32_t {
    kOpFullImage = 27,
    kOpAlsEnable = 31,
    kOpAlsOperationMode = 32,
    kOpAlsPolynomial = 33,
    kOpAlsTestPattern = 34,
    kOpAls2Profile = 35,
    kOpAlsFastMode = 36,
    kOpFlashLsc = 37,
};

struct sShape {
    uint32_t op, bytes;
};
constexpr sShape kShapes[] = {
    {kOpFullImage, 8},      {kOpAlsEnable, 5},   {kOpAlsOperationMode, 4}, {kOpAlsPolynomial, 6},
    {kOpAlsTestPattern, 5}, {kOpAls2Profile, 8}, {kOpAlsFastMode, 1},      {kOpFlashLsc, 1},
};

// The record's full-image size and the second plane's pitch and grid, the
// fields the adaptive lens shading takes.
constexpr size_t kCalibWidthAt = 14, kCalibHeightAt = 16, kPitchXAt = 38, kPitchYAt = 40, kColumnsAt = 50, kRowsAt = 52;
constexpr uint32_t kAlsTables = 4, kAlsCoefficients = 4, kPolyHead = 6;
constexpr unsigned long kAls2RecordBytes = lsc::kAls2HeaderBytes + lsc::kAls2SetBytes;

uint16_t Field16(const uint8_t* record, size_t at) {
    uint16_t v;
    memcpy(&v, record + at, sizeof v);
    return v;
}

}  // namespace

int CAlgoControl::LsParamsFullImageSet(uint64_t ch, const void* config) {
    const algocmd::sPack p = algocmd::sPack(ch).address(config);
    return Request(kOpFullImage, p.bytes, p.length);
}

int CAlgoControl::ALSEnableSet(uint64_t ch, bool on, uint32_t method) {
    const algocmd::sPack p = algocmd::sPack(ch).v<uint8_t>(on).v(method);
    return Request(kOpAlsEnable, p.bytes, p.length);
}

int CAlgoControl::ALSCOperationModeSet(uint64_t ch, uint32_t mode) {
    const algocmd::sPack p = algocmd::sPack(ch).v(mode);
    return Request(kOpAlsOperationMode, p.bytes, p.length);
}

int CAlgoControl::ALSPolynomialTableSet(uint64_t ch, uint8_t index, uint8_t count, uint32_t value,
                                        const int64_t* coefficients) {
    algocmd::sPack p = algocmd::sPack(ch).v(index).v(count).v(value);
    // The coefficients travel in the payload; more than the table holds
    // are not sent (the handler refuses the count).
    const uint32_t n = coefficients ? (count < kAlsCoefficients ? count : kAlsCoefficients) : 0;
    p.raw(coefficients, n * sizeof(int64_t));
    return Request(kOpAlsPolynomial, p.bytes, p.length);
}

int CAlgoControl::ALSTestPatternSet(uint64_t ch, uint32_t pattern, bool flag) {
    const algocmd::sPack p = algocmd::sPack(ch, flag).v(pattern).v<uint8_t>(flag);
    return Request(kOpAlsTestPattern, p.bytes, p.length);
}

int CAlgoControl::ALS2ProfileSet(uint64_t ch, const void* profiles) {
    const algocmd::sPack p = algocmd::sPack(ch).address(profiles);
    return Request(kOpAls2Profile, p.bytes, p.length);
}

int CAlgoControl::ALSFastmodeEnable(uint64_t ch, bool on) {
    const algocmd::sPack p = algocmd::sPack(ch, on).v<uint8_t>(on);
    return Request(kOpAlsFastMode, p.bytes, p.length);
}

int CAlgoControl::FlashLSCEnable(uint64_t ch, bool on) {
    const algocmd::sPack p = algocmd::sPack(ch, on).v<uint8_t>(on);
    return Request(kOpFlashLsc, p.bytes, p.length);
}

bool CAlgoControl::CmdLensShading(uint32_t op, unsigned long length, uint8_t* p) {
    const sShape* shape = algocmd::FindShape(kShapes, op);
    if (!shape) return false;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    algocmd::sArgs a{p ? p + kChannelHead : nullptr};
    const bool shortPayload = !p || length < kChannelHead + shape->bytes;
    lsc::CLensShading* ls = c ? LensShadingObject(channel) : nullptr;
    lsc::CAdaptiveLS2* als = c ? AdaptiveLSObject(channel) : nullptr;
    const char* why = shortPayload ? "short payload" : !c ? "no channel" : nullptr;
    if (!why && op == kOpFullImage)
        why = !a.address(0) ? "no record" : !ls || !als ? "no lens-shading object" : nullptr;
    else if (!why && op == kOpFlashLsc) why = !ls ? "no lens-shading object" : nullptr;
    else if (!why) why = !als ? "no adaptive lens-shading object" : nullptr;
    if (!why && op == kOpAlsPolynomial) {
        const uint8_t index = a.at<uint8_t>(0), count = a.at<uint8_t>(1);
        why = index >= kAlsTables || count > kAlsCoefficients   ? "table or count"
              : length < kChannelHead + kPolyHead + count * 8ul ? "short payload"
                                                                : nullptr;
    }
    if (!why && op == kOpAls2Profile &&
        als->ProfileSet(static_cast<const uint8_t*>(a.address(0)), kAls2RecordBytes) < 0)
        why = "profile set";
    if (why) {
        CLogger::Print("ALGO ERR: lens-shading command %u refused (%s; ch %llu, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), length);
        return true;
    }
    switch (op) {
        case kOpFullImage: {
            const auto* record = static_cast<const lsc::sCIspCmdCorvaneChLSCConfigure*>(a.address(0));
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
            c->bayer.lsConfig = record;
            ls->SetLSParamFullImage(record, c->bayer.lsModeIs1);
            const uint16_t w = Field16(bytes, kCalibWidthAt), h = Field16(bytes, kCalibHeightAt);
            als->SetParamsFullImage(w, h);
            als->SetCameraChannel(static_cast<unsigned>(channel), w, h, Field16(bytes, kPitchXAt),
                                  Field16(bytes, kPitchYAt), Field16(bytes, kColumnsAt), Field16(bytes, kRowsAt));
            break;
        }
        case kOpAlsEnable: als->SetEnable(a.flag(0), a.at<uint32_t>(1)); break;
        case kOpAlsOperationMode: als->SetALSCOperationMode(a.at<uint32_t>(0)); break;
        case kOpAlsPolynomial: {
            int64_t coefficients[kAlsCoefficients] = {};
            const uint8_t count = a.at<uint8_t>(1);
            memcpy(coefficients, a.p + kPolyHead, count * sizeof(int64_t));
            als->SetALSPolynomialTable(a.at<uint8_t>(0), count, a.at<uint32_t>(2), coefficients);
            break;
        }
        case kOpAlsTestPattern: {
            const uint32_t pattern = a.at<uint32_t>(0);
            if (pattern <= 1) als->EnableHalfALSC(pattern == 1);
            break;
        }
        case kOpAlsFastMode: als->ALSFastmodeEnable(a.flag(0)); break;
        case kOpFlashLsc: ls->FlashLSCEnable(a.flag(0)); break;
        default: break;  // 35 ran above, where its refusal is seen
    }
    return true;
}
