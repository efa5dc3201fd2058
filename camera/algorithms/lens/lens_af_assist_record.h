// The AF assist's learned state as the host stores it between runs: the
// record of version 5 (written), and versions 3 and 4 (read and ported to
// 5), little endian, its check word the CRC-16 (0x1189 from 0xFFFF) over
// the record's bytes, passed beside it. Corrections in 1/256 µm,
// temperatures in 1/16 °C where marked x16.
#pragma once
#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
struct sLCAPETrainingSample {
    int16_t depthMm, positionError, corr, lensDelta;
    uint8_t temperatureC, flags;  // flags bit 4: low error
};
static_assert(sizeof(sLCAPETrainingSample) == 10);

struct sLCAPEHistoryV5 {
    int16_t corr, temperatureX16, esCalX256, dTSesnX16;
    float p[4];
    float offsetDelta, dBFLdTDelta;
    uint8_t flags;  // bit 5 valid, bit 6 usable RLS state
    uint8_t reserved[3];
};
static_assert(sizeof(sLCAPEHistoryV5) == 36);

struct sLCAPEPersistenceBlob_V5 {
    static constexpr uint8_t kVersion = 5;
    static constexpr uint16_t kSamples = 100, kHistory = 80;
    uint8_t version, afmode;
    int16_t lensTemperatureC;  // x16
    uint16_t validSamples, lastValidSample;
    int32_t apsEndStopCorrUm;  // x256
    uint8_t apsEndStopCorrValid, reserved0;
    int16_t corr;
    uint8_t pflHistoryCount, pflHistoryIndex;
    uint8_t reserved1[2];
    sLCAPEHistoryV5 history[kHistory];
    sLCAPETrainingSample samples[kSamples];
    uint8_t flags;  // bit 0: learned in the run that exported it
    uint8_t reserved2[3];
    uint8_t exported;
    uint8_t reserved3[183];
};
static_assert(sizeof(sLCAPEPersistenceBlob_V5) == 4088);
static_assert(offsetof(sLCAPEPersistenceBlob_V5, samples) == 2900);
static_assert(offsetof(sLCAPEPersistenceBlob_V5, flags) == 3900);
static_assert(offsetof(sLCAPEPersistenceBlob_V5, exported) == 3904);

struct sLCAPEHistoryV4 {
    int16_t corr, temperatureX16, esCalX256;
    uint8_t flags, reserved;
};
static_assert(sizeof(sLCAPEHistoryV4) == 8);

struct sLCAPEPersistenceBlob_V4 {
    static constexpr uint8_t kVersion = 4;
    static constexpr uint16_t kSamples = 300, kHistory = 30;
    uint8_t version, afmode;
    int16_t lensTemperatureC;  // x16
    uint16_t validSamples, lastValidSample;
    int32_t apsEndStopCorrUm;
    uint8_t apsEndStopCorrValid, reserved0;
    int16_t corr;
    uint8_t pflHistoryCount, pflHistoryIndex;
    sLCAPEHistoryV4 history[kHistory];
    sLCAPETrainingSample samples[kSamples];
    uint8_t reserved1[2];
};
static_assert(sizeof(sLCAPEPersistenceBlob_V4) == 3260);
static_assert(offsetof(sLCAPEPersistenceBlob_V4, samples) == 258);

struct sLCAPEPersistenceBlob_V3 {
    static constexpr uint8_t kVersion = 3;
    static constexpr uint16_t kSamples = 300, kHistory = 30;
    uint8_t version, afmode;
    uint16_t validSamples, lastValidSample;
    uint8_t reserved0[2];
    float lensTemperatureC;  // °C
    int32_t apsEndStopCorrUm;
    uint8_t apsEndStopCorrValid, pflHistoryCount, pflHistoryIndex, reserved1;
    int16_t historyCorr[kHistory];
    int16_t historyTemperature[kHistory];  // 0.5 °C
    sLCAPETrainingSample samples[kSamples];
};
static_assert(sizeof(sLCAPEPersistenceBlob_V3) == 3140);
static_assert(offsetof(sLCAPEPersistenceBlob_V3, samples) == 140);
#pragma pack(pop)

int APEPersistentDataPortFromV3toV4(const sLCAPEPersistenceBlob_V3* in, sLCAPEPersistenceBlob_V4* out);
int APEPersistentDataPortFromV4toV5(const sLCAPEPersistenceBlob_V4* in, sLCAPEPersistenceBlob_V5* out);

// The record's part of the estimator: the record itself, the times of the
// last import, and what loading a record sets (the correction limit, the
// loaded correction and the low-error state).
// Who the record's log lines name, and the estimator's values they print.
struct sLCAPERecordTrace {
    int channel = 0;
    bool verbose = false;
    float eflTempCoeff = 0;  // the estimator's, which each history entry's delta is printed on
};

class CLCAPERecord {
public:
    static constexpr uint32_t kBytes = sizeof(sLCAPEPersistenceBlob_V5);
    static constexpr int32_t kMaxCorrectionDefault = 7680;  // 30 µm
    static constexpr uint32_t kStatusHistoryVaries = 1u << 29, kStatusNotRecent = 1u << 22, kStatusLoaded = 1u << 19;

    CLCAPERecord() { Reset(); }
    // A cleared record (no samples, the newest index 0xFFFF) and the limit
    // back at its default.
    void Reset();
    // 0; 1 when the record was dropped (null, size, check word, version:
    // the reason logged) and nothing changed.
    int Import(const char* name, const void* in, uint32_t size, uint16_t crc, uint64_t recordTime, uint64_t currentTime,
               uint32_t apsMode);
    // The version-5 record into `out` (kBytes), its check word, the last
    // import's record time and the flags byte (bit 0: `learned`, this
    // run's learning in it); 1 without `out`.
    int Export(const char* name, void* out, uint16_t* crc, uint64_t* recordTime, uint8_t* flags, bool learned);

    const sLCAPEPersistenceBlob_V5& Blob() const { return mBlob; }
    // The estimator's training samples and run history go in here.
    sLCAPEPersistenceBlob_V5& BlobMut() { return mBlob; }
    int32_t MaxCorrection() const { return mMaxCorrection; }
    // The limit a load narrows (the estimator's tuning).
    void MaxCorrectionSet(int32_t limit) { mMaxCorrection = limit; }
    bool Dirty() const { return mDirty; }
    uint32_t TrainingStatus() const { return mTrainingStatus; }
    bool Loaded() const { return mLoaded; }
    bool Applied() const { return mApplied; }
    int16_t LoadedCorrection() const { return mLoadedCorrection; }
    bool LowError() const { return mLowError; }
    uint64_t ElapsedSinceSave() const { return mElapsedSinceSave; }
    // A training sample was added in this run (set by the estimator).
    void DirtySet(bool on) { mDirty = on; }
    void TraceSet(const sLCAPERecordTrace& t) { mTrace = t; }

private:
    void Init(const char* name, uint32_t apsMode);
    void TraceHeader(const char* name) const;
    void HistoryLimit(const char* name, uint8_t count);
    sLCAPERecordTrace mTrace;
    sLCAPEPersistenceBlob_V5 mBlob;
    uint64_t mRecordTime = 0, mElapsedSinceSave = 0;
    int32_t mMaxCorrection = kMaxCorrectionDefault;
    uint32_t mTrainingStatus = 0;
    int16_t mLoadedCorrection = 0;
    bool mLoaded = false, mApplied = false, mLowError = false, mDirty = false;
};
