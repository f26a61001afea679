#include "dsp/mix/BandEqualiser.h"

#include <algorithm>
#include <cmath>

// The FIR modes' kernels: how a kernel is cut into partitions, and its design from the bands'
// exact analog responses (run by the worker, or offline in place).

namespace torvelin::mix
{

namespace
{
    using Complex = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;

    // 2x2 complex matrix over (left, right): out = m * in.
    struct Matrix
    {
        Complex ll { 1.0, 0.0 }, lr { 0.0, 0.0 }, rl { 0.0, 0.0 }, rr { 1.0, 0.0 };
    };

    inline Matrix operator* (const Matrix& a, const Matrix& b) noexcept
    {
        Matrix m;
        m.ll = a.ll * b.ll + a.lr * b.rl;
        m.lr = a.ll * b.lr + a.lr * b.rr;
        m.rl = a.rl * b.ll + a.rr * b.rl;
        m.rr = a.rl * b.lr + a.rr * b.rr;
        return m;
    }

    Matrix bandMatrix (int32_t stereo, Complex h) noexcept
    {
        Matrix m;
        switch ((StereoMode) stereo)
        {
            case StereoMode::left:  m.ll = h; break;
            case StereoMode::right: m.rr = h; break;
            case StereoMode::mid:
                m.ll = m.rr = 0.5 * (h + 1.0);
                m.lr = m.rl = 0.5 * (h - 1.0);
                break;
            case StereoMode::side:
                m.ll = m.rr = 0.5 * (1.0 + h);
                m.lr = m.rl = 0.5 * (1.0 - h);
                break;
            case StereoMode::stereo:
            default:
                m.ll = m.rr = h;
                break;
        }
        return m;
    }

    // Modified Bessel function of the first kind, order 0.
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        const double half = x * 0.5;
        for (int k = 1; k < 64; ++k)
        {
            term *= (half / k) * (half / k);
            sum += term;
            if (term < 1.0e-14 * sum)
                break;
        }
        return sum;
    }

    inline int orderOf (int powerOfTwo) noexcept
    {
        int order = 0;
        while ((1 << order) < powerOfTwo)
            ++order;
        return order;
    }
}

//==================================================================================================
FirLayout FirLayout::forLength (int length) noexcept
{
    FirLayout layout;
    if (length <= uniformLength)
    {
        layout.headPartitions = (length + headPartition - 1) / headPartition;
        return layout;
    }
    layout.headPartitions = (std::min (length, stageStart[0]) + headPartition - 1) / headPartition;
    for (int s = 0; s < numStages; ++s)
    {
        const int end = s + 1 < numStages ? std::min (length, stageStart[(size_t) s + 1]) : length;
        const int p = stagePartition[(size_t) s];
        layout.stagePartitions[(size_t) s] = end > stageStart[(size_t) s] ? (end - stageStart[(size_t) s] + p - 1) / p : 0;
    }
    return layout;
}

namespace
{
    // Where stage `stage`'s partitions begin when a partition of P samples takes `per (P)` units.
    template <typename PerPartition>
    size_t offsetOfStage (const FirLayout& layout, int stage, PerPartition per) noexcept
    {
        size_t offset = (size_t) layout.headPartitions * per (FirLayout::headPartition);
        for (int s = 0; s < stage; ++s)
            offset += (size_t) layout.stagePartitions[(size_t) s] * per (FirLayout::stagePartition[(size_t) s]);
        return offset;
    }
}

size_t FirLayout::stageOffset (int stage) const noexcept
{
    return offsetOfStage (*this, stage, [] (int partition) { return (size_t) (partition + 1); });
}

size_t FirLayout::splitStageOffset (int stage) const noexcept
{
    return offsetOfStage (*this, stage, [] (int partition) { return (size_t) (2 * firBinPitch (partition + 1)); });
}

size_t FirLayout::kernelBins() const noexcept
{
    return stageOffset (numStages);
}

//==================================================================================================
std::unique_ptr<FirKernelSet> designFirKernels (const EqSettings& s, double sampleRate, int partitionSize)
{
    const bool linear = s.phaseMode == (int32_t) PhaseMode::linearPhase;
    const int n = BandEq::firLength (s.phaseMode, s.linearResolution, sampleRate);
    const int delay = linear ? n / 2 : std::max (32, (int) std::lround (64.0 * sampleRate / 48000.0));

    auto set = std::make_unique<FirKernelSet>();
    set->latency = BandEq::latencyFor (s.phaseMode, s.linearResolution, sampleRate);
    jassert (partitionSize == FirLayout::headPartition);
    set->partitionCount = (n + partitionSize - 1) / partitionSize;

    // The bands that shape the kernel. An all-pass only moves the phase, which linear phase drops.
    struct Collected
    {
        SectionList sections;
        int32_t stereo;
    };
    std::vector<Collected> collected;
    const double scale = s.gainScale / 100.0;
    for (const auto& band : s.bands)
    {
        if (! band.on || (linear && band.type == (int32_t) BandType::allPass))
            continue;
        const double gain = isGainType (band.type) ? band.gainDb * scale : 0.0;
        collected.push_back ({ planBandSections (band, s.model, sampleRate, band.freqHz, band.q, gain), band.stereo });
        if (band.stereo == (int32_t) StereoMode::mid || band.stereo == (int32_t) StereoMode::side)
            set->midSide = true;
    }

    // The channel matrix on the frequency grid, delayed by the kernel delay.
    const int numBinsN = n / 2 + 1;
    std::vector<Matrix> grid ((size_t) numBinsN);
    for (int i = 0; i < numBinsN; ++i)
    {
        const double w = i == 0 ? 1.0e-9 : 2.0 * pi * i / n;
        Matrix m;
        for (const auto& c : collected)
        {
            Complex h = listResponse (c.sections, w);
            if (linear)
                h = std::abs (h);
            m = bandMatrix (c.stereo, h) * m;
        }
        const Complex shift = std::polar (1.0, -w * delay);
        m.ll *= shift;
        m.lr *= shift;
        m.rl *= shift;
        m.rr *= shift;
        grid[(size_t) i] = m;
    }

    // Window: Kaiser for the centred linear-phase kernel; otherwise fades at both ends so the
    // wrapped tail of the analog response cannot ring ahead of the impulse.
    std::vector<double> window ((size_t) n, 1.0);
    if (linear)
    {
        const double norm = besselI0 (5.0);
        for (int i = 0; i < n; ++i)
        {
            const double m = 2.0 * i / (n - 1) - 1.0;
            window[(size_t) i] = besselI0 (5.0 * std::sqrt (std::max (0.0, 1.0 - m * m))) / norm;
        }
    }
    else
    {
        for (int i = 0; i < delay && i < n; ++i)
            window[(size_t) i] = 0.5 - 0.5 * std::cos (i * pi / delay);
        const int fadeStart = 3 * n / 4;
        for (int i = fadeStart; i < n; ++i)
            window[(size_t) i] = 0.5 + 0.5 * std::cos ((i - fadeStart) * pi / (n - fadeStart));
    }

    juce::dsp::FFT longFft (orderOf (n));
    std::vector<float> taps ((size_t) n * 2);
    set->layout = FirLayout::forLength (n);
    const auto& layout = set->layout;

    // Each partition zero-padded to twice its size and transformed: the head's at 256 taps, then
    // each stage's, one after the other.
    juce::dsp::FFT headFft (orderOf (2 * partitionSize));
    std::vector<float> block ((size_t) FirLayout::stagePartition.back() * 4);
    // Written interleaved to `to` and as one split block of size + 1 bins (the real parts, then
    // the imaginary parts, each padded to firBinPitch (size + 1) floats) to `split`.
    // Returns the energy of the partition's taps.
    auto cut = [&] (juce::dsp::FFT& partitionFft, int start, int size, std::complex<float>* to, float* split)
    {
        std::fill (block.begin(), block.begin() + 4 * size, 0.0f);
        double energy = 0.0;
        for (int j = 0; j < size; ++j)
        {
            const int t = start + j;
            if (t < n)
            {
                block[(size_t) j] = (float) (taps[(size_t) t] * window[(size_t) t]);
                energy += (double) block[(size_t) j] * (double) block[(size_t) j];
            }
        }
        partitionFft.performRealOnlyForwardTransform (block.data(), true);
        const int pitch = firBinPitch (size + 1);
        for (int b = 0; b <= size; ++b)
        {
            to[b] = { block[(size_t) (2 * b)], block[(size_t) (2 * b + 1)] };
            split[b] = block[(size_t) (2 * b)];
            split[pitch + b] = block[(size_t) (2 * b + 1)];
        }
        return energy;
    };

    // Every partition's energy, kernel after kernel, in time order: the head's, then each stage's.
    const int numPartitions = layout.headPartitions + layout.stagePartitions[0] + layout.stagePartitions[1];
    static_assert (FirLayout::numStages == 2);
    std::array<std::vector<double>, 4> energies;

    const int kernels = set->midSide ? 4 : 2;
    for (int k = 0; k < kernels; ++k)
    {
        auto& energy = energies[(size_t) k];
        energy.reserve ((size_t) numPartitions);
        std::fill (taps.begin(), taps.end(), 0.0f);
        for (int i = 0; i < numBinsN; ++i)
        {
            const auto& m = grid[(size_t) i];
            const Complex h = k == 0 ? m.ll : k == 1 ? m.rr : k == 2 ? m.lr : m.rl;
            taps[(size_t) (2 * i)] = (float) h.real();
            taps[(size_t) (2 * i + 1)] = (i == 0 || i == n / 2) ? 0.0f : (float) h.imag();
        }
        longFft.performRealOnlyInverseTransform (taps.data());

        auto& spectrum = set->spectra[(size_t) k];
        auto& split = set->splitSpectra[(size_t) k];
        spectrum.assign (layout.kernelBins(), {});
        split.assign (layout.splitStageOffset (FirLayout::numStages), 0.0f);
        for (int p = 0; p < layout.headPartitions; ++p)
        {
            const auto at = (size_t) p * (size_t) (partitionSize + 1);
            const auto splitAt = (size_t) p * (size_t) (2 * firBinPitch (partitionSize + 1));
            energy.push_back (cut (headFft, p * partitionSize, partitionSize, spectrum.data() + at, split.data() + splitAt));
        }
        for (int stage = 0; stage < FirLayout::numStages; ++stage)
        {
            const auto index = (size_t) stage;
            const int size = FirLayout::stagePartition[index];
            if (layout.stagePartitions[index] == 0)
                continue;
            juce::dsp::FFT stageFft (orderOf (2 * size));
            for (int p = 0; p < layout.stagePartitions[index]; ++p)
            {
                const auto at = layout.stageOffset (stage) + (size_t) p * (size_t) (size + 1);
                const auto splitAt = layout.splitStageOffset (stage) + (size_t) p * (size_t) (2 * firBinPitch (size + 1));
                energy.push_back (cut (stageFft, FirLayout::stageStart[index] + p * size, size, spectrum.data() + at, split.data() + splitAt));
            }
        }
    }

    // The partitions each kernel's products leave out: as many at its start, and then at its end,
    // as hold together at most a 1e-12 share (-120 dB) of the energy of the set's louder direct
    // kernel, half of it at each end. A linear-phase kernel's energy gathers at its centre, so a
    // long kernel of gentle bands has whole partitions at both ends that are nearly silent; what
    // leaving them out changes stays far below the output (the rounding of the taps alone is about
    // this small).
    double reference = 0.0;
    for (int k = 0; k < 2; ++k)
    {
        double total = 0.0;
        for (double e : energies[(size_t) k])
            total += e;
        reference = std::max (reference, total);
    }
    const double budget = 0.5e-12 * reference;
    for (int k = 0; k < kernels; ++k)
    {
        const auto& energy = energies[(size_t) k];
        int first = 0, end = numPartitions;
        for (double dropped = energy.empty() ? 0.0 : energy[0]; first < end && dropped <= budget;)
            dropped += ++first < end ? energy[(size_t) first] : 0.0;
        for (double dropped = end > first ? energy[(size_t) end - 1] : 0.0; end > first && dropped <= budget;)
            dropped += --end > first ? energy[(size_t) end - 1] : 0.0;

        // In each part's own partition numbers.
        int partStart = 0;
        for (int part = 0; part <= FirLayout::numStages; ++part)
        {
            const int count = part == 0 ? (int) layout.headPartitions : (int) layout.stagePartitions[(size_t) part - 1];
            auto& used = set->used[(size_t) k][(size_t) part];
            used.first = std::clamp (first - partStart, 0, count);
            used.end = std::clamp (end - partStart, used.first, count);
            partStart += count;
        }
    }

    return set;
}

} // namespace torvelin::mix
