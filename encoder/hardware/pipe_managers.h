// The pipe interrupt manager and the PIO-DMA calls (made once, at the
// first accepted configuration), the stitching task; the micro-CPUs are in
// mcpu.h.
#pragma once
#include <stdint.h>

#include "encoder/flow/filter_base.h"
#include "encoder/hardware/mcpu.h"

struct _ruz_mutex;

// _sStitchingFlagsType: five bytes shared by the interrupt manager, the
// stitching task and the HEVC controllers.
struct _sStitchingFlagsType {
    volatile uint8_t transcode_done, size_queue0_ready, size_queue1_ready, piodma_error, piodma_done;
};

// The stitching job: the flow controller owns it and the task, the HEVC
// controller fills it per frame under its lock.
struct sStitchingJob {
    volatile unsigned long* semaphores[2];  // start, done
    uint64_t destination, source[2];
    uint32_t sliceCount;
    uint8_t cancelled;
    _ruz_mutex* lock;
    _sStitchingFlagsType* flags;
};

// "StitchingTask": joins the two transcoders' slices into the output in
// slice order by PIO-DMA as their sizes and bytes appear.
void stitchingTask();
// One job: the result (1 cancelled, 0 stitched), also stored in the job.
uint8_t StitchingRun(sStitchingJob* job);

// "OrvoPipeISRManager": the stage-done interrupts signal the flow
// controller's semaphores; the transcoders' slice positions and sizes are
// collected in interrupt context (at most 256 positions and 2048 sizes a
// list; what does not fit is counted as dropped) and read by the flow
// controller when the frame's transcode is done.
class CORVOPipeISRManager : public CORVOPipeISRManagerBase {
public:
    static constexpr uint32_t kMaxPositions = 256, kMaxSizes = 2048;

    CORVOPipeISRManager(const char* name, CObject* parent, int priority, bool debug,
                        volatile unsigned long* const* semaphores, void* stitchingFlags);
    ~CORVOPipeISRManager() override;
    // Both lists merged in ascending order (list 0 first on a tie) into
    // `out`, at most `capacity`; the count written.
    uint32_t GetSlicePos(uint32_t* out, uint32_t capacity) const;
    void ResetSlicePos() { slice_pos_count[0] = slice_pos_count[1] = 0; }
    // The sizes in slice order (the transcoders take alternate slices).
    uint32_t GetSizeQueue(uint32_t* out, uint32_t capacity) const;
    void ResetSizeQueue() { size_count[0] = size_count[1] = 0; }
    uint32_t Dropped() const { return mDropped; }
    // The H.264 transcoder's status bits cleared since the last reset: bit
    // 24 is both the slice done the handler takes and the error the
    // transcode's done looks for.
    uint32_t AvcTranscodeStatus() const { return mAvcStatus; }
    void ResetAvcTranscodeStatus() { mAvcStatus = 0; }

    // The handlers (interrupt context), each taking the manager.
    static int LRMEDoneHandler(void* self);
    static int OrvoPipeDoneHandler(void* self);
    static int TranscodeDoneHandler(void* self);
    static int HevcPipeDoneHandler(void* self);
    static int HevcTranscodeDoneHandler(void* self);
    static int TranscodeHandler(void* self);
    static int HevcTranscodeHandler0(void* self);
    static int HevcTranscodeHandler1(void* self);
    static int NothingHandler(void* self);
    static int PiodmaHandler(void* self);

private:
    enum { kAvcPipe, kAvcXcode, kSliceDone, kHevcPipe, kHevcXcode, kLrme };
    void signal(int which) const;
    void transcoder(int t);
    void append(uint32_t* list, uint32_t* count, uint32_t capacity, uint32_t countReg, uint32_t entries);
    _sStitchingFlagsType* flags() const { return static_cast<_sStitchingFlagsType*>(mStitchingFlags); }

    volatile unsigned long* mSemaphores[6];
    void* mStitchingFlags;
    uint32_t slice_pos_count[2] = {};
    uint32_t slice_pos[2][kMaxPositions] = {};
    uint32_t size_count[2] = {};
    uint32_t size_queue[2][kMaxSizes] = {};
    uint32_t mRegistrations[12] = {};
    uint32_t mDropped = 0;
    volatile uint32_t mAvcStatus = 0;
};

// The PIO-DMA engine that copies finished slices into the output buffer.
void InitPIODMA();
void SetPIODMA(uint64_t destination, uint64_t source, uint32_t length, bool last);
void CancelPIODMA();
