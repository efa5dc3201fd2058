// What the AV service takes from DisplayID: timings become timing
// elements, and the product identification, native size, container ID and
// tiled topology are kept for the service to publish and answer with.
#pragma once
#include "display/av/displayid/lyx_displayid_parser.h"
#include "display/av/log/lyx_av_log.h"

class LyxAVEDIDDelegate;
class LyxAVVideoTimingElement;
class QumbDictionary;
class QumbObject;

// The sections inside an EDID extension block (bytes 1 to 126).
class LyxAVBufferDataSource : public DisplayID::DataSource {
public:
    explicit LyxAVBufferDataSource(const uint8_t* block, const LyxAVLogState* log = nullptr,
                                   const QumbObject* owner = nullptr)
        : block_(block), log_(log), owner_(owner) {}
    uint32_t read(uint32_t offset, uint8_t* buffer, uint32_t length) override;

private:
    const uint8_t* block_;
    const LyxAVLogState* log_;
    const QumbObject* owner_;
};

// The service's tiled-display record.
struct LyxAVTiledDisplay {
    bool present;
    uint32_t flags;      // bit 0 single enclosure, bit 1 bezels given, bit 2 single-tile behaviour 2
    uint16_t bezels[4];  // top, bottom, right, left
    uint32_t tileWidth, tileHeight, columns, rows, column, row;
    // As the link operations read it: topology identifier (vendor, product,
    // serial) at 0-8, tile size at 24 and 28, tile counts at 32 and 36.
    uint8_t info[40];
    uint32_t location[2];
};

class LyxAVDisplayIDParserDelegate final : public DisplayID::Delegate {
public:
    LyxAVDisplayIDParserDelegate(const QumbObject* owner, LyxAVEDIDDelegate& service, const LyxAVLogState& log)
        : owner_(owner), service_(service), log_(log) {}
    ~LyxAVDisplayIDParserDelegate();
    // Forgets what the last sink's DisplayID gave.
    void reset();
    uint32_t timingsAdded() const { return added_; }
    const LyxAVTiledDisplay& tiledDisplay() const { return tiled_; }
    uint16_t nativeWidth() const { return nativeWidth_; }
    uint16_t nativeHeight() const { return nativeHeight_; }
    // "ProductID", "SerialNumber", "ModelYear" or "WeekOfManufacture" and
    // "YearOfManufacture", "ProductName", "ManufacturerID"; never null once made.
    QumbDictionary* productAttributes();

    void parserWillFixSectionLength(const uint8_t* section, uint32_t length) override;
    bool parserDidReadSection(const uint8_t* section, uint8_t expected, bool valid) override;
    bool parserShouldRereadSection(uint32_t offset, uint32_t errors) override;
    void parserWillFixBlockLength(const uint8_t* section, const uint8_t* block, uint32_t length) override;
    bool parserDidReadBlock(const uint8_t* section, const uint8_t* block) override;
    void parserDidParseTiming(const uint8_t* section, const uint8_t* block, const DisplayID::Timing& timing,
                              const uint8_t* descriptor, uint32_t length) override;
    void parserDidParseProductIdentificationDataBlock(const uint8_t* section, const uint8_t* block,
                                                      const DisplayID::ProductIdentification& product) override;
    void parserDidParseDisplayParametersDataBlock(const uint8_t* section, const uint8_t* block,
                                                  const DisplayID::DisplayParameters& parameters) override;
    void parserDidParseContainerIDDataBlock(const uint8_t* section, const uint8_t* block,
                                            const DisplayID::ContainerID& id) override;
    void parserDidParseTiledDisplayTopologyDataBlock(const uint8_t* section, const uint8_t* block,
                                                     const DisplayID::TiledTopology& topology) override;
    // A DMT ID, CEA VIC or HDMI VIC (as its CEA VIC) from the tables; an
    // unknown code or an empty entry adds nothing and is not counted.
    void parserDidParseTimingCode(const uint8_t* section, const uint8_t* block, uint32_t code, uint32_t type) override;
    // A CVT timing (formula 0 to 2: standard, reduced, reduced v2); counted
    // whether or not the formula gives one.
    void parserDidParseTimingFormula(const uint8_t* section, const uint8_t* block, uint32_t hActive, uint32_t vActive,
                                     uint32_t refreshHz, bool preferred, bool fractional, uint32_t formula) override;

private:
    // Preferred when flagged or the first timing of a base section; ranked by its order.
    bool preferAsAdded(LyxAVVideoTimingElement* element, const uint8_t* section, bool flagged);
    void traceTiming(const uint8_t* block, const DisplayID::Timing& timing);
    const QumbObject* owner_;
    LyxAVEDIDDelegate& service_;
    const LyxAVLogState& log_;
    uint32_t added_ = 0;
    LyxAVTiledDisplay tiled_{};
    uint16_t nativeWidth_ = 0, nativeHeight_ = 0;
    QumbDictionary* product_ = nullptr;
};

const char* LyxAVDisplayIDBlockName(uint32_t tag);
