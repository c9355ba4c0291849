// The kernels' loops compiled with an instruction set's flags: the build
// compiles this one unit once per set that _rastercalc has loops for (AVX2 on
// x86-64, NEON on AArch64), each time with that set's flags and name. The
// loops are plain C++ that the compiler vectorises for the set.
#include "vector_unit.h"

#include "kernel_loops.h"

namespace pixtra::rastercalc {
namespace {

constexpr LoopTable loops = kernel_list<LoopMaker>();

}  // namespace

extern const LoopEngine PIXTRA_UNIT_SYMBOL(loops);
const LoopEngine PIXTRA_UNIT_SYMBOL(loops) = {PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES, &loops};

}  // namespace pixtra::rastercalc
