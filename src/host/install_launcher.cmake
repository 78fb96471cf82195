# Run by `cmake --install`: the launcher names the executable where this install puts
# it, whatever --prefix was given. Expects TARNWICK_LAUNCHER_IN, TARNWICK_LAUNCHER_OUT
# and TARNWICK_PROGRAM (the executable, relative to the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${TARNWICK_PROGRAM}")
# A path with a character that Exec reserves is quoted, \ " ` $ escaped inside the
# quotes; then the value's own escapes: backslashes doubled, % as %%.
if(program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(TARNWICK_EXEC "${program}")
configure_file("${TARNWICK_LAUNCHER_IN}" "${TARNWICK_LAUNCHER_OUT}" @ONLY)
