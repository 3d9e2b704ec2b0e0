// One full paint of the editor by JUCE's software renderer, at the smallest and the largest window size:
// what a host pays to redraw the whole window. Needs a display (run under xvfb-run).

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

void editorPaint(benchmark::State& state, int width, int height)
{
    ShardveilAudioProcessor processor;
    ShardveilAudioProcessorEditor editor(processor);
    editor.setSize(width, height);
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
}

} // namespace

BENCHMARK_CAPTURE(editorPaint, 680x460, 680, 460)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorPaint, 1020x690, 1020, 690)->Unit(benchmark::kMillisecond);
