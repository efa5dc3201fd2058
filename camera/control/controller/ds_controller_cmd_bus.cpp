// Channel commands that reach the channel's devices: the control-bus read
// and write of a channel's sensor, focus or strobe device, the sensor
// interface's pixel format, the calibration blobs and system keys, the
// module storage read and replay. Every length or count the host gives is
// held to the message it came in.
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/log/logger.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/pools/dynamic_pool.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint32_t kDevices = 4, kMaxBus = 15, kMaxWordBytes = 4, kBusTimeout = 0x7FFFFFFF;
constexpr uint32_t kNoRead = 0xFFFFFFFFu;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// The word's top `bytes` bytes, most significant first.
void wordBytes(uint32_t value, uint32_t bytes, uint8_t out[4]) {
    const uint32_t shifted = bytes ? static_cast<uint32_t>(static_cast<uint64_t>(value) << (32 - 8 * bytes)) : 0;
    const uint32_t be = swap32(shifted);
    memcpy(out, &be, 4);
}

// The bus of device `index` of the channel's connectivity row and its
// controller; -1 with the line the host sees otherwise.
int busOf(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, int32_t* bus, CSMBusController** smb) {
    const uint32_t device = c.U32(32);
    if (device >= kDevices) {
        CLogger::Print("invalid device: [0, %d] or ch: [0, %lu]\n", static_cast<int>(kDevices - 1),
                       static_cast<unsigned long>(s.ChannelCount() - 1));
        return -1;
    }
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* link = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(r.channel)) : nullptr;
    const int32_t buses[kDevices] = {link ? link->sensorBus : -1, link ? link->focusBus : -1,
                                     link ? link->strobeABus : -1, link ? link->strobeBBus : -1};
    *bus = buses[device];
    if (*bus < 0 || *bus > static_cast<int32_t>(kMaxBus)) {
        CLogger::Print("invalid I2C: [0, %d]\n", static_cast<int>(kMaxBus));
        return -1;
    }
    *smb = sc ? sc->SMBInstanceGet(static_cast<uint32_t>(*bus)) : nullptr;
    if (!*smb) {
        CLogger::Print("SMB controller %zu does not exisit!\n", static_cast<size_t>(*bus));
        return -1;
    }
    return 0;
}

// The sub-address and the data travel in one 32-bit word each.
bool lengthsFit(CDSControllerBase& s, sDSCCmd& c) {
    const uint32_t sub = c.U32(20), data = c.U32(28);
    if (sub <= kMaxWordBytes && data <= kMaxWordBytes) return true;
    CLogger::Print("[%s] I2C sub-address length %u or data length %u past %u bytes\n", s.Name(), sub, data,
                   kMaxWordBytes);
    return false;
}

}  // namespace

int R::I2CRead(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    c.Put<uint32_t>(24, kNoRead);
    int32_t bus = -1;
    CSMBusController* smb = nullptr;
    if (busOf(s, r, c, &bus, &smb) != 0 || !lengthsFit(s, c)) return -1;
    const uint32_t address = c.U32(12), sub = c.U32(16), subLength = c.U32(20), dataLength = c.U32(28);
    uint8_t subBytes[4], data[4] = {};
    wordBytes(sub, subLength, subBytes);
    const uint32_t rc = smb->Read(static_cast<uint16_t>(address), subBytes, subLength, data, dataLength, kBusTimeout);
    uint32_t word;
    memcpy(&word, data, 4);
    const uint32_t value = rc == 0 ? swap32(word) : kNoRead;
    c.Put<uint32_t>(24, value);
    s.Print("[%s] I2C BUS = 0x%x I2C read %s addr %#x subAddr %#x subAddrLen %u dataLen %u data 0x%08x\n", s.Name(),
            static_cast<unsigned>(bus), rc == 0 ? "PASS" : "FAIL", address, sub, subLength, dataLength, value);
    return rc == 0 ? 0 : -1;
}

int R::I2CWrite(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int32_t bus = -1;
    CSMBusController* smb = nullptr;
    if (busOf(s, r, c, &bus, &smb) != 0 || !lengthsFit(s, c)) return -1;
    const uint32_t address = c.U32(12), sub = c.U32(16), subLength = c.U32(20), value = c.U32(24),
                   dataLength = c.U32(28);
    s.Print("[%s] I2C BUS = 0x%x I2C write addr %#x subAddr %#x subAddrLen %u data %#x dataLen %u\n", s.Name(),
            static_cast<unsigned>(bus), address, sub, subLength, value, dataLength);
    uint8_t subBytes[4], data[4];
    wordBytes(sub, subLength, subBytes);
    wordBytes(value, dataLength, data);
    bool allowed = false;
    const bool checked = r.hIC && r.hIC->DevAccessAllowed(c.Word(), c.U32(32), address, &allowed) == 0;
    if (!checked || !allowed) {
        CLogger::Print("I2C access to (%lu %02x) %s\n", static_cast<unsigned long>(bus), address,
                       checked ? "not allowed" : "check failed");
        return -1;
    }
    return static_cast<int>(
        smb->Write(static_cast<uint16_t>(address), subBytes, subLength, data, dataLength, kBusTimeout));
}

// ---- the sensor interface's pixel format

int R::SifPixelFormatSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kReplay = 2, kCompandingBytes = 20, kRaw14 = 3, kRaw16 = 15;
    if (!r.hIC) return -1;
    if (r.inputMode == kReplay && (CSystemConfigurator::BootArgGet(16) & 4)) {
        uint32_t format = 0, pack = 0, compand = 0;
        bool compress = false;
        r.hIC->ReplayPixelFormatGet(r.channel, &format, &pack, &compress, &compand);
        CLogger::Print("Reply with SIFDMA disable\n");
        CLogger::Print(
            "Forcing this format:  Fmt %d (was %d) packType %d (was %d) DmaCompress %d (was %d) Companding "
            "%d (was %d)\n",
            static_cast<int>(format), c.U8(12), static_cast<int>(pack), c.U8(13), compress ? 1 : 0, c.U8(14),
            compand ? 1 : 0, c.U8(15));
        c.Put<uint8_t>(12, static_cast<uint8_t>(format));
        c.Put<uint8_t>(13, static_cast<uint8_t>(pack));
        c.Put<uint8_t>(14, compress ? 1 : 0);
        c.Put<uint8_t>(15, compand ? 1 : 0);
    }
    const uint8_t format = c.U8(12), pack = c.U8(13);
    const uint8_t d = r.compressionOverride == 255 ? c.U8(14) : r.compressionOverride;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* link = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(r.channel)) : nullptr;
    const int32_t word4 = link ? link->sif : -1;
    const bool compress = d && word4 != 2 && word4 != 3 && !(ChipIDGet() == 12 && ChipRevGet() == 0);
    bool companding = false;
    if (!c.Has(kCompandingBytes)) {
        c.Put<uint8_t>(15, 0);
    } else if (c.U8(15)) {
        companding = format != kRaw14 && format != kRaw16;
        if (!companding) CLogger::Print("No companding for RAW14 or RAW16 format\n");
    }
    const int res = result(r.hIC->SensorInterfaceConfig(r.channel, format, pack, compress, companding));
    r.rawFormat = format;
    r.rawPackType = pack;
    r.compression = compress;
    r.companding = companding;
    s.Print("[%s] CH = 0x%x   Sif Pixel Format%x, type %x DmaCompress %d Companding %d %s\n", s.Name(), c.Word(),
            format, pack, compress ? 1 : 0, companding ? 1 : 0, Failed(res));
    return res;
}

// ---- calibration data, keys and module storage

namespace {

// `size` bytes of data at `at`, all inside the request (a set's data) or
// the message (a get's answer).
bool dataFits(CDSControllerBase& s, sDSCCmd& c, uint32_t at, uint32_t size, bool answer = false) {
    const uint32_t bound = answer ? c.extent : c.length;
    if (static_cast<uint64_t>(at) + size <= bound) return true;
    CLogger::Print("[%s] CMD = %#04x: %u data bytes past the %u-byte message\n", s.Name(), c.Id(), size, bound);
    return false;
}

}  // namespace

int R::AlignmentCalSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t size = c.U32(12);
    if (!dataFits(s, c, 16, size) || !r.hIC) return -1;
    return result(r.hIC->CameraAlignmentCalSet(r.channel, c.m + 16, size));
}

int R::DeviceNvmGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t device = c.U32(12), length = c.U32(16);
    if (device != 0 && device != 4 && device != 10 && device != 11 && device != 12) {
        CLogger::Print("[%s] CMD = %#04x: UNKNOWN COMMAND\n", s.Name(), c.Id());
        return -1;
    }
    if (!dataFits(s, c, 24, length, true) || !r.hIC) return -1;
    uint32_t size = length;  // the memory from its start: the facade takes an offset, then the length in and out
    const int res = result(r.hIC->DeviceNVMGet(r.channel, device, c.m + 24, 0, &size));
    c.Put<uint32_t>(20, size < length ? size : length);
    return res;
}

namespace {

// Type 0: the projector's calibrated current, whose bytes sum to 0.
int projectorCurrentKey(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t size) {
    constexpr uint32_t kDataAt = 20, kCheckByteAt = 35, kVersion = 0x200, kRecordWords = 5;
    uint32_t sum = c.Has(kCheckByteAt + 1) ? c.U8(kCheckByteAt) : 0;
    for (uint32_t i = 0; i + 1 < size; ++i) sum += c.U8(kDataAt + i);
    if (size == 0 || !c.Has(kCheckByteAt + 1) || (sum & 0xFF) != 0 || c.U16(20) != kVersion) {
        CLogger::Print("SysCfgKey corrupted. %x %x %x\n", size, sum & 0xFF, c.U16(20));
        return -1;
    }
    uint32_t record[kRecordWords] = {};
    record[2] = c.U16(22);
    const int res = r.hIC ? result(r.hIC->ProjectorCalCurrentSet(c.Word(), record)) : -1;
    s.Print("[%s] CH = 0x%x   SysCfg Diriz Calibrated Current[2] %u %s\n", s.Name(), c.Word(), record[2],
            R::Failed(res));
    return res;
}

int linkTuningKey(const uint8_t* data, uint32_t size) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CLPDP* link = sc ? sc->LPDPInstanceGet() : nullptr;
    if (!link) return -1;
    uint32_t* values = new uint32_t[size ? size : 1];
    for (uint32_t i = 0; i < size; ++i) values[i] = data[i];
    const int res = result(link->ReceiverTuningSet(values, size));
    delete[] values;
    return res;
}

}  // namespace

int R::SysCfgKeySet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kDataAt = 20;
    const uint16_t type = c.U16(14);
    const uint32_t size = c.U32(16);
    CLogger::Print("Data Type %x, ch %d, size %d\n", type, static_cast<int>(c.Word()), static_cast<int>(size));
    if (!dataFits(s, c, kDataAt, size)) return -1;
    const uint8_t* data = c.m + kDataAt;
    CICBase* ic = r.hIC;
    switch (type) {
        case 0: return projectorCurrentKey(s, r, c, size);
        case 1: return ic ? result(ic->CameraAlignmentCalSet(r.channel, data, size)) : -1;
        case 3: return linkTuningKey(data, size);
        case 4: return ic ? result(ic->CameraOisVideoExtendedStroke(r.channel, c.U32(20) != 0)) : -1;
        case 5: {
            const int res = ic ? result(ic->ProjectorSerialNumSet(r.channel, 0, data, size)) : -1;
            s.Print("[%s] CH = 0x%x   SysCfg Diriz SN %u %s\n", s.Name(), c.Word(), size, Failed(res));
            return res;
        }
        case 6: return ic ? result(ic->LEDPerModuleCalibDataSet(r.channel, data, size)) : -1;
        case 2: {
            CLensController* lens = s.LensController();
            return lens ? lens->ApsReCalSet(r.channel, data, size) : -1;
        }
        default: CLogger::Print("[%s]: UNKNOWN SysCfgKey %d\n", s.Name(), type); return -1;
    }
}

// The focus rails are on while the lens controller recalibrates.
int R::ApsReCalSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t size = c.U32(12);
    if (!dataFits(s, c, 16, size)) return -1;
    CLensController* lens = s.LensController();
    CPowerSupply* power = CPowerSupply::instance;
    bool was0 = false, was2 = false;
    if (power) {
        power->TurnOnRailTemporarily(&was0, r.channel, ePowerRailSensor);
        power->TurnOnRailTemporarily(&was2, r.channel, static_cast<ePowerRail>(2));
    }
    const int res = lens ? lens->ApsReCalSet(r.channel, c.m + 16, size) : -1;
    if (power) {
        power->RestoreTemporaryRailState(was2, r.channel, static_cast<ePowerRail>(2));
        power->RestoreTemporaryRailState(was0, r.channel, ePowerRailSensor);
    }
    return res;
}

// ---- the serial link's equalisation

namespace {

CLPDP* linkOf() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    return sc ? sc->LPDPInstanceGet() : nullptr;
}

}  // namespace

int R::LinkEqualization(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd& c) {
    CLPDP* link = linkOf();
    if (!link) return -1;
    link->PHYAdaptiveEqualization(c.U16(12), c.U32(16), c.U32(20), c.U32(24), c.U32(28), c.U32(32), c.U32(44),
                                  c.U32(48), c.U16(40), c.U16(36));
    return 0;
}

// Eight arrays of 12 coefficients, at 12, 60, ... 348.
int R::LinkEqualizationGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kArrays = 8, kWords = 12, kFirstAt = 12;
    CLPDP* link = linkOf();
    if (!link) return -1;
    if (r.streaming) link->ReadAdaptationEqualizationCoefficients(r.channel, false);
    uint32_t a[kArrays][kWords] = {};
    link->GetAdaptiveEqualizationCoefficients(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    for (uint32_t i = 0; i < kArrays; ++i) c.PutBytes(kFirstAt + sizeof a[i] * i, a[i], sizeof a[i]);
    return 0;
}

// ---- replay

namespace {

constexpr uint32_t kNameBytes = 256, kName1At = 12, kName2At = 280, kName3At = 576;

// A name must end inside its field (the last field ends with the message).
const char* nameAt(const sDSCCmd& c, uint32_t at) {
    uint64_t end = static_cast<uint64_t>(at) + kNameBytes;
    if (end > c.length) end = c.length;
    const void* z = memchr(c.m + at, 0, static_cast<size_t>(end - at));
    return z ? reinterpret_cast<const char*>(c.m + at) : nullptr;
}

CBuffer* hostBuffer(CBufferPoolDynamicDummy* pool, uint64_t handle, uint32_t address, uint32_t size, uint32_t stride) {
    if (!pool || !address || !size || !CSystemConfigurator::InHostShared(address, size)) return nullptr;
    const void* a[1] = {reinterpret_cast<const void*>(static_cast<uintptr_t>(address))};
    const unsigned long sizes[1] = {size}, strides[1] = {stride};
    return pool->BufferLink(handle, 1, a, sizes, strides, nullptr);
}

}  // namespace

int R::Replay(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const char* name1 = nameAt(c, kName1At);
    const char* name2 = nameAt(c, kName2At);
    const char* name3 = nameAt(c, kName3At);
    if (!name1 || !name2 || !name3) {
        CLogger::Print("[%s] CH = 0x%x   Replay: a name runs past its field\n", s.Name(), c.Word());
        return -1;
    }
    s.mReplayDone = false;
    r.inputMode = 2;
    CBuffer* raw = nullptr;
    CBuffer* meta = nullptr;
    if (!name1[0]) {
        raw = hostBuffer(s.mDummyPool, c.U64(548), c.U32(536), c.U32(540), c.U32(544));
        meta = hostBuffer(s.mDummyPool, c.U64(564), c.U32(556), c.U32(560), 1);
        if (!raw || !meta) {
            CLogger::Print("[%s] CH = 0x%x   Replay without a file needs raw data and metadata in shared memory\n",
                           s.Name(), c.Word());
            if (raw) raw->Release(false, false);
            if (meta) meta->Release(false, false);
            return -1;
        }
    }
    if (!r.hIC) return -1;
    const uint32_t option = c.U32(276) == 2 ? 2 : c.U32(276) == 1 ? 1 : 0;
    // The motion capture posts nothing of the live sensors while the
    // replay's frames bring their own.
    CMotionCaptureBase* motion = CMotionCaptureBase::pInstance;
    if (motion) motion->MotionDataPostPause();
    const int res = result(
        r.hIC->Replay(r.channel, name1, c.U32(268), c.U32(272) != 0, c.U32(572), option, name2, raw, meta, name3));
    if (motion) motion->MotionDataPostUnpause();
    s.Print("[%s] CH = 0x%x   Replay [%s, %s, totFrCnt %d, loopback %d repeatCnt %d] %s\n", s.Name(), c.Word(), name1,
            name2, static_cast<int>(c.U32(268)), static_cast<int>(c.U32(272)), static_cast<int>(c.U32(572)),
            Failed(res));
    return res;
}
