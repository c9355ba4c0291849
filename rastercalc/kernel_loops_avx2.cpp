// The kernels' loops compiled with the AVX2 flags (variable shifts, 32-bit
// multiplies, wider selects); run only where cpu_has_avx2() holds.
#include "kernel_loops.h"

namespace pixtra::rastercalc {

const LoopTable avx2_loops = kernel_list<LoopMaker>();

}  // namespace pixtra::rastercalc
