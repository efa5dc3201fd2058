// Algorithm control's statistics hooks fed as the flow feeds them: one
// completion buffer whose data are the bundle's eleven references. The
// references stay the caller's.
#pragma once
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/blocksetup/stats_process.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {

struct BundleProbe : CAlgoControlRidez {
    BundleProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControl::CmdProcessor;
    using CAlgoControl::ColorHistHeld;
    using CAlgoControl::StatUnitState;
    using CAlgoControlRidez::CompressedSizeProcess;
    using CAlgoControlRidez::StatsBuffFree;
    void ChannelStatProcess(uint64_t ch, CBuffer** refs, unsigned long n, sEntry* e, const uint8_t* done) {
        CBuffer* record = Record(refs, n);
        CAlgoControlRidez::ChannelStatProcess(ch, &record, 1, e, done);
        record->Release(false, false);
    }
    void ChannelStatStillProcess(uint64_t ch, CBuffer** refs, unsigned long n, sEntry* e, const uint8_t* done) {
        CBuffer* record = Record(refs, n);
        CAlgoControlRidez::ChannelStatStillProcess(ch, &record, 1, e, done);
        record->Release(false, false);
    }
    // The preview hook on a completion's buffer as it comes.
    void Completion(uint64_t ch, CBuffer* buffer, sEntry* e, const uint8_t* done) {
        CAlgoControlRidez::ChannelStatProcess(ch, &buffer, 1, e, done);
    }
    // A completion buffer holding `refs` (at most the bundle's eleven).
    CBuffer* Record(CBuffer* const* refs, unsigned long n) {
        CBuffer* record = records.Get(0);
        memset(record->BlockAddress(0), 0, kRecordBytes);
        memcpy(record->BlockAddress(0), refs, (n < ridez::kBundle ? n : ridez::kBundle) * sizeof(CBuffer*));
        return record;
    }
    static constexpr unsigned long kRecordBytes = ridez::kBundle * sizeof(CBuffer*), kRecordAlign = 8,
                                   kRecordStride = 0;
    CBufferPoolStatic records{"Records", nullptr, 2, 1, &kRecordBytes, &kRecordAlign, &kRecordStride};
};

}  // namespace camtest
