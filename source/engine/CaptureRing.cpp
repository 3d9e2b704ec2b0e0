/*
 * Writes each block into a fixed per-channel ring and reads it back by absolute position, where a
 * position maps to slot position % length and only the last length positions stay readable.
 */
#include "engine/CaptureRing.h"

#include <algorithm>

namespace shardveil
{

void CaptureRing::prepare(int channels, int samples)
{
    numChannels = channels;
    length = std::max(1, samples);
    buffer.assign(static_cast<std::size_t>(numChannels),
                  std::vector<float>(static_cast<std::size_t>(length), 0.0f));
    writePos = 0;
}

void CaptureRing::writeBlock(const float* const* in, int numIn, int n) noexcept
{
    if (n <= 0 || numChannels <= 0)
    {
        // writePos still advances, so absolute positions keep matching the stream even when
        // nothing is stored.
        writePos += std::max(0, n);
        return;
    }
    int done = 0;
    while (done < n)
    {
        // Contiguous stretch up to the wrap point.
        const auto idx = static_cast<int>(writePos % length);
        // Example: with length 8, writePos 14 and n 5, the first run writes 2 samples at slots 6
        // and 7, then a second run writes 3 from slot 0.
        const int run = std::min(n - done, length - idx);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* dest = buffer[static_cast<std::size_t>(ch)].data() + idx;
            // A ring channel beyond the input copies input channel 0, or gets zeros when there is
            // no input at all.
            if (ch < numIn)
                std::copy_n(in[ch] + done, run, dest);
            else if (numIn >= 1)
                std::copy_n(in[0] + done, run, dest);
            else
                std::fill_n(dest, run, 0.0f);
        }
        done += run;
        writePos += run;
    }
}

void CaptureRing::copyEndingAt(int ch, long long endPos, int n, float* dest) const noexcept
{
    const long long start = endPos - n;
    const long long lo = std::max({0LL, writePos - length});
    for (int j = 0; j < n;)
    {
        const long long p = start + j;
        if (ch >= numChannels || p < lo || p >= writePos)
        {
            dest[j++] = 0.0f;
            continue;
        }
        const auto idx = static_cast<int>(p % length);
        // Each run ends at endPos, writePos or the wrap, whichever comes first, so it never goes
        // past the requested samples.
        const long long validEnd = std::min(endPos, writePos);
        const int run =
            static_cast<int>(std::min<long long>({validEnd - p, static_cast<long long>(length - idx)}));
        std::copy_n(buffer[static_cast<std::size_t>(ch)].data() + idx, run, dest + j);
        j += run;
    }
}

} // namespace shardveil
