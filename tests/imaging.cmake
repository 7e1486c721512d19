# Tests of the imaging and watermark folders and the renditions.
lumaro_test(codec_test LIBS lumaro_imaging)
