# Converts the bundled sample library into a fresh folder:
#   OUT/pictures/SAMPLE            the PNG files of cardtools export
#   OUT/catalogue/SAMPLE.pdf       the catalogue of cardtools sheet
#   OUT/low, OUT/medium, OUT/high  the IMG files of cardlux L, M and H
#   OUT/old                        the old library that cardback makes
# Called with -DCARDLUX=... -DCARDBACK=... -DCARDTOOLS=... -DSAMPLE=<base>
# -DOUT=<dir>.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(CARDTOOLS)
  foreach(call "export;pictures" "sheet;catalogue")
    list(GET call 0 command)
    list(GET call 1 folder)
    execute_process(COMMAND "${CARDTOOLS}" ${command} -q -o ${folder} "${SAMPLE}"
                    WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cardtools ${command} failed with status ${status}")
    endif()
  endforeach()
endif()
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
get_filename_component(base "${SAMPLE}" NAME)
if(CARDTOOLS)
  message("The pictures of the sample library: ${OUT}/pictures/${base}/ (PNG files), "
          "its catalogue to print: ${OUT}/catalogue/${base}.pdf")
endif()
message("cardlux's IMG files: ${OUT}/low/, medium/ and high/; cardback's old library: ${OUT}/old/")
