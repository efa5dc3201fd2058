// One AV hardware block in the service tree: its register window with
// 32-bit access and field helpers, the "reg-nodebug" and "reg-redact"
// ranges that dumps skip or hide, and messages passed down to its clients.
// The access helpers do not check ranges; callers run checkRegisterAccess,
// which stops the core on an offset beyond the window.
#pragma once
#include <stdint.h>

#include "display/runtime/service/qumb_service.h"
#include "ziv/device.h"

// Where a nub's registers are: physical base and size in bytes.
struct LyxAVRegisterWindow {
    uint64_t base;
    uint64_t size;
};

class LyxAVNub : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVNub)
public:
    explicit LyxAVNub(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void message(uint32_t type, void* argument, QumbService* sender) override;

    virtual void setRegion(uint64_t base, uint64_t size);
    virtual uint32_t getInterruptNumber() { return 0; }
    virtual uint32_t isEmbeddedDisplay() { return 0; }
    // Configures and maps the window; false when it cannot be mapped.
    virtual bool setRegisterMapping(const LyxAVRegisterWindow& window);
    virtual void checkRegisterAccess(uint64_t offset, uint64_t size, const char* caller);
    virtual bool isNoDebugRegister(uint64_t offset) const;
    virtual bool isRedactedRegister(uint64_t offset) const;
    virtual uint32_t read32(uint64_t offset);
    virtual void readBlock(uint64_t offset, void* destination, uint64_t length);
    virtual void write32(uint64_t offset, uint32_t value);
    virtual void writeBlock(uint64_t offset, const void* source, uint64_t length);
    void setBits(uint64_t offset, uint32_t bits) { write32(offset, read32(offset) | bits); }
    void maskBits(uint64_t offset, uint32_t mask) { write32(offset, read32(offset) & mask); }
    void writeField(uint64_t offset, uint32_t shift, uint32_t mask, uint32_t value) {
        write32(offset, (read32(offset) & ~mask) | (value << shift));
    }
    uint64_t regionSize() const { return size_; }
    QumbService* nubProvider() const { return provider_; }

protected:
    struct Range {
        uint64_t start;
        uint64_t length;
    };
    // The ranges of a data property of 16-byte entries; the count into `count`.
    const Range* readRanges(const char* key, uint32_t* count);
    static bool inRanges(const Range* ranges, uint32_t count, uint64_t offset);

    QumbService* provider_ = nullptr;
    uint64_t base_ = 0, size_ = 0;
    _ziv_device mapping_ = {};
    const Range* noDebug_ = nullptr;
    uint32_t noDebugCount_ = 0;
    const Range* redact_ = nullptr;
    uint32_t redactCount_ = 0;
};
