// The wake-hint aggregate source "wakehint" (routed on "aggregate1"
// sub-channel 2): its one-byte event record, its report descriptor, and the
// query that tells the host it speaks the aggregate dictionary.
#pragma once
#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/qel_service.h"

class WakeHintService : public QelService {
public:
    static constexpr uint8_t kEventByte = 1;
    WakeHintService() { dictionary_.attachTo(this); }
    AggregateDictionary& dictionary() { return dictionary_; }
    uint32_t query(const char* name, void* out, QelAnswerLength* length, void* buffer) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;

private:
    AggregateDictionaryStorage dictionary_;
};

// Sends the wake-hint event (type 196) on the "wakehint" row.
void wakehint_notify();
