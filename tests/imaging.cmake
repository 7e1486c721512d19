# Tests of the imaging and watermark folders and the renditions.
lumaro_test(codec_test LIBS lumaro_imaging)
lumaro_test(orient_test LIBS lumaro_imaging)
lumaro_test(resample_test LIBS lumaro_imaging)
target_compile_options(resample_test PRIVATE -ffp-contract=off)
lumaro_test(layout_test LIBS lumaro_watermark)
lumaro_test(composite_test LIBS lumaro_watermark)
lumaro_test(process_test LIBS lumaro_upload)
target_compile_options(process_test PRIVATE -ffp-contract=off)
