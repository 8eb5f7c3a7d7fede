# Prints how astropy reads FITS files: for each file named, a line "FILE=<name>", then its
# header geometry and scaling, the DATE card parsed as a time, and every pixel of the primary
# image as scaled values.
import sys

from astropy.io import fits
from astropy.time import Time

for name in sys.argv[1:]:
    print(f"FILE={name}")
    with fits.open(name) as hdus:
        header = hdus[0].header
        for key in ("BITPIX", "BZERO", "NAXIS"):
            print(f"{key}={header.get(key, '')}")
        for axis in range(1, header["NAXIS"] + 1):
            print(f"NAXIS{axis}={header[f'NAXIS{axis}']}")
        print(f"NUMKIN={header.get('NUMKIN', '')}")
        print(f"DATE_ISO={Time(header['DATE'], format='isot', scale='utc').isot}")
        data = hdus[0].data
        print(f"DTYPE={data.dtype.name}")
        print("PIXELS=" + ",".join(str(v) for v in data.ravel().tolist()))
