/*
 * Loads a slice of the capture ring into the voice's per-channel loop buffer and shapes its
 * playback with raised-cosine fades at both ends.
 */
#include "engine/BeatRepeatVoice.h"

#include "engine/DspRules.h"

#include <algorithm>

namespace shardveil
{

void BeatRepeatVoice::prepare(int channels, int capacitySamples)
{
    numChannels = channels;
    capacity = std::max(1, capacitySamples);
    buffer.assign(static_cast<std::size_t>(numChannels),
                  std::vector<float>(static_cast<std::size_t>(capacity), 0.0f));
    loopLen = duration = fade = 0;
    pos = 0;
    active = false;
}

void BeatRepeatVoice::arm(const CaptureRing& ring, long long endPos, int len, int dur,
                          int fadeSamples) noexcept
{
    loopLen = std::min(capacity, len);
    if (loopLen < 1)
    {
        loopLen = duration = fade = 0;
        pos = 0;
        active = false;
        return;
    }
    duration = std::max(0, dur);
    // Capping fade at half the loop and half the duration keeps the fade-in and fade-out apart; a
    // fade of 200 with loopLen 300 becomes 150.
    fade = std::min({std::max(0, fadeSamples), loopLen / 2, duration / 2});
    for (int ch = 0; ch < numChannels; ++ch)
        ring.copyEndingAt(ch, endPos, loopLen, buffer[static_cast<std::size_t>(ch)].data());
    pos = 0;
    active = true;
}

float BeatRepeatVoice::envelopeAt(int p) const noexcept
{
    float env = 1.0f;
    if (fade > 0)
    {
        const auto fadeF = static_cast<float>(fade);
        if (p < fade)
            env = raisedCosine(static_cast<float>(p + 1) / fadeF * kPi);
        if (duration - 1 - p < fade)
            env = env * raisedCosine(static_cast<float>(duration - p) / fadeF * kPi);
    }
    return env;
}

} // namespace shardveil
