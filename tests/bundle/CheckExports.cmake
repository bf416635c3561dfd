# cmake -DLIBRARY=<module.so> -DNM=<nm> -P CheckExports.cmake
# Fails unless the module's defined dynamic symbols are exactly the VST 3 entry points.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" symbols "${out}")
list(SORT symbols)
set(expected ExitDll GetPluginFactory InitDll ModuleEntry ModuleExit)
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "exported symbols are '${symbols}', expected '${expected}'")
endif()
