#pragma once

#include "engine/CaptureRing.h"

#include <vector>

namespace shardveil
{

// Replays a piece of the capture ring as a seam-crossfaded loop under a raised-cosine envelope.
class BeatRepeatVoice
{
public:
    std::vector<std::vector<float>> buffer;
    int numChannels = 0;
    int capacity = 0;
    int loopLen = 0;
    int duration = 0;
    int fade = 0;
    long long pos = 0;
    bool active = false;

    // Allocates; call from preparation only.
    void prepare(int channels, int capacitySamples);

    void arm(const CaptureRing& ring, long long endPos, int len, int dur, int fadeSamples) noexcept;

    float envelopeAt(int p) const noexcept;
};

} // namespace shardveil
