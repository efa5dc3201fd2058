// A test double around the exposure filter's per-frame entry,
// CAEChannel::Frame, for a test build of the image (zizazoz_ae_probe,
// linked with --wrap of that one symbol): each statistics record the
// filter's input 0 hands its core is written whole, as it stands before
// the core reads it, to DIR/algo2ae-NNNNNN.bin, NNNNNN the frame number
// of the metadata that travelled with it (DIR from the environment's
// ZIZAZOZ_AE_INPUT_DIR; nothing is written without it). A second record
// for one frame goes to algo2ae-NNNNNN-K.bin. The firmware's code is
// the same as in the image; the call goes on to it unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "camera/foundation/records/frame_meta.h"

struct sAEMetaData;
class CAEChannel;

// CAEChannel::Frame(const uint8_t*, uint32_t, const sMetaData*, sAEMetaData*),
// its object first.
extern "C" bool __real__ZN10CAEChannel5FrameEPKhjPK9sMetaDataP11sAEMetaData(CAEChannel* self, const uint8_t* stats,
                                                                            uint32_t bytes, const sMetaData* meta,
                                                                            sAEMetaData* out);

namespace {

void keep(const uint8_t* stats, uint32_t bytes, uint32_t frame) {
    static std::map<uint32_t, unsigned> seen;
    const char* dir = std::getenv("ZIZAZOZ_AE_INPUT_DIR");
    if (!dir) return;
    const unsigned k = seen[frame]++;
    char path[512];
    if (k) std::snprintf(path, sizeof path, "%s/algo2ae-%06u-%u.bin", dir, frame, k);
    else std::snprintf(path, sizeof path, "%s/algo2ae-%06u.bin", dir, frame);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "ae probe: %s not written\n", path);
        return;
    }
    std::fwrite(stats, 1, bytes, f);
    std::fclose(f);
}

}  // namespace

extern "C" bool __wrap__ZN10CAEChannel5FrameEPKhjPK9sMetaDataP11sAEMetaData(CAEChannel* self, const uint8_t* stats,
                                                                            uint32_t bytes, const sMetaData* meta,
                                                                            sAEMetaData* out) {
    if (stats && meta) keep(stats, bytes, meta->frameNumber);
    return __real__ZN10CAEChannel5FrameEPKhjPK9sMetaDataP11sAEMetaData(self, stats, bytes, meta, out);
}
