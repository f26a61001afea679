/*
 * Turns a band's settings into a short list of analog sections and evaluates sections, lists and
 * digital biquads as complex responses. Both planning routes run the same planSections template
 * and differ only in how decibels become a shape value: std::pow for the plain plan, std::exp for
 * corrections. CorrectionPlan sits on top of the second route and reuses its last sections while
 * the band's type, frequency, Q and rate hold still. Frequencies become radians per sample during
 * planning, so a list is valid only for the sample rate it was planned at.
 */
#include "dsp/mix/EqDesign.h"
#include "dsp/mix/EqDesignMaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The bands' analog prototypes (the sections each band type, slope and model make) and their
// exact responses. The digital designs are in EqMatchedDesign.cpp.

namespace torvelin::mix
{

using eqdetail::pi;
using eqdetail::sectionFraction;

namespace
{
    using Complex = std::complex<double>;

    inline double dbToShape (double db, double divisor) noexcept { return std::pow (10.0, db / divisor); }
    // The constant is ln 10, so this equals the function above up to rounding: 12 dB with divisor
    // 40 gives about 1.995 either way.
    inline double dbToShapeByExp (double db, double divisor) noexcept { return std::exp (db * (2.302585092994045684 / divisor)); }

    // No call in this file passes `gain`, so it stays 1 until the flat tilt writes its pivot
    // correction into the first section.
    AnalogSection section (int32_t kind, double w0, double q, double a = 1.0, double gain = 1.0) noexcept
    {
        AnalogSection s;
        s.kind = kind;
        s.w0 = w0;
        s.q = q;
        s.a = a;
        s.gain = gain;
        return s;
    }

    // Quality factors of the second-order pairs of an order-n Butterworth filter, lowest first. For
    // an even order the poles sit at (2j - 1) * pi / (2n) from the real axis; an odd order has its
    // real pole on the axis and the pairs at j * pi / n.
    double butterworthQ (int n, int j) noexcept
    {
        // Order 4 gives angles pi/8 and 3pi/8, so Q 0.541 and 1.307; order 3 has one pair at pi/3
        // with Q 1.
        const double angle = (n % 2 == 0) ? (2.0 * j - 1.0) * pi / (2.0 * n) : j * pi / n;
        return 1.0 / (2.0 * std::cos (angle));
    }

}

//==================================================================================================
bool EqSettings::sameDesign (const EqSettings& other) const noexcept
{
    // Written as a negated equality so that a NaN setting counts as a difference and forces a
    // redesign.
    if (! (model == other.model && autoGain == other.autoGain && soloBand == other.soloBand
           && gainScale == other.gainScale && phaseMode == other.phaseMode
           && linearResolution == other.linearResolution))
        return false;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& a = bands[i];
        const auto& b = other.bands[i];
        // Bands that are off are compared too, so editing one still reports a new design.
        if (! (a.on == b.on && a.type == b.type && a.freqHz == b.freqHz && a.gainDb == b.gainDb
               && a.q == b.q && a.slope == b.slope && a.stereo == b.stereo))
            return false;
    }
    return true;
}

//==================================================================================================
SectionList planBandSections (const EqBand& band, int model, double sampleRate,
                              double freqHz, double q, double gainDb) noexcept
{
    SectionList list;
    planBandSections (list, band, model, sampleRate, freqHz, q, gainDb);
    return list;
}

// The plan, with `dbToShape (dB, d)` for 10^(dB / d).
template <typename Shape>
static void planSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                          double freqHz, double q, double gainDb, Shape dbToShape) noexcept
{
    // Reset before the type check, so an unknown type yields an empty list, whose response is 1,
    // rather than the previous plan.
    list.count = 0;

    // At 44.1 kHz the upper limit lands above Nyquist (w0 about 4.27, beyond pi), so later steps
    // must accept such corners.
    const double freq = std::clamp (freqHz, 10.0, 30000.0);
    q = std::clamp (q, 0.025, 40.0);
    if (band.type < 0 || band.type > 9)
        return;

    const double w0 = 2.0 * pi * freq / sampleRate;
    const double g = gainDb;
    const double absG = std::abs (g);

    switch ((BandType) band.type)
    {
        case BandType::bell:
        {
            // Punch narrows with the size of the gain, boost or cut alike: the factor is 0.6 at 0
            // dB and 1.5 at 10 dB. These factors come after the clamp, so the final Q can leave
            // its range.
            if (model == (int) EqModel::punch)        q *= 0.6 + 0.09 * absG;
            else if (model == (int) EqModel::console) q *= 0.85;
            else if (model == (int) EqModel::tube && g > 0.0) q *= 0.6;
            list.append (section (SectionKind::peak, w0, q, dbToShape (g, 40.0)));
            break;
        }

        case BandType::lowShelf:
        case BandType::highShelf:
        {
            const bool low = band.type == (int32_t) BandType::lowShelf;
            // Scales the band's Q so that 1 means a section Q of 0.7071 before the model's own
            // factor.
            q *= 0.7071;
            if (model == (int) EqModel::console)    q *= 1.6;
            else if (model == (int) EqModel::tube)  q *= 0.75;
            else if (model == (int) EqModel::punch) q *= 0.75 + 0.06 * absG;
            list.append (section (low ? SectionKind::lowShelf2 : SectionKind::highShelf2, w0, q, dbToShape (g, 40.0)));

            // The tube shelf's boost comes with a resonance: a dip above a low shelf, a lift below a
            // high one.
            if (model == (int) EqModel::tube && g > 0.0)
            {
                // A 10 dB boost adds a -4.2 dB peak at 2.9 times the corner for a low shelf, or a
                // +2.5 dB peak at 0.8 times it for a high one.
                if (low)
                    list.append (section (SectionKind::peak, 2.9 * w0, 0.8, dbToShape (-0.42 * g, 40.0)));
                else
                    list.append (section (SectionKind::peak, 0.8 * w0, 0.5, dbToShape (0.25 * g, 40.0)));
            }
            break;
        }

        case BandType::lowCut:
        case BandType::highCut:
        {
            // Indexed by slope, at 6 dB per octave per order. Order 24 makes 12 pairs, which fits
            // the 14 entries of a list; a higher order must fit too, since append drops the
            // excess.
            static constexpr int orders[] = { 1, 2, 3, 4, 6, 8, 12, 16, 24 };
            const bool low = band.type == (int32_t) BandType::lowCut;
            const int n = orders[std::clamp (band.slope, 0, 8)];

            if (n % 2 == 1)
                list.append (section (low ? SectionKind::highPass1 : SectionKind::lowPass1, w0, 0.7071));

            for (int j = 1; j <= n / 2; ++j)
            {
                // Only the lowest-Q pair follows the band's Q: Q 1 is Butterworth, others shape the knee.
                const double pairQ = butterworthQ (n, j) * (j == 1 ? q : 1.0);
                // For order 4 and a band Q of 2, the pairs get Q 1.082 and 1.307.
                list.append (section (low ? SectionKind::highPass2 : SectionKind::lowPass2, w0, pairQ));
            }
            break;
        }

        case BandType::notch:    list.append (section (SectionKind::notch, w0, 2.0 * q)); break;
        case BandType::bandPass: list.append (section (SectionKind::bandPass, w0, q)); break;
        case BandType::allPass:  list.append (section (SectionKind::allPass2, w0, q)); break;

        case BandType::tilt:
            // Divisor 80 instead of 40 gives each shelf half the gain, in opposite directions.
            // CorrectionPlan::plan relies on the low shelf coming first.
            list.append (section (SectionKind::lowShelf2, w0, 0.5, dbToShape (-g, 80.0)));
            list.append (section (SectionKind::highShelf2, w0, 0.5, dbToShape (g, 80.0)));
            break;

        case BandType::flatTilt:
        {
            // One first-order shelf per octave from 20 Hz, each adding g/5 dB above its corner, then
            // pivoted through 0 dB at the band frequency.
            const double shelfA = dbToShape (g / 5.0, 20.0);
            // Eleven sections, with corners from 20 Hz to 20480 Hz.
            for (int j = 0; j <= 10; ++j)
                list.append (section (SectionKind::highShelf1, 2.0 * pi * 20.0 * std::pow (2.0, j) / sampleRate, 1.0, shelfA));

            // Needs the complete list, as every shelf contributes at w0. The opposite of the sum
            // goes into one section's gain, which is enough because the responses multiply.
            double sumDb = 0.0;
            for (int i = 0; i < list.count; ++i)
                sumDb += 20.0 * std::log10 (std::abs (sectionResponse (list.sections[(size_t) i], w0)));
            list.sections[0].gain = std::pow (10.0, -sumDb / 20.0);
            break;
        }
    }
}

void planBandSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                       double freqHz, double q, double gainDb) noexcept
{
    planSections (list, band, model, sampleRate, freqHz, q, gainDb, [] (double db, double d) { return dbToShape (db, d); });
}

void planCorrectionSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                             double freqHz, double q, double gainDb) noexcept
{
    planSections (list, band, model, sampleRate, freqHz, q, gainDb, [] (double db, double d) { return dbToShapeByExp (db, d); });
}

void CorrectionPlan::plan (SectionList& list, const EqBand& band, double rate, double gainDb) noexcept
{
    // In the clean model only the shapes of these types' sections follow the gain.
    const bool kept = type >= 0 && band.type == type && band.freqHz == freqHz && band.q == q && rate == sampleRate;
    // A stored type of -1 means nothing is kept, and the `type >= 0` test stops a band whose own
    // type is -1 from matching it. Slope is not compared because only the cuts use it, and they
    // are never kept.
    if (! kept)
    {
        planCorrectionSections (list, band, (int) EqModel::clean, rate, band.freqHz, band.q, gainDb);
        const bool keepable = band.type == (int32_t) BandType::bell || band.type == (int32_t) BandType::lowShelf
                           || band.type == (int32_t) BandType::highShelf || band.type == (int32_t) BandType::tilt;
        // Flat tilt is excluded although its gain matters: it has eleven shapes and a pivot gain
        // to redo.
        type = keepable && list.count <= (int32_t) sections.size() ? band.type : -1;
        freqHz = band.freqHz;
        q = band.q;
        sampleRate = rate;
        // May exceed the two stored sections, for instance 12 for the steepest cut; type is then
        // -1, so the reuse path below never reads this count.
        count = list.count;
        for (int k = 0; k < count && k < (int) sections.size(); ++k)
            sections[(size_t) k] = list.sections[(size_t) k];
        return;
    }

    // The copied shapes belong to the gain of the last full plan, so each one must be overwritten
    // below.
    list.count = count;
    for (int k = 0; k < count; ++k)
        list.sections[(size_t) k] = sections[(size_t) k];
    if (type == (int32_t) BandType::tilt)
    {
        list.sections[0].a = dbToShapeByExp (-gainDb, 80.0);
        list.sections[1].a = dbToShapeByExp (gainDb, 80.0);
    }
    else
    {
        // In the clean model a bell or shelf is a single section, so one shape is all that
        // changes.
        list.sections[0].a = dbToShapeByExp (gainDb, 40.0);
    }
}

Complex sectionResponse (const AnalogSection& sec, double omega) noexcept
{
    const auto f = sectionFraction (sec, omega);
    // A kind outside the known range passes as 1, still multiplied by its gain.
    const Complex h = sec.kind >= SectionKind::lowPass2 && sec.kind <= SectionKind::highShelf1 ? f.num / f.den : Complex (1.0, 0.0);
    return h * sec.gain;
}

Complex listResponse (const SectionList& list, double omega) noexcept
{
    Complex h (1.0, 0.0);
    for (int i = 0; i < list.count; ++i)
        h *= sectionResponse (list.sections[(size_t) i], omega);
    return h;
}

Complex biquadResponse (const Biquad& b, double omega) noexcept
{
    // This is z^-1 on the unit circle; at omega 0 the result reduces to (b0 + b1 + b2) / (1 + a1 +
    // a2).
    const Complex z1 = std::polar (1.0, -omega);
    const Complex z2 = z1 * z1;
    return (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
}

} // namespace torvelin::mix
