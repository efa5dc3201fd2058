// Printable names of the AV model's enumerations: shared constant strings,
// built once; a value without a name answers "Unknown".
#pragma once
#include <stdint.h>

class QumbStaticString;

QumbStaticString* LyxAVCommandString(uint32_t command);
QumbStaticString* LyxAVEventTypeString(uint32_t type);
QumbStaticString* LyxAVAudioFormatString(uint32_t format);
QumbStaticString* LyxAVLinkModeString(uint32_t mode);
QumbStaticString* LyxAVAxisString(uint32_t axis);
QumbStaticString* LyxAVPixelEncodingString(uint32_t encoding);
QumbStaticString* LyxAVDynamicRangeString(uint32_t range);
QumbStaticString* LyxAVColorimetryString(uint32_t colorimetry);
QumbStaticString* LyxAVTransferFunctionString(uint32_t eotf);
QumbStaticString* LyxAVLocationString(uint32_t location);
QumbStaticString* LyxAVLinkTypeString(uint32_t type);
QumbStaticString* LyxAVSourceLocationString(uint32_t source);
QumbStaticString* LyxAVInfoFrameTypeString(uint32_t type);
QumbStaticString* LyxAVTimingStandardString(uint32_t standard);
// Values without a name are "Other" here.
QumbStaticString* LyxAVTransportString(uint32_t transport);
QumbStaticString* LyxAVScanInformationString(uint32_t scan);
