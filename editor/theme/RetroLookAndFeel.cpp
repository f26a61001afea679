#include "editor/theme/RetroLookAndFeel.h"

namespace torvelin
{

RetroLookAndFeel::RetroLookAndFeel() = default;
RetroLookAndFeel::~RetroLookAndFeel() = default;

} // namespace torvelin
