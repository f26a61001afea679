#include "online/PackStore.h"

namespace torvelin
{

PackStore::PackStore() = default;
PackStore::~PackStore() = default;

} // namespace torvelin
