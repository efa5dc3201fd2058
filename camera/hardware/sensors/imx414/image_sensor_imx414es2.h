// CImageSensorIMX414ES2: the IMX414's second engineering sample, which the
// IMX414 probe makes when identity byte 7 is 1. Its fuse and reference
// bytes give the module type and pick a built-in certificate stream; its
// unique id decides whether the part is provisioned; its mode lists are
// shorter and set the input clock and charge pump themselves.
#pragma once
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"

class CImageSensorIMX414ES2 : public CImageSensorIMX414 {
public:
    CImageSensorIMX414ES2(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    // The link and clock lists, the certificate stream of the fuse type
    // (4 or 8) and module type; patches cleared.
    void LoadPatchPointers();
    using CImageSensorIMX414::InitSettingsSet;
    // The boot, then the list of `list` (none past 9), the charge pump,
    // the swing and link rate; no reset before, no input clock after.
    uint32_t InitSettingsSet(uint32_t list) override;
    // Patterns 7 and 8 through 0x099C, 320 ms into the stream (held for
    // the next start while not streaming); the others the IMX414's.
    void TestPatternSet(uint32_t pattern, bool enable) override;

    uint8_t FuseType() const { return mFuseType; }
    uint8_t Frev0() const { return mFrev0; }
    uint8_t Frev1() const { return mFrev1; }
    bool ModuleTypeTN() const { return mModuleTypeTN != 0; }
    uint16_t PendingTestPattern() const { return mPendingTestPattern; }

private:
    uint8_t mFrev0, mFrev1, mModuleTypeTN, mFuseType;
};
