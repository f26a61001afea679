#include "panels/MixPanel.h"

namespace torvelin::mix
{

MixPanel::MixPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : processor (p), onClose (std::move (closeCallback))
{
}

MixPanel::~MixPanel() = default;

} // namespace torvelin::mix
