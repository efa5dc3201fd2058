/*
 * Carries link commands for the audio link to the AV service. Each source from 0 to 2 has its own
 * record in links_, seeded from the service at start, replaced by a prepare and read by the later
 * commands. Host calls with 32 bytes of data go through withData, while runLinkCommand works from
 * the stored records; both end in runLinkCommandInternal. handleStart must have set service_
 * first, and a start has to repeat the data of the prepare before it.
 */
#include "display/av/interfaces/lyx_av_audio_interface.h"

#include <string.h>

#include "display/av/endpoint/lyx_av_audio_interface_ep_client.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxAVAudioInterface, LyxAVInterface)

namespace {
constexpr uint32_t kTraceState = 1, kAudioBytes = 32;

// A null dictionary or an absent key both give null. The reference taken here is the one free()
// gives back.
QumbObject* keep(QumbDictionary* properties, const char* key) {
    QumbObject* object = properties ? properties->getObject(key) : nullptr;
    if (object) object->retain();
    return object;
}

// The caller of a copy method owns the reference it gets and has to release it; null passes
// through for a property that was not supplied.
QumbObject* retained(QumbObject* object) {
    if (object) object->retain();
    return object;
}
}  // namespace

// A missing property does not fail init: its field stays null and the matching copy method returns
// null.
bool LyxAVAudioInterface::init(QumbDictionary* properties) {
    if (!LyxAVInterface::init(properties)) return false;
    elements_ = keep(properties, "AudioElements");
    layouts_ = keep(properties, "AudioChannelLayoutElements");
    product_ = keep(properties, "ProductAttributes");
    uuid_ = keep(properties, "EDID UUID");
    return true;
}

void LyxAVAudioInterface::free() {
    for (QumbObject** o : {&elements_, &layouts_, &product_, &uuid_}) qumb_release(*o);
    // handleStop may have released the client already, so this second release relies on
    // qumb_release clearing the pointer it is given.
    qumb_release(client_);
    LyxAVInterface::free();
}

void LyxAVAudioInterface::handleStop(QumbService*) { qumb_release(client_); }

bool LyxAVAudioInterface::handleStart(QumbService* provider) {
    log_.load("VidraAudioInterface");
    // Set before anything else because getLinkData and getUnit, both used below, answer through
    // service_.
    service_ = qumb_cast<LyxAVService>(provider);
    if (!service_) return false;
    for (uint32_t source = 0; source < 3; ++source) {
        uint8_t buffer[kAudioBytes] = {};
        // A source the service cannot report keeps the record it had, zeroed on a first start, and
        // does not fail the start.
        if (getLinkData(buffer, uint8_t(source)) == 0) memcpy(&links_[source].data.audio, buffer, kAudioBytes);
    }
    return LyxAVCreateEPClient(this, new LyxAVAudioInterfaceEPClient(), "lyxav-audio-interface-opux",
                               "lyxav-interface-ep", getUnit(), &client_);
}

// Neither source nor service_ is checked here: callers must pass 0 to 2, the bounds of links_, and
// have a service.
uint32_t LyxAVAudioInterface::runLinkCommandInternal(uint32_t command, uint32_t source) {
    uint64_t t0 = QumbSystemTimeMicroseconds();
    uint32_t result = kQumbBadArgument;
    LyxAVLinkRecord* r = &links_[source];
    switch (command) {
        case kLyxAVCommandPrepareLink:
            // Prepare is the one command that stamps the record's time and type, so the later
            // commands for this source pass on what was set here.
            r->LinkTime = t0;
            r->LinkType = kLyxAVLinkTypeAudio;
            result = service_->prepareLink(r, source, 0);
            break;
        case kLyxAVCommandStartLink: result = service_->startLink(r, source, 0); break;
        case kLyxAVCommandDidStartLink: result = service_->didStartLink(r, source, 0); break;
        case kLyxAVCommandWillStopLink: result = service_->willStopLink(r, source, 0); break;
        case kLyxAVCommandStopLink: result = service_->stopLink(r, source, 0); break;
        case kLyxAVCommandCompleteLink: result = service_->completeLink(r, source, 0); break;
        // Open (1), close (2) and update (6) end here too and return the initial kQumbBadArgument
        // without reaching the service.
        default: break;
    }
    LYX_AV_DEBUG(log_, kTraceState, this, "command=%s source=%s ret=0x%08x time=%lld ms",
                 LyxAVCommandString(command)->getCStringNoCopy(), LyxAVSourceLocationString(source)->getCStringNoCopy(),
                 result, (long long)((QumbSystemTimeMicroseconds() - t0) / 1000));
    return result;
}

uint32_t LyxAVAudioInterface::runLinkCommand(uint32_t command, uint32_t source) {
    if (!service_) return kQumbNotConnected;
    if (source <= 2) return runLinkCommandInternal(command, source);
    if (source != 3) return kQumbBadArgument;
    // Source 3 runs from downstream to upstream and stops at the first failure, with no undo. If
    // source 1 fails, source 2 has already run the command and source 0 has not.
    for (int32_t s = 2; s >= 0; --s) {
        uint32_t result = runLinkCommandInternal(command, uint32_t(s));
        if (result) return result;
    }
    return 0;
}

uint32_t LyxAVAudioInterface::withData(uint32_t command, const uint8_t* data, uint32_t source, bool mustMatch) {
    if (!data || source > 2 || !service_) return kQumbBadArgument;
    // Stored before the command runs, since the service is handed the record in links_ and not the
    // caller's bytes.
    if (command == kLyxAVCommandPrepareLink) memcpy(&links_[source].data.audio, data, kAudioBytes);
    // Start and did-start must repeat the prepared configuration: after a prepare at 48000 Hz, a
    // start that says 44100 differs and is refused before the service is called. The bytes are
    // copied into a real structure first, so the caller's buffer needs no alignment.
    if (mustMatch) {
        LyxAVAudioLinkData given{};
        memcpy(&given, data, kAudioBytes);
        if (LyxAVAudioLinkDataDiff(given, links_[source].data.audio)) return kQumbBadArgument;
    }
    return runLinkCommandInternal(command, source);
}

// The literals here and below are the kLyxAVCommand numbers; 6, update, has no method. The
// stopping commands pass false: their data must not be null, but its content is not compared, and
// the stored record is used.
uint32_t LyxAVAudioInterface::prepareLink(uint8_t* d, uint8_t s) { return withData(3, d, s, false); }
uint32_t LyxAVAudioInterface::startLink(uint8_t* d, uint8_t s) { return withData(4, d, s, true); }
uint32_t LyxAVAudioInterface::didStartLink(uint8_t* d, uint8_t s) { return withData(5, d, s, true); }
uint32_t LyxAVAudioInterface::willStopLink(uint8_t* d, uint8_t s) { return withData(7, d, s, false); }
uint32_t LyxAVAudioInterface::stopLink(uint8_t* d, uint8_t s) { return withData(8, d, s, false); }
uint32_t LyxAVAudioInterface::completeLink(uint8_t* d, uint8_t s) { return withData(9, d, s, false); }

uint32_t LyxAVAudioInterface::getLinkData(uint8_t* out, uint8_t source) {
    if (!out) return kQumbBadArgument;
    if (!service_) return kQumbNotConnected;
    LyxAVLinkRecord record{};
    uint32_t status = service_->getLinkData(kLyxAVLinkTypeAudio, &record, source);
    // Asks the service on each call and does not consult links_; on failure the caller's buffer is
    // left untouched.
    if (status == 0) memcpy(out, record.data.bytes, kAudioBytes);
    return status;
}

uint8_t LyxAVAudioInterface::getLinkStatus(uint32_t type, uint8_t source) {
    return type <= 1 && source <= 2 && service_ && service_->getLinkStatus(type, source);
}

uint32_t LyxAVAudioInterface::getTransport(uint8_t location) { return service_ ? service_->getTransport(location) : 0; }
uint32_t LyxAVAudioInterface::getLocation() { return service_ ? service_->getLocation() : 0; }
uint32_t LyxAVAudioInterface::getUnit() { return service_ ? uint32_t(service_->getUnit()) : 0; }
QumbObject* LyxAVAudioInterface::copyElements() { return retained(elements_); }
QumbObject* LyxAVAudioInterface::copyChannelLayoutElements() { return retained(layouts_); }
QumbObject* LyxAVAudioInterface::copyProductAttributes() { return retained(product_); }
QumbObject* LyxAVAudioInterface::copyEDIDUUID() { return retained(uuid_); }
// The device may write into the record: it is a copy, so only the status
// reaches the caller.
uint32_t LyxAVAudioInterface::getDataLatency(uint8_t* input) {
    if (!input) return kQumbBadArgument;
    LyxAVLinkRecord link{};
    link.LinkType = kLyxAVLinkTypeAudio;
    memcpy(link.data.bytes, input, kAudioBytes);
    return service_ ? service_->getDataLatency(&link) : kLyxAVStatusNoDevice;
}

uint32_t LyxAVAudioInterface::getSourceDataLatency(uint32_t source) {
    if (source > 2) return 0;
    uint8_t data[kAudioBytes];
    memcpy(data, &links_[source].data.audio, kAudioBytes);
    return getDataLatency(data);
}
