# cmake -DSOURCE=<dir> -DDESTINATION=<dir> -P CopyResources.cmake
# Mirrors the resource folder into the bundle's Contents/Resources, leaving out dot files
# (placeholders that only keep the folder in git).
if(NOT SOURCE OR NOT DESTINATION)
  message(FATAL_ERROR "CopyResources.cmake needs SOURCE and DESTINATION")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
if(IS_DIRECTORY "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}" PATTERN ".*" EXCLUDE)
endif()
