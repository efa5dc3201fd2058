// DisplayDataBlockParser: the panel's factory calibration container
// ('KQWT', named versioned blocks) turned into fixed-layout records handed
// to the owner's set-block callback. Whole-set tables (PRC, LUS, PDC) are
// collected during the walk and sent after it with their sorted key lists.
// Every length, count and allocation comes from the host: each is checked
// before use and a block that fails is reported and skipped.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace GLB {

class DisplayDataBlockParser {
public:
    using SetBlockCallback = bool (*)(uint32_t type, const void* record, uint32_t size, const uint32_t* params,
                                      uint32_t paramCount, void* context);
    using PropertyGetter = uint32_t (*)(const char* name, void* context);

    enum : uint32_t {
        kPrcLut = 2,
        kPrcConfig = 4,
        kCaData = 7,
        kPdcLut = 25,
        kPdcConfig = 26,
        kBcalData = 45,
        kBlahData = 46,
        kPsfData = 51,
        kLusLut = 52,
        kLusConfig = 53,
    };
    static constexpr uint32_t kPrcLutBytes = 1548, kPrcConfigBytes = 212, kCaBytes = 2880, kPdcLutBytes = 3476,
                              kPdcConfigBytes = 312, kBcalBytes = 288, kBlahBytes = 372, kPsfBytes = 56,
                              kLusLutBytes = 68, kLusConfigBytes = 76;
    static constexpr uint32_t kMagic = 0x4B515754;  // 'KQWT'

    DisplayDataBlockParser() = default;
    DisplayDataBlockParser(const DisplayDataBlockParser&) = delete;
    DisplayDataBlockParser& operator=(const DisplayDataBlockParser&) = delete;
    ~DisplayDataBlockParser();

    void set_callbacks(SetBlockCallback setBlock, PropertyGetter getter, void* context) {
        setBlock_ = setBlock, getter_ = getter, context_ = context;
    }
    void set_full_data(bool on) { fullData_ = on; }
    // False only for a framing error; a block failing its own checks is
    // logged and skipped.
    bool parse(const void* data, uint32_t size);

    // Ascending distinct values; false (logged) when the list is full.
    template <class T, class N>
    static bool insertSortedIndex(T* values, N& count, uint32_t capacity, T value);
    template <class T, class N>
    static uint32_t indexOf(const T* values, N count, T value);

private:
    struct PrcTable {
        PrcTable* next;
        uint16_t t, s, b, p;
        uint8_t record[kPrcLutBytes];
    };
    struct LusTable {
        LusTable* next;
        uint32_t a;
        uint16_t b;
        uint8_t c;
        uint8_t record[kLusLutBytes];
    };
    struct PdcTable {
        PdcTable* next;
        uint32_t temperature, brightness, frequency;
        uint16_t sf;
        uint8_t channels;
        uint16_t frames;
        uint32_t index[4];  // temperature, brightness, sf, frequency positions
        uint8_t record[kPdcLutBytes];
    };
    struct PrcState {
        uint32_t polarityMask;
        uint32_t t[16], tCount, b[16], bCount, s[16], sCount;
        PrcTable* tables;
    };
    struct LusState {
        uint32_t version, lutSize;
        uint32_t a[10];
        uint16_t b[10];
        uint8_t c[2];
        uint16_t aCount, bCount, cCount;
        uint16_t withC[10], withCCount;
        LusTable* tables;
    };
    struct PdcState {
        uint32_t version;
        uint16_t first, extra[2];
        uint32_t words[10], word, quad[4];
        uint16_t dcIndex[17], pmIndex[17];
        uint32_t temperatures[10];
        uint16_t tCount;
        uint32_t brightnesses[10];
        uint16_t bCount;
        uint16_t sfs[10], sfCount;
        uint32_t frequencies[10];
        uint16_t fCount;
        uint16_t bin;
        float fraction, responseOverride;
        bool binDecided;
        PdcTable* chosen;
        PdcTable* next;
        PdcTable* scratch;
    };

    bool dispatch(uint32_t name, const uint8_t* block, uint32_t words, uint32_t version);
    bool send(uint32_t type, const void* record, uint32_t size, const uint32_t* params, uint32_t count);
    bool readPrc(const uint8_t* p, uint32_t bytes, uint32_t version);
    bool readCa(const uint8_t* p, uint32_t words);
    bool readBlockWords(uint32_t name, uint32_t length, uint8_t* dest, uint32_t capacity, bool strict,
                        const uint8_t* src, uint32_t* count);
    bool readBcal(const uint8_t* p, uint32_t bytes, uint32_t words, uint32_t version);
    bool readBlah(const uint8_t* p, uint32_t bytes, uint32_t version);
    bool readPsf(uint32_t name, const uint8_t* p, uint32_t bytes, uint32_t version);
    bool readBlsp(const uint8_t* p, uint32_t bytes, uint32_t words, uint32_t version);
    bool readLcod(const uint8_t* p, uint32_t words, uint32_t version);
    void decideBin(const float thresholds[6]);
    PdcTable* findPdcTable(uint16_t bin, uint32_t temperature, uint32_t brightness, uint8_t mask, uint16_t sf,
                           uint32_t frequency);
    bool checkPdc();
    bool checkPdcList(PdcTable* list);
    bool checkLus();
    bool checkPrc();
    void sendPdc();
    void sendLus();
    void sendPrc();
    void clear();

    SetBlockCallback setBlock_ = nullptr;
    PropertyGetter getter_ = nullptr;
    void* context_ = nullptr;
    uint8_t ready_ = 0;
    PdcState pdc_ = {};
    LusState lus_ = {};
    PrcState prc_ = {};
    bool fullData_ = false;
};

}  // namespace GLB
