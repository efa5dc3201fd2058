// The capture command table's focus-actuator rows: the step size and the
// focus limits (11, 12), the focus configuration (13), the DAC limiting
// (137), the focus enable (163) and the native limits (170, 171). Each
// reaches the channel's actuator; without one nothing is done and the
// enable's reply says it failed.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/focus_device.h"

namespace {

using namespace capture_payload;
using namespace cic;

// The focus configuration record as the stream controller reads it:
// limits (infinity, macro), step size, position and DAC position, 16-bit
// each.
constexpr size_t kConfigLimitsAt = 0, kConfigStepAt = 4, kConfigPositionAt = 6, kConfigDacAt = 8;
constexpr uint32_t kReplyFailed = 1;

void Put16(uint8_t* record, size_t at, uint16_t v) { memcpy(record + at, &v, sizeof v); }

}  // namespace

bool CImageCaptureCore::IsFocusRow(unsigned long opcode) {
    switch (opcode) {
        case kCmdFocusStepSizeSet:
        case kCmdFocusLimitsSet:
        case kCmdFocusConfigGet:
        case kCmdFocusDACLimitingEnable:
        case kCmdFocusEnable:
        case kCmdNativeFocusLimitsSet:
        case kCmdNativeFocusLimitsGet: return true;
        default: return false;
    }
}

int CImageCaptureCore::CmdFocusRows(unsigned long opcode, uint8_t* p) {
    CAutoFocusDevice* af = FocusDeviceGet();
    if (opcode == kCmdFocusEnable) {
        auto a = Take<sFocusEnable>(p);
        a.failed = !af || af->FocusEnable(a.enable != 0, a.value) != 0 ? kReplyFailed : 0;
        Give(p, a);
        return 0;
    }
    if (!af) return 0;
    switch (opcode) {
        case kCmdFocusStepSizeSet: af->StepSizeSet(Take<sFocusStepSizeSet>(p).value); break;
        case kCmdFocusLimitsSet: {
            const auto a = Take<sFocusLimitsSet>(p);
            af->FocusLimitsSet(a.infinity, a.macro);
            break;
        }
        case kCmdFocusConfigGet: FocusConfigWrite(static_cast<uint8_t*>(Take<sFocusConfigGet>(p).out)); break;
        case kCmdFocusDACLimitingEnable: af->FocusDACLimitingEnable(Take<sFocusDACLimitingEnable>(p).value != 0); break;
        case kCmdNativeFocusLimitsSet: {
            const auto a = Take<sNativeFocusLimitsSet>(p);
            af->NativeFocusLimitsSet(a.infinity, a.macro);
            break;
        }
        case kCmdNativeFocusLimitsGet: {
            const auto a = Take<sNativeFocusLimitsGet>(p);
            uint16_t infinity = 0, macro = 0;
            const uint32_t bits = af->NativeFocusLimitsGet(&infinity, &macro);
            Reply(a.infinity, infinity);
            Reply(a.macro, macro);
            Reply(a.current, bits);  // the native DAC's width
            break;
        }
        default: break;
    }
    return 0;
}

void CImageCaptureCore::FocusConfigWrite(uint8_t* record) {
    CAutoFocusDevice* af = FocusDeviceGet();
    if (!record || !af) return;
    uint16_t infinity = 0, macro = 0;
    af->FocusLimitsGet(&infinity, &macro);
    Put16(record, kConfigLimitsAt, infinity);
    Put16(record, kConfigLimitsAt + 2, macro);
    Put16(record, kConfigStepAt, af->StepSizeGet());
    Put16(record, kConfigPositionAt, af->CurrentPositionGet());
    Put16(record, kConfigDacAt, af->FocusDACPositionGet());
}
