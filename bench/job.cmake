add_executable(bench-job job.cpp)
target_link_libraries(bench-job PRIVATE lumaro_app lumaro_devservice)
set_target_properties(bench-job PROPERTIES OUTPUT_NAME job)
