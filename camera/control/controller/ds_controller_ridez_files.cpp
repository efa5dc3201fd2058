// The host's data files, by type: each goes on to the filter or driver that
// owns its content; the controller keeps only the channel's data-file
// word. Types without an owner are refused.
// The persistent AF-assist record and the diagnosis print.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/algorithms/neural_vision/DCN/fd_dcn_proc.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"

namespace {

constexpr uint32_t kSensorBootSequence = 5, kDataFileWord = 18, kProjectorSerial = 6, kProjectorParams = 7,
                   kProjectorScript = 17, kDepthCalibration = 255;

struct sTypeRange {
    uint32_t first, last;
};

bool inRange(const sTypeRange& r, uint32_t t) { return t >= r.first && t <= r.last; }

// Nothing is done with these: 0.
constexpr sTypeRange kIgnored = {1, 4};
constexpr sTypeRange kRefused = {8, 15};
// The lens test script: 16 loads it anew, 512-544 append to it.
constexpr uint32_t kLensScript = 16;
constexpr sTypeRange kLensScriptAppend = {512, 544};
// The structured-light references and spot database, to the depth filter.
constexpr uint32_t kSpotDatabase = 19;
constexpr sTypeRange kDepthReferences = {256, 511};
// Factory and system-configuration calibration blocks, to the block manager.
constexpr sTypeRange kFdrBlocks = {768, 1023}, kSysCfgBlocks = {1024, 1279};

// A calibration block: whole inside the shared region, wired while the
// manager copies it.
int calibrationBlock(const char* name, const sCIspCmdChDataFileLoad* f) {
    if (!f->address || !f->size) {
        CLogger::Print("[%s] Invalid data file param [%d %d] %x\n", name, static_cast<int>(f->type),
                       static_cast<int>(f->size), f->address);
        return -1;
    }
    if (!CSystemConfigurator::InHostShared(f->address, f->size)) {
        CLogger::Print("[%s] CH = 0x%x calibration block at %#x (%u bytes) is not in shared memory\n", name, f->channel,
                       f->address, f->size);
        return -1;
    }
    CFDRSysCfgManager* m = CFDRSysCfgManager::Instance();
    if (!m) return -1;
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(f->address));
    if (CMMU::instance && CMMU::instance->WireShared(at, f->size, 0, 0, false) != 0) return -1;
    const uint32_t target = f->type - kSysCfgBlocks.first <= 2 ? f->type - kSysCfgBlocks.first : 0x7FFFFFFF;
    const int32_t r =
        inRange(kFdrBlocks, f->type) ? m->AddFdrDataBlock(at, f->size) : m->AddSysCfgDataBlock(at, f->size, target);
    if (CMMU::instance) CMMU::instance->UnwireShared(at, f->size, 0, 0);
    if (r != 0)
        CLogger::Print(inRange(kFdrBlocks, f->type) ? "[%s] Failed to add FDRSysCfg block [%d %d] %x\n"
                                                    : "[%s] Failed to add SysCfg block [%d %d] %x\n",
                       name, static_cast<int>(f->type), static_cast<int>(f->size), f->address);
    return r;
}

const uint8_t* dataOf(const sCIspCmdChDataFileLoad* f) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(f->address));
}

template <typename T>
T at(const uint8_t* d, uint32_t offset) {
    T v;
    memcpy(&v, d + offset, sizeof v);
    return v;
}

// Every read lies inside the file: a file shorter than what a type reads
// is refused with a line.
bool holds(const char* name, const sCIspCmdChDataFileLoad* f, uint64_t bytes) {
    if (f->address && f->size >= bytes) return true;
    CLogger::Print("[%s] CH = 0x%x data file type %u: %u bytes, %llu read\n", name, f->channel, f->type, f->size,
                   static_cast<unsigned long long>(bytes));
    return false;
}

}  // namespace

// The serial number after the file's first word, then that word as the
// calibrated current (entry 2); a refused serial number sets no current.
int CDSControllerRidez::ProjectorSerialFile(sDSCChannelInfo* r, const sCIspCmdChDataFileLoad* f) {
    constexpr uint32_t kSerialBytes = 18;
    if (!r->hIC || !holds(Name(), f, 2 + kSerialBytes)) return -1;
    const uint8_t* d = dataOf(f);
    int res = r->hIC->ProjectorSerialNumSet(r->channel, 0, d + 2, kSerialBytes) == 0 ? 0 : -1;
    Print("[%s] CH = 0x%x DataFile Diriz SN %u %s\n", Name(), f->channel, kSerialBytes, res ? "--- FAILED!!!" : "");
    if (res) return res;
    uint32_t current[5] = {};
    current[2] = at<uint16_t>(d, 0);
    res = r->hIC->ProjectorCalCurrentSet(f->channel, current) == 0 ? 0 : -1;
    Print("[%s] CH = 0x%x DataFile Calibrated Current[2] %u %s\n", Name(), f->channel, current[2],
          res ? "--- FAILED!!!" : "");
    return res;
}

// The parameters' count at 60 and the parameters from 64, inside the file.
int CDSControllerRidez::ProjectorParamsFile(sDSCChannelInfo* r, const sCIspCmdChDataFileLoad* f) {
    constexpr uint32_t kCountAt = 60, kParamsAt = 64;
    if (!r->hIC || !holds(Name(), f, kParamsAt)) return -1;
    const uint8_t* d = dataOf(f);
    const uint32_t n = at<uint32_t>(d, kCountAt);
    if (!holds(Name(), f, uint64_t{kParamsAt} + n)) return -1;
    const int res = r->hIC->RivaraParamsSet(f->channel, const_cast<uint8_t*>(d + kParamsAt), n) == 0 ? 0 : -1;
    Print("[%s] CH = 0x%x DataFile Calibrated Params %s\n", Name(), f->channel, res ? "--- FAILED!!!" : "");
    return res;
}

// Channel 2's camera calibration comes from the file whatever channel it
// names (its lens block at 4288, two words at 8544); the depth filter
// takes the whole record as its calibration.
int CDSControllerRidez::DepthCalibrationFile(const sCIspCmdChDataFileLoad* f) {
    constexpr uint32_t kLensAt = 4288, kLensBytes = 32, kWordsAt = 8544, kFront = 2, kCalibrationRecord = 40;
    sDSCChannelInfo* front = Channel(kFront);
    if (front && front->hIC && holds(Name(), f, kWordsAt + 4)) {
        const uint8_t* d = dataOf(f);
        // The capture side takes a 40-byte record: the last two bytes stay zero.
        alignas(8) uint8_t record[kCalibrationRecord] = {};
        memcpy(record, d + kLensAt, kLensBytes);
        const uint16_t words[3] = {at<uint16_t>(d, kWordsAt), at<uint16_t>(d, kWordsAt + 2), 1};
        memcpy(record + kLensBytes, words, sizeof words);
        front->hIC->CameraCalibrationDataSet(kFront, reinterpret_cast<sCameraCalibrationData*>(record));
    }
    CPDEProc* pde = DepthProc();
    return pde ? pde->ZuririSetCalib(f) : -1;
}

// The lens controller's AF-assist record: type 0 alone; the data lies in
// the message from byte 42, at most 4096 bytes of it.
int CDSControllerRidez::PersistFile(sDSCChannelInfo* r, uint8_t* m, uint32_t length, bool save) {
    constexpr uint32_t kDataAt = 42, kMaxData = 4096, kSaveRoom = 4088;
    uint32_t type, size;
    memcpy(&type, m + 12, 4);
    memcpy(&size, m + 36, 4);
    uint32_t word;
    memcpy(&word, m + 8, 4);
    Print(save ? "[%s] CH = 0x%x  Persist File Save[%d %d] max size %lu\n"
               : "[%s] CH = 0x%x  Persist File Load [%d %d] max size %lu\n",
          Name(), word, static_cast<int>(type), static_cast<int>(size), static_cast<unsigned long>(kMaxData));
    if (type != 0) {
        CLogger::Print("%s: %s: Unsupported\n", Name(), save ? "SavePersistFile" : "LoadPersistFile");
        return -1;
    }
    const uint32_t room = length > kDataAt ? length - kDataAt : 0;
    if (!save && (size > kMaxData || size > room)) {
        CLogger::Print("[%s] CH = 0x%x  Persist File Load of %u bytes refused (at most %u, %u in the message)\n",
                       Name(), word, size, kMaxData, room);
        return -1;
    }
    CLensController* lens = LensController();
    if (!lens) return 0;
    if (save) {
        uint32_t got = 0;
        uint16_t crc = 0;
        uint64_t recordTime = 0;
        uint8_t flags = 0;
        const int res = lens->AfAssistPFLCalibrationGet(r->channel, m + kDataAt, room < kSaveRoom ? room : kSaveRoom,
                                                        &got, &crc, &recordTime, &flags);
        memcpy(m + 36, &got, 4);
        memcpy(m + 40, &crc, 2);
        memcpy(m + 20, &recordTime, 8);
        m[16] = flags;
        return res;
    }
    uint16_t crc;
    uint64_t recordTime, now;
    memcpy(&crc, m + 40, 2);
    memcpy(&recordTime, m + 20, 8);
    memcpy(&now, m + 28, 8);
    return lens->AfAssistPFLCalibrationSet(r->channel, m + kDataAt, size, crc, recordTime, now);
}

// Mode 2 prints the channel's exposure filter and the face network where
// the flow has one; any other mode nothing.
int CDSControllerRidez::PerformDiagnosis(sDSCChannelInfo* r, uint32_t mode, uint32_t) {
    constexpr uint32_t kPrintFilters = 2;
    if (!r || mode != kPrintFilters) return -1;
    if (auto* ae = static_cast<CAEBase*>(r->hAE)) ae->Info(&CLogger::Log);
    if (CFDDcnProcRidez* fd = Flow() ? Flow()->FaceNetworkGet() : nullptr) fd->Info();
    return 0;
}

int CDSControllerRidez::ProcessDataFile(sDSCChannelInfo* r, const sCIspCmdChDataFileLoad* f) {
    if (!r || !f) return -1;
    Print("[%s] CH = 0x%x  Data File Load [%d %d] %x\n", Name(), f->channel, static_cast<int>(f->type),
          static_cast<int>(f->size), f->address);
    const uint32_t t = f->type;
    if (inRange(kIgnored, t)) return 0;
    if (t == kSensorBootSequence)
        return r->hIC ? static_cast<int>(r->hIC->SensorSecureBootSequenceSet(r->channel, f->size, f->address)) : -1;
    if (t == kDataFileWord) {
        if (sDSCChannelInfoRilo* x = RiloChannel(r->channel)) x->dataFileWord = uint64_t{f->size} << 32 | f->address;
        return 0;
    }
    if (inRange(kRefused, t)) return -1;
    if (t == kProjectorSerial) return ProjectorSerialFile(r, f);
    if (t == kProjectorParams) return ProjectorParamsFile(r, f);
    if (t == kProjectorScript)
        return r->hIC && r->hIC->ProjectorScriptSet(r->channel, f->size, f->address) == 0 ? 0 : -1;
    if (t == kDepthCalibration) return DepthCalibrationFile(f);
    if (t == kLensScript || inRange(kLensScriptAppend, t)) {
        CLensController* lens = LensController();
        return lens ? lens->AfTestScriptSet(f->channel, f->size, f->address, t != kLensScript) : 0;
    }
    if (t == kSpotDatabase || inRange(kDepthReferences, t)) {
        CPDEProc* pde = DepthProc();
        if (!pde) return -1;
        return t == kSpotDatabase ? pde->ZuririSetSpotDB(f) : pde->ZuririSetRef(f);
    }
    if (inRange(kFdrBlocks, t) || inRange(kSysCfgBlocks, t)) return calibrationBlock(Name(), f);
    return -1;
}
