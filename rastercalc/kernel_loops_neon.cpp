// The kernels' loops compiled for NEON, the AArch64 baseline: the same
// template as every table, in a unit of its own as each instruction set's
// loops are, so that AArch64 builds choose and test it by the same rule.
#include "vector_unit.h"

#include "kernel_loops.h"

namespace pixtra::rastercalc {
namespace {

constexpr LoopTable loops = kernel_list<LoopMaker>();

}  // namespace

extern const LoopEngine PIXTRA_UNIT_SYMBOL(loops);
const LoopEngine PIXTRA_UNIT_SYMBOL(loops) = {PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES, &loops};

}  // namespace pixtra::rastercalc
