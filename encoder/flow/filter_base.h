// The filter bases of the encoder's objects: CORVOFilterBase (a debug-print
// switch and the notification message to the flow controller), the codec
// controllers' base with the operations the flow controller drives, and
// the bases of the pipe interrupt manager and the micro-CPU controller.
#pragma once
#include <stdint.h>

#include "encoder/flow/cmd_information.h"
#include "framework/active/io_object.h"

struct sCOrvoCmdFlush;

// What the flow controller hands to a codec controller's Init.
struct sCOrvoInitCmdInternalParams {
    void* command;
    void* mcpuController;
    uint8_t flagA;  // for_fastSim
    uint8_t flagB;  // useMcpu
    uint8_t flagC;  // pipe/transcode overlap
    uint8_t spare[5];
    // Bytes of the host command (its length as it arrived).
    uint32_t commandBytes;
};

class CORVOFilterBase : public CFilter {
public:
    CORVOFilterBase(const char* name, CObject* parent, int priority, bool debug, unsigned long inputs,
                    unsigned long outputs);
    // Posts notification `id` with up to 124 bytes of data on output `port`
    // without waiting; -1 when the pipe is full or missing.
    int SendNotification(unsigned long port, uint32_t id, const void* data, uint32_t length);
    void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool DebugPrint() const { return mDebugPrint; }

protected:
    bool mDebugPrint;

private:
    uint32_t mMessages = 0;
};

class CORVOControllerBase : public CORVOFilterBase {
public:
    CORVOControllerBase(const char* name, CObject* parent, int priority, bool debug, unsigned long inputs,
                        unsigned long outputs)
        : CORVOFilterBase(name, parent, priority, debug, inputs, outputs), mPriority(priority) {}
    void Flush() override {}
    int Stop() override { return 0; }
    virtual int Reset(int wait) = 0;                                                                       // 24
    virtual int Init(uint32_t codec, sCOrvoInitCmdInternalParams params, int wait, unsigned* status) = 0;  // 25
    virtual int Stop(int which) = 0;                                                                       // 26
    virtual int StartLRME(sCmdInformation* info, int wait) = 0;                                            // 27
    virtual int StartPipe(sCmdInformation* info, int wait) = 0;                                            // 28
    virtual int StartTranscode(sCmdInformation* info, int wait) = 0;                                       // 29
    virtual int Flush(sCOrvoCmdFlush*) { return 0; }                                                       // 30
    virtual int LRMEDone(sCmdInformation* info, int wait) = 0;                                             // 31
    virtual int PipeDone(sCmdInformation* info, int wait) = 0;                                             // 32
    virtual int TranscodeDone(sCOrvoTranscodeDoneInternal* done, int wait) = 0;                            // 33
    virtual int TranscodeError(int wait) = 0;                                                              // 34
    virtual void SetStitchingPtrAndSemas(void*, void*) {}                                                  // 35
    virtual int RateControlAccumulateBits(int wait) = 0;                                                   // 36
    virtual int GetFrameDropStatus() = 0;                                                                  // 37
    virtual int GetDataRateLimitModeFlag() = 0;                                                            // 38
    virtual int GetFrameType(void* frameInfo, void* rcUpdate, unsigned* lowDelay, unsigned short* temporalId,
                             unsigned short* layerId, unsigned* lastP) = 0;  // 39
    virtual void ConfigOptionsSet(unsigned, unsigned) {}                     // 40
    virtual void Reserved41() {}                                             // 41
    virtual uint64_t Reserved42() { return 0; }                              // 42
    // Binds the flow controller's notification pipe as output 0.
    int NotificationPipeInstall(CPipe* pipe) { return BindOutput(0, pipe); }
    int Priority() const { return mPriority; }

private:
    int mPriority;
};

class CORVOPipeISRManagerBase : public CORVOFilterBase {
public:
    CORVOPipeISRManagerBase(const char* name, CObject* parent, int priority, bool debug);
};

class CORVOPipeMcpuControllerBase : public CORVOFilterBase {
public:
    CORVOPipeMcpuControllerBase(const char* name, CObject* parent, int priority, bool debug);
};
