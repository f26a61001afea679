#include "editor/theme/SketchLookAndFeel.h"

namespace torvelin
{

SketchLookAndFeel::SketchLookAndFeel() = default;
SketchLookAndFeel::~SketchLookAndFeel() = default;

} // namespace torvelin
