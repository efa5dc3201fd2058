// One tiled display driven over several links: the slice interface at
// tile (0, 0) is the provider, the other slices of the same topology join
// as they are published, and link commands of the upstream source run on
// every slice (the horizontal timing divided among them when the timing
// is split), undone in reverse order when a slice fails.
#pragma once
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/log/lyx_av_log.h"

class LyxAVAsyncEventSource;
class LyxAVValueSet;
class QumbServiceNotification;
class LyxAVSplitDisplay;

// The one video interface the host sees for a tiled display: its link
// commands go to the split display, which runs them on every slice.
class LyxAVSplitDisplayVideoInterface : public LyxAVVideoInterface {
    QUMB_DECLARE_CLASS(LyxAVSplitDisplayVideoInterface)
public:
    explicit LyxAVSplitDisplayVideoInterface(QumbDictionary* properties = nullptr) : LyxAVVideoInterface(properties) {}
    bool handleStart(QumbService* provider) override;
    uint32_t providerPrepareLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t providerStartLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t providerDidStartLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t providerWillStopLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t providerStopLink(LyxAVLinkRecord* link, uint32_t source) override;
    uint32_t providerCompleteLink(LyxAVLinkRecord* link, uint32_t source) override;
    bool isSourceSupported(uint32_t source) override;
    uint32_t getLinkData(uint8_t* out, uint32_t source) override;
    uint32_t setScreenVirtualTemperature(uint32_t value) override;
    uint32_t setHDRStaticMetadata(QumbObject* metadata) override;
    int32_t getLinkQuality() override;
    void copyLinkValue(uint32_t source, uint8_t out[32]) override;
    const uint8_t* getTiledDisplayInfo() override;
    uint32_t getLocation() override;
    uint32_t getTransport(uint32_t end) override;
    bool getLinkStatus(uint32_t type, uint32_t source) override;
    // Registered only when asked with a non-zero flag (by the split display).
    void registerInterface(uint32_t flag) override;

private:
    LyxAVSplitDisplay* split_ = nullptr;
};

class LyxAVSplitDisplay : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVSplitDisplay)
public:
    explicit LyxAVSplitDisplay(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    // Refused unless the provider is a slice interface.
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;
    bool handleOpen(QumbService* client) override;
    void handleClose(QumbService* client) override;
    void didTerminate(QumbService* provider, bool* defer) override;

    uint32_t prepareLink(LyxAVLinkRecord* link, uint32_t source);
    uint32_t startLink(LyxAVLinkRecord* link, uint32_t source);
    uint32_t didStartLink(LyxAVLinkRecord* link, uint32_t source);
    uint32_t willStopLink(LyxAVLinkRecord* link, uint32_t source);
    uint32_t stopLink(LyxAVLinkRecord* link, uint32_t source);
    uint32_t completeLink(LyxAVLinkRecord* link, uint32_t source);
    bool isSourceSupported(uint32_t source) { return provider_ && provider_->isSourceSupported(source); }
    // Source 0: the aggregate link, 0xe00002d7 until it started.
    uint32_t getLinkData(uint8_t* out, uint32_t source);
    // Video at source 0: whether the aggregate link started; else the provider's.
    bool getLinkStatus(uint32_t type, uint32_t source);
    uint32_t getLocation() { return provider_ ? provider_->getLocation() : 0; }
    uint32_t getTransport(uint32_t end) { return provider_ ? provider_->getTransport(end) : 0; }
    uint32_t setScreenVirtualTemperature(uint32_t value);
    // The primary slice's.
    uint32_t setHDRStaticMetadata(QumbObject* metadata) {
        return provider_ ? provider_->setHDRStaticMetadata(metadata) : kQumbNotConnected;
    }
    int32_t getLinkQuality() { return provider_ ? provider_->getLinkQuality() : -3; }
    void copyLinkValue(uint32_t source, uint8_t out[32]);
    const uint8_t* getTiledDisplayInfo() { return provider_ ? provider_->getTiledDisplayInfo() : nullptr; }

    void handleSlicePublished(LyxAVSliceVideoInterface* slice);
    // A slice gone: the host's interface goes with it, and the slice leaves
    // the list at the next close.
    void handleSliceTerminatedGated(LyxAVSliceVideoInterface* slice);
    QumbArray* terminatedInterfaces() const { return terminated_; }
    uint32_t commandSingleSlice(uint32_t index, uint32_t command);
    uint32_t commandAllSlices(uint32_t command, uint32_t cleanup);
    uint32_t sliceCount() const { return sliceCount_; }
    QumbArray* sliceInterfaces() const { return slices_; }
    const LyxAVLinkRecord& sliceLink() const { return slice_; }
    LyxAVSplitDisplayVideoInterface* clientInterface() const { return client_; }
    // With every slice present, or when the wait for them runs out.
    void publishClientInterface();

private:
    uint32_t gated(const std::function<uint32_t()>& body);
    uint32_t linkCommand(LyxAVLinkRecord* link, uint32_t source, uint32_t command);
    uint32_t commandSlice(LyxAVSliceVideoInterface* slice, uint32_t index, uint32_t command);
    // Timings spanning every tile, made from the secondary slice's, added to
    // the properties' "TimingElements".
    void addSplitDisplayFormats(QumbDictionary* props);
    LyxAVVideoTimingElement* spanningElement(QumbObject* secondary, LyxAVValueSet* primaries, uint32_t tileWidth,
                                             uint32_t tileHeight, uint32_t tileAspect, uint64_t* id);
    uint32_t linkCommandGated(LyxAVLinkRecord* link, uint32_t command);
    uint32_t prepareGated(LyxAVLinkRecord* link);
    uint32_t startGated(LyxAVLinkRecord* link);
    bool split() const { return (slice_.data.video.timing.flags & kLyxAVTimingSplit) != 0; }

    LyxAVLogState log_;
    LyxAVLinkRecord aggregate_{};
    LyxAVLinkRecord slice_{};
    LyxAVSliceVideoInterface* provider_ = nullptr;
    QumbArray* slices_ = nullptr;
    uint32_t sliceCount_ = 0;
    QumbArray* terminated_ = nullptr;
    QumbServiceNotification* publish_ = nullptr;
    QumbServiceNotification* terminate_ = nullptr;
    LyxAVAsyncEventSource* slicesTimer_ = nullptr;
    QumbAsyncEventSource* lostSlices_ = nullptr;  // terminate notifications, posted
    LyxAVSplitDisplayVideoInterface* client_ = nullptr;
    bool aggregateValid_ = false;
    bool deferred_ = false;
};

// 30000 for the slice at tile (0, 0), else 0.
uint32_t LyxAVSplitDisplayMatch(QumbService* service, void*);
// A split display attached and started as the slice's client.
QumbService* LyxAVSplitDisplayCreate(QumbService* slice, void*);
