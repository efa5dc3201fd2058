// The pipe's micro-CPUs. Each unit loads its program (the codec's image,
// or the second HEVC image of MbInput and MotionEst in a non-zero mode)
// into instruction memory at its first start and again when the codec or
// mode changes (MbInput, MotionEst) or a start forces it. The programs are
// opaque data the build carries; here they are placeholder images of the
// units' sizes.
#include "encoder/hardware/mcpu.h"

#include <string.h>

#include <initializer_list>

#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"

namespace {

// One unit's fixed data. The addresses are offsets in the encoder window, source is the interrupt
// line, and an image size of 0 means the unit has no program for that codec.
struct Unit {
    const char* name;
    const char* isrName;
    uint32_t imem, dmem, dmemSize, imemSize, control, irq, source;
    uint32_t avcBytes, hevcBytes, hevc2Bytes;
    bool avcOnly;
};
// Indexed directly by eOrvoMcpuUnit, so the rows must keep the order of the enum.
constexpr Unit kUnits[MCPU_UNITS] = {
    {"MCPU_MbInput", "MbInputISRManager", 0x1400000, 0x1408000, 0x4000, 0x3000, 0x1410008, 0x1168008, 4, 5048, 7508,
     5336, false},
    {"MCPU_IntraEst", "IntraEstISRManager", 0x1440000, 0x1448000, 0x1000, 0x1000, 0x1450008, 0x1242008, 5, 990, 0, 0,
     true},
    {"MCPU_MotionEst", "MotionEstISRManager", 0x1420000, 0x1428000, 0x3000, 0x2000, 0x1430008, 0x1188008, 6, 1334, 8008,
     1398, false},
    {"MCPU_ModeDecision", "ModeDecisionISRManager", 0x1460000, 0x1468000, 0x1000, 0x1000, 0x1470008, 0x1262008, 7, 1854,
     0, 0, true},
    {"MCPU_ReconLuma", "ReconLumaISRManager", 0x1480000, 0x1488000, 0x1000, 0x1000, 0x1490008, 0x1282008, 8, 1294, 0, 0,
     true},
    {"MCPU_ReconChroma", "ReconChromaISRManager", 0x14A0000, 0x14A8000, 0x1000, 0x1000, 0x14B0008, 0x12A2008, 9, 2616,
     0, 0, true},
    {"MCPU_CAVLC", "CAVLCISRManager", 0x14C0000, 0x14C8000, 0x1800, 0x1800, 0x14D0008, 0x12C8008, 13, 2560, 0, 0, true},
    {"MCPU_Md5", "MD5ISRManager", 0x14E0000, 0x14E8000, 0x2000, 0x2000, 0x14F0008, 0x1328008, 18, 0, 6504, 0, false},
    {"MCPU_Rcr5", "RCR5ISRManager", 0x1500000, 0x1508000, 0x4000, 0x1800, 0x1510008, 0x1368008, 20, 0, 4892, 0, false},
    {"MCPU_Bef5", "BEF5ISRManager", 0x1520000, 0x1528000, 0x1800, 0x1000, 0x1530008, 0x1388008, 21, 0, 1428, 0, false},
    {"MCPU_Seb5", "SEB5ISRManager", 0x1540000, 0x1548000, 0x2000, 0x2000, 0x1550008, 0x13C8008, 22, 0, 2836, 0, false},
};

// The placeholder programs: each image's bytes follow from its unit and
// kind, so a load of the wrong image shows.
constexpr uint32_t kLargestImage = 8008;
// Starts zeroed; a first byte of 0 marks an image that has not been filled yet.
uint8_t sImages[MCPU_UNITS][3][kLargestImage];

// Fills an image on its first use and returns the same bytes afterwards. The formula yields 1 to
// 255 and never 0, which keeps the first byte usable as the filled mark: unit 2, kind 1 begins
// with 1 + (74 + 101) % 255 = 176.
const uint8_t* placeholder(uint32_t unit, uint32_t kind, uint32_t bytes) {
    uint8_t* p = sImages[unit][kind];
    if (bytes && p[0] == 0)
        for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(1 + (unit * 37 + kind * 101 + i * 7) % 255);
    return p;
}

constexpr uint32_t kAllOnes = 0xFFFFFFFFu, kBit8 = 1u << 8, kBit12 = 1u << 12, kAfterBit8 = 0x18;
constexpr uint32_t kCmdInit = 0x20000000, kCmdStart = 0x20000001;

// Units started for a codec, after MbInput.
constexpr uint32_t kAvcUnits[] = {MCPU_INTRA_EST,  MCPU_MOTION_EST,   MCPU_MODE_DECISION,
                                  MCPU_RECON_LUMA, MCPU_RECON_CHROMA, MCPU_CAVLC};
constexpr uint32_t kHevcUnits[] = {MCPU_MOTION_EST, MCPU_MD5, MCPU_RCR5, MCPU_BEF5, MCPU_SEB5};

}  // namespace

// ---- interrupt service ----

COrvoPipeMcpuISRManager::COrvoPipeMcpuISRManager(uint32_t irqRegister, uint32_t source, const char* name,
                                                 CObject* parent)
    : CObject(name, parent), mIrqRegister(irqRegister), mSource(source) {
    // Register 0 stands for a unit without an interrupt; the destructor makes the same test, so
    // such an object never touches the window or the interrupt manager.
    if (!mIrqRegister) return;
    // The status register is written before the source is registered and unmasked, so the handler
    // is in place by the time interrupts are let through.
    orvo::Write32(mIrqRegister, kAllOnes);
    if (CISRManager* isr = CISRManager::instance) {
        mRegistration = isr->Register(mSource, &ServiceRoutine, this);
        isr->Unmask(mSource);
    }
}

COrvoPipeMcpuISRManager::~COrvoPipeMcpuISRManager() {
    if (!mIrqRegister) return;
    orvo::Write32(mIrqRegister, kAllOnes);
    if (CISRManager* isr = CISRManager::instance) {
        // Masked first, then unregistered, because the registration holds a pointer to this
        // object.
        isr->Mask(mSource);
        if (mRegistration) isr->Unregister(mRegistration);
    }
}

// Works from a single read of the status, bit 8 before bit 12. mPasses counts bits, not
// interrupts, so a status with both bits set adds 2. A non-zero callback result only raises
// mFailed; the remaining callbacks still run.
int COrvoPipeMcpuISRManager::ServiceRoutine(void* self) {
    auto* m = static_cast<COrvoPipeMcpuISRManager*>(self);
    const uint32_t value = orvo::Read32(m->mIrqRegister);
    const uint32_t bits[2] = {kBit8, kBit12};
    for (int b = 0; b < 2; ++b) {
        if (!(value & bits[b])) continue;
        orvo::Write32(m->mIrqRegister, value | bits[b]);
        m->mPasses += 1;
        for (const Callback& c : m->mLists[b]) {
            // The plain form wins when both pointers are set, and an entry with neither counts as
            // a success.
            const int r = c.plain ? c.plain(c.argument) : c.withBit ? c.withBit(c.argument, b ? 12 : 8) : 0;
            if (r) m->mFailed += 1;
        }
        if (b == 0) (void)orvo::Read32(m->mIrqRegister + kAfterBit8);
    }
    return 1;
}

// ---- one unit ----

COrvoPipeMcpu::COrvoPipeMcpu(const char* name, CObject* parent, uint32_t t) : CObject(name, parent), type(t) {
    if (type >= MCPU_UNITS) {
        // A type outside the table gets an inert service, and its bases, sizes and registers stay
        // 0, so Init and StartUnit write nothing for it.
        mIsr = new COrvoPipeMcpuISRManager(0, 0, "", this);
        return;
    }
    const Unit& u = kUnits[type];
    imemBase = u.imem;
    dmemBase = u.dmem;
    imemSize = u.imemSize;
    dmemSize = u.dmemSize;
    control = u.control;
    // The two registers cleared at each start sit just below the interrupt register: MbInput's
    // 0x1168008 gives 0x1168000 and 0x1168004.
    clear[0] = u.irq - 8;
    clear[1] = u.irq - 4;
    loaded_codec = u.avcOnly ? kMcpuCodecAvc : kMcpuCodecHevc;
    mIsr = new COrvoPipeMcpuISRManager(u.irq, u.source, u.isrName, this);
}

// Deleting the service masks and unregisters the unit's interrupt before the unit itself is gone.
COrvoPipeMcpu::~COrvoPipeMcpu() { delete mIsr; }

// Prepares a new unit: data memory is zeroed word by word (4096 writes for MbInput's 0x4000
// bytes). Setting reload makes the next StartUnit load a program even when the codec and mode
// equal the values the constructor left in loaded_codec and loaded_mode.
int COrvoPipeMcpu::Init() {
    reload = 1;
    if (dmemSize > 3)
        for (uint32_t w = 0; w < dmemSize / 4; ++w) orvo::Write32(dmemBase + 4 * w, 0);
    for (uint32_t r : clear)
        if (r) orvo::Write32(r, 0);
    return 1;
}

// Picks the program's size and its placeholder slot. Kind 0 is AVC, 1 is HEVC and 2 is the second
// HEVC image.
const uint8_t* COrvoPipeMcpu::image(int codec, int mode, uint32_t* bytes) const {
    *bytes = 0;
    if (type >= MCPU_UNITS) return nullptr;
    const Unit& u = kUnits[type];
    if (codec == static_cast<int>(kMcpuCodecAvc)) *bytes = u.avcBytes;
    else if (mode != 0 && (type == MCPU_MB_INPUT || type == MCPU_MOTION_EST)) *bytes = u.hevc2Bytes;
    else *bytes = u.hevcBytes;
    // The size comparison keeps single-image units on kind 1 in a non-zero mode: Md5 in mode 1 has
    // 6504 bytes against an hevc2Bytes of 0, while MbInput in mode 1 has 5336 on both sides and
    // takes kind 2.
    const uint32_t kind = codec == static_cast<int>(kMcpuCodecAvc) ? 0 : *bytes == u.hevc2Bytes && mode ? 2 : 1;
    return placeholder(type, kind, *bytes);
}

// Returns early only if codec and mode both match the last load, no reload is pending and force is
// off. The new codec and mode are recorded even when the unit has no image for them; instruction
// memory is then left as it was.
void COrvoPipeMcpu::LoadFirmwareImageDynamic(int codec, int mode, bool force) {
    if (!force && loaded_codec == static_cast<uint32_t>(codec) && loaded_mode == static_cast<uint32_t>(mode) && !reload)
        return;
    reload = 0;
    loaded_codec = static_cast<uint32_t>(codec);
    loaded_mode = static_cast<uint32_t>(mode);
    uint32_t bytes = 0;
    const uint8_t* p = image(codec, mode, &bytes);
    // Rounded up because WriteDMem copies whole words only: IntraEst's 990 bytes become 992, where
    // 990 / 4 would give 247 words and lose the last two bytes. The padding comes from the same
    // zeroed image row.
    if (p && bytes) WriteIMem(imemBase, p, (bytes + 3) & ~3u);
}

// The order matters: the two registers are cleared and the program is in instruction memory before
// the control register is written. This runs for every frame, so the usual path loads nothing.
int COrvoPipeMcpu::StartUnit(int codec, int mode, int force) {
    for (uint32_t r : clear)
        if (r) orvo::Write32(r, 0);
    if (force) LoadFirmwareImageDynamic(codec, mode, true);
    else if (type == MCPU_MB_INPUT || type == MCPU_MOTION_EST || reload) LoadFirmwareImageDynamic(codec, mode, false);
    WriteMCPUCtrl(1);
    return 1;
}

void COrvoPipeMcpu::WriteMCPUCtrl(uint32_t value) {
    if (control) orvo::Write32(control, value);
}

int COrvoPipeMcpu::Start() {
    WriteMCPUCtrl(14);
    return 1;
}

int COrvoPipeMcpu::Stop() {
    if (control) orvo::Write32(control, orvo::Read32(control) | 14);
    return 1;
}

namespace {
// Only logs; the copy goes ahead with the offset rounded down and the odd tail dropped. Offset 6
// with length 10 moves two words starting at offset 4.
void alignment(uint32_t offset, uint32_t length) {
    if (length & 3) CLogger::Print("len (= %d) is not 4 bytes aligned, we may miss some information ! \n", length);
    if (offset & 3) CLogger::Print("Offset (= %d) is not 4 bytes aligned, we may miss some information ! \n", offset);
}
}  // namespace

// The offset counts from the start of the encoder window, not from dmemBase, so callers add the
// base themselves.
int COrvoPipeMcpu::ReadDMem(uint32_t offset, uint32_t length, void* dst) {
    alignment(offset, length);
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t w = 0; w < length / 4; ++w) {
        const uint32_t v = orvo::Read32((offset & ~3u) + 4 * w);
        // memcpy lets the caller's buffer have any alignment, although the register side moves in
        // words.
        memcpy(out + 4 * w, &v, 4);
    }
    return 1;
}

int COrvoPipeMcpu::WriteDMem(uint32_t offset, const void* src, uint32_t length) {
    alignment(offset, length);
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint32_t w = 0; w < length / 4; ++w) {
        uint32_t v;
        memcpy(&v, in + 4 * w, 4);
        orvo::Write32((offset & ~3u) + 4 * w, v);
    }
    return 1;
}

// Both memories are reached through the same window, so the data path serves here too; the offset
// must already include imemBase.
int COrvoPipeMcpu::WriteIMem(uint32_t offset, const void* src, uint32_t length) {
    return WriteDMem(offset, src, length);
}

// ---- the controller ----

CORVOPipeMcpuController::CORVOPipeMcpuController(const char* name, CObject* parent, int priority, bool debug)
    : CORVOPipeMcpuControllerBase(name, parent, priority, debug) {}

CORVOPipeMcpuController::~CORVOPipeMcpuController() {
    for (uint32_t t = 0; t < MCPU_UNITS; ++t) remove(t);
}

// An existing unit is kept with the program it has loaded, so a repeated call does not reset it.
void CORVOPipeMcpuController::make(uint32_t t) {
    if (mUnits[t]) return;
    mUnits[t] = new COrvoPipeMcpu(kUnits[t].name, this, t);
    if (mUnits[t]) mUnits[t]->Init();
}

void CORVOPipeMcpuController::remove(uint32_t t) {
    delete mUnits[t];
    mUnits[t] = nullptr;
}

int CORVOPipeMcpuController::Init(bool avc) {
    Print("+ CORVOPipeMcpuController::Init: thread id:%d\n", 0);
    McpuInit(avc);
    Print("- CORVOPipeMcpuController::Init\n");
    return 0;
}

// MbInput and MotionEst serve both codecs, so whichever codec comes first makes them and the
// second adds only its own units. The created flags turn a repeated call for the same codec into a
// no-op.
void CORVOPipeMcpuController::McpuInit(bool avc) {
    Print("+ CORVOPipeMcpuController::McpuInit start: thread id:%d\n", 0);
    if (avc && !avc_created) {
        if (!hevc_created) {
            make(MCPU_MB_INPUT);
            make(MCPU_MOTION_EST);
        }
        for (uint32_t t : {MCPU_INTRA_EST, MCPU_MODE_DECISION, MCPU_RECON_LUMA, MCPU_RECON_CHROMA, MCPU_CAVLC}) make(t);
        avc_created = 1;
    } else if (!avc && !hevc_created) {
        if (!avc_created) {
            make(MCPU_MB_INPUT);
            make(MCPU_MOTION_EST);
        }
        for (uint32_t t : {MCPU_MD5, MCPU_RCR5, MCPU_BEF5, MCPU_SEB5}) make(t);
        hevc_created = 1;
    }
    Print("- CORVOPipeMcpuController::McpuInit done\n");
}

int CORVOPipeMcpuController::Start(int avc, int mode, int force, unsigned, void*) {
    Print("+ CORVOPipeMcpuController::Start: thread id:%d\n", 0);
    StartOrvoPipe(avc, mode, force);
    return 0;
}

// MbInput is started first and is therefore absent from both unit lists. Units that were not made
// are skipped, so McpuInit has to run for the codec beforehand.
void CORVOPipeMcpuController::StartOrvoPipe(int avc, int mode, int force) {
    Print("+ CORVOPipeMcpuController::Start Orvo Pipe: thread id:%d\n", 0);
    const int codec = avc ? static_cast<int>(kMcpuCodecAvc) : static_cast<int>(kMcpuCodecHevc);
    if (mUnits[MCPU_MB_INPUT]) mUnits[MCPU_MB_INPUT]->StartUnit(codec, mode, force);
    if (avc) {
        for (uint32_t t : kAvcUnits)
            if (mUnits[t]) mUnits[t]->StartUnit(codec, mode, force);
    } else {
        for (uint32_t t : kHevcUnits)
            if (mUnits[t]) mUnits[t]->StartUnit(codec, mode, force);
    }
    Print("- CORVOPipeMcpuController::Start done\n");
}

// Writes the same value to each unit of the codec, in the order StartOrvoPipe uses.
void CORVOPipeMcpuController::WriteMCPUCtrl(bool avc, uint32_t value) {
    if (mUnits[MCPU_MB_INPUT]) mUnits[MCPU_MB_INPUT]->WriteMCPUCtrl(value);
    if (avc) {
        for (uint32_t t : kAvcUnits)
            if (mUnits[t]) mUnits[t]->WriteMCPUCtrl(value);
    } else {
        for (uint32_t t : kHevcUnits)
            if (mUnits[t]) mUnits[t]->WriteMCPUCtrl(value);
    }
}

// The arguments are the numbers of clients still left. With 0 AVC and 2 HEVC clients the five
// AVC-only units go, but MbInput and MotionEst stay because HEVC still needs them; the shared pair
// is removed only when both counts are 0.
void CORVOPipeMcpuController::ResetStatePerActiveClients(uint32_t numAvc, uint32_t numHevc) {
    CLogger::Print("ResetStatePerActiveClients called with numAvcCLients = %d and numHevcClients = %d\n", numAvc,
                   numHevc);
    if (numAvc == 0 && numHevc == 0) {
        remove(MCPU_MB_INPUT);
        remove(MCPU_MOTION_EST);
    }
    if (numAvc == 0) {
        for (uint32_t t : {MCPU_INTRA_EST, MCPU_MODE_DECISION, MCPU_RECON_LUMA, MCPU_RECON_CHROMA, MCPU_CAVLC})
            remove(t);
        // Clearing the flag lets the next McpuInit for this codec build its units again, and those
        // load their programs afresh.
        avc_created = 0;
    }
    if (numHevc == 0) {
        for (uint32_t t : {MCPU_MD5, MCPU_RCR5, MCPU_BEF5, MCPU_SEB5}) remove(t);
        hevc_created = 0;
    }
}

// Command form of McpuInit and StartOrvoPipe. An unknown id is only logged, and the result is 0 in
// every case.
int CORVOPipeMcpuController::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    Print(" CORVOPipeMcpuController:: command received id=0x%08x\n", static_cast<unsigned>(id));
    uint32_t words[4] = {};
    // At most 16 bytes are copied into zeroed words, so missing arguments read as 0: an 8-byte
    // start payload sets only the codec and leaves mode and force at 0. Word 0 is not used.
    if (payload) memcpy(words, payload, length < sizeof words ? length : sizeof words);
    if (id == kCmdInit) McpuInit(words[1] != 0);
    else if (id == kCmdStart)
        StartOrvoPipe(static_cast<int>(words[1]), static_cast<int>(words[2]), static_cast<int>(words[3]));
    else CLogger::Print("invalid orvo pipe mcpu command\n");
    return 0;
}
