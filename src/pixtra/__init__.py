"""pixtra: companion extension modules of an image library.

- `pixtra._rastercalc`: whole-image arithmetic on 32-bit integer and float images;
- `pixtra._shapelut`: binary morphology by 3x3 lookup tables;
- `pixtra._photobridge`: copying pixels between image records and Tk photos;
- `pixtra.imagecore`: a small image core that makes records for them.
"""

__version__ = "0.1.0"
