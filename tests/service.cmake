# Tests of src/service and the gallery-service stand-in.
lumaro_test(multipart_test LIBS lumaro_service)
lumaro_test(service_test LIBS lumaro_service lumaro_devservice)
lumaro_test(watermark_cache_test LIBS lumaro_watermark lumaro_devservice)
lumaro_test(devservice_test LIBS lumaro_service lumaro_devservice)
