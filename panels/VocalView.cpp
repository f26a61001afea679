#include "panels/VocalView.h"

VocalView::VocalView (TorvelinProcessor& p) : processor (p) {}

VocalView::~VocalView() = default;

void VocalView::applyThemeColours()
{
    repaint();
}
