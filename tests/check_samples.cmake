# Reports whether the real SOR samples folder is present (run by CTest).
# TRACE_SAMPLES_DIR in the environment overrides the configured folder.
if(DEFINED ENV{TRACE_SAMPLES_DIR} AND NOT "$ENV{TRACE_SAMPLES_DIR}" STREQUAL "")
  set(SAMPLES_DIR "$ENV{TRACE_SAMPLES_DIR}")
endif()
if(IS_DIRECTORY "${SAMPLES_DIR}")
  message("real SOR samples: ${SAMPLES_DIR}")
else()
  message("real SOR samples not found at ${SAMPLES_DIR} (set TRACE_SAMPLES_DIR): "
          "the tests on real samples are skipped")
endif()
