"""Benchmark: moving a 2048x2048 RGBA record into a Tk photo and back, with
"PyPixtraPhoto" and "PyPixtraPhotoGet", against what a tkinter user does
without _photobridge, in one process. Prints times and ratios (peer / ours).

Targets: the put at least 5x faster than encoding PPM data in Python and
handing it to Tk; the copy back at least 100x faster than asking Tk for the
photo's data.

Needs an X display (for example Xvfb):
    python bench/bench_photobridge.py [--size 2048] [--repeat 9]
"""

import argparse
import statistics
import time
import tkinter

from pixtra import _photobridge, imagecore


def timed(action, repeat):
    """Median wall time of `repeat` runs of action(), in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def picture(size):
    """An opaque RGBA record with varied colours, and its bytes. (Tk keeps a
    region of the pixels that are not transparent: alpha that often drops to
    0 makes every put slower in Tk itself, whoever calls it.)"""
    row = bytes((x * 7 + c * 50) & 255 if c < 3 else 255 for x in range(size) for c in range(4))
    image = imagecore.new("RGBA", size, size)
    for y in range(size):
        image.set_row_bytes(y, row[y * 4 % len(row):] + row[:y * 4 % len(row)])
    return image, image.tobytes()


def ppm_of(rgba, width, height):
    """PPM (P6) data of RGBA bytes: the alpha bytes dropped in Python."""
    rgb = bytearray(width * height * 3)
    for channel in range(3):
        rgb[channel::3] = rgba[channel::4]
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb)


def colour_rows(rgba, width, height):
    """photo.put's data: rows of "#rrggbb" colours (alpha is lost)."""
    rows = []
    for y in range(height):
        line = rgba[y * width * 4:(y + 1) * width * 4]
        rows.append("{" + " ".join("#%02x%02x%02x" % (line[i], line[i + 1], line[i + 2])
                                   for i in range(0, len(line), 4)) + "}")
    return " ".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--repeat", type=int, default=9, help="runs of the fast cases (slow peers run once)")
    args = parser.parse_args()
    size, repeat = args.size, args.repeat

    root = tkinter.Tk()
    root.withdraw()
    _photobridge.tkinit(root.tk.interpaddr())
    image, rgba = picture(size)
    photo = tkinter.PhotoImage(master=root, width=size, height=size)
    back = imagecore.new("RGBA", size, size)
    handle, back_handle, name = str(image.handle), str(back.handle), str(photo)

    results = []  # (what, seconds, ours or None)

    ours_put = timed(lambda: root.tk.call("PyPixtraPhoto", name, handle), repeat)
    results.append(("put: PyPixtraPhoto", ours_put, None))
    def put_into_new_photo():
        new = tkinter.PhotoImage(master=root)
        root.tk.call("PyPixtraPhoto", new.name, handle)

    fresh = timed(put_into_new_photo, repeat)
    results.append(("put: PyPixtraPhoto into a new photo", fresh, None))
    encode = timed(lambda: ppm_of(rgba, size, size), repeat)
    results.append(("  peer: encode PPM in Python (alone)", encode, ours_put))
    ppm_route = timed(lambda: tkinter.PhotoImage(master=root, data=ppm_of(rgba, size, size), format="ppm"),
                      repeat)
    results.append(("  peer: PPM data to PhotoImage", ppm_route, ours_put))
    put_route = timed(lambda: photo.put(colour_rows(rgba, size, size)), 1)
    results.append(("  peer: photo.put of colour rows", put_route, ours_put))

    ours_get = timed(lambda: root.tk.call("PyPixtraPhotoGet", name, back_handle), repeat)
    results.append(("get: PyPixtraPhotoGet", ours_get, None))
    png_data = timed(lambda: root.tk.call(name, "data", "-format", "png"), 1)
    results.append(("  peer: photo data as PNG (not decoded)", png_data, ours_get))
    data = timed(lambda: root.tk.call(name, "data"), 1)
    results.append(("  peer: photo data (colour rows)", data, ours_get))

    print(f"{size}x{size} RGBA, median of {repeat} runs (slow peers: 1 run)")
    print(f"{'':42} {'ms':>10} {'peer/ours':>10}")
    for what, seconds, ours in results:
        ratio = f"{seconds / ours:10.1f}" if ours else ""
        print(f"{what:42} {seconds * 1000:10.2f} {ratio}")
    root.destroy()


if __name__ == "__main__":
    main()
