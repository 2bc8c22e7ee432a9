# SPDX-License-Identifier: MIT
# Rewrites the import library of a 32-bit Windows DLL whose __stdcall entry points are exported
# by their plain names (a module-definition file of plain names, --enable-stdcall-fixup): the one
# the linker writes names them plainly too, so a program that calls them directly (`_Name@N`)
# does not link. This one maps each decorated name, and the plain one as before (what the tool's
# import slots name), to the plain export; the size of the arguments comes from the DLL's own
# symbols.
# Usage: cmake -DDLL=... -DDEF=... -DIMPLIB=... -DNM=... -DDLLTOOL=... -P StdcallImportLib.cmake
file(STRINGS ${DEF} lines)
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(dll_name ${DLL} NAME)
set(decorated "LIBRARY ${dll_name}\nEXPORTS\n")
set(in_exports OFF)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports ON)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)$")
    set(name ${CMAKE_MATCH_1})
    if(symbols MATCHES " _${name}(@[0-9]+)\n")
      string(APPEND decorated "  ${name}${CMAKE_MATCH_1}\n")
    endif()
    string(APPEND decorated "  ${name}\n")
  endif()
endforeach()
set(decorated_def ${IMPLIB}.def)
file(WRITE ${decorated_def} "${decorated}")
execute_process(COMMAND ${DLLTOOL} --input-def ${decorated_def} --dllname ${dll_name} --kill-at
                        --output-lib ${IMPLIB} COMMAND_ERROR_IS_FATAL ANY)
