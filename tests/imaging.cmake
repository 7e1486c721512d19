# Tests of the imaging and watermark folders and the renditions.
