// The visual-inertial filter's per-output configuration: the sizes of an
// output buffer's areas, the host's operation and action lists (checked
// whole before one is taken: a list whose offsets, indices or buffer
// placements fall outside its entries, its slots or the output's blob and
// reserve is refused and the old one stays), the threshold override of
// the resource-key entries, the output buffer's header, and which enables
// bring the engine resources up or down.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace vio {

inline constexpr uint32_t kOutputs = 8, kHeaderBytes = 576, kParamAreaAt = 64, kParamAreaBytes = 512;
inline constexpr uint32_t kReserveExtra = 2048, kAlign = 64;
inline constexpr uint32_t kKindResKey = 12, kNoPool = 0xFFFFFFFFu, kMaxPoolIndex = 256, kMaxGlobalIndex = 255;
inline constexpr uint32_t kMaxBuffers = 7, kBufferWords = 21;
// Operation entry: pool index, kind, the resource-key configuration from
// byte 16 with its 25 thresholds at bytes 92 to 140.
inline constexpr uint32_t kThresholdsAt = 92, kThresholds = 25, kOpEntryBytes = kThresholdsAt + 2 * kThresholds;
// Action entry: operation reference (bit 31 local), buffer count at word
// 36, 21-word buffer records from word 38, a value at word 164.
inline constexpr uint32_t kActionCountWord = 36, kActionBuffersWord = 38, kActionValueWord = 164;
inline constexpr uint32_t kActionEntryBytes = 4 * (kActionValueWord + 1);
inline constexpr uint32_t kLocal = 1u << 31, kPlacementSkip = 0x7FFFFFFFu, kPlacementBlob = 1u << 31;

struct sOutputSizes {
    uint32_t blob, reserve, dump, output;
};
inline uint32_t Aligned(uint32_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }
void SetBlobSize(sOutputSizes& s, uint32_t size);
void SetReserveSize(sOutputSizes& s, uint32_t reserve, uint32_t dump);
uint32_t OutputSize(sOutputSizes& s);

enum eListError : int {
    kListOk = 0,
    kListShort = -1,
    kListOffset = -2,
    kListEntry = -3,
    kListPoolIndex = -4,
    kListOperation = -5,
    kListBuffers = -6,
    kListPlacement = -7,
};
// An operation list: its count and every entry whole inside it, pool
// indices of -1 or at most 256.
int CheckOperationList(const uint8_t* list, size_t size);
// An action list against the operation slots and the output's blob and
// reserve (`room` bytes): local references at most 256, global ones at
// most 255, at most seven buffers, each placement inside the room. (A
// local reference past the operation list the frame finds is the frame's
// to refuse: the lists may come in either order.)
int CheckActionList(const uint8_t* list, size_t size, uint32_t room);
// The list's count, or 0 for a list too short to hold it.
uint32_t ListCount(const uint8_t* list, size_t size);
// The offset of entry i (checked lists only).
uint32_t ListEntry(const uint8_t* list, uint32_t i);

// A thresh of -1 keeps the entry's thresholds; any other value
// overwrites all 25 of a resource-key entry.
void ApplyThreshold(uint8_t* entry, size_t size, int32_t thresh);

// The output buffer's header; `input` the input plane's size.
void WriteHeader(uint8_t* out, size_t size, uint32_t frame, sOutputSizes& s, uint32_t input, int32_t frameRate,
                 int32_t thresh);

// One output's two lists, copied from the host: a list is taken only
// when its check passes (refused: a warning, the old one stays); a new
// one frees the old (warned). Type 1 the operation list, 0 the action
// list; other types are ignored.
class CVioLists {
public:
    enum eType : uint32_t { kActions = 0, kOperations = 1 };
    CVioLists() = default;
    ~CVioLists();
    CVioLists(const CVioLists&) = delete;
    CVioLists& operator=(const CVioLists&) = delete;
    // 0 taken (or ignored), the check's error when refused, -8 without memory.
    int Set(uint64_t channel, uint32_t type, const uint8_t* data, uint32_t size, uint32_t room);
    const uint8_t* List(uint32_t type) const { return type == kOperations ? mOps : mActions; }
    uint32_t Size(uint32_t type) const { return type == kOperations ? mOpsSize : mActionsSize; }

private:
    uint8_t* mOps = nullptr;
    uint8_t* mActions = nullptr;
    uint32_t mOpsSize = 0, mActionsSize = 0;
};

// Which outputs are enabled; the resources follow the first and the last.
struct sEnables {
    uint32_t enable[kOutputs] = {};
    bool initialised = false;
};
enum eEnableStep : int { kStepNone = 0, kStepInit = 1, kStepDeInit = 2, kStepRefused = -1 };
int SetEnable(sEnables& e, uint64_t channel, uint32_t value);

}  // namespace vio
