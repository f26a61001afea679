#include "panels/MixPanel.h"

namespace torvelin::mix
{

MixPanel::MixPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : StandInPage ("MIX RACK", std::move (closeCallback)), processor (p)
{
}

MixPanel::~MixPanel() = default;

} // namespace torvelin::mix
