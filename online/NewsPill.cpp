#include "online/NewsPill.h"

NewsPill::NewsPill() = default;
NewsPill::~NewsPill() = default;
