#include "editor/SeqRow.h"

SeqRow::SeqRow (TorvelinProcessor& p) : processor (p) {}

SeqRow::~SeqRow() = default;
