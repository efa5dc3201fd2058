// Two compact records of a phase-detection channel's state for tools
// outside the firmware, little-endian at fixed offsets: the debug metadata
// (25912 bytes, refreshed after every processed frame while the channel's
// debug switch is on and copied behind the published result) and the trace
// record of one scene info, printed as ":pdaf:" lines of JSON carrying
// base64. Counts are clamped by the encodings; there is no failure path.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/pdaf/pdaf_types.h"

namespace PDAF {

class Scene;
struct SceneInfo;
class Region;
class ROIManager;
class Controller;
struct Sensor;
namespace PixelEngine {
struct TileResult;
}

extern uint32_t test;  // the test tag of every debug record (property 1935)

namespace Debug {

inline constexpr uint16_t kVersion = 542;
inline constexpr uint32_t kMetadataBytes = 25912, kStatsBytes = 768, kRegionBytes = 1048, kHistory = 288;

// The packed encodings.
int32_t Round(float x);
uint8_t TypeCode(uint8_t type);
uint8_t StatusCode(uint32_t status);
uint8_t MethodCode(int32_t method);
uint8_t FlashCode(uint8_t flash);
uint32_t BinWord(float confidence, float count, float weighted);
void TileWord(const PixelEngine::TileResult& r, unsigned sample, uint8_t out[8]);
uint32_t RegionWord(const Region& r);
uint32_t StateFlow(const SceneInfo& flow, uint16_t* confidence, uint8_t* type, uint8_t* extra);

struct Metadata {
    uint8_t bytes[kMetadataBytes];
    uint16_t version() const;
    // Refreshes the record; any pointer may be null, its parts zero.
    static void Save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene, const ROIManager* roi,
                     const Controller* controller, const Output* output, Metadata& m);
};
static_assert(sizeof(Metadata) == kMetadataBytes);

// The single records (exposed for tests).
void SaveStats(const SceneInfo& info, uint8_t* out);
void SaveRegion(const Region& region, unsigned sample, uint8_t* out);
void SaveOutput(const Output* o, uint8_t* out);

}  // namespace Debug

namespace Trace {

inline constexpr uint16_t kFormat = 263;
inline constexpr uint32_t kHeaderBytes = 992, kMaxTileWords = 384;

struct Channel {
    uint8_t bytes[kHeaderBytes + 8 * kMaxTileWords];
    static void Set(const Sensor* sensor, const ROIManager* roi, const Scene* scene, const Controller* controller,
                    const FrameInfo* frame, const Output* output, unsigned long sample, Channel& out);
    size_t size() const;
    void Print() const;
};

void PrintBase64Buffer(const char* data, size_t n, const char* middle, const char* last, size_t perLine);

}  // namespace Trace
}  // namespace PDAF
