"""Whole-image arithmetic on 32-bit integer ("I") and float ("F") images.

Each kernel is published as an integer handle; `unop` runs a unary kernel
and `binop` a binary one over image handles (record addresses).
"""

def unop(op: int, out: int, in_: int, /) -> None: ...
def binop(op: int, out: int, in1: int, in2: int, /) -> None: ...

abs_I: int
neg_I: int
add_I: int
sub_I: int
diff_I: int
mul_I: int
div_I: int
mod_I: int
min_I: int
max_I: int
pow_I: int
invert_I: int
and_I: int
or_I: int
xor_I: int
lshift_I: int
rshift_I: int
eq_I: int
ne_I: int
lt_I: int
le_I: int
gt_I: int
ge_I: int
abs_F: int
neg_F: int
add_F: int
sub_F: int
diff_F: int
mul_F: int
div_F: int
mod_F: int
min_F: int
max_F: int
pow_F: int
eq_F: int
ne_F: int
lt_F: int
le_F: int
gt_F: int
ge_F: int
