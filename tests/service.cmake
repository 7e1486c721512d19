# Tests of src/service, the watermark cache and download, and the gallery-service stand-in.
set(SVC_TSAN "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/tsan.supp")
lumaro_test(multipart_test LIBS lumaro_service)
lumaro_test(service_test LIBS lumaro_service lumaro_devservice PROPS ENVIRONMENT ${SVC_TSAN})
lumaro_test(watermark_cache_test LIBS lumaro_watermark lumaro_devservice
            PROPS ENVIRONMENT ${SVC_TSAN})
lumaro_test(devservice_test LIBS lumaro_service lumaro_devservice PROPS ENVIRONMENT ${SVC_TSAN})
