// The sink's E-EDID decoded into what the AV service publishes and uses:
// the sink description (transports, colour capabilities, TMDS limits,
// HDMI and DolbyVision facts), the attribute dictionaries, and timing and
// audio offers handed to the service as they are found.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/av/log/lyx_av_log.h"

class QumbArray;
class QumbDictionary;
class QumbObject;
class LyxAVVideoTimingElement;

enum LyxAVTransport : uint32_t {
    kLyxAVTransportDP = 0,
    kLyxAVTransportVGA = 1,
    kLyxAVTransportDVI = 2,
    kLyxAVTransportHDMI = 3,
    kLyxAVTransportMIPI = 4,
    kLyxAVTransportOther = 5,
};

struct LyxAVColorCaps {
    uint32_t encodings;
    uint32_t ranges;  // bit 0 full, bit 1 limited
    uint32_t colorimetries;
    uint32_t depths;  // bit 0 6, 1 8, 2 10, 3 12, 4 16 bits
    uint32_t depths420;
    uint8_t eotfs;
    uint32_t scan;  // 0 unknown, 1 overscanned, 2 underscanned, 3 both
};

struct LyxAVDolbyVision {
    uint8_t dmVersion;
    bool globalDimming, supports2160p60, yuv422TwelveBit, backlightControl, usesDolbyInfoFrame;
    uint32_t colorimetry;
    uint32_t redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    uint32_t maxLuminance, minLuminance, backlightMinLuminance;
    uint32_t encodings;
    uint32_t depths;
};

struct LyxAVSinkDescription {
    uint8_t edidVersion, edidRevision;
    uint32_t sinkTransport, transmitterTransport;
    uint32_t continuousFrequencyStandard;  // 0 none, 1 DMT, 2 GTF, 3 CVT, 4 CEA
    bool preferredTimingIsNative;
    LyxAVColorCaps ce, it, pt;
    bool rgbQuantizationSelectable, yccQuantizationSelectable;
    uint32_t maxPixelClock, maxTMDSClock, maxTMDSCharacterRate, maxTMDSClockDivisor;
    bool hasH14bVSDB, hasHFVSDB, scdcPresent, rrCapable, lte340McscScramble;
    uint16_t physicalAddress;
    bool physicalAddressValid;
    bool dualLink;
    uint32_t speakerAllocation;
    uint32_t maxLuminance, maxFrameAverageLuminance, minLuminance;
    LyxAVDolbyVision dolby;
    uint8_t ceaExtensionCount, nativeDTDCount;
    const uint8_t* map420;
    uint32_t map420Length;
    bool map420Known;
    uint16_t nativePixelWidth, nativePixelHeight;
};

// One short audio descriptor's offer: format code, channels, bits, hertz.
struct LyxAVAudioOffer {
    uint32_t format;
    uint32_t channels;
    uint32_t sampleSize;
    uint32_t sampleRate;
};

// What the decoder asks of the service it works for.
class LyxAVEDIDDelegate {
public:
    // The element is the caller's; the service retains what it keeps.
    virtual void addElement(LyxAVVideoTimingElement* element) = 0;
    virtual void addAudioOffers(const LyxAVAudioOffer* offers, uint32_t count) = 0;
    // The service's own basic audio set, for a sink that declares basic audio.
    virtual void addBasicAudio(bool isVirtual) = 0;
    // Type in bits 31-0, length in 39-32, the first three payload bytes above.
    virtual bool supportsInfoFrame(uint64_t header) = 0;
    virtual bool supportsHDMITunneling() = 0;
    virtual bool matchesDisplay(const char* manufacturer, uint32_t product) = 0;
    virtual void setServiceProperty(const char* key, uint64_t value) = 0;
    // The interface properties are the service's own properties too.
    virtual void setServiceObject(const char*, QumbObject*) {}
    // A DisplayID extension block (128 bytes).
    virtual void processDisplayIDExtension(const uint8_t*) {}

protected:
    ~LyxAVEDIDDelegate() = default;
};

class LyxAVEDIDDecoder {
public:
    LyxAVEDIDDecoder(const QumbObject* owner, LyxAVEDIDDelegate& delegate);
    ~LyxAVEDIDDecoder();
    LyxAVEDIDDecoder(const LyxAVEDIDDecoder&) = delete;
    LyxAVEDIDDecoder& operator=(const LyxAVEDIDDecoder&) = delete;

    // Empties the dictionaries and clears the description for a new run
    // on a downstream port of this transport.
    void reset(uint32_t transmitterTransport, bool portDualLink);
    // Every whole 128-byte block of the data, in order.
    void process(const uint8_t* data, size_t length);
    void processBlock(const uint8_t* block);

    void processStandard(const uint8_t* block);
    void processDetailed(const uint8_t* descriptor, uint32_t source, bool preferred);
    void processStandardTimings(const uint8_t* codes, uint32_t length);
    void processCVTTimings(const uint8_t* codes, uint32_t length);
    void processCEA(const uint8_t* block);
    void processVTB(const uint8_t* block);
    void processDIEXT(const uint8_t* block);

    const LyxAVSinkDescription& sink() const { return sink_; }
    LyxAVSinkDescription& sink() { return sink_; }
    QumbDictionary* productAttributes() const { return productAttributes_; }
    QumbDictionary* displayAttributes() const { return displayAttributes_; }
    QumbDictionary* videoProperties() const { return videoProperties_; }
    QumbDictionary* audioProperties() const { return audioProperties_; }
    QumbDictionary* audioAttributes() const { return audioAttributes_; }
    QumbArray* hdrStaticMetadataTypes() const { return hdrTypes_; }
    LyxAVLogState& log() { return log_; }

    void setManufacturerID(const uint8_t* values, bool asLetters);
    // The three values as "%c%c%c" (letters) or "%02x-%02x-%02x", the third
    // first (hexadecimal): one manufacturer text for EDID and DisplayID sinks.
    static void formatManufacturerID(const uint8_t* values, bool asLetters, char text[9]);
    void addWhitePoint(uint32_t x, uint32_t y, uint32_t gamma, bool isDefault);
    void setChromaticity(const char* key, const uint32_t* red, const uint32_t* green, const uint32_t* blue);
    void setInterfaceProperty(const char* key, QumbObject* value);
    void setInterfaceNumber(const char* key, uint32_t value);

    void processH14bVSDB(const uint8_t* payload, uint32_t length);
    void processHFVSDB(const uint8_t* payload, uint32_t length);
    void processDolbyVSVDB(const uint8_t* data, uint32_t length);
    void processDolbyVSADB(const uint8_t* data, uint32_t length);

private:
    void processCEA3(const uint8_t* block);
    void processCEA2(const uint8_t* block);
    void processCEA1(const uint8_t* block);
    void traceDataBlock(uint32_t tag, const uint8_t* payload, uint32_t length);
    void processCEAExtended(const uint8_t* payload, uint32_t length);
    void processCEAVideo(const uint8_t* descriptors, uint32_t length, bool only420);
    void processCEAAudio(const uint8_t* descriptor);
    void processHDRStaticMetadata(const uint8_t* payload, uint32_t length);
    void overrideVendorSpecific();
    void publishDolbyVision();
    void addVIC(uint32_t vic, const char* what);
    // The whole-rate twin of a fractional-rate VIC once added, held for the caller; null without one.
    LyxAVVideoTimingElement* addTwinIfFractional(LyxAVVideoTimingElement* element, uint32_t vic, bool copySettings);
    void traceAddedVIC(const LyxAVVideoTimingElement* element, uint32_t vic, bool native, const char* rate);
    void addEstablished(uint32_t width, uint32_t height, uint32_t hertz);
    void addStandard(uint32_t width, uint32_t height, uint32_t hertz, uint32_t mode, int32_t blanking);
    void addElement(LyxAVVideoTimingElement* element);
    uint32_t frequencyStandard() const;

    const QumbObject* owner_;
    LyxAVEDIDDelegate& delegate_;
    LyxAVLogState log_;
    LyxAVSinkDescription sink_{};
    QumbDictionary* productAttributes_;
    QumbDictionary* displayAttributes_;
    QumbDictionary* videoProperties_;
    QumbDictionary* audioProperties_;
    QumbDictionary* audioAttributes_;
    QumbArray* hdrTypes_;
};

// 12-bit SMPTE ST 2084 code to 16.16 cd/m2.
uint32_t LyxAVPQToLuminance(uint32_t code);
// Level-7 category of the EDID traces.
constexpr uint32_t kLyxAVEDIDTrace = 1u << 6;
