// What the simulated CSI-2 sensor looks at. Out of reset its ramp
// ((x + y) & 0x3FF, csi2_sensor.h). Two scenes replace it, both on the
// sensor's GRBG pattern (even rows G R, odd rows B G; a part of another
// colour order names its first pixel to `paint`), black level 64,
// clipped at 1023, the frame's number in the first pixel as the ramp has it:
// - gradients: per colour a ramp of its own direction and pace, moving with
//   the frame number n: R 64 + ((x + 4n) & 511), G 64 + ((y + 2n) & 511),
//   B 64 + (((x + y) / 2 + n) & 511);
// - a neutral patch ("B:T"): green gives B codes a millisecond of exposure
//   at unity gain; red and blue follow the black-body law at T kelvin at
//   600, 540 and 460 nm (red and blue over green) times the sensitivities
//   0.5 (red) and 0.6 (blue). The exposure and gains are what the sensor
//   applied to the frame. Light comes as photons: each pixel carries the
//   shot noise of its signal (4 electrons a code at unity gain, so the
//   variance in codes is the signal times the gain over 4) and the
//   read-out's own 0.5 codes, drawn from the frame's number and the
//   pixel's place, so a run replays exactly. The ADC keeps the code below.
//   A third field ("B:T:A") gives the lens a fall-off: A degrees of field
//   at the frame's corners, each pixel's light times cos^4 of its field
//   angle atan(r tan A), r its distance from the frame's centre over the
//   half diagonal; its noise follows the dimmer signal.
// - a texture ("texture:DX,DY"): grey blocks of kTextureBlock x
//   kTextureBlock pixels, each block's code 64 + (a hash of its column and
//   row) % 800 on every colour, that move by (DX, DY) pixels (each within
//   +-64) from one frame to the next: frame n shows at (x, y) the block
//   under (x - n DX, y - n DY). A scene shifted by a known translation,
//   for the registration's keypoints and matches; no noise.
// A shaking camera (`CameraShake`, the texture only) sees the texture as
// a plane at infinity through a pin-hole: each row through the camera's
// attitude at the middle of its exposure (rows end one line apart, as the
// flicker's do), the texture where the camera at rest would see it. The
// module is mounted with the gyro's y axis along the picture's columns
// and its x axis along the rows (a turn about x moves the picture
// sideways, one about y up and down): a camera ray through pixel (u, v) is
// ((v - cy) / f, (u - cx) / f, 1) in the gyro's axes, (cx, cy) the frame's
// centre. The texture then varies smoothly (bilinear between the blocks'
// centres) so that sub-pixel moves show.
// A face patch (a last field ":pX,Y,W,H,K", after any other) multiplies
// the light of the box at X, Y of W x H (fractions of the frame's width
// and height, inside it) by K (above 0, up to 16): a darker or brighter
// face for the exposure's face metering; its noise follows its light.
// A focus target ("B:T:fP" or "B:T:A:fP") puts vertical bars on the
// patch: the light of column x is 1 + 0.5 sin(2 pi x / kBarPeriod) times
// the patch's, seen through a lens whose focus lies at position P
// (0..255): a frame taken with the lens at L is blurred by a Gaussian of
// sigma = kBlurPerStep |L - P| pixels, at most kMaxBlur, along the rows
// (the bars do not change down a column). The bars' contrast, and with it
// the AF windows' gradient sums, falls as exp(-2 pi^2 sigma^2 /
// kBarPeriod^2): a Gaussian in L of about 32 steps around P.
// A flicker source (a last field ":mF,D", after any other, F 50 or 60
// hertz mains, D the depth 0 < D <= 1) lights the scene with 1 + D cos(2 pi
// 2F t): each row integrates it over its own exposure window, which ends
// one line time later than the row above's (a rolling shutter, the frame's
// first row ending one line after the frame's start), so an integration of
// whole half periods (1 / 2F) cancels it and any other leaves bands down
// the frame that move from frame to frame. ":mF,D,G@T" changes the mains
// to G hertz (the other of 50 and 60) at virtual time T microseconds (above
// 0, at most an hour): a row whose window ends from T on sees G.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/devices/sensor_interface_block.h"

namespace sim {

struct CameraShake {
    // The attitude at a time (virtual-time microseconds): the angles about
    // the gyro's x and y axes in radians, the turn about y after the one
    // about x.
    std::function<std::array<double, 2>(double us)> attitude;
    double focal_px = 0;  // the lens's focal length in the frame's pixels
    // A front module faces the other way: half a turn about the gyro's y
    // axis from a rear one, so a turn about x moves its picture the other way.
    bool front = false;
    bool on() const { return attitude && focal_px > 0; }
};

struct SensorScene {
    enum class Kind { Ramp, Gradients, Neutral, Texture };
    static constexpr uint16_t kBlack = 64, kClip = 1023;
    static constexpr double kRedNm = 600, kGreenNm = 540, kBlueNm = 460, kRedSensitivity = 0.5, kBlueSensitivity = 0.6;
    static constexpr double kElectronsPerCode = 4.0, kReadNoiseCodes = 0.5;

    Kind kind = Kind::Ramp;
    double codes_per_ms = 0, kelvin = 0;
    double corner_degrees = 0;  // the lens fall-off's field angle at the corners; 0 none
    static constexpr double kMaxCornerDegrees = 80;
    bool focus_target = false;
    double focus_position = 0;           // P
    int texture_dx = 0, texture_dy = 0;  // the texture's move a frame
    static constexpr uint32_t kTextureBlock = 16;
    static constexpr int kMaxTextureMove = 64;
    // The texture's code at (x, y) of frame n.
    uint16_t texture_at(uint32_t x, uint32_t y, uint32_t n) const;
    // Between the blocks' centres (the shaking camera's texture), at a
    // position of the camera at rest.
    double smooth_texture_at(double x, double y, uint32_t n) const;
    bool patch = false;
    double patch_box[4] = {0, 0, 0, 0};  // X, Y, W, H
    double patch_gain = 1;               // K
    static constexpr double kMaxPatchGain = 16;
    // The patch's factor at a pixel of a frame of that size (1 outside it).
    double patch_at(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    double flicker_hz = 0, flicker_depth = 0;
    double flicker_later_hz = 0, flicker_change_us = 0;  // 0: the mains never change
    static constexpr double kMaxFlickerChangeUs = 3600e6;
    // The light of row y of a frame that starts at start_us, rows line_us
    // apart, integrated over exposure_ms (1 without a flicker source).
    double flicker_at(uint32_t y, double exposure_ms, double start_us, double line_us) const;
    static constexpr unsigned kBarPeriod = 8;
    static constexpr double kBlurPerStep = 0.04, kMaxBlur = 8, kMaxFocusPosition = 255;
    // The blur of a frame taken with the lens at `lens` (pixels).
    double blur_sigma(double lens) const;
    // The target's relative light at each of `width` columns for that blur.
    std::vector<double> bar_profile(uint32_t width, double sigma) const;

    // The colour temperatures the black-body colours are rendered for: far
    // below the low end the law's exponent overflows (red and blue come out
    // NaN); the ends are those of real light, a candle to a clear blue sky.
    static constexpr double kMinKelvin = 1000, kMaxKelvin = 40000;
    // "B:T", "B:T:A", "B:T:fP" or "B:T:A:fP" (codes a millisecond, kelvin within the range above,
    // the corners' field angle in degrees, above 0 and up to 80) or "gradients"; false for
    // anything else ("texture:DX,DY" too).
    static bool parse(const std::string& text, SensorScene* out);
    // The neutral patch's R, G and B codes without noise (black and clip
    // applied).
    std::array<uint16_t, 3> neutral(double exposure_ms, double gain) const;
    // Its R, G and B signals above black, in codes, before the ADC.
    std::array<double, 3> neutral_signal(double exposure_ms, double gain) const;
    // A part's colour order: the colour of its readout's first pixel (the
    // quad's places R 0, Gr 1, Gb 2, B 3 lie at place colour ^ first,
    // row-major). The scene's own is GRBG.
    enum class FirstPixel : uint32_t { R = 0, Gr = 1, Gb = 2, B = 3 };
    // Paints a frame for the exposure and gain (product of the gains) the
    // sensor applied, in the part's colour order; the ramp leaves the frame
    // as it is.
    void paint(SensorFrame& f, double exposure_ms, double gain, double lens = -1, double start_us = 0,
               double line_us = 0, const CameraShake* shake = nullptr, FirstPixel first = FirstPixel::Gr) const;
    // The fall-off at a pixel of a frame of that size: cos^4 of its field
    // angle (1 without fall-off).
    double falloff(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    std::string describe() const;

private:
    uint16_t texture_block(int64_t sx, int64_t sy) const;  // the code of the block holding (sx, sy)
    static int64_t texture_block_index(int64_t v);         // the block holding v: v / kTextureBlock, rounded down
    void paint_shaken(SensorFrame& f, double exposure_ms, double start_us, double line_us,
                      const CameraShake& shake) const;
};

// A finger over the lens: it covers the frame's left `percent` % of columns
// (rounded down, at most 100), from its top to its bottom, and lets 1/16
// of the light through (each covered code shifted right by 4). The first
// pixel keeps the frame's number. 0 leaves the frame as it is.
void cover_with_finger(SensorFrame& f, unsigned percent);
inline constexpr unsigned kFingerLightShift = 4;

// A scene two cameras of a pair share: 10-bit codes rising left to right
// (200 to 700) and top to bottom (0 to 250), in coordinates of the frame's
// own size, so frames of any size show one picture over one field of view.
// Every code of a pixel's quad is the same (a grey scene).
void paint_pair_scene(SensorFrame& f);
// A textured scene a stereo match can lock onto: grey blocks of kPairBlock
// x kPairBlock pixels of the frame (quads alike), each block's code 200 + a
// hash of its column and row % 500, the frame's pixel (x, y) showing the
// scene's (x + dx, y + dy). In pixels, not shares of the frame: the rear
// pair's vision pictures are windows of their frames at one scale.
inline constexpr int32_t kPairBlock = 8;
void paint_pair_texture(SensorFrame& f, int32_t dx, int32_t dy);

// Planck's spectral radiance at a wavelength (nm) and temperature, up to a
// constant factor.
double black_body(double nm, double kelvin);

}  // namespace sim
