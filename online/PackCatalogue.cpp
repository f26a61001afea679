#include "online/PackCatalogue.h"

namespace torvelin::packs
{

void fetchCatalogue (std::function<void (const std::vector<Pack>&, bool)>)
{
}

} // namespace torvelin::packs
