#pragma once

#include <cstddef>
#include <vector>

namespace shardveil
{

// Records every processed block, addressed by an absolute sample position that only grows.
class CaptureRing
{
public:
    std::vector<std::vector<float>> buffer;
    int numChannels = 0;
    int length = 0;
    long long writePos = 0;

    // Allocates; call from preparation only.
    void prepare(int channels, int samples);

    void writeBlock(const float* const* in, int numIn, int n) noexcept;

    // 0 for positions never written, already overwritten, or channels the ring lacks.
    float read(int ch, long long p) const noexcept
    {
        if (p < 0 || p >= writePos || p < writePos - length || ch >= numChannels)
            return 0.0f;
        return buffer[static_cast<std::size_t>(ch)][static_cast<std::size_t>(p % length)];
    }

    // Copies n samples of channel ch ending just before endPos into dest, by the read rule.
    void copyEndingAt(int ch, long long endPos, int n, float* dest) const noexcept;
};

} // namespace shardveil
