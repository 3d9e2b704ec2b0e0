/*
 * Hands tests the processor's engine parts and state: the accessors that return non-const
 * references (ring, voices, crusher, ppq estimate, crossfade and level values, the three buffers)
 * let a test read or overwrite them between blocks, while the others return copies that can only
 * be read.
 */
#pragma once

#include "PluginProcessor.h"

// The tests' one door into the processor's private engine state.
struct ShardveilProcessorProbe
{
    // Held by reference, so the probe always sees the live processor and must not outlive it; in
    // the harness's Rig it is built from proc, which is declared just before it.
    ShardveilAudioProcessor& p;

    shardveil::CaptureRing& captureRing() { return p.captureRing; }
    shardveil::BeatRepeatVoice& repeatVoice() { return p.repeatVoice; }
    FreezeVoice& freezeVoice() { return p.freezeVoice; }
    Crusher& crusher() { return p.crusher; }
    double preparedSampleRate() const { return p.preparedSampleRate; }
    int preparedBlockSize() const { return p.preparedBlockSize; }
    int maxRepeatSamples() const { return p.maxRepeatSamples; }
    double& ppqEstimate() { return p.ppqEstimate; }
    float& repeatXfade() { return p.repeatXfade; }
    float repeatXfadeStep() const { return p.repeatXfadeStep; }
    bool freezeWasOn() const { return p.freezeWasOn; }
    float& freezeXfade() { return p.freezeXfade; }
    float freezeXfadeStep() const { return p.freezeXfadeStep; }
    int minFreezeLen() const { return p.minFreezeLen; }
    int maxFreezeLen() const { return p.maxFreezeLen; }
    int freezeFadeSamples() const { return p.freezeFadeSamples; }
    int freezeRampSamples() const { return p.freezeRampSamples; }
    float& mixLevel() { return p.mixLevel; }
    float mixStep() const { return p.mixStep; }
    float& outputGain() { return p.outputGain; }
    float outputGainStep() const { return p.outputGainStep; }
    std::vector<std::vector<float>>& dryBuffer() { return p.dryBuffer; }
    std::vector<std::vector<float>>& repeatBuffer() { return p.repeatBuffer; }
    std::vector<std::vector<float>>& freezeBuffer() { return p.freezeBuffer; }
};
