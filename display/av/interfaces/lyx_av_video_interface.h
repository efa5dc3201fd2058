// The video interfaces: one video link configuration per source (0
// upstream, 1 intermediate, 2 downstream; 3 all), the attributes set since
// a source was last cleared, element selection, and the link commands
// handed to the provider: the AV service of one link (simple and slice
// interfaces) or a split display joining several.
#pragma once
#include "display/av/interfaces/lyx_av_interface.h"
#include "display/av/link/lyx_av_link_data.h"

class LyxAVEPClient;
class LyxAVService;
class LyxAVSplitDisplay;
class LyxAVVideoColorElement;
class LyxAVVideoTimingElement;
class QumbArray;

enum : uint32_t {
    kLyxAVSourceUpstream = 0,
    kLyxAVSourceDownstream = 2,
    kLyxAVSourceAll = 3,
};
constexpr uint64_t kLyxAVChangesTiming = 0x1ffffe000ull, kLyxAVChangesColor = 0xfc, kLyxAVChangesDSC = 0x700;
constexpr uint64_t kLyxAVChangesLoaded = 0x1ffffe7ffull;

class LyxAVAbstractVideoInterface : public LyxAVInterface {
    QUMB_DECLARE_CLASS(LyxAVAbstractVideoInterface)
public:
    explicit LyxAVAbstractVideoInterface(QumbDictionary* properties = nullptr) : LyxAVInterface(properties) {}
    // "ColorElements" and "TimingElements" (non-empty) and "DisplayAttributes".
    bool init(QumbDictionary* properties) override;
    using LyxAVInterface::init;
    void free() override;
    bool handleStart(QumbService* provider) override;

    virtual uint32_t providerPrepareLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual uint32_t providerStartLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual uint32_t providerDidStartLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual uint32_t providerUpdateLink(LyxAVLinkRecord*, uint32_t) { return kQumbUnsupported; }
    virtual uint32_t providerWillStopLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual uint32_t providerStopLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual uint32_t providerCompleteLink(LyxAVLinkRecord* link, uint32_t source) = 0;
    virtual bool isSourceSupported(uint32_t source) = 0;
    virtual bool queryProviderSource(uint32_t) { return false; }
    // The provider's 256 data bytes of a source's video link.
    virtual uint32_t getLinkData(uint8_t* out, uint32_t source) = 0;
    virtual const uint8_t* getTiledDisplayInfo() { return nullptr; }
    virtual const uint32_t* getTileLocation() { return nullptr; }
    // The provider's HDR static metadata, link quality and 32-byte link value.
    virtual uint32_t setHDRStaticMetadata(QumbObject*) { return kQumbUnsupported; }
    virtual int32_t getLinkQuality() { return -3; }
    virtual void copyLinkValue(uint32_t source, uint8_t out[32]);

    // A copy of the array replaces the offered elements; false when it cannot be made.
    virtual bool setTimingElements(const QumbArray* elements);
    virtual bool setColorElements(const QumbArray* elements);
    bool getVideoLinkStatus(uint32_t source) { return getLinkStatus(kLyxAVLinkTypeVideo, source); }
    QumbArray* copyTimingElements() const { return timings_; }
    QumbArray* copyColorElements() const { return colors_; }
    QumbDictionary* copyDisplayAttributes() const { return attributes_; }
    // What the host's copy commands serialize, retained for the caller.
    QumbObject* copyTimingElementsObject() const;
    QumbObject* copyColorElementsObject() const;
    QumbObject* copyDisplayAttributesObject() const;
    uint32_t setTimingElement(LyxAVVideoTimingElement* element, uint32_t source);
    uint32_t setColorElement(LyxAVVideoColorElement* element, uint32_t source);
    uint32_t setTimingElement(uint64_t id, uint32_t source);
    uint32_t setColorElement(uint64_t id, uint32_t source);
    // The offered element equal to what source 0 holds (the colour one also
    // to source 2 through its downstream element); null, or ID 0, when none.
    LyxAVVideoTimingElement* getMatchingTimingElement();
    LyxAVVideoColorElement* getMatchingColorElement();
    uint64_t getMatchingTimingElementID();
    uint64_t getMatchingColorElementID();
    // Attribute setters: one field of a source's link data, marked set
    // (a bad source or axis is ignored; those answering refuse it).
    void setInterlaced(bool interlaced, uint32_t source);
    void setPixelRepetition(uint32_t axis, uint32_t value, uint32_t source);
    void setTotal(uint32_t axis, uint32_t value, uint32_t source);
    void setActive(uint32_t axis, uint32_t value, uint32_t source);
    void setBackPorch(uint32_t axis, uint32_t value, uint32_t source);
    void setFrontPorch(uint32_t axis, uint32_t value, uint32_t source);
    void setSyncWidth(uint32_t axis, uint32_t value, uint32_t source);
    void setSyncRate(uint32_t axis, uint32_t rate16_16, uint32_t source);
    void setSyncPolarity(uint32_t axis, uint32_t value, uint32_t source);
    void setColorDepth(uint32_t value, uint32_t source);
    void setColorEncoding(uint32_t value, uint32_t source);
    void setColorDynamicRange(uint32_t value, uint32_t source);
    void setColorimetry(uint32_t value, uint32_t source);
    void setScanInformation(uint32_t scan, uint32_t source);
    uint32_t setRequiresDSC(bool enable, uint32_t source);
    uint32_t setDSCBitsPerPixel(uint16_t bpp12_4, uint32_t source);
    uint32_t setDSCParameters(const uint8_t* parameters128, uint32_t source);
    uint32_t setLinkMode(uint32_t mode, uint32_t source);
    uint32_t setTestMode(uint32_t mode, uint32_t source);
    uint32_t getLinkMode(uint32_t source) const { return source > 2 ? 0 : links_[source].data.video.mode; }
    // The link-status facet: the video link at a source, and the transport of one end.
    virtual bool getLinkStatus(uint32_t, uint32_t) { return false; }
    virtual uint32_t getTransport(uint32_t) { return 0; }
    virtual uint32_t setScreenVirtualTemperature(uint32_t) { return kQumbUnsupported; }
    // 0 for a bad axis or source (the colorimetry: 10).
    uint32_t getTotal(uint32_t axis, uint32_t source) const;
    uint32_t getActive(uint32_t axis, uint32_t source) const;
    uint32_t getBackPorch(uint32_t axis, uint32_t source) const;
    uint32_t getFrontPorch(uint32_t axis, uint32_t source) const;
    uint32_t getSyncWidth(uint32_t axis, uint32_t source) const;
    uint32_t getSyncRate(uint32_t axis, uint32_t source) const;
    uint32_t getSyncPolarity(uint32_t axis, uint32_t source) const;
    uint32_t getPixelRepetition(uint32_t axis, uint32_t source) const;
    uint32_t getColorDepth(uint32_t source) const;
    uint32_t getColorEncoding(uint32_t source) const;
    uint32_t getColorDynamicRange(uint32_t source) const;
    uint32_t getColorimetry(uint32_t source) const;
    bool getInterlaced(uint32_t source) const;
    bool getRequiresDSC(uint32_t source) const;
    uint16_t getDSCBitsPerPixel(uint32_t source) const;
    // 128 bytes, zeros for a bad source.
    void getDSCParameters(uint8_t* out, uint32_t source) const;
    uint64_t changes(uint32_t source) const { return source <= 2 ? changes_[source] : 0; }
    const LyxAVLinkRecord& linkRecord(uint32_t source) const { return links_[source <= 2 ? source : 0]; }

    // Commands 3 to 9 for a source, or for 2, 1 and 0 (those with changes) when 3.
    uint32_t runLinkCommand(uint32_t command, uint32_t source);
    // The commands with the host's complete link data.
    uint32_t prepareLink(LyxAVVideoLinkData* data, uint32_t source);
    uint32_t startLink(const LyxAVVideoLinkData* data, uint32_t source);
    uint32_t didStartLink(const LyxAVVideoLinkData* data, uint32_t source);
    uint32_t updateLink(const LyxAVVideoLinkData* data, uint32_t source);
    uint32_t willStopLink(const LyxAVVideoLinkData* data, uint32_t source);
    uint32_t stopLink(const LyxAVVideoLinkData* data, uint32_t source);
    uint32_t completeLink(const LyxAVVideoLinkData* data, uint32_t source);

protected:
    uint32_t runLinkCommandInternal(uint32_t command, uint32_t source);
    uint32_t runUnchanged(uint32_t command, const LyxAVVideoLinkData* data, uint32_t source, bool mustMatch);
    void clearTiming(uint32_t source);
    void clearColor(uint32_t source);
    LyxAVTimingAttributes& axis(uint32_t source, uint32_t axis);
    uint32_t axisValue(uint32_t source, uint32_t axis, uint32_t LyxAVTimingAttributes::*field) const;

    LyxAVLinkRecord links_[3] = {};
    uint64_t changes_[3] = {};
    QumbArray* timings_ = nullptr;
    QumbArray* colors_ = nullptr;
    QumbDictionary* attributes_ = nullptr;
};

// What the slice and simple interfaces ask of their AV service.
#define LYX_AV_SERVICE_ROUTES                                                       \
    bool handleStart(QumbService* provider) override;                               \
    uint32_t providerPrepareLink(LyxAVLinkRecord* link, uint32_t source) override;  \
    uint32_t providerStartLink(LyxAVLinkRecord* link, uint32_t source) override;    \
    uint32_t providerDidStartLink(LyxAVLinkRecord* link, uint32_t source) override; \
    uint32_t providerWillStopLink(LyxAVLinkRecord* link, uint32_t source) override; \
    uint32_t providerStopLink(LyxAVLinkRecord* link, uint32_t source) override;     \
    uint32_t providerCompleteLink(LyxAVLinkRecord* link, uint32_t source) override; \
    bool isSourceSupported(uint32_t source) override;                               \
    uint32_t getLinkData(uint8_t* out, uint32_t source) override;                   \
    const uint8_t* getTiledDisplayInfo() override;                                  \
    uint32_t getUnit() override;                                                    \
    bool getLinkStatus(uint32_t type, uint32_t source) override;                    \
    uint32_t getTransport(uint32_t end) override;                                   \
    uint32_t getLocation() override;                                                \
    uint32_t setScreenVirtualTemperature(uint32_t value) override;                  \
    uint32_t setHDRStaticMetadata(QumbObject* metadata) override;                   \
    int32_t getLinkQuality() override;                                              \
    void copyLinkValue(uint32_t source, uint8_t out[32]) override;                  \
    LyxAVService* service() const { return service_; }

// The interface of one link of a display that several links may drive;
// the host reaches it only through a split display.
class LyxAVSliceVideoInterface : public LyxAVAbstractVideoInterface {
    QUMB_DECLARE_CLASS(LyxAVSliceVideoInterface)
public:
    explicit LyxAVSliceVideoInterface(QumbDictionary* properties = nullptr) : LyxAVAbstractVideoInterface(properties) {}
    LYX_AV_SERVICE_ROUTES
    const uint32_t* getTileLocation() override;
    uint32_t getMaxSplitIndex();

protected:
    LyxAVService* service_ = nullptr;
};

// The video interface the host drives.
class LyxAVVideoInterface : public LyxAVAbstractVideoInterface {
    QUMB_DECLARE_CLASS(LyxAVVideoInterface)
public:
    explicit LyxAVVideoInterface(QumbDictionary* properties = nullptr) : LyxAVAbstractVideoInterface(properties) {}
    void free() override;
    // With the boot argument "lyxav_bist_mode" the self test runs and the
    // interface stays unregistered unless the mode is 0.
    void registerInterface(uint32_t flag) override;
    // The best-scored timing with its first colour mode on every source,
    // prepared, started and did-started; false at the first step that fails.
    bool startBist(uint32_t mode);
    // Publishes the interface to the host ("lyxav-video-interface-opux").
    bool handleStart(QumbService* provider) override;
    // The client, stopped before its provider, is let go: it holds the interface.
    void handleStop(QumbService* provider) override;
    LyxAVEPClient* endpointClient() const { return client_; }
    // What the display pipeline hands the service of a single-link display
    // (unsupported elsewhere).
    virtual uint32_t passThrough1() { return kQumbUnsupported; }
    virtual uint32_t passThrough2() { return kQumbUnsupported; }
    virtual uint32_t passThrough3() { return kQumbUnsupported; }
    virtual uint32_t passThrough4(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough5(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough6(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough7(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough8(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough9(uint32_t) { return kQumbUnsupported; }

protected:
    LyxAVEPClient* client_ = nullptr;
};

// The interface of a display driven over one link.
class LyxAVSimpleVideoInterface : public LyxAVVideoInterface {
    QUMB_DECLARE_CLASS(LyxAVSimpleVideoInterface)
public:
    explicit LyxAVSimpleVideoInterface(QumbDictionary* properties = nullptr) : LyxAVVideoInterface(properties) {}
    LYX_AV_SERVICE_ROUTES
    // The display's only link may be updated; a slice's may not.
    uint32_t providerUpdateLink(LyxAVLinkRecord* link, uint32_t source) override;
    const uint32_t* getTileLocation() override;
    bool queryProviderSource(uint32_t source) override;
    uint32_t passThrough1() override;
    uint32_t passThrough2() override;
    uint32_t passThrough3() override;
    uint32_t passThrough4(uint32_t value) override;
    uint32_t passThrough5(uint32_t value) override;
    uint32_t passThrough6(uint32_t value) override;
    uint32_t passThrough7(uint32_t value) override;
    uint32_t passThrough8(uint32_t value) override;
    uint32_t passThrough9(uint32_t value) override;

protected:
    LyxAVService* service_ = nullptr;
};
