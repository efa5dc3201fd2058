// What the build fixes about the image, as constant strings: the build
// tools, the application and its mode, when it was built, the release and
// device names, and the repository list (no revisions in these builds, so
// no repository entry is complete).
#pragma once

const char* GetToolchainName();
const char* GetToolchainVersion();
const char* GetToolchainType();
const char* GetDisclaimer();
const char* GetApplication();
const char* GetCompileMode();
const char* GetLinkDate();
const char* GetLinkTime();
const char* GetRelease();
const char* GetDeviceName();
// 0 and entry `i` of the name and revision lists when both are non-empty;
// -1 otherwise.
int GetRepositoryInfo(int i, const char** name, const char** revision);
