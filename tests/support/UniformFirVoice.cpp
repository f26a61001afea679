// The reference equaliser (see UniformFirBandEq.h), what follows the bands: the EQ model's colour,
// the solo and stereo voicing and the output stage; the code as it stood, in its own namespace.

#include "support/UniformFirBandEqCommon.h"

namespace torvelin::mix::uniform
{

float BandEq::colour (float x, int channel) noexcept
{
    auto& c = colourState[(size_t) channel];
    switch ((EqModel) current.model)
    {
        case EqModel::tube:
        {
            // Asymmetric curve with unit slope at 0, then a DC blocker for the offset it makes.
            static const double bias = std::tanh (0.261);
            const double shaped = (std::tanh (1.45 * (x + 0.18)) - bias) / ((1.0 - bias * bias) * 1.45);
            const double y = x + 0.18 * (shaped - x);
            const double out = y - c.tubePrevShaped + 0.9995 * c.tubePrevOut;
            c.tubePrevShaped = y;
            c.tubePrevOut = out;
            return (float) out;
        }
        case EqModel::console:
        {
            // Saturates the low band only.
            const double low = runBiquad (consoleLowPass, c.console.data(), x);
            const double y = x + 0.44 * (std::tanh (1.8 * low) / 1.8 - low);
            return (float) (y + 0.05 * (std::tanh (y) - y));
        }
        case EqModel::punch:
        {
            const float m = std::abs (x);
            if (m > 0.6f)
                return std::copysign (0.6f + 0.4f * std::tanh ((m - 0.6f) / 0.4f), x);
            return x;
        }
        case EqModel::off:
        case EqModel::clean:
        default:
            return x;
    }
}

void BandEq::voiceSample (float dryL, float dryR, float bandL, float bandR, bool stereo, float& left, float& right) noexcept
{
    if (soloActive)
    {
        left = (float) runBiquad (solo, soloState[0].data(), dryL);
        right = (float) runBiquad (solo, soloState[1].data(), dryR);
    }
    else
    {
        left = colour (bandL, 0);
        right = stereo ? colour (bandR, 1) : left;
    }
}

bool BandEq::outputStage (float& left, float& right) noexcept
{
    const float g = outputGain.getNextValue();
    left *= g;
    right *= g;

    if (! (std::abs (left) < 10000.0f) || ! (std::abs (right) < 10000.0f))
    {
        // The FIR path's delay lines and latency rings carry the bad value too; kept, they would
        // silence the output for the whole filter length.
        clearFilterStates();
        clearConvolution();
        clearRings();
        left = right = 0.0f;
        return false;
    }

    left = std::clamp (left, -64.0f, 64.0f);
    right = std::clamp (right, -64.0f, 64.0f);
    return true;
}

} // namespace torvelin::mix::uniform
