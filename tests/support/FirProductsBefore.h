#pragma once

// The equaliser convolution's multiply-accumulate as it stood before its outputs shared one pass
// over the bins (see FirProductsBefore.cpp).

#include "dsp/mix/EqFirProducts.h"

namespace torvelin::mix::before
{

using PartitionProducts = FirPartitionProducts;

// acc = the sum over every list of its products, partition after partition, into accRe / accIm.
void sumOfProducts (float* accRe, float* accIm, const PartitionProducts* lists, int numLists, int numBins, int simd) noexcept;

} // namespace torvelin::mix::before
