#include "editor/theme/VectorLookAndFeel.h"

namespace torvelin
{

VectorLookAndFeel::VectorLookAndFeel() = default;
VectorLookAndFeel::~VectorLookAndFeel() = default;

} // namespace torvelin
