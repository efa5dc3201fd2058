// Bind and Unbind of one channel's graph: every binding is a row of one
// table, bound in order by Bind and bound to null by Unbind, so what Bind
// connects Unbind disconnects, outputs included, before the tear-down
// deletes the pipes.
#include <initializer_list>
#include <utility>

#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/afe_frame_ack.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

using N = CImageFlowRidez::eNode;
// Picks the table a row reads: kIn and kOut both take their source from the channel's pipe groups,
// kPool from its pool groups. BindOne casts the untyped source by this value alone, so a wrong
// value here would pass a pipe off as a pool.
enum eWhat : uint8_t { kIn, kOut, kPool };
// Conditions on a row, tested by BindTable each time it runs, on unbind as well as on bind. The
// state a condition reads therefore has to be the same at Unbind as it was at Bind: a row whose
// filter pointer has been cleared in between is skipped, and its slot is not set to null.
enum eWhen : uint8_t {
    kAlways,
    kWithAfe,
    kWithoutAfe,
    // Unlike the AF-engine, blur-metric and SPD conditions, which look at the channel's own
    // record, this one looks at a member shared by the whole flow, so it gives the same answer for
    // every channel.
    kWithStill,
    kWithBlurM,
    kWithSpd,
    // Holds when the record's sensorC is non-zero or FlowFocusChannel accepts the channel. It
    // gates one row, which gives AF input 3 the pipe that the lens controller writes as its output
    // 0, pipe[11][0].
    kMultiSyncFocus,
    kWithFlashIr
};

// One end of a connection. Two filters are joined by two rows that name the same table entry:
// {kIC, kOut, 0, 1, 0, 1} makes the capture write pipe[0][1], and {kFEStat, kIn, 0, 0, 0, 1} makes
// the statistics filter read it. Changing the source in one of the two rows alone breaks the link.
struct sBindRow {
    N node;
    eWhat what;
    // The slot on the node, which need not equal the source's entry: {kIC, kIn, 0, 12, 2, 3}
    // connects capture input 12 to pipe[2][3], the fourth pipe of the FILTER_AF group. Port 1
    // occurs in the table just for algorithm control's inputs.
    uint8_t port, index;
    // The group is an eImageFlowFilter value written as a number. The entry has to stay below
    // kFlowPipeGroupSize or kFlowPoolGroupSize of that group, otherwise BindTable finds no source
    // and the row connects nothing.
    uint8_t group, entry;  // the source in the channel's tables; 0xFF: null
    eWhen when;
};

constexpr uint8_t kNone = 0xFF;

// Bind's parts in their order: the 3A loop's additions, FE, tone curve,
// LTM, DPC, vision, blur metric, sink, depth, lens controller.
constexpr sBindRow kRows[] = {
    // 3A control loop (beyond the common part)
    {N::kIC, kIn, 0, 12, 2, 3, kAlways},
    {N::kAE, kIn, 0, 0, 12, 0, kAlways},
    {N::kAE, kIn, 0, 4, 0, 14, kAlways},
    {N::kAE, kIn, 0, 2, 13, 4, kWithFlashIr},
    {N::kAF, kIn, 0, 0, 12, 1, kAlways},
    {N::kAF, kIn, 0, 5, 0, 15, kAlways},
    {N::kAF, kIn, 0, 6, 36, 1, kAlways},
    {N::kAWB, kIn, 0, 0, 12, 2, kAlways},
    {N::kPDAF, kIn, 0, 0, 33, 0, kAlways},
    {N::kPDAF, kIn, 0, 1, 13, 5, kAlways},
    {N::kPDAF, kIn, 0, 2, 2, 4, kAlways},
    {N::kLSC, kIn, 0, 1, 12, 5, kAlways},
    {N::kAlgo, kIn, 1, 11, 24, 0, kAlways},
    {N::kAlgo, kIn, 1, 1, 3, 1, kAlways},
    // Finger occlusion takes algorithm control's statistics of a synchronised pair.
    {N::kFod, kIn, 0, 0, 21, 14, kAlways},
    {N::kFod, kOut, 0, 0, 24, 0, kAlways},
    {N::kAF, kIn, 0, 3, 11, 0, kMultiSyncFocus},
    // FE: statistics, AF engine, frame history, depth engine, algorithm control, flows
    {N::kFEStat, kPool, 0, 0, 12, 0, kAlways},
    {N::kFEStat, kPool, 0, 1, 12, 1, kAlways},
    {N::kIC, kOut, 0, 1, 0, 1, kAlways},
    {N::kIC, kOut, 0, 14, 0, 14, kAlways},
    {N::kIC, kOut, 0, 15, 0, 15, kAlways},
    {N::kIC, kPool, 0, 7, 0, 7, kAlways},
    {N::kFEStat, kIn, 0, 0, 0, 1, kAlways},
    {N::kFEStat, kOut, 0, 0, 12, 0, kAlways},
    {N::kFEStat, kOut, 0, 1, 12, 1, kAlways},
    {N::kFEStat, kOut, 0, 2, 12, 2, kAlways},
    {N::kFEStat, kOut, 0, 4, 12, 4, kAlways},
    {N::kFEStat, kOut, 0, 5, 12, 5, kAlways},
    {N::kFEStat, kOut, 0, 3, 12, 3, kAlways},
    {N::kFEStat, kOut, 0, 6, 12, 6, kAlways},
    {N::kAlgo, kOut, 0, 5, 21, 5, kAlways},
    {N::kAlgo, kOut, 0, 6, 21, 6, kAlways},
    {N::kAlgo, kOut, 0, 8, 21, 8, kAlways},
    {N::kAlgo, kOut, 0, 9, 21, 9, kAlways},
    {N::kAlgo, kOut, 0, 14, 21, 14, kAlways},
    {N::kIC, kOut, 0, 11, 0, 11, kWithAfe},
    {N::kPDAF, kOut, 0, 1, 9, 1, kWithAfe},
    {N::kAFEProc, kPool, 0, 0, 33, 0, kWithAfe},
    {N::kAFEProc, kPool, 0, 1, 33, 1, kWithAfe},
    {N::kAFEProc, kIn, 0, 0, 0, 11, kWithAfe},
    {N::kAFEProc, kIn, 0, 1, 9, 1, kWithAfe},
    {N::kAFEProc, kOut, 0, 0, 33, 0, kWithAfe},
    {N::kFV, kPool, 0, 0, 5, 0, kAlways},
    {N::kFV, kPool, 0, 1, 5, 1, kAlways},
    {N::kFV, kPool, 0, 2, 5, 2, kAlways},
    {N::kFV, kIn, 0, 0, 0, 0, kAlways},
    {N::kFV, kIn, 0, 4, 25, 0, kAlways},
    {N::kFV, kIn, 0, 5, 25, 1, kAlways},
    {N::kFV, kOut, 0, 0, 5, 0, kAlways},
    {N::kFV, kOut, 0, 4, 5, 4, kAlways},
    {N::kFV, kOut, 0, 1, 5, 1, kAlways},
    {N::kFV, kOut, 0, 5, 5, 5, kAlways},
    {N::kFV, kOut, 0, 6, 5, 6, kAlways},
    {N::kFV, kOut, 0, 7, 5, 7, kAlways},
    {N::kPDE, kPool, 0, 0, 13, 0, kAlways},
    {N::kPDE, kPool, 0, 1, 13, 1, kAlways},
    {N::kPDE, kPool, 0, 2, 13, 2, kAlways},
    {N::kPDE, kPool, 0, 3, 13, 3, kAlways},
    {N::kPDE, kPool, 0, 4, 13, 4, kAlways},
    {N::kPDE, kPool, 0, 5, 13, 5, kAlways},
    {N::kPDE, kPool, 0, 6, 13, 6, kAlways},
    {N::kPDE, kPool, 0, 7, 13, 7, kAlways},
    {N::kPDE, kPool, 0, 8, 13, 8, kAlways},
    {N::kPDE, kPool, 0, 9, 13, 9, kAlways},
    {N::kPDE, kPool, 0, 10, 13, 10, kAlways},
    {N::kPDE, kPool, 0, 11, 13, 11, kAlways},
    {N::kPDE, kPool, 0, 12, 13, 12, kAlways},
    {N::kPDE, kIn, 0, 0, 5, 5, kAlways},
    {N::kPDE, kIn, 0, 0, 18, 3, kAlways},  // the later binding holds
    {N::kPDE, kOut, 0, 0, 13, 0, kAlways},
    {N::kPDE, kOut, 0, 1, 13, 1, kAlways},
    {N::kPDE, kOut, 0, 4, 13, 4, kAlways},
    {N::kPDE, kOut, 0, 5, 13, 5, kAlways},
    {N::kPDE, kOut, 0, 8, 13, 8, kAlways},
    {N::kPDE, kIn, 0, 4, 5, 7, kAlways},
    {N::kPDE, kIn, 0, 5, 14, 1, kAlways},
    {N::kPDE, kOut, 0, 6, 13, 6, kAlways},
    {N::kPDE, kOut, 0, 7, 13, 7, kAlways},
    {N::kPCE, kIn, 0, 0, 13, 6, kAlways},
    {N::kPCE, kOut, 0, 1, 14, 1, kAlways},
    {N::kPCE, kOut, 0, 0, 14, 0, kAlways},
    {N::kGDR, kIn, 0, 0, 13, 7, kAlways},
    {N::kGDR, kOut, 0, 0, 15, 0, kAlways},
    {N::kAlgo, kIn, 1, 6, 5, 0, kAlways},
    {N::kAlgo, kIn, 0, 4, 18, 1, kAlways},
    {N::kAlgo, kIn, 0, 5, 20, 1, kWithStill},
    {N::kPDE, kIn, 0, 3, 20, 3, kWithStill},
    {N::kAlgo, kIn, 1, 0, 5, 2, kAlways},
    {N::kAlgo, kIn, 1, 2, 7, 0, kAlways},
    {N::kAlgo, kIn, 1, 13, 32, 0, kAlways},
    {N::kAlgo, kIn, 1, 14, 32, 1, kAlways},
    {N::kIC, kIn, 0, 9, 13, 1, kAlways},
    {N::kIC, kIn, 0, 10, 14, 0, kAlways},
    {N::kAlgo, kOut, 0, 0, 21, 0, kAlways},
    {N::kAlgo, kOut, 0, 1, 21, 1, kAlways},
    {N::kAlgo, kOut, 0, 2, 21, 2, kAlways},
    {N::kAlgo, kOut, 0, 3, 21, 3, kAlways},
    {N::kAlgo, kOut, 0, 4, 21, 4, kAlways},
    {N::kAlgo, kOut, 0, 7, 21, 7, kAlways},
    {N::kAlgo, kOut, 0, 10, 21, 10, kAlways},
    {N::kAlgo, kOut, 0, 11, 21, 11, kAlways},
    {N::kAlgo, kOut, 0, 12, 21, 12, kAlways},
    {N::kAlgo, kOut, 0, 13, 21, 13, kAlways},
    {N::kAlgo, kOut, 0, 15, 21, 15, kAlways},
    {N::kAlgo, kOut, 0, 16, 21, 16, kAlways},
    {N::kAlgo, kPool, 0, 0, 21, 0, kAlways},
    {N::kAlgo, kPool, 0, 1, 21, 1, kAlways},
    {N::kAlgo, kPool, 0, 3, 21, 3, kAlways},
    {N::kAlgo, kPool, 0, 4, 21, 4, kAlways},
    {N::kAlgo, kPool, 0, 5, 21, 5, kAlways},
    {N::kVFlow, kIn, 0, 0, 21, 1, kAlways},
    {N::kVFlow, kIn, 0, 1, 22, 0, kAlways},
    {N::kVFlow, kIn, 0, 2, 20, 2, kWithStill},
    {N::kVFlow, kOut, 0, 0, 18, 0, kAlways},
    {N::kVFlow, kOut, 0, 1, 18, 1, kAlways},
    {N::kVFlow, kOut, 0, 2, 18, 2, kAlways},
    {N::kVFlow, kOut, 0, 3, 18, 3, kAlways},
    {N::kVFlow, kOut, 0, 4, 18, 4, kAlways},
    {N::kVFlow, kOut, 0, 6, 18, 6, kAlways},
    {N::kSFlow, kPool, 0, 12, 12, 0, kWithStill},
    {N::kSFlow, kIn, 0, 0, 21, 4, kWithStill},
    {N::kSFlow, kIn, 0, 1, 22, 1, kWithStill},
    {N::kSFlow, kOut, 0, 0, 20, 0, kWithStill},
    {N::kSFlow, kOut, 0, 1, 20, 1, kWithStill},
    {N::kSFlow, kOut, 0, 2, 20, 2, kWithStill},
    {N::kSFlow, kOut, 0, 3, 20, 3, kWithStill},
    {N::kUA, kIn, 0, 0, 5, 4, kAlways},
    {N::kUA, kOut, 0, 0, 23, 0, kAlways},
    {N::kVisRes, kIn, 0, 0, 0, 7, kAlways},
    {N::kVisRes, kPool, 0, 0, 25, 0, kAlways},
    {N::kVisRes, kPool, 0, 1, 25, 1, kAlways},
    {N::kVisRes, kPool, 0, 2, 25, 2, kAlways},
    {N::kVisRes, kPool, 0, 3, 25, 3, kAlways},
    {N::kVisRes, kPool, 0, 4, 25, 4, kAlways},
    {N::kVisRes, kOut, 0, 0, 25, 0, kAlways},
    {N::kVisRes, kOut, 0, 1, 25, 1, kAlways},
    {N::kVisRes, kOut, 0, 2, 25, 2, kAlways},
    {N::kNCC, kOut, 0, 0, 32, 0, kAlways},
    {N::kNCC, kOut, 0, 1, 32, 1, kAlways},
    {N::kNCC, kPool, 0, 0, 32, 0, kAlways},
    {N::kNCC, kPool, 0, 1, 32, 1, kAlways},
    // tone curve
    {N::kTone, kIn, 0, 0, 21, 3, kAlways},
    {N::kTone, kOut, 0, 0, 6, 0, kAlways},
    {N::kTone, kOut, 0, 1, 6, 1, kAlways},
    {N::kTone, kPool, 0, 0, 6, 0, kAlways},
    {N::kAlgo, kIn, 1, 3, 6, 0, kAlways},
    // LTM
    {N::kLTM, kIn, 0, 0, 12, 4, kAlways},
    {N::kLTM, kIn, 0, 1, 21, 0, kAlways},
    {N::kLTM, kOut, 0, 0, 8, 0, kAlways},
    {N::kFV, kIn, 0, 2, 8, 0, kAlways},
    {N::kFV, kOut, 0, 2, 5, 2, kAlways},
    {N::kLTM, kPool, 0, 0, 8, 0, kAlways},
    {N::kAEWithLTM, kIn, 0, 1, 6, 1, kAlways},
    // DPC
    {N::kDPC, kIn, 0, 0, 21, 2, kAlways},
    {N::kDPC, kOut, 0, 0, 7, 0, kAlways},
    {N::kDPC, kPool, 0, 0, 7, 0, kAlways},
    // vision
    {N::kPDE, kIn, 0, 1, 18, 2, kAlways},
    {N::kAlgo, kIn, 1, 12, 29, 0, kAlways},
    {N::kKey, kIn, 0, 0, 21, 16, kAlways},
    {N::kKey, kOut, 0, 0, 29, 0, kAlways},
    {N::kKey, kPool, 0, 0, 29, 0, kAlways},
    // blur metric
    {N::kAF, kIn, 0, 4, 34, 0, kWithBlurM},
    {N::kBlurM, kIn, 0, 0, 18, 6, kWithBlurM},
    {N::kBlurM, kOut, 0, 0, 34, 0, kWithBlurM},
    // split phase detection: the depth engine lets "FrameVault2SPD" go
    // before the SPD filter takes it (an input bound again detaches the
    // pipe it had from whatever reads it by then)
    {N::kPDE, kIn, 0, 4, 35, 0, kWithSpd},
    {N::kSPD, kIn, 0, 0, 5, 7, kWithSpd},
    {N::kSPD, kOut, 0, 0, 35, 0, kWithSpd},
    // sink
    {N::kSink, kIn, 0, 0, 18, 0, kAlways},
    {N::kSink, kIn, 0, 1, 21, 13, kAlways},
    {N::kSink, kIn, 0, 3, 5, 1, kAlways},
    {N::kSink, kIn, 0, 4, 20, 0, kWithStill},
    {N::kSink, kIn, 0, 2, 13, 0, kAlways},
    {N::kSink, kIn, 0, 5, 23, 0, kAlways},
    {N::kSink, kIn, 0, 6, 31, 0, kAlways},
    {N::kSink, kIn, 0, 7, 0, 12, kAlways},
    {N::kSink, kIn, 0, 8, 15, 0, kAlways},
    {N::kSink, kIn, 0, 9, 13, 8, kAlways},
    // time-of-flight depth
    {N::kDepth, kIn, 0, 0, 2, 2, kAlways},
    {N::kDepth, kIn, 0, 1, 9, 2, kAlways},
    {N::kDepth, kOut, 0, 0, 36, 0, kAlways},
    {N::kDepth, kPool, 0, 0, 36, 0, kAlways},
    {N::kDepth, kOut, 0, 1, 36, 1, kAlways},
    {N::kDepth, kPool, 0, 1, 36, 1, kAlways},
    // lens controller (channels 0 to 4)
    {N::kIC, kOut, 0, 8, 0, 8, kAlways},
    {N::kLC, kIn, 0, 0, 0, 8, kAlways},
    {N::kLC, kIn, 0, 3, 2, 1, kAlways},
    {N::kLC, kOut, 0, 0, 11, 0, kAlways},
    {N::kLC, kPool, 0, 0, 11, 0, kAlways},
    {N::kLC, kIn, 0, 4, 36, 0, kAlways},
};

}  // namespace

// BindOne's fallback for nodes that none of its own branches handle, which are kPDE and kUA. A
// null result makes BindOne return without binding and without an error, so a new node with
// neither a branch there nor a case here is silently left unconnected.
CBoundFilter* CImageFlowRidez::Node(eNode node, uint64_t) const {
    switch (node) {
        case eNode::kPDE: return mPde;
        case eNode::kAlgo: return nullptr;  // a running filter: BindOne binds it
        case eNode::kUA: return mUserAgent;
        default: return nullptr;
    }
}

// Mixes filters of the channel's record (AE, AF, AWB, LTM) with members shared by all channels.
// BindOne casts the result to CMultiFilter unchecked, so an object returned for a node in its list
// must really be one. The record is indexed without a range check, so ch must be valid already.
CIOObject* CImageFlowRidez::BackEndNode(eNode node, uint64_t ch) const {
    const sImageFlowChDescr& r = chDescr[ch];
    switch (node) {
        case eNode::kAE: return r.hAE;
        case eNode::kAF: return r.hAF;
        // The same AE filter as kAE, but present just when the channel has an LTM filter. The row
        // that uses it, AE input 1 from the tone curve's second pipe, is thereby dropped on
        // channels without LTM and needs no eWhen value of its own.
        case eNode::kAEWithLTM: return r.hLTM ? r.hAE : nullptr;
        case eNode::kLTM: return r.hLTM;
        case eNode::kAWB: return r.hAWB;
        case eNode::kFV: return mFrameVault;
        case eNode::kVFlow: return mVideoFlow;
        case eNode::kSFlow: return mStillFlow;
        case eNode::kSink: return mSink;
        case eNode::kPDAF: return mPdaf;
        case eNode::kDepth: return mDepthProcTof;
        case eNode::kNCC: return mNcc;
        case eNode::kGDR: return mGdr;
        case eNode::kPCE: return mPceAlgo;
        default: return nullptr;
    }
}

bool CImageFlowRidez::Single(eNode node) {
    switch (node) {
        case eNode::kLSC:
        case eNode::kTone:
        case eNode::kDPC:
        case eNode::kFEStat:
        case eNode::kAFEProc:
        case eNode::kVisRes: return true;
        default: return false;
    }
}

// The table's rows, or only the sink's.
void CImageFlowRidez::BindTable(uint64_t ch, bool bind, bool sinkOnly) {
    // Callers must have checked the channel and its pipe table, since neither is tested here. The
    // pool table is read for kPool rows alone, and because the sink's rows are all inputs, a
    // sink-only pass needs no pool table.
    sImageFlowChDescr& r = chDescr[ch];
    const bool afe = chDescrRidez[ch].afeProc != nullptr;
    // Zeroed, so any byte HwInfoGet leaves unwritten reads as 0. The array has to be at least as
    // large as sCICHwInfo, because the call is handed it as one.
    uint8_t hw[512] = {};
    uint32_t visionWord = 0;
    // True when the query returns 0, byte 24 is non-zero and the 32-bit word at offset 120 equals
    // 1, tested in that order; without a capture filter it is false. The word is copied out with
    // memcpy instead of being read through a cast pointer. The result gates AE input 2, and the
    // query is repeated on unbind.
    const bool flashIr = r.hIC && r.hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false) == 0 && hw[24] &&
                         (__builtin_memcpy(&visionWord, hw + 120, 4), visionWord == 1);
    for (const sBindRow& row : kRows) {
        // Skipping the other nodes here lets BindSink and UnbindSink use the same rows as a full
        // Bind, so the sink's wiring is written down once.
        if (sinkOnly && row.node != N::kSink) continue;
        switch (row.when) {
            case kWithAfe:
                if (!afe) continue;
                break;
            case kWithoutAfe:
                if (afe) continue;
                break;
            case kWithStill:
                if (!mStillFlow) continue;
                break;
            case kWithBlurM:
                if (!chDescrRidez[ch].blurM) continue;
                break;
            case kWithSpd:
                if (!chDescrRidez[ch].spd) continue;
                break;
            case kMultiSyncFocus:
                if (!(r.sensorC || FlowFocusChannel(ch))) continue;
                break;
            case kWithFlashIr:
                if (!flashIr) continue;
                break;
            default: break;
        }
        const bool pipe = row.what != kPool;
        void* source = nullptr;
        if (row.group != kNone) {
            // A null group or an entry past the group's size leaves the source null instead of
            // reading outside the table. Algorithm control's output 16 shows the limit: group 21
            // has 17 pipes, so entry 16 is the last that passes.
            if (pipe && r.pipe[row.group] && row.entry < kFlowPipeGroupSize[row.group])
                source = r.pipe[row.group][row.entry];
            if (!pipe && r.pool[row.group] && row.entry < kFlowPoolGroupSize[row.group])
                source = r.pool[row.group][row.entry];
        }
        // This makes row order matter where two rows share a slot. Depth-engine input 0 is first
        // given pipe[5][5], then pipe[18][3]: with both present the second stays, and with
        // pipe[18][3] missing the first survives. On unbind a missing source does not stop the
        // row, so the slot is still cleared.
        if (bind && !source) continue;  // nothing to connect: the slot keeps what it has
        BindOne(ch, row.node, row.what, row.port, row.index, bind ? source : nullptr);
    }
}

// Fails with -1 before touching any binding if either table is missing. After the table it handles
// what a constant row cannot express: the flows' whole pool groups, the case without an AF engine,
// the frame acknowledger and a pipe kept outside the channel's tables.
int CImageFlowRidez::BindRows(uint64_t ch, bool bind) {
    sImageFlowChDescr& r = chDescr[ch];
    if (!r.pipe || !r.pool) return -1;
    const bool afe = chDescrRidez[ch].afeProc != nullptr;
    // Runs before the pool loop because both can fill still-flow pool slot 12. The table puts the
    // statistics pool [12][0] there, and the loop replaces it if entry 12 of the still group holds
    // a pool. When that entry is null, the loop skips it on bind and the statistics pool stays.
    BindTable(ch, bind, false);
    // Each flow takes every pool of its group (pictures, the still's from
    // the host's still pool, records, statistics): what the group holds is
    // the flow's.
    for (const auto& [group, node] : {std::pair{FILTER_VIDEOFLOW, N::kVFlow}, std::pair{FILTER_STILLFLOW, N::kSFlow}})
        for (uint8_t i = 0; r.pool[group] && i < kFlowPoolGroupSize[group]; ++i)
            if (CBufferPool* pool = r.pool[group][i]; pool || !bind)
                BindOne(ch, node, kPool, 0, i, bind ? pool : nullptr);
    // BindTable skips the kWithAfe rows in this case, so it would not clear a pipe left in these
    // slots from a time when the channel had the engine. Both outputs are therefore set to null
    // directly, on bind as well as on unbind.
    if (!afe) {  // no AF engine: its slots stay free
        if (r.hIC) r.hIC->BindOutput(0, 0, 11, nullptr);
        if (mPdaf) mPdaf->BindOutput(ch, 0, 1, nullptr);
    }
    // The AF-engine frames are CAFEFrameAck's while the channel has no AF-engine filter.
    if (CAFEFrameAck* a = chDescrRidez[ch].statsAck)  // the statistics outputs are the filter's
        a->BindInput(CAFEFrameAck::kInputAFEProc, bind && !afe ? r.pipe[FILTER_IC][11] : nullptr);
    // The pipe comes from descrCommon, whose array is indexed past its first mChannels entries:
    // with 4 channels, channel 1 uses entry 5. The condition is also tested on unbind, so
    // descrCommon and this array must still exist then for the input to be released.
    if (mLensController && ch <= 4 && descrCommon && descrCommon->motionCaptureOutuPipe)
        mLensController->BindInput(ch, 0, 1, bind ? descrCommon->motionCaptureOutuPipe[mChannels + ch] : nullptr);
    return 0;
}

// Applies one binding to whichever object stands for the node. The object must be a CPipe for kIn
// and kOut and a CBufferPool for kPool, as the casts are unchecked; null disconnects the slot. A
// missing filter is no error, the call simply does nothing. The channel must be valid, because
// Ch(ch) is dereferenced without a test.
void CImageFlowRidez::BindOne(uint64_t ch, eNode node, uint8_t what, uint8_t port, uint8_t index, void* object) {
    if (node == eNode::kIC) {
        CICBase* ic = Ch(ch)->hIC;
        if (!ic) return;  // no capture filter: no sensor, nothing to connect
        // The capture filter is held per channel in the record, so it is addressed as its own
        // channel 0. Passing ch here would address another channel inside that one object.
        if (what == kIn) ic->BindInput(0, port, index, static_cast<CPipe*>(object));
        if (what == kOut) ic->BindOutput(0, port, index, static_cast<CPipe*>(object));
        if (what == kPool) ic->BindBufferPool(0, port, index, static_cast<CBufferPool*>(object));
        return;
    }
    // The row's port is dropped for these nodes, so two rows that differ in nothing but their port
    // would land on the same slot.
    if (node == eNode::kAFEProc || node == eNode::kFEStat || node == eNode::kTone || node == eNode::kLSC ||
        node == eNode::kBlurM || node == eNode::kSPD || node == eNode::kDPC || node == eNode::kVisRes) {
        // The AF-engine, statistics, tone-curve, lens-shading, blur-metric, SPD and defect-pixel filters' ports
        // are flat: input, output and pool index.
        CFilter* a = node == eNode::kFEStat   ? static_cast<CFilter*>(chDescrRidez[ch].feStat)
                     : node == eNode::kTone   ? static_cast<CFilter*>(Ch(ch)->hToneCurve)
                     : node == eNode::kDPC    ? static_cast<CFilter*>(Ch(ch)->hDPC)
                     : node == eNode::kLSC    ? static_cast<CFilter*>(Ch(ch)->hLSC)
                     : node == eNode::kBlurM  ? static_cast<CFilter*>(chDescrRidez[ch].blurM)
                     : node == eNode::kSPD    ? static_cast<CFilter*>(chDescrRidez[ch].spd)
                     : node == eNode::kVisRes ? static_cast<CFilter*>(chDescrRidez[ch].visionResize)
                                              : chDescrRidez[ch].afeProc;
        if (!a) return;
        if (what == kIn) a->BindInput(index, static_cast<CPipe*>(object));
        if (what == kOut) a->BindOutput(index, static_cast<CPipe*>(object));
        if (what == kPool) a->BindBufferPool(index, static_cast<CBufferPool*>(object));
        return;
    }
    // One object serves all channels, so ch is passed on, and so is the port: input 1 of port 1
    // and input 1 of port 0 are different slots.
    if (node == eNode::kAlgo) {
        if (!mAlgoControl) return;
        if (what == kIn) mAlgoControl->BindInput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kOut) mAlgoControl->BindOutput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kPool) mAlgoControl->BindBufferPool(ch, port, index, static_cast<CBufferPool*>(object));
        return;
    }
    if (node == eNode::kKey) {  // the keypoint filter, one for every channel
        if (!mKey) return;
        if (what == kIn) mKey->BindInput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kOut) mKey->BindOutput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kPool) mKey->BindBufferPool(ch, port, index, static_cast<CBufferPool*>(object));
        return;
    }
    // There is no pool branch, so a kPool row for this node would be ignored without notice.
    if (node == eNode::kFod) {  // finger occlusion, one filter for every channel
        if (!mFod) return;
        if (what == kIn) mFod->BindInput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kOut) mFod->BindOutput(ch, port, index, static_cast<CPipe*>(object));
        return;
    }
    // On channels above 4 the kLC rows are still visited but end here. The capture's output 8,
    // which feeds the controller, is a kIC row and is bound on those channels as well.
    if (node == eNode::kLC) {  // the lens controller itself, channels 0-4
        if (!mLensController || ch > 4) return;
        if (what == kIn) mLensController->BindInput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kOut) mLensController->BindOutput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kPool) mLensController->BindBufferPool(ch, port, index, static_cast<CBufferPool*>(object));
        return;
    }
    // The table's ten sink rows fill inputs 0 to 9 of a channel, which is exactly
    // kSinkInputsPerChannel; another row would need that constant raised.
    if (node == eNode::kSink) {  // inputs only
        if (mSink && what == kIn) mSink->BindInput(ch, port, index, static_cast<CPipe*>(object));
        return;
    }
    if (node == eNode::kFV || node == eNode::kVFlow || node == eNode::kSFlow || node == eNode::kAE ||
        node == eNode::kAF || node == eNode::kAEWithLTM || node == eNode::kAWB || node == eNode::kLTM ||
        node == eNode::kPDAF || node == eNode::kDepth || node == eNode::kNCC || node == eNode::kGDR ||
        node == eNode::kPCE) {
        // A node must appear both in the condition above and in BackEndNode's switch. With just
        // one of the two, its rows connect nothing.
        auto* m = static_cast<CMultiFilter*>(BackEndNode(node, ch));
        if (!m) return;
        if (what == kIn) m->BindInput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kOut) m->BindOutput(ch, port, index, static_cast<CPipe*>(object));
        if (what == kPool) m->BindBufferPool(ch, port, index, static_cast<CBufferPool*>(object));
        return;
    }
    CBoundFilter* f = Node(node, ch);
    if (!f) return;
    const unsigned long c = Single(node) ? 0 : ch;
    if (what == kIn) f->BindInput(c, port, index, static_cast<CPipe*>(object));
    if (what == kOut) f->BindOutput(c, port, index, static_cast<CPipe*>(object));
    if (what == kPool) f->BindBufferPool(c, port, index, static_cast<CBufferPool*>(object));
}

// ---- statistics wiring

namespace {
// Each number serves twice, as the slot on the capture filter and as the entry in the channel's
// FILTER_IC group. Output 2, for example, carries pipe[FILTER_IC][2]. The two numberings have to
// stay equal for the calls below to be right.
constexpr uint8_t kICStatOut0 = 1, kICStatOut1 = 2, kICStatPool0 = 7, kICStatPool1 = 8;
// Symmetric for channels 0 and 1 alone: 0 gives 1 and 1 gives 0, while 2, 3 and higher all give 0.
// On a flow with a single channel the result for channel 0 has no record, so callers test Ch(p).
uint64_t partnerOf(uint64_t ch) { return ch == 0 ? 1 : 0; }

// The primary statistics: the capture's outputs into the channel's own
// statistics filter, its results to the 3A filters (or algorithm
// control's to them).
struct sStatRow {
    // A shorter form of sBindRow with no port and no condition. BindFEStatPrimary binds every row
    // on port 0.
    N node;
    eWhat what;
    uint8_t index, group, entry;
};
constexpr sStatRow kPrimaryRows[] = {
    {N::kIC, kOut, 1, FILTER_IC, 1},
    {N::kIC, kOut, 14, FILTER_IC, 14},
    {N::kIC, kOut, 15, FILTER_IC, 15},
    {N::kIC, kPool, 7, FILTER_IC, 7},
    {N::kFEStat, kIn, 0, FILTER_IC, 1},
    {N::kAWB, kIn, 0, FILTER_FESTAT, 2},
    {N::kFEStat, kOut, 0, FILTER_FESTAT, 0},
    {N::kFEStat, kOut, 1, FILTER_FESTAT, 1},
    {N::kFEStat, kOut, 2, FILTER_FESTAT, 2},
    {N::kFEStat, kOut, 4, FILTER_FESTAT, 4},
    {N::kFEStat, kOut, 5, FILTER_FESTAT, 5},
    {N::kFEStat, kOut, 3, FILTER_FESTAT, 3},
    {N::kFEStat, kOut, 6, FILTER_FESTAT, 6},
    {N::kAlgo, kOut, 5, FILTER_ALGOCONTROL, 5},
    {N::kAlgo, kOut, 6, FILTER_ALGOCONTROL, 6},
    {N::kAlgo, kOut, 8, FILTER_ALGOCONTROL, 8},
    {N::kAlgo, kOut, 9, FILTER_ALGOCONTROL, 9},
    {N::kAlgo, kOut, 14, FILTER_ALGOCONTROL, 14},
};
}  // namespace

// Unlike BindTable, this passes a null source on, so a missing pipe or pool disconnects the slot
// instead of leaving its earlier binding. Filters the channel does not have are skipped inside
// BindOne.
int CImageFlowRidez::BindFEStatPrimary(uint64_t ch) {
    if (!Ch(ch) || !Ch(ch)->pipe) return -1;
    for (const sStatRow& row : kPrimaryRows) {
        void* source = row.what == kPool ? static_cast<void*>(PoolOf(ch, row.group, row.entry))
                                         : static_cast<void*>(PipeOf(ch, row.group, row.entry));
        BindOne(ch, row.node, row.what, 0, row.index, source);
    }
    return 0;
}

// The partner lends its statistics filter: it measures this channel's
// second output, into the partner's statistics pool. Leaving dual mode
// gives the partner's statistics input back to its own capture, so it
// never keeps a pipe of this channel past its tear-down.
int CImageFlowRidez::BindFEStatSecondary(uint64_t ch, bool dual, bool partnerAF) {
    // Example with ch 1 and dual set: p is 0. Channel 0's capture gives up output 1 and pool slot
    // 7, channel 0's statistics filter reads channel 1's pipe[FILTER_IC][2], and channel 1's
    // capture writes that pipe from output 2, taking buffers from channel 0's pool[FILTER_IC][7]
    // through its pool slot 8.
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    const uint64_t p = partnerOf(ch);
    sImageFlowChDescr* pr = Ch(p);
    if (!r || !d || !r->pipe) return -1;
    // A partner is demanded just for entering dual mode. Leaving it must still work when the
    // partner has already been torn down. The failure returns before any binding or flag changes,
    // so the earlier state stays intact.
    if (dual && (p == ch || !pr || !pr->pipe)) {
        CLogger::Print("%s: ch%llu: no partner set up to measure its statistics\n", Name(),
                       static_cast<unsigned long long>(ch));
        return -1;
    }
    // Tests the stored flag, so it has to come before dualStat is overwritten below. It returns
    // the partner's statistics input and nothing more; the partner's capture output 1, pool slot 7
    // and statistics outputs 0, 1, 3 and 4 are among the rows BindFEStatPrimary binds when called
    // for the partner.
    if (d->dualStat && !dual) {
        BindOne(ch, N::kIC, kOut, 0, kICStatOut1, nullptr);
        BindOne(ch, N::kIC, kPool, 0, kICStatPool1, nullptr);
        BindOne(ch, N::kAWB, kIn, 0, 1, nullptr);
        if (pr && pr->pipe) BindOne(p, N::kFEStat, kIn, 0, 0, PipeOf(p, FILTER_IC, kICStatOut0));
    }
    d->dualStat = dual;
    d->partnerAF = partnerAF;
    // Output 2 is cleared here even if the channel was not in dual mode before, so a call with
    // dual false leaves it disconnected in either case.
    if (!dual) {
        BindOne(ch, N::kIC, kOut, 0, kICStatOut1, nullptr);
        return 0;
    }
    // The partner's capture lets go of its statistics pipe and pool first, because the same pool
    // is handed to this channel's capture at the end. Otherwise both captures would draw on it.
    BindOne(p, N::kIC, kOut, 0, kICStatOut0, nullptr);
    BindOne(p, N::kIC, kPool, 0, kICStatPool0, nullptr);
    // Outputs 2, 5 and 6 of the partner's filter are left as they are; just these four are
    // disconnected.
    for (uint8_t k : {0, 1, 4, 3}) BindOne(p, N::kFEStat, kOut, 0, k, nullptr);
    // Called directly because BindOne uses one number both to find the record and to address the
    // channel. Here the filter is the partner's but the channel number passed to it is this
    // channel's.
    if (pr->hAWB) pr->hAWB->BindInput(ch, 0, 0, nullptr);
    BindOne(p, N::kFEStat, kIn, 0, 0, PipeOf(ch, FILTER_IC, kICStatOut1));
    BindOne(ch, N::kIC, kOut, 0, kICStatOut1, PipeOf(ch, FILTER_IC, kICStatOut1));
    // The pool still belongs to the partner's table. This channel has to leave dual mode before
    // that pool is deleted, or its capture would keep a dangling pointer.
    BindOne(ch, N::kIC, kPool, 0, kICStatPool1, PoolOf(p, FILTER_IC, kICStatPool0));
    return 0;
}

// Clears the slots of the second statistics path (capture output 2, its pool slot 8 and AWB input
// 1) on the partner's filters, not on those of ch: for ch 1 it works on channel 0. The dualStat
// flags of both channels stay unchanged.
int CImageFlowRidez::DualStatBindingReset(uint64_t ch) {
    const uint64_t p = partnerOf(ch);
    sImageFlowChDescr* pr = Ch(p);
    if (!Ch(ch) || !pr) return -1;
    BindOne(p, N::kIC, kOut, 0, kICStatOut1, nullptr);
    BindOne(p, N::kIC, kPool, 0, kICStatPool1, nullptr);
    if (pr->hAWB) pr->hAWB->BindInput(ch, 0, 1, nullptr);
    return 0;
}

// The common 3A loop goes first and the rows add to it, so where both use a slot the row's pipe
// holds. The return value is that of the rows; the result of Bind3AControlLoop is not passed on.
int CImageFlowRidez::Bind(uint64_t ch) {
    if (!Ch(ch) || !Ch(ch)->pipe) return -1;
    Bind3AControlLoop(ch);
    return BindRows(ch, true);
}

// Can be repeated: it binds the same pipes to the same inputs, and an input whose pipe does not
// exist keeps what it had.
int CImageFlowRidez::BindSink(uint64_t ch) {
    if (!Ch(ch) || !Ch(ch)->pipe) return -1;
    BindTable(ch, true, true);
    return 0;
}

// Sets the sink's inputs to null and leaves the filters that write those pipes connected to them.
// Input 4 is skipped without a still flow, just as it is when binding.
int CImageFlowRidez::UnbindSink(uint64_t ch) {
    if (!Ch(ch) || !Ch(ch)->pipe) return -1;
    BindTable(ch, false, true);
    return 0;
}

// Has to run while the channel's pipes and filters still exist, since filters keep raw pointers to
// the pipes and the rows' conditions read the record. The 3A loop, bound first by Bind, is
// released last, and its result is the one returned.
int CImageFlowRidez::Unbind(uint64_t ch) {
    if (!Ch(ch) || !Ch(ch)->pipe) return -1;
    UnbindConnections(ch);
    BindRows(ch, false);
    // The registration filter's inputs go with the channel's pipes.
    BindRegistration(ch, false);
    // This path is bound outside the table, so the record's flag tells whether there is anything
    // to undo.
    if (chDescr[ch].bDADivBound) BindDaDiv(ch, false);
    return Unbind3AControlLoop(ch);
}
