// The link records as the host reads them: dictionaries, change masks and
// the identifier text.
#pragma once
#include "display/av/link/lyx_av_link_data.h"

class QumbDictionary;
class QumbStaticString;

QumbDictionary* LyxAVCopyTimingAttributesDictionary(const LyxAVVideoTimingData& timing, uint32_t axis);
QumbDictionary* LyxAVCopyVideoLinkDataDictionary(const LyxAVVideoLinkData& link);
QumbDictionary* LyxAVCopyAudioLinkDataDictionary(const LyxAVAudioLinkData& link);
QumbDictionary* LyxAVCopyLinkDictionary(const LyxAVLinkRecord& record);
QumbStaticString* LyxAVDSCEnabledKey();
// Bytes 8 to 23 of the record as "%08X-%04X-%04X-%04X-%04X%08X".
void LyxAVFormatUUID(char* text, const uint8_t* record);

uint64_t LyxAVTimingDiff(const LyxAVVideoTimingData& a, const LyxAVVideoTimingData& b);
uint64_t LyxAVColorDiff(const LyxAVVideoColorData& a, const LyxAVVideoColorData& b);
uint64_t LyxAVVideoLinkDataDiff(const LyxAVVideoLinkData& a, const LyxAVVideoLinkData& b);
uint32_t LyxAVAudioLinkDataDiff(const LyxAVAudioLinkData& a, const LyxAVAudioLinkData& b);
