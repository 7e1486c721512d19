add_executable(bench-renditions renditions.cpp)
target_link_libraries(bench-renditions PRIVATE lumaro_upload)
set_target_properties(bench-renditions PROPERTIES OUTPUT_NAME renditions)

# Generates the camera-sized benchmark photos (scripts/get-test-photos runs it).
add_executable(make-test-photos make_test_photos.cpp)
target_link_libraries(make-test-photos PRIVATE lumaro_imaging PNG::PNG)
