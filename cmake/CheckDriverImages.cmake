# cmake -DPROGRAM=<exe> -DIMAGES=<sys;sys> -P CheckDriverImages.cmake
# Fails unless the program carries every driver image byte for byte.
file(READ ${PROGRAM} program HEX)
foreach(image IN LISTS IMAGES)
  file(READ ${image} bytes HEX)
  if(bytes STREQUAL "")
    message(FATAL_ERROR "${image} is empty")
  endif()
  string(FIND "${program}" "${bytes}" at)
  # A match must start on a byte, not between the two digits of one.
  if(at EQUAL -1 OR NOT at MATCHES "^[0-9]*[02468]$")
    message(FATAL_ERROR "${PROGRAM} does not carry ${image}")
  endif()
  message(STATUS "${PROGRAM} carries ${image}")
endforeach()
