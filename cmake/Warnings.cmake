# Warnings for every target of the project (not for third-party code).
function(tlv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TLV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 reports std::string appends at -O2 as overlapping memcpy
  # (-Wrestrict false positive, fixed in later releases).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

if(TLV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NOT WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
  # Loading libstdc++ and libgcc_s at every start costs more than the whole
  # run of a short command; the programs carry their C++ runtime instead.
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

if(WIN32)
  # One self-contained .exe: no libstdc++/libgcc/winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
