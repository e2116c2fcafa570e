// The spectrum transform of a real block against kissfft's real transform and FFTW's real-to-
// complex transform (planned with FFTW_MEASURE), on the same block at 1024, 2048 and 4096 points.
// All three compute the spectrum of a real block; ours also writes the mirrored upper half that
// the other two leave out, so the comparison leans against us.
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "effects/spectrum/FFT.h"
#include "effects/spectrum/SpectrumAnalyzer.h"

namespace {

std::vector<float> TestBlock(size_t n) {
    std::vector<float> block(n);
    for (size_t i = 0; i < n; ++i)
        block[i] = static_cast<float>(0.4 * std::sin(0.031 * static_cast<double>(i)) + 0.2 * std::sin(0.57 * static_cast<double>(i)));
    return block;
}

}  // namespace

ZORV_BENCH(spectrum_fft) {
    for (const int n : {1024, 2048, 4096}) {
        const std::vector<float> block = TestBlock(static_cast<size_t>(n));
        std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        const double ours = bench::TimePerCall([&] { effects::FFT::Compute(n, block, {}, re, im, false); }, 0.1, 5);

        kiss_fftr_cfg kiss = kiss_fftr_alloc(n, 0, nullptr, nullptr);
        if (!kiss) throw std::runtime_error("kiss_fftr_alloc failed");
        std::vector<kiss_fft_cpx> kissOut(static_cast<size_t>(n / 2 + 1));
        const double kissTime = bench::TimePerCall([&] { kiss_fftr(kiss, block.data(), kissOut.data()); }, 0.1, 5);
        kiss_fftr_free(kiss);

        float* fftwIn = fftwf_alloc_real(static_cast<size_t>(n));
        fftwf_complex* fftwOut = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, fftwIn, fftwOut, FFTW_MEASURE);
        std::copy(block.begin(), block.end(), fftwIn);
        const double fftwTime = bench::TimePerCall([&] { fftwf_execute(plan); }, 0.1, 5);
        fftwf_destroy_plan(plan);
        fftwf_free(fftwIn);
        fftwf_free(fftwOut);

        const std::string size = std::to_string(n) + "-point real block";
        bench::Report("FFT " + size, ours * 1e6, "kissfft kiss_fftr, same block", kissTime * 1e6, "us", bench::Kind::Cost);
        bench::Report("FFT " + size, ours * 1e6, "FFTW r2c, FFTW_MEASURE, same block", fftwTime * 1e6, "us", bench::Kind::Cost);
    }
}

// One analyser block of levels (the transform plus a level per bin) against the bare transform.
ZORV_BENCH(spectrum_levels) {
    constexpr int n = 2048;
    const std::vector<float> block = TestBlock(n);
    effects::SpectrumAnalyzer analyzer(44100, n, 0, 0);
    std::vector<float> re(n), im(n);
    const double levels = bench::TimePerCall([&] { analyzer.ComputeFFT(block, n); }, 0.1, 5);
    const double bare = bench::TimePerCall([&] { effects::FFT::Compute(n, block, {}, re, im, false); }, 0.1, 5);
    bench::Report("Spectrum levels of a 2048-sample block", levels * 1e6, "the bare FFT of the same block", bare * 1e6, "us",
                  bench::Kind::Cost);
}
