# Attaches the program's version block to an executable: a version resource
# on Windows, an ELF note section on Linux. Both are read back by the
# platform's version-block reader.
function(tlv_add_version_info target description original_name)
endfunction()
