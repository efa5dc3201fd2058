#include "camera/foundation/calibration/nv_storage_chips.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/nv_storage_sections.h"
#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/configurator_parts.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"

namespace {

// An absent chip is an answer of the probe, not a bus fault.
bool ProbeRead(CSMBusController* bus, uint8_t address, const uint8_t* sub, size_t subLength, uint8_t* byte) {
    const uint32_t before = bus->ErrorCountGet();
    if (bus->Read(address, sub, subLength, byte, 1, kSMBDefaultTimeout) == 0) return true;
    if (bus->ErrorCountGet() > before) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
    return false;
}

constexpr uint8_t kProbeAddresses[] = {0x12, 0x34, 0x58, 0x60};

}  // namespace

CNVStorageDevice::CNVStorageDevice(const char* name, CObject* parent, uint8_t address, CSMBusController* bus,
                                   uint32_t banks, uint32_t capacity)
    : CDeviceDriver(name, parent, address),
      mAddress(address),
      mBus(bus),
      mBank(0),
      mBanks(banks),
      mCapacity(capacity) {}

uint32_t CNVStorageDevice::SetBank(uint32_t bank) {
    if (bank >= mBanks) return 0;
    mBank = bank;
    return 1;
}

uint32_t CNVStorageDevice::Clip(uint32_t offset, uint32_t length) const {
    if (offset >= mCapacity) return 0;  // callers refuse the transfer
    return length > mCapacity - offset ? mCapacity - offset : length;
}

uint32_t CNVStorageDevice::Transfer(const sBusWindow& w, uint32_t offset, uint8_t* in, const uint8_t* out,
                                    uint32_t length) {
    if (length == 0) return 1;
    const uint64_t base = static_cast<uint64_t>(mBank) * w.bankBytes;
    if ((!in && !out) || !mBus || w.chunk == 0 || base + offset >= mCapacity) return 0;
    const uint32_t start = static_cast<uint32_t>(base) + offset;
    length = Clip(start, length);
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = length - done < w.chunk ? length - done : w.chunk;
        const uint32_t at = start + done;
        const uint8_t hi = static_cast<uint8_t>(at >> 8), lo = static_cast<uint8_t>(at);
        const uint8_t address[2] = {w.msbFirst ? hi : lo, w.msbFirst ? lo : hi};
        const uint32_t status = in ? mBus->Read(w.device, address, 2, in + done, n, kSMBDefaultTimeout)
                                   : mBus->Write(w.device, address, 2, out + done, n, kSMBDefaultTimeout);
        if (status != 0) return 0;
        done += n;
    }
    return 1;
}

// ---- ON24LS128_256: one 32 KB bank, 16-bit word addresses

CNVStorageON24LS128_256::CNVStorageON24LS128_256(const char* name, CObject* parent, CSMBusController* bus)
    : CNVStorageDevice(name, parent, kAddress, bus, 1, kCapacity) {}

CNVStorageDevice* CNVStorageON24LS128_256::IsAttached(CSMBusController* bus, const char* name, CObject* parent) {
    if (!bus) return nullptr;
    const uint8_t word[2] = {0, 0};
    uint8_t byte = 0;
    if (!ProbeRead(bus, kAddress, word, 2, &byte)) return nullptr;
    return new CNVStorageON24LS128_256(name, parent, bus);
}

uint32_t CNVStorageON24LS128_256::Read(uint32_t offset, uint8_t* data, uint32_t length) {
    if (length && !data) return 0;
    return Transfer({mAddress, kTransaction, true, kCapacity}, offset, data, nullptr, length);
}

// Writes send the word address as reads do (most significant byte first):
// the one byte order the chip decodes.
uint32_t CNVStorageON24LS128_256::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
    if (length && !data) return 0;
    return Transfer({mAddress, kTransaction, true, kCapacity}, offset, nullptr, data, length);
}

// ---- NCP6904C: identification at the probed address, data through an
// indirect window at 0x10

CNVStorageNCP6904C::CNVStorageNCP6904C(const char* name, CObject* parent, uint8_t address, CSMBusController* bus)
    : CNVStorageDevice(name, parent, address, bus, 4, 4 * kBankBytes) {}

CNVStorageDevice* CNVStorageNCP6904C::IsAttached(CSMBusController* bus, const char* name, CObject* parent) {
    if (!bus) return nullptr;
    static constexpr uint8_t kAddresses[] = {0x12, 0x34, 0x58, 0x60, 0x10};
    const uint8_t reg = 0;
    for (uint8_t address : kAddresses) {
        uint8_t id = 0;
        if (!ProbeRead(bus, address, &reg, 1, &id)) continue;
        CLogger::Print("%d, %s NVStorage discovery chip_id = 0x%x\n", address, name ? name : "", id);
        if (id != 3 && id != 4) return nullptr;
        return new CNVStorageNCP6904C(name, parent, address, bus);
    }
    return nullptr;
}

bool CNVStorageNCP6904C::SetRegister(uint8_t reg, uint8_t value) {
    return mBus->Write(kDataAddress, &reg, 1, &value, 1, kSMBDefaultTimeout) == 0;
}

uint32_t CNVStorageNCP6904C::Read(uint32_t offset, uint8_t* data, uint32_t length) {
    if (length == 0) return 1;
    if (!data || !mBus) return 0;
    if (offset >= kBankBytes) return 0;
    if (length > kBankBytes - offset) length = kBankBytes - offset;
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = length - done < kChunk ? length - done : kChunk;
        const uint32_t at = offset + done;
        if (!SetRegister(kRegOffsetLow, static_cast<uint8_t>(at)) ||
            !SetRegister(kRegOffsetHigh, static_cast<uint8_t>((at >> 8) & 3)))
            return 0;
        for (uint32_t word = 0; word + 4 <= chunk; word += 4) {
            if (!SetRegister(kRegStep, 0x0A)) return 0;
            ISP_delay(nullptr, kStepMs);
            const uint8_t reg = kRegData;
            if (mBus->Read(kDataAddress, &reg, 1, data + done + word, 4, kSMBDefaultTimeout) != 0) return 0;
        }
        done += chunk;
    }
    return 1;
}

uint32_t CNVStorageNCP6904C::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
    if (length && !data) return 0;
    return Transfer({kDataAddress, kWriteChunk, false, kBankBytes}, offset, nullptr, data, length);
}

// ---- SN657095 storage: four 1024-byte banks, 16-bit addresses LSB first

CNVStorageSN657095::CNVStorageSN657095(const char* name, CObject* parent, uint8_t address, CSMBusController* bus)
    : CNVStorageDevice(name, parent, address, bus, 4, 4 * kBankBytes) {}

CNVStorageDevice* CNVStorageSN657095::IsAttached(CSMBusController* bus, const char* name, CObject* parent) {
    if (!bus) return nullptr;
    const uint8_t address0[2] = {0, 0};
    for (uint8_t address : kProbeAddresses) {
        uint8_t byte = 0;
        if (!ProbeRead(bus, address, address0, 2, &byte)) continue;
        uint8_t companion = 0;
        if (!CPowerSupplySN657095::IsPresent(bus, &companion)) return nullptr;
        return new CNVStorageSN657095(name, parent, address, bus);
    }
    return nullptr;
}

// Addresses run on from the current bank's start to the chip's end.
uint32_t CNVStorageSN657095::Read(uint32_t offset, uint8_t* data, uint32_t length) {
    if (length && !data) return 0;
    return Transfer({mAddress, kChunk, false, kBankBytes}, offset, data, nullptr, length);
}

uint32_t CNVStorageSN657095::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
    if (length && !data) return 0;
    return Transfer({mAddress, kChunk, false, kBankBytes}, offset, nullptr, data, length);
}

// ---- probe table and formats

const NVStorageProbeFn _nvStorageArray[] = {CNVStorageON24LS128_256::IsAttached, CNVStorageNCP6904C::IsAttached,
                                            CNVStorageSN657095::IsAttached, nullptr};

CNVStorageDevice* NVStorageDiscover(CSMBusController* bus, const char* name, CObject* parent, uint32_t* index,
                                    int avoid) {
    constexpr uint32_t kProbes = sizeof _nvStorageArray / sizeof _nvStorageArray[0] - 1;
    const uint32_t first = index && *index < kProbes ? *index : 0;
    for (uint32_t k = 0; k < kProbes; ++k) {
        const uint32_t i = (first + k) % kProbes;
        CNVStorageDevice* chip = _nvStorageArray[i](bus, name, parent);
        if (!chip) continue;
        if (chip->Address() == avoid || chip->DataAddress() == avoid) {
            delete chip;
            continue;
        }
        if (index) *index = i;
        return chip;
    }
    return nullptr;
}

const char* NVStorageChipKind(uint32_t index) {
    static constexpr const char* kNames[] = {"CNVStorageON24LS128_256", "CNVStorageNCP6904C", "CNVStorageSN657095"};
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "unknown chip";
}

uint32_t DetermineNVMFormat(const uint8_t* data, uint32_t length) {
    if (!data) return 0xFF;
    const uint8_t b = data[0];
    if (length == 0) return b == 0x00 || b == 0xFF ? 0 : 0xFF;
    static constexpr uint32_t kCandidates[] = {0, 1, 2, 3, 4, 5, 6, 7, 15};
    for (uint32_t c : kCandidates) {
        if (c == 0 && (b == 0x00 || b == 0xFF)) return 0;
        if (c == 5 || c == 6 || c == 0) continue;
        if (b == c) return c;
    }
    return 0xFF;
}

// ---- a module's sections

namespace {

struct sSectionPlace {
    uint32_t offset, length;
};
struct sFormatLayout {
    uint32_t format, stride;
    sSectionPlace serial, color, lsc, dpc;  // length 0: the format has none
    uint32_t window;                        // the light sensor's block, 0 none
};
constexpr sFormatLayout kLayouts[] = {
    {1, 1024, {0, 30}, {31, 18}, {49, 477}, {558, 465}, 32}, {2, 1024, {0, 30}, {31, 18}, {49, 477}, {558, 465}, 32},
    {3, 1024, {0, 30}, {31, 18}, {49, 477}, {558, 465}, 32}, {4, 1024, {0, 30}, {31, 18}, {49, 477}, {654, 369}, 128},
    {15, 1024, {0, 30}, {31, 18}, {0, 0}, {0, 0}, 0},        {7, 30, {0, 30}, {0, 0}, {0, 0}, {0, 0}, 0},
};
constexpr uint32_t kBanks = 4, kHeadBytes = 64, kLargestStride = 1024;

const sFormatLayout* LayoutOf(uint32_t format) {
    for (const auto& l : kLayouts)
        if (l.format == format) return &l;
    return nullptr;
}

// Feeds one bank's copy to a section not yet valid; true once it is.
bool Feed(CNVStorageSectionBanks* s, bool* valid, uint32_t bank, const uint8_t* data, const sSectionPlace& at) {
    if (!s || *valid) return true;
    s->SetBank(bank);
    s->Write(0, data + at.offset, at.length);
    *valid = s->ValidateOwn() != 0;
    return *valid;
}

}  // namespace

CNVStorageWindow::CNVStorageWindow(const char* name, CObject* parent, CNVStorageDevice* chip, uint32_t size)
    : CDeviceDriver(name, parent, uint64_t{kDeviceId}), mChip(chip), mSize(size) {}

bool CNVStorageWindow::Inside(int32_t offset, uint32_t length) const {
    return mChip && offset >= 0 && uint64_t{static_cast<uint32_t>(offset)} + length <= mSize;
}

uint32_t CNVStorageWindow::Read(int32_t offset, uint8_t* data, uint32_t length) {
    if (!data || !Inside(offset, length)) return 0;
    return mChip->Read(kChipOffset + static_cast<uint32_t>(offset), data, length);
}

uint32_t CNVStorageWindow::Write(int32_t offset, const uint8_t* data, uint32_t length) {
    if (!data || !Inside(offset, length)) return 0;
    return mChip->Write(kChipOffset + static_cast<uint32_t>(offset), data, length);
}

void sNVStorageModule::Clear() {
    delete window;
    window = nullptr;
    delete serial;
    delete color;
    delete lsc;
    delete dpc;
    serial = nullptr;
    color = nullptr;
    lsc = nullptr;
    dpc = nullptr;
    format = 0xFF;
}

bool sNVStorageModule::Load(CNVStorageDevice* chip, CObject* parent, const char* prefix) {
    Clear();
    if (!chip) return false;
    uint8_t head[kHeadBytes] = {};
    if (!chip->Read(0, head, sizeof head)) return false;
    format = DetermineNVMFormat(head, sizeof head);
    const sFormatLayout* layout = LayoutOf(format);
    if (!layout) return false;
    char n[kObjectNameBytes];
    auto named = [&](const char* kind) {
        snprintf(n, sizeof n, "%s%s", prefix ? prefix : "NV", kind);
        return n;
    };
    if (layout->serial.length) serial = new CNVStorageSerialNumberSection(named("SerialNumber"), parent);
    if (layout->color.length) color = new CNVStorageColorCalSection(named("ColorCal"), parent);
    if (layout->lsc.length) lsc = new CNVStorageLscCal(named("LscCal"), parent);
    if (layout->dpc.length) dpc = new CNVStorageDpc(named("Dpc"), parent);
    if (layout->window) window = new CNVStorageWindow(named("DispAlsCal"), parent, chip, layout->window);
    if (serial) serial->Init(layout->serial.length);
    if (color) color->Init(layout->color.length);
    if (lsc) lsc->Init(layout->lsc.length);
    if (dpc) dpc->Init(layout->dpc.length);
    bool ok[4] = {false, false, false, false};
    uint8_t* bank = new uint8_t[kLargestStride];
    if (!bank) return false;
    bool any = false;
    for (uint32_t b = 0; b < kBanks; ++b) {
        memset(bank, 0, kLargestStride);
        if (!chip->Read(b * layout->stride, bank, layout->stride)) break;
        any = true;
        bool all = Feed(serial, &ok[0], b, bank, layout->serial);
        // Every format waits for its colour section: format 7, which has
        // none, reads all four banks.
        all = color && Feed(color, &ok[1], b, bank, layout->color) && all;
        all = Feed(lsc, &ok[2], b, bank, layout->lsc) && all;
        all = Feed(dpc, &ok[3], b, bank, layout->dpc) && all;
        if (all) break;
    }
    delete[] bank;
    return any;
}

uint8_t sNVStorageModule::ModuleConfig() const {
    if (!serial || !serial->Validate()) return 0;
    stModuleConfig config{};
    return serial->GetModuleConfig(&config) ? config.bytes[0] : 0;
}

void sNVStorageModule::Print(const char* chip) const {
    CLogger::Print("NVStorage: %s, format %u\n", chip ? chip : "no chip", static_cast<unsigned>(format));
    if (serial) {
        CNVStorageSerialNumberSection& s = *serial;
        const int valid = s.ValidateOwn();
        const char* text = s.GetSerialNumString();
        stDate date{};
        const int dated = s.GetDate(&date);
        CLogger::Print("NVStorage: serial number valid %d bank %u module id %d serial %s date %u-%u-%u\n", valid,
                       static_cast<unsigned>(s.GetBank()), static_cast<int>(s.GetModuleID()), text ? text : "(none)",
                       dated ? date.year : 0u, dated ? date.month : 0u, dated ? date.day : 0u);
    }
    if (color) {
        CNVStorageColorCalSection& c = *color;
        CLogger::Print("NVStorage: colour valid %d bank %u mode %d R/G A %d B/G A %d R/G D50 %d B/G D50 %d LED 0x%x\n",
                       c.ValidateOwn(), static_cast<unsigned>(c.GetBank()), static_cast<int>(c.GetMode()),
                       static_cast<int>(c.GetRgA()), static_cast<int>(c.GetBgA()), static_cast<int>(c.GetRgD50()),
                       static_cast<int>(c.GetBgD50()), static_cast<unsigned>(c.GetIndicatorLEDCorrectionFactor()));
    }
    if (lsc) {
        const uint8_t* gr = lsc->GetGreenRed();
        CLogger::Print("NVStorage: lens shading valid %d bank %u present %d first node %u\n", lsc->ValidateOwn(),
                       static_cast<unsigned>(lsc->GetBank()), lsc->Present() ? 1 : 0, gr ? gr[0] : 0u);
    }
    if (dpc) {
        CLogger::Print("NVStorage: defect pixels valid %d bank %u layout %u count %d\n", dpc->ValidateOwn(),
                       static_cast<unsigned>(dpc->GetBank()), static_cast<unsigned>(dpc->Layout()),
                       static_cast<int>(dpc->GetCount(4, 0xFFFF)));
    }
}

// ---- DEBUG probe

namespace {

class CNVStorageProbe : public CObject {
public:
    using CObject::CObject;
    // a: the SMBus the module sits on; answers 0 when a chip answered.
    unsigned long long SpecialFn(unsigned long long bus, unsigned long long, unsigned long long,
                                 unsigned long long) override {
        CSMBusController* smb = bus < 64 ? BoardSmbController(static_cast<uint32_t>(bus)) : nullptr;
        if (!smb) {
            CLogger::Print("NVStorage: no bus %llu\n", bus);
            return 1;
        }
        uint32_t index = 0;
        CNVStorageDevice* chip = NVStorageDiscover(smb, "NVStorage", this, &index);
        if (!chip) {
            CLogger::Print("NVStorage: no storage chip on bus %llu\n", bus);
            return 1;
        }
        sNVStorageModule module;
        module.Load(chip, this);
        module.Print(NVStorageChipKind(index));
        delete chip;
        return 0;
    }
};

}  // namespace

CObject* NVStorageProbeCreate(CObject* parent) { return new CNVStorageProbe("NVStorageProbe", parent); }
