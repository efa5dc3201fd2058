// CAEBase: the exposure filter's base on the multi-channel 3A base. Per
// channel one input group of 5 pins, one output group of 1 pin and one
// pool; a channel belongs to the base below its channel count (the
// concrete filter narrows it to its use case's).
//
// Its facades post their opcode to the filter's task and wait, the reply
// coming back in the record. Those the controller's set-up calls also
// note the request (CFacadeNotes), so the set-up stays visible in one
// list.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/algorithms/ae/ae_types.h"
#include "camera/foundation/filters3a/facade_notes.h"
#include "camera/foundation/filters3a/filter_bases.h"

// The main flash's parameters: four bytes, then the words from byte 4
// (the frame count under flash at 12, the exposure in 1/8 ms at 20).
struct sAEMainFlashParams {
    uint8_t bytes[4];
    uint32_t word[7];
};
static_assert(sizeof(sAEMainFlashParams) == 32);

class CAEBase : public CAMFBase, public filters3a::CFacadeNotes {
public:
    static constexpr unsigned long kInputs = 5;
    // The opcodes whose facades run on the task.
    static constexpr uint32_t kOpEITSet = 36, kOpEITUpdate = 37, kOpContextSwitch = 44, kOpEVMinusSet = 58,
                              kOpEVMinusGet = 59, kOpTableSet = 60, kOpTableGet = 61, kOpMainFlashSet = 34,
                              kOpMainFlashGet = 43, kOpFlashExposureSet = 42, kOpConverge = 45,
                              kOpUnifiedBracketing = 73, kOpMultiChBracketing = 76, kOpManualExposureSet = 79,
                              kOpSuspendAutoResume = 77;
    // The one-value commands: the bias, the outlier clip count, the target
    // brightness, the operation and metering modes, the gain convergence's
    // normalisation, the video-format flag; the three stability flags; the
    // manual mode, which this core does not support (any mode alike).
    static constexpr uint32_t kOpBiasSet = 16, kOpBiasGet = 17, kOpOutlierClipSet = 14, kOpOutlierClipGet = 15,
                              kOpTargetSet = 27, kOpTargetGet = 41, kOpOperationModeSet = 55, kOpOperationModeGet = 56,
                              kOpMeteringModeSet = 85, kOpGainNormalizationSet = 95, kOpGainNormalizationGet = 96,
                              kOpVideoFormatSet = 80, kOpStableGet = 66, kOpManualModeSet = 48;
    // The core's control settings: one value at 16 (the set and get of a
    // pair), and the records of several fields or an address.
    static constexpr uint32_t kOpToUnstableSet = 10, kOpToUnstableGet = 11, kOpToStableSet = 12, kOpToStableGet = 13,
                              kOpMaxIntegrationSet = 20, kOpMaxIntegrationGet = 21, kOpGainCapSet = 22,
                              kOpGainCapGet = 23, kOpGainCapMinSet = 49, kOpGainCapMinGet = 50,
                              kOpGainCapInIntegrationSet = 51, kOpGainCapInIntegrationGet = 52,
                              kOpGainCapOffExpTimeSet = 53, kOpGainCapOffExpTimeGet = 54, kOpSlowSyncSet = 67,
                              kOpSlowSyncGet = 68, kOpStageDetectSet = 69, kOpStageDetectGet = 70,
                              kOpFdaeWeightSet = 71, kOpFrameRateGainSet = 88, kOpFrameRateGainGet = 89,
                              kOpTilesMatrixEnable = 90, kOpBodyDetectionSet = 99, kOpSmoothingSet = 100,
                              kOpSmoothingRateSet = 101, kOpTimelapseSet = 102;
    static constexpr uint32_t kOpConvergenceSpeedSet = 6, kOpConvergenceSpeedGet = 7, kOpVirtualFrameSize = 29,
                              kOpFlickerData = 33, kOpConfigure = 35, kOpControlParamGet = 38, kOpLuxCalcSet = 39,
                              kOpPanoLimitSet = 57, kOpMultiCamSession = 75, kOpSuspendMaskGet = 78, kOpDSMConfig = 81,
                              kOpDSMStart = 82, kOpDSMStop = 83, kOpTileWeightsSet = 84, kOpWindowWeightSet = 86,
                              kOpFlickerFreqSet = 87, kOpBinningThresholdSet = 91, kOpPseudoYSet = 92,
                              kOpFDMeteringSet = 93, kOpFDMeteringGet = 94, kOpFlickerTuningSet = 97;
    // The photometer's record (opcode 87): status at 16, count at 20, two
    // frequencies (16.16 Hz) at 24, their two further values each at 32,
    // the apply flag at 40.
    struct sFlickerArgs {
        uint32_t status;
        uint16_t count, unused;
        uint32_t freq[2];
        uint16_t values[2][2];
        uint8_t apply;
    };
    static constexpr uint32_t kPhotometerInvalid = 0, kPhotometerValid = 1, kPhotometerUnforce = 3;
    static constexpr unsigned long kSessionChannels = 6;
    // The bracketing parameters the address-passing opcodes name: the
    // unified ones, and the multi-channel ones with at most three channel
    // entries (the count in byte 4, brackets in byte 6 of both).
    static constexpr unsigned long kUnifiedBracketingBytes = 224, kMultiChBracketingBytes = 1032;
    static constexpr uint8_t kBracketingChannels = 3;
    static constexpr unsigned long kFlashExposureBytes = 16;
    // The plain bracketing request (opcode 40) as its caller holds it; the
    // record carries its fields at 16 (type), 20-22 (the third byte: the
    // third table is there), 24, 28, 30, the count at 32 and the tables'
    // addresses at 40, 48 and 56.
    static constexpr uint32_t kOpBracketingSet = 40;
    static constexpr unsigned long kBracketTables = 3, kBracketTableBytes[kBracketTables] = {240, 48, 96};
    static constexpr unsigned long kBracketRecordBytes = 48, kBracketCountAt = 16, kBracketTablesAt = 24;
    // A pattern-block request (type 14 without the manual flag) carries
    // twelve 72-byte projector blocks from the pattern words on: its
    // second table is those 864 bytes, over where the third lies. The
    // tables are kept one after another at 0, 240 and 288 of a copy of
    // kBracketTablesBytes.
    static constexpr uint32_t kBracketPatternBlocks = 14;
    static constexpr unsigned long kPatternBlocksBytes = 864, kBracketTablesBytes = 240 + kPatternBlocksBytes;
    static unsigned long BracketTableBytes(const uint8_t* record, unsigned long table) {
        uint32_t type;
        memcpy(&type, record, sizeof type);
        if (type != kBracketPatternBlocks || record[5] || table == 0) return kBracketTableBytes[table];
        return table == 1 ? kPatternBlocksBytes : 0;
    }
    struct sAEBracketingParams {
        uint32_t type;
        uint8_t bytes[3];
        uint32_t word;
        uint16_t halves[2];
        uint8_t count;
        const void* tables[kBracketTables];
        // The header of the controller's bracketing record (type at 0,
        // three bytes at 4, a word at 8, two halves at 12, the count at
        // 16) with the three tables the row names.
        static sAEBracketingParams FromRecord(const uint8_t* record, const void* t0, const void* t1, const void* t2) {
            sAEBracketingParams p{};
            memcpy(&p.type, record, sizeof p.type);
            memcpy(p.bytes, record + 4, sizeof p.bytes);
            memcpy(&p.word, record + 8, sizeof p.word);
            memcpy(p.halves, record + 12, sizeof p.halves);
            p.count = record[16];
            p.tables[0] = t0, p.tables[1] = t1, p.tables[2] = t2;
            return p;
        }
    };
    static constexpr uint32_t kContexts = aecore::kConfigurations;

    bool ChannelInMF(unsigned long ch) const override { return (ch & 0x7FFFFFFFul) < ChannelCount(); }

    // The exposure boundaries of context 0-4 of a configuration, and the
    // context made current. -1 when the task or the core refused them.
    virtual int EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams* p, bool wait);
    virtual int EITBoundariesUpdate(uint64_t ch, uint32_t context, bool wait);
    // A typed exposure-gain table of `count` host entries, read on the task
    // while the caller waits.
    virtual int ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                                uint8_t selector, bool wait);
    // A typed table's count, kind and entries (room for 16); outputs are
    // left as they were when refused.
    virtual int ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                                uint8_t* kind);

    // A command of `bytes` arguments at 16, run at once; on success the
    // reply's first `replyBytes` come back in `reply`.
    int Command(uint64_t ch, uint32_t op, const void* args, unsigned long bytes, void* reply = nullptr,
                unsigned long replyBytes = 0);
    // The photometer's measurements (at most two taken, the record's room),
    // applied as the flicker frequency or only stored.
    int FlickerFreqSet(uint64_t ch, uint32_t status, uint16_t count, const uint32_t* freq, const uint16_t* first,
                       const uint16_t* second, bool immediate, bool apply);
    // Each channel's sync group (0xFF: none) from a list of at most six.
    int MultiCamSessionSet(uint64_t ch, uint8_t count, const uint8_t* list);
    // Custom metering weights, one byte a tile, row after row; read on the
    // task while the caller waits.
    int TileWeightsSet(uint64_t ch, uint32_t cols, uint32_t rows, const uint8_t* weights);

    // The lux calculation's scale and exponent (8 bytes by value at 16).
    int LuxCalcParamsSet(uint64_t ch, const void* params, bool immediate);
    // Face authentication's exposure (the infrared camera's): its kind at
    // 16, rate (24.8), session and retry count at 20, 24, 28; the plain
    // exposure filter answers both as unknown commands.
    static constexpr uint32_t kOpTAVIStart = 62, kOpTAVIStop = 63;
    int TAVIStart(uint64_t ch, uint8_t kind, uint32_t rate, uint32_t session, uint32_t retries);
    int TAVIStop(uint64_t ch);
    // The flicker detector's two tuning words and byte (12 bytes by value
    // at 16), run at once.
    virtual int FlickerDetectionTuningParamsConfigure(uint64_t ch, const void* params);
    // Converges before a flash capture: the reply waits for the frame
    // that finds the exposure stable (the first processed one when
    // `fast`), unless the channel is stopped or runs free at 0 EV.
    int ConvergeAndSaveAEParams(uint64_t ch, bool fast, bool immediate);
    // The bias (u16 at 16, 256 = 0 EV) and the frames to reach it (u32 at 20).
    int ExposureBiasSet(uint64_t ch, uint16_t bias, uint32_t frames, bool immediate);
    int ExposureBiasGet(uint64_t ch, uint16_t* bias);
    // One value at 16 (u32, u8 for the normalisation and video format);
    // outputs are left as they were when refused.
    int WordSet(uint64_t ch, uint32_t op, uint32_t value, bool immediate);
    int WordGet(uint64_t ch, uint32_t op, uint32_t* value);
    // The stability flags: stable, then the core's third and second.
    int StableGet(uint64_t ch, uint8_t* stable, uint8_t* second, uint8_t* third);
    // The host's exposure while AE is suspended: integration (us) at 16,
    // analogue gain at 20, digital gain at 22, ISP gain at 24, frame rate
    // (8.8, 0 free) at 28 and the frame value at 32; no effect unless the
    // channel runs with AE suspended.
    int ManualExposureGainSet(uint64_t ch, uint32_t exposureUs, uint16_t analog, uint16_t isp, uint16_t digital,
                              uint32_t frameRate, uint32_t frameValue, bool immediate);
    // Suspends the AE of channel `suspended` until channel `waited` streams
    // or stops (both u64, at 16 and 24).
    int UpdateSuspendAutoResume(uint64_t ch, uint64_t suspended, uint64_t waited, bool immediate);
    // The auto-suspend mask: the channels a suspended channel waits for
    // (u8 at 16); left as it was when refused.
    int suspendMaskGet(uint64_t ch, uint8_t* mask);
    // The manual flash exposure, 16 bytes by value at 16.
    int ManualFlashExposureSet(uint64_t ch, const void* exposure, bool immediate);
    // A bracketing burst, by address at 16; read on the task while the
    // caller waits, whatever `immediate` says, so the memory outlives the
    // handler.
    int BracketingParamsSet(uint64_t ch, const sAEBracketingParams* params, bool immediate);
    int UnifiedBracketingParamsSet(uint64_t ch, const void* params, bool immediate);
    int MultiChUnifiedBracketingParamsSet(uint64_t ch, const void* params, bool immediate);
    // The EV-minus range's ends (u16 each, at 16 and 18), into the core.
    int EVMinusMinMaxSet(uint64_t ch, uint32_t lo, uint32_t hi, bool immediate);
    int EVMinusMinMaxGet(uint64_t ch, uint16_t* lo, uint16_t* hi);
    // The channel's main-flash parameters, by value at 16.
    int MainFlashParamsSet(uint64_t ch, const sAEMainFlashParams* p, bool immediate);
    int MainFlashParamsGet(uint64_t ch, sAEMainFlashParams* p);
    // Taken and ignored by the filter (a line says so).
    int ContextSwitchConfig(uint64_t ch, uint32_t mode, bool immediate);
    // The stability threshold both ways, and the gain convergence's two
    // speeds (below and from 1x).
    int StabilityToUnstableSet(uint64_t ch, uint32_t frames, bool immediate);
    int ConvergenceSpeedSet(uint64_t ch, uint32_t l2s, uint32_t s2l, bool immediate);
    // The core's control record (52 bytes, sAEControlParam) into the
    // caller's room, read on the task while the caller waits.
    int ControlParamGet(uint64_t ch, uint8_t* control);
    // The frame-size window in lines and the clock (0: kept); the first
    // word is not used.
    int VirtualFrameSizeSet(uint64_t ch, uint32_t unused, uint32_t lo, uint32_t hi, uint32_t clock, bool immediate);

protected:
    CAEBase(const char* name, CObject* parent, int priority, unsigned long channels);
    // Posts an immediate command with `bytes` of arguments and answers the
    // handler's result (-1 when refused).
    int Ask(uint32_t op, uint64_t ch, const void* args, unsigned long bytes, filters3a::sMFRecord* reply = nullptr);
    // Posts `bytes` of arguments with the caller's flag: the post's result.
    int PostArgs(uint32_t op, uint64_t ch, bool immediate, const void* args, unsigned long bytes);
};

namespace aebase {
// The argument records of the base's own opcodes, as the handlers read them.
struct sEITArgs {
    uint32_t context;
    aecore::sEITParams p;
};
// The record's bytes 16 on: type, count at 20, selector at 22, the
// table's address at 24.
struct sTableArgs {
    uint32_t type;
    uint16_t count;
    uint8_t selector, unused;
    const aecore::sCAEExpGainEntry* entries;
};
// Type at 16, the reply's count at 20 and kind at 22, the room at 24.
struct sTableQuery {
    uint32_t type;
    uint16_t count;
    uint8_t kind, unused;
    aecore::sCAEExpGainEntry* entries;
};
static_assert(sizeof(sEITArgs) <= sizeof(filters3a::sMFRecord::args));
static_assert(offsetof(sEITArgs, p) == 4 && offsetof(sTableArgs, selector) == 6 && offsetof(sTableArgs, entries) == 8);
static_assert(offsetof(sTableQuery, kind) == 6 && offsetof(sTableQuery, entries) == 8);
}  // namespace aebase
static_assert(offsetof(CAEBase::sFlickerArgs, freq) == 8 && offsetof(CAEBase::sFlickerArgs, values) == 16 &&
              offsetof(CAEBase::sFlickerArgs, apply) == 24);
