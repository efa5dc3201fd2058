/*
 * Converts raw calibration records into the set of cameras held by an RUCamCalibFull.
 * ConvertPCECalib2RUCamCalib assigns the camera roles by the stage's group, while
 * ConvertP812Calib2RUCamCalib reads another record form and expresses one camera in the frame of
 * the other. Both finish their checks before the first write, so a refused record returns -1 and
 * leaves the target unchanged. The target owns the radius tables of its five cameras, and the
 * converters refuse to run unless all of them are allocated.
 */
#include "camera/hardware/depth_engine/ru_records.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "framework/log/logger.h"

using namespace pcecal;

namespace {

// Copies the bytes because a field at a byte offset in the record need not be aligned for a
// double. They are taken in the host's byte order.
double readDouble(const uint8_t* p) {
    double v;
    memcpy(&v, p, sizeof(v));
    return v;
}

uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

bool isFinite(double v) { return isfinite(v); }

void setIdentityPose(CamParams& c) {
    for (double& t : c.translation) t = 0;
    for (unsigned i = 0; i < 9; ++i) c.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
}

// A model's tables as a reset leaves them: zeros, the last entry of each
// 1.0. They map every radius to itself, so they are read as no distortion.
bool resetTables(const uint8_t* r) {
    for (uint32_t table : {kUndistorted, kDistorted}) {
        for (uint32_t i = 0; i + 1 < kLutEntries; ++i)
            if (readDouble(r + table + 8 * i) != 0) return false;
        if (readDouble(r + table + 8 * (kLutEntries - 1)) != 1.0) return false;
    }
    return true;
}

// Whether an intrinsics record yields finite geometry: a focal length and
// pitch that are finite and not zero, a size, and (when its tables are
// used) strictly ascending finite radii, since interpolation divides by
// their steps, or the reset tables.
bool intrinsicsUsable(const uint8_t* r, bool tables) {
    const double f = readDouble(r + kFocal), p = readDouble(r + kPitch);
    if (!isFinite(f) || !isFinite(p) || f == 0 || p == 0) return false;
    if (!isFinite(readDouble(r + kCx)) || !isFinite(readDouble(r + kCy))) return false;
    if (readU16(r + kWidth) == 0 || readU16(r + kHeight) == 0) return false;
    // Distorted entry 255 is checked even when the tables are not used, because copyIntrinsics
    // takes it as maxRadius in either case.
    if (!tables || resetTables(r)) return isFinite(readDouble(r + kDistorted + 8 * 255));
    for (uint32_t table : {kUndistorted, kDistorted}) {
        double last = -INFINITY;
        for (uint32_t i = 0; i < kLutEntries; ++i) {
            const double v = readDouble(r + table + 8 * i);
            // Written as !(v > last) so that an equal radius is refused too: 0.1, 0.2, 0.2 fails
            // at the third entry. Starting from minus infinity lets any finite first value pass.
            if (!isFinite(v) || !(v > last)) return false;
            last = v;
        }
    }
    return true;
}

bool allFinite(const uint8_t* p, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (!isFinite(readDouble(p + 8 * i))) return false;
    return true;
}

void copyIntrinsics(const uint8_t* r, CamParams& c, bool identity) {
    c.pixelPitch = readDouble(r + kPitch);
    c.focalLength = readDouble(r + kFocal);
    c.principalX = readDouble(r + kCx);
    c.principalY = readDouble(r + kCy);
    c.sourceWidth = readU16(r + kWidth);
    c.sourceHeight = readU16(r + kHeight);
    // Reset tables have steps of zero, which interpolation cannot divide by, so they are replaced
    // by the identity table just as when the caller asks for it.
    if (identity || resetTables(r)) {
        SetIdentityLut(c);
    } else {
        c.lutCount = kLutEntries;
        memcpy(c.undistortedRadius, r + kUndistorted, kLutEntries * sizeof(double));
        memcpy(c.distortedRadius, r + kDistorted, kLutEntries * sizeof(double));
    }
    c.maxRadius = readDouble(r + kDistorted + 8 * 255);
}

// A pose takes 96 bytes: nine doubles of rotation, then three of translation from byte 72.
void copyPose(const uint8_t* pose, CamParams& c) {
    for (unsigned i = 0; i < 9; ++i) c.rotation[i] = readDouble(pose + 8 * i);
    for (unsigned i = 0; i < 3; ++i) c.translation[i] = readDouble(pose + 72 + 8 * i);
}

// Leaves the target's pose, radius tables and lutCount alone, so the caller has to set them.
// procWidth and procHeight come along here, while copyIntrinsics does not set them.
void copyIntrinsicsOf(const CamParams& from, CamParams& to) {
    to.focalLength = from.focalLength;
    to.principalX = from.principalX;
    to.principalY = from.principalY;
    to.pixelPitch = from.pixelPitch;
    to.maxRadius = from.maxRadius;
    to.sourceWidth = from.sourceWidth;
    to.sourceHeight = from.sourceHeight;
    to.procWidth = from.procWidth;
    to.procHeight = from.procHeight;
}

}  // namespace

// Checks nothing: the caller must make sure that the record is complete and that the camera's
// tables are allocated.
void CopyPceCalibIntrinsicsToCamParams(const uint8_t* intrinsics, CamParams& cam, bool identity) {
    copyIntrinsics(intrinsics, cam, identity);
}

void CopyPceCalibExtrinsicsToCamParams(const uint8_t* extrinsics, CamParams& cam) { copyPose(extrinsics, cam); }

void CopyP812IntrinsicsToCamCalib(const uint8_t* r, CamParams& cam) {
    cam.focalLength = readDouble(r + p812cal::kFocal);
    cam.principalX = readDouble(r + p812cal::kCx);
    cam.principalY = readDouble(r + p812cal::kCy);
    cam.sourceWidth = readU16(r + p812cal::kWidth);
    cam.sourceHeight = readU16(r + p812cal::kHeight);
    // With a pitch of 1 the focal length stays in the record's own unit. No radius tables are read
    // from this record form, so the identity table is used.
    cam.pixelPitch = 1;
    SetIdentityLut(cam);
    cam.maxRadius = 1;
}

void CopyP812ExtrinsicsToCamCalib(const uint8_t* r, CamParams& cam) {
    double t[3];
    for (unsigned i = 0; i < 9; ++i) cam.rotation[i] = readDouble(r + 8 * i);
    for (unsigned i = 0; i < 3; ++i) t[i] = readDouble(r + 72 + 8 * i);
    // Stores -R * t instead of t. With the identity rotation, (50, 0, 0) becomes (-50, 0, 0). The
    // rotation has to be loaded first because this product uses it.
    for (unsigned i = 0; i < 3; ++i)
        cam.translation[i] =
            -(cam.rotation[3 * i] * t[0] + cam.rotation[3 * i + 1] * t[1] + cam.rotation[3 * i + 2] * t[2]);
}

RUCamCalibBasic::RUCamCalibBasic() : cam{} {
    for (CamParams& c : cam) AllocCamParams(c);
}

RUCamCalibBasic::~RUCamCalibBasic() {
    FreeCamParams(cam[2]);
    FreeCamParams(cam[1]);
    FreeCamParams(cam[0]);
}

RUCamCalibFull::RUCamCalibFull() : projector{}, cam4{}, planeDistance(0), planeNormal{}, padLeft(0), padRight(0) {
    AllocCamParams(projector);
    AllocCamParams(cam4);
}

// Frees only the two cameras this class adds; the base destructor runs afterwards and frees cam[0]
// to cam[2].
RUCamCalibFull::~RUCamCalibFull() {
    FreeCamParams(projector);
    FreeCamParams(cam4);
}

bool RUCamCalibFull::Allocated() const {
    for (const CamParams* c : {&cam[0], &cam[1], &cam[2], &projector, &cam4})
        if (!c->undistortedRadius || !c->distortedRadius) return false;
    return true;
}

// Decides which cameras of the record a stage uses. Stages 18, 22 and 27 and those above 30 end as
// None, which ConvertPCECalib2RUCamCalib refuses.
eCalibGroup CalibGroupOf(RUStage stage) {
    if (stage <= 6 || stage == 9 || stage == 10 || (stage >= 14 && stage <= 17)) return eCalibGroup::StructuredLight;
    if (stage == 7 || stage == 8) return eCalibGroup::Registration;
    if ((stage >= 11 && stage <= 13) || (stage >= 19 && stage <= 21) || (stage >= 23 && stage <= 26) ||
        (stage >= 28 && stage <= 30))
        return eCalibGroup::Stereo;
    return eCalibGroup::None;
}

int ConvertPCECalib2RUCamCalib(const uint8_t* record, size_t bytes, RUStage stage, const RUUserParams& user,
                               RUCamCalibFull& full) {
    // The readers do no bounds check of their own, so the length has to be tested before any field
    // is read.
    if (!record || bytes < kRecordBytes) {
        RUZ_ERR(__FILE__, "depth calibration of %zu bytes, %u needed\n", bytes, kRecordBytes);
        return -1;
    }
    const eCalibGroup group = CalibGroupOf(stage);
    if (group == eCalibGroup::None || !full.Allocated()) return -1;
    const uint8_t* pattern = record + kPatternCamera;
    const uint8_t* a = record + kCameraA;
    const uint8_t* b = record + kCameraB;
    // Ignoring distortion applies to camera A alone; camera B and the pattern camera keep their
    // tables.
    const bool aIdentity = user.ignoreDistortion != 0;
    const bool usesA = group != eCalibGroup::StructuredLight;
    const bool usesPattern = group != eCalibGroup::Stereo;
    const double distance = readDouble(record + kPlane);
    // Cameras are checked only where the group uses them, so bad data for camera A does not stop a
    // structured-light stage. The plane distance must be finite for every group, but may be zero
    // for stereo.
    bool ok = intrinsicsUsable(b, true) && (!usesPattern || intrinsicsUsable(pattern, true)) &&
              (!usesA || (intrinsicsUsable(a, !aIdentity) && allFinite(record + kCameraAPose, 12))) &&
              isFinite(distance) && (!usesPattern || distance != 0) && allFinite(record + kPlane, 4) &&
              allFinite(record + kCam4Translation, 3) && allFinite(record + kProjectorRotation, 12);
    // The projector's x offset is the structured-light baseline that every
    // disparity divides by.
    if (usesPattern && readDouble(record + kProjectorTranslation) == 0) ok = false;
    if (!ok) {
        RUZ_ERR(__FILE__, "depth calibration refused: a camera gives no finite geometry\n");
        return -1;
    }
    // Camera B always gets the identity pose. Structured light makes it cameras 0 and 2, with the
    // pattern camera as 1. Registration differs only in camera 2, which is A with its pose. Stereo
    // has A as cameras 0 and 2 and B as camera 1.
    switch (group) {
        case eCalibGroup::StructuredLight:
        case eCalibGroup::Registration:
            copyIntrinsics(b, full.cam[0], false);
            setIdentityPose(full.cam[0]);
            copyIntrinsics(pattern, full.cam[1], false);
            setIdentityPose(full.cam[1]);
            if (group == eCalibGroup::StructuredLight) {
                copyIntrinsics(b, full.cam[2], false);
                setIdentityPose(full.cam[2]);
            } else {
                copyIntrinsics(a, full.cam[2], aIdentity);
                copyPose(record + kCameraAPose, full.cam[2]);
            }
            break;
        default:
            copyIntrinsics(a, full.cam[0], aIdentity);
            copyPose(record + kCameraAPose, full.cam[0]);
            copyIntrinsics(b, full.cam[1], false);
            setIdentityPose(full.cam[1]);
            CopyCamParams(full.cam[0], full.cam[2], false);
            break;
    }
    full.planeDistance = distance;
    for (unsigned i = 0; i < 3; ++i) full.planeNormal[i] = readDouble(record + kPlane + 8 + 8 * i);
    full.padLeft = static_cast<uint8_t>(readU16(record + kPadLeft));
    full.padRight = static_cast<uint8_t>(readU16(record + kPadRight));
    // The projector: its pose, camera 1's intrinsics, the identity table.
    for (unsigned i = 0; i < 9; ++i) full.projector.rotation[i] = readDouble(record + kProjectorRotation + 8 * i);
    for (unsigned i = 0; i < 3; ++i) full.projector.translation[i] = readDouble(record + kProjectorTranslation + 8 * i);
    // Has to follow the switch, which fills camera 1.
    copyIntrinsicsOf(full.cam[1], full.projector);
    SetIdentityLut(full.projector);
    for (unsigned i = 0; i < 3; ++i) full.cam4.translation[i] = readDouble(record + kCam4Translation + 8 * i);
    for (unsigned i = 0; i < 9; ++i) full.cam4.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
    copyIntrinsicsOf(full.cam[1], full.cam4);
    full.cam4.lutCount = kLutEntries;
    for (uint32_t i = 0; i < kLutEntries; ++i) {
        full.cam4.undistortedRadius[i] = full.cam4.distortedRadius[i] = (i == 1 || i == 255) ? 1.0 : 0.0;
    }
    return 0;
}

int ConvertP812Calib2RUCamCalib(const uint8_t* record, size_t bytes, RUStage, const RUUserParams& user,
                                RUCamCalibFull& full) {
    if (!record || bytes < p812cal::kRecordBytes || !full.Allocated()) return -1;
    // With picRefSelect 0, camera 0 comes from record 1, camera 1 from record 0 and camera 2 from
    // intr[2]. Any other value gives records 0 and 1 and intr[3].
    const unsigned s = user.picRefSelect == 0 ? 1 : 0;
    const uint8_t* intr[4] = {
        record + p812cal::kIntrinsics0, record + p812cal::kIntrinsics0 + p812cal::kIntrinsicsBytes,
        record + p812cal::kIntrinsics2, record + p812cal::kIntrinsics2 + p812cal::kIntrinsicsBytes};
    const uint8_t* extr[2] = {record + p812cal::kExtrinsics0,
                              record + p812cal::kExtrinsics0 + p812cal::kExtrinsicsBytes};
    // Checks just the three intrinsics records that are copied below; the fourth, intr[2 + s], is
    // not read.
    for (const uint8_t* r : {intr[s], intr[1 - s], intr[2 + (1 - s)]}) {
        const double f = readDouble(r + p812cal::kFocal), cx = readDouble(r + p812cal::kCx),
                     cy = readDouble(r + p812cal::kCy);
        if (!(f != 0 && isfinite(f) && isfinite(cx) && isfinite(cy)) || readU16(r + p812cal::kWidth) == 0 ||
            readU16(r + p812cal::kHeight) == 0)
            return -1;
    }
    for (const uint8_t* r : extr)
        for (unsigned i = 0; i < 12; ++i)
            if (!isfinite(readDouble(r + 8 * i))) return -1;
    // A zero output size would make sx or sy zero, and the pitch at the end divides by their
    // product.
    if (user.outputWidth == 0 || user.outputHeight == 0) return -1;
    CamParams& c0 = full.cam[0];
    CamParams& c1 = full.cam[1];
    CamParams& c2 = full.cam[2];
    CopyP812IntrinsicsToCamCalib(intr[s], c0);
    CopyP812ExtrinsicsToCamCalib(extr[s], c0);
    CopyP812IntrinsicsToCamCalib(intr[1 - s], c1);
    CopyP812ExtrinsicsToCamCalib(extr[1 - s], c1);
    // Camera 0 in camera 1's frame: t0 = R1ᵀ(t0 − t1), R0 = R1ᵀ·R0.
    double t[3], R[9];
    // The sums go to t and R because the old poses are still needed while they are formed. With
    // both rotations the identity, translations (50, 0, 0) and (10, 0, 0) give (40, 0, 0).
    for (unsigned i = 0; i < 3; ++i) {
        t[i] = 0;
        for (unsigned k = 0; k < 3; ++k) t[i] += c1.rotation[3 * k + i] * (c0.translation[k] - c1.translation[k]);
    }
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            R[3 * i + j] = 0;
            for (unsigned k = 0; k < 3; ++k) R[3 * i + j] += c1.rotation[3 * k + i] * c0.rotation[3 * k + j];
        }
    memcpy(c0.translation, t, sizeof(t));
    memcpy(c0.rotation, R, sizeof(R));
    // Camera 1 becomes the origin only now, after its old pose has served in both products.
    for (unsigned i = 0; i < 9; ++i) c1.rotation[i] = i % 4 == 0 ? 1 : 0;
    for (double& v : c1.translation) v = 0;
    // Camera 2 has its own intrinsics but shares camera 0's pose, so it is filled after the change
    // of frame.
    CopyP812IntrinsicsToCamCalib(intr[2 + (1 - s)], c2);
    memcpy(c2.translation, c0.translation, sizeof(t));
    memcpy(c2.rotation, c0.rotation, sizeof(R));
    // The ratios need the size from the record, so they are taken before the output size replaces
    // it: 640 from a source width of 1280 gives 0.5.
    const double sx = static_cast<double>(user.outputWidth) / c2.sourceWidth;
    const double sy = static_cast<double>(user.outputHeight) / c2.sourceHeight;
    c2.sourceWidth = user.outputWidth;
    c2.sourceHeight = user.outputHeight;
    c2.pixelPitch = c2.pixelPitch * (sx + sy) / (sx * sy);
    return 0;
}
