// The capture properties of the channel's strobe: its debug entry (read
// back), the NTC and IVFM words, the four current limits of its first LED,
// the transmit-pin force disable and the external-flash record's fields.
// Without a strobe each does nothing and answers 0; all but the debug entry
// are write-only (a read answers 0 and changes nothing).
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kDebugEntry = 0x3000, kFirst = 0x3101, kLast = 0x310E;
// The external-flash record's fields (bytes): enable, option type, flash
// type, temperature, pre/main ratio, on and off latency.
constexpr size_t kEnableAt = 0, kOptionAt = 2, kFlashTypeAt = 3, kTemperatureAt = 4, kRatioAt = 6, kOnAt = 8,
                 kOffAt = 10;
// The fixed tag the enable's message carries.
constexpr int kEnableTag = 8218;

// The record's 12 bytes in order, and back.
struct sRecordBytes {
    uint8_t b[12];
    explicit sRecordBytes(const sExternalFlashParams& e) {
        memcpy(b, &e.word0, sizeof e.word0);
        memcpy(b + sizeof e.word0, &e.word1, sizeof e.word1);
    }
    void Put16(size_t at, uint16_t v) { memcpy(b + at, &v, sizeof v); }
    void To(sExternalFlashParams& e) const {
        memcpy(&e.word0, b, sizeof e.word0);
        memcpy(&e.word1, b + sizeof e.word0, sizeof e.word1);
    }
};

// One field of the driver's record changed, the change logged.
void externalFlashSet(CStrobeDriver* s, uint32_t id, uint32_t value) {
    sExternalFlashParams e{};
    s->GetExtFlashParams(&e);
    sRecordBytes r(e);
    const uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
    switch (id) {
        case 0x3109:
            r.Put16(kEnableAt, static_cast<uint16_t>(low << 8 | low >> 8));
            CLogger::Print("ISP_PROPERTY_IC_STROBE_INT_EXT_ENABLE: L:%d 0x%04X\n", kEnableTag, low);
            break;
        case 0x310A:
            r.b[kOptionAt] = static_cast<uint8_t>(value);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_OPT_TYPE: 0x%02X\n", value & 0xFF);
            break;
        case 0x310B:
            r.b[kFlashTypeAt] = static_cast<uint8_t>(value);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_FLASH_TYPE: 0x%02X \n", value & 0xFF);
            break;
        case 0x310C:
            r.Put16(kTemperatureAt, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_FLASH_TEMP: 0x%04X\n", low);
            break;
        case 0x310D:
            r.Put16(kRatioAt, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_PRE_MAIN_RATIO: 0x%04X\n", low);
            break;
        default: {  // 0x310E
            const uint16_t on = static_cast<uint16_t>(value >> 16);
            r.Put16(kOnAt, on);
            r.Put16(kOffAt, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_ON_OFF_LATENCY: On: %d, Off: %d\n", on, low);
            break;
        }
    }
    r.To(e);
    s->SetExtFlashParams(&e);
}

}  // namespace

bool CImageCaptureCore::PropertyStrobe(uint32_t id, uint32_t value, bool write, uint32_t* result) {
    if (id != kDebugEntry && (id < kFirst || id > kLast)) return false;
    *result = 0;
    CStrobeDriver* s = mStrobe;
    if (!s) return true;
    if (id == kDebugEntry) {
        if (write) s->SetDebugEntry(value, 0);
        else *result = s->DebugEntryGet();
        return true;
    }
    if (!write) return true;
    const uint32_t low = value & 0xFFFF;
    switch (id) {
        case 0x3101:
            s->NtcEnableSet(value != 0);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_NTC_ENABLE: value: 0x%x\n", value);
            break;
        case 0x3102:
            s->NtcOverrideSet(value);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_NTC_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3103:
            s->IvfmOverrideSet(value);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_IVFM_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3104:
            s->LEDMainFlashCurrentLimitSet(0, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_STROBE_CURRENT_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3105:
            s->LEDPreFlashCurrentLimitSet(0, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_PREFLASH_CURRENT_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3106:
            s->LEDTorchCurrentLimitSet(0, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_MOVIETORCH_CURRENT_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3107:
            s->LEDFlashlightCurrentLimitSet(0, low);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_FLASHLIGHT_CURRENT_OVERRIDE: value: 0x%x\n", value);
            break;
        case 0x3108:
            s->TxPinForceDisableSet(value);
            CLogger::Print("ISP_PROPERTY_IC_STROBE_TX_PIN_FORCE_DISABLE: value: 0x%x\n", value);
            break;
        default: externalFlashSet(s, id, value); break;
    }
    return true;
}
