/*
 * Turns each keypoint record into the detector's next configuration, keeping one sChannelState per
 * channel. BufferProcessor passes the buffers to Frame and releases them afterwards. Frame takes
 * an output buffer, parses the record and runs Adapt, the overrides and the host copy only if the
 * record carries the channel's current sequence number. A readable record with metadata feeds the
 * display either way. Property commands change the same state that Frame reads, and Started puts
 * it back to defaults. A parsed record points into its incoming buffer, so it must not be used
 * once that buffer is released.
 */
#include "camera/algorithms/keypoint/keypoint_filter.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace keypoint {

namespace {

// Copies through memcpy because record fields and key words may lie at unaligned addresses, where
// a cast pointer read would be undefined.
template <typename T>
T load(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

// Rescales a block threshold by the response shift step q, then nudges it by the block's count:
// under 200 lowers it by 100 (not below 0), over 500 raises it by 100 (not above 65535). With t =
// 400 and q = 1 the base is 800, so a count of 150 gives 700, 300 gives 800 and 600 gives 900. The
// mask wraps: t = 40000 and q = 1 gives 80000, kept as 14464.
uint16_t adapted(uint16_t t, int q, uint16_t count) {
    uint32_t v = q > 0 ? uint32_t{t} << q : q < 0 ? uint32_t{t} >> -q : t;
    v &= 0xFFFF;  // no saturation: the detector's 16 bits
    if (count < 200) return static_cast<uint16_t>((v < 100 ? 100 : v) - 100);
    if (count > 500) return static_cast<uint16_t>(v + 100 > 65535 ? 65535 : v + 100);
    return static_cast<uint16_t>(v);
}

}  // namespace

// On false *r may be untouched (null or short input) or partly filled, so callers must not use it.
// On true r->keys points into b, and the record is valid only while that buffer is held.
bool RecordRead(uint8_t* b, uint32_t size, sRecord* r) {
    if (!b || size < rec::kKeys) return false;
    *r = {};
    r->clipCount = load<uint32_t>(b + rec::kClipCount);
    r->keyCount = load<uint32_t>(b + rec::kKeyCount);
    r->sequence = load<uint32_t>(b + rec::kSequence);
    r->keyOffset = load<uint32_t>(b + rec::kKeyOffset);
    if (r->keyCount > kMaxKeys || r->keyOffset > kMaxKeyOffset) return false;
    // Summed in 64 bits so that the bound cannot wrap. At the largest accepted values it needs 132
    // + 16448 + 4096 * 4 = 32964 bytes.
    if (uint64_t{rec::kKeys} + r->keyOffset + uint64_t{r->keyCount} * 4 > size) return false;
    memcpy(r->counts, b + rec::kBlockCounts, sizeof r->counts);
    memcpy(r->thresholds, b + rec::kThresholds, sizeof r->thresholds);
    r->startX = load<uint16_t>(b + rec::kStartX);
    r->startY = load<uint16_t>(b + rec::kStartY);
    r->blockW = load<uint16_t>(b + rec::kBlockW);
    r->blockH = load<uint16_t>(b + rec::kBlockH);
    r->responseShift = b[rec::kResponseShift];
    r->keyOutShift = b[rec::kKeyOutShift];
    r->keySizeShift = b[rec::kKeySizeShift];
    r->keys = b + rec::kKeys + r->keyOffset;
    return true;
}

// The index is not checked; callers keep i below keyCount, which RecordRead has matched against
// the buffer size.
uint32_t KeyAt(const sRecord& r, uint32_t i) { return load<uint32_t>(r.keys + 4 * i); }

// Works from the shifts and thresholds in the record, not from the last configuration sent, and
// leaves s unchanged. The record's own values go out again in the previous fields.
sKeypointConfig Adapt(const sRecord& r, sChannelState& s, uint32_t* maxMagOut) {
    uint32_t maxMag = 0;
    for (uint32_t i = 0; i < r.keyCount; ++i) {
        const uint32_t m = KeyMagnitude(KeyAt(r, i));
        maxMag = m > maxMag ? m : maxMag;
    }
    *maxMagOut = maxMag;
    const int P = r.responseShift, O = r.keyOutShift;
    sKeypointConfig c{};
    int e = P;
    // Keeps the low 16 bits of the property, the width of a block threshold.
    const uint16_t manual = static_cast<uint16_t>(s.manualThreshold);
    if (s.adaptiveThreshold) {
        // Clipping raises the response shift by one, up to 15; no clipping with a peak under 100
        // lowers it by one, unless either shift is already 0. P = 9 with 3 clips gives 10; P = 9,
        // O = 5, no clips and a peak of 80 gives 8. An empty record has a peak of 0 and so counts
        // as weak.
        const int q = r.clipCount != 0 && P < 15 ? 1 : r.clipCount == 0 && maxMag < 100 && O != 0 && P != 0 ? -1 : 0;
        e = P + q;
        for (uint32_t b = 0; b < kBlocks; ++b)
            c.thresholds[b] = s.manual ? manual : adapted(r.thresholds[b], q, r.counts[b]);
    } else {
        for (uint16_t& t : c.thresholds) t = s.manual ? manual : 400;
    }
    memcpy(c.previous, r.thresholds, sizeof c.previous);
    int o = O;
    // The key shift moves only when the response shift stays put, so one configuration never
    // changes both. With the default bounds 200 and 450 and O = 3, a peak of 150 gives 2, 300
    // keeps 3 and 480 gives 4; the result stays within 0 to 7 if O did.
    if (e == P && s.adaptiveShift) {
        if (maxMag < s.magLow) o = O > 0 ? O - 1 : 0;
        else if (maxMag > s.magHigh && O < 7) o = O + 1;
    }
    c.responseShift = static_cast<uint8_t>(e);
    c.keyOutShift = static_cast<uint8_t>(o);
    c.previousResponseShift = static_cast<uint8_t>(P);
    c.previousKeyOutShift = static_cast<uint8_t>(O);
    return c;
}

}  // namespace keypoint

using namespace keypoint;

CKeypoint::CKeypoint(const char* name, CObject* parent, int priority, unsigned long, unsigned long channels,
                     unsigned long inputs, unsigned long outputs, unsigned long pools)
    : CMultiFilter(name, parent, priority, channels, 1, inputs, channels, 1, outputs, pools) {}

// Returns 1 with mOutput and mOutputPayload set, or 0 when there is nothing to write to. A new
// buffer replaces the held pointer without releasing it, so each success must be paired with
// ReleaseOutputBuffer. The block size check is what lets Frame copy a whole sKeypointConfig
// unchecked.
int CKeypoint::RequestOutputBuffer(unsigned long ch) {
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, CKEYPOINT_POOL_0));
    if (!pool) return mOutput ? 1 : 0;  // the one already held serves again
    CBuffer* b = pool->Get(0);
    if (!b) return 0;
    if (b->BlockCount() == 0 || b->BlockSize(0) < sizeof(sKeypointConfig)) {
        b->Release(false, false);
        return 0;
    }
    b->PayloadSet(sizeof(sKeypointConfig));
    mOutput = b;
    mOutputPayload = b->BlockAddress(0);
    return 1;
}

// Clearing both pointers makes a second call harmless and keeps the payload address from outliving
// its buffer.
void CKeypoint::ReleaseOutputBuffer() {
    if (mOutput) mOutput->Release(false, false);
    mOutput = nullptr;
    mOutputPayload = nullptr;
}

// The channel count is capped at kMaxChannels because mStates has exactly that many entries.
CKeypointRidez::CKeypointRidez(const char* name, CObject* parent, int priority, unsigned long poolBlocks,
                               unsigned long channels)
    : CKeypoint(name, parent, priority, poolBlocks, channels < kMaxChannels ? channels : kMaxChannels, 1, 1, 1) {
    Spawn(2048, 0, nullptr, true);
}

// Property values written before this call are lost: bounds, overrides and flags return to their
// defaults, and the sequence restarts at 0.
void CKeypointRidez::Started() {
    for (sChannelState& s : mStates) s = {};
    mOutput = nullptr;
    mOutputPayload = nullptr;
    CIOObject::Started();
}

// Packs the 24-byte record that CmdProcessor unpacks: channel at 0, id at 16, value at 20, with
// bytes 8 to 15 left zero. Both sides must keep the same layout.
int CKeypointRidez::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value) {
    uint8_t record[24] = {};
    memcpy(record, &ch, 8);
    memcpy(record + 16, &id, 4);
    memcpy(record + 20, &value, 4);
    return Command(0, record, sizeof record, -1);
}

// The answer comes back in the command's own payload, at the offset where the value was sent.
// *value is updated only when the command returns 0.
int CKeypointRidez::PropertyRead(uint64_t ch, uint32_t id, uint32_t* value) {
    sCIOObjectCmd cmd{};
    uint8_t record[24] = {};
    memcpy(record, &ch, 8);
    memcpy(record + 16, &id, 4);
    if (value) memcpy(record + 20, value, 4);  // an id the filter ignores leaves it as it was
    if (!cmd.msg.SetCmd(0, 1, sizeof record, record)) return -1;
    const int r = Cmd(&cmd, -1);
    if (r == 0 && value) memcpy(value, static_cast<const uint8_t*>(cmd.msg.CmdPayload()) + 20, 4);
    return r;
}

// Only an unknown opcode gives -1. A short record, a channel out of range or an unknown id gives
// 0, so a result of 0 does not prove that a property was applied.
int CKeypointRidez::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    if (opcode != 0 && opcode != 1) return -1;
    if (!payload || length < 24) return 0;  // no record to read or answer in
    auto* p = static_cast<uint8_t*>(payload);
    uint64_t ch;
    uint32_t id, value;
    memcpy(&ch, p, 8);
    memcpy(&id, p + 16, 4);
    memcpy(&value, p + 20, 4);
    if (ch >= mChannelCount || ch >= kMaxChannels) return 0;
    if (Property(ch, id, &value, opcode == 0) && opcode == 1) memcpy(p + 20, &value, 4);
    return 0;
}

// One property of one channel written from or read into `value`; false for
// an id the filter does not know (nothing changes, nothing is answered).
bool CKeypointRidez::Property(uint64_t ch, uint32_t id, uint32_t* value, bool write) {
    sChannelState& s = mStates[ch];
    const uint32_t v = *value;
    auto flag = [&](uint8_t& f) {
        if (write) f = v != 0;
        else *value = f;
    };
    // Signed fields pass through as raw bits, so writing 0xFFFFFFFF to an override stores -1,
    // which turns that override off.
    auto word = [&]<typename T>(T& f) {
        if (write) f = static_cast<T>(v);
        else *value = static_cast<uint32_t>(f);
    };
    switch (id) {
        case 0x1280: word(s.debugPrint); return true;
        case 0x1281:
            if (write) {
                CLogger::Print("ISP_PROPERTY_KEYPOINT_RESET_THRESH\n");
                // Any written value arms the reset, even 0. It reads back as 1 until Frame
                // consumes it with the next matching record.
                s.reset = 1;
            } else {
                *value = s.reset;
            }
            return true;
        case 0x1283: word(s.responseOverride); return true;
        case 0x1284: word(s.keyOutOverride); return true;
        case 0x1285:
            word(s.manualThreshold);
            // Writing a threshold also turns manual mode on, for the adaptive and the fixed path
            // alike. No id turns it off again; Started does.
            if (write) s.manual = 1;
            return true;
        case 0x1286:
            flag(s.display);
            if (write && CROIService::instance) CROIService::instance->DisplayEnable(kDisplay, v != 0);
            return true;
        case 0x1287: word(s.magLow); return true;
        case 0x1288: word(s.magHigh); return true;
        case 0x1289: flag(s.adaptiveThreshold); return true;
        case 0x1290: flag(s.adaptiveShift); return true;
        // The ids are not contiguous: 0x1282 and 0x128A to 0x128F end here too.
        default: return false;
    }
}

namespace {

// A message with fewer buffers than expected yields null for the rest, which Frame and HostSection
// accept.
CBuffer* bufferAt(unsigned long count, CBuffer** buffers, unsigned long i) { return i < count ? buffers[i] : nullptr; }

}  // namespace

void CKeypointRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                     unsigned long extraLength, void* extra) {
    const unsigned long ch = InputChannelGet(input);
    if (ch < mChannelCount && ch < kMaxChannels && input == InputIndexGet(ch, 0, 0))
        Frame(ch, bufferAt(count, buffers, 1), bufferAt(count, buffers, 2), bufferAt(count, buffers, 3), extra,
              extraLength);
    // Must follow Frame, whose parsed record still points into one of these buffers. It also runs
    // for input that was not passed to Frame, so nothing stays held.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

void CKeypointRidez::Frame(unsigned long ch, CBuffer* metaBuffer, CBuffer* host, CBuffer* recordBuffer, void*,
                           unsigned long) {
    const unsigned long out = OutputIndexGet(ch, 0, CKEYPOINT_OUTPUT);
    // The pipe is tested first so that no pool buffer is taken when nobody would receive it.
    // Leaving here also skips the display update and keeps the sequence as it was.
    if (!OutputPipe(out) || !RequestOutputBuffer(ch)) return;
    sMetaData meta{};
    const bool hasMeta = metaBuffer && metaBuffer->BlockCount() && metaBuffer->BlockSize(0) >= sizeof meta;
    if (hasMeta) memcpy(&meta, metaBuffer->BlockAddress(0), sizeof meta);
    sRecord r{};
    const bool hasRecord =
        recordBuffer && recordBuffer->BlockCount() &&
        RecordRead(static_cast<uint8_t*>(recordBuffer->BlockAddress(0)), recordBuffer->BlockSize(0), &r);
    if (recordBuffer && !hasRecord) CLogger::Print("CKeypointRidez: CH%lu keypoint record refused\n", ch);
    sChannelState& s = mStates[ch];
    // Adapts only from a record bearing the number of the last configuration sent. After a start,
    // a record with 0 is used and configuration 1 goes out; further records with 0 are skipped
    // until one with 1 arrives. Without this the same measurement could drive several steps.
    if (hasRecord && r.sequence == s.sequence) {
        uint32_t maxMag = 0;
        sKeypointConfig c = Adapt(r, s, &maxMag);
        if (s.debugPrint) {
            s.debugPrint = 0;
            DebugPrint(meta, r, c, maxMag);
        }
        // One-shot: it replaces the two shifts in this configuration but leaves the thresholds as
        // Adapt made them. The overrides below come later and therefore win over it.
        if (s.reset) {
            CLogger::Print("resetThresh %d\n", 1);
            s.reset = 0;
            c.responseShift = 9;
            c.keyOutShift = 5;
        }
        if (s.responseOverride != -1) c.responseShift = static_cast<uint8_t>(s.responseOverride);
        if (s.keyOutOverride != -1) c.keyOutShift = static_cast<uint8_t>(s.keyOutOverride);
        // Has to run before UpdateKeyROI, which may reorder the keys inside the record; here they
        // are still in the order they arrived.
        HostSection(host, r);
        c.sequence = ++s.sequence;
        memcpy(mOutputPayload, &c, sizeof c);
        mOutput->WriteBack();
        ruzMsg msg;
        if (msg.SetBuffers(0, 1, &mOutput, 0, nullptr)) Deliver(out, &msg, 0);
    }
    // Not tied to the sequence test, so the display keeps following records that were too old or
    // too new to adapt from.
    if (hasMeta && hasRecord) UpdateKeyROI(meta, r, ch);
    ReleaseOutputBuffer();
}

void CKeypointRidez::HostSection(CBuffer* host, const sRecord& r) {
    if (!host || !host->BlockCount() || host->BlockSize(0) < host::kSectionWord + 4) return;
    auto* b = static_cast<uint8_t*>(host->BlockAddress(0));
    uint32_t at;
    memcpy(&at, b + host::kSectionWord, 4);
    if (at == 0) return;
    // The sum is 64-bit because the offset is an arbitrary 32-bit word. The whole section of 244 +
    // 4096 * 8 = 33012 bytes must fit, however few keys there are.
    if (uint64_t{at} + host::kBytes > host->BlockSize(0)) {
        CLogger::Print("CKeypointRidez: keypoint section at %u past the host metadata (%u bytes)\n", at,
                       host->BlockSize(0));
        return;
    }
    uint8_t* sec = b + at;
    memcpy(sec + host::kBlockCounts, r.counts, sizeof r.counts);
    memcpy(sec + host::kClipCount, &r.clipCount, 4);
    memcpy(sec + host::kKeyCount, &r.keyCount, 4);
    // Writes every slot, zeroing those past keyCount so that old contents of the buffer cannot
    // pass for keys.
    for (uint32_t i = 0; i < kMaxKeys; ++i) {
        uint8_t* e = sec + host::kEntries + host::kEntryBytes * i;
        if (i >= r.keyCount) {
            memset(e, 0, host::kEntryBytes);
            continue;
        }
        const uint32_t w = KeyAt(r, i);
        const uint16_t x = static_cast<uint16_t>(KeyX(w)), y = static_cast<uint16_t>(KeyY(w));
        // Folds the sign bit into the magnitude: a word with x 100, y 50, sign 1 and magnitude 300
        // becomes the entry 100, 50, -300.
        const int32_t m = static_cast<int32_t>(KeyMagnitude(w)) * (KeyNegative(w) ? -1 : 1);
        memcpy(e, &x, 2);
        memcpy(e + 2, &y, 2);
        memcpy(e + 4, &m, 4);
    }
}

namespace {

// One pipeline stage of the frame's channel as the window service holds
// it: its crop (x, y, w, h) and its output size; zeros without the service.
void PrintStage(const char* format, const sMetaData& meta, uint32_t crop, uint32_t size) {
    CProcWindowService::sRect r{};
    CProcWindowService::sSize z{};
    if (CProcWindowService* pw = CProcWindowService::instance) {
        const uint32_t ch = static_cast<uint32_t>(meta.channel);
        pw->ProcWindowAbsoluteCropGet(ch, crop, &r, meta.frameNumber);
        pw->ProcWindowOutputSizeGet(ch, size, &z, meta.frameNumber);
    }
    CLogger::Print(format, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                   static_cast<int>(r.height), static_cast<int>(z.width), static_cast<int>(z.height));
}

constexpr const char* kKeypointRect = "Keypoint Rect  %4d %4d %4d %4d  %4d %4d\n";
constexpr const char* kVisPipeRect = "VisPipe0Res Rect  %4d %4d %4d %4d  %4d %4d\n";

}  // namespace

// Runs before the reset and the overrides are applied. The shifts printed are those of the record,
// while the thresholds are the newly computed ones.
void CKeypointRidez::DebugPrint(const sMetaData& meta, const sRecord& r, const sKeypointConfig& c, uint32_t maxMag) {
    PrintStage(kKeypointRect, meta, 14, 13);
    PrintStage(kVisPipeRect, meta, 13, 12);
    PrintStage("sensor crop Rect  %4d %4d %4d %4d  %4d %4d\n", meta, 0, 0);
    CLogger::Print("CKeypointRidez::%s keyCount = %d clipCount = %d keyOut %p keyOutOffset %d maxMag %d\n",
                   "BufferProcessor", static_cast<int>(r.keyCount), static_cast<int>(r.clipCount),
                   static_cast<void*>(r.keys - r.keyOffset), static_cast<int>(r.keyOffset), static_cast<int>(maxMag));
    CLogger::Print("responseShift %d keyOutShift %d startX %d startY %d blkX %d blkY %d\n", r.responseShift,
                   r.keyOutShift, r.startX, r.startY, r.blockW, r.blockH);
    CLogger::Print("keyCountTotal = %d dmaCount = %d\n", 0, static_cast<int>(r.keyCount));
    // Shows the 25 blocks as five rows of five, so index 7 prints as [1 2].
    for (uint32_t b = 0; b < kBlocks; ++b) CLogger::Print("thresh[%2u %2u] = %d\n", b / 5, b % 5, c.thresholds[b]);
    uint32_t zero = 0, full = 0;
    for (uint32_t i = 0; i < r.keyCount; ++i) {
        const uint32_t w = KeyAt(r, i), m = KeyMagnitude(w);
        zero += m == 0;
        // 511 is the largest value the 9-bit magnitude can hold.
        full += m == 511;
        if (i < 25)
            CLogger::Print("%5u %08x (%5u, %5u) = %8u sign = %1d\n", i, w, KeyX(w), KeyY(w), m, KeyNegative(w) ? 1 : 0);
    }
    CLogger::Print("mag zero count %u out of %u\n", zero, r.keyCount);
    CLogger::Print("mag max  count %u out of %u\n", full, r.keyCount);
}

// Each square goes from the second vision resize stage's domain to the
// first back-end output's and is normalised over that output's size (no
// service or an empty square: a zero entry); the strongest keys are chosen
// by a selection in place (ties: the first found).
void keypoint::DisplayNode(const sMetaData& meta, sRecord& r, bool display, sROIDisplayNode* out) {
    sROIDisplayNode& node = *out;
    node = {};
    const uint64_t entries = r.keyCount < kDisplayEntries ? r.keyCount : kDisplayEntries;
    memcpy(node.bytes, &meta.timeStamp, 8);
    memcpy(node.bytes + 8, &meta.frameNumber, 4);
    // Written before the display test, so with the display off the node still reports a count,
    // over zeroed entries.
    memcpy(node.bytes + sROIDisplayNode::kCountAt, &entries, 8);
    if (!display) return;
    // Sorts only the front of the list, at most 32 places, instead of up to 4096 keys. Magnitudes
    // 10, 50, 30 become 50, 10, 30 and then 50, 30, 10. The swaps are written into the record
    // buffer itself.
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t best = i;
        for (uint32_t j = i + 1; j < r.keyCount; ++j)
            if (KeyMagnitude(KeyAt(r, j)) > KeyMagnitude(KeyAt(r, best))) best = j;
        const uint32_t a = KeyAt(r, i), b = KeyAt(r, best);
        memcpy(r.keys + 4 * i, &b, 4);
        memcpy(r.keys + 4 * best, &a, 4);
    }
    constexpr uint32_t kKeyDomain = 17, kShownDomain = 6;
    CProcWindowService* pw = CProcWindowService::instance;
    CProcWindowService::sSize size{};
    if (pw) pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(meta.channel), kShownDomain - 4, &size, meta.frameNumber);
    const float W = static_cast<float>(size.width), H = static_cast<float>(size.height);
    // A size shift of 0 gives a side of 16, 2 gives 4, and 5 or more gives 0. The mask keeps the
    // shift count in the defined range.
    const float side = static_cast<float>(16 >> (r.keySizeShift & 15));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t w = KeyAt(r, i);
        float e[4] = {};
        // The key is the centre of its square: x = 100 with side 16 starts at 92. Near the edge
        // the start is held at 0 while the side stays full, so x = 3 gives 0 to 16.
        const float x = static_cast<float>(KeyX(w)) - side / 2, y = static_cast<float>(KeyY(w)) - side / 2;
        const CProcWindowService::sRect square{static_cast<uint32_t>(static_cast<int>(x > 0 ? x : 0)),
                                               static_cast<uint32_t>(static_cast<int>(y > 0 ? y : 0)),
                                               static_cast<uint32_t>(side), static_cast<uint32_t>(side)};
        CProcWindowService::sRect m{};
        if (pw)
            pw->MapAbsoluteRect(static_cast<uint32_t>(meta.channel), kKeyDomain, kShownDomain, &square, &m,
                                meta.frameNumber, false, true, true);
        // Guards the divisions; a skipped entry keeps its four zeros but still gets its kind
        // below.
        if (W > 0 && H > 0 && m.width && m.height) {
            // Read as signed so that a mapped corner left of the origin, such as 0xFFFFFFF0,
            // becomes -16 and not a huge positive number.
            e[0] = static_cast<float>(static_cast<int32_t>(m.x)) / W;
            e[1] = static_cast<float>(static_cast<int32_t>(m.y)) / H;
            e[2] = static_cast<float>(m.width) / W;
            e[3] = static_cast<float>(m.height) / H;
        }
        const uint32_t kind = 5;
        uint8_t* at = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i;
        memcpy(at, e, sizeof e);
        memcpy(at + 16, &kind, 4);
    }
}

void CKeypointRidez::UpdateKeyROI(const sMetaData& meta, sRecord& r, unsigned long ch) {
    sROIDisplayNode node;
    // The display flag follows the metadata's channel if it is in range, otherwise ch, while the
    // node is always posted under ch.
    const sChannelState& s = mStates[meta.channel < kMaxChannels ? meta.channel : ch];
    if (s.display && s.debugPrint) {
        PrintStage("Preview Rect %4d %4d %4d %4d  %4d %4d\n", meta, 3, 2);
        PrintStage(kKeypointRect, meta, 14, 13);
        PrintStage(kVisPipeRect, meta, 13, 12);
    }
    DisplayNode(meta, r, s.display != 0, &node);
    if (CROIService::instance) CROIService::instance->DisplaySetNode(ch, kDisplay, node);
}
