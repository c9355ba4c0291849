"""The demo's pipeline: kernels on RGBA pixels seen as cells, and the picture it writes."""

import struct

import pytest

from pixtra import demo, imagecore


def test_grey_and_rgba_round_trip():
    picture = demo.generated_picture(9, 7)
    grey = demo.grey_of(picture)
    for x, y in [(0, 0), (8, 6), (4, 3)]:
        r, g, b, a = picture.get(x, y)
        assert a == 255
        assert grey.get(x, y) == (77 * r + 150 * g + 29 * b) >> 8
    assert demo.grey_to_rgba(grey).get(4, 3) == (grey.get(4, 3),) * 3 + (255,)


def test_side_by_side_places_panels():
    panels = [imagecore.new("RGBA", 3, 2, (1, 2, 3, 4)), imagecore.new("RGBA", 2, 3, (5, 6, 7, 8))]
    canvas = demo.side_by_side(panels)
    assert canvas.size == (3 + demo.GAP + 2, 3)
    assert canvas.get(2, 1) == (1, 2, 3, 4)
    assert canvas.get(3 + demo.GAP, 2) == (5, 6, 7, 8)
    assert canvas.get(0, 2) == (48, 48, 48, 255)


def png_size_and_pixels(path):
    with open(path, "rb") as png:
        data = png.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


@pytest.mark.parametrize("with_tk", [True, False], ids=["through Tk", "without a display"])
def test_demo_writes_all_panels(request, tmp_path, monkeypatch, with_tk):
    if with_tk:
        request.getfixturevalue("tk_root")  # Tk starts here, or the case skips
        start_tk = demo.start_tk
        roots = []
        monkeypatch.setattr(demo, "start_tk", lambda: roots.append(start_tk()) or roots[-1])
    else:
        monkeypatch.setattr(demo, "start_tk", lambda: None)
    output = tmp_path / "demo.png"
    assert demo.main(["--size", "24", "--output", str(output)]) == 0
    assert png_size_and_pixels(output) == (8 * 24 + 7 * demo.GAP, 24)
    if with_tk:
        assert roots[0] is not None, "the demo wrote its PNG without Tk"
