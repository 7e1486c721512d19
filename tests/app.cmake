lumaro_test(json_test LIBS lumaro_platform)
lumaro_test(settings_test LIBS lumaro_settings)
lumaro_test(guard_test LIBS lumaro_app)
lumaro_test(lifecycle_test LIBS lumaro_app)

# Black-box tests start the real program on the real port: one at a time.
add_test(NAME app_blackbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/app_test.sh $<TARGET_FILE:lumaro-uploader>)
set_tests_properties(app_blackbox PROPERTIES RESOURCE_LOCK port47312 TIMEOUT 120)
# Debian's cpp-httplib library is not instrumented for ThreadSanitizer: its own races are noise.
set(HTTPLIB_TSAN "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/tsan.supp")
lumaro_test(api_account_test LIBS lumaro_app lumaro_devservice PROPS ENVIRONMENT ${HTTPLIB_TSAN})
lumaro_test(api_jobs_test LIBS lumaro_app lumaro_devservice PROPS ENVIRONMENT ${HTTPLIB_TSAN})
add_test(NAME job_blackbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/job_test.sh $<TARGET_FILE:lumaro-uploader>
         $<TARGET_FILE:lumaro-devservice> $<TARGET_FILE:lumaro-photogen>)
set_tests_properties(job_blackbox PROPERTIES RESOURCE_LOCK port47312 TIMEOUT 300)
