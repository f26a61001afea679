#include "online/PackStore.h"

#include "editor/HostKeys.h"

namespace torvelin
{

PackStore::PackStore()
{
    // The store's search and key handling need the keyboard while it is open.
    setKeepsKeys (*this);
    setWantsKeyboardFocus (true);
}
PackStore::~PackStore() = default;

} // namespace torvelin
