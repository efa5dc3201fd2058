// The later layouts' blocks of `Info`, each after its base's: the
// version's name, its build information, V4's correction factors and
// the override flags of V5 to V7.
#include "camera/calibration/nvm_layouts.h"

// Logs a module's calibration summary, oldest layout first: each Info runs its base's before its
// own block, so a V7 parser works up from V1 to V7. The later blocks share one heading, which
// shows four bytes of the build block, or the name alone when the pointer is null.
void CNVMParserV2::InfoTitle(const char* name, const uint8_t* build) const {
    CLogger::Print("\n");
    CLogger::Print("%s\n", name);
    if (!build) return;
    CLogger::Print("  Camera Project                          0x%02X\n", build[2]);
    CLogger::Print("  Camera Version                          0x%02X\n", build[3]);
    CLogger::Print("  Camera Build                            0x%02X\n", build[5]);
    CLogger::Print("  Camera Config                           0x%02X\n", build[6]);
}

void CNVMParserV2::Info() const {
    // The qualified call binds to the base's version; a plain Info() would call this function
    // again without end.
    CNVMParserV1::Info();
    // The pointer is tested before byte 0 is read. Later layouts pass the block whatever byte 0
    // holds, so one starting with 3 gives a bare name here and full lines from V3 up.
    InfoTitle("CNVMParserV2", pBuildInfoV2 && pBuildInfoV2[0] == 2 ? pBuildInfoV2 : nullptr);
    CLogger::Print("\n");
}

void CNVMParserV3::Info() const {
    CNVMParserV2::Info();
    InfoTitle("CNVMParserV3", pBuildInfoV2);
    CLogger::Print("\n");
}

void CNVMParserV4::Info() const {
    CNVMParserV3::Info();
    InfoTitle("CNVMParserV4", pBuildInfoV2);
    CLogger::Print("    A R/G correctionFactor        %f\n", static_cast<double>(correctionFactor[0]));
    CLogger::Print("    A B/G correctionFactor        %f\n", static_cast<double>(correctionFactor[1]));
    CLogger::Print("  D50 R/G correctionFactor        %f\n", static_cast<double>(correctionFactor[2]));
    CLogger::Print("  D50 B/G correctionFactor        %f\n", static_cast<double>(correctionFactor[3]));
    CLogger::Print("\n");
}

void CNVMParserV5::Info() const {
    CNVMParserV4::Info();
    InfoTitle("CNVMParserV5", pBuildInfoV2);
    CLogger::Print("    Override Color Cal                    %d\n", overrideColorCalV5);
    CLogger::Print("\n");
}

void CNVMParserV6::Info() const {
    CNVMParserV5::Info();
    InfoTitle("CNVMParserV6", pBuildInfoV2);
    CLogger::Print("    Override Color Cal                      %d\n", overrideColorCalV6);
    CLogger::Print("\n");
}

void CNVMParserV7::Info() const {
    CNVMParserV6::Info();
    InfoTitle("CNVMParserV7", pBuildInfoV2);
    // A V7 parser prints this label three times, once per layout's own flag, so only the heading
    // above tells them apart.
    CLogger::Print("    Override Color Cal                      %d\n", overrideColorCalV7);
    CLogger::Print("\n");
}
