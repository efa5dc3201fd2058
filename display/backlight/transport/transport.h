// Backlight transports: register accesses of a backlight controller carried
// over one bus to the backlight driver. Each transport is a built-in node
// and starts only on the boards whose display timing tag it serves; the
// brightness model binds the first published one to its controller.
#pragma once
#include <functional>

#include "display/runtime/service/qumb_service.h"

struct BrqLogLevel;

class LyxExpert;

class Transport : public QumbService {
    QUMB_DECLARE_CLASS(Transport)
public:
    explicit Transport(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;

    virtual bool _isDisplayTagSupported(const QumbString* tag);
    virtual bool initTransport() { return true; }
    virtual bool write(uint32_t reg, const uint8_t* data, uint32_t length);
    virtual bool read(uint32_t reg, uint8_t* buffer, uint32_t length);
    virtual bool transfer(uint32_t reg, const uint8_t* transmit, uint32_t transmitLength, uint8_t* receive,
                          uint32_t receiveLength);

protected:
    // The expert when it is the provider and this coprocessor is at
    // location 0 (the one that drives the internal panel), else null.
    static LyxExpert* expertAtLocationZero(QumbService* provider);
};

// True when `tag` is one of the null-terminated list.
bool backlight_tag_in(const QumbString* tag, const char* const* tags);

// Where a service's start gate logs: its source, its debug switch, and the
// line it prints when no expert says which panel this is.
struct BacklightGateLog {
    const char* source;
    BrqLogLevel* level;
    const char* noExpert;
};

// Whether a service keyed on the display timing tag starts on `provider`:
// yes when the provider is no expert (it runs anyway), else when
// `supported` takes the expert's tag.
bool backlight_tag_gate(QumbService* self, QumbService* provider, const BacklightGateLog& log,
                        const std::function<bool(const QumbString*)>& supported);
