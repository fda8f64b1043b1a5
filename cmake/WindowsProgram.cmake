# tlv_windows_program(<target> <name>): what a program needs on real Windows
# machines. A manifest that names every supported system from Vista to 10/11
# (without it Windows 8.1 and later report themselves as 8 to the version
# query) and runs the program as its invoker (USB work needs no elevation),
# and the Terminal-Server-aware flag, without which a Remote Desktop host
# hands the program a per-user Windows folder. With TLV_SIGN the program is
# signed after each link. No-op off Windows.
set(TLV_MANIFEST_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/program.manifest.in)

# The signing step, with the tool found here handed to the script.
if(WIN32 AND TLV_SIGN)
  find_program(TLV_OSSLSIGNCODE osslsigncode)
  if(NOT TLV_OSSLSIGNCODE)
    message(FATAL_ERROR "TLV_SIGN: osslsigncode is missing (scripts/bootstrap installs it)")
  endif()
  # sha1,sha256 adds a SHA-1 signature with the SHA-256 one nested in it, for
  # systems that check SHA-1 signatures only (Vista, 7 without its SHA-2 update).
  set(TLV_SIGN_DIGESTS "sha256" CACHE STRING "Signature digests: sha256, or sha1,sha256 (nested pair)")
  set_property(CACHE TLV_SIGN_DIGESTS PROPERTY STRINGS sha256 sha1,sha256)
  if(NOT TLV_SIGN_DIGESTS MATCHES "^(sha256|sha1,sha256)$")
    message(FATAL_ERROR "TLV_SIGN_DIGESTS is '${TLV_SIGN_DIGESTS}' (sha256, or sha1,sha256 for both signatures)")
  endif()
  set(TLV_SIGN_COMMAND ${CMAKE_COMMAND} -E env TLV_OSSLSIGNCODE=${TLV_OSSLSIGNCODE}
                       TLV_SIGN_DIGESTS=${TLV_SIGN_DIGESTS} ${CMAKE_CURRENT_LIST_DIR}/../scripts/sign-file)
endif()

function(tlv_windows_program target name)
  if(NOT WIN32)
    return()
  endif()
  set(TLV_MF_NAME ${name})
  set(TLV_MF_VERSION ${TLV_VERSION_MAJOR}.${TLV_VERSION_MINOR}.${TLV_VERSION_RELEASE}.${TLV_VERSION_BUILD})
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${TLV_MANIFEST_TEMPLATE} ${manifest} @ONLY)
  # Resource 1 of type 24 (RT_MANIFEST): the one the loader reads at start.
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc)
  file(WRITE ${rc} "1 24 \"${manifest}\"\n")
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_link_options(${target} PRIVATE -Wl,--tsaware)
  if(TLV_SIGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${TLV_SIGN_COMMAND} $<TARGET_FILE:${target}>
      COMMENT "Signing ${name}" VERBATIM)
  endif()
endfunction()
