# Converts the bundled sample library into a fresh folder:
#   OUT/low, OUT/medium, OUT/high  the IMG files of cardlux L, M and H
#   OUT/old                        the old library that cardback makes
# Called with -DCARDLUX=... -DCARDBACK=... -DSAMPLE=<base> -DOUT=<dir>.
file(REMOVE_RECURSE "${OUT}")
foreach(pair "low;L" "medium;M" "high;H")
  list(GET pair 0 folder)
  list(GET pair 1 letter)
  file(MAKE_DIRECTORY "${OUT}/${folder}")
  execute_process(COMMAND "${CARDLUX}" "${SAMPLE}" ${letter}
                  WORKING_DIRECTORY "${OUT}/${folder}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cardlux ${letter} failed with status ${status}")
  endif()
  message("")
endforeach()
if(CARDBACK)
  file(MAKE_DIRECTORY "${OUT}/old")
  file(COPY "${SAMPLE}.png" "${SAMPLE}.pnm" DESTINATION "${OUT}/old")
  get_filename_component(base "${SAMPLE}" NAME)
  execute_process(COMMAND "${CARDBACK}" "${base}"
                  WORKING_DIRECTORY "${OUT}/old" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cardback failed with status ${status}")
  endif()
endif()
message("The sample library is converted in ${OUT}")
