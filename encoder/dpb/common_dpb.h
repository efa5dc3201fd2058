// CORVOCommonDPB: the decoded picture buffer both codecs share. It owns no
// picture memory: the host's reconstruction buffers come with the
// initialisation payload, and per frame the buffer decides which store
// receives the reconstruction, which stores serve as references and which
// picture leaves. The stores of a context form one list, most recent
// reference first, then the free stores; the tail is always free before a
// picture is stored. Links are indices, so a context copies as a whole.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kDpbMaxSize = 16, kDpbStores = kDpbMaxSize + 1, kDpbPasses = 2;
inline constexpr uint32_t kDpbNoIndex = 0xBAAAAAADu, kDpbFailed = 0xE00002BCu;
inline constexpr uint32_t kDpbFreeType = 13;

enum eDpbReference : uint32_t { DPB_INVALID = 0, DPB_SHORT_TERM = 1 };

struct DPBEntry {
    int8_t next, previous;  // -1 at the ends
    uint32_t index, picNum, shortTermAtStore, frameNumber;
    int32_t poc;
    uint16_t temporalIdA, temporalIdB;
    uint32_t reference_type, msbAddr, lsbAddr, lowResLuma, frameType;
};

struct DPBContext {
    uint64_t frameStore[kDpbStores][2];  // msb, lsb
    uint64_t coloAddr[kDpbStores];
    uint64_t auxAddr[11];
    DPBEntry entries[kDpbStores];
    uint32_t FrameNumberFromIDR, head, num_ref_frame, shortTermCount;
    uint32_t lowResLuma[kDpbStores];
    uint32_t lowResResults[2][8];
    uint32_t lowResSet;
};

// The per-frame hand-over to the codec controller (one per encode context).
struct ReferenceFrameInfoData {
    uint8_t nonReference;
    uint64_t refMsb[2][4];
    uint64_t recMsb;
    uint32_t refFrameId[2][4];
    uint32_t reorderType[2], reorderValue[2];
    uint32_t markingFlag, untouched[5];
    uint64_t refLsb[2][4];
    uint64_t recLsb, recLowRes;
    uint64_t refLowRes[2][4];
    uint64_t lowResResults[8];
};

// Where the host's buffers lie in the initialisation payload.
namespace orvo_refbuf {
inline constexpr uint32_t kAddr = 36, kLowResLuma = 308, kResultSets = 444, kColo = 10904, kAux = 10980;
}  // namespace orvo_refbuf

// The fields of the encode command's picture parameters the buffer fills.
namespace orvo_refptr {
inline constexpr uint32_t kL0Msb = 0x724, kL0Lsb = 0x734, kL0ChromaMsb = 0x744, kL0ChromaLsb = 0x754, kL0LowRes = 0x764,
                          kL1Offset = 0x50, kColoL1 = 0x7C4, kRecMsb = 0x7F4, kRecLsb = 0x7F8, kRecChromaMsb = 0x7FC,
                          kRecChromaLsb = 0x800, kColoRec = 0x804, kAuxFirst = 0x874, kAuxRest = 0x884,
                          kRecLowRes = 0x8D8, kResults = 0x8DC, kPicBytes = 3032;
}  // namespace orvo_refptr

class CORVOCommonDPB {
public:
    CORVOCommonDPB(uint32_t maxDpb, uint32_t width, uint32_t height, uint32_t dpbId, bool dualLowResSets,
                   uint32_t bitDepth);
    virtual ~CORVOCommonDPB() = default;

    uint32_t ProvideReferenceFrames(uint32_t num_ref_frame, const uint8_t* videoParams, uint32_t lookAheadPassIndex);
    bool DPBSanityCheck(bool* nonReference, uint32_t* l0a, uint32_t frameNumber, uint32_t frameType);
    void setRefPointers(uint8_t* pic, const ReferenceFrameInfoData* info) const;
    void SelectPass(uint32_t pass);

    static uint32_t LumaMsbPlaneSize(uint32_t width, uint32_t height, uint32_t bitDepth);
    static uint32_t LumaLsbPlaneSize(uint32_t width, uint32_t height);

    uint32_t m_MaxDpbSizeForThisProfileAndLevel;
    uint32_t width, height, lumaMsbPlaneSize, lumaLsbPlaneSize, dpbId, profile = 0, level = 0;
    bool dualLowResSets;
    uint32_t currentPass = 0;
    DPBContext ctx[kDpbPasses];
    DPBContext* m_ctx;
    DPBEntry* m_rec = nullptr;

protected:
    DPBEntry* entry(int8_t i) { return i < 0 ? nullptr : &m_ctx->entries[i]; }
    DPBEntry* DPBGetFrameRequested(uint32_t n);
    bool RemoveDPBEntry(DPBEntry* e);
    void InsertBeforeDPBEntry(DPBEntry* pos, DPBEntry* e);
    void AppendDPBEntry(DPBEntry* e);
    void ResetList();
    void HandOutResults(ReferenceFrameInfoData* info);
    // The short-term store of the current picture (m_rec): to the front,
    // the oldest picture leaving once the list is full.
    void StoreShortTerm(ReferenceFrameInfoData* info, uint32_t frameNumber);
    bool CheckRec();
};
