// The frame history's working core: every incoming frame, the history's
// entry and eviction, the still pick and the two outgoing messages.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/flow_records.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace framevault;
using jobflow::sFrameExtraInfo;

namespace {

// Both bits are tested in a channel's tag. kTagKeep leaves the capture parameters standing after a
// request until the bracket's last still; kTagBracketIndex makes stills advance the tuning index
// and lets bracket frames take the kept tone map.
constexpr uint32_t kTagKeep = 1u << 16, kTagBracketIndex = 1u << 17;
// Preview and still messages both have twelve positions. An absent buffer is sent as null rather
// than left out, so that the others keep their places.
constexpr uint32_t kStillSlots = 12;
constexpr uint32_t kPoolHostMeta = 0, kPoolStillMeta = 1, kPoolHueMap = 2;
constexpr uint32_t kKindNoImage = 5;
// The tuning kind fills bits 12 to 15 of the pass word, so kTuningUnder is kind 3 in that field.
// The mask clears the field before another kind is put in, since OR alone would mix the two.
constexpr uint32_t kTuningKindMask = 0xF000, kTuningUnder = 0x3000;

// A position beyond the message's count reads as null, so a short message is handled like one
// whose buffer is absent.
CBuffer* At(CBuffer** b, unsigned long count, uint32_t i) { return i < count ? b[i] : nullptr; }

void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}
// The caller's pointer is cleared with its reference, so releasing the same variable again does
// nothing.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

// The white balance a bracket's still takes from the capture's kept
// record, so that every still of the bracket has one colour.
void TakeWhiteBalance(sMetaData& to, const sMetaData& from) {
    // Only colour fields are overwritten. The still keeps its own frame number, exposure and
    // bracket data, which identify the frame it shows.
    memcpy(to.awbGains, from.awbGains, sizeof to.awbGains);
    to.awbCct = from.awbCct;
    to.awbCct16 = from.awbCct16;
    to.awbApplied = from.awbApplied;
    to.awbResultFrame = from.awbResultFrame;
    memcpy(to.awbValues, from.awbValues, sizeof to.awbValues);
    memcpy(to.awbGainSets, from.awbGainSets, sizeof to.awbGainSets);
    memcpy(to.awbMatrix, from.awbMatrix, sizeof to.awbMatrix);
    to.awbSpread = from.awbSpread;
    memcpy(to.awbFloats, from.awbFloats, sizeof to.awbFloats);
    to.awbLast = from.awbLast;
    memcpy(to.awbNormGains, from.awbNormGains, sizeof to.awbNormGains);
    memcpy(to.hostCopy.wbWords, from.hostCopy.wbWords, sizeof to.hostCopy.wbWords);
    memcpy(to.hostCopy.wbBlocks, from.hostCopy.wbBlocks, sizeof to.hostCopy.wbBlocks);
    to.spatialCcm = from.spatialCcm;
}

}  // namespace

namespace framevault {

// Gives access to the record in place, so a write through the pointer changes the buffer itself. A
// missing block or one smaller than the record gives null, which callers must test.
sMetaData* RecordOf(CBuffer* b) {
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

// Works on a copy of the record, so the facts don't follow later changes to the buffer. A missing
// or short record yields the initial facts instead of an error, and callers go on with those.
sFrameFacts FactsOf(const CBuffer* meta) {
    sFrameFacts f{};
    if (!meta || !meta->BlockCount() || meta->BlockSize(0) < sizeof(sMetaData)) return f;
    sMetaData m;
    memcpy(&m, meta->BlockAddress(0), sizeof m);
    f.frameCount = m.frameNumber;
    f.timeStamp = m.timeStamp;
    f.channel = static_cast<uint32_t>(m.channel);
    f.frameRateQ8 = m.frameRateQ8;
    f.exposureTime = m.exposureUs;
    // OutputPreviewFrame reads bits 24 to 27 of this word as the number of channels in sync:
    // 0x02000000 names two.
    f.syncWord = m.syncTag;
    f.groupPrimary = m.aeMaster;
    f.primary = m.aeMaster;
    // A main-flash frame of a flash capture; a frame of an exposure
    // bracket (the exposure path's bracketed byte, or the bracketing
    // flags), with its bracket's mode.
    f.flash = m.flashCapture ? 1 : 0;
    // The conditional operator binds last, so the whole "or" is turned into 1 or 0. Either a
    // nonzero first byte or one of the two low flag bits is enough.
    f.aeBracketing = m.bracketBytes[0] || (m.aeBracketing & 3) ? 1 : 0;
    f.lastBracket = m.bracketBytes[3] ? 1 : 0;
    // A frame marked as bracketed by its flags alone keeps the initial mode, so the mode is
    // meaningful only together with the first bracket byte.
    if (m.bracketBytes[0]) f.bracketingMode = m.sifrMode;
    f.splitPD = m.splitPD;
    f.sifr = m.sifrEnable ? 1 : 0;
    f.settingId = m.settingId;
    f.hueMapRequest = m.hueMapRequest[0] || m.hueMapRequest[1];
    // The cast keeps the sign, which MultiPassWord needs to recognise a step below zero: a byte of
    // 0xFF is step -1.
    f.bracketStep = static_cast<int8_t>(m.bracketStep);
    f.visionUse = m.visionUse;
    f.depthEngine = m.depthFrame;
    f.historyStill = m.historyStill;
    return f;
}

// Composes the pass word from a pass count of one, a tuning kind in bits 12 to 15 and the mode in
// bit 16. A plain frame in capture mode 1 gives 0x11001. The same frame sent as a short-readout
// still gives 0x13001, as kind 3 is ORed over kind 1.
uint32_t MultiPassWord(const sFrameFacts& f, uint32_t captureMode, bool flashTuning, uint32_t type) {
    constexpr uint32_t kOnePass = 1, kTuningFlash = 0x2000, kModeOne = 1u << 16;
    const uint32_t mode = captureMode == 1 ? kModeOne : 0;
    // A primary flash frame is settled here and takes no bracket or short-readout tuning. In mode
    // 0 with flash tuning its word is 0x2001. A flash frame that is not primary goes on below.
    if (f.flash && f.primary) return (flashTuning ? kOnePass | kTuningFlash : kOnePass) | mode;
    const bool vision = f.visionUse == 1 || f.visionUse == 2;
    uint32_t w = kOnePass;
    // An under-exposed bracket step takes precedence over the kind that mode 1 would set. Step -1
    // of bracketing mode 1 in capture mode 0 gives 0x3001; vision frames are left out.
    if ((f.bracketingMode == 1 || f.bracketingMode == 6) && f.bracketStep < 0 && !vision) w |= kTuningUnder;
    else if (captureMode == 1) w |= 0x1000;
    w |= mode;
    // A short-readout still is processed with the short exposure's tuning.
    if (!f.flash && type == kTypeSifr && f.sifr) w |= kTuningUnder;
    return w;
}

// Returns the index of the candidate with the highest sharpness after an age penalty. Candidates
// must be ordered from oldest to newest, because the last one is the fallback and the age by
// position is counted from it.
uint32_t PickBest(const sFrameFacts* const* c, const uint64_t* survived, uint32_t count, uint32_t depth) {
    if (!count) return 0;
    const uint32_t newest = count - 1;
    // With an exposure under 10000 microseconds the newest frame wins at once, without any
    // sharpness being compared.
    if (c[newest]->exposureTime < 10000) return newest;
    constexpr double kAge[4] = {1.0, 0.95, 0.85, 0.75};
    double best = 0;
    int32_t chosen = -1;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t sum = 0;
        for (int64_t s : c[i]->sharpness) sum += s;
        // Sums are brought to a comparable size before they compete: a quarter when the sharpness
        // is not marked valid, then a half or a quarter by scale. A sum of 800, not valid and of
        // scale 1, counts as 100.
        if (!c[i]->sharpnessValid) sum >>= 2;
        if (c[i]->sharpnessScale == 1) sum /= 2;
        if (c[i]->sharpnessScale == 2) sum /= 4;
        if (sum < 0) continue;
        double weight;
        if (depth < 2) {
            // The rate is in 1/256 frames per second, and zero is taken as 30 frames per second,
            // which also keeps the division below from dividing by zero.
            const uint64_t rate = c[i]->frameRateQ8 ? c[i]->frameRateQ8 : 30 * 256;
            // Age is counted in steps of 1/15 second whatever the frame rate. At 30 frames per
            // second the rate is 7680, so a frame that survived 2 contests has k = 1 and weight
            // 0.95. From k = 4, here 8 contests, the weight is 0 and the frame cannot win.
            const uint64_t k = survived[i] * 3840 / rate;
            weight = k < 4 ? kAge[k] : 0.0;
        } else {
            const uint32_t position = newest - i;
            weight = position == 0 ? 1.0 : position == 1 ? 0.95 : 0.85;
        }
        const double score = static_cast<double>(sum) * weight;
        // The comparison is strict, so the older of two equal candidates stays and a score of zero
        // is never chosen. If nothing scores above zero, the newest is returned.
        if (score > best) {
            best = score;
            chosen = static_cast<int32_t>(i);
        }
    }
    return chosen < 0 ? newest : static_cast<uint32_t>(chosen);
}

// Finds the time nearest to t in an ascending list. With 100 and 200, a t of 140 gives index 0 and
// 150 gives index 1, as a tie goes to the later frame. A t past the end gives the last index, and
// an empty list gives -1.
int PickByTime(const uint64_t* times, uint32_t count, uint64_t t) {
    if (!count) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (times[i] < t) continue;
        // Neither unsigned difference can wrap: the loop has passed times[i - 1], so it is below
        // t, and times[i] is at least t.
        if (i > 0 && t - times[i - 1] < times[i] - t) return static_cast<int>(i - 1);
        return static_cast<int>(i);
    }
    return static_cast<int>(count - 1);
}

// Turns the requested indices into positions in a history that shrinks while it is served. Without
// reuse, indices 1, 2, 3 become positions 1, 0, 0: serving position 1 also removes the frame
// before it, so the next one wanted is then at the front.
sIndexPlan PlanIndices(const int8_t* index, uint32_t count, bool reuse) {
    sIndexPlan p{};
    p.count = count < kMaxRequested ? count : kMaxRequested;
    int32_t offset = 0;
    p.reference = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        // A frame asked for twice in a row is kept the first time, so that the second request
        // still finds it. The last entry is handled apart because it has no following index to
        // read.
        p.reuse[i] = reuse ? 1 : (i + 1 == p.count ? 0 : index[i] == index[i + 1]);
        if (i == 0 || reuse || index[i] == 0) {
            p.position[i] = index[i];
            offset = index[i];
        } else {
            if (index[i] != index[i - 1]) ++offset;
            p.position[i] = index[i] - offset;
        }
        // The reference starts at 0, so only a negative index moves it.
        if (index[i] < p.reference) p.reference = index[i];
    }
    return p;
}

}  // namespace framevault

// Returns 0 only when the delivery succeeded. An output without a pipe gives -1 just as a failed
// send does, so callers that must tell them apart look at the pipe first.
int CFrameVault::PostOut(uint32_t ch, uint32_t pin, CBuffer* const* buffers, uint32_t count, const void* extra,
                         size_t length) {
    const unsigned long index = OutputIndexGet(ch, 0, pin);
    if (!OutputPipe(index)) return -1;
    ruzMsg m{};
    if (!m.SetBuffers(0, count, buffers, length, extra)) return -1;
    return Deliver(index, &m, 0);
}

// Caches the newest buffer of pin 2 or 3 and then sends it on. PutFrameInFrameVault gives the
// cached local tone map to each frame it holds, so a frame gets the last one that arrived before
// it.
void CFrameVault::Forward(sChannel& c, uint32_t pin, CBuffer* b, unsigned long extraLength, void* extra) {
    // A locked local tone map keeps the cached one in use for held frames, while the arriving
    // buffer is still sent on. The lock doesn't touch the tone curve.
    if (!(pin == 2 && c.ltmLock)) {
        CBuffer*& cached = pin == 2 ? c.cachedLtm : c.cachedToneCurve;
        // The new buffer is retained before the old one is released. If both are the same buffer,
        // the other order could drop its last reference.
        Retain(b);
        Release(cached);
        cached = b;
    }
    if (!OutputPipe(OutputIndexGet(c.channel, 0, pin))) return;
    if (PostOut(c.channel, pin, &b, 1, extra, extraLength) != 0 && pin == 2 && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "ch=%ld, drop LTMbuf %p, frame=%d\n", static_cast<long>(c.channel),
                       static_cast<const void*>(b), 0);
}

// The input number holds channel and pin together as channel times kInputs plus pin. The incoming
// references are given up at the end whatever the pin, so a handler that keeps a buffer must
// retain it.
void CFrameVault::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                  unsigned long extraLength, void* extra) {
    const uint32_t ch = static_cast<uint32_t>(input / kInputs);
    const uint32_t pin = static_cast<uint32_t>(input % kInputs);
    // An unknown channel skips the handlers but still reaches the release loop, so its buffers are
    // not leaked.
    if (ch < kChannels) {
        sChannel& c = mCh[ch];
        switch (pin) {
            case 0: FramePath(ch, count, buffers, extraLength, extra); break;
            case 1: GeneralProcessing(ch, count, buffers); break;
            case 2:
            case 3:
                if (CBuffer* b = At(buffers, count, 0)) Forward(c, pin, b, extraLength, extra);
                break;
            case 4: VisionFrame(ch, count, buffers, extraLength, extra); break;
            default: break;  // depth-engine frames come with their work
        }
    }
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// One vision frame can go to two places. A full first output is only logged, and the frame still
// goes on to the sink.
void CFrameVault::VisionFrame(uint32_t ch, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                              void* extra) {
    const sFrameFacts f = FactsOf(At(buffers, count, kPosMeta));
    if (OutputPipe(OutputIndexGet(ch, 0, kOutFdDcn)) && !f.depthEngine && f.visionUse == 1) {
        CBuffer* four[4] = {At(buffers, count, 0), At(buffers, count, 1), At(buffers, count, 2), At(buffers, count, 3)};
        if (PostOut(ch, kOutFdDcn, four, 4, extra, extraLength) != 0 && DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "%s: FV2FDDcn full, frame ([%d:%d]) dropped!\n", Name(), static_cast<int>(f.frameCount),
                    static_cast<int>(ch));
    }
    // A true result means the frame has been dealt with there, so the plain pair of host metadata
    // is not sent as well.
    if (VisionSink(ch, count, buffers)) return;
    // The pair is read directly instead of through At, so the count is tested first.
    if (OutputPipe(OutputIndexGet(ch, 0, kOutSink)) && count > kPosStillHostMeta) {
        CBuffer* pair[2] = {buffers[kPosHostMeta], buffers[kPosStillHostMeta]};
        PostOut(ch, kOutSink, pair, 2, nullptr, 0);
    }
}

// Decides what becomes of an incoming frame: a preview only, a history entry with a preview, or a
// capture that is served at once as a still. The hue map has to be fetched before the frame is
// held, because the descriptor takes it from the channel.
void CFrameVault::FramePath(uint32_t ch, unsigned long count, CBuffer** buffers, unsigned long extraLength, void* extra,
                            bool member) {
    sChannel& c = mCh[ch];
    const sFrameFacts f = FactsOf(At(buffers, count, kPosMeta));
    if (f.outputMode == 1) {
        FillHostMetaData(At(buffers, count, kPosMeta), At(buffers, count, kPosHostMeta));
        if (f.settingId != c.lastSettingId) CacheSetting(c, f.frameCount);
    }
    c.lastSettingId = f.settingId;
    // The channel holds the hue map of the current frame only. An earlier one lives on only where
    // a descriptor or a sent message has its own reference.
    Release(c.hueMap);
    if (f.hueMapRequest && At(buffers, count, kPosSide7))
        if (CBufferPool* p = ChannelPool(ch, kPoolHueMap); !(c.hueMap = p ? p->Get(0) : nullptr))
            if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "HueMap buffer is not available!!!!\n");
    if (f.outputKind == kKindNoImage) return;  // no image for the flows: nothing to send
    const bool history =
        (At(buffers, count, kPosImage) && c.depth) || (f.directCapture && (f.outputMode == 1 || c.depth));
    CBuffer* evicted[2] = {};
    if (!history) {
        // Once the depth is set to zero, the next frame taking this branch empties the history, so
        // no old frames stay held.
        if (!c.depth && c.history->Count()) FlushFrameVault(c);
        OutputPreviewFrame(c, count, buffers, extraLength, extra, evicted);
        return;
    }
    const bool capture = IsCapture(f);
    // A capture that doesn't reuse frames empties the history before its own frame comes in.
    if (capture && !c.reuse) FlushFrameVault(c);
    if (capture && c.suspended && !c.suspendRequested) c.suspended = 0;
    sFrameDescriptor* d = nullptr;
    // The last argument keeps captures out of the queue: they come back through d. Other frames
    // are queued, and d stays null for them.
    if (c.enqueue || f.primary || capture || member)
        PutFrameInFrameVault(c, count, buffers, extraLength, extra, evicted, &d, !capture);
    // A capture for which no descriptor was free has a null d and goes out as a preview instead.
    if (capture && d) {
        // Served at once as it came: no picked frame's kept buffers.
        ServeOne(c, d, true, false, kNoBracketing, 0);
    } else {
        OutputPreviewFrame(c, count, buffers, extraLength, extra, evicted);
    }
    // The evicted buffers may travel in the preview message, so their references are dropped only
    // after it has been sent.
    for (CBuffer*& b : evicted) Release(b);
}

// Builds a descriptor with references of its own and either hands it out or queues it. The result
// is true if this frame is held or handed out. An evicted frame's image and host metadata pass to
// the caller, who must release them.
bool CFrameVault::PutFrameInFrameVault(sChannel& c, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                       const void* extra, CBuffer** evicted, sFrameDescriptor** out, bool enqueue) {
    auto* d = static_cast<sFrameDescriptor*>(mDescriptors->Get());
    if (!d) return false;
    // Descriptors are reused from a pool. Clearing makes every slot not filled below null and
    // starts the survival count at zero.
    memset(d, 0, sizeof *d);
    d->kind = 1;
    d->slots = kSlots;
    const sFrameFacts f = FactsOf(At(buffers, count, kPosMeta));
    d->slot[kSlotImage] = At(buffers, count, kPosImage);
    d->slot[kSlotMeta] = At(buffers, count, kPosMeta);
    d->slot[kSlotSide4] = At(buffers, count, kPosSide4);
    d->slot[kSlotSide7] = At(buffers, count, kPosSide7);
    d->slot[kSlotLtm] = c.cachedLtm;
    d->slot[kSlotSide9] = At(buffers, count, kPosSide9);
    if (f.hueMapRequest) d->slot[kSlotHueMap] = c.hueMap;
    if (f.sifr) d->slot[kSlotSifr] = At(buffers, count, kPosSpd);
    // The descriptor needs its own references because BufferProcessor releases the incoming ones.
    // The host metadata slot is still null here: its buffer is put in later with its reference
    // already taken, so it must not be retained by this loop.
    for (CBuffer* b : d->slot) Retain(b);
    d->payloadLength = extraLength < kPayloadBytes ? extraLength : kPayloadBytes;
    if (extra) memcpy(d->payload, extra, d->payloadLength);
    // The held frame keeps a host-metadata buffer of its own.
    if (CBuffer* host = At(buffers, count, kPosHostMeta); host && f.outputMode == 1) {
        CBuffer* own = At(buffers, count, kPosStillHostMeta);
        // True when the frame brought no buffer for the copy and one is drawn from the pool. A
        // buffer that came with the frame needs an extra reference instead, since it belongs to
        // the message.
        const bool whole = own == nullptr;
        if (!own) {
            CBufferPool* p = ChannelPool(c.channel, kPoolHostMeta);
            own = p ? p->Get(0) : nullptr;
        } else {
            Retain(own);
        }
        if (own) {
            GenerateHostMetaData(f, own, host, c.channelsInSync, 0, whole);
        } else if (!enqueue) {
            // A capture goes out as its still only, never as a preview: with
            // no copy to be had its own host metadata goes with it, rather
            // than the still leaving without one and that buffer unused.
            Retain(own = host);
        }
        d->slot[kSlotHostMeta] = own;
    }
    // Moves two references out to the caller and clears their slots, so that ReleaseOneFrame drops
    // only the rest. Without the clearing they would be released twice.
    auto evict = [&](sFrameDescriptor* x) {
        evicted[0] = x->slot[kSlotImage];
        evicted[1] = x->slot[kSlotHostMeta];
        x->slot[kSlotImage] = x->slot[kSlotHostMeta] = nullptr;
        ReleaseOneFrame(x);
    };
    *out = nullptr;
    if (!enqueue) {
        *out = d;
        return true;
    }
    // A suspended channel keeps no new frame. The frame's own buffers come back as the evicted
    // ones, and OutputPreviewFrame recognises the image as the current one and doesn't show it
    // twice.
    if (c.suspended || !c.depth) {
        evict(d);
        return false;
    }
    // With a depth of one, the held and the new frame compete for the place, and the held one ages
    // with each contest. If it has survived 2 at 30 frames per second with sharpness 1000, it
    // scores 950, so a new frame of 960 replaces it.
    if (c.depth == 1 && c.history->Count()) {
        auto* held = static_cast<sFrameDescriptor*>(c.history->Get());
        ++held->survived;
        const sFrameFacts hf = FactsOf(held->slot[kSlotMeta]);
        const sFrameFacts* cands[2] = {&hf, &f};
        const uint64_t survived[2] = {held->survived, 0};
        const bool fresh = PickBest(cands, survived, 2, c.depth) == 1;
        c.history->Put(fresh ? d : held);
        evict(fresh ? held : d);
        return fresh;
    }
    // Deeper histories are plain queues: the oldest frame leaves when the depth is reached,
    // whatever its sharpness.
    if (c.history->Count() >= c.depth) evict(static_cast<sFrameDescriptor*>(c.history->Get()));
    c.history->Put(d);
    return true;
}

void CFrameVault::OutputPreviewFrame(sChannel& c, unsigned long count, CBuffer** b, unsigned long extraLength,
                                     void* extra, CBuffer* const* evicted) {
    const sFrameFacts f = FactsOf(At(b, count, kPosMeta));
    // A capture's frame goes out as a still; here only when it could not
    // be held for one.
    if (c.depth && (f.preBracketing || f.aeBracketing || f.flash || f.historyStill) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE__, "It should just generate preview frame! preb%u ae%u, f%u,tmb%u\n", f.preBracketing,
                f.aeBracketing, f.flash, f.historyStill);
    // A frame no partner waits for goes out on its own: its record names
    // fewer than two channels in sync and no group paired it.
    if ((f.syncWord >> 24 & 0xF) < 2 && c.channelsInSync < 2)
        if (sMetaData* r = RecordOf(At(b, count, kPosMeta))) r->standAlone = 1;
    // Non-null only if the filter output took the image. The image then leaves the preview's own
    // position empty and goes to the sink beside the host metadata.
    CBuffer* const spd = SplitPdForward(c, f, count, b, extraLength, extra);
    sFrameExtraInfo x{};
    if (extra) memcpy(&x, extra, extraLength < sizeof x ? extraLength : sizeof x);
    // In bank mode 1 the flag alternates from one message to the next. Stills flip the same
    // channel flag in Output, so previews and stills share one sequence.
    x.bankFlag = c.bankMode == 1 ? (c.bankFlag ^= 1) : 0;
    // These two flags belong to stills, so whatever the incoming payload carries is cleared.
    x.flags &= static_cast<uint8_t>(~(jobflow::kExtraReplaceLtm | jobflow::kExtraHueMap));
    if (At(b, count, kPosImage) && c.depth) x.flags |= jobflow::kExtraRetain;  // the history holds the image
    const bool showEvicted = c.evictedOut && evicted[0] && evicted[0] != At(b, count, kPosImage);
    CBuffer* slots[kStillSlots] = {At(b, count, kPosImage),
                                   At(b, count, kPosMeta),
                                   At(b, count, kPosHostMeta),
                                   c.hueMap,
                                   At(b, count, kPosSide4),
                                   showEvicted ? evicted[0] : nullptr,
                                   showEvicted ? evicted[1] : nullptr,
                                   At(b, count, kPosSide7),
                                   spd ? nullptr : At(b, count, kPosSpd),
                                   At(b, count, kPosSide9),
                                   At(b, count, kPosSide10),
                                   nullptr};
    // Without a history there is no evicted image to show, and position 5 carries the side band
    // instead.
    if (!c.depth) slots[5] = At(b, count, kPosSideBand);
    // The grace is the whole frame rate, 7680 >> 8 = 30 frames, or about the first second. Drops
    // up to that frame number count in the total but not in the 256-frame window.
    if (f.frameCount == 0) c.dropGrace = f.frameRateQ8 >> 8;
    const bool posted = PostOut(c.channel, kOutFrames, slots, kStillSlots, &x, sizeof x) == 0;
    if (!posted) {
        if (f.frameCount > c.dropGrace) ++c.windowDrops;
        ++c.frameDropped;
    }
    // The window closes on frame numbers divisible by 256 and is logged only if something was
    // dropped in it.
    if ((f.frameCount & 0xFF) == 0 && c.windowDrops) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "ch=%ld: %d frames dropped over last 256 frames\n", static_cast<long>(c.channel),
                    static_cast<int>(c.windowDrops));
        c.windowDrops = 0;
    }
    // A negative sink channel means none has been chosen yet, and the channel then settles on
    // itself.
    if (c.sinkChannel < 0) c.sinkChannel = static_cast<int32_t>(c.channel);
    if (posted && count >= 3 && OutputPipe(OutputIndexGet(static_cast<uint32_t>(c.sinkChannel), 0, kOutSink))) {
        CBuffer* pair[2] = {At(b, count, kPosHostMeta), spd};
        PostOut(static_cast<uint32_t>(c.sinkChannel), kOutSink, pair, spd ? 2 : 1, nullptr, 0);
    }
}

// A frame with its split phase-detection image: the image and the frame's
// record go to the SPD filter (the frame's first 40 bytes of payload with
// them), without waiting. The image sent there is not the flows'.
CBuffer* CFrameVault::SplitPdForward(sChannel& c, const sFrameFacts& f, unsigned long count, CBuffer** b,
                                     unsigned long extraLength, const void* extra) {
    CBuffer* image = At(b, count, kPosSpd);
    if (!image || !f.splitPD || !OutputPipe(OutputIndexGet(c.channel, 0, kOutSpd))) return nullptr;
    // Starting from zeros means that a shorter payload is padded and no stray stack bytes are
    // sent.
    uint8_t payload[kSpdPayloadBytes] = {};
    if (extra) memcpy(payload, extra, extraLength < sizeof payload ? extraLength : sizeof payload);
    CBuffer* two[2] = {image, At(b, count, kPosMeta)};
    // Null after a failed send leaves the image to the flows, so it still goes out with the
    // preview.
    return PostOut(c.channel, kOutSpd, two, 2, payload, sizeof payload) == 0 ? image : nullptr;
}

// ---- the still pick ----

int CFrameVault::StillRequest(sChannel& c, sFrameVaultSnapShot& r) {
    c.reuse = r.reuse;
    c.tag = r.tag;
    c.selection = r.selection;
    // The output state machine reads the channel's pass fields while it runs, so a new request is
    // turned away with 1 until it is idle again.
    if (PassState(c.channel) != kPassIdle) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "Previous capture in progress. Discard capture request!\n");
        return 1;
    }
    int status = 0;
    // Losses are counted deep in the serving calls, which return nothing. Comparing the counter
    // before and after tells whether this request lost a still.
    const uint32_t lost = mStillsLost;
    const uint32_t size = static_cast<uint32_t>(c.history->Count());
    if (r.indexMode) {
        const uint32_t n = r.numOfReqFrames < kMaxRequested ? r.numOfReqFrames : kMaxRequested;
        const sIndexPlan plan = PlanIndices(r.index, n, r.reuse != 0);
        c.bracketingCount = 0;
        // The loop overwrites the channel's reuse flag for each index, because FramesProcess reads
        // it from there. The request's own value is put back afterwards.
        const uint16_t requestReuse = r.reuse;
        for (uint32_t i = 0; i < plan.count; ++i) {
            c.reuse = plan.reuse[i];
            c.requestedIndex = static_cast<uint8_t>(r.index[i]);
            // The count is read again for each index, since serving the previous one may have
            // removed frames.
            const uint32_t now = static_cast<uint32_t>(c.history->Count());
            const uint32_t type = r.frameType[i] > 2 ? 0 : r.frameType[i];
            if (plan.position[i] >= 0 && static_cast<uint32_t>(plan.position[i]) < now) {
                FramesProcess(c, plan.position[i], plan.reference, 1, r.bracketingMode, type);
                continue;
            }
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", __FILE__, __LINE__,
                               "request index %d is not available in the queue, Qsize is %zu\n",
                               static_cast<int>(r.index[i]), static_cast<size_t>(now));
            // An empty history makes the request fail, but the remaining indices are still walked
            // through. Otherwise a position out of range falls back to the newest frame.
            if (!now) {
                status = 1;
                continue;
            }
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", __FILE__, __LINE__, "send latest frame in the queue, index %zu\n",
                               static_cast<size_t>(now - 1));
            FramesProcess(c, static_cast<int32_t>(now - 1), plan.reference, 1, r.bracketingMode, type);
            c.requestedIndex = static_cast<uint8_t>(now - 1);
        }
        c.reuse = requestReuse;
        c.requestedIndex = kNoIndex;
    } else if (!size) {
        status = 1;
    } else {
        // Selection 0 takes the oldest frame, 2 the newest and 1 the one nearest the requested
        // time. Any other value leaves -1, and the request fails.
        int last = -1;
        if (r.selection == 0) last = 0;
        else if (r.selection == 2) last = static_cast<int>(size - 1);
        else if (r.selection == 1) {
            uint64_t times[kCapacity] = {};
            for (uint32_t i = 0; i < size && i < kCapacity; ++i)
                times[i] =
                    FactsOf(static_cast<sFrameDescriptor*>(c.history->PeekByIndex(i))->slot[kSlotMeta]).timeStamp;
            last = PickByTime(times, size < kCapacity ? size : kCapacity, r.pts);
        } else if (DbgLevel() >= kDbgLevelError) {
            RUZ_ERR(__FILE__, "%s: frame selection type is not supported, %d\n", Name(), static_cast<int>(r.selection));
        }
        if (last < 0) {
            status = 1;
        } else {
            const uint32_t n = r.numOfReqFrames >= 1 && r.numOfReqFrames <= mCapacity ? r.numOfReqFrames : 1;
            // The reference is the oldest frame of the range: last 4 with 3 frames gives 2, the
            // same start that FramesProcess computes. A request for zero frames serves one and
            // places the reference just past it, so no frame is kept as reference.
            const int32_t reference =
                r.numOfReqFrames ? (last - static_cast<int32_t>(n) + 1 > 0 ? last - static_cast<int32_t>(n) + 1 : 0)
                                 : last + 1;
            FramesProcess(c, last, reference, n, r.bracketingMode, 0);
        }
    }
    // With the keep bit set, the parameters must outlast this call for the rest of the bracket.
    // Output then resets them at the bracket's last frame.
    if (!(c.tag & kTagKeep)) ResetCaptureParams(c);
    // A still that could not be sent (no host metadata for it) is not served.
    return mStillsLost != lost ? 1 : status;
}

// Serves a range that ends at the given position, either by looking at the frames or by taking
// them out, as the channel's reuse flag says.
void CFrameVault::FramesProcess(sChannel& c, int32_t last, int32_t reference, uint32_t count, uint32_t mode,
                                uint32_t type) {
    const uint32_t size = static_cast<uint32_t>(c.history->Count());
    if (!size || last < 0) return;
    int32_t first = last - static_cast<int32_t>(count) + 1;
    // A range reaching before the oldest frame is moved up, not shortened: last 1 with 3 frames
    // becomes 0 to 2. If the history is shorter than that, the loops stop at its end.
    if (last < static_cast<int32_t>(count) - 1) {
        first = 0;
        last = static_cast<int32_t>(count) - 1;
    }
    if (c.reuse) {
        for (int32_t i = first; i <= last && i < static_cast<int32_t>(size); ++i)
            ServeOne(c, static_cast<sFrameDescriptor*>(c.history->PeekByIndex(static_cast<unsigned long>(i))), false,
                     i == reference, mode, type);
        return;
    }
    // Taken out from the oldest on: before the range released, the range
    // served, the rest stays.
    for (int32_t i = 0; i <= last && c.history->Count(); ++i) {
        // Each Get takes the front frame, so i still counts original positions. For last 3 with 2
        // frames, frames 0 and 1 are released and 2 and 3 served.
        auto* d = static_cast<sFrameDescriptor*>(c.history->Get());
        if (i < first) ReleaseOneFrame(d);
        else ServeOne(c, d, true, i == reference, mode, type);
    }
}

// Sends one frame as a still with a private copy of its record. The descriptor is given back only
// if it was taken out; a frame still in the history stays owned by it.
void CFrameVault::ServeOne(sChannel& c, sFrameDescriptor* d, bool takenOut, bool atReference, uint32_t mode,
                           uint32_t type) {
    if (!d) return;
    CBuffer* still = GetStillMetaDataBuffer(d->slot[kSlotMeta], mode != kNoBracketing);
    c.channelsInSync = 1;
    // The reference has to be kept before the still is sent, because Output takes the kept tone
    // map and white balance, for this frame as well.
    if (mode != kNoBracketing && atReference) KeepReference(c, d);
    if (CaptureProcess(c, d, type, still) != 0) ++mStillsLost;
    Release(still);
    if (takenOut) ReleaseOneFrame(d);
}

// Replaces the kept tone map and record with this frame's. A frame without a tone map is only
// warned about, and the kept one then becomes null.
void CFrameVault::KeepReference(sChannel& c, sFrameDescriptor* d) {
    if (!d) return;
    if (!d->slot[kSlotLtm] && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "LTM buffer has not sent to FV. No LTM buffer for still frame %u\n",
                       FactsOf(d->slot[kSlotMeta]).frameCount);
    // Retaining first matters when the same buffer is already kept: releasing it first could free
    // it.
    Retain(d->slot[kSlotLtm]);
    Release(c.keptLtm);
    c.keptLtm = d->slot[kSlotLtm];
    Retain(d->slot[kSlotMeta]);
    Release(c.keptMeta);
    c.keptMeta = d->slot[kSlotMeta];
}

// Returns a pool buffer holding a copy of the frame's record, so that changes made for a still
// don't reach the held frame. The caller owns the reference and must release it; null means that
// no copy could be made.
CBuffer* CFrameVault::GetStillMetaDataBuffer(CBuffer* meta, bool historyStill) {
    const sFrameFacts f = FactsOf(meta);
    // The channel comes from the record itself, and one out of range uses the pool of channel 0.
    const uint32_t ch = f.channel < kChannels ? f.channel : 0;
    CBufferPool* p = ChannelPool(ch, kPoolStillMeta);
    if (!p) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "ch=%d,frame=%d Meta data buffer pool unavailable!\n", static_cast<int>(ch),
                    static_cast<int>(f.frameCount));
        return nullptr;
    }
    CBuffer* b = p->Get(0);
    if (!b || !b->BlockCount() || b->BlockSize(0) < sizeof(sMetaData) || !meta) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "ch=%d,frame=%d Meta data buffer unavailable!\n", static_cast<int>(ch),
                    static_cast<int>(f.frameCount));
        Release(b);
        return nullptr;
    }
    memcpy(b->BlockAddress(0), meta->BlockAddress(0), sizeof(sMetaData));
    // ServeOne sets this mark for a still served with a bracketing mode. Output reads it back to
    // decide on the kept tone map and white balance.
    static_cast<sMetaData*>(b->BlockAddress(0))->historyStill = historyStill ? 1 : 0;
    b->PayloadSet(b->BlockSize(0));  // delivered whole, as the capture's record is
    return b;
}

int CFrameVault::CaptureProcess(sChannel& c, sFrameDescriptor* d, uint32_t type, CBuffer* stillMeta) {
    if (type != kTypeBoth || FactsOf(d->slot[kSlotMeta]).flash) return Output(c, d, type, stillMeta);
    // The main image's still leaves the frame whole for the SIFR one.
    const uint16_t reuse = c.reuse;
    // With the flag set, Output draws a fresh host metadata buffer and leaves the frame's own for
    // the second still. The real value returns before that still, which is the last to use the
    // frame.
    c.reuse = 1;
    int status = Output(c, d, kTypeBoth, stillMeta);
    c.reuse = reuse;
    // The second still needs a record of its own, since Output writes a different pass word into
    // it and the first record has already been sent.
    CBuffer* copy = stillMeta ? GetStillMetaDataBuffer(d->slot[kSlotMeta], FactsOf(stillMeta).historyStill) : nullptr;
    if (Output(c, d, kTypeSifr, copy, true) != 0) status = -1;
    Release(copy);
    return status;
}

// Returns the tuning kind that replaces the one in the pass word, or 0 to leave that as it is.
// Bracket and flash stills advance the index with each call, so it must be called once for each
// still.
uint32_t CFrameVault::BracketTuning(sChannel& c, const sFrameFacts& f) {
    const uint32_t entries = c.tuning.count < kMaxTuning ? c.tuning.count : kMaxTuning;
    if (!entries) return 0;
    uint32_t i = 0;  // the bracket index
    if (f.flash || f.preBracketing || f.aeBracketing || (c.tag & kTagBracketIndex)) i = c.bracketingCount++;
    const bool vision = f.visionUse == 1 || f.visionUse == 2;
    const bool tuned = f.flash || (f.bracketingMode >= 15 && f.bracketingMode <= 17);
    uint32_t kind = 0;
    if (!vision && tuned) {
        // More stills than tuning entries is logged, and the surplus ones keep the kind from
        // MultiPassWord.
        if (i >= entries) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(__FILE__, "uBracketingCount[%d] smaller total tuning bracketing count[%d]!!!\n",
                        static_cast<int>(i), static_cast<int>(entries));
        } else {
            const sTuningEntry& e = c.tuning.entry[i];
            // An enabled entry gives kind 4. Otherwise an entry of kind 0 gives 3, and any other
            // gives no replacement.
            kind = e.enable ? 4 : e.kind == 0 ? 3 : 0;
        }
    }
    // The block serves one bracket: its last entry ends it.
    if (i + 1 == entries) c.tuning.count = 0;
    return kind;
}

// Builds and posts one still message. It returns -1 only if the history keeps the frame's host
// metadata and no buffer for a copy is available; nothing has been posted then, and the caller
// counts the still as lost.
int CFrameVault::Output(sChannel& c, sFrameDescriptor* d, uint32_t type, CBuffer* stillMeta, bool sifrOfBoth) {
    if (!c.depth && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "ch %hhu FV Depth is zero for capture!!!\n",
                       static_cast<uint8_t>(c.channel));
    if (type > 2) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "invalid captureFrameType!!!! %d, change to capture main frame\n",
                    static_cast<int>(type));
        type = 0;
    }
    const sFrameFacts f = FactsOf(d->slot[kSlotMeta]);
    // A frame without its short readout can only give its main image.
    if (type == kTypeSifr && !f.sifr) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__,
                           "Request capture frame type is sifr but sifr is off, send the main frame for capture "
                           "instead\n");
        type = 0;
    }
    const uint32_t tuningKind = BracketTuning(c, f);
    CBuffer* host = d->slot[kSlotHostMeta];
    CBuffer* fresh = nullptr;
    // A frame that stays in the history keeps its own host metadata: its
    // still takes a copy. A capture never stays (the main image of a "both"
    // request leaves the frame whole for its short readout), so it takes its
    // own, even while a kept request leaves the reuse flag set.
    if (c.reuse && (!IsCapture(f) || type == kTypeBoth)) {
        CBufferPool* p = ChannelPool(c.channel, kPoolHostMeta);
        fresh = p ? p->Get(0) : nullptr;
        if (!fresh) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(__FILE__, "ch=%d,frame=%d: Host Meta data buffer unavailable!\n", static_cast<int>(c.channel),
                        static_cast<int>(f.frameCount));
            return -1;
        }
        GenerateHostMetaData(f, fresh, host, c.channelsInSync, type, true);
        host = fresh;
    } else if (host) {
        StillFrameTypeSet(host, type);
    }
    if (type == kTypeSifr) SifrExposureSet(host, stillMeta);
    if (!host && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE__, "ch=%zu,frame=%d:hostMeta buf unavailable for still capture.\n",
                static_cast<size_t>(c.channel), static_cast<int>(f.frameCount));
    // The still's record carries the capture's pass word.
    if (CBuffer* m = stillMeta; m && m->BlockCount() && m->BlockSize(0) >= sizeof(sMetaData)) {
        auto* md = static_cast<sMetaData*>(m->BlockAddress(0));
        uint32_t w = MultiPassWord(f, c.captureMode, c.flashTuningKind != 0, type);
        // The second still of a "both" request takes the short exposure's
        // tuning, or none when the frame has no short readout.
        if (sifrOfBoth) w = (w & ~kTuningKindMask) | (f.sifr ? kTuningUnder : 0);
        // The bracket's kind comes last and so wins over the others. A word of 0x11001 with kind 4
        // becomes 0x14001, with mode and pass count untouched.
        if (tuningKind) w = (w & ~kTuningKindMask) | tuningKind << 12;
        md->multiPassWord = w;
    }
    // The payload kept with the frame fills the extra record first, and the fields set below then
    // replace what was true only when the frame arrived.
    sFrameExtraInfo x{};
    memcpy(&x, d->payload, d->payloadLength < sizeof x ? d->payloadLength : sizeof x);
    x.frameNumber = f.frameCount;
    x.bankFlag = c.bankMode == 1 ? (c.bankFlag ^= 1) : 0;
    x.cleared[0] = x.cleared[1] = 0;
    x.captureMode = static_cast<uint8_t>(c.captureMode);
    x.stillChannelMask = static_cast<uint8_t>(mStillMaskCopy);
    x.frameKind = jobflow::kKindStill;
    // A still with its hue map (not of a bracket) says so; any other queues
    // behind the flows' work.
    const bool hueMap = d->slot[kSlotHueMap] && !f.aeBracketing && !f.preBracketing;
    // A still of a bracket picked from the history, or of a bracket that
    // asked for its index, takes the kept local tone map and white balance.
    sMetaData* const record = RecordOf(stillMeta);
    const bool replaceLtm =
        (f.aeBracketing && (c.tag & kTagBracketIndex)) || (record ? record->historyStill : f.historyStill);
    x.flags =
        static_cast<uint8_t>((c.reuse ? jobflow::kExtraRetain : 0) | (replaceLtm ? jobflow::kExtraReplaceLtm : 0) |
                             (hueMap ? jobflow::kExtraHueMap : jobflow::kExtraQueueBehind));
    // The kept record may be the still's own, and memcpy must not be given the same memory as
    // source and target.
    if (const sMetaData* kept = RecordOf(c.keptMeta); replaceLtm && kept && record && kept != record)
        TakeWhiteBalance(*record, *kept);
    // A short readout that did not come with its frame leaves the main image.
    CBuffer* const image = type == kTypeSifr && d->slot[kSlotSifr] ? d->slot[kSlotSifr] : d->slot[kSlotImage];
    // Position 0 holds the image to process and position 6 the main image, so a short-readout
    // still carries both. If no copy of the record could be made, the frame's own record goes out.
    CBuffer* slots[kStillSlots] = {image,
                                   stillMeta ? stillMeta : d->slot[kSlotMeta],
                                   host,
                                   d->slot[kSlotHueMap],
                                   d->slot[kSlotSide4],
                                   nullptr,
                                   d->slot[kSlotImage],
                                   d->slot[kSlotSide7],
                                   c.keptLtm,
                                   d->slot[kSlotSide9],
                                   nullptr,
                                   d->slot[kSlotSifr]};
    CLogger::Print(
        "FV Output: frame=%d ch=%ld(%zu)retain %d repLTMBuf %d tag 0x%x %x HM %d FT %d(%u) sifr %d %d %d %d mask %x c "
        "%u chs %u\n",
        static_cast<int>(f.frameCount), static_cast<long>(c.channel), static_cast<size_t>(c.history->Count()),
        c.reuse ? 1 : 0, replaceLtm ? 1 : 0, c.tag, 0, 0, static_cast<int>(type), type, 0, 0, 0, 0, mStillMask,
        c.captureMode, c.channelsInSync);
    PostOut(c.channel, kOutFrames, slots, kStillSlots, &x, sizeof x);
    Release(fresh);
    // The last frame of a bracket, or a flash frame's still, ends the
    // channel's part of the capture.
    const bool lastBracket = f.aeBracketing && f.lastBracket;
    // A still in the middle of a bracket leaves the channel's mask bit and bracket index alone, so
    // that the next one carries on from them.
    if (lastBracket || f.flash) {
        if (lastBracket && (c.tag & kTagKeep)) ResetCaptureParams(c);
        // Shifting a 32-bit value by 32 or more is undefined, hence the test.
        if (c.channel < 32) mStillMask &= ~(1u << c.channel);
        c.bracketingCount = 0;
    }
    // The copy keeps the full channel mask for the stills still to come while channels finish one
    // by one. It is cleared when the last bit has gone.
    if (!mStillMask) mStillMaskCopy = 0;
    return 0;
}
