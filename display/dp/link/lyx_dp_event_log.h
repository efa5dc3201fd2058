// The AV event history with the link-training commands: TrainLink (32)
// and RetrainLink (33), recorded with the training data they used.
#pragma once
#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/link/lyx_dp_training_data.h"

constexpr uint32_t kLyxDPEventLinkTraining = 32;
constexpr uint32_t kLyxDPCommandTrainLink = 32, kLyxDPCommandRetrainLink = 33;
constexpr uint32_t kLyxDPTrainingEventBytes = 112;

class LyxDPEventLog : public LyxAVEventLog {
    QUMB_DECLARE_CLASS(LyxDPEventLog)
public:
    // The AV defaults plus the training event and commands.
    static LyxDPEventLog* withName(const char* classKey, const char* logName);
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
