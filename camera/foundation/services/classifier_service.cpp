/*
 * Unpacks a host message into its channel's row of 17 words and reduces the first 13, read as
 * floats, to one minimum and maximum. A query copies these out with two of the channel's words and
 * then clears the fresh flag, so later queries leave the value outputs untouched until another
 * message arrives. Writers to one channel are serialised by that channel's mutex.
 */
#include "camera/foundation/services/classifier_service.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

CClassifierService* CClassifierService::instance = nullptr;

CClassifierService::CClassifierService(const char* name, CObject* parent) : CObject(name, parent) {
    for (_ruz_mutex*& m : mMutex) m = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    instance = this;
}

CClassifierService::~CClassifierService() {
    for (_ruz_mutex*& m : mMutex)
        if (m && CResourcePool::instance) CResourcePool::instance->Return(m);
    if (instance == this) instance = nullptr;
}

int CClassifierService::CClassifiersSet(uint64_t channel, const void* message, uint32_t bytes) {
    // The message must reach byte 12 + 17 * 4 = 80, so one of 79 bytes is refused.
    if (!message || channel >= kChannels || bytes < kConfidencesAt + kWords * 4) {
        CLogger::Print("%s: classifier message for channel %llu (%u bytes) refused\n", Name(),
                       static_cast<unsigned long long>(channel), bytes);
        return -1;
    }
    CScopedLock lock(mMutex[channel]);
    memcpy(mWords[channel], static_cast<const uint8_t*>(message) + kConfidencesAt, sizeof mWords[channel]);
    mFresh = true;
    // The limits start crossed, so a first confidence of 0.4 becomes both; a NaN fails both
    // comparisons and changes neither.
    mMax = 0.0f;
    mMin = 1.0f;
    for (uint32_t k = 0; k < kConfidences; ++k) {
        float v;
        memcpy(&v, &mWords[channel][k], sizeof v);
        if (v > mMax) mMax = v;
        if (v < mMin) mMin = v;
    }
    return 0;
}

// Without a lock, as the filter asks every frame: a query racing a
// message may mix old and new values.
bool CClassifierService::GetSceneClassConfidenceforAWB(uint64_t channel, float* min, float* max, float* conf9,
                                                       float* conf4, bool* fresh) {
    if (!mEnabled) return false;
    if (fresh) *fresh = mFresh;
    // A channel out of range leaves before the flag is cleared, so it does not use up the message.
    if (!mFresh || channel >= kChannels) return mEnabled;
    if (min) *min = mMin;
    if (max) *max = mMax;
    if (conf9) memcpy(conf9, &mWords[channel][9], sizeof *conf9);
    if (conf4) memcpy(conf4, &mWords[channel][4], sizeof *conf4);
    mFresh = false;
    return mEnabled;
}
