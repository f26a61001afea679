#include "online/FreePackNotice.h"

FreePackNotice::FreePackNotice (torvelin::shop::Weekly w, const std::vector<torvelin::packs::Pack>& packs)
    : weekly (std::move (w)), catalogue (packs)
{
}

FreePackNotice::~FreePackNotice() = default;
