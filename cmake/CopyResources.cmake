# cmake -DSOURCE=<dir> [-DGENERATED=<dir>] -DDESTINATION=<dir> -P CopyResources.cmake
# Mirrors the resource folder into the bundle's Contents/Resources, leaving out dot files
# (placeholders that only keep the folder in git), and adds the PNG images of GENERATED (the
# skin images the build draws).
if(NOT SOURCE OR NOT DESTINATION)
  message(FATAL_ERROR "CopyResources.cmake needs SOURCE and DESTINATION")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
if(IS_DIRECTORY "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}" PATTERN ".*" EXCLUDE)
endif()
if(GENERATED AND IS_DIRECTORY "${GENERATED}")
  file(GLOB _images "${GENERATED}/*.PNG")
  if(_images)
    file(COPY ${_images} DESTINATION "${DESTINATION}")
  endif()
endif()
