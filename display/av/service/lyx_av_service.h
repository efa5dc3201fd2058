// The AV service of one attached display: the audio and video links'
// state machine (prepare, start, didStart, willStop, stop, complete), the
// virtual video started for audio, the HDMI character-rate decisions, the
// idle power-off timer and the interface restart sequence. Device-side
// steps and the sink and transmitter queries are virtual: the transport
// subclasses fill them.
#pragma once
#include "display/av/edid/lyx_av_edid.h"
#include "display/av/link/lyx_av_link_data.h"
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

struct LyxAVServiceSettings;
class LyxAVAsyncEventSource;
class LyxAVDisplayIDParserDelegate;
class LyxAVAudioInterface;
class LyxAVDevice;
class LyxAVInterface;
class LyxAVEventLog;
class LyxAVElement;
class LyxAVElementArray;
class LyxAVVideoColorElement;
class LyxAVVideoTimingElement;
class QumbArray;
class LyxAVRegisterSet;
using LyxAVRegisterSetRead =
    std::function<uint32_t(uint64_t context, LyxAVRegisterSet* set, uint64_t& offset, void* buffer, uint64_t extra)>;

// A link request as validation builds it.
struct LyxAVLinkRequest {
    uint64_t zero0;
    uint32_t linkType;
    uint32_t zero1;
    uint8_t data[256];
};

constexpr uint32_t kLyxAVLinkForAudio = 0x10000;
constexpr uint32_t kLyxAVStatusBusy = 0xe00002d5;
constexpr uint32_t kLyxAVStatusAlreadyPrepared = 0xe00002ea;
constexpr uint32_t kLyxAVStatusNoDevice = 0xe00002c0;
constexpr uint32_t kLyxAVHDMIScrambleThreshold = 340000000;

enum LyxAVMonitorState : uint32_t {
    kLyxAVMonitorOff = 0,
    kLyxAVMonitorArmed = 1,
    kLyxAVMonitorWaiting = 2,
    kLyxAVMonitorMeasuring = 3,
    kLyxAVMonitorMonitoring = 4,
    kLyxAVMonitorRecovery = 5,
};

// 6, 8, 10, 12, 16 bits as 0 to 4; 14 and any other depth count as 8 bits.
uint32_t LyxAVDepthIndex(uint32_t depth);

class LyxAVService : public QumbService, public LyxAVEDIDDelegate {
    QUMB_DECLARE_CLASS(LyxAVService)
public:
    explicit LyxAVService(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;
    // The controller's display sleep and wake reach the service through its device.
    void message(uint32_t type, void* argument, QumbService* sender) override;
    // The controller's display sleep (0xe011500d) and wake (0xe011500a).
    static bool isDisplayMessage(uint32_t type) { return type == 0xe011500d || type == 0xe011500a; }
    uint32_t sleepDisplay();
    uint32_t wakeDisplay();
    virtual LyxAVEventLog* createEventLog();

    // The sink's EDID and a DDC write, as the host's commands ask for them.
    uint32_t copySinkEDID(QumbData** out) { return copyEDID(out); }
    uint32_t writeDDC(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) {
        return ddcWrite(address, offset, data, length);
    }
    // Whether a link type runs at a source (the device's, upstream).
    virtual bool getLinkStatus(uint32_t type, uint32_t source) { return isLinkActive(type, source); }
    // Sources of a link type; the base has only upstream (0).
    virtual bool isSourceSupported(uint32_t type, uint32_t source) { return supportsLinkType(type, source); }
    // A tiled display's record (topology at 0-8, tile width and height at
    // 24 and 28, tile counts at 32 and 36) and this link's {column, row};
    // null when the display is not tiled.
    virtual const uint8_t* getTiledDisplayInfo();
    virtual const uint32_t* getTileLocation();
    // Hooks the embedded-panel services fill; the simple video interface
    // relays the pass-throughs (1 to 3 without a value, 4 to 9 with one).
    virtual bool queryProviderSource(uint32_t, uint32_t) { return false; }
    // Whether the transport carries the BT.2020 YCbCr colour modes it
    // offers; a converter that converts into them answers for itself.
    virtual bool supportsBT2020YCbCrColorElements() { return false; }
    // A host's info frame for the sink at a location (only 0 has one): kept
    // by the device and sent, or cleared; logged as commands 13 and 14.
    virtual uint32_t setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location);
    virtual uint32_t clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location);
    // The device's data latency for an audio link (0xe00002c0 without one).
    uint32_t getDataLatency(LyxAVLinkRecord* link);
    virtual uint32_t setScreenVirtualTemperature(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough1() { return 0; }
    virtual uint32_t passThrough2() { return kQumbUnsupported; }
    virtual uint32_t passThrough3() { return kQumbUnsupported; }
    virtual uint32_t passThrough4(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough5(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough6(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough7(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough8(uint32_t) { return kQumbUnsupported; }
    virtual uint32_t passThrough9(uint32_t) { return kQumbUnsupported; }
    // HDMI link quality from the character errors a transmitter or
    // converter reports: -1 without a video link, -2 before a window
    // started, else 50 (a channel at 11 errors/s or more), 75 (some
    // errors) or 100; each answer starts the next window. -3 when the
    // gate did not run.
    int32_t getLinkQuality();
    // {"HDMICharacterErrorCounts": the window's three counts}.
    QumbDictionary* copyLinkQualityDictionary();
    void resetLinkQualityWindow(uint64_t startUs);
    uint32_t linkQualityState() const { return linkQualityState_; }
    // Counts of channels 0 and 1 (low half channel 0) and 2, saturating.
    void hdmiCharacterErrorDetectionUpdate(uint64_t channels01, uint32_t channel2);
    // The first report of an episode restarts the interfaces.
    void hdmiCharacterErrorRateThresholdExceeded(uint32_t channel, uint64_t rate);
    // The host's HDR static metadata ({"Type", "Data"}, or none to clear):
    // sent at once as the mastering info frame while video runs, and kept.
    uint32_t setHDRStaticMetadata(QumbObject* metadata);
    QumbDictionary* hdrStaticMetadata() const { return hdrMetadata_; }
    // The device's 32-byte link value for source 0; zeros elsewhere.
    virtual void copyLinkValue(uint32_t source, uint8_t out[32]);
    // What the sink's DisplayID gave (null before the service starts).
    LyxAVDisplayIDParserDelegate* displayID() const { return displayID_; }
    virtual uint32_t getMaxSplitIndex() { return 0; }
    // The device's link of a type for source 0; no other source has one here.
    virtual uint32_t getLinkData(uint32_t type, LyxAVLinkRecord* out, uint32_t source);
    virtual uint32_t prepareLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t startLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t stopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t didStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    // Update is the device's step alone: upstream it reaches the device, elsewhere nothing changes.
    virtual uint32_t updateLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t willStopLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t completeLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);

    // What the service hands its device for link events, with itself as
    // the context; cleared again at stop.
    static void deviceEventCallback(void* context, LyxAVDevice* device, uint64_t reference);
    void attachDeviceEvents();

    uint32_t restartInterfaces(uint32_t reason);
    void restartInterfacesOccurred();
    void transmitterIsBusy();
    void transmitterIsIdle();
    void transmitterIsIdleDueToUnplug();

    uint32_t linkPreparedMask() const { return linkPreparedMask_; }
    uint32_t startingLinkMask() const { return startingLinkMask_; }
    uint32_t linkStartedMask() const { return linkStartedMask_; }
    bool videoStartedForAudio() const { return videoStartedForAudio_; }
    uint32_t restartInterfacesState() const { return restartState_; }
    // The serializers through which the host reads the service's state.
    void publishProperties();
    QumbDictionary* copyInfoFramesDictionary();
    uint32_t monitorState() const { return monitorState_; }
    LyxAVEventLog* eventLog() const { return eventLog_; }
    // A named register range the host may read ("RegisterSets"); false when
    // it cannot be made.
    bool addRegisterSet(const char* name, uint32_t type, uint32_t registerSize, uint64_t deviceAddress, uint64_t offset,
                        uint32_t count, LyxAVRegisterSetRead read);
    // "EDID Block 0" and "EDID Block 1": the sink's EDID (or the virtual one) over DDC.
    bool addEDIDRegisterSets();
    QumbArray* registerSets() const { return registerSets_; }
    bool noVirtualAudio() const { return noVirtualAudio_; }
    void setTransports(uint32_t transmitter, uint32_t sink) {
        transmitterTransport_ = transmitter;
        sinkTransport_ = sink;
    }
    void setTerminating(bool terminating) { terminating_ = terminating; }
    // The virtual video record started for audio: VIC 4 at a whole 60 Hz.
    static void makeVirtualVideoLink(LyxAVLinkRecord* link);

    // Elements: every one added gets its 1-based position as ID; an equal
    // one already present is not added again.
    void addElement(LyxAVElement* element);
    void addElements(QumbArray* list);
    bool containsElement(const LyxAVElement* element) const;
    // The DSC bit of a colour mode: upstream only, when the device's DSC
    // capabilities cover the encoding and the depth.
    uint32_t getDSCColorFlags(uint32_t encoding, uint32_t depthIndex, uint32_t location) const;
    // The device's combined capabilities for location 0, zeros elsewhere.
    void copyLinkCapabilities(uint32_t location, LyxAVLinkCapabilities* out);
    const LyxAVLinkCapabilities& linkCapabilities() const { return linkCapabilities_; }
    // Empties the typed and published lists; the element list stays.
    void clearElements();
    // The EDID, the colour modes of the sink's capabilities, its Dolby
    // Vision modes and its channel layouts.
    virtual void enumerateElements();
    void enumerateColorElements(uint32_t standardType, uint32_t encodings, uint32_t ranges, uint32_t colorimetries,
                                uint32_t depths, uint32_t eotfs);
    void enumerateDolbyVisionColorElements();
    void enumerateAudioChannelLayoutElements();
    void resetElements();
    LyxAVEDIDDecoder* edid() const { return edid_; }
    // Fallbacks when the EDID was not read (and, virtual, beside it).
    void enumerateBasicColorElements(uint32_t transport, bool isVirtual);
    void enumerateBasicTimingElements(uint32_t transport, bool isVirtual);
    void enumerateBasicAudioElements(uint32_t transport, bool isVirtual);
    void processNativeFormatPixelDimensions();
    // The sink's DisplayID over DDC: section 0 where its EDID would be
    // (50h), 1 at the DisplayID address (52h); the parser's status.
    uint32_t readDisplayID(uint32_t section);
    // The sink's EDID (or the virtual one) decoded, the basic sets beside
    // it or in its place when it cannot be read.
    void enumerateEDIDElements();
    // The EDID's product attributes, or the DisplayID's when it gave any;
    // a tiled display's legacy manufacturer ID marked.
    QumbDictionary* updateProductAttributes();
    // A built-in EDID (or the given data) in place of the sink's.
    uint32_t setVirtualEDIDMode(bool enable, QumbData* data);
    bool virtualEDIDMode() const { return virtualEDIDMode_; }
    // DDC reads of address 50h come from the virtual EDID while it is on.
    virtual uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length);
    bool edidRead() const { return edidRead_; }

    // What the EDID decoder asks of the service.
    void addElement(LyxAVVideoTimingElement* element) override;
    void addAudioOffers(const LyxAVAudioOffer* offers, uint32_t count) override;
    void addBasicAudio(bool isVirtual) override;
    bool supportsInfoFrame(uint64_t header) override;
    bool supportsHDMITunneling() override { return false; }
    bool matchesDisplay(const char* manufacturer, uint32_t product) override;
    void processDisplayIDExtension(const uint8_t* block) override;
    void setServiceProperty(const char* key, uint64_t value) override;
    void setServiceObject(const char* key, QumbObject* value) override { setProperty(key, value); }
    void distributeElements();
    void processElements();
    bool validateVideoMode(LyxAVVideoTimingElement* t, LyxAVVideoColorElement* c, bool* safe, bool* dsc,
                           uint32_t location);
    void validateTimingElements();
    void validateAudioElements();
    virtual void copyFilteredVideoTimingElements();
    QumbArray* copyFilteredVideoColorElements(QumbArray* list);
    void copyFilteredAudioElements();
    bool canMergeColorModes(LyxAVVideoTimingElement* t, QumbArray* colors);
    // 0 when the request is acceptable; the sink's limits unless told to skip them.
    virtual uint32_t validateLink(LyxAVLinkRequest* request, uint32_t location, bool skipSinkLimits);

    QumbArray* timingElements() const { return timings_; }
    QumbArray* colorElements() const { return colors_; }
    QumbArray* audioElements() const { return audio_; }
    QumbArray* channelLayoutElements() const { return layouts_; }
    QumbArray* publishedElements() const { return published_; }
    LyxAVElementArray* preferredTimingElements() const { return preferred_; }
    void setScanInformation(uint32_t preferred, uint32_t ce, uint32_t it) {
        scanPreferred_ = preferred;
        scanCE_ = ce;
        scanIT_ = it;
    }
    // The interface under "VidraVideoInterface" or "VidraAudioInterface", not retained.
    LyxAVInterface* interface(const char* key) const;
    // The workaround keys of the attached display, handed to the device.
    QumbArray* copyWorkarounds();
    uint32_t enableWorkarounds(QumbArray* workarounds);
    QumbArray* copySupportedSources(uint32_t linkType);
    void setDualLink(bool dualLink) { dualLink_ = dualLink; }
    void setAlternativeTransport(uint32_t transport) { alternativeTransport_ = transport; }
    uint32_t sinkTransport() const { return sinkTransport_; }
    // Location 2 is the sink's transport, any other the device's.
    uint32_t getTransport(uint32_t location);
    // The device's location (`LyxAVLocation`) and unit; 0 without a device.
    uint32_t getLocation();
    uint64_t getUnit();
    // {"Upstream": the port's transport, "Downstream": the sink's when read}.
    QumbDictionary* copyTransportDictionary();
    // Applies the display's workarounds and fills the interfaces' property
    // dictionaries from the processed elements; false without them.
    bool publishInterfaceProperties();
    // One display model has no audio interface.
    bool wantsAudioInterface();
    // None for a VGA sink or for properties without audio elements,
    // channel layouts, product attributes and the EDID UUID.
    LyxAVAudioInterface* createAudioInterface(QumbDictionary* properties);

protected:
    // Device-side steps: an upstream (source 0) link goes to the device and
    // through it to the controller; other sources succeed untouched.
    // 0xe00002c0 without a device.
    virtual uint32_t devicePrepareLink(LyxAVLinkRecord* link, uint32_t source);
    virtual uint32_t deviceStartLink(LyxAVLinkRecord* link, uint32_t source);
    virtual uint32_t deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    virtual uint32_t deviceWillStopLink(LyxAVLinkRecord* link, uint32_t source);
    virtual uint32_t deviceStopLink(LyxAVLinkRecord* link, uint32_t source);
    virtual uint32_t deviceCompleteLink(LyxAVLinkRecord* link, uint32_t source);
    // Upstream: whether the controller runs the link type; elsewhere false.
    virtual bool isLinkActive(uint32_t type, uint32_t source);
    virtual bool supportsLinkType(uint32_t type, uint32_t source) { return source == 0; }
    virtual bool hasVideoInterface() { return false; }
    // Info frames of a starting and a stopping video link; the stop also
    // ends the link's monitoring, its stored HDR metadata and its
    // link-quality window.
    virtual uint32_t startVideoInfoFrames(const LyxAVLinkRecord* link);
    virtual uint32_t stopVideoInfoFrames(const LyxAVLinkRecord* link);
    // Sink and transmitter capabilities of an HDMI port.
    // From the EDID's HDMI Forum block.
    virtual bool getSinkSupportsSCDC();
    virtual bool getSinkSupportsSCDCReadRequest();
    virtual bool getSinkSupportsHDMIScramblingAtAllRates();
    // A sink whose EDID says no SCDC is asked its SCDC version once per
    // enumeration; a version of 00h or FFh counts as none.
    virtual bool probeSinkSupportsSCDC();
    virtual bool getSupportsHDMIScrambling() { return false; }
    virtual bool getSupportsHDMILinkStatusMonitoring() { return false; }
    virtual uint32_t setSCDCTransactionsEnabled(bool) { return 0; }
    virtual uint32_t setHDMIScramblingEnabled(bool) { return 0; }
    virtual uint32_t setHDMILinkStatusMonitoringEnabled(bool) { return 0; }
    // Zeroes the running counts when the port monitors its link; else unsupported.
    virtual uint32_t hdmiCharacterErrorDetectionReset();
    virtual uint32_t ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) {
        return kQumbUnsupported;
    }
    // Whether nothing needs the transmitter: asked before the idle
    // power-off is armed and again when it fires.
    virtual bool isTransmitterIdle() { return true; }
    // A link event of the service's own device; the transports give it a
    // meaning (the base only traces it).
    virtual void handleDeviceEvent(LyxAVDevice* device, uint64_t reference);
    // The transport of location 0 (the device's) and the device's own checks.
    virtual uint32_t deviceTransport() { return transmitterTransport_; }
    virtual uint32_t transportValidateLink(LyxAVLinkRequest*, uint32_t, bool) { return 0; }
    virtual uint32_t deviceValidateLink(LyxAVLinkRequest*) { return 0; }
    virtual uint32_t deviceEnableWorkarounds(QumbArray*) { return 0; }
    virtual uint32_t setPower(bool) { return 0; }
    // Terminates the audio, then the video interface, and empties the table.
    virtual void removeInterfaces();
    // The transport's own step when the display wakes.
    virtual uint32_t wakeTransport() { return 0; }
    virtual uint32_t getSCDCTransactionsEnabled(bool*) { return kQumbUnsupported; }
    virtual uint32_t getHDMIScramblingEnabled(bool*) { return kQumbUnsupported; }
    virtual uint32_t getHDMILinkStatusMonitoringEnabled(bool*) { return kQumbUnsupported; }
    // The running counts (channels 0, 1, 2).
    virtual uint32_t copyCharacterErrorCounts(uint32_t* counts3);
    // The frame of `frame->type` that a source's link sends.
    virtual uint32_t getInfoFrame(uint32_t source, LyxAVInfoFrameRecord* frame) { return kQumbUnsupported; }
    // The video interface (a slice one for a tiled display) and the audio
    // interface as children, unless the display is asleep; true on success.
    virtual bool addInterfaces();
    // The element steps before the interfaces go out; the transports add their checks.
    virtual uint32_t validateElements();
    LyxAVInterface* createVideoInterface(QumbDictionary* properties);
    bool addInterface(LyxAVInterface* interface, const char* key);
    void removeInterface(const char* key);
    virtual void powerOffOccurred();
    virtual bool validateTimingConversion(const LyxAVVideoTimingData&, const LyxAVVideoTimingData&,
                                          const LyxAVVideoColorData&) {
        return false;
    }
    virtual bool validateColorFormatConversion(const LyxAVVideoColorData& a, const LyxAVVideoColorData& b);
    virtual bool supportsHDMITunneledEncodings() { return false; }
    // Converters behind the port: upstream timings for the sink's, and
    // 4:2:0 carried upstream as 4:2:2 or 4:4:4.
    virtual bool supportsDownstreamTimings() { return false; }
    virtual LyxAVVideoTimingElement* createUpstreamTimingElement(LyxAVVideoTimingElement*) { return nullptr; }
    virtual bool supportsYCbCr420From422() { return false; }
    virtual bool supportsRGBToYCbCrConversion() { return false; }
    virtual bool supportsYCbCr420From444() { return false; }
    virtual bool isLocationSupported(uint32_t linkType, uint32_t location) { return location == 0; }
    // The device's combined (location 3) DSC capabilities; none in the base.
    virtual void copyDeviceLinkCapabilities(LyxAVLinkCapabilities* out) { *out = {}; }
    LyxAVLinkCapabilities linkCapabilities_{};
    void addUpstreamTiming(LyxAVVideoTimingElement* t);
    void addKnownDisplayTimings();
    void addUpstreamColors(LyxAVVideoColorElement* c);
    // The sink's EDID bytes, retained for the caller; in the virtual EDID
    // mode the virtual data instead. The base has no sink: it answers the
    // virtual data as it stands, or unsupported; a transport that reads a
    // sink takes the virtual data through its own block checks.
    virtual uint32_t copyEDID(QumbData** out);
    bool sinkSupports2160p60_ = false;
    // The sink's CEC physical address, for the transport that uses it.
    virtual uint32_t setPhysicalAddress(uint16_t) { return 0; }
    // Drops what the previous sink published before a new EDID run.
    void resetEDIDProperties();

    uint32_t prepareLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t startLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t didStartLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t willStopLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t stopLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t completeLinkGated(LyxAVLinkRecord* link, uint32_t source, uint32_t flags);
    uint32_t restartInterfacesGated(uint32_t reason);
    uint32_t startVideoGated(LyxAVLinkRecord* link, uint32_t flags);
    uint32_t startHDMIGated(LyxAVLinkRecord* link);
    void idleCheck();
    uint32_t gated(const std::function<uint32_t()>& body);
    uint32_t toDevice(LyxAVLinkRecord* link, uint32_t source, uint32_t (LyxAVDevice::*step)(LyxAVLinkRecord*));

    LyxAVLogState log_;
    uint32_t linkPreparedMask_ = 0;
    uint32_t preparingLinkMask_ = 0;
    uint32_t startingLinkMask_ = 0;
    uint32_t linkStartedMask_ = 0;
    bool videoStartedForAudio_ = false;
    bool terminating_ = false;
    bool highRate_ = false;
    uint32_t restartState_ = 0;
    uint32_t restartReason_ = 0;
    uint32_t monitorState_ = kLyxAVMonitorOff;
    uint32_t transmitterTransport_ = 0;
    uint32_t sinkTransport_ = 0;
    LyxAVEventLog* eventLog_ = nullptr;
    LyxAVAsyncEventSource* powerOff_ = nullptr;
    LyxAVAsyncEventSource* restartTimer_ = nullptr;
    // Made on first use: each source runs its own thread, and only an HDMI
    // link that monitors its character errors needs them.
    LyxAVAsyncEventSource* errorMonitor_ = nullptr;
    LyxAVAsyncEventSource* errorInject_ = nullptr;
    LyxAVAsyncEventSource* hdmiTimer(LyxAVAsyncEventSource** source, const char* name, void (LyxAVService::*action)());
    void armErrorMonitor(uint64_t delayMs);
    void hdmiLinkStatusErrorMonitorOccurred();
    void hdmiErrorInjectOccurred();
    void measureCharacterErrors(const LyxAVServiceSettings& settings);
    // A started video link: the monitor's first wait, or the link-quality
    // window; the error injector when asked for.
    void didStartVideoMonitoring();
    QumbArray* elements_ = nullptr;
    QumbArray* timings_ = nullptr;
    QumbArray* colors_ = nullptr;
    QumbArray* audio_ = nullptr;
    QumbArray* layouts_ = nullptr;
    QumbArray* published_ = nullptr;
    LyxAVElementArray* preferred_ = nullptr;
    uint32_t scanPreferred_ = 0, scanCE_ = 0, scanIT_ = 0;
    uint32_t alternativeTransport_ = 3;
    bool dualLink_ = false;
    LyxAVEDIDDecoder* edid_ = nullptr;
    LyxAVDisplayIDParserDelegate* displayID_ = nullptr;
    bool edidRead_ = false;
    bool virtualEDIDMode_ = false;
    QumbData* virtualEDIDData_ = nullptr;
    bool hasInterfaces_ = false;
    bool interfacesBusy_ = false;
    QumbDictionary* interfaces_ = nullptr;  // key -> interface
    bool noVirtualAudio_ = false;
    QumbArray* registerSets_ = nullptr;
    virtual uint32_t deviceDDCRead(uint32_t, uint32_t, uint8_t*, uint32_t) { return kQumbUnsupported; }

    uint32_t setHDRStaticMetadataGated(QumbObject* metadata);
    int32_t getLinkQualityGated();
    void openLinkQualityWindow();
    uint32_t cedCounts_[3] = {};
    uint64_t cedResetUs_ = 0, cedUpdateUs_ = 0;
    uint32_t windowCounts_[3] = {};
    uint64_t windowStartUs_ = 0;  // 0: no window
    uint32_t linkQualityState_ = 0;
    bool scdcProbed_ = false, scdcProbedSupported_ = false;
    QumbDictionary* hdrMetadata_ = nullptr;
};
