/*
 * Runs phase-detection autofocus as a filter task for its camera channels. The public calls pack
 * their arguments into a small record and post it; CmdProcessor unpacks that record and changes
 * the settings or the channel. Frames come in through BufferProcessor, are processed by their
 * channel and end in finished, while work completed later returns through SignalProcessor; both
 * publish by way of publish. Settings such as mRoi, mLogging and mDebugFlags are kept in the
 * filter because the channel objects are created in Started and deleted in Stopped.
 */
#include "camera/algorithms/pdaf/pdaf_filter.h"

#include <string.h>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

using namespace PDAF;
using PixelEngine::TaskPool;

namespace {

constexpr uint32_t kRecordBytes = 80;  // the largest command record (configure: 16 + 40)
constexpr uint32_t kPropertyIdAt = CPDAF::kDataAt, kPropertyValueAt = CPDAF::kDataAt + 4;
constexpr uint64_t kMaxHints = 9;

// Indexed by the status value, so the order of the names must follow the enumeration, with LOCKED
// as the last entry.
const char* statusName(uint32_t s) {
    static constexpr const char* kNames[] = {"N/A", "NO_DATA", "TRACKING", "PENDING", "LOCKED"};
    return s <= LOCKED ? kNames[s] : "UNKNOWN";
}

// A type without a case of its own prints as TAP, which includes ROI_TAP itself.
const char* regionName(uint8_t t) {
    switch (t) {
        case ROI_NOT_SET: return "N/SET";
        case ROI_DEFAULT: return "DEFLT";
        case 0x20: return "HFACE";
        case 0x21: return "HUMAN";
        case 0x22: return "PET";
        case 0x23: return "SALCY";
        default: return "TAP";
    }
}

// Per-mille of a span, rounded; a zero span gives 0.
int32_t perMille(int32_t v, int32_t span) { return span ? (v * 1000 + span / 2) / span : 0; }

// A missing list or a short count gives null, which hasData rejects, so the frame handlers need
// only one test per buffer.
CBuffer* bufferAt(unsigned long count, CBuffer** buffers, unsigned long i) {
    return buffers && i < count ? buffers[i] : nullptr;
}

bool hasData(const CBuffer* b) { return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0); }

}  // namespace

CPDAF::CPDAF(const char* name, CObject* parent, int priority, unsigned channels)
    : CMultiFilter(name, parent, priority, channels < kChannels ? channels : kChannels, 1, 3,
                   channels < kChannels ? channels : kChannels, 1, 3, 1),
      mPixelEngineSupported(TaskPool::isSupported()),
      mTaskPool(kTasks, PixelEngine::REMOTE_NON_BLOCKING) {
    // When a signal pool exists, a slot takes a semaphore only after Acquire agrees. A refused
    // slot gets none.
    for (unsigned long i = 0; i < kTasks; ++i)
        if (!CSignalPool::instance || CSignalPool::instance->Acquire()) mSignals[i] = ruzPooledSemaphoreTake();
    // Spawn receives only the unbroken run of signals from the front: if slot 2 is empty, n is 2
    // even when slot 3 holds a signal. The signals have to be taken before Spawn because their
    // list is passed to it.
    unsigned long n = 0;
    while (n < kTasks && mSignals[n]) ++n;
    Spawn(kStackWords, n, mSignals, true);
    IspTracePoint(ktrace::kPdafCreated);
    if (CRPCClient::instance)
        CRPCClient::instance->TracePost2Host(8, 8, ktrace::kPdafCreated, ZIV_thread_get_current_id(), 0, 0);
}

// After a regular Stopped the pointers are already null and the loop frees nothing; it matters
// when the filter is destroyed without one.
CPDAF::~CPDAF() {
    for (PDAF::Channel*& c : mChannels) {
        delete c;
        c = nullptr;
    }
    // The completion signals stay with the semaphore pool's owner: the
    // task, which ends only after this body, still waits on them.
}

// ---- facades

int CPDAF::post(int32_t opcode, uint64_t ch, const void* data, size_t length, int timeout, uint8_t* reply) {
    // Builds header and data in one zeroed record, so bytes a caller does not set reach the
    // handler as 0. Data too long for the record is refused before it is copied.
    uint8_t record[kRecordBytes] = {};
    if (length > kRecordBytes - kDataAt) return -1;
    memcpy(record + kChannelAt, &ch, 8);
    record[kFlagAt] = 1;
    if (data && length) memcpy(record + kDataAt, data, length);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, opcode, kDataAt + length, record)) return -1;
    const int r = Cmd(&cmd, timeout);
    // CmdProcessor writes an answer into the record itself, so the reply is copied out of the same
    // message after success. It is as long as the data sent, and the caller's reply buffer must
    // hold that much.
    if (r == 0 && reply) memcpy(reply, cmd.msg.CmdPayload() + kDataAt, length);
    return r;
}

int CPDAF::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value, int timeout) {
    const uint32_t d[2] = {id, value};
    return post(kPropertyWrite, ch, d, sizeof d, timeout);
}

// The caller's value travels with the request. CmdProcessor also returns 0 for an id it does not
// answer, and the record then still holds the value sent, so a caller that must tell the cases
// apart should pass in a value it can recognise.
int CPDAF::PropertyRead(uint64_t ch, uint32_t id, uint32_t* value) {
    uint32_t d[2] = {id, value ? *value : 0};
    uint8_t reply[8];
    const int r = post(kPropertyRead, ch, d, sizeof d, -1, reply);
    if (r == 0 && value) memcpy(value, reply + 4, 4);
    return r;
}

int CPDAF::rpcSetupChanged() { return post(kRpcSetupChanged, 0, nullptr, 0, -1); }

int CPDAF::setMultiCamBehavior(PDAFMultiCamBehavior b) {
    const int32_t v = b;
    return post(kSetMultiCamBehavior, 0, &v, sizeof v, -1);
}

// The sensor travels as raw bytes, including its descriptor pointer, which the handler checks
// before use.
int CPDAF::configure(uint64_t ch, const PDAF::Sensor& sensor) {
    return post(kConfigure, ch, &sensor, sizeof sensor, -1);
}

// Reduces the 16 windows to one box around those with a nonzero weight. Windows of 50 x 50 at
// (100, 100) and 100 x 50 at (300, 200) give edges 100, 100, 400, 250, sent as 300 x 150 at (100,
// 100). Without a weighted window the rectangle is all zero.
int CPDAF::setUserDefinedROI(uint64_t ch, const sCIspRectNormalized rects[16], const uint8_t weights[16], bool wait) {
    if (!rects || !weights) return -1;
    int32_t l = 0, t = 0, r = 0, b = 0;
    unsigned n = 0;
    for (size_t k = 0; k < 16; ++k) {
        const sCIspRectNormalized& w = rects[k];
        if (mLogging & (1u << 3))
            CLogger::Print("PDAF:CH%zu AFWIN%02zu    [ %4d x %4d @ (%+5d, %+5d) ] WEIGHT = %d\n",
                           static_cast<size_t>(ch), k, w.w, w.h, w.x, w.y, weights[k]);
        if (!weights[k]) continue;
        if (n++ == 0) {
            l = w.x, t = w.y, r = w.x + w.w, b = w.y + w.h;
            continue;
        }
        l = w.x < l ? w.x : l;
        t = w.y < t ? w.y : t;
        r = w.x + w.w > r ? w.x + w.w : r;
        b = w.y + w.h > b ? w.y + w.h : b;
    }
    uint8_t d[20] = {};
    const int32_t rect[4] = {l, t, r - l, b - t};
    memcpy(d, rect, sizeof rect);
    // One weighted window, or all 16, counts as a tap; any other number, zero included, is the
    // default region. The type follows the 16 rectangle bytes, which is why the handler asks for
    // at least 17 bytes.
    d[16] = n == 1 || n == 16 ? ROI_TAP : ROI_DEFAULT;
    return post(kSetUserDefinedROI, ch, d, sizeof d, wait ? -1 : 0);
}

int CPDAF::setVisibleRect(uint64_t ch, const sCIspRectNormalized& r, bool wait) {
    const int32_t d[4] = {r.x, r.y, r.w, r.h};
    return post(kSetVisibleRect, ch, d, sizeof d, wait ? -1 : 0);
}

int CPDAF::focusHint(uint64_t ch) { return post(kFocusHint, ch, nullptr, 0, 0); }

// The record is copied whole, so the caller must supply kFocusNowBytes readable bytes.
int CPDAF::focusNow(uint64_t ch, const uint8_t* record) {
    if (!record) return -1;
    return post(kFocusNow, ch, record, kFocusNowBytes, -1);
}

int CPDAF::control(uint64_t ch) { return post(kControl, ch, nullptr, 0, 0); }

// Sends the flags together with a byte that chooses between setting and clearing them; debug flags
// not named keep their state.
int CPDAF::setDebug(uint64_t ch, uint32_t flags, bool set) {
    uint8_t d[8] = {};
    memcpy(d, &flags, 4);
    d[4] = set ? 1 : 0;
    return post(kSetDebug, ch, d, sizeof d, -1);
}

// Answers from the channel object directly instead of posting a command. It is false while the
// channel does not exist, as after Stopped.
bool CPDAF::isEnabled(uint64_t ch) const { return ch < kChannels && mChannels[ch] && mChannels[ch]->configured(); }

// ---- the task

int CPDAF::DbgLevelSet(int level) {
    const int old = mDbgLevel;
    mDbgLevel = level;
    CMultiFilter::DbgLevelSet(level);
    return old;
}

// Creates the channel on first use and returns the existing one afterwards. A new channel is given
// the logging mask and debug flags the filter has kept, so both survive a stop and start. Null
// means that the index is out of range.
PDAF::Channel* CPDAF::channelMake(unsigned long ch) {
    if (ch >= kChannels) return nullptr;
    if (!mChannels[ch]) {
        mChannels[ch] = new PDAF::Channel(ch, mRoi[ch]);
        mChannels[ch]->logging = mLogging;
        mChannels[ch]->debugFlags = mDebugFlags[ch];
    }
    return mChannels[ch];
}

void CPDAF::Started() {
    // The pool is set up once and stays so until Stopped shuts it down.
    if (!mTaskPool.initialised()) mTaskPool.init(this, kTasks, const_cast<volatile unsigned long**>(mSignals));
    channelMake(0);
    channelMake(1);
    CMultiFilter::Started();
}

// Channels are stopped before they are deleted, and the pool closes last because the channels run
// their work on it. The trace buffer is set to null after it is freed, so printTraces allocates a
// new one after a restart.
void CPDAF::Stopped() {
    for (PDAF::Channel*& c : mChannels) {
        if (c) c->stop();
        delete c;
        c = nullptr;
    }
    mTaskPool.deinit();
    if (mTrace) _ruzFree(mTrace);
    mTrace = nullptr;
    CMultiFilter::Stopped();
}

void CPDAF::ChannelStarted(unsigned long ch) {
    if (ch < kChannels) {
        // A set bit means that hints are being counted. Starting with the bit set and the count at
        // 0 makes the first hint count as 1.
        mHintMask |= uint64_t{1} << ch;
        mHintCount[ch] = 0;
    }
    CMultiFilter::ChannelStarted(ch);
}

// Forgets the regions and resets the channel but keeps the object, which is deleted only in
// Stopped or the destructor. The work is stopped before the state is reset.
void CPDAF::ChannelStopped(unsigned long ch) {
    if (ch < kChannels) {
        mVisibleRect[ch] = {};
        mAfRect[ch] = {};
        mAfRectType[ch] = ROI_DEFAULT;
        if (mChannels[ch]) {
            mChannels[ch]->stop();
            mChannels[ch]->reset();
        }
    }
    CMultiFilter::ChannelStopped(ch);
}

// Returns -1 only for an opcode it does not know. A missing, short or refused record returns 0 and
// changes nothing, so a result of 0 does not prove that the command took effect.
int CPDAF::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    if (opcode > kSetDebug) return -1;
    auto* p = static_cast<uint8_t*>(payload);
    if (!p || length < kDataAt) return 0;  // no record to read
    uint64_t ch;
    // Fields are copied out with memcpy because the payload is plain bytes with no promised
    // alignment.
    memcpy(&ch, p + kChannelAt, 8);
    const uint8_t* d = p + kDataAt;
    const unsigned long data = length - kDataAt;
    const bool global = opcode == kRpcSetupChanged || opcode == kSetMultiCamBehavior;
    // The cases below index arrays by ch, so it is checked once here. The two global commands do
    // not use it and pass with any value.
    if (!global && ch >= kChannels) {
        CLogger::Print("WRN: %s: opcode %lu for channel %llu refused\n", Name(), opcode,
                       static_cast<unsigned long long>(ch));
        return 0;
    }
    auto need = [&](unsigned long n) { return data >= n; };
    switch (opcode) {
        case kPropertyWrite:
        case kPropertyRead: {
            if (!need(8)) return 0;
            uint32_t id, value;
            memcpy(&id, d, 4);
            memcpy(&value, d + 4, 4);
            // The answer overwrites the value in the record, where post picks it up. A write
            // leaves the record alone.
            if (property(ch, id, &value, opcode == kPropertyWrite) && opcode == kPropertyRead)
                memcpy(p + kPropertyValueAt, &value, 4);
            return 0;
        }
        case kRpcSetupChanged:
            // When the pool reports no RPC connection, the channels give up their tasks.
            if (!mTaskPool.getRPC(true))
                for (PDAF::Channel* c : mChannels)
                    if (c) c->abortTasks();
            return 0;
        case kSetMultiCamBehavior:
            if (need(4)) memcpy(&mMultiCamBehavior, d, 4);
            return 0;
        case kConfigure: {
            if (!need(sizeof(PDAF::Sensor))) return 0;
            PDAF::Sensor s;
            memcpy(&s, d, sizeof s);
            // A descriptor pointer from the record is taken only when it is
            // one of the compiled-in descriptors.
            bool known = !s.descr;
            for (int32_t id = 0; id < PDAF::kSensorIDs && !known; ++id) known = PDAF::SensorDescr::Get(id) == s.descr;
            // An unknown descriptor discards the whole sensor, not just the pointer, so the
            // channel is configured with an empty one. A null descriptor is accepted as it is.
            if (!known) s = {};
            PDAF::Channel* c = channelMake(ch);
            if (mPixelEngineSupported) c->configure(s);
            // The current output is posted at once, even when the engine is unsupported and
            // configure was skipped.
            postOutputToCAF(ch, false, c->getOutput());
            return 0;
        }
        case kSetUserDefinedROI:
            if (!need(17)) return 0;
            memcpy(&mAfRect[ch], d, 16);
            mAfRectType[ch] = d[16];
            return 0;
        case kSetVisibleRect:
            if (need(16)) memcpy(&mVisibleRect[ch], d, 16);
            return 0;
        case kFocusHint:
            if (mChannels[ch]) mChannels[ch]->focusHint();
            // With the bit clear, a hint only restarts the count at 0 and sets the bit; later
            // hints count 1, 2 and so on up to 9. postOutputMultiCam clears the bit when the
            // channel is not in stable tracking.
            if (mHintMask >> ch & 1) {
                mHintCount[ch] = mHintCount[ch] + 1 > kMaxHints ? kMaxHints : mHintCount[ch] + 1;
            } else {
                mHintCount[ch] = 0;
                mHintMask |= uint64_t{1} << ch;
            }
            return 0;
        case kFocusNow:
            if (need(kFocusNowBytes)) cmdFocusNow(ch, d);
            return 0;
        case kControl: return 0;
        case kSetDebug: {
            if (!need(5)) return 0;
            uint32_t flags;
            memcpy(&flags, d, 4);
            // The flags are kept in the filter as well, so a channel created later starts with
            // them.
            mDebugFlags[ch] = d[4] ? mDebugFlags[ch] | flags : mDebugFlags[ch] & ~flags;
            if (mChannels[ch]) mChannels[ch]->debugFlags = mDebugFlags[ch];
            return 0;
        }
        default: return -1;
    }
}

void CPDAF::cmdFocusNow(unsigned long ch, const uint8_t* rec) {
    static constexpr int32_t kIntentOfMode[5] = {INTENT_PHOTO, INTENT_VIDEO, INTENT_VIDEO, INTENT_VIDEO_SDOF,
                                                 INTENT_VIDEO};
    const uint32_t mode = camera_bytes::get32(rec + 32);
    // The mode indexes a table of five entries; a larger mode leaves the intent as it was.
    if (mode <= 4) mRoi[ch].intent = kIntentOfMode[mode];
    // A word of 2 or more enables the lowest three kinds, then the forced categories have the last
    // say. Starting from 0111, forcing category 1 off and category 3 on gives 1101. Only these
    // four bits of enabledKinds are replaced.
    uint8_t kinds = camera_bytes::get32(rec + 20) >= 2 ? 0x7 : 0;
    for (int k = 0; k < 4; ++k) {
        if (mCategoryForce[k] > 0) kinds |= 1 << k;
        if (mCategoryForce[k] < 0) kinds &= ~(1 << k);
    }
    mRoi[ch].enabledKinds = (mRoi[ch].enabledKinds & ~uint64_t{0xF}) | kinds;
    if (mChannels[ch]) mChannels[ch]->focusNow(rec, kFocusNowBytes);
    // A fixed intent is written after focusNow, so it wins over the one taken from the record.
    // 0xFF stands for automatic, where the record's choice remains.
    if (mIntent != 0xFF) {
        mRoi[ch].intent = mIntent;
        if (mChannels[ch]) mChannels[ch]->intent = mIntent;
    }
}

// The settings the filter, its task pool and its channels hold. A write
// prints its line first; a per-channel id for an absent channel changes
// nothing. Only 1940 answers a read (with the tables' settings readable
// too, for the controller's diagnostics).
bool CPDAF::property(unsigned long ch, uint32_t id, uint32_t* value, bool write) {
    // Returns true when the id was handled; a rejected value counts as handled too, after its own
    // log line. The channel pointer may be null here, while ch itself was checked by CmdProcessor.
    const uint32_t v = *value;
    const int32_t sv = static_cast<int32_t>(v);
    PDAF::Channel* c = mChannels[ch];
    const size_t chz = static_cast<size_t>(ch);
    switch (id) {
        case 1920:
            // The comma form stores the answer and then returns true; the other readable settings
            // use the same form.
            if (!write) return *value = mTaskPool.protocol, true;
            if (v > PixelEngine::REMOTE_NON_BLOCKING) {
                CLogger::Print("PDAF: protocol(value=0x%08X) ignored\n", v);
                return true;
            }
            CLogger::Print("PDAF: protocol(%s)\n", v == 0   ? "LOCAL"
                                                   : v == 1 ? "REMOTE_BLOCKING"
                                                            : "REMOTE_NON_BLOCKING");
            mTaskPool.protocol = static_cast<PixelEngine::Protocol>(v);
            return true;
        case 1922:
            if (!write) return *value = mTaskPool.engineImpl, true;
            if (v > 1) {
                CLogger::Print("PDAF: engineImpl(value=0x%08X) ignored\n", v);
                return true;
            }
            CLogger::Print("PDAF: engineImpl(%s)\n", v ? "NEON64" : "SCALAR");
            mTaskPool.engineImpl = v;
            return true;
        case 1923:
            if (!write) return *value = mLogging, true;
            CLogger::Print("PDAF: logging(0x%08X)\n", v);
            mLogging = v;
            mTaskPool.logging = v;
            for (PDAF::Channel* k : mChannels)
                if (k) k->logging = v;
            return true;
        case 1924: {
            if (!write) return *value = static_cast<uint32_t>(mMultiCamOverride - 1), true;
            static constexpr const char* kNames[8] = {"UNSET", "MASTER_ONLY", "WIDE_ONLY", "TELE_ONLY",
                                                      "NONE",  "ANY",         "ALL",       "WIDE_MASTER"};
            if (sv < -1 || sv > 6) {
                CLogger::Print("PDAF: multiCamBehavior(value=0x%08X) ignored\n", v);
                return true;
            }
            if (sv == 6) CLogger::Print("PDAF.multiCamBehavior(WIDE_MASTER)\n");
            else CLogger::Print("PDAF: multiCamBehavior(%s)\n", kNames[sv + 1]);
            // Stored one higher than given: -1 becomes 0, which publish takes as no override, and
            // 0 to 6 become 1 to 7. The read path subtracts the one again.
            mMultiCamOverride = sv + 1;
            return true;
        }
        case 1926:
            if (!write) return *value = mRecordedROIs, true;
            CLogger::Print("PDAF: recordedROIs(0x%08X)\n", v);
            mRecordedROIs = v;
            return true;
        case 1928:
            if (!write) return *value = static_cast<uint32_t>(mHistoIIROverride), true;
            CLogger::Print("PDAF: histoIIRoverride(%d)\n", sv);
            mHistoIIROverride = sv;
            return true;
        case 1929:
            if (!write) return *value = mTraces[ch], true;
            CLogger::Print("PDAF: traces(ch=%zu, 0x%08X)\n", chz, v);
            mTraces[ch] = v;
            return true;
        case 1935:
            if (!write) return *value = PDAF::test, true;
            CLogger::Print("PDAF: setTest(value=%d)\n", sv);
            PDAF::test = v;
            return true;
        case 1936: return write ? enableObjectCategory(v), true : false;
        case 1937: return write ? setIntent(v), true : false;
        case 1939:
            if (!write) return *value = mSpotSelect[ch], true;
            CLogger::Print("PDAF: spotSelect(ch=%zu, value=0x%08X)\n", chz, v);
            mSpotSelect[ch] = v;
            // Selecting item 0 takes a snapshot of the spot. The reads of 1940 that follow draw on
            // it, so values fetched one by one belong to the same frame even while new frames
            // arrive.
            if ((v & 0xFF) == 0 && c) {
                mSavedSpot[ch] = c->scene().spot;
                CLogger::Print("PDAF:CH%zu %-10s #%08d saved spot defocus\n", chz, "SPOT",
                               static_cast<int>(mSavedSpot[ch].frame));
            }
            return true;
        case 1940:
            if (write) {
                CLogger::Print("PDAF: spotSet(ch=%zu, value=0x%08X)\n", chz, v);
                if (c) spotSet(*c, v);
                return true;
            }
            if (!c) return false;
            *value = spotGet(*c);
            return true;
        case 1941:
            if (!write) return false;
            setTargetOverride(v);
            return true;
        default: break;
    }
    // An id inside this range without a case ends in the default below and returns true with the
    // value unchanged; outside the range the answer is false.
    if (id < 1920 || id > 1943) return false;
    // The per-channel settings.
    auto word = [&](int32_t* f, const char* line, int32_t shown) {
        // A read needs the channel's field and fails without it. A write is logged and counts as
        // handled even when there is no field to change.
        if (!write) {
            if (f) *value = static_cast<uint32_t>(*f);
            return f != nullptr;
        }
        if (line) CLogger::Print(line, chz, shown);
        if (f) *f = sv;
        return true;
    };
    switch (id) {
        case 1925: return word(c ? &c->maxWorkload : nullptr, "PDAF: setMaxWorkload(ch=%zu, workload=%d)\n", sv);
        case 1927: return word(c ? &c->corrEnable : nullptr, "PDAF: setCorrEnable(ch=%zu, value=%d)\n", sv);
        case 1930:
            if (!write) return c ? (*value = c->ignoreUpdates, true) : false;
            CLogger::Print("PDAF: setIgnoreUpdates(ch=%zu, %s)\n", chz, v ? "YES" : "NO");
            if (c) c->ignoreUpdates = v != 0;
            return true;
        case 1931:
            if (!write) return c ? (*value = static_cast<uint32_t>(c->afeVerticalMode), true) : false;
            CLogger::Print("PDAF: setAFEVerticalMode(ch=%zu, verticalMode=%d)\n", chz, sv);
            // The mode indexes one of the two focus-window records.
            if (sv < -1 || sv > 1) {
                CLogger::Print("PDAF: setAFEVerticalMode(ch=%zu, verticalMode=%d) refused: -1, 0 or 1\n", chz, sv);
                return true;
            }
            if (c) c->afeVerticalMode = sv;
            return true;
        case 1932:
            return word(c ? &c->focusMapMaxWorkload : nullptr, "PDAF: setFocusMapMaxWorkload(ch=%zu, workload=%d)\n",
                        sv);
        case 1933:
            return word(c ? &c->focusMapCorrEnable : nullptr, "PDAF: setFocusMapCorrEnable(ch=%zu, value=%d)\n", sv);
        case 1934:
            return word(c ? &c->focusMapMergeMethod : nullptr, "PDAF: setFocusMapMergeMethod(ch=%zu, value=%d)\n", sv);
        case 1938: return word(c ? &c->sceneWeighting : nullptr, "PDAF: setWeightMapEnable(ch=%zu, value=%d)\n", sv);
        case 1942: {
            // A value out of range becomes the maximum, not the nearest limit: 0 and 600 both give
            // 512. The log line shows the value as received.
            const int32_t n = sv >= 1 && sv <= 512 ? sv : 512;
            if (!write) return c ? (*value = static_cast<uint32_t>(c->focusMapMaxTiles), true) : false;
            CLogger::Print("PDAF: setFocusMapMaxTiles(ch=%zu, value=%d)\n", chz, sv);
            if (c) c->focusMapMaxTiles = n;
            return true;
        }
        case 1943: {
            // Out-of-range values go to the maximum here as well, so 0 gives 128 tiles.
            const int32_t n = sv >= 1 && sv <= 128 ? sv : 128;
            if (!write) return c ? (*value = static_cast<uint32_t>(c->focusRoiMaxTiles), true) : false;
            CLogger::Print("PDAF: setFocusRoiMaxTiles(ch=%zu, value=%d)\n", chz, sv);
            if (c) c->focusRoiMaxTiles = n;
            return true;
        }
        default: return true;
    }
}

// The low byte is the signed state and the next byte the signed category. 0x02FF forces category 2
// off, while 0xFF01 has a negative category and forces all four on. A category above 3 changes no
// state.
void CPDAF::enableObjectCategory(uint32_t v) {
    const int8_t s = static_cast<int8_t>(v & 0xFF), cat = static_cast<int8_t>(v >> 8 & 0xFF);
    const char* name = s == 0 ? "AUTO" : s < 0 ? "FORCED_OFF" : "FORCED_ON";
    if (cat < 0) {
        CLogger::Print("PDAF: enableObjectCategory(state=%s)\n", name);
        for (int8_t& f : mCategoryForce) f = s;
    } else if (cat <= 3) {
        CLogger::Print("PDAF: enableObjectCategory(cat=%d, state=%s)\n", cat, name);
        mCategoryForce[cat] = s;
    }
    for (PDAF::ROIManager& m : mRoi)
        for (int k = 0; k < 4; ++k) {
            // State 0 touches no bit here; the kind stays as it is until cmdFocusNow works out the
            // low bits again.
            if (mCategoryForce[k] < 0) m.enabledKinds &= ~(uint64_t{1} << k);
            if (mCategoryForce[k] > 0) m.enabledKinds |= uint64_t{1} << k;
        }
}

// Only the low byte counts: 1 to 3 are stored as intents 0 to 2 and passed on at once. Any other
// value returns to automatic, and the present intent stays in force until a focus-now record
// brings a new one.
void CPDAF::setIntent(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    static constexpr const char* kNames[3] = {"VIDEO", "PHOTO", "VIDEO_SDOF"};
    if (b < 1 || b > 3) {
        CLogger::Print("PDAF: setIntent(auto)\n");
        mIntent = 0xFF;
        return;
    }
    CLogger::Print("PDAF: setIntent(%s)\n", kNames[b - 1]);
    mIntent = static_cast<uint8_t>(b - 1);
    for (PDAF::ROIManager& m : mRoi) m.intent = mIntent;
    for (PDAF::Channel* k : mChannels)
        if (k) k->intent = mIntent;
}

void CPDAF::setTargetOverride(uint32_t v) {
    if (v == 0) {
        CLogger::Print("PDAF: setTargetOverride(cmd=0x0%8x, <disabled>)\n", 0u);
        mLocationOverride = {};
        return;
    }
    // Unpacks a byte per setting from the top, the last two signed: 0x143C32FB gives 20, 60, 50
    // and -5. The leading 1 marks the override as present, in contrast to the cleared record that
    // a value of 0 leaves.
    mLocationOverride = {1, static_cast<int32_t>(v >> 24), static_cast<int32_t>(v >> 16 & 0xFF),
                         static_cast<int8_t>(v >> 8 & 0xFF), static_cast<int8_t>(v & 0xFF)};
    CLogger::Print("PDAF: setTargetOverride(cmd=0x%08x, qlow=%d, qhigh=%d, qmix=%d, ofs=%d)\n", v,
                   mLocationOverride.lowPercentile, mLocationOverride.highPercentile, mLocationOverride.mixPercent,
                   mLocationOverride.offset);
}

namespace {
// The items measured along x: centre, half width and tile width. yKind holds their vertical
// partners, and the two decide which span and bin factor a conversion uses.
bool xKind(uint32_t k) { return k == 1 || k == 3 || k == 10; }
bool yKind(uint32_t k) { return k == 2 || k == 4 || k == 11; }
}  // namespace

// Writes one item of the spot region in the unit chosen by the selector: the item in bits 0 to 7,
// the mode in bits 16 to 18 and per-mille in bit 19. In mode 1 with per-mille, a window at x = 200
// of width 4000 turns 500 into 2000 + 200 = 2200; a spot 100 wide then starts at 2150.
void CPDAF::spotSet(PDAF::Channel& c, uint32_t value) {
    const uint32_t sel = mSpotSelect[c.index()], k = sel & 0xFF, mode = sel >> 16 & 7;
    const bool p = sel >> 19 & 1;
    const PDAF::Sensor& s = c.sensor();
    int64_t v = value;
    if (k <= 11) {
        const bool x = xKind(k), y = yKind(k);
        if ((x || y) && mode == 1) {
            const int64_t span = x ? s.window.w : s.window.h, bin = x ? s.binX : s.binY;
            v = p ? (v * span + 500) / 1000 : v * bin;
            // Only the centres are positions and need the window's origin; the half sizes are
            // lengths.
            if (k == 1) v += s.window.x;
            if (k == 2) v += s.window.y;
        } else if ((x || y) && mode == 0 && p && s.descr) {
            v = (v * (x ? s.descr->sizeX : s.descr->sizeY) + 500) / 1000;
        }
    }
    PDAF::ROIManager& M = mRoi[c.index()];
    Rect r = M.spotRoi.rect;
    const int32_t vi = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
    switch (k) {
        case 1: r.x = vi - r.w / 2; break;
        case 2: r.y = vi - r.h / 2; break;
        // Resizing keeps the centre, so x must be computed from the old width before the width
        // changes: x = 100, w = 40 and a half width of 30 give x = 90, w = 60, centred on 120 as
        // before.
        case 3: r.x = r.x + r.w / 2 - vi, r.w = 2 * vi; break;
        case 4: r.y = r.y + r.h / 2 - vi, r.h = 2 * vi; break;
        default: break;
    }
    // The region is stored as a tap whichever item was selected; items other than 1 to 4 leave its
    // rectangle as it was.
    M.spotRoi = {ROI_TAP, r, 1.0f, 1};
}

// Reads one item from the saved snapshot and converts it the opposite way to spotSet. In mode 1
// with per-mille, a centre of 2200 in a window at 200, width 4000, bin factor 2, gives v = 1000
// and d = 2000, hence 500. Negative results come back as their 32-bit pattern.
uint32_t CPDAF::spotGet(const PDAF::Channel& c) const {
    const uint32_t sel = mSpotSelect[c.index()], k = sel & 0xFF, mode = sel >> 16 & 7;
    const bool p = sel >> 19 & 1;
    const PDAF::Scene::Spot& S = mSavedSpot[c.index()];
    int64_t v = 0;
    switch (k) {
        case 0:
        case 9: v = S.frame; break;
        case 1: v = static_cast<int16_t>(S.cx); break;
        case 2: v = static_cast<int16_t>(S.cy); break;
        case 3: v = static_cast<uint16_t>(S.halfW); break;
        case 4: v = static_cast<uint16_t>(S.halfH); break;
        case 5: v = S.lensPosition; break;
        case 6: v = static_cast<uint32_t>(S.timestamp >> 32); break;
        case 7: v = static_cast<uint32_t>(S.timestamp); break;
        case 8: v = S.timeOffset; break;
        case 10: v = static_cast<uint16_t>(S.tileW); break;
        case 11: v = static_cast<uint16_t>(S.tileH); break;
        case 12: v = S.cols; break;
        case 13: v = S.rows; break;
        case 14: {
            // Bits 8 to 15 of the selector choose one of the 25 tiles; a higher index reads as 0.
            const uint32_t t = sel >> 8 & 0xFF;
            v = t <= 24 ? S.tiles[t] : 0;
            break;
        }
        default: v = 0; break;
    }
    const PDAF::Sensor& s = c.sensor();
    // A bin factor that is zero or negative counts as 1, which keeps the divisions below defined.
    const int64_t bx = s.binX > 0 ? s.binX : 1, by = s.binY > 0 ? s.binY : 1;
    int64_t d = 0;
    if (mode == 1) {
        if (k == 1) v = (v - s.window.x) / bx, d = s.window.w / bx;
        else if (k == 2) v = (v - s.window.y) / by, d = s.window.h / by;
        else if (k == 3 || k == 10) v = v / bx, d = s.window.w / bx;
        else if (k == 4 || k == 11) v = v / by, d = s.window.h / by;
    } else if (mode == 0 && s.descr) {
        d = xKind(k) ? s.descr->sizeX : yKind(k) ? s.descr->sizeY : 0;
    }
    // d is the span in the same unit as v. It stays 0 when no span is known, and the value is then
    // returned without per-mille scaling.
    if (p && d != 0 && (xKind(k) || yKind(k))) v = (v * 1000 + d / 2) / d;
    return static_cast<uint32_t>(v);
}

// ---- frames

void CPDAF::BufferProcessor(unsigned long index, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                            void* extra) {
    // The base class receives the buffers of any pin as well, but only after a frame has been
    // processed here.
    const unsigned long ch = InputChannelGet(index);
    if (ch < kChannels && index == InputIndexGet(ch, 0, kInShiftMap)) frameShiftMap(ch, count, buffers);
    else if (ch < kChannels && index == InputIndexGet(ch, 0, kInAFE)) frameAFE(ch, count, buffers);
    CMultiFilter::BufferProcessor(index, count, buffers, extraLength, extra);
}

void CPDAF::frameAFE(unsigned long ch, unsigned long count, CBuffer** buffers) {
    PDAF::Channel* c = mChannels[ch];
    // An unconfigured channel ignores the frame without a log line; a configured one with unusable
    // buffers goes to dropped.
    if (!c || !c->configured()) return;
    CBuffer* metaBuffer = bufferAt(count, buffers, 0);
    CBuffer* data = bufferAt(count, buffers, 1);
    // The size test must precede the copy below, which reads a whole sMetaData from the block.
    if (!hasData(metaBuffer) || metaBuffer->BlockSize(0) < sizeof(sMetaData) || !hasData(data)) {
        dropped(ch, nullptr);
        return;
    }
    sMetaData md;
    memcpy(&md, metaBuffer->BlockAddress(0), sizeof md);
    // A frame whose shift map serves the channel: its AF-engine data rest.
    if (md.afe.hasShiftMap && c->useShiftMap()) return;
    prepareChannel(md, c);
    // The AFE block of the frame: the DMA window is the data area and the
    // only output window (one block: the second stays empty), the
    // processing window bounds the regions.
    FrameInfo::AFE afe = {};
    // Words past any sensor's size are held at 65535, so that the regions'
    // sums stay inside 32 bits.
    auto rectOf = [](const uint32_t* w) {
        auto c = [](uint32_t v) { return static_cast<int32_t>(v < 0xFFFF ? v : 0xFFFF); };
        return Rect{c(w[0]), c(w[1]), c(w[2]), c(w[3])};
    };
    afe.windows[0] = rectOf(md.afe.dmaWindow);
    afe.rowPhaseMode = 0;
    afe.dataRect = afe.windows[0];
    afe.activeRect = rectOf(md.afe.procWindow);
    md.channel = ch;  // the pipe's channel, whatever the record claims
    c->makeFrameInfo(md, &afe, nullptr, mFrame);
    // Buffer 0 is the metadata, so the engine gets the list from the data buffer on. The focus map
    // uses the same frame information, which therefore has to be complete before both calls.
    const int r = c->process(mFrame, PixelEngine::kModeAFE, buffers + 1, mTaskPool);
    c->processFocusMap(mFrame, PixelEngine::kModeAFE, buffers + 1, mTaskPool);
    OutputAFEProc(*c);
    finished(ch, &md, r);
}

// A shift map of the PDE filter: [map, ..., frame record, ...].
void CPDAF::frameShiftMap(unsigned long ch, unsigned long count, CBuffer** buffers) {
    PDAF::Channel* c = mChannels[ch];
    if (!c || !c->configured()) return;
    CBuffer* map = bufferAt(count, buffers, 0);
    // The metadata is the third buffer here and the map the first, so process receives the list
    // from its start, unlike in frameAFE.
    CBuffer* metaBuffer = bufferAt(count, buffers, 2);
    if (!hasData(map) || !hasData(metaBuffer) || metaBuffer->BlockSize(0) < sizeof(sMetaData)) {
        dropped(ch, nullptr);
        return;
    }
    sMetaData md;
    memcpy(&md, metaBuffer->BlockAddress(0), sizeof md);
    prepareChannel(md, c);
    const uint16_t* w = md.afe.shiftMap;
    FrameInfo::ShiftMap sm = {};
    sm.stride = w[0];
    sm.x0 = w[1];
    sm.y0 = w[2];
    // Words 3 and 4 are end positions: a start of 100 and an end of 900 make a span of 800. The
    // subtraction is signed, so an end before its start gives a negative span rather than a huge
    // one.
    sm.spanW = int32_t{w[3]} - w[1];
    sm.spanH = int32_t{w[4]} - w[2];
    sm.cols = w[5];
    sm.rows = w[6];
    sm.bias = w[7];
    sm.scale = w[8];
    sm.byteOffset = 0;
    md.channel = ch;
    c->makeFrameInfo(md, nullptr, &sm, mFrame);
    const int r = c->process(mFrame, PixelEngine::kModeShiftMap, buffers, mTaskPool);
    OutputAFEProc(*c);
    finished(ch, &md, r);
}

// The publication after a frame, whatever its result.
void CPDAF::finished(unsigned long ch, const sMetaData* md, int r) {
    publish(ch);
    PDAF::Channel* c = mChannels[ch];
    // kOnHost means that the result is still to come: SignalProcessor then prints and sends the
    // depth record once the channel reports it done. Any other result except kDone is logged as
    // dropped.
    if (r == PDAF::Channel::kDone) {
        if (mLogging & (1u << 4)) printOutput("OUT", ch, c->getOutput(), false, nullptr);
        OutputDepthProc(*c);
        printTraces(c, mTraces[ch]);
    } else if (r != PDAF::Channel::kOnHost) {
        dropped(ch, md);
    }
}

// A frame that gave no decision: its line only, nothing is published.
void CPDAF::dropped(unsigned long ch, const sMetaData* md) {
    if (mLogging & (1u << 4)) printOutput("OUT", ch, mChannels[ch]->getOutput(), false, md);
}

void CPDAF::DataProcessor(unsigned long index, unsigned long length, void* data) {
    const unsigned long ch = InputChannelGet(index);
    if (ch >= kChannels || !data || length < 4) return;
    PDAF::Channel* c = mChannels[ch];
    if (!c || !c->configured()) return;
    uint32_t v;
    memcpy(&v, data, 4);
    // The first four bytes are a number, of which 1 and 2 raise the channel's priority; any other
    // value lowers it.
    c->priority = v == 1 || v == 2 ? PRIORITY_HIGH : PRIORITY_LOW;
}

// Offers the signal to the channels in turn until one recognises it. That channel may still be
// waiting for more, so publication depends on done, while the return value 0 only says that the
// signal had an owner.
int CPDAF::SignalProcessor(volatile unsigned long* signal) {
    for (unsigned long ch = 0; ch < kChannels; ++ch) {
        PDAF::Channel* c = mChannels[ch];
        bool done = false;
        if (!c || !c->handleSignal(signal, done)) continue;
        if (done) {
            publish(ch);
            if (mLogging & (1u << 4)) printOutput("OUT", ch, c->getOutput(), false, nullptr);
            OutputDepthProc(*c);
            printTraces(c, mTraces[ch]);
        }
        return 0;
    }
    CLogger::Print("PDAF:CH?    %-10s (UNKNOWN)\n", "SIGRECV");
    return -1;
}

// ---- publication

void CPDAF::publish(unsigned long ch) {
    // A nonzero override replaces the configured behaviour. A value that fits neither range below
    // publishes nothing.
    const int32_t m = mMultiCamOverride != 0 ? mMultiCamOverride : mMultiCamBehavior;
    if (m >= MASTER_ONLY && m <= ANY) {
        PDAF::Channel* c = mChannels[ch];
        if (!c) return;
        // Multi-camera publication can leave this flag set, so it is cleared before a channel
        // publishes on its own.
        c->controller.forced = false;
        const PDAF::Output out = c->getOutput();
        postOutputToCAF(ch, false, out);
        if (mRecordedROIs) displayOutputRegions(ch, static_cast<uint32_t>(out.frame.frame), out.inFocus, mRecordedROIs);
    } else if (m == ALL || m == WIDE_MASTER) {
        postOutputMultiCam();
    }
}

static_assert(PDAF::Channel::kFocusMapBytes == CPDAFResult::kFocusMapBytes, "the result carries the block whole");

// Writes the output into a pool buffer by byte offset. The buffer is not cleared beforehand, so
// absent parts have to be marked as such here, as with the debug block and the focus map.
void CPDAF::FillResult(CPDAFResult& r, unsigned long ch, const PDAF::Output& o, bool force,
                       const PDAF::Debug::Metadata* debug, const uint8_t* focusMap) {
    r.Set<uint64_t>(CPDAFResult::kChannel, ch);
    r.Set<uint32_t>(CPDAFResult::kStatus, o.status);
    r.Set<uint32_t>(CPDAFResult::kFrame, static_cast<uint32_t>(o.frame.frame));
    r.Set<float>(CPDAFResult::kTargetSmoothing, o.targetSmoothing);
    r.Set<uint16_t>(CPDAFResult::kFocusPos, static_cast<uint16_t>(o.focusPos));
    r.Set<uint16_t>(CPDAFResult::kFocusPosGoal, static_cast<uint16_t>(o.focusPosGoal));
    r.Set<float>(CPDAFResult::kFocusPosTarget, o.focusPosTarget);
    r.Set<uint16_t>(CPDAFResult::kMinStep, static_cast<uint16_t>(o.minStep));
    r.Set<uint16_t>(CPDAFResult::kMaxStep, static_cast<uint16_t>(o.maxStep));
    r.Set<uint16_t>(CPDAFResult::kConvergence, o.convergenceFlag);
    r.Set<uint16_t>(CPDAFResult::kConvergence + 2, 0);
    for (unsigned i = 0; i < CPDAFResult::kCurvePoints; ++i) {
        r.Set<float>(CPDAFResult::kSpeedCurve + 8 * i, o.speedCurve[i].x);
        r.Set<float>(CPDAFResult::kSpeedCurve + 8 * i + 4, o.speedCurve[i].y);
    }
    r.Set<uint16_t>(CPDAFResult::kValidPercent, static_cast<uint16_t>(o.validPercent));
    r.Set<uint16_t>(CPDAFResult::kSecondPercent, static_cast<uint16_t>(o.secondPercent));
    r.bytes[CPDAFResult::kFocusStable] = o.focusStable;
    r.bytes[CPDAFResult::kForcedTrigger] = o.forcedTrigger;
    memcpy(r.bytes + CPDAFResult::kSearchPositions, o.searchPositions, CPDAFResult::kSearchPositionsMax);
    r.Set<uint16_t>(CPDAFResult::kSearchCount, o.searchPosCount);
    r.bytes[CPDAFResult::kHintMute] = o.muteFocusHint != 0 || force;
    r.bytes[CPDAFResult::kTrackingMargin] = o.trackingMargin;
    r.bytes[CPDAFResult::kShiftMap] = o.flags[3];
    r.bytes[CPDAFResult::kShiftMap + 1] = 0;
    // The region block is cleared up to the debug block first, then the type, index and three
    // rectangles are filled in; the reverse order would erase them.
    memset(r.bytes + CPDAFResult::kRegionType, 0, CPDAFResult::kDebug - CPDAFResult::kRegionType);
    r.bytes[CPDAFResult::kRegionType] = o.inFocus.type;
    r.Set<int32_t>(CPDAFResult::kRegionIndex, -1);
    for (unsigned k = 0; k < 3; ++k) r.Set(CPDAFResult::kRegionRects + 16 * k, o.inFocus.rects[k]);
    // The first two bytes stay 0 when there is no debug data; otherwise the copy overwrites them.
    r.Set<uint16_t>(CPDAFResult::kDebug, 0);
    if (debug) memcpy(r.bytes + CPDAFResult::kDebug, debug->bytes, CPDAFResult::kDebugBytes);
    // A first byte of 0 marks an empty map. Only that byte is reset, so what follows may be left
    // from an earlier use of the buffer and must not be read.
    if (focusMap && focusMap[0]) memcpy(r.bytes + CPDAFResult::kFocusMap, focusMap, CPDAFResult::kFocusMapBytes);
    else r.bytes[CPDAFResult::kFocusMap] = 0;
}

// The channel's record first, then the focus map that closes the frame.
void CPDAF::printTraces(const PDAF::Channel* c, uint32_t mask) {
    if (!c) return;
    // Bit 0 wins over bit 1: masks 1 and 3 both print trace kind 0, mask 2 prints kind 1. Bit 2
    // adds the focus map on its own.
    if (mask & 3) {
        // Allocated on the first trace and kept for later frames until Stopped frees it. If the
        // allocation fails, the trace is left out and tried again at the next frame.
        if (!mTrace) mTrace = static_cast<PDAF::Trace::Channel*>(_ruzMalloc(sizeof(PDAF::Trace::Channel)));
        if (mTrace) {
            c->getTrace((mask & 1) ? 0 : 1, *mTrace);
            mTrace->Print();
        }
    }
    if (!(mask & 4) || !c->focusMapValid()) return;
    uint32_t index;
    memcpy(&index, c->focusMap() + 4, sizeof index);
    CLogger::Print(":pdaf:{\"ch\":%zu,\"index\":%d,\"type\":\"%s\",\"data\":\"..\n", static_cast<size_t>(c->index()),
                   static_cast<int>(index), "focusmap");
    PDAF::Trace::PrintBase64Buffer(reinterpret_cast<const char*>(c->focusMap()), PDAF::Channel::kFocusMapBytes,
                                   ":pdaf:..%s..\n", ":pdaf:..%s\"}\n", 108);
}

// Fills a pool buffer and delivers it to the CAF pin. Without a pipe, a pool or a free buffer the
// result is silently given up; it is not queued for later. Once a buffer has been obtained, both
// ways out release this function's hold on it.
void CPDAF::postOutputToCAF(unsigned long ch, bool force, const PDAF::Output& out) {
    const unsigned long pin = OutputIndexGet(ch, 0, kOutCAF);
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    if (!OutputPipe(pin) || !pool) return;
    CBuffer* b = pool->Get(0);
    if (!b) return;
    if (!b->BlockCount() || b->BlockSize(0) < sizeof(CPDAFResult)) {
        b->Release(false, false);
        return;
    }
    auto* r = static_cast<CPDAFResult*>(b->BlockAddress(0));
    const PDAF::Channel* c = mChannels[ch];
    FillResult(*r, ch, out, force, c ? c->getDebug() : nullptr, c ? c->focusMap() : nullptr);
    if (mLogging & (1u << 5)) printOutput("CAF", ch, out, false, nullptr);
    b->PayloadSet(b->BlockSize(0));
    // Must follow the last write to the block and come before Deliver, so that the receiver finds
    // the finished result in memory.
    b->WriteBack();
    ruzMsg msg;
    // mPosted counts only results that were delivered, whereas the sequence number moves on with
    // the attempt.
    if (msg.SetBuffers(++mSequence, 1, &b, 0, nullptr) && Deliver(pin, &msg, 0) == 0) ++mPosted[ch];
    b->Release(false, false);
}

// Publishes the configured channels together. A first pass gathers the outputs and a bit mask per
// condition; the second can then alter an output by the state of channel 0, which acts as the
// master, before posting it.
void CPDAF::postOutputMultiCam() {
    PDAF::Output out[kChannels];
    uint32_t noLock = 0, tracking = 0, present = 0;
    for (unsigned long k = 0; k < kChannels; ++k) {
        PDAF::Channel* c = mChannels[k];
        if (!c || !c->configured()) continue;
        present |= 1u << k;
        out[k] = c->getOutput();
        if (!out[k].available) noLock |= 1u << k;
        // Hints count only during stable tracking. Otherwise the count drops to 0, and the mask
        // below makes the next hint restart it.
        if (out[k].status == TRACKING && out[k].focusStable) tracking |= 1u << k;
        else mHintCount[k] = 0;
    }
    mHintMask &= tracking;
    // An absent or unconfigured channel 0 never sets its bit, so it does not count as lost.
    const bool masterLost = noLock & 1;
    for (unsigned long k = 0; k < kChannels; ++k) {
        if (!(present >> k & 1)) continue;
        mChannels[k]->controller.forced = masterLost;
        if (masterLost) {
            out[k].status = NO_DATA;
            // With the goal equal to the present position the result asks for no lens movement.
            // The first region rectangle is kept, the other two are cleared.
            out[k].focusPosGoal = out[k].focusPos;
            out[k].validPercent = out[k].secondPercent = 0;
            out[k].focusStable = 0;
            out[k].inFocus.rects[1] = out[k].inFocus.rects[2] = {};
        }
        // Applies to channel 1 alone: channel 0 tracks stably, channel 1 has no usable output, and
        // more than one hint has been counted for channel 0. FillResult turns it into the
        // hint-mute byte.
        const bool force = k == 1 && (tracking & 1) && (noLock >> 1 & 1) && mHintCount[0] > 1;
        postOutputToCAF(k, force, out[k]);
        if (mRecordedROIs)
            displayOutputRegions(k, static_cast<uint32_t>(out[k].frame.frame), out[k].inFocus, mRecordedROIs);
    }
}

void CPDAF::OutputAFEProc(const PDAF::Channel& c) {
    const unsigned long pin = OutputIndexGet(c.index(), 0, kOutAFEProc);
    if (!OutputPipe(pin)) return;
    uint8_t m[kFocusAreaBytes] = {};
    memcpy(m, &c.focusArea, sizeof c.focusArea);
    // The AF-engine mode the channel needs: its own setting, else the focus
    // map's while the map is measured.
    const int32_t mode = c.afeVerticalMode >= 0                              ? c.afeVerticalMode
                         : c.focusMapActive() && c.sensor().descr != nullptr ? c.tuning().focusMap.afeMode
                                                                             : 0;
    // Modes other than 1 use record 0, so the index into the two focus windows is always valid.
    const uint16_t v = mode == 1 ? 1 : 0;
    camera_bytes::Put<uint16_t>(m, 16, v);
    const FocusTuning::Window& w = c.tuning().focusWindowMax[v];
    camera_bytes::Put<int32_t>(m, 20, w.w);
    camera_bytes::Put<int32_t>(m, 24, w.h);
    ruzMsg msg;
    if (msg.SetData(++mSequence, sizeof m, m)) Deliver(pin, &msg, 0);
}

// Sends the spot's positions and sizes in per-mille of the sensor window: a centre at 1200 in a
// window at 200 of width 4000 becomes 250. Lens position, times and tiles go out unscaled.
void CPDAF::OutputDepthProc(const PDAF::Channel& c) {
    const unsigned long pin = OutputIndexGet(c.index(), 0, kOutDepth);
    if (!OutputPipe(pin)) {
        CLogger::Print("WRN: %s: %s: LC_SPOT_DEFOCUS pipe missing\n", Name(), "OutputDepthProc");
        return;
    }
    const Scene::Spot& s = c.scene().spot;
    const Rect& W = c.sensor().window;
    uint8_t m[kSpotBytes] = {};
    using camera_bytes::Put;
    m[0] = static_cast<uint8_t>(c.index());
    Put<int16_t>(m, 2, static_cast<int16_t>(perMille(s.cx - W.x, W.w)));
    Put<int16_t>(m, 4, static_cast<int16_t>(perMille(s.cy - W.y, W.h)));
    Put<uint16_t>(m, 6, static_cast<uint16_t>(perMille(s.halfW, W.w)));
    Put<uint16_t>(m, 8, static_cast<uint16_t>(perMille(s.halfH, W.h)));
    Put<int16_t>(m, 10, s.lensPosition);
    Put<uint64_t>(m, 16, s.timestamp);
    Put<uint32_t>(m, 24, s.timeOffset);
    Put<uint32_t>(m, 28, s.frame);
    Put<uint16_t>(m, 32, static_cast<uint16_t>(perMille(s.tileW, W.w)));
    Put<uint16_t>(m, 34, static_cast<uint16_t>(perMille(s.tileH, W.h)));
    m[36] = s.cols;
    m[37] = s.rows;
    memcpy(m + 38, s.tiles, sizeof s.tiles);
    ruzMsg msg;
    // A failed delivery is only logged, and only at the error level or above; the record is not
    // sent again.
    if (msg.SetData(++mSequence, sizeof m, m) && Deliver(pin, &msg, 0) != 0 && mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CPDAF", "%s: %s: ch %zu Post DepProc failed, may be busy\n", Name(), "OutputDepthProc",
                static_cast<size_t>(c.index()));
}

// Prints one line for an output. When md is given, the frame was dropped, so its number, lens
// position, light level and time come from the metadata, while the remaining columns still show
// the channel's last output.
void CPDAF::printOutput(const char* tag, unsigned long ch, const PDAF::Output& o, bool marked, const sMetaData* md) {
    const PDAF::Channel* c = mChannels[ch];
    const uint32_t hz = IspTimestampFrequency();
    const long long frame = md ? md->frameNumber : static_cast<long long>(o.frame.frame);
    const int pos = md ? md->lensPosition : static_cast<int>(o.focusPos);
    const int lux = md ? static_cast<int>(md->lux) : o.frame.lux;
    // Timestamps are ticks: 48000000 at 24000000 per second print as 2000 ms. A frequency of 0
    // prints 0 instead of dividing by it.
    const long long ms =
        md ? (hz ? static_cast<long long>(md->timeStamp * 1000 / hz) : 0) : static_cast<long long>(o.frame.timeMs);
    const bool lensFlag = md ? md->afLensFlag != 0 : o.frame.lensFlag != 0;
    // The percentage is held to 99 to keep its column at two digits. In the bracket column, X
    // means no usable output, whatever marked says. The last letter is S for a shift-map output;
    // otherwise the frame's own flags choose between -, ? and !.
    CLogger::Print(
        "PDAF:CH%zu %-3s #%07lld %-8s %3d > %3d (%6.2f) %2d%% %s%s%s [%6.2f:%3d:%3d] %-5s %5dlx %3d:%s%s%s:%03d "
        "%10lldms\n",
        static_cast<size_t>(ch), tag, frame, md ? "DROPPED" : statusName(o.status), pos,
        static_cast<int>(o.focusPosGoal), static_cast<double>(o.focusPosTarget),
        static_cast<int>(o.validPercent < 99 ? o.validPercent : 99), o.forcedTrigger ? "!" : "-",
        lensFlag ? "/" : (o.focusStable ? "=" : "-"), !o.available ? "X" : (marked ? "#" : "-"),
        static_cast<double>(o.targetSmoothing), static_cast<int>(o.minStep), static_cast<int>(o.maxStep),
        regionName(o.inFocus.type), lux, static_cast<int>(o.tiles), o.flags[1] ? "F" : "-", o.flags[2] ? "C" : "-",
        o.flags[3] ? "S" : (o.frame.mdFlag ? "-" : (o.frame.shiftMapFrame ? "?" : "!")), static_cast<int>(o.load), ms);
    (void)c;
}
