#include "editor/theme/DawLookAndFeel.h"

namespace torvelin
{

DawLookAndFeel::DawLookAndFeel() = default;
DawLookAndFeel::~DawLookAndFeel() = default;

} // namespace torvelin
