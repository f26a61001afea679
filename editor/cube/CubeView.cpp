#include "editor/cube/CubeView.h"

#include "processor/TorvelinProcessor.h"

CubeView::CubeView (TorvelinProcessor& p) : processor (p)
{
    syncTo (processor.getSnapshot());
}

CubeView::~CubeView() = default;

void CubeView::pumpEvents()
{
    repaint();
}

void CubeView::jumpTo (const std::vector<torvelin::CubeMove>&, const std::vector<torvelin::CubeMove>&, uint32_t serial)
{
    lastSerial = serial;
    repaint();
}

void CubeView::syncTo (const torvelin::CubeSnapshot& snapshot)
{
    cube = snapshot.cube;
    lastSerial = snapshot.serial;
    repaint();
}
