// The static defect table of the raw scalers: the sensor's list cut to
// the frame's window, re-based and sorted, in a buffer the scaler fetches.
#pragma once
#include <stdint.h>

class CBuffer;
class CBufferPool;
class CISPRawScaleDrvRidez;
struct sRawProcDPCRiloSettings;

namespace ridez {

// Entries: column in bits 0-12, row in the current 2048-row band in bits
// 13-23 (24-25 the table's band flags); an entry whose low 24 bits are all
// ones is a band marker: the rows after it are 2048 further down.
constexpr uint32_t kDpcMarker = 0xFFFFFF, kDpcBand = 2048;

struct sDpcWindow {
    uint32_t x, y, width, height;
    bool operator==(const sDpcWindow&) const = default;
};

// The table for a window into `out` (at most `capacity` entries, a marker
// included): re-based entries inside it, sorted by row and column, with a
// marker before the first one past the band; without `rebase` the list as
// it is. Answers the entries written.
uint32_t BuildStaticDpcTable(const uint32_t* list, uint32_t count, const sDpcWindow& w, bool rebase, uint32_t* out,
                             uint32_t capacity);

// Each raw scaler's table as built for its window and list (kept from
// frame to frame: a stream whose window and list stay builds its table
// once). The list is the host's, which may change under the same window:
// `source` is a digest of the list the table came from.
struct sStaticDpc {
    CBuffer* buffer[2];
    sDpcWindow window[2];
    uint32_t count[2];
    bool loaded[2];
    uint32_t source[2];
};

struct sStaticDpcFrame {
    sDpcWindow window[2];  // per raw scaler
    bool dual;
    bool rebase;           // not a reprocessing: a window off the origin or two scalers re-base the list
    const uint32_t* list;  // the sensor's list (none: no static table)
    uint32_t count;
};

// Builds (or keeps) each scaler's table from the pool and points the
// scaler at it; a pool without a buffer logs "Static DPC buffer
// unavailable" and leaves that scaler without a table for the frame.
void PrepareStaticDPCBuffer(sStaticDpc& s, CBufferPool* pool, CISPRawScaleDrvRidez* const rscl[2],
                            const sStaticDpcFrame& f);
void StaticDpcRelease(sStaticDpc& s);

// The frame's correction settings (tables, kernels, nibbles) and then its
// control word on raw scaler 0, and on scaler 1 with two.
void DpcSettingsWrite(CISPRawScaleDrvRidez* const rscl[2], bool dual, const sRawProcDPCRiloSettings& s,
                      uint32_t control);
// Bit 1 of the control word: the static correction runs.
constexpr uint32_t kDpcControlStatic = 2;

}  // namespace ridez
