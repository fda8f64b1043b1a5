# Attaches the program's version block to an executable: a version resource
# on Windows, an ELF note section on Linux. Both are read back by the
# platform's version-block reader.
#
# tlv_add_version_info(<target> <description> <original file name>
#                      [<major> <minor> <release> <build>])
# The version defaults to the project's TLV_VERSION_* numbers.
set(TLV_VERSION_INFO_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tlv_add_version_info target description original_name)
  set(major ${TLV_VERSION_MAJOR})
  set(minor ${TLV_VERSION_MINOR})
  set(release ${TLV_VERSION_RELEASE})
  set(build ${TLV_VERSION_BUILD})
  if(ARGC EQUAL 7)
    set(major ${ARGV3})
    set(minor ${ARGV4})
    set(release ${ARGV5})
    set(build ${ARGV6})
  elseif(NOT ARGC EQUAL 3)
    message(FATAL_ERROR "tlv_add_version_info(${target}): give all four version numbers or none")
  endif()
  foreach(part major minor release build)
    if(NOT "${${part}}" MATCHES "^[0-9]+$" OR ${${part}} GREATER 65535)
      message(FATAL_ERROR "tlv_add_version_info(${target}): ${part} version '${${part}}' is not 0..65535")
    endif()
  endforeach()
  set(TLV_VI_MAJOR ${major})
  set(TLV_VI_MINOR ${minor})
  set(TLV_VI_RELEASE ${release})
  set(TLV_VI_BUILD ${build})
  set(TLV_VI_COMPANY "Talvik")
  set(TLV_VI_PRODUCT "TlvISP")

  if(WIN32)
    # Resource script strings double their quotes.
    string(REPLACE "\"" "\"\"" TLV_VI_DESCRIPTION "${description}")
    string(REPLACE "\"" "\"\"" TLV_VI_ORIGINAL_NAME "${original_name}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${TLV_VERSION_INFO_DIR}/version_info.rc.in ${out} @ONLY)
  else()
    foreach(var description original_name)
      string(REPLACE "\\" "\\\\" escaped "${${var}}")
      string(REPLACE "\"" "\\\"" escaped "${escaped}")
      set(escaped_${var} "${escaped}")
    endforeach()
    set(TLV_VI_DESCRIPTION "${escaped_description}")
    set(TLV_VI_ORIGINAL_NAME "${escaped_original_name}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
    configure_file(${TLV_VERSION_INFO_DIR}/version_note.cpp.in ${out} @ONLY)
    # The note is built from the platform's block layout (header only).
    set_source_files_properties(${out} PROPERTIES
      INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/platform/include)
  endif()
  target_sources(${target} PRIVATE ${out})
endfunction()
