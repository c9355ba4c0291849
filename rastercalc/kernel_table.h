// The 40 kernels: name, arity and entry, in publication order. A kernel's
// handle is its entry address as a pointer-width integer.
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
    UnaryKernel unary;    // set when arity is unary
    BinaryKernel binary;  // set when arity is binary
};

std::span<const Kernel> kernel_table();

std::intptr_t kernel_handle(const Kernel &kernel);

// The kernel whose handle this is, or null when no kernel has it.
const Kernel *find_kernel(std::intptr_t handle);

}  // namespace pixtra::rastercalc
