// CClassifierService "Classifier": keeps the scene-classifier confidences
// the host sends per channel and answers the white-balance filter. One
// fresh flag and one minimum/maximum pair serve every channel: the first
// query after a message, for whichever channel, sees it fresh.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct _ruz_mutex;

class CClassifierService : public CObject {
public:
    static constexpr uint32_t kChannels = 6, kConfidences = 13, kWords = 17, kConfidencesAt = 12;

    CClassifierService(const char* name, CObject* parent);
    ~CClassifierService() override;

    // The message's 17 words from byte 12 (`bytes` long message); a channel
    // past the six or a message too short for them is refused with -1.
    int CClassifiersSet(uint64_t channel, const void* message, uint32_t bytes);
    // The enabled flag; when fresh, the extremes and confidences 9 and 4.
    bool GetSceneClassConfidenceforAWB(uint64_t channel, float* min, float* max, float* conf9, float* conf4,
                                       bool* fresh);

    static CClassifierService* instance;

private:
    _ruz_mutex* mMutex[kChannels] = {};
    uint32_t mWords[kChannels][kWords] = {};
    float mMax = 0.0f, mMin = 1.0f;
    bool mEnabled = true, mFresh = false;
};
