/*
 * Presents the tiles of one display, each published as a slice interface, as a single video
 * interface. The display starts on the slice at the origin, gathers the slices with the same
 * topology, and publishes a client interface when the set is complete or a timer runs out. Link
 * commands from that client come back here, are divided or passed on, and go to the slices with
 * rollback on failure. aggregate_ holds the link as the client sees it and slice_ the one sent to
 * the slices; both change in the display's gate.
 */
#include "display/av/interfaces/lyx_av_split_display.h"

#include <string.h>

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_names.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxAVSplitDisplay, QumbService)
QUMB_DEFINE_CLASS(LyxAVSplitDisplayVideoInterface, LyxAVVideoInterface)

namespace {
// Slices belong to the same display when this many leading bytes of their tiled display info are
// equal.
constexpr uint32_t kTopologyBytes = 9;
constexpr uint64_t kSlicesWaitUs = 5600000;
constexpr const char* kSource = "lyx_av_split_display";
// The three differences startGated accepts when the given link has flag bit 0 set: 0x4000 for
// horizontal active, 0x8000 for horizontal front porch and 0x400 for the DSC parameters.
constexpr uint64_t kMutableWithDSC = 0xc400;

// Copied with memcpy since the info is a plain byte array with no promised alignment; the value is
// taken in host byte order.
uint32_t word(const uint8_t* info, uint32_t offset) {
    uint32_t value;
    memcpy(&value, info + offset, sizeof value);
    return value;
}

bool atOrigin(LyxAVSliceVideoInterface* slice) {
    const uint32_t* tile = slice->getTileLocation();
    return tile && tile[0] == 0 && tile[1] == 0;
}
}  // namespace

uint32_t LyxAVSplitDisplayMatch(QumbService* service, void*) {
    auto* slice = qumb_cast<LyxAVSliceVideoInterface>(service);
    if (!slice) return 0;
    // The slice at 0,0 is the one that scores, so a display with several tiles gets one split
    // display and not one for each tile.
    if (atOrigin(slice)) return 30000;
    const uint32_t* tile = slice->getTileLocation();
    QUMB_DEBUG(kSource, "[Qumb]not matching: tileLocation %p (%d,%d)", static_cast<const void*>(tile),
               int(tile ? tile[0] : 0), int(tile ? tile[1] : 0));
    return 0;
}

QumbService* LyxAVSplitDisplayCreate(QumbService* slice, void*) {
    QumbDictionary* properties = QumbDictionary::create();
    LyxAVSplitDisplay* display = new LyxAVSplitDisplay();
    QumbService* started = slice->attachClient(display, properties);
    qumb_release(properties);
    // attachClient returned null, so the new display is released here; the properties are released
    // on both paths.
    if (!started) display->release();
    return started;
}

uint32_t LyxAVSplitDisplay::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

bool LyxAVSplitDisplay::start(QumbService* provider) {
    log_.load("VidraVideoInterface");
    auto* slice = qumb_cast<LyxAVSliceVideoInterface>(provider);
    if (!slice) {
        // Matching offers only slices; anything else would publish nothing.
        LYX_AV_LOG(log_, kLyxAVLogError, this, "wrong provider %s", provider ? provider->className() : "(null)");
        return false;
    }
    if (!QumbService::start(provider)) return false;
    provider_ = slice;
    const uint8_t* info = slice->getTiledDisplayInfo();
    // The tile count is the product of the two 32-bit words at offsets 32 and 36: 2 and 1 give two
    // slices. A slice with no tiled info counts as one.
    sliceCount_ = info ? word(info, 32) * word(info, 36) : 1;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "_sliceCount=%u", sliceCount_);
    uint32_t maxSplit = slice->getMaxSplitIndex();
    // The limit is an index, so the permitted count is one higher: with a maximum index of 1, two
    // slices pass, and three fall back to a single tile.
    if (sliceCount_ > maxSplit + 1) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_sliceCount (%u) exceeds maxSplit (%u); defaulting to single-tile",
                   sliceCount_, maxSplit);
        sliceCount_ = 1;
    }
    slices_ = QumbArray::create(4);
    if (!getWorkloop() || !slices_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to allocate slice interfaces array");
        return false;
    }
    terminated_ = QumbArray::create(4);
    if (!terminated_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to allocate terminated interfaces array");
        return false;
    }
    // The provider takes index 0, the slice that commandSingleSlice is given when the link is not
    // split.
    slices_->addObject(slice);
    // Covers slices that never arrive: the client interface is then published with those gathered
    // so far. The timer is only created here; handleSlicePublished arms it.
    slicesTimer_ = LyxAVAsyncEventSource::withAction(
        [this](LyxAVAsyncEventSource*) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "timed out, publishing client interface count=%zu(%u)",
                       size_t(slices_->getCount()), sliceCount_);
            publishClientInterface();
        },
        this, "slicePublished");
    QumbWorkloop* loop = getWorkloop();
    if (!loop) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to get work loop");
        return false;
    }
    if (!slicesTimer_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create slice published source");
        return false;
    }
    if (uint32_t status = loop->addEventSource(slicesTimer_)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to add slice published event source ret=0x%08x", status);
        return false;
    }
    // Registered after the array and the timer exist, because the handler uses both as soon as a
    // slice is reported.
    publish_ = QumbServiceAddNotification(QumbServiceNotification::Publish,
                                          [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                              if (auto* s = qumb_cast<LyxAVSliceVideoInterface>(service))
                                                  handleSlicePublished(s);
                                              return true;
                                          });
    if (!publish_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create publish notification");
        return false;
    }
    // Posted, not gated: the terminating thread may hold its own slice's
    // gate, and a link command takes this display's gate first and the
    // slices' after it. Gates are only ever taken in that order.
    lostSlices_ = QumbAsyncEventSource::create();
    // Added before the terminate notification below, whose handler dispatches to this source.
    if (getWorkloop()->addEventSource(lostSlices_)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create terminate notification");
        return false;
    }
    terminate_ = QumbServiceAddNotification(QumbServiceNotification::Terminate,
                                            [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                                auto* s = qumb_cast<LyxAVSliceVideoInterface>(service);
                                                if (!s) return true;
                                                // The posted action runs later, when the terminating
                                                // slice might otherwise be gone; this reference
                                                // keeps it alive until the action releases it.
                                                s->retain();
                                                lostSlices_->dispatch([this, s](QumbEventSourceBase*) {
                                                    handleSliceTerminatedGated(s);
                                                    s->release();
                                                    return true;
                                                });
                                                return true;
                                            });
    if (!terminate_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create terminate notification");
        return false;
    }
    return true;
}

void LyxAVSplitDisplay::stop(QumbService* provider) {
    // Notifications go first, so that no further slice events are asked for while the event
    // sources they feed are taken down. Each object is tested because start can leave early with
    // only some of them created.
    if (publish_) publish_->remove();
    if (terminate_) terminate_->remove();
    if (lostSlices_ && getWorkloop()) getWorkloop()->removeEventSource(lostSlices_);
    if (slicesTimer_) {
        slicesTimer_->cancel();
        if (getWorkloop()) getWorkloop()->removeEventSource(slicesTimer_);
    }
    QumbService::stop(provider);
}

void LyxAVSplitDisplay::free() {
    qumb_release(publish_);
    qumb_release(terminate_);
    qumb_release(lostSlices_);
    qumb_release(terminated_);
    qumb_release(slicesTimer_);
    qumb_release(client_);
    qumb_release(slices_);
    QumbService::free();
}

void LyxAVSplitDisplay::handleSlicePublished(LyxAVSliceVideoInterface* slice) {
    gated([&]() -> uint32_t {
        const uint8_t* mine = provider_ ? provider_->getTiledDisplayInfo() : nullptr;
        const uint8_t* theirs = slice->getTiledDisplayInfo();
        // A slice without tiled info cannot be matched and is turned away like one from another
        // display.
        if (!mine || !theirs || memcmp(mine, theirs, kTopologyBytes) != 0) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "got interface=%p, count=%zu(%u); interface IDs do not match!",
                       static_cast<void*>(slice), size_t(slices_->getCount()), sliceCount_);
            return 0;
        }
        // Once the set is complete, later reports are ignored, including one for the origin slice
        // that arrives after the others.
        if (slices_->getCount() >= sliceCount_) return 0;
        if (atOrigin(slice)) {
            // The origin slice is in the list already as the provider, so its publication adds
            // nothing and starts the wait of 5.6 s for the rest.
            slicesTimer_->signal(kSlicesWaitUs);
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "timer armed, count=%zu(%u), location=%d,%d",
                       size_t(slices_->getCount()), sliceCount_, 0, 0);
            return 0;
        }
        if (slices_->containsObject(slice)) return 0;
        // Slices are kept in order of arrival, so an index here, which also goes into the link ID,
        // does not tell the position of the tile.
        slices_->addObject(slice);
        const uint32_t* tile = slice->getTileLocation();
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "added interface=%p, count=%zu(%u), location=%d,%d",
                   static_cast<void*>(slice), size_t(slices_->getCount()), sliceCount_, int(tile ? tile[0] : 0),
                   int(tile ? tile[1] : 0));
        if (slices_->getCount() == sliceCount_) {
            // The full set arrived in time, so the timer must not fire and try to publish a second
            // time. With two slices, this happens on the first accepted report of the second one.
            slicesTimer_->cancel();
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "publishing client interface");
            publishClientInterface();
        }
        return 0;
    });
}

// In the gate: the posted notification runs as the workloop's action.
void LyxAVSplitDisplay::handleSliceTerminatedGated(LyxAVSliceVideoInterface* lost) {
    bool tracked = slices_ && slices_->containsIdentical(lost);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "lost=%p, count=%zu(%u), tracked=%s", static_cast<void*>(lost),
               size_t(slices_ ? slices_->getCount() : 0), sliceCount_, tracked ? "yes" : "no");
    if (!tracked) return;
    const uint32_t* tile = lost->getTileLocation();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "location=%d,%d", int(tile ? tile[0] : 0), int(tile ? tile[1] : 0));
    // A pending publication would offer a set that has just lost a member.
    slicesTimer_->cancel();
    // The loss of one slice ends the whole client interface. It is terminated before the test
    // below, so if that makes it close this display, the slice can be removed at once.
    if (client_) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "terminating client interface");
        client_->terminate();
        qumb_release(client_);
    }
    // Held open by this display, the slice leaves at the close that lets
    // it go; otherwise no close comes, and it leaves now.
    if (!isOpen(nullptr)) slices_->removeObject(static_cast<QumbObject*>(lost));
    else if (!terminated_->containsIdentical(lost)) terminated_->addObject(lost);
}

// Publishes at most one client interface at a time, built from a copy of the first slice's
// properties with the split formats added. handleSlicePublished calls this from within its own
// gated action, so runAction must admit a nested call on the same thread. After a failure client_
// stays null and a later call can try again.
void LyxAVSplitDisplay::publishClientInterface() {
    gated([&]() -> uint32_t {
        if (client_) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "client interface(%p) already published!",
                       static_cast<void*>(client_));
            return 0;
        }
        QumbDictionary* props = provider_ ? provider_->copyProperties() : nullptr;
        if (!props) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "_provider->dictionaryWithProperties() failed!");
            return 0;
        }
        addSplitDisplayFormats(props);
        auto* client = new LyxAVSplitDisplayVideoInterface();
        QUMB_DEBUG(kSource, "[Qumb]creating LyxAVSplitDisplayVideoInterface (%p)", static_cast<void*>(client));
        if (!client->init(props)) {
            QUMB_DEBUG(kSource, "[Qumb]Failed");
            LYX_AV_LOG(log_, kLyxAVLogError, this, "LyxAVAbstractVideoInterface::withProperties() failed!");
            client->release();
        } else if (!client->attach(this)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "_clientInterface->attach() failed!");
            client->release();
        } else if (!client->start(this)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "_clientInterface->start() failed!");
            // The attach had succeeded by this point, so it is undone before the release; the
            // earlier failures have nothing to detach.
            client->detach(this);
            client->release();
        } else {
            client->registerInterface(1);
            client_ = client;
        }
        props->release();
        return 0;
    });
}

bool LyxAVSplitDisplayVideoInterface::handleStart(QumbService* provider) {
    // Set before the base class starts, since the overrides below answer through split_. A
    // provider of another class fails the start.
    split_ = qumb_cast<LyxAVSplitDisplay>(provider);
    return split_ && LyxAVVideoInterface::handleStart(provider);
}

// This and the next five forwards use split_ without a test, so they require a handleStart that
// succeeded. They carry the client's link commands to the display, which spreads them over the
// slices.
uint32_t LyxAVSplitDisplayVideoInterface::providerPrepareLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->prepareLink(l, s);
}
uint32_t LyxAVSplitDisplayVideoInterface::providerStartLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->startLink(l, s);
}
uint32_t LyxAVSplitDisplayVideoInterface::providerDidStartLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->didStartLink(l, s);
}
uint32_t LyxAVSplitDisplayVideoInterface::providerWillStopLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->willStopLink(l, s);
}
uint32_t LyxAVSplitDisplayVideoInterface::providerStopLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->stopLink(l, s);
}
uint32_t LyxAVSplitDisplayVideoInterface::providerCompleteLink(LyxAVLinkRecord* l, uint32_t s) {
    return split_->completeLink(l, s);
}
bool LyxAVSplitDisplayVideoInterface::isSourceSupported(uint32_t s) { return split_ && split_->isSourceSupported(s); }
uint32_t LyxAVSplitDisplayVideoInterface::getLinkData(uint8_t* out, uint32_t s) {
    return split_ ? split_->getLinkData(out, s) : kQumbNotConnected;
}
uint32_t LyxAVSplitDisplayVideoInterface::setScreenVirtualTemperature(uint32_t v) {
    return split_ ? split_->setScreenVirtualTemperature(v) : kQumbNotConnected;
}
uint32_t LyxAVSplitDisplayVideoInterface::setHDRStaticMetadata(QumbObject* m) {
    return split_ ? split_->setHDRStaticMetadata(m) : kQumbNotConnected;
}
int32_t LyxAVSplitDisplayVideoInterface::getLinkQuality() { return split_ ? split_->getLinkQuality() : -3; }
void LyxAVSplitDisplayVideoInterface::copyLinkValue(uint32_t s, uint8_t out[32]) {
    if (split_) split_->copyLinkValue(s, out);
    else LyxAVVideoInterface::copyLinkValue(s, out);
}
const uint8_t* LyxAVSplitDisplayVideoInterface::getTiledDisplayInfo() {
    return split_ ? split_->getTiledDisplayInfo() : nullptr;
}
uint32_t LyxAVSplitDisplayVideoInterface::getLocation() { return split_ ? split_->getLocation() : 0; }
uint32_t LyxAVSplitDisplayVideoInterface::getTransport(uint32_t end) { return split_ ? split_->getTransport(end) : 0; }
bool LyxAVSplitDisplayVideoInterface::getLinkStatus(uint32_t type, uint32_t s) {
    return type <= 1 && s <= 2 && split_ && split_->getLinkStatus(type, s);
}
void LyxAVSplitDisplayVideoInterface::registerInterface(uint32_t flag) {
    // LyxAVInterface::start registers with 0, which does nothing here; publishClientInterface
    // passes 1 once the start has succeeded.
    if (flag) LyxAVVideoInterface::registerInterface(flag);
}

uint32_t LyxAVSplitDisplay::commandSingleSlice(uint32_t index, uint32_t command) {
    // An index past the end becomes a null slice, which commandSlice reports as
    // kLyxAVStatusInternalError.
    auto* slice =
        index < slices_->getCount() ? qumb_cast<LyxAVSliceVideoInterface>(slices_->getObject(index)) : nullptr;
    return commandSlice(slice, index, command);
}

uint32_t LyxAVSplitDisplay::commandSlice(LyxAVSliceVideoInterface* slice, uint32_t index, uint32_t command) {
    if (!slice) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_sliceInterfaces[%u]: invalid object", index);
        return kLyxAVStatusInternalError;
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "slice=%u interface=%p: %s", index, static_cast<void*>(slice),
               LyxAVCommandString(command)->getCStringNoCopy());
    LyxAVVideoLinkData& data = slice_.data.video;
    // Only the low 12 bits change: a link ID of 0xabc123 sent to slice 2 becomes 0xabc002. The
    // slices share the one slice_ record, so the index is written anew before each command.
    data.linkID = (data.linkID & ~0xfffu) | (index & 0xfff);
    switch (command) {
        case kLyxAVCommandOpen:
            if (slice->open(this, 0, nullptr)) return 0;
            LYX_AV_LOG(log_, kLyxAVLogError, this, "interface->open() failed");
            return kLyxAVStatusNotOpen;
        case kLyxAVCommandClose:
            slice->close(this, 0);
            // A slice that terminated leaves the list once closed: its
            // termination waited for this close.
            if (terminated_->containsIdentical(slice)) {
                const uint32_t* tile = slice->getTileLocation();
                LYX_AV_LOG(log_, kLyxAVLogInfo, this, "removing interface=%p (%d,%d)", static_cast<void*>(slice),
                           int(tile ? tile[0] : 0), int(tile ? tile[1] : 0));
                // Removal shifts the indexes of the slices behind it, which is why
                // commandAllSlices walks a copy of the list.
                slices_->removeObject(static_cast<QumbObject*>(slice));
                terminated_->removeObject(static_cast<QumbObject*>(slice));
            }
            return 0;
        case kLyxAVCommandPrepareLink: return slice->prepareLink(&data, 0);
        case kLyxAVCommandStartLink: return slice->startLink(&data, 0);
        case kLyxAVCommandDidStartLink: return slice->didStartLink(&data, 0);
        // The results of the three winding-down commands are dropped and 0 is returned, so a
        // failure in one slice does not keep commandAllSlices from reaching the others.
        case kLyxAVCommandWillStopLink: slice->willStopLink(&data, 0); return 0;
        case kLyxAVCommandStopLink: slice->stopLink(&data, 0); return 0;
        case kLyxAVCommandCompleteLink: slice->completeLink(&data, 0); return 0;
        default: return kQumbBadArgument;
    }
}

// Runs the command in index order and stops at the first failure. A cleanup of 0 means no
// rollback. The status returned is that of the failed command, whatever the cleanup gives.
uint32_t LyxAVSplitDisplay::commandAllSlices(uint32_t command, uint32_t cleanup) {
    const char* name = LyxAVCommandString(command)->getCStringNoCopy();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "command=%s enter", name);
    // Over the slices as they were: a close may drop a terminated one.
    QumbArray* slices = QumbArray::create(slices_);
    uint32_t status = 0, failed = 0;
    for (uint32_t i = 0; slices && i < slices->getCount(); ++i) {
        status = commandSlice(qumb_cast<LyxAVSliceVideoInterface>(slices->getObject(i)), i, command);
        if (status) {
            failed = i;
            break;
        }
    }
    if (status && cleanup) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "cleaning up due to error...");
        // Goes backwards from the slice before the failed one: if index 2 fails, slices 1 and 0
        // are cleaned up, and if index 0 fails, none is. The failed slice gets no cleanup command.
        for (uint32_t j = failed; j-- > 0;)
            commandSlice(qumb_cast<LyxAVSliceVideoInterface>(slices->getObject(j)), j, cleanup);
    }
    qumb_release(slices);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "command=%s ret=0x%08x", name, status);
    return status;
}

bool LyxAVSplitDisplay::handleOpen(QumbService* client) {
    QumbService::handleOpen(client);
    if (isOpen(nullptr)) return false;
    // All slices open or none stays open: if the second refuses, the first is closed again and the
    // client's open fails.
    uint32_t status = commandAllSlices(kLyxAVCommandOpen, kLyxAVCommandClose);
    if (status)
        LYX_AV_LOG(log_, kLyxAVLogError, this,
                   "commandAllSlices(kVidraCommandOpen, kVidraCommandClose) failed ret=0x%08x", status);
    return status == 0;
}

void LyxAVSplitDisplay::handleClose(QumbService* client) {
    if (!isOpen(nullptr)) {
        // Closing the slices is also what lets those listed in terminated_ leave the set.
        uint32_t status = commandAllSlices(kLyxAVCommandClose, 0);
        if (status)
            LYX_AV_LOG(log_, kLyxAVLogError, this,
                       "commandAllSlices(kVidraCommandClose, kVidraCommandNone) failed ret=0x%08x", status);
        if (deferred_) {
            // Cleared first because didTerminate sets it again from the current open state; with
            // no holder left the termination can go ahead.
            deferred_ = false;
            bool defer = false;
            didTerminate(getProvider(), &defer);
        }
    }
    QumbService::handleClose(client);
}

void LyxAVSplitDisplay::didTerminate(QumbService* provider, bool* defer) {
    deferred_ = isOpen(nullptr);
    if (deferred_ && defer) *defer = true;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "*defer=%u", unsigned(defer && *defer));
    QumbService::didTerminate(provider, defer);
}

bool LyxAVSplitDisplay::getLinkStatus(uint32_t type, uint32_t source) {
    // Source 0 video is the combined link, which no single slice can answer for. It counts as up
    // from a successful start until a stop; other queries go to the first slice.
    if (type == kLyxAVLinkTypeVideo && source == 0) return aggregateValid_;
    return provider_ && provider_->getLinkStatus(type, source);
}

void LyxAVSplitDisplay::copyLinkValue(uint32_t source, uint8_t out[32]) {
    if (provider_) provider_->copyLinkValue(source, out);
    else memset(out, 0, 32);
}

uint32_t LyxAVSplitDisplay::setScreenVirtualTemperature(uint32_t value) {
    return provider_ ? provider_->setScreenVirtualTemperature(value) : kQumbNotConnected;
}

uint32_t LyxAVSplitDisplay::getLinkData(uint8_t* out, uint32_t source) {
    if (!out) return kQumbBadArgument;
    if (source != 0) return provider_ ? provider_->getLinkData(out, source) : kQumbNotConnected;
    // Copied before validity is judged: between prepare and start the caller gets the prepared
    // data together with kQumbNotConnected. The buffer must have room for the whole data area of
    // the record.
    memcpy(out, aggregate_.data.bytes, sizeof aggregate_.data.bytes);
    return aggregateValid_ ? 0 : kQumbNotConnected;
}

uint32_t LyxAVSplitDisplay::linkCommand(LyxAVLinkRecord* link, uint32_t source, uint32_t command) {
    if (!link || link->LinkType != kLyxAVLinkTypeVideo) return kQumbBadArgument;
    // Sources other than 0 go straight to the first slice, with the caller's data undivided and
    // without taking this display's gate.
    if (source != 0) {
        LyxAVVideoLinkData* data = &link->data.video;
        switch (command) {
            case kLyxAVCommandPrepareLink: return provider_->prepareLink(data, source);
            case kLyxAVCommandStartLink: return provider_->startLink(data, source);
            case kLyxAVCommandDidStartLink: return provider_->didStartLink(data, source);
            case kLyxAVCommandWillStopLink: return provider_->willStopLink(data, source);
            case kLyxAVCommandStopLink: return provider_->stopLink(data, source);
            // The wrappers at the end pass 3, 4, 5, 7, 8 and 9, so complete is the one command
            // left for this case.
            default: return provider_->completeLink(data, source);
        }
    }
    // The gate is held for the whole round over the slices, so another link command cannot change
    // aggregate_ or slice_ halfway through.
    return gated([&] { return linkCommandGated(link, command); });
}

uint32_t LyxAVSplitDisplay::prepareGated(LyxAVLinkRecord* link) {
    // The undivided link is kept for getLinkData and for the comparison at start; only slice_ is
    // reduced below.
    aggregate_ = *link;
    slice_ = aggregate_;
    uint32_t status;
    if (split()) {
        LyxAVVideoTimingData& t = slice_.data.video.timing;
        uint32_t n = sliceCount_;
        // Whole-number division drops the remainder: over two slices, an active width of 5120
        // gives 2560 and a total of 5201 gives 2600.
        auto divide = [n](uint32_t v) { return n ? v / n : 0; };
        // Pixel clock and horizontal counts shrink by the same factor while the vertical timing
        // stays, so each slice keeps the refresh rate of the whole apart from rounding.
        t.pixelClock = divide(t.pixelClock);
        LyxAVTimingAttributes& h = t.horizontal;
        h.Total = divide(h.Total);
        h.Active = divide(h.Active);
        h.SyncWidth = divide(h.SyncWidth);
        h.BackPorch = divide(h.BackPorch);
        h.FrontPorch = divide(h.FrontPorch);
        // SyncRate has 16 fraction bits: 0x003c8000 prints as 60.5000, since 0x8000 times 10000
        // shifted right by 16 is 5000.
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "derived timing for %u-way split: %ux%up%d.%04u (%uMHz pixel rate)", n,
                   h.Active, t.vertical.Active, int(t.vertical.SyncRate >> 16),
                   uint32_t((uint64_t(t.vertical.SyncRate & 0xffff) * 10000) >> 16), t.pixelClock / 1000000);
        // If a slice refuses, those already prepared are completed again, which returns them to
        // their state without a link.
        status = commandAllSlices(kLyxAVCommandPrepareLink, kLyxAVCommandCompleteLink);
    } else {
        status = commandSingleSlice(0, kLyxAVCommandPrepareLink);
        if (status == 0) {
            const LyxAVVideoLinkData& chosen = slice_.data.video;
            const LyxAVVideoLinkData &given = link->data.video, &kept = aggregate_.data.video;
            // The low four bits are sixteenths of a bit: 0x88 is logged as 8.500, from 8 whole
            // bits and 8 times 1000 over 16.
            uint32_t bpp = chosen.dscBitsPerPixel;
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc enable in _linkData[%u] from %d to %d", 0u,
                       given.flags & 1, chosen.flags & 1);
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc enable in _aggregateLink from %d to %d",
                       kept.flags & 1, chosen.flags & 1);
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr bpp in _linkData[%u] from %u.%03u to %u.%03u", 0u,
                       uint32_t(given.dscBitsPerPixel >> 4), uint32_t(given.dscBitsPerPixel & 0xf) * 1000 / 16,
                       bpp >> 4, (bpp & 0xf) * 1000 / 16);
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr bpp in _aggregateLink from %u.%03u to %u.%03u",
                       uint32_t(kept.dscBitsPerPixel >> 4), uint32_t(kept.dscBitsPerPixel & 0xf) * 1000 / 16, bpp >> 4,
                       (bpp & 0xf) * 1000 / 16);
            // The slice may change the DSC flag and bits per pixel in the record it is given. The
            // choice is copied to the caller's link and to aggregate_, so that a start repeating
            // the returned link shows no difference in these fields.
            for (LyxAVVideoLinkData* v : {&link->data.video, &aggregate_.data.video}) {
                v->flags = uint8_t((v->flags & ~1u) | (chosen.flags & 1));
                v->dscBitsPerPixel = chosen.dscBitsPerPixel;
            }
        }
    }
    // A failed prepare leaves both records zeroed, so no part of the refused link remains for a
    // later start to be compared with.
    if (status) {
        memset(&aggregate_, 0, sizeof aggregate_);
        memset(&slice_, 0, sizeof slice_);
    }
    return status;
}

uint32_t LyxAVSplitDisplay::startGated(LyxAVLinkRecord* link) {
    const LyxAVVideoLinkData& given = link->data.video;
    uint64_t changes = LyxAVVideoLinkDataDiff(given, aggregate_.data.video);
    uint64_t mutableBits = (given.flags & 1) ? kMutableWithDSC : 0;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr changes 0x%08llx mutable 0x%08llx", (unsigned long long)changes,
               (unsigned long long)mutableBits);
    // With flag bit 0 set, changes of 0x4400 leave nothing outside the mask and pass, while 0x4401
    // leaves 1 and is refused. With the flag clear, any difference is refused.
    if (changes & ~mutableBits) return kQumbBadArgument;
    uint32_t status;
    if (split()) {
        status = commandAllSlices(kLyxAVCommandStartLink, kLyxAVCommandStopLink);
    } else {
        // Both records take the accepted changes: slice_ is what the slice receives next, and
        // aggregate_ is what getLinkData returns and the next start is compared with.
        for (LyxAVVideoLinkData* v : {&slice_.data.video, &aggregate_.data.video}) {
            const char* name = v == &slice_.data.video ? "_sliceLink" : "_aggregateLink";
            if (changes & 0x4000) {
                LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr hActive in %s from %u to %u", name,
                           v->timing.horizontal.Active, given.timing.horizontal.Active);
                v->timing.horizontal.Active = given.timing.horizontal.Active;
            }
            if (changes & 0x8000) {
                LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr hFrontPorch in %s from %u to %u", name,
                           v->timing.horizontal.FrontPorch, given.timing.horizontal.FrontPorch);
                v->timing.horizontal.FrontPorch = given.timing.horizontal.FrontPorch;
            }
            if (changes & 0x400) {
                LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc pps in %s from 0x%02x to 0x%02x", name,
                           v->dscParameters[0], given.dscParameters[0]);
                memcpy(v->dscParameters, given.dscParameters, sizeof v->dscParameters);
            }
        }
        status = commandSingleSlice(0, kLyxAVCommandStartLink);
    }
    // Set only after the slices have started, since this flag makes the combined link report as
    // up.
    if (status == 0) aggregateValid_ = true;
    else LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

uint32_t LyxAVSplitDisplay::linkCommandGated(LyxAVLinkRecord* link, uint32_t command) {
    switch (command) {
        case kLyxAVCommandPrepareLink: return prepareGated(link);
        case kLyxAVCommandStartLink: return startGated(link);
        case kLyxAVCommandDidStartLink:
            // When split, a failure sends will-stop to the slices that had already been told of
            // the start.
            return split() ? commandAllSlices(command, kLyxAVCommandWillStopLink) : commandSingleSlice(0, command);
        // Cleared before the slices are told, so the link stops counting as up even if the command
        // then returns an error.
        case kLyxAVCommandStopLink: aggregateValid_ = false; [[fallthrough]];
        case kLyxAVCommandWillStopLink: return split() ? commandAllSlices(command, 0) : commandSingleSlice(0, command);
        default: {
            uint32_t status = split() ? commandAllSlices(command, 0) : commandSingleSlice(0, command);
            // Zeroed after the command because the slices are handed the data in slice_; a new
            // prepare is needed to fill the records again.
            memset(&aggregate_, 0, sizeof aggregate_);
            memset(&slice_, 0, sizeof slice_);
            return status;
        }
    }
}

// The numbers are the kLyxAVCommand values from prepare (3) to complete (9), without update (6).
uint32_t LyxAVSplitDisplay::prepareLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 3); }
uint32_t LyxAVSplitDisplay::startLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 4); }
uint32_t LyxAVSplitDisplay::didStartLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 5); }
uint32_t LyxAVSplitDisplay::willStopLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 7); }
uint32_t LyxAVSplitDisplay::stopLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 8); }
uint32_t LyxAVSplitDisplay::completeLink(LyxAVLinkRecord* l, uint32_t s) { return linkCommand(l, s, 9); }
