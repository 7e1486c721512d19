lumaro_test(scan_test LIBS lumaro_upload)
lumaro_test(runner_test LIBS lumaro_upload)
lumaro_test(upload_one_test LIBS lumaro_upload lumaro_devservice PROPS ENVIRONMENT ${HTTPLIB_TSAN})
