/*
 * Implements the base behaviour of elements and the queries on arrays of timing elements. An
 * element's dictionary starts from the base keys set here, and serialize() builds that dictionary,
 * writes it and drops it. The contains queries pass a test to any(), which runs it over the
 * members that are timing elements until one passes. Sizes are grouped by a fixed table of
 * resolution classes.
 */
#include "display/av/elements/lyx_av_element.h"

#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxAVElement, QumbObject)
QUMB_DEFINE_CLASS(LyxAVElementArray, QumbArray)

bool LyxAVElement::init() {
    // Runs on each call, so a second init() clears an ID already given, though the base init() is
    // not run again.
    id_ = 0;
    if (counted_) return true;
    counted_ = true;
    return QumbObject::init();
}

void LyxAVElement::free() {
    if (counted_) QumbObject::free();
}

QumbDictionary* LyxAVElement::copyDictionary() const {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    // hasScore() is virtual, so audio formats, for example, carry no Score key.
    if (hasScore()) LyxAVDictionarySetNumber(d, "Score", score_);
    LyxAVDictionarySetNumber64(d, "ID", id_);
    LyxAVDictionarySetBool(d, "IsVirtual", isVirtual_);
    return d;
}

bool LyxAVElement::serialize(QumbSerialize* serializer) const {
    QumbDictionary* d = copyDictionary();
    if (!d) return true;
    bool result = serializer->serialize(d);
    d->release();
    return result;
}

LyxAVElementArray* LyxAVElementArray::create() { return qumb_create<LyxAVElementArray>("lyx_av_element"); }

// The null check on element comes first because the tests read it without checking again.
template <class Test>
bool LyxAVElementArray::any(const LyxAVVideoTimingElement* element, Test test) const {
    if (!element) return false;
    for (uint32_t i = 0; i < getCount(); ++i) {
        LyxAVVideoTimingElement* member = qumb_cast<LyxAVVideoTimingElement>(getObject(i));
        if (member && test(*member)) return true;
    }
    return false;
}

bool LyxAVElementArray::containsRefreshRate(const LyxAVVideoTimingElement* e) const {
    return any(e, [e](const LyxAVVideoTimingElement& m) {
        return m.getSyncRate(kLyxAVAxisVertical) == e->getSyncRate(kLyxAVAxisVertical);
    });
}

bool LyxAVElementArray::containsAspectRatio(const LyxAVVideoTimingElement* e) const {
    return any(e, [e](const LyxAVVideoTimingElement& m) { return m.getAspectRatio() == e->getAspectRatio(); });
}

bool LyxAVElementArray::containsActiveSize(const LyxAVVideoTimingElement* e) const {
    return any(e, [e](const LyxAVVideoTimingElement& m) { return m.getActiveSize() == e->getActiveSize(); });
}

bool LyxAVElementArray::containsResolutionClass(const LyxAVVideoTimingElement* e) const {
    if (!e) return false;
    uint32_t wanted = LyxAVResolutionClass(e->getActive(kLyxAVAxisHorizontal), e->getActive(kLyxAVAxisVertical));
    // Without this, two sizes that both lack a class would match as 0 == 0.
    if (!wanted) return false;
    return any(e, [wanted](const LyxAVVideoTimingElement& m) {
        return LyxAVResolutionClass(m.getActive(kLyxAVAxisHorizontal), m.getActive(kLyxAVAxisVertical)) == wanted;
    });
}

// Strictly lower, so an element that is itself in the array does not match itself.
bool LyxAVElementArray::containsLowerPixelRate(const LyxAVVideoTimingElement* e) const {
    return any(e, [e](const LyxAVVideoTimingElement& m) { return m.getActivePixelRate() < e->getActivePixelRate(); });
}

// Width and height must both match exactly: 1920 x 1080 gives 21, but 1920 x 1088 and 1080 x 1920
// give 0. The class does not simply grow with the size, as 3840 x 2160 gives 28 and 3840 x 2400
// gives 15.
uint32_t LyxAVResolutionClass(uint32_t h, uint32_t v) {
    struct Row {
        uint16_t h, v;
        uint8_t resolutionClass;
    };
    static constexpr Row kRows[] = {
        {640, 350, 1},    {640, 480, 2},    {640, 400, 2},    {720, 400, 2},    {720, 480, 2},    {768, 480, 2},
        {800, 480, 2},    {848, 480, 2},    {852, 480, 2},    {853, 480, 2},    {854, 480, 2},    {800, 600, 3},
        {1024, 600, 3},   {1024, 768, 5},   {1152, 768, 5},   {1280, 720, 19},  {1280, 768, 5},   {1280, 800, 5},
        {1366, 760, 5},   {1360, 768, 5},   {1366, 768, 5},   {1152, 864, 6},   {1440, 900, 6},   {1600, 900, 20},
        {1440, 960, 7},   {1280, 960, 7},   {1280, 1024, 8},  {1400, 1050, 9},  {1680, 1050, 9},  {1600, 1200, 10},
        {1920, 1080, 21}, {2560, 1080, 22}, {3840, 1080, 23}, {1920, 1200, 10}, {2048, 1152, 11}, {2048, 1536, 13},
        {2304, 1440, 24}, {2560, 1440, 24}, {2560, 1600, 13}, {2880, 1800, 12}, {3200, 1800, 25}, {3440, 1440, 26},
        {3840, 1600, 27}, {3840, 2160, 28}, {3840, 2400, 15}, {4096, 2160, 29}, {4096, 2304, 29}, {5120, 2160, 30},
        {5120, 2880, 30},
    };
    // Pins the row count, so a row added or dropped by mistake stops the build.
    static_assert(sizeof kRows / sizeof kRows[0] == 49);
    for (const Row& r : kRows)
        if (r.h == h && r.v == v) return r.resolutionClass;
    return 0;
}
