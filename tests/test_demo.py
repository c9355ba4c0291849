"""The demo: kernels on RGBA pixels seen as cells, the panels' layout, the
picture it writes, the window it shows and its exits on pictures it cannot read."""

import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

import pytest

from conftest import EMULATOR, SANITIZED, without_tk
from pixtra import demo, imagecore


def test_grey_and_rgba_round_trip():
    picture = demo.generated_picture(9, 7)
    grey = demo.grey_of(picture)
    for x, y in [(0, 0), (8, 6), (4, 3)]:
        r, g, b, a = picture.get(x, y)
        assert a == 255
        assert grey.get(x, y) == (77 * r + 150 * g + 29 * b) >> 8
    assert demo.grey_to_rgba(grey).get(4, 3) == (grey.get(4, 3),) * 3 + (255,)


def test_in_grid_places_panels_row_by_row():
    panels = [imagecore.new("RGBA", 3, 2, (1, 2, 3, 4)), imagecore.new("RGBA", 2, 3, (5, 6, 7, 8)),
              imagecore.new("RGBA", 3, 3, (9, 9, 9, 9))]
    canvas = demo.in_grid(panels, demo.Grid((3, 3), 3, 2))
    assert canvas.size == (2 * 3 + demo.GAP, 2 * 3 + demo.GAP)
    assert canvas.get(2, 1) == (1, 2, 3, 4)
    assert canvas.get(3 + demo.GAP + 1, 2) == (5, 6, 7, 8)
    assert canvas.get(2, 3 + demo.GAP + 2) == (9, 9, 9, 9)
    assert canvas.get(0, 2) == canvas.get(3, 0) == canvas.get(3 + demo.GAP + 2, 0) == demo.GAP_COLOUR


@pytest.mark.parametrize("cell, columns, factor", [
    ((24, 24), 8, 1),
    ((256, 256), 4, 1),
    ((800, 800), 4, 3),
    ((4000, 500), 1, 5),
    ((500, 4000), 8, 5),
], ids=["small", "medium", "square", "panorama", "tall"])
def test_fit_picks_the_grid_needing_the_least_subsampling(cell, columns, factor):
    area = (1240, 944)
    assert demo.fit(cell, 8, area) == (columns, factor)
    width, height = demo.grid_size(demo.Grid(demo.subsampled(cell, factor), 8, columns))
    assert width <= area[0] and height <= area[1]


def png_size_and_pixels(path):
    """Width, height and RGBA bytes of an 8-bit RGB or RGBA PNG with
    unfiltered rows, as the demo and Tk write them."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    header, compressed, at = b"", b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", header[:10])
    assert depth == 8 and colour in (2, 6)
    bands = 4 if colour == 6 else 3
    raw = zlib.decompress(compressed)
    line = 1 + width * bands
    assert all(raw[y * line] == 0 for y in range(height)), "filtered rows are not decoded here"
    samples = b"".join(raw[y * line + 1:(y + 1) * line] for y in range(height))
    if bands == 4:
        return width, height, samples
    rgba = bytearray(b"\xff" * (4 * width * height))
    for band in range(3):
        rgba[band::4] = samples[band::3]
    return width, height, bytes(rgba)


def panel_bytes(png, x, y, width, height):
    """The RGBA bytes of a rectangle of a decoded PNG, row after row."""
    png_width, _, pixels = png
    return b"".join(pixels[4 * ((y + row) * png_width + x):4 * ((y + row) * png_width + x + width)]
                    for row in range(height))


def assert_captioned(png, cell, panel):
    """Under each panel of a decoded PNG of the demo's grid, its caption: a
    strip of text in the caption colour on the gap colour, which differs from
    panel to panel."""
    width, height = png[:2]
    colours = {bytes(demo.GAP_COLOUR), bytes(demo.CAPTION_COLOUR)}
    strips = []
    for y in range(0, height, cell[1] + demo.GAP):
        for x in range(0, width, cell[0] + demo.GAP):
            strip = panel_bytes(png, x, y + panel[1], cell[0], cell[1] - panel[1])
            pixels = {strip[at:at + 4] for at in range(0, len(strip), 4)}
            assert pixels == colours, f"the caption under the panel at {x},{y} holds {pixels}"
            strips.append(strip)
    assert len(strips) == len(set(strips)) == len(demo.PANEL_NAMES)


@pytest.mark.parametrize("with_tk", [True, False], ids=["through Tk", "without a display"])
def test_demo_writes_all_panels_with_their_captions(request, tmp_path, monkeypatch, with_tk):
    if with_tk:
        request.getfixturevalue("tk_root")  # Tk starts here, or the case skips
        start_tk = demo.start_tk
        roots = []
        monkeypatch.setattr(demo, "start_tk", lambda: roots.append(start_tk()) or roots[-1])
    else:
        monkeypatch.setattr(demo, "start_tk", lambda: None)
    output = tmp_path / "demo.png"
    assert demo.main(["--size", "200", "--output", str(output)]) == 0
    png = png_size_and_pixels(output)
    cell = demo.caption_room((200, 200), demo.PANEL_NAMES)
    assert cell[0] == 200 and cell[1] > 200  # the captions take room below the panels only
    assert png[:2] == (4 * 200 + 3 * demo.GAP, 2 * cell[1] + demo.GAP)  # too wide for one row
    picture = demo.generated_picture(200, 200)
    grey = demo.grey_of(picture)
    threshold = demo.binary_to_rgba(demo.to_binary(grey, 127))
    for (x, y), panel in [((0, 0), picture), ((200 + demo.GAP, 0), demo.grey_to_rgba(grey)),
                          ((0, cell[1] + demo.GAP), threshold)]:
        assert panel_bytes(png, x, y, 200, 200) == panel.tobytes()
    assert panel_bytes(png, 200, 0, demo.GAP, png[1]) == bytes(demo.GAP_COLOUR) * demo.GAP * png[1]
    assert_captioned(png, cell, (200, 200))
    if with_tk:
        assert roots[0] is not None, "the demo wrote its PNG without Tk"


# How the demo ends, with status 1, where this process cannot have Tk.
NO_TK = ("Tk cannot open a display", "tkinter cannot be imported")


def skip_without_tk(result):
    """Ends the test as without_tk does when the demo found no Tk."""
    if result.returncode == 1:
        for reason in NO_TK:
            if reason in result.stderr:
                without_tk(reason)


def run_demo(*args, **options):
    result = subprocess.run([sys.executable, "-m", "pixtra.demo", *args], capture_output=True, text=True,
                            **{"timeout": 300, **options})
    skip_without_tk(result)
    return result


JPEG_START = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"


@pytest.mark.parametrize("name, content, reason", [
    ("missing.png", None, "couldn't open"),
    ("notes.txt", b"not a picture\n", "couldn't recognize data"),
    ("photo.jpg", JPEG_START, "couldn't recognize data"),
    ("empty.png", b"", "couldn't recognize data"),
], ids=["missing", "text", "JPEG", "empty"])
def test_a_picture_tk_cannot_read_ends_with_one_line_and_status_2(tmp_path, name, content, reason):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    result = run_demo(str(path))
    assert result.returncode == 2, result.stderr
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert str(path) in result.stderr and reason in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("size", ["-5", "0", "ten", "4097", "46341"])
def test_a_size_outside_1_to_4096_pixels_is_refused_with_status_2(size, tmp_path):
    output = tmp_path / "unused.png"
    result = subprocess.run([sys.executable, "-m", "pixtra.demo", "--size", size, "--output", str(output)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 2, result.stderr
    assert not output.exists()
    assert "--size" in result.stderr and "Traceback" not in result.stderr
    assert result.stdout == ""


def read_only_file(folder):
    path = folder / "kept.png"
    path.write_bytes(b"kept")
    path.chmod(0o444)
    if os.access(path, os.W_OK):
        pytest.skip("this user may write a read-only file (root)")
    return str(path)


@pytest.mark.parametrize("make_output, reason", [
    (lambda folder: "", "--output needs a file name"),
    (lambda folder: str(folder / "missing" / "out.png"), "missing does not exist"),
    (lambda folder: str(folder), "it is a folder"),
    (lambda folder: str(folder / "kept.png" / "out.png"), "kept.png does not exist"),
    (read_only_file, "Permission denied"),
], ids=["empty", "missing folder", "a folder", "under a file", "read-only file"])
def test_an_output_that_cannot_be_written_is_refused_before_the_work(tmp_path, monkeypatch, capsys,
                                                                     make_output, reason):
    (tmp_path / "kept.png").write_bytes(b"kept")
    output = make_output(tmp_path)
    monkeypatch.setattr(demo, "start_tk", lambda: pytest.fail("the demo began its work"))
    assert demo.main(["--size", "16", "--output", output]) == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err.splitlines() == [captured.err.strip()] and reason in captured.err
    assert sorted(path.name for path in tmp_path.iterdir()) == ["kept.png"]
    assert (tmp_path / "kept.png").read_bytes() == b"kept"


def test_a_path_holding_a_newline_keeps_each_message_one_line(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(demo, "start_tk", lambda: None)
    written = str(tmp_path / "two\nlines.png")
    assert demo.main(["--size", "8", "--output", written]) == 0
    assert capsys.readouterr().out.splitlines()[-1] == f"wrote {written!r} (without Tk: no display)"
    refused = str(tmp_path / "new\nfolder" / "out.png")
    assert demo.main(["--size", "8", "--output", refused]) == 2
    folder = os.path.dirname(refused)
    assert capsys.readouterr().err == f"pixtra.demo: cannot write {refused!r}: folder {folder!r} does not exist\n"
    # Tk's own words name the picture as it is.
    result = run_demo(str(tmp_path / "missing\npicture.png"))
    assert result.returncode == 2 and len(result.stderr.splitlines()) == 1, result.stderr
    assert "couldn't open" in result.stderr and "missing\\npicture.png" in result.stderr


def limit_file_size():
    """In the child: files may grow to 4 KB, and a larger write fails
    (EFBIG) rather than killing the process."""
    import resource
    import signal

    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


# Writes refused even to root: a file sysfs does not let anyone write (the
# words depend on whether /sys is mounted read-only, as in a container), and
# a regular file that only the write itself finds too large.
UNWRITABLE = [
    (lambda folder: "/sys/kernel/notes", None, ("Permission denied", "Read-only file system")),
    (lambda folder: str(folder / "out.png"), limit_file_size, ("File too large",)),
]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="sysfs and the file size limit are Linux's")
@pytest.mark.parametrize("make_output, limit, reasons", UNWRITABLE, ids=["read-only sysfs file", "file too large"])
@pytest.mark.parametrize("display", ["as given", "none"])
def test_a_refused_write_ends_with_one_line_and_status_2(tmp_path, make_output, limit, reasons, display):
    output = make_output(tmp_path)
    environment = dict(os.environ)
    if display == "none":
        environment.pop("DISPLAY", None)
    result = run_demo("--size", "64", "--output", output, timeout=120, env=environment, preexec_fn=limit)
    assert result.returncode == 2, result.stderr
    assert result.stderr in [f"pixtra.demo: cannot write {output}: {reason}\n" for reason in reasons]
    assert "wrote" not in result.stdout
    assert list(tmp_path.iterdir()) == []  # no file of the demo's left behind


# Ways of naming the picture again as the --output.
SAME_FILE = {
    "the same path": lambda picture: picture,
    "another spelling": lambda picture: os.path.join(os.path.dirname(picture), ".", os.path.basename(picture)),
    "a symbolic link": lambda picture: os.symlink(picture, picture + ".link") or picture + ".link",
    "a hard link": lambda picture: os.link(picture, picture + ".hard") or picture + ".hard",
}


@pytest.mark.parametrize("name_again", SAME_FILE.values(), ids=SAME_FILE.keys())
def test_an_output_that_is_the_picture_is_refused_before_the_work(tmp_path, monkeypatch, capsys, name_again):
    picture = str(tmp_path / "picture.png")
    demo.write_png(picture, imagecore.new("RGBA", 4, 4, (1, 2, 3, 255)))
    kept = (tmp_path / "picture.png").read_bytes()
    output = name_again(picture)
    monkeypatch.setattr(demo, "start_tk", lambda: pytest.fail("the demo began its work"))
    assert demo.main([picture, "--output", output]) == 2
    captured = capsys.readouterr()
    assert captured.err == f"pixtra.demo: cannot write {output}: it is the same file as the picture {picture}\n"
    assert captured.out == ""
    assert (tmp_path / "picture.png").read_bytes() == kept


# The demo in a child, writing over an existing --output ("kept.png") in
# FOLDER after the child's own preparation; its last line of output says
# what was left in the folder.
FAILED_WRITE = """
import json, os, sys
from pixtra import demo
folder, fill = sys.argv[1], sys.argv[2] == "fill"
output = os.path.join(folder, "kept.png")
with open(output, "wb") as f:
    f.write(b"kept" * 1024)
if fill:  # all but 8 KB of the file system taken
    try:
        with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
            while True:
                f.write(bytes(4096))
    except OSError:
        pass
    os.truncate(os.path.join(folder, "filler"), os.path.getsize(os.path.join(folder, "filler")) - 8192)
status = demo.main(["--size", "128", "--output", output])
with open(output, "rb") as f:
    kept = f.read() == b"kept" * 1024
print(json.dumps({"status": status, "kept": kept, "files": sorted(os.listdir(folder))}))
"""


def full_file_system(folder):
    """A command prefix: the rest runs in a mount namespace of its own in
    which FOLDER is a 64 KB tmpfs; the case skips where that cannot be."""
    if not sys.platform.startswith("linux") or os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("mounting a small file system needs root on Linux, and unshare")
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs",
                            "-o", "size=64k", "pixtra", str(folder)], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"no tmpfs can be mounted in a mount namespace here: {probe.stderr.strip()}")
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs -o size=64k pixtra "$0" && exec "$@"', str(folder)], "fill", None


def file_size_limit(folder):
    if not sys.platform.startswith("linux"):
        pytest.skip("the file size limit is tested on Linux")
    return [], "", limit_file_size


@pytest.mark.parametrize("make_failure, reason", [
    (full_file_system, "No space left on device"),
    (file_size_limit, "File too large"),
], ids=["full file system", "file size limit"])
def test_a_write_that_fails_midway_leaves_the_existing_output_as_it_was(tmp_path, make_failure, reason):
    prefix, fill, preexec = make_failure(tmp_path)
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    result = subprocess.run([*prefix, sys.executable, "-c", FAILED_WRITE, str(tmp_path), fill],
                            capture_output=True, text=True, timeout=120, env=environment, preexec_fn=preexec)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout.splitlines()[-1])
    assert result.stderr == f"pixtra.demo: cannot write {tmp_path / 'kept.png'}: {reason}\n"
    assert report == {"status": 2, "kept": True, "files": sorted(["kept.png"] + ["filler"] * bool(fill))}


def test_a_written_output_replaces_the_file_a_link_names(tmp_path, monkeypatch):
    kept = tmp_path / "kept.png"
    kept.write_bytes(b"old")
    kept.chmod(0o640)
    link = tmp_path / "link.png"
    link.symlink_to(kept)
    monkeypatch.setattr(demo, "start_tk", lambda: None)
    assert demo.main(["--size", "8", "--output", str(link)]) == 0
    assert link.is_symlink() and png_size_and_pixels(kept)[:2] == png_size_and_pixels(link)[:2]
    assert kept.stat().st_mode & 0o777 == 0o640
    assert sorted(path.name for path in tmp_path.iterdir()) == ["kept.png", "link.png"]


def fifo(folder):
    path = folder / "fifo"
    os.mkfifo(path)
    return str(path)


# Files that are not regular: reading or writing them would block (a FIFO
# nobody opens at the other end) or never end (/dev/zero as a picture).
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="FIFOs and these devices are Linux's")
@pytest.mark.parametrize("role, make_path", [
    ("picture", lambda folder: "/dev/zero"),
    ("picture", fifo),
    ("picture", lambda folder: "/dev/null"),
    ("output", fifo),
    ("output", lambda folder: "/dev/full"),
    ("output", lambda folder: "/dev/null"),
], ids=["/dev/zero picture", "FIFO picture", "/dev/null picture", "FIFO output", "/dev/full output",
        "/dev/null output"])
def test_a_file_that_is_not_regular_ends_with_one_line_and_status_2_before_the_work(tmp_path, role, make_path):
    path = make_path(tmp_path)
    args = [path, "--output", str(tmp_path / "out.png")] if role == "picture" else ["--output", path]
    try:
        result = subprocess.run([sys.executable, "-m", "pixtra.demo", "--size", "16", *args],
                                capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the demo did not end within 60 s with {path} as the {role}")
    verb = "read" if role == "picture" else "write"
    assert result.returncode == 2, result.stderr
    assert result.stderr == f"pixtra.demo: cannot {verb} {path}: not a regular file\n"
    assert result.stdout == ""
    assert not (tmp_path / "out.png").exists()


# tkinter blocked in the child, as in a Python built without Tk.
WITHOUT_TKINTER = "import sys; sys.modules['tkinter'] = None; from pixtra import demo; sys.exit(demo.main(sys.argv[1:]))"


@pytest.mark.parametrize("make_args", [
    lambda folder: [],
    lambda folder: [str(folder / "picture.png")],
    lambda folder: [str(folder / "picture.png"), "--output", str(folder / "out.png")],
], ids=["window", "picture", "picture to a file"])
def test_without_tkinter_the_demo_says_so_in_one_line_with_status_1(tmp_path, make_args):
    demo.write_png(str(tmp_path / "picture.png"), imagecore.new("RGBA", 4, 4, (1, 2, 3, 255)))
    result = subprocess.run([sys.executable, "-c", WITHOUT_TKINTER, *make_args(tmp_path)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 1, result.stderr
    assert result.stderr.startswith("pixtra.demo: tkinter cannot be imported (")
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert result.stdout == ""
    assert not (tmp_path / "out.png").exists()


def test_without_tkinter_the_generated_picture_is_written(tmp_path):
    output = tmp_path / "out.png"
    result = subprocess.run([sys.executable, "-c", WITHOUT_TKINTER, "--size", "16", "--output", str(output)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert panel_bytes(png_size_and_pixels(output), 0, 0, 16, 16) == demo.generated_picture(16, 16).tobytes()


def address_space_limit(size):
    """A child's preexec function: at most `size` bytes of address space."""
    def limit():
        import resource

        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    return limit


def sparse_ppm(path, side):
    """A PPM file of a black side x side picture, a few KB on disk."""
    header = f"P6\n{side} {side}\n255\n".encode()
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(len(header) + 3 * side * side)
    return str(path)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the address-space limit is Linux's")
@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer needs more address space than the limit leaves")
@pytest.mark.skipif(EMULATOR is not None, reason=f"{EMULATOR} does not apply a guest's address-space limit")
@pytest.mark.parametrize("side, limit, make_args", [
    # About 2.5 GB for the demo's images, under 1 GB: no Tk needed.
    (4096, 1 << 30, lambda folder: ["--size", "4096"]),
    # Tk holds the 1.6 GB picture, and no room is left for its record.
    pytest.param(20000, 2.4 * (1 << 30), lambda folder: [sparse_ppm(folder / "sparse.ppm", 20000)],
                 id="read by Tk"),
], ids=["generated", None])
def test_a_picture_too_large_for_memory_ends_with_one_line_and_status_2(tmp_path, side, limit, make_args):
    output = tmp_path / "out.png"
    environment = dict(os.environ)
    if side == 4096:
        environment.pop("DISPLAY", None)
    result = run_demo(*make_args(tmp_path), "--output", str(output), env=environment,
                      preexec_fn=address_space_limit(int(limit)))
    assert result.returncode == 2, result.stderr
    assert result.stderr == f"pixtra.demo: a {side}x{side} picture needs more memory than is available\n"
    assert not output.exists()


def test_a_picture_beyond_the_memory_limit_is_refused_before_the_work(tmp_path, monkeypatch, capsys):
    output = tmp_path / "out.png"
    monkeypatch.setattr(imagecore, "_memory_size", lambda: 256 << 20)
    monkeypatch.setattr(demo, "start_tk", lambda: (_ for _ in ()).throw(demo.TkUnavailable("no display")))
    monkeypatch.setattr(demo, "run", lambda *args: pytest.fail("the demo began its work"))
    assert demo.main(["--size", "2048", "--output", str(output)]) == 2
    assert capsys.readouterr().err == "pixtra.demo: a 2048x2048 picture needs more memory than is available\n"
    assert not output.exists()


def test_a_picture_beyond_a_real_cgroups_limit_ends_with_one_line_and_status_2(tmp_path, cgroup_of_512_mib):
    output = tmp_path / "out.png"
    environment = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    result = subprocess.run([sys.executable, "-m", "pixtra.demo", "--size", "4096", "--output", str(output)],
                            capture_output=True, text=True, timeout=300, env=environment,
                            preexec_fn=cgroup_of_512_mib)
    assert (result.returncode, result.stderr) == (
        2, "pixtra.demo: a 4096x4096 picture needs more memory than is available\n")
    assert not output.exists()


@pytest.fixture(scope="module")
def large_picture(tmp_path_factory):
    """An 800x600 picture and a PNG file of it: no grid of eight full-size
    panels of it fits a screen."""
    picture = demo.generated_picture(800, 600)
    path = tmp_path_factory.mktemp("large") / "large.png"
    demo.write_png(str(path), picture)
    return picture, path


def test_large_picture_keeps_full_size_in_the_output(large_picture, tmp_path):
    picture, path = large_picture
    output = tmp_path / "out.png"
    result = run_demo(str(path), "--output", str(output))
    assert result.returncode == 0, result.stderr
    png = png_size_and_pixels(output)
    cell = demo.caption_room((800, 600), demo.PANEL_NAMES)
    columns, rows = ((side + demo.GAP) // (size + demo.GAP) for side, size in zip(png[:2], cell))
    assert columns * rows == 8
    assert png[:2] == (columns * cell[0] + (columns - 1) * demo.GAP, rows * cell[1] + (rows - 1) * demo.GAP)
    assert panel_bytes(png, 0, 0, 800, 600) == picture.tobytes()
    assert_captioned(png, cell, (800, 600))


def test_large_picture_window_fits_the_screen_with_a_caption_under_each_panel(large_picture, monkeypatch):
    tkinter = pytest.importorskip("tkinter")
    picture, path = large_picture
    seen = {}

    def look_at_window(root, n=0):
        root.update()
        labels = root.winfo_children()
        seen["captions"] = [label.cget("text") for label in labels]
        seen["photos"] = {label.cget("image") for label in labels}
        name = labels[0].cget("image")
        shown = imagecore.new("RGBA", root.tk.call("image", "width", name), root.tk.call("image", "height", name))
        root.tk.call("PyPixtraPhotoGet", name, shown.handle)
        seen.update(window=(root.winfo_width(), root.winfo_height()), shown=shown,
                    screen=(root.winfo_screenwidth(), root.winfo_screenheight()),
                    factor=demo.fit(picture.size, 8, demo.screen_area(root))[1])
        root.destroy()

    monkeypatch.setattr(tkinter.Misc, "mainloop", look_at_window)
    if demo.main([str(path)]) == 1:
        without_tk("Tk cannot open a display")
    window, screen, factor, shown = seen["window"], seen["screen"], seen["factor"], seen["shown"]
    assert factor > 1
    assert window[0] <= screen[0] and window[1] <= screen[1]
    assert seen["captions"] == list(demo.PANEL_NAMES)  # each panel's label names it
    assert len(seen["photos"]) == 8 and "" not in seen["photos"]
    # The top-left panel shows every factor-th pixel of every factor-th row.
    for y in range(0, 600, factor):
        row = picture.row_bytes(y)
        expected = b"".join(row[4 * x:4 * x + 4] for x in range(0, 800, factor))
        assert shown.row_bytes(y // factor)[:len(expected)] == expected
