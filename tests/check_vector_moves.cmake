# Fails when an object file holds an aligned vector move (vmovapd, vmovaps,
# vmovdqa, vmovdqa32/64). The Windows stack is kept at 16-byte alignment only,
# so an aligned spill of a 32- or 64-byte register there faults; the wide
# kernels are assembled with every such move made unaligned.
# Arguments: -DOBJDUMP=<objdump> -DOBJECTS=<object|object|...>
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]*vmov(ap[sd]|dqa(32|64)?)[ \t][^\n]*" aligned "${listing}")
  if(aligned)
    list(JOIN aligned "\n" lines)
    message(FATAL_ERROR "${object} holds aligned vector moves:\n${lines}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
message(STATUS "${checked} objects hold no aligned vector move")
