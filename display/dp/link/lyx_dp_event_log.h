// The AV event history with the link-training commands: TrainLink (32)
// and RetrainLink (33), recorded with the training data they used.
#pragma once
#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/link/lyx_dp_training_data.h"

constexpr uint32_t kLyxDPEventLinkTraining = 32;
constexpr uint32_t kLyxDPCommandTrainLink = 32, kLyxDPCommandRetrainLink = 33;
constexpr uint32_t kLyxDPTrainingEventBytes = 112;
// Commands a log records by default: the AV set (StartLink, DidStartLink,
// WillStopLink, StopLink, the info frames, SetPower, SleepDisplay,
// WakeDisplay, RestartInterfaces) and TrainLink, RetrainLink. Controllers
// and devices also set bits 9-11, as the AV controller and device do.
constexpr uint64_t kLyxDPServiceCommandMask = 0x18003f0d8;
constexpr uint64_t kLyxDPLinkCommandMask = 0x18003fed8;

class LyxDPEventLog : public LyxAVEventLog {
    QUMB_DECLARE_CLASS(LyxDPEventLog)
public:
    // The AV defaults plus the training event and commands.
    static LyxDPEventLog* withName(const char* classKey, const char* logName,
                                   uint64_t commandMask = kLyxDPServiceCommandMask);
    QumbStaticString* copyCommandName(uint32_t command) const override;
    QumbStaticString* copyEventTypeName(uint32_t type) const override;
    QumbDictionary* copyEventPayload(const uint8_t* record) const override;
    // A type 32 record with the data; without data a plain command record.
    virtual void logTrainingCommand(uint32_t status, uint32_t command, const LyxDPLinkTrainingData* data);

protected:
    LyxDPEventLog() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
};

// {"Fast", "EnhancedMode", "Downspread", "LaneCount", "LinkRate", "LinkRateScalar", "DriveSettings"}.
QumbDictionary* LyxDPCopyLinkTrainingDataDictionary(const LyxDPLinkTrainingData& data);
