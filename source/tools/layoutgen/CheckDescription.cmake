# Writes the UI description from the layout table and compares it with the one in resource/.
#   -DGENERATOR=<tessivane-layoutgen> -DTABLE=<layout table> -DOUT=<file> -DEXPECTED=<Tessivane.uidesc>
execute_process(COMMAND ${GENERATOR} ${TABLE} ${OUT} RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the layout table is refused: ${error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not what the layout table gives; run `cmake --build <build> --target uidesc`")
endif()
