// What the camera driver reads of Y6x's BackWide camera (channel 0) during
// a flash, written from the layouts it shares with the firmware: the host
// metadata of each delivered frame (pool id 0: format word 0x0D0A, frame
// number at 12, section 0 at 276; the header's time code at 4 in ticks of
// section 0's rate at 392 names the sensor frame, the one whose start
// lies nearest) and the 4:2:0 picture delivered after it (pool id 1: the
// luma plane first, on lines of the picture's width). The board adds the
// flash's light to every pixel of the frames it lights (its codes, from
// the chips' currents); the driver sees it as brighter pictures. Each
// lit picture's mean luma is compared with the last unlit picture's: it
// must be brighter, in proportion to what the light added to the ramp's
// mean (its top clipped), every lit picture at the same luma a code as
// the first: the preflash's and the main flash's frames alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class ZizazozFlashPictureCheck {
public:
    static constexpr uint32_t kMetaPool = 0, kPicturePool = 1;
    static constexpr uint16_t kMetaFormat = 0x0D0A;
    static constexpr uint32_t kMetaHeaderBytes = 276, kTimeCodeAt = 4, kFrameAt = 12, kTimestampHzAt = 392;

    // The board's sensor began frame `number` at `start_us`, `light` codes
    // added to each of its pixels.
    void sensor_frame(uint32_t number, uint64_t start_us, double light);
    // A delivered metadata buffer: the frame it names.
    bool metadata(const uint8_t* b, size_t bytes, std::string* line);
    // The picture delivered after it: its luma plane of `width` x `height`.
    bool picture(const uint8_t* luma, size_t bytes, uint32_t width, uint32_t height, std::string* line);
    uint32_t lit_pictures() const { return lit_pictures_; }
    // What `light` codes add to the mean of the board's ramp ((x + y) mod
    // 1024, every code once along each diagonal), its top clipped at 1023.
    static double ramp_rise(double light);
    // Lit pictures agree on the luma a code gives within this fraction.
    static constexpr double kAgreement = 0.01, kTop = 1023.0;

private:
    struct Start {
        uint32_t number;
        uint64_t us;
        double light;
    };
    int64_t nearest(uint64_t us) const;
    std::vector<Start> starts_;
    int64_t pending_ = -1;  // the index of the sensor frame the last metadata named
    int64_t pending_frame_ = -1;
    double unlit_luma_ = -1.0, luma_per_code_ = -1.0;
    uint32_t lit_pictures_ = 0;
};

}  // namespace sim
