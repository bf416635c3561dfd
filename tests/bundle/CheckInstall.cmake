# cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -P CheckInstall.cmake
# Installs the build with HOME pointing at a scratch folder and checks the bundle landed in
# HOME/.vst3, whatever the install prefix.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(ENV{HOME} "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${SCRATCH}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(library "${SCRATCH}/.vst3/Tessivane.vst3/Contents/x86_64-linux/Tessivane.so")
if(NOT EXISTS "${library}")
  message(FATAL_ERROR "${library} was not installed")
endif()
if(NOT IS_DIRECTORY "${SCRATCH}/.vst3/Tessivane.vst3/Contents/Resources")
  message(FATAL_ERROR "Contents/Resources was not installed")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
