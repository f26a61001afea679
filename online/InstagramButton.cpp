#include "online/InstagramButton.h"

namespace torvelin::social
{

InstagramButton::InstagramButton() = default;
InstagramButton::~InstagramButton() = default;

} // namespace torvelin::social
