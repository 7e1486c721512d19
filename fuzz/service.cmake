# Fuzz targets of the watermark answer's base64 and the stand-in's JPEG frame check.
lumaro_fuzz(base64_fuzz LIBS lumaro_devservice)
# The decoder alone, so the target does not wait for the whole watermark library.
target_sources(base64_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/watermark/base64.cpp)
lumaro_fuzz(jpeg_frame_fuzz LIBS lumaro_devservice)
