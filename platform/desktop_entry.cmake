# The desktop entry as `cmake --install` writes it, with the Exec value that
# desktop_entry.cpp writes for the configuration wizard and the installer: the program's
# path in double quotes with the escapes of the desktop entry format, then " %f".

# desktop_exec_program(VAR PROGRAM): sets VAR to PROGRAM as the first word of an Exec
# value; stops the install with the reason when the path cannot be written in an entry
# (bytes that are not UTF-8, or control characters other than tab, line feed and carriage
# return).
function(desktop_exec_program var program)
  # Checked on the bytes in hexadecimal: printable ASCII, the three escaped controls, and
  # the well-formed UTF-8 sequences (no overlong forms, surrogates or values past U+10FFFF).
  string(HEX "${program}" hex)
  set(c "[89ab][0-9a-f]")
  set(ascii "2[0-9a-f]|[3-6][0-9a-f]|7[0-9a-e]|09|0a|0d")
  set(two "c[2-9a-f]${c}|d[0-9a-f]${c}")
  set(three "e0[ab][0-9a-f]${c}|e[1-9a-cef]${c}${c}|ed[89][0-9a-f]${c}")
  set(four "f0(9[0-9a-f]|[ab][0-9a-f])${c}${c}|f[1-3]${c}${c}${c}|f48[0-9a-f]${c}${c}")
  if(NOT hex MATCHES "^(${ascii}|${two}|${three}|${four})*$")
    message(FATAL_ERROR "The program ${program} cannot be named in a desktop entry: its "
      "path holds bytes that are not UTF-8, or control characters.")
  endif()
  # Inside the quotes ", `, $ and \ take a backslash; a literal % is %%.
  string(REPLACE "\\" "\\\\" arg "${program}")
  string(REPLACE "\"" "\\\"" arg "${arg}")
  string(REPLACE "`" "\\`" arg "${arg}")
  string(REPLACE "$" "\\$" arg "${arg}")
  string(REPLACE "%" "%%" arg "${arg}")
  set(arg "\"${arg}\"")
  # Then the escapes of every string value of the file.
  desktop_string_value(arg "${arg}")
  set(${var} "${arg}" PARENT_SCOPE)
endfunction()

# desktop_string_value(VAR TEXT): sets VAR to TEXT with the escapes of a string value
# (TryExec names the program this way, unquoted).
function(desktop_string_value var text)
  string(REPLACE "\\" "\\\\" v "${text}")
  string(REPLACE "\n" "\\n" v "${v}")
  string(REPLACE "\t" "\\t" v "${v}")
  string(REPLACE "\r" "\\r" v "${v}")
  set(${var} "${v}" PARENT_SCOPE)
endfunction()

# desktop_entry_configure(TEMPLATE OUT PROGRAM): writes the entry OUT from TEMPLATE, whose
# "@EXEC@ %f" becomes the Exec value for PROGRAM.
function(desktop_entry_configure template out program)
  desktop_exec_program(EXEC "${program}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
