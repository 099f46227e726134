# cmake -DPROGRAM=<exe> -DOBJDUMP=<objdump> -P CheckProgramImports.cmake
# Fails unless the Windows program is a GUI program whose import table names only DLLs that every
# Windows installation has: a runtime DLL (libstdc++, libgcc, winpthread, zlib ...) would have to
# be shipped beside it.
cmake_minimum_required(VERSION 3.25)
set(_system_dlls
  kernel32 user32 gdi32 gdiplus advapi32 shell32 shlwapi ole32 oleaut32 comctl32 comdlg32 uxtheme
  msvcrt ucrtbase bcrypt crypt32 secur32 ws2_32 iphlpapi rpcrt4 version imm32 winmm dwmapi ntdll
  normaliz wldap32 userenv)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _result
                ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${PROGRAM}: ${_error}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" _lines "${_dump}")
if(NOT _lines)
  message(FATAL_ERROR "no import table found in ${PROGRAM}")
endif()
set(_foreign)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^DLL Name: " "" _dll "${_line}")
  string(STRIP "${_dll}" _dll)
  string(TOLOWER "${_dll}" _lower)
  string(REGEX REPLACE "\\.dll$" "" _base "${_lower}")
  if(NOT _base IN_LIST _system_dlls)
    list(APPEND _foreign "${_dll}")
  endif()
endforeach()
if(_foreign)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that are not part of Windows: ${_foreign}")
endif()
if(NOT _dump MATCHES "Subsystem[ \t]+0+2[ \t]+\\(Windows GUI\\)")
  string(REGEX MATCH "Subsystem[ \t]+[0-9a-fA-F]+[^\r\n]*" _subsystem "${_dump}")
  message(FATAL_ERROR "${PROGRAM} is not a Windows GUI program: ${_subsystem}")
endif()
message(STATUS "${PROGRAM}: GUI program importing system DLLs only: ${_lines}")
