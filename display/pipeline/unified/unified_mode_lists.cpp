// The mode lists the host chooses from: the video interface's elements
// without those this pipe cannot drive, kept for the mode set and sent to
// the host as serialized properties.
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace GLB {

namespace {
// Value 15 ends an encoding table. The count of 15 also bounds the scan, so a table without an end
// mark is read no further than entry 14.
constexpr uint32_t kSerializerBytes = 4096, kMaxEncodings = 15, kEndOfEncodings = 15;

// A null table supports nothing. With the table {0, 2, 15}, encoding 2 is found, while 3 is not
// because the scan stops at the 15.
bool supported(const uint8_t* encodings, uint32_t encoding) {
    for (uint32_t i = 0; encodings && i < kMaxEncodings && encodings[i] != kEndOfEncodings; ++i)
        if (encodings[i] == encoding) return true;
    return false;
}

// Elements go to the host as their dictionaries.
bool send_elements(UnifiedPipeline& p, const char* name, const QumbArray* list) {
    if (!list) return false;
    QumbArray* out = QumbArray::create(list->getCount());
    for (uint32_t i = 0; out && i < list->getCount(); ++i) {
        auto* e = qumb_cast<LyxAVElement>(list->getObject(i));
        QumbDictionary* d = e ? e->copyDictionary() : nullptr;
        if (d) out->addObject(d);
        // copyDictionary hands over a reference, which is dropped here whether or not the array
        // took the dictionary.
        if (d) d->release();
    }
    const bool sent = out && p.send_av_object(name, out);
    if (out) out->release();
    return sent;
}

// Walks from the last entry to the first, so a removal shifts only entries already visited: three
// entries are checked as 2, 1, 0. A null list starts at 0 and the body never runs. Entries of
// another type are logged and removed without asking keep.
template <class T>
void keep_only(QumbArray* list, const char* kind, bool (*keep)(const T&, const void*), const void* context) {
    for (uint32_t i = list ? list->getCount() : 0; i-- > 0;) {
        const T* e = qumb_cast<T>(list->getObject(i));
        if (!e) GLB_LOG("GLB %s: Could not cast object to %s element\n", "videointerface_filter_modes", kind);
        if (!e || !keep(*e, context)) list->removeObject(i);
    }
}
}  // namespace

// Each pointer is nulled after its release, so calling this twice, or before any list was copied,
// does nothing.
void UnifiedPipeline::release_mode_lists() {
    for (QumbObject** o : {reinterpret_cast<QumbObject**>(&modeTimings_), reinterpret_cast<QumbObject**>(&modeColours_),
                           &modeAttributes_, &modeTransport_}) {
        if (*o) (*o)->release();
        *o = nullptr;
    }
}

bool UnifiedPipeline::send_av_object(const char* name, const QumbObject* object) {
    if (!object) return false;
    QumbSerialize* s = QumbSerialize::binarySerializer(kSerializerBytes, 0);
    if (!s) {
        GLB_LOG("failed to allocate QumbSerialize::binarySerializer\n");
        return false;
    }
    // False covers a failed serialization as well as a property that was not set; callers here
    // ignore it.
    bool sent = false;
    if (!s->serialize(object)) GLB_LOG("QumbSerialize::serialize failed\n");
    else sent = set_av_property(name, static_cast<const uint8_t*>(s->getBytes()), uint32_t(s->getLength()));
    // The bytes are read out of the serializer, so it is released only after set_av_property has
    // returned.
    s->release();
    return sent;
}

// Limits of an external display's pipe are not known to this build's
// pipes: only what is not an element and unsupported colours go.
void UnifiedPipeline::videointerface_filter_modes() {
    // The old lists go first, even when there is no video interface, so no stale modes remain for
    // a later mode set.
    release_mode_lists();
    if (!video_) return;
    modeTimings_ = video_->copy_element_list(false);
    modeColours_ = video_->copy_element_list(true);
    keep_only<LyxAVVideoTimingElement>(
        modeTimings_, "timing", [](const LyxAVVideoTimingElement&, const void*) { return true; }, nullptr);
    // Without a pipe the table is null, and every colour element is removed.
    keep_only<LyxAVVideoColorElement>(
        modeColours_, "color",
        [](const LyxAVVideoColorElement& c, const void* encodings) {
            return supported(static_cast<const uint8_t*>(encodings), c.getPixelEncoding());
        },
        pipe_ ? pipe_->supported_encodings() : nullptr);
    modeAttributes_ = video_->copy_display_property("DisplayAttributes");
    modeTransport_ = video_->copy_display_property("Transport");
    send_elements(*this, "ColorElements", modeColours_);
    send_elements(*this, "TimingElements", modeTimings_);
    send_av_object("DisplayAttributes", modeAttributes_);
    send_av_object("Transport", modeTransport_);
    for (const char* name : {"EDID UUID", "DisplayContainerID"}) {
        QumbObject* value = video_->copy_display_property(name);
        // Unlike the four members above, these values are not kept: each is sent and its reference
        // dropped at once.
        send_av_object(name, value);
        if (value) value->release();
    }
}

}  // namespace GLB
