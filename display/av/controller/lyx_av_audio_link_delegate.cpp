#include "display/av/controller/lyx_av_audio_link_delegate.h"

QUMB_DEFINE_CLASS(LyxAVAudioLinkDelegate, QumbService)

bool LyxAVAudioLinkDelegate::init(QumbDictionary* properties) {
    if (!QumbService::init(properties)) return false;
    log_.load("VidraController");
    return true;
}
