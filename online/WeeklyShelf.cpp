#include "online/WeeklyShelf.h"

namespace torvelin::shop
{

void fetchWeekly (std::function<void (Weekly)>)
{
}

} // namespace torvelin::shop
