#include "editor/LitMeters.h"

LitMeters::LitMeters (TorvelinProcessor& p) : processor (p) {}

LitMeters::~LitMeters() = default;
