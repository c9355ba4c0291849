// The 40 kernels: name and arity, in publication order. A kernel's handle is
// the address of its loop in the loop table the module runs
// (kernel_loops.h), as a pointer-width integer.
#pragma once

#include <cstdint>
#include <span>

#include "image_record.h"

namespace pixtra::rastercalc {

using UnaryKernel = void (*)(const ImageRecord *out, const ImageRecord *in);
using BinaryKernel = void (*)(const ImageRecord *out, const ImageRecord *in1, const ImageRecord *in2);

enum class Arity { unary, binary };

struct Kernel {
    const char *name;
    Arity arity;
};

std::span<const Kernel> kernel_table();

}  // namespace pixtra::rastercalc
