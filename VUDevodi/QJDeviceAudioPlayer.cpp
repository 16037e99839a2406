/*
 * Counts frames of 4 bytes: 3840 bytes add 960.
 */
#include "VUDevodi/QJDeviceAudioPlayer.h"

void QJDeviceAudioPlayer::play(const QByteArray& pcm)
{
    framesPlayed_ += pcm.size() / 4;
}
