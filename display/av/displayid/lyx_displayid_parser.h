// DisplayID 1.x and 2.x read section by section from a data source: each
// section's checksum verified, its data blocks walked, and the blocks the
// AV model uses decoded and handed to a delegate (product identification,
// display parameters, type I and VII timings, tiled topology, container
// ID). The parser keeps no results.
#pragma once
#include <stdint.h>

namespace DisplayID {

constexpr uint32_t kStatusLooksLikeEDID = 0xfb474000;
constexpr uint32_t kStatusMalformed = 0xfb474001;
constexpr uint32_t kSectionBytes = 256, kMaxSectionLength = 251;

struct Timing {
    uint64_t pixelClock;  // Hz
    uint32_t preferred;
    uint32_t scanType;  // 'i' or 'p'
    uint32_t aspect;    // 1-8, 0 none
    struct Axis {
        // Each field is its 16- or 15-bit count plus one: 65536 must fit.
        uint32_t active, blank, offset, syncWidth;
        uint8_t polarity;  // 1 positive
    } horizontal, vertical;
};

struct ProductIdentification {
    uint8_t manufacturer[3];
    uint16_t productCode;
    uint32_t serial;
    uint8_t week, year, modelYear;
    char name[238];
};

struct DisplayParameters {
    uint16_t nativeWidth, nativeHeight;
};

struct ContainerID {
    uint8_t zero[8];
    uint8_t id[16];
};

struct TiledTopology {
    uint8_t singleEnclosure, bezelInformation;
    uint32_t multipleTileBehaviour, singleTileBehaviour;
    uint8_t columns, rows, column, row;
    uint32_t tileWidth, tileHeight;
    uint16_t bezelTop, bezelBottom, bezelRight, bezelLeft;
    uint16_t vendorLow;
    uint8_t vendorHigh;
    uint16_t productCode;
    uint32_t serial;
};

class DataSource {
public:
    virtual uint32_t read(uint32_t offset, uint8_t* buffer, uint32_t length) = 0;

protected:
    ~DataSource() = default;
};

// What the parser tells its user; the defaults accept everything.
class Delegate {
public:
    virtual void parserWillFixSectionLength(const uint8_t*, uint32_t) {}
    virtual bool parserDidReadSection(const uint8_t*, uint8_t, bool valid) { return valid; }
    virtual bool parserShouldRereadSection(uint32_t, uint32_t) { return false; }
    virtual void parserWillFixBlockLength(const uint8_t*, const uint8_t*, uint32_t) {}
    virtual bool parserDidReadBlock(const uint8_t*, const uint8_t*) { return true; }
    virtual void parserDidParseTiming(const uint8_t*, const uint8_t*, const Timing&, const uint8_t*, uint32_t) {}
    virtual void parserDidParseProductIdentificationDataBlock(const uint8_t*, const uint8_t*,
                                                              const ProductIdentification&) {}
    virtual void parserDidParseDisplayParametersDataBlock(const uint8_t*, const uint8_t*, const DisplayParameters&) {}
    virtual void parserDidParseContainerIDDataBlock(const uint8_t*, const uint8_t*, const ContainerID&) {}
    virtual void parserDidParseTiledDisplayTopologyDataBlock(const uint8_t*, const uint8_t*, const TiledTopology&) {}
    // A timing by code (type 0 DMT ID, 1 CEA-861 VIC, 2 HDMI VIC) or by
    // formula (0 to 2 the CVT blankings); no block this parser decodes
    // gives one yet.
    virtual void parserDidParseTimingCode(const uint8_t*, const uint8_t*, uint32_t, uint32_t) {}
    virtual void parserDidParseTimingFormula(const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, bool, bool,
                                             uint32_t) {}

protected:
    ~Delegate() = default;
};

class Parser {
public:
    Parser(DataSource* source, Delegate* delegate) : source_(source), delegate_(delegate) {}
    uint32_t parse();
    // One section at the current offset into a 256-byte buffer; the offset moves past it.
    uint32_t readSection(uint8_t* section);
    uint32_t parseBlocks(uint8_t* section);

private:
    uint32_t decodeBlock(const uint8_t* section, const uint8_t* block);
    DataSource* source_;
    Delegate* delegate_;
    uint16_t offset_ = 0;
};

}  // namespace DisplayID
