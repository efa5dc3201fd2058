// The ISP engine's register configurations and engine objects, in the
// least form the system configurator and the tunables need until the
// engine itself is built:
// - CIspHWRegConfig: a register-value image over the per-mode tunables'
//   window of the register space (kImageStart..+kImageBytes); reads outside
//   it answer 0 and writes there are dropped. The default image
//   (pDefaultHWRegValue) exists between CIspHWRegConfigRidez::Init and
//   Destroy; the tunables patch it when the mode changes.
// - CIspFDRegConfigRidez, CIspEngineClientRidez: their shared state's
//   size and an "initialised" flag.
// - CIspEngineServerRidez: the named server object and its singleton.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

class CIspHWRegConfig : public CObject {
public:
    static constexpr uint32_t kImageStart = 0x2E0000;
    static constexpr uint32_t kImageBytes = 0x4000;
    static constexpr uint32_t kSections = 67;

    CIspHWRegConfig(const char* name, CObject* parent);
    ~CIspHWRegConfig() override;

    // Answers the value and stores it in `value`.
    uint32_t ReadRegValue(uint32_t offset, uint32_t& value) const;
    void WriteRegValue(uint32_t offset, uint32_t value);
    // Copies section `section` (kImageBytes / kSections bytes each) of `from`.
    void CopySectionFrom(const CIspHWRegConfig& from, uint32_t section, bool, bool, bool);
    bool HasImage() const { return mImage != nullptr; }

    static CIspHWRegConfig* pDefaultHWRegValue;
    static CIspHWRegConfig* pHWBank[2];  // the hardware banks' views, made by the engine

private:
    uint32_t* mImage;
};

class CIspHWRegConfigRidez : public CIspHWRegConfig {
public:
    using CIspHWRegConfig::CIspHWRegConfig;
    // Makes the default image (once); `size` request slots from `offset`.
    static void Init(uint32_t size, uint32_t offset);
    static void Destroy();
    static uint32_t slots;
};

class CIspFDRegConfigRidez {
public:
    static void Init(uint32_t size) { configSize = size; }
    static void Destroy() { configSize = 0; }
    static uint32_t configSize;
};

class CIspEngineClientRidez {
public:
    static void InitShared(uint32_t slots) {
        sharedSlots = slots;
        staticInit = 1;
    }
    static void DestroyShared() {
        sharedSlots = 0;
        staticInit = 0;
    }
    static uint32_t sharedSlots;
    static uint8_t staticInit;
};

class CIspEngineServerRidez : public CObject {
public:
    CIspEngineServerRidez(const char* name, CObject* parent, int priority, int depth, int a, int b, int c);
    ~CIspEngineServerRidez() override;
    static CIspEngineServerRidez* instance;
};
