# The plug-in module and its bundle:
#   <build>/Tessivane.vst3/Contents/x86_64-linux/Tessivane.so
#   <build>/Tessivane.vst3/Contents/Resources/   (copied from resource/, with the skin images
#                                                 that tessivane-skingen draws)
# Only the VST 3 entry points are exported; everything else stays inside the module so that
# it cannot clash with a host's (or another plug-in's) copies of the same SDK code.
set(TESSIVANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Tessivane.vst3)

add_library(Tessivane MODULE)
target_link_libraries(Tessivane PRIVATE tessivane_sdk_entry tessivane_controller)
set_target_properties(Tessivane PROPERTIES
  PREFIX ""
  SUFFIX ".so"
  OUTPUT_NAME Tessivane
  LIBRARY_OUTPUT_DIRECTORY ${TESSIVANE_BUNDLE_DIR}/Contents/x86_64-linux
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  # The UI description too: the bundle's copy of resource/ is made after every link.
  LINK_DEPENDS "${PROJECT_SOURCE_DIR}/source/sdk/module.map;${TESSIVANE_SKIN_STAMP};${PROJECT_SOURCE_DIR}/resource/Tessivane.uidesc"
)
target_link_options(Tessivane PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/source/sdk/module.map
  -Wl,-z,defs
)
add_dependencies(Tessivane tessivane_skin_png)
add_custom_command(TARGET Tessivane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/resource
          -DGENERATED=${TESSIVANE_SKIN_DIR}
          -DDESTINATION=${TESSIVANE_BUNDLE_DIR}/Contents/Resources
          -P ${PROJECT_SOURCE_DIR}/cmake/CopyResources.cmake
  VERBATIM)

# `cmake --install` puts the bundle in the user's VST 3 folder, ~/.vst3, whatever
# CMAKE_INSTALL_PREFIX says; HOME is read when installing, not when configuring.
install(CODE "
  if(NOT DEFINED ENV{HOME} OR \"\$ENV{HOME}\" STREQUAL \"\")
    message(FATAL_ERROR \"HOME is not set: cannot find the user's VST 3 folder\")
  endif()
  file(INSTALL DESTINATION \"\$ENV{DESTDIR}\$ENV{HOME}/.vst3\" TYPE DIRECTORY
       FILES \"${TESSIVANE_BUNDLE_DIR}\" USE_SOURCE_PERMISSIONS)
")
