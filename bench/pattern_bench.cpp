// The spiral's per-frame step: advance the spiral, lay out the 100 bullets (a double
// cosine and sine each) and hand each to the cell draw, here a stub (stub_gamelib.cpp), so
// only the program's own work is timed. What limits it: 200 libm calls a step.
//
// Two cases, because the step's cost does not depend on the phase but its inputs do: the
// first 351 steps, which move the spiral, and steps in the held state afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pattern/pattern.h"

extern std::uint64_t StubDrawSum;

namespace {

constexpr int MOVING_STEPS = 351; // steps until the spiral holds still

void BM_PatternStepMoving(benchmark::State &state) {
    int steps = 0;
    PatternReset();
    for (auto _ : state) {
        if (steps == MOVING_STEPS) {
            state.PauseTiming();
            PatternReset();
            steps = 0;
            state.ResumeTiming();
        }
        PatternStep();
        ++steps;
    }
    benchmark::DoNotOptimize(StubDrawSum);
}

void BM_PatternStepHeld(benchmark::State &state) {
    PatternReset();
    for (int i = 0; i < MOVING_STEPS; ++i) {
        PatternStep();
    }
    for (auto _ : state) {
        PatternStep();
    }
    benchmark::DoNotOptimize(StubDrawSum);
}

} // namespace

BENCHMARK(BM_PatternStepMoving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternStepHeld)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
