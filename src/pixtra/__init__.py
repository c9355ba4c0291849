"""pixtra: companion extension modules of an image library.

- `pixtra._rastercalc`: whole-image arithmetic on 32-bit integer and float images;
- `pixtra._shapelut`: binary morphology by 3x3 lookup tables;
- `pixtra._photobridge`: copying pixels between image records and Tk photos;
- `pixtra.imagecore`: a small image core that makes records for them.
"""



def __getattr__(name):
    # The version is written once, in pyproject.toml; installed, pixtra reads
    # it from its own metadata, only when asked (importlib.metadata is slow to
    # import).
    if name == "__version__":
        from importlib.metadata import version

        return version("pixtra")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
