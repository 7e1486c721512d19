# Fuzz targets of the EXIF orientation reader and the JPEG/PNG decoders.
lumaro_fuzz(exif_fuzz LIBS lumaro_imaging)
lumaro_fuzz(decode_fuzz LIBS lumaro_imaging)
