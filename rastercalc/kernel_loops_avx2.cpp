// The kernels' loops compiled with the AVX2 flags (variable shifts, 32-bit
// multiplies, wider selects).
#include "vector_unit.h"

#include "kernel_loops.h"

namespace pixtra::rastercalc {
namespace {

constexpr LoopTable loops = kernel_list<LoopMaker>();

}  // namespace

extern const LoopEngine PIXTRA_UNIT_SYMBOL(loops);
const LoopEngine PIXTRA_UNIT_SYMBOL(loops) = {PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES, &loops};

}  // namespace pixtra::rastercalc
