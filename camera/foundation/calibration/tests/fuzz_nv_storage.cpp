// The module storage sections and the M81 parser under the fuzzing engine:
//   kind(1), bank(1), then the section's bytes (any length)
// The bytes go into a section of the kind (serial, colour, shading,
// defects; exactly their length, so a read past them shows under the
// sanitizer), as bank `bank % 5` (bank 4 refused), and every check and
// getter runs; the same bytes are an M81 image and a module head for
// the format rule.
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/foundation/calibration/nv_storage_sections.h"
#include "camera/foundation/calibration/nvm_m81.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

void section(CNVStorageSectionBanks* s, uint32_t bank, const std::vector<uint8_t>& bytes) {
    s->Init(static_cast<uint32_t>(bytes.size()));
    s->SetBank(bank);
    s->Write(0, bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
    s->ValidateOwn();
    for (uint32_t t = 0; t < 4; ++t) s->Validate(static_cast<CNVStorageSectionBanks::eProtectionType>(t));
    uint8_t byte;
    s->Read(static_cast<int32_t>(bytes.size()) - 1, &byte, 1);
}

void one(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint32_t bank = data[1] % 5;
    const std::vector<uint8_t> bytes(data + 2, data + size);
    switch (data[0] % 4) {
        case 0: {
            CNVStorageSerialNumberSection s("FuzzSerial", nullptr);
            section(&s, bank, bytes);
            stDate date{};
            stModuleConfig config{};
            s.GetModuleID();
            s.GetDate(&date);
            s.GetModuleConfig(&config);
            if (const char* text = s.GetSerialNumString())
                if (strlen(text) > 17) ziv_fuzz::fail("serial text past 17 characters");
            s.GetNVMRevision();
            break;
        }
        case 1: {
            CNVStorageColorCalSection s("FuzzColour", nullptr);
            section(&s, bank, bytes);
            const uint32_t f = s.GetIndicatorLEDCorrectionFactor();
            if (f < 13107 || f > 32768) ziv_fuzz::fail("LED factor outside the clamp's range");
            s.GetMode(), s.GetRgA(), s.GetBgD50();
            break;
        }
        case 2: {
            CNVStorageLscCal s("FuzzLsc", nullptr);
            section(&s, bank, bytes);
            s.Present();
            const uint8_t* planes[4] = {s.GetGreenRed(), s.GetRed(), s.GetBlue(), s.GetGreenBlue()};
            for (const uint8_t* p : planes)
                if (p && p + CNVStorageLscCal::kPlaneBytes > s.GetDataPointer() + s.GetSize())
                    ziv_fuzz::fail("a shading plane past its bank");
            break;
        }
        default: {
            CNVStorageDpc s("FuzzDpc", nullptr);
            section(&s, bank, bytes);
            const int32_t n = s.GetCount(4, 64);
            if (n > 64 || (n > 0 && 3 + 4u * static_cast<uint32_t>(n) > s.GetSize()))
                ziv_fuzz::fail("a defect count past the bank or the array");
            s.GetPixelArray();
            break;
        }
    }
    DetermineNVMFormat(bytes.empty() ? nullptr : bytes.data(),
                       static_cast<uint32_t>(bytes.size() < 64 ? bytes.size() : 64));
    std::vector<uint8_t> image = bytes;
    CNVMParserM81V1 m("FuzzM81", nullptr, image.empty() ? nullptr : image.data(), image.size());
    static sDistortionCalData d;
    sExtBaseCalData e{};
    m.GetDistortionCalData(&d);
    m.GetExtBaseCalData(&e);
    m.GetBuildInfoEEEERX();
    m.SpecialFn(0, 0, CNVMParserM81V1::kByteMapKey, 0);
    m.SpecialFn(0, 1, CNVMParserM81V1::kByteMapKey, 0);
    m.Info();
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, one); }
