// Logical DMA channels: the back end's 217 DMA channels as records that
// block drivers fill (geometry, format, address, compression) and that the
// manager of a request slot converts, section by section, into register
// writes of its register action (reg_action.h). The engine server applies
// the action to the bank the request runs in, right after loading the
// request's sections, so the channel registers in the bank come from it.
//
// A manager's action is sized for every channel of every section list, so
// a conversion always fits; should an append still be refused, the
// conversion reports it (false, a log line) rather than leave a bank with
// old addresses unnoticed. Channels a section names are created when a
// conversion reaches them, as the disable operations do.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/reg_action.h"
#include "framework/object/object.h"

class CBundle;
class CFile;

// One channel the DMA sanity check looked at: what the bank holds for it
// and what the memory map said about its ranges (1 wired).
struct _DMASanityCheckResult {
    int32_t failed, status, enable, headerAnswer, mainAnswer;
    uint32_t id, width, height, stride, formatByte, formatBit16;
    uint32_t border[2], rect[4];
    uint64_t address;
    uint32_t length;
    uint64_t headerAddress;
    uint32_t headerLength, linearLength;
    uint32_t mappedLength;
    uint64_t mappedStart;
    uint32_t headerMappedLength;
    uint64_t headerMappedStart;
    uint32_t linear;
    int32_t compAnswer, cmpnAnswer;
};

class CISPLogicalDMA : public CObject {
public:
    CISPLogicalDMA(const char* name, CObject* parent) : CObject(name, parent) {}
    virtual void SetEnable(bool enable) { enable_ = enable; }

    uint32_t block = 0;
    uint8_t lineControlFlag = 1;
    uint8_t enable_ = 0;
    int32_t outputSelect = -1;
    uint8_t formatFlag18 = 0, formatFlag19 = 0;
    uint16_t cleared = 0;
    uint16_t width = 640, height = 480;
    uint32_t stride = 640;
    uint32_t hBorder = 0, vBorder = 0;
    uint16_t lineControlHigh = 0, lineControlLow = 0;
    uint16_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    uint32_t length = 0;
    uint8_t selectBit0 = 0, selectBit1 = 0;
    uint32_t pixelFormat = 0, formatBit = 0;
    uint32_t kept1 = 0, kept2 = 0, defaultControl = 0;
    uint32_t address = 0x80000000u;
};

class CISPLogicalDMARidez : public CISPLogicalDMA {
public:
    // Register-block kinds: channels 0-2, 4-6; 255 a compression block id.
    enum eKind : uint32_t {
        k2D = 0,
        kLinear = 1,
        k2DWide = 2,
        k2DRect = 4,
        kLinear0 = 5,
        k2DWideRect = 6,
        kNone = 255
    };
    struct sInfo {
        uint8_t id;
        uint8_t kind;
        uint32_t block;
        uint32_t ic, fc, comp;  // sub-block offsets, 0 for none
    };

    CISPLogicalDMARidez(const char* name, CObject* parent, const sInfo& info);
    void SetEnable(bool enable) override;

    // Settings (each only stores its arguments).
    void setCompEn(bool on) { compEnable = on; }
    void DMARasterTileConfig(bool tiled) { rasterTile = tiled; }
    void DMACompTileModeConfig(uint8_t mode) { compTileMode = mode; }
    void DMACompHdrModeConfig(uint8_t v, uint8_t h, uint8_t a, uint8_t b);
    void DMACompBfrConfig(uint32_t lineStride, uint32_t headerSize, uint32_t payload, uint32_t payloadSize,
                          uint32_t extra);
    void DMASetStreamId(int32_t id) { streamId = id; }
    void SetupPatchDma(bool on, uint32_t x, uint32_t y, uint32_t count, const uint32_t* data, uint32_t bytes);
    void IcCompDMAClientIdSet(uint8_t first, uint8_t second);
    void IcCompDMAConfig(uint32_t buffer, uint32_t size1, uint32_t size2, bool blockSizeEnable, uint8_t blockSizeMode,
                         uint8_t format, uint8_t modeByte);
    void DMAFrmCmpnConfig(const uint8_t* parameters);

    // Appends the channel's register writes; false (logged) when the action
    // refused a group, which is then missing whole.
    bool Convert2HWAction(CISPRegActionRidez& action);
    void GetDmaInfo(uint32_t& addressRegister, uint32_t& flag) const;
    // An enabled channel's buffer as "dma_<id>" (stride x height bytes) in
    // `directory`, tagged with its id, stride, height and DMA register; the
    // bytes only where the buffer lies in host-shared memory.
    void Dump(CBundle& bundle, unsigned directory) const;
    // The register writes the conversion makes, one "mem -32" line each in
    // `file` (a script for bank `bank`); -1 when the conversion failed or
    // the file is full.
    int Dump2(CFile& file, uint32_t bank);

    // Checks of a bank's channel registers, read through `window` (the
    // register space, bank 1 0x8000 above bank 0), for the DMA sanity check.
    static bool IfChromaDMA(uint32_t id);
    // 1 (compression block in use: the range moves to the payload, the
    // header range is added), 2 (image-compression block in use), else 0.
    static int CheckCompRegById(uint32_t id, uint64_t& address, uint64_t& length, uint64_t& headerAddress,
                                uint64_t& headerLength, uint32_t pixelFormat, uint32_t bank, uint64_t window);
    // 1 with the compander's lengths when its block is in use, else 0.
    static int CheckFrameCmpnRegById(uint32_t id, uint64_t& length, uint64_t& headerLength, uint32_t bank,
                                     uint64_t window);
    // The logical DMA id of compander descriptor `index` (0-23), 0xFF past.
    static uint32_t CmpnDmaId(uint32_t index);
    // Fills `result` from the bank's registers of channel `id` and checks
    // its ranges against the memory map: 1 (all wired), -1 (a range is
    // not), 0 (not checked: a channel outside the kept segments, disabled,
    // of a kind the pass leaves out, or no memory map).
    static int CheckDMAAddrAndLengthById(uint32_t id, bool allKinds, uint32_t bank, uint64_t window,
                                         _DMASanityCheckResult& result);

    const sInfo& Info_() const { return mInfo; }
    uint32_t Id() const { return mInfo.id; }
    uint32_t Kind() const { return mInfo.kind; }
    bool Enabled() const { return enable_ != 0; }

    uint32_t lengthShift = 0;
    uint8_t compEnable = 0, compBuffersGiven = 0, compTileMode = 0;
    uint8_t hdrV = 0, hdrH = 0, hdrA = 0, hdrB = 0;
    int32_t streamId = -1;
    uint32_t compBuffer[5] = {};
    uint8_t icClient[2] = {}, icMode = 0, icBlockSizeEnable = 0, icBlockSizeMode = 0, icFormat = 0;
    uint32_t icSize[2] = {}, icBuffer = 0;
    uint8_t patchFlag = 0;
    struct {
        uint8_t enable;
        uint32_t x, y, count;
        const uint32_t* data;
        uint32_t bytes;
    } patch = {};
    uint8_t rasterTile = 0;
    uint32_t cmpnParams[4] = {};
    uint32_t cmpnExtra[2] = {};
    uint8_t cmpnFlags = 0;

private:
    uint32_t control() const;
    uint32_t formatWord() const;
    uint32_t strideWord() const;
    uint32_t lineControl() const;
    uint32_t words(uint32_t* w) const;
    bool compression(CISPRegActionRidez& action, bool wide) const;
    bool imageCompression(CISPRegActionRidez& action, bool wide) const;
    bool frameCompander(CISPRegActionRidez& action, uint32_t w0) const;
    bool patchDma(CISPRegActionRidez& action) const;
    sInfo mInfo;
};

class CISPLogicalDMAManagerRidez : public CObject {
public:
    static constexpr uint32_t kChannels = 217;
    static constexpr uint32_t kSections = 67;
    // Pairs enough for every channel of every section list at once.
    static uint32_t MaxPairs();

    CISPLogicalDMAManagerRidez(const char* name, CObject* parent, int32_t count, bool patch);
    ~CISPLogicalDMAManagerRidez() override;

    // The channel (0 to 216), created on first use; null past 216.
    CISPLogicalDMARidez* GetDma(uint32_t id, bool compression);
    CISPLogicalDMARidez* Channel(uint32_t id) const { return id < kChannels ? mChannels[id] : nullptr; }
    // Makes every channel a section list names that is not made yet.
    void CreateChannels();
    void DisableAllDMABySection(uint32_t section);
    void DisableAllDMAByDestination(uint32_t destination);
    void DisableAllDMABySource(uint32_t source);
    // false (logged) when a channel of the section did not fit.
    bool Convert2HWActionForSection(uint32_t section);
    uint64_t GetWholeDMASizeBySection(uint32_t section) const;
    void DumpDMABySection(uint32_t section, CBundle& bundle, unsigned directory) const;
    // The action's register pairs as the file "Action".
    void DumpAction(CBundle& bundle, unsigned directory) const;
    // Clears the in-use mark of every channel (a run-time resource's release).
    void ReleaseAll();

    // Null until the first conversion.
    CISPRegActionRidez* Action() { return mAction; }

    // The channel ids a section converts, in list order.
    static uint32_t SectionChannels(uint32_t section, const uint8_t** ids);
    static const CISPLogicalDMARidez::sInfo* InfoOf(uint32_t id);

private:
    CISPRegActionRidez* ensureAction();
    CISPLogicalDMARidez* mChannels[kChannels] = {};
    CISPRegActionRidez* mAction = nullptr;
    uint32_t* mPatchMemory = nullptr;
    uint32_t mPatchBytes = 0;
};

namespace ispdma {
inline constexpr uint32_t kMaxPerSection = 15;
struct sSectionChannels {
    uint8_t section;
    uint8_t ids[kMaxPerSection];  // ended by 0 (no section lists channel 0)
};
extern const CISPLogicalDMARidez::sInfo kChannelInfo[];
extern const uint32_t kChannelInfoCount;
extern const sSectionChannels kSectionChannels[];
extern const uint32_t kSectionChannelsCount;
}  // namespace ispdma
