"""_shapelut: its namespace, the checks and their order, tiny and odd images,
LUT and sample values, results against plain references, and the refusal of
an output that shares rows with the input."""

import random

import pytest

from pixtra import _shapelut, imagecore

from shapelut_reference import (
    CENTRE_BIT, DILATION, EROSION, IDENTITY, OFFSETS, apply_reference, image_of, interior, lut_of,
    match_reference, morphology_reference, on_pixels_reference, random_lut, random_samples,
    samples_of, view_of_rows,
)

UNTOUCHED = 7  # prefilled output sample: never one of the 0 or 255 apply writes


def test_module_namespace():
    assert _shapelut.__doc__ == "A module for doing image morphology"
    assert getattr(_shapelut, "__version") == "0.1"
    assert type(getattr(_shapelut, "__version")) is str
    methods = [name for name in vars(_shapelut) if not name.startswith("__")]
    assert methods == ["apply", "get_on_pixels", "match"]


# -- checks ---------------------------------------------------------------

PARSING = "Argument parsing problem"
NOT_BYTES = "The morphology LUT is not a bytes object"
WRONG_SIZE = "The morphology LUT has the wrong size"
UNSUPPORTED = "Unsupported image type"
NOT_DIFFERENT = "The input and output images must be different"


class Bytes(bytes):
    pass


class LyingLength(bytes):
    """Bytes whose __len__ says 1 while they are made and `claimed` after."""

    def __len__(self):
        return getattr(self, "claimed", 1)


def one_byte_claiming_512():
    """A 1-byte LUT that says 512 once PyPy has made its C-level copy of it
    (on the first call that passes it to C, refused for its size)."""
    lut = LyingLength(b"\1")
    with pytest.raises(RuntimeError, match=WRONG_SIZE):
        _shapelut.match(lut, 0)
    lut.claimed = 512
    return lut


def claiming(held, claimed):
    """Bytes holding `held` whose __len__ says `claimed` from the start: PyPy
    used to size their C-level copy by it, CPython never asks it."""

    class Claiming(bytes):
        def __len__(self):
            return claimed

    return Claiming(held)


@pytest.fixture
def images():
    """Named 4x4 images: a binary input, an output, records of the wrong type
    (I, RGB; an L image with pixel_type or band_count changed), one without
    a row8 table, and an L image of width 0."""
    made = {
        "in": imagecore.new("L", 4, 4, 255),
        "out": imagecore.new("L", 4, 4, UNTOUCHED),
        "int": imagecore.new("I", 4, 4, UNTOUCHED),
        "rgb": imagecore.new("RGB", 4, 4, (UNTOUCHED,) * 4),
        "type1": imagecore.new("L", 4, 4, UNTOUCHED),
        "bands2": imagecore.new("L", 4, 4, UNTOUCHED),
        "no_row8": imagecore.new("L", 4, 4, UNTOUCHED),
        "empty": imagecore.new("L", 0, 4),
    }
    made["type1"].record.pixel_type = 1
    made["bands2"].record.band_count = 2
    made["no_row8"].record.row8 = None
    return made


# (method, arguments, message); an image's name stands for its handle.
CHECKS = {
    "apply-no-arguments": ("apply", (), PARSING),
    "apply-too-few": ("apply", (DILATION, "in"), PARSING),
    "apply-too-many": ("apply", (DILATION, "in", "out", 0), PARSING),
    "apply-handle-text": ("apply", (DILATION, "12", "out"), PARSING),
    "apply-handle-float": ("apply", (DILATION, "in", 1.5), PARSING),
    "apply-parsing-before-lut": ("apply", ("no lut", "12", "out"), PARSING),
    "apply-bytearray": ("apply", (bytearray(DILATION), "in", "out"), NOT_BYTES),
    "apply-str": ("apply", ("\1" * 512, "in", "out"), NOT_BYTES),
    "apply-memoryview": ("apply", (memoryview(DILATION), "in", "out"), NOT_BYTES),
    "apply-type-before-size": ("apply", (bytearray(10), "in", "out"), NOT_BYTES),
    "apply-511-bytes": ("apply", (DILATION[:511], "in", "out"), WRONG_SIZE),
    "apply-empty-lut": ("apply", (b"", "in", "out"), WRONG_SIZE),
    "apply-size-before-images": ("apply", (DILATION[:511], "int", "int"), WRONG_SIZE),
    "apply-len-says-512-of-1-byte": ("apply", (one_byte_claiming_512(), "in", "out"), WRONG_SIZE),
    "apply-len-says-512-of-10-bytes": ("apply", (claiming(DILATION[:10], 512), "in", "out"), WRONG_SIZE),
    "apply-len-says-10**8-of-10-bytes": ("apply", (claiming(DILATION[:10], 10**8), "in", "out"), WRONG_SIZE),
    "apply-input-I": ("apply", (DILATION, "int", "out"), UNSUPPORTED),
    "apply-input-RGB": ("apply", (DILATION, "rgb", "out"), UNSUPPORTED),
    "apply-input-pixel-type-1": ("apply", (DILATION, "type1", "out"), UNSUPPORTED),
    "apply-input-2-bands": ("apply", (DILATION, "bands2", "out"), UNSUPPORTED),
    "apply-output-I": ("apply", (DILATION, "in", "int"), UNSUPPORTED),
    "apply-output-pixel-type-1": ("apply", (DILATION, "in", "type1"), UNSUPPORTED),
    "apply-output-2-bands": ("apply", (DILATION, "in", "bands2"), UNSUPPORTED),
    "apply-types-before-sameness": ("apply", (DILATION, "type1", "type1"), UNSUPPORTED),
    "apply-same-image": ("apply", (DILATION, "out", "out"), NOT_DIFFERENT),
    "apply-same-empty-image": ("apply", (DILATION, "empty", "empty"), NOT_DIFFERENT),
    "match-no-arguments": ("match", (), PARSING),
    "match-too-few": ("match", (DILATION,), PARSING),
    "match-handle-text": ("match", (DILATION, "12"), PARSING),
    "match-bytearray": ("match", (bytearray(DILATION), "in"), NOT_BYTES),
    "match-str": ("match", ("\1" * 512, "in"), NOT_BYTES),
    "match-511-bytes": ("match", (DILATION[:511], "in"), WRONG_SIZE),
    "match-size-before-image": ("match", (DILATION[:511], "int"), WRONG_SIZE),
    "match-len-says-512-of-1-byte": ("match", (one_byte_claiming_512(), "in"), WRONG_SIZE),
    "match-len-says-512-of-511-bytes": ("match", (claiming(DILATION[:511], 512), "in"), WRONG_SIZE),
    "match-len-says-10**8-of-10-bytes": ("match", (claiming(DILATION[:10], 10**8), "in"), WRONG_SIZE),
    "match-input-I": ("match", (DILATION, "int"), UNSUPPORTED),
    "match-input-RGB": ("match", (DILATION, "rgb"), UNSUPPORTED),
    "match-input-pixel-type-1": ("match", (DILATION, "type1"), UNSUPPORTED),
    "match-input-2-bands": ("match", (DILATION, "bands2"), UNSUPPORTED),
    "get_on_pixels-no-arguments": ("get_on_pixels", (), PARSING),
    "get_on_pixels-too-many": ("get_on_pixels", ("in", "in"), PARSING),
    "get_on_pixels-handle-text": ("get_on_pixels", ("12",), PARSING),
    "get_on_pixels-no-row8": ("get_on_pixels", ("no_row8",), UNSUPPORTED),
    "get_on_pixels-I-has-no-row8": ("get_on_pixels", ("int",), UNSUPPORTED),
}


@pytest.mark.parametrize("method, arguments, message", list(CHECKS.values()), ids=list(CHECKS))
def test_failed_check_raises_its_message_and_writes_nothing(images, method, arguments, message):
    resolved = [images[a].handle if isinstance(a, str) and a in images else a for a in arguments]
    before = {name: image.tobytes() for name, image in images.items()}
    with pytest.raises(RuntimeError) as raised:
        getattr(_shapelut, method)(*resolved)
    assert type(raised.value) is RuntimeError
    assert str(raised.value) == message
    assert {name: image.tobytes() for name, image in images.items()} == before


def test_get_on_pixels_does_not_check_the_type(images):
    assert _shapelut.get_on_pixels(images["type1"].handle) == [(x, y) for y in range(4) for x in range(4)]


# -- LUTs -------------------------------------------------------------------

SAMPLES_5X4 = random_samples(5, 4, seed=1)


@pytest.mark.parametrize("lut", [
    pytest.param(Bytes(DILATION), id="bytes-subclass"),
    pytest.param(claiming(DILATION, 4096), id="bytes-subclass-whose-len-says-more"),
    pytest.param(DILATION + b"\0", id="513-bytes"),
    pytest.param(DILATION + bytes(512), id="1024-bytes"),
], )
def test_lut_variants_read_the_first_512_bytes(lut):
    image = image_of(SAMPLES_5X4, 5, 4)
    out = imagecore.new("L", 5, 4)
    expected, changed = apply_reference(DILATION, SAMPLES_5X4, 5, 4)
    assert _shapelut.apply(lut, image.handle, out.handle) == changed
    assert samples_of(out) == expected
    assert _shapelut.match(lut, image.handle) == match_reference(DILATION, SAMPLES_5X4, 5, 4)


def test_entries_beyond_512_are_ignored():
    image = image_of(SAMPLES_5X4, 5, 4)
    out = imagecore.new("L", 5, 4, UNTOUCHED)
    assert _shapelut.apply(bytes(512) + b"\1", image.handle, out.handle) == sum(
        SAMPLES_5X4[y * 5 + x] & 1 for x, y in interior(5, 4))
    assert samples_of(out) == [0] * 20
    assert _shapelut.match(bytes(512) + b"\1", image.handle) == []


# -- sizes ------------------------------------------------------------------

SIZES = [(0, 0), (0, 3), (3, 0), (1, 1), (1, 4), (4, 1), (2, 2), (2, 5), (5, 2), (3, 3), (4, 3), (3, 4)]


@pytest.mark.parametrize("width, height", SIZES, ids=[f"{w}x{h}" for w, h in SIZES])
def test_tiny_images(width, height):
    samples = [255] * (width * height)
    image = image_of(samples, width, height)
    out = imagecore.new("L", width, height, UNTOUCHED)
    expected, changed = apply_reference(DILATION, samples, width, height)
    assert _shapelut.apply(DILATION, image.handle, out.handle) == changed
    assert samples_of(out) == expected
    assert _shapelut.match(DILATION, image.handle) == interior(width, height)
    assert _shapelut.get_on_pixels(image.handle) == on_pixels_reference(samples, width, height)


@pytest.mark.parametrize("field", ["width", "height"])
@pytest.mark.parametrize("size", [0, -1, -(2**31)])
def test_size_of_zero_or_less_visits_no_pixel(field, size):
    image = imagecore.new("L", 4, 4, 255)
    out = imagecore.new("L", 4, 4, UNTOUCHED)
    setattr(image.record, field, size)
    assert _shapelut.apply(IDENTITY, image.handle, out.handle) == 0
    assert samples_of(out) == [UNTOUCHED] * 16
    assert _shapelut.match(DILATION, image.handle) == []
    assert _shapelut.get_on_pixels(image.handle) == []


def test_apply_writes_over_the_input_size_whatever_the_outputs_fields_say():
    samples = random_samples(5, 4, seed=2)
    image = image_of(samples, 5, 4)
    out = imagecore.new("L", 7, 6, UNTOUCHED)
    out.record.width = 0
    out.record.height = 0
    expected, changed = apply_reference(DILATION, samples, 5, 4)
    assert _shapelut.apply(DILATION, image.handle, out.handle) == changed
    out.record.width, out.record.height = 7, 6
    written = [out.row_bytes(y) for y in range(6)]
    assert [list(row[:5]) for row in written[:4]] == [expected[y * 5:(y + 1) * 5] for y in range(4)]
    assert all(row[5:] == bytes([UNTOUCHED]) * 2 for row in written[:4])
    assert written[4:] == [bytes([UNTOUCHED]) * 7] * 2


# -- values -----------------------------------------------------------------

@pytest.mark.parametrize("bit", range(9), ids=[f"bit{b}-dx{dx}-dy{dy}" for b, (dx, dy) in enumerate(OFFSETS)])
def test_index_bit_of_each_neighbour(bit):
    dx, dy = OFFSETS[bit]
    samples = [0] * 9
    samples[(1 + dy) * 3 + 1 + dx] = 1
    image = image_of(samples, 3, 3)
    only = lut_of(lambda k: int(k == 1 << bit))
    assert _shapelut.match(only, image.handle) == [(1, 1)]
    out = imagecore.new("L", 3, 3)
    assert _shapelut.apply(only, image.handle, out.handle) == (0 if bit == CENTRE_BIT else 1)
    assert samples_of(out) == [0, 0, 0, 0, 255, 0, 0, 0, 0]


def test_all_zero_lut_counts_the_set_interior_pixels():
    samples = random_samples(9, 7, seed=3)
    image = image_of(samples, 9, 7)
    out = imagecore.new("L", 9, 7, UNTOUCHED)
    assert _shapelut.apply(bytes(512), image.handle, out.handle) == sum(
        samples[y * 9 + x] & 1 for x, y in interior(9, 7))
    assert samples_of(out) == [0] * 63


def test_identity_lut_copies_the_interior_and_changes_nothing():
    samples = random_samples(9, 7, seed=4)
    image = image_of(samples, 9, 7)
    out = imagecore.new("L", 9, 7, UNTOUCHED)
    assert _shapelut.apply(IDENTITY, image.handle, out.handle) == 0
    assert samples_of(out) == [
        255 * (samples[y * 9 + x] & 1) if (x, y) in interior(9, 7) else 0
        for y in range(7) for x in range(9)]


def test_lut_entry_2_is_matched_but_written_as_0():
    samples = random_samples(6, 5, seed=5)
    image = image_of(samples, 6, 5)
    out = imagecore.new("L", 6, 5, UNTOUCHED)
    twos = bytes([2]) * 512
    assert _shapelut.match(twos, image.handle) == interior(6, 5)
    assert _shapelut.apply(twos, image.handle, out.handle) == sum(
        samples[y * 6 + x] & 1 for x, y in interior(6, 5))
    assert samples_of(out) == [0] * 30


def test_sample_2_is_off_in_indices_but_listed_as_on():
    image = imagecore.new("L", 5, 4, 2)
    only_empty = lut_of(lambda k: int(k == 0))
    out = imagecore.new("L", 5, 4)
    assert _shapelut.apply(only_empty, image.handle, out.handle) == 6
    assert _shapelut.match(only_empty, image.handle) == interior(5, 4)
    assert _shapelut.match(DILATION, image.handle) == []
    assert _shapelut.get_on_pixels(image.handle) == [(x, y) for y in range(4) for x in range(5)]


def test_get_on_pixels_of_a_3x2_image():
    image = imagecore.new("L", 3, 2, 255)
    assert _shapelut.get_on_pixels(image.handle) == [(0, 0), (1, 0), (2, 0), (0, 1), (1, 1), (2, 1)]


def test_listed_pairs_are_tuples_of_ints_in_row_major_order():
    samples = random_samples(700, 3, seed=6)
    image = image_of(samples, 700, 3)
    for pairs in (_shapelut.get_on_pixels(image.handle), _shapelut.match(DILATION, image.handle)):
        assert pairs and pairs == sorted(pairs, key=lambda p: (p[1], p[0]))
        assert all(type(p) is tuple and len(p) == 2 and type(p[0]) is int and type(p[1]) is int for p in pairs)


# -- against the references -------------------------------------------------

# Image widths whose interiors lie around the runs the module works in
# (2048 pixels: 2047, 2048, 2049 and 4097 wide), others odd and even, and a
# few heights.
RANDOM_SIZES = [(3, 3), (4, 5), (7, 6), (513, 4), (1030, 4), (2049, 3), (2050, 4), (2051, 3), (4099, 3)]
LAYOUT_PAIRS = [("block", "block"), ("padded", "separate"), ("separate", "padded")]


def _random_case(width, height, layout, seed):
    samples = random_samples(width, height, seed=seed)
    return samples, image_of(samples, width, height, layout)


@pytest.mark.parametrize("width, height", RANDOM_SIZES, ids=[f"{w}x{h}" for w, h in RANDOM_SIZES])
@pytest.mark.parametrize("layouts", LAYOUT_PAIRS, ids="-".join)
def test_erosion_and_dilation_against_plain_morphology(width, height, layouts):
    samples, image = _random_case(width, height, layouts[0], seed=width * 31 + height)
    for lut, combine in ((EROSION, all), (DILATION, any)):
        out = image_of([UNTOUCHED] * (width * height), width, height, layouts[1])
        expected = morphology_reference(samples, width, height, combine)
        changed = sum((expected[y * width + x] ^ samples[y * width + x]) & 1 for x, y in interior(width, height))
        assert _shapelut.apply(lut, image.handle, out.handle) == changed
        assert samples_of(out) == expected


@pytest.mark.parametrize("width, height", RANDOM_SIZES, ids=[f"{w}x{h}" for w, h in RANDOM_SIZES])
@pytest.mark.parametrize("seed", [1, 2])
def test_random_lut_against_the_index_reference(width, height, seed):
    samples, image = _random_case(width, height, "padded", seed=seed * 1000 + width)
    lut = random_lut(seed)
    out = imagecore.new("L", width, height, UNTOUCHED)
    expected, changed = apply_reference(lut, samples, width, height)
    assert _shapelut.apply(lut, image.handle, out.handle) == changed
    assert samples_of(out) == expected
    assert _shapelut.match(lut, image.handle) == match_reference(lut, samples, width, height)
    assert _shapelut.get_on_pixels(image.handle) == on_pixels_reference(samples, width, height)


# Every image width whose interior a 32-pixel vector can leave a tail of,
# up to two vectors and one, on rows that are separate allocations too.
# Sparse images have long clear stretches, which the scans step over.
TAIL_WIDTHS = range(3, 2 * 32 + 4)


def sparse_samples(width, height, seed):
    rng = random.Random(seed)
    return [rng.choice((1, 2, 255)) if rng.random() < 0.03 else 0 for _ in range(width * height)]


@pytest.mark.parametrize("width", TAIL_WIDTHS)
@pytest.mark.parametrize("layout", ["block", "separate"])
@pytest.mark.parametrize("density", ["dense", "sparse"])
def test_every_tail_width_against_the_index_reference(width, layout, density):
    height = 3 + width % 3
    make = random_samples if density == "dense" else sparse_samples
    samples = make(width, height, seed=width)
    image = image_of(samples, width, height, layout)
    out = image_of([UNTOUCHED] * (width * height), width, height, layout)
    for lut in (random_lut(width), bytes([0]) + random_lut(width + 1)[1:]):
        expected, changed = apply_reference(lut, samples, width, height)
        assert _shapelut.apply(lut, image.handle, out.handle) == changed
        assert samples_of(out) == expected
        assert _shapelut.match(lut, image.handle) == match_reference(lut, samples, width, height)
    assert _shapelut.get_on_pixels(image.handle) == on_pixels_reference(samples, width, height)


@pytest.mark.parametrize("kept", [1, 97], ids=["dense", "sparse"])
def test_lists_stay_right_after_earlier_lists_are_freed(kept):
    # The pairs share their coordinate ints, or when there are fewer pairs
    # than columns ("sparse") have their own: a reference miscounted would
    # show once an earlier list and its ints are gone.
    samples, image = _random_case(300, 40, "block", seed=7)
    samples = [s if i % kept == 0 else 0 for i, s in enumerate(samples)]
    image.frombytes(bytes(samples))
    expected = on_pixels_reference(samples, 300, 40)
    for _ in range(3):
        assert _shapelut.get_on_pixels(image.handle) == expected
        assert _shapelut.match(IDENTITY, image.handle) == [
            (x, y) for x, y in interior(300, 40) if samples[y * 300 + x] & 1]


# Pair counts around what a list method gathers before it needs more memory
# than it starts with.
GATHERED = [0, 1, 1023, 1024, 1025, 2048, 2049, 5000]


@pytest.mark.parametrize("count", GATHERED)
def test_lists_of_as_many_pairs_as_the_first_memory_holds_and_more(count):
    width, height = 97, 60
    rng = random.Random(count)
    chosen = set(rng.sample(interior(width, height), count))
    samples = [255 if (x, y) in chosen else 0 for y in range(height) for x in range(width)]
    image = image_of(samples, width, height)
    expected = sorted(chosen, key=lambda p: (p[1], p[0]))
    assert _shapelut.get_on_pixels(image.handle) == expected
    assert _shapelut.match(IDENTITY, image.handle) == expected


# -- input and output sharing rows ------------------------------------------

W, H = 6, 5


def _base(rows, padding=0, seed=8):
    """A block image of `rows` random rows of W samples."""
    base = imagecore.new("L", W, rows, padding=padding)
    return base.frombytes(bytes(random_samples(W, rows, seed=seed)))


def _rows(base, ys, offset=0):
    return [base.row_address(y) + offset for y in ys]


SHARED = {
    "same-row-table": (range(H), range(H), 0),
    "rows-one-down": (range(H), range(1, H + 1), 0),
    "rows-one-up": (range(1, H + 1), range(H), 0),
    "one-byte-into": (range(H), range(H), W - 1),
    "one-row-in-common": (range(0, 2 * H, 2), range(2 * H - 2, 3 * H - 2), 0),
    "reversed-one-down": (range(H - 1, -1, -1), range(H, 0, -1), 0),
    "reversed-and-forward": (range(H - 1, -1, -1), range(2, H + 2), 0),
}


@pytest.mark.parametrize("in_rows, out_rows, offset", list(SHARED.values()), ids=list(SHARED))
def test_output_sharing_input_rows_is_refused(in_rows, out_rows, offset):
    base = _base(3 * H)
    before = base.tobytes()
    image = view_of_rows(base, _rows(base, in_rows), W)
    out = view_of_rows(base, _rows(base, out_rows, offset), W)
    with pytest.raises(RuntimeError, match=f"^{NOT_DIFFERENT}$"):
        _shapelut.apply(DILATION, image.handle, out.handle)
    assert base.tobytes() == before


SEPARATE = {
    "interleaved-adjacent": (range(0, 2 * H, 2), range(1, 2 * H, 2), 0),
    "interleaved-reversed": (range(2 * H - 2, -1, -2), range(2 * H - 1, 0, -2), 0),
    "out-above-in": (range(H, 2 * H), range(H), 0),
    "in-rows-shuffled": ([3, 0, 4, 1, 2], range(H, 2 * H), 0),
    "touching-at-row-end": (range(H), range(H), W),
}


@pytest.mark.parametrize("in_rows, out_rows, offset", list(SEPARATE.values()), ids=list(SEPARATE))
def test_rows_that_only_interleave_or_touch_are_accepted(in_rows, out_rows, offset):
    base = _base(2 * H + 1, padding=W)
    in_addresses = _rows(base, in_rows)
    image = view_of_rows(base, in_addresses, W)
    samples = samples_of(image)
    out = view_of_rows(base, _rows(base, out_rows, offset), W)
    expected, changed = apply_reference(DILATION, samples, W, H)
    assert _shapelut.apply(DILATION, image.handle, out.handle) == changed
    assert samples_of(out) == expected
    assert samples_of(image) == samples
