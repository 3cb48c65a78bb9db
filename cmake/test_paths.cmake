# The folder of real SOR samples for the sample-based tests. The environment
# variable of the same name, when set, gives the default here and overrides
# the cached folder again when the tests run.
if(DEFINED ENV{TRACE_SAMPLES_DIR} AND NOT "$ENV{TRACE_SAMPLES_DIR}" STREQUAL "")
  set(samples_default "$ENV{TRACE_SAMPLES_DIR}")
else()
  set(samples_default "${PROJECT_SOURCE_DIR}/../shared/samples")
endif()
set(TRACE_SAMPLES_DIR "${samples_default}" CACHE PATH "Folder of real SOR samples for the tests")
if(NOT IS_DIRECTORY "${TRACE_SAMPLES_DIR}")
  message(STATUS "Real SOR samples not found at ${TRACE_SAMPLES_DIR}: their tests will be skipped")
endif()

# The tests of a Windows build run under Wine, whose drive Z: is the host's
# root folder: host paths compiled into them get that drive.
set(HOST_PATH_PREFIX "")
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(HOST_PATH_PREFIX "Z:")
endif()
