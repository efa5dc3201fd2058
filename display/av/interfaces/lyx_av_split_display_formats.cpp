// The split display's own timings: each timing of the secondary slice that
// the primary also offers, widened to span every tile (the horizontal axis
// and the pixel clock times the slice count), scored for how well it fits
// the tile, given IDs from 2000 on.
#include <string.h>

#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_split_display.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_containers.h"

namespace {

constexpr uint64_t kFirstSplitID = 2000;
// Bits of the score flags. kScorePromotion is a mask, not one bit: 0x2a holds kScorePromoted
// (0x20), kScoreAspect (0x08) and 0x02, so setting it also marks the timing as promoted and as
// fitting the aspect.
constexpr uint32_t kScoreAspect = 0x08, kScorePreferred = 0x10, kScorePromoted = 0x20, kScorePromotion = 0x2a;
const char* const kFailure = "addSplitDisplayFormats";

// Copies the bytes out because a uint8_t pointer carries no promise of 32-bit alignment; the word
// is read in the machine's own byte order.
uint32_t word(const uint8_t* info, uint32_t offset) {
    uint32_t value;
    memcpy(&value, info + offset, sizeof value);
    return value;
}

// The rate is 16.16 fixed point, so the shift drops the fraction: 59.94 Hz gives 59. Used for log
// text alone.
uint32_t wholeRate(const LyxAVVideoTimingElement* e) { return e->getPreciseSyncRate(1) >> 16; }

}  // namespace

// Every failure path leaves the properties as they were; the "TimingElements" entry is replaced
// only once the whole list is built.
void LyxAVSplitDisplay::addSplitDisplayFormats(QumbDictionary* props) {
    const uint8_t* info = provider_ ? provider_->getTiledDisplayInfo() : nullptr;
    if (!info) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s: _provider->getTiledDisplayInfo() failed!", kFailure);
        return;
    }
    uint32_t tileWidth = word(info, 24), tileHeight = word(info, 28);
    // Width over height in 16.16 fixed point, computed in 64 bits so that the shift can't
    // overflow: a 2560x2880 tile gives 58254, about 0.889. A zero height gives 0 instead of a
    // division fault, and the next line clamps ratios beyond 32 bits.
    uint64_t ratio = tileHeight ? (uint64_t(tileWidth) << 16) / tileHeight : 0;
    uint32_t tileAspect = LyxAVAspectRatioCode(ratio > 0xffffffffu ? 0xffffffffu : uint32_t(ratio));
    auto* primary = qumb_cast<QumbArray>(props->getObject("TimingElements"));
    LyxAVValueSet* set = primary ? LyxAVValueSet::withArray(primary) : nullptr;
    QumbArray* out = primary ? QumbArray::create(primary) : nullptr;
    LyxAVSliceVideoInterface* secondary = nullptr;
    // Stops at the first slice whose tile location isn't (0, 0); with more than two slices, the
    // others' timings are not consulted.
    for (uint32_t i = 0; slices_ && i < slices_->getCount() && !secondary; ++i) {
        auto* s = qumb_cast<LyxAVSliceVideoInterface>(slices_->getObject(i));
        const uint32_t* tile = s ? s->getTileLocation() : nullptr;
        if (tile && (tile[0] || tile[1])) secondary = s;
    }
    QumbArray* elements = secondary ? secondary->copyTimingElements() : nullptr;
    if (!set || !out) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s: %s", kFailure,
                   set ? "QumbArray::create(timingElements) failed!"
                       : "LyxAVValueSet::create(QumbDynamicCast(QumbArray, "
                         "propertyTable->getObject(kVidraVideoTimingElementsKey))) failed!");
    } else if (!secondary) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "no secondarySlice; not adding split formats");
    } else if (!elements) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s: secondarySlice->getTimingElements() failed!", kFailure);
    } else {
        // Advanced by spanningElement only when it makes an element, so the IDs have no gaps: two
        // successes get 2000 and 2001 even if a timing between them was skipped.
        uint64_t id = kFirstSplitID;
        for (uint32_t i = 0; i < elements->getCount(); ++i) {
            LyxAVVideoTimingElement* made =
                spanningElement(elements->getObject(i), set, tileWidth, tileHeight, tileAspect, &id);
            if (!made) continue;
            out->addObject(made);
            made->release();
        }
        props->setObject("TimingElements", out);
    }
    qumb_release(set);
    qumb_release(out);
}

// Returns a reference the caller must release, or null when this timing is to be skipped. The
// timing itself comes from the primary's matching element; the secondary's supplies the starting
// score flags.
LyxAVVideoTimingElement* LyxAVSplitDisplay::spanningElement(QumbObject* object, LyxAVValueSet* primaries,
                                                            uint32_t tileWidth, uint32_t tileHeight,
                                                            uint32_t tileAspect, uint64_t* id) {
    auto* e = qumb_cast<LyxAVVideoTimingElement>(object);
    if (!e) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "unexpected '%s' instance in timing element list!", "QumbObject");
        return nullptr;
    }
    if (e->isVirtual()) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "skipping virtual timing element ID=%llu",
                   (unsigned long long)e->getID());
        return nullptr;
    }
    auto* p = qumb_cast<LyxAVVideoTimingElement>(primaries->getMember(e));
    if (!p) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "no matching primary timing for secondary element ID %llu (%ux%up%u)",
                   (unsigned long long)e->getID(), e->getActive(0), e->getActive(1), wholeRate(e));
        return nullptr;
    }
    // The spanning clock must stay a 32-bit count of hertz; wider ones are left out.
    uint64_t clock = uint64_t(p->getPixelClock()) * sliceCount_;
    LyxAVTimingAttributes h = p->getTimingData().horizontal;
    uint64_t total = uint64_t(h.Total) * sliceCount_;
    // Both products are formed in 64 bits so this test sees the true value: 2,200,000,000 Hz over
    // 2 slices is 4,400,000,000, above the limit of 4,294,967,295.
    if (clock > 0xffffffffu || total > 0xffffffffu) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "timing ID %llu too wide to span %u tiles",
                   (unsigned long long)p->getID(), sliceCount_);
        return nullptr;
    }
    // h is a copy, so the primary's element keeps its own timing. Clock and total grow by the same
    // factor, which leaves the line rate unchanged: with 2 slices, a total of 2720 becomes 5440
    // and an active width of 2560 becomes 5120.
    for (uint32_t LyxAVTimingAttributes::*f :
         {&LyxAVTimingAttributes::Total, &LyxAVTimingAttributes::Active, &LyxAVTimingAttributes::SyncWidth,
          &LyxAVTimingAttributes::BackPorch, &LyxAVTimingAttributes::FrontPorch})
        h.*f *= sliceCount_;
    LyxAVVideoTimingElement* n =
        LyxAVVideoTimingElement::withElementReplacingHorizontalTimingAxis(p, h, uint32_t(clock));
    if (!n) {
        LYX_AV_LOG(log_, kLyxAVLogError, this,
                   "LyxAVVideoTimingElement::withElementReplacingHorizontalTimingAxis() failed!");
        return nullptr;
    }
    n->setID((*id)++);
    n->setSplit(true);
    uint32_t flags = e->getScoreFlags();
    // Compares the single-tile timing p, not the widened n, whose aspect is that of the whole
    // display. The else branch clears an aspect bit inherited from the secondary's flags.
    if (p->getAspectRatio() == tileAspect) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "format matches tile aspect; adjusting score");
        flags |= kScoreAspect;
    } else {
        flags &= ~kScoreAspect;
    }
    if (p->getActive(0) == tileWidth && p->getActive(1) == tileHeight) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "format matches tile size; adjusting score");
        // A tile-sized timing without the preferred bit goes from, say, 0x00 to 0x2a: promoted,
        // but still not preferred. One already preferred just regains the aspect bit, whatever the
        // comparison above decided.
        if (!(flags & kScorePreferred)) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "promoting non-preferred timing");
            flags |= kScorePromotion;
        } else {
            flags |= kScoreAspect;
        }
    }
    // Must follow all the flag changes, since score, preferred and promoted are all taken from the
    // final value.
    n->computeScore(flags);
    n->setPreferred((flags & kScorePreferred) != 0, 0);
    n->setPromoted((flags & kScorePromoted) != 0);
    // Logged with four decimals, truncated: 0x3bf0a4 has whole part 59 and fraction 61604, and
    // 61604 * 10000 >> 16 is 9400, printed as 59.9400.
    uint32_t rate = n->getPreciseSyncRate(1);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this,
               "Adding %u-way split timing element (ID %llu): %ux%up%d.%04u (%uMHz pixel rate, score %u) created from "
               "timing ID %llu (score %u)",
               sliceCount_, (unsigned long long)n->getID(), n->getActive(0), n->getActive(1), int(rate >> 16),
               uint32_t((uint64_t(rate & 0xffff) * 10000) >> 16), n->getPixelClock() / 1000000,
               n->hasScore() ? n->getScore() : 0, (unsigned long long)p->getID(), p->hasScore() ? p->getScore() : 0);
    return n;
}
