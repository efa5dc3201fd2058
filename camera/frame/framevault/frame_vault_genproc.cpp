// General processing: a raw frame of the host's own, handed in on pin 1 by
// the controller (image, input description, further buffer, request
// record), gets a frame record made from the description and goes to the
// flow: whole-frame sessions on the frames' output like a still, strip
// sessions on "FrameVaultStripProcess" with their output regions. The
// cached settings each channel's frames were taken with are kept for it.
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/flow_records.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

using namespace framevault;

namespace {

// Positions in the pin's buffer array. A position at or beyond the passed count reads as null
// through At, so a short array looks the same as one with missing buffers.
enum eGpPos : uint32_t { kGpImage = 0, kGpDescription = 1, kGpExtra = 2, kGpRequest = 3 };
constexpr uint32_t kPoolStillMeta = 1;
constexpr uint8_t kKindGeneral = 3;
constexpr uint32_t kWholeSlots = 10, kExposureDefault = 200, kCctDefault = 4000;

CBuffer* At(CBuffer** b, unsigned long count, uint32_t i) { return i < count ? b[i] : nullptr; }
// Pairs with Size: a null buffer or one without blocks gives null here and 0 there, so the parsers
// get a matching pointer and length. Only block 0 is looked at.
const uint8_t* Bytes(const CBuffer* b) {
    return b && b->BlockCount() ? static_cast<const uint8_t*>(b->BlockAddress(0)) : nullptr;
}
size_t Size(const CBuffer* b) { return b && b->BlockCount() ? b->BlockSize(0) : 0; }
void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}
// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

}  // namespace

// Keeps the channel's current LTM and tone curve buffers as its cached setting; slots 0 and 3 stay
// null. The nonzero kind marks the entry as filled, which is what GeneralProcessing tests before
// calling this.
void CFrameVault::CacheSetting(sChannel& c, uint32_t frameCount) {
    ClearCachedSetting(c);
    CBuffer* const set[4] = {nullptr, c.cachedLtm, c.cachedToneCurve, nullptr};
    c.cached.kind = 1;
    c.cached.frameCount = frameCount;
    for (int i = 0; i < 4; ++i) {
        // Each non-null slot owns one reference, given back by ClearCachedSetting.
        Retain(set[i]);
        c.cached.slot[i] = set[i];
    }
}

void CFrameVault::ClearCachedSetting(sChannel& c) {
    // Must come before the reset below, which overwrites the slot pointers and would otherwise
    // leak their references.
    for (CBuffer*& b : c.cached.slot) Release(b);
    c.cached = {};
}

// Builds the record on the stack and copies it out in one go at the end, so fields not set here
// keep their initial value instead of what a pooled buffer last held.
void CFrameVault::GenerateMetaData(uint32_t ch, const sGpMeta& m, const sGpRequest& q, const sGpDescription& d,
                                   CBuffer* out) {
    sMetaData r{};
    r.channel = ch;
    r.timeStamp = IspTimeCodeGet();
    r.width = q.size[0];
    r.height = q.size[1];
    r.firstPixel = m.firstPixel;
    // The setting the host says the frame was taken with.
    r.settingId = m.settingId;
    // The gains saturate at 16 bits instead of wrapping: 70000 is stored as 65535, where a plain
    // cast would give 4464.
    r.digitalGain = static_cast<uint16_t>(m.digitalGainQ8 > 0xFFFF ? 0xFFFF : m.digitalGainQ8);
    r.ispGain = static_cast<uint16_t>(m.aeGainQ8 > 0xFFFF ? 0xFFFF : m.aeGainQ8);
    r.rangeGain = static_cast<uint16_t>(m.rangeQ8 > 0xFFFF ? 0xFFFF : m.rangeQ8);
    for (auto& group : r.blackLevels)
        for (int32_t& level : group) level = m.black16;
    // With aeSet, the line count and the microsecond time both get 200; without it both keep their
    // initial value.
    if (m.aeSet) r.exposureLines = r.exposureUs = kExposureDefault;
    memcpy(r.awbGains, m.appliedGains, sizeof r.awbGains);
    // Only the first gain set is filled.
    memcpy(r.awbGainSets[0], m.wbGains, sizeof r.awbGainSets[0]);
    r.awbSpread = m.spread;
    r.awbCct = kCctDefault;
    r.awbCct16 = kCctDefault;
    if (d.hasControl) r.aeBracketing = d.control.aeBracketing;
    r.aeMaster = 1;
    if (out && out->BlockCount() && out->BlockSize(0) >= sizeof r) memcpy(out->BlockAddress(0), &r, sizeof r);
}

// Checks the request, session, image and description in that order, and returns before any
// channel's cache or the pool is touched. ch must be a valid index into mCh, since PostGeneral
// uses it directly.
void CFrameVault::GeneralProcessing(uint32_t ch, unsigned long count, CBuffer** buffers) {
    const bool errors = DbgLevel() >= kDbgLevelError;
    sGpRequest q;
    if (!ParseGpRequest(Bytes(At(buffers, count, kGpRequest)), Size(At(buffers, count, kGpRequest)), &q)) {
        if (errors) RUZ_ERR(__FILE__, "%s: Invalid request record!\n", Name());
        return;
    }
    // Has to precede the active test, which indexes mSessions with this value.
    if (q.session >= kSessions) {
        if (errors) RUZ_ERR(__FILE__, "%s: Invalid session ID!\n", Name());
        return;
    }
    if (!mSessions[q.session].active) {
        if (errors) RUZ_ERR(__FILE__, "%s: Session not started!\n", Name());
        return;
    }
    CBuffer* description = At(buffers, count, kGpDescription);
    sGpDescription d;
    // The image only has to be present, while the description must also parse. Past this point
    // buffers[kGpImage] can be indexed without At.
    if (!At(buffers, count, kGpImage) || !ParseGpDescription(Bytes(description), Size(description), &d)) {
        if (errors) RUZ_ERR(__FILE__, "%s: Input image or description missing!\n", Name());
        return;
    }
    // Covers all channels, not just ch. An entry already filled is left alone, so later frames do
    // not replace it until it is cleared.
    for (sChannel& c : mCh)
        if (!c.cached.kind) CacheSetting(c, 0);
    const uint32_t type = mSessions[q.session].type;
    const sGpMeta m = ComputeGpMeta(q, d, type);
    // Unsupported requests are only logged; the frame is still processed.
    LogUnsupported(m.notes);
    CBufferPool* pool = ChannelPool(ch, kPoolStillMeta);
    CBuffer* meta = pool ? pool->Get(0) : nullptr;
    // Guarantees room for the whole record, as GenerateMetaData skips its copy silently when the
    // buffer is too small. Release accepts the null left by a missing pool or a failed Get.
    if (!meta || !meta->BlockCount() || meta->BlockSize(0) < sizeof(sMetaData)) {
        if (errors) RUZ_ERR(__FILE__, "%s: Meta data buffer unavailable!\n", Name());
        Release(meta);
        return;
    }
    GenerateMetaData(ch, m, q, d, meta);
    PostGeneral(ch, type, m, q, buffers[kGpImage], description, At(buffers, count, kGpExtra), meta);
    // Ends this function's own hold on the record, whether or not the frame was posted.
    Release(meta);
}

void CFrameVault::LogUnsupported(uint32_t notes) {
    if (!notes || DbgLevel() < kDbgLevelError) return;
    static const struct {
        uint32_t note;
        // Each text is used as a format string with Name() as the sole argument, so a new entry
        // needs exactly one %s.
        const char* text;
    } kTexts[] = {{kNoteAeRegen, "%s: AE stat regeneration not supported.\n"},
                  {kNoteAwbRegen, "%s: AWB stat regeneration not supported.\n"},
                  {kNoteToneRegen, "%s: ToneCurve stat regeneration not supported.\n"},
                  {kNoteLtmRegen, "%s: LTM stat regeneration not supported.\n"},
                  {kNoteLtmManual, "%s: Manual LTM setting not supported.\n"}};
    for (const auto& t : kTexts)
        if (notes & t.note) RUZ_ERR(__FILE__, t.text, Name());
}

// Picks output and slot layout by session type. The record's slot moves with the layout: 1 for
// whole frames, 3 with one strip output, 4 with two.
void CFrameVault::PostGeneral(uint32_t ch, uint32_t type, const sGpMeta& m, const sGpRequest& q, CBuffer* image,
                              CBuffer* description, CBuffer* extra, CBuffer* meta) {
    sChannel& c = mCh[ch];
    jobflow::sFrameExtraInfo x{};
    // Carries the setting the host named, not a running frame count.
    x.frameNumber = m.settingId;
    x.size[0] = q.size[0];
    x.size[1] = q.size[1];
    x.bankFlag = c.bankFlag;
    x.frameKind = kKindGeneral;
    // The strip sessions' outputs are the buffers the controller linked
    // for the request's first regions.
    auto output = [&](uint32_t i) {
        // The region's value is a CBuffer pointer carried as an integer. An index past the
        // request's regions gives null: a two-output session with one region posts with slot 2
        // empty.
        return i < q.regions ? reinterpret_cast<CBuffer*>(static_cast<uintptr_t>(q.region[i].value)) : nullptr;
    };
    // Stays -1 when SetBuffers fails, so that case ends in the same warning as a failed delivery.
    int posted = -1;
    const unsigned long index = OutputIndexGet(ch, 0, type == kGpWhole ? kOutFrames : kOutStrip);
    ruzMsg msg{};
    if (type == kGpWhole) {
        // Three entries are named; slots 3 to 9 are null.
        CBuffer* const slots[kWholeSlots] = {image, meta, extra};
        if (msg.SetBuffers(0, kWholeSlots, slots, sizeof x, &x)) posted = Deliver(index, &msg, 0);
    } else if (type == kGpStripOne) {
        CBuffer* const slots[5] = {image, output(0), description, meta, extra};
        if (msg.SetBuffers(0, 5, slots, sizeof x, &x)) posted = Deliver(index, &msg, -1);
    } else if (type == kGpStripTwo) {
        CBuffer* const slots[6] = {image, output(0), output(1), description, meta, extra};
        if (msg.SetBuffers(0, 6, slots, sizeof x, &x)) posted = Deliver(index, &msg, 0);
    } else {
        // Any other session type posts nothing and gives no warning; the caller still releases the
        // record.
        return;
    }
    // Only a result of exactly 0 counts as posted, and only then do the counter and the last-frame
    // copy change.
    if (posted != 0 && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: ch %u general-process frame of session %u not posted\n",
                       Name(), static_cast<unsigned>(ch), static_cast<unsigned>(q.session));
    else if (posted == 0) ++mGeneralPosted, mGeneralLast = m;
}
