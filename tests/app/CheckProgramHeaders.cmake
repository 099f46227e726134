# cmake -DPROGRAM=<exe> -P CheckProgramHeaders.cmake
# Reads the Windows program's headers back from the file and fails unless
# - its load configuration directory holds DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32
#   (0x800), so the loader takes its statically imported DLLs from the system folder only, never
#   from the folder the installer was downloaded to;
# - a 32-bit program is marked large-address-aware (4 GiB of address space under 64-bit Windows).
cmake_minimum_required(VERSION 3.25)

# Little-endian unsigned integer of `size` bytes at `offset` of the program.
function(read_le offset size out)
  file(READ "${PROGRAM}" _hex OFFSET ${offset} LIMIT ${size} HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _expected "${size} * 2")
  if(NOT _length EQUAL _expected)
    message(FATAL_ERROR "${PROGRAM}: cut off at offset ${offset}")
  endif()
  set(_value 0)
  math(EXPR _last "${size} - 1")
  foreach(_i RANGE ${_last} 0 -1)
    math(EXPR _at "${_i} * 2")
    string(SUBSTRING "${_hex}" ${_at} 2 _byte)
    math(EXPR _value "${_value} * 256 + 0x${_byte}")
  endforeach()
  set(${out} ${_value} PARENT_SCOPE)
endfunction()

read_le(60 4 _pe)
file(READ "${PROGRAM}" _signature OFFSET ${_pe} LIMIT 4 HEX)
if(NOT _signature STREQUAL "50450000")
  message(FATAL_ERROR "${PROGRAM}: not a PE image")
endif()
math(EXPR _coff "${_pe} + 4")
read_le(${_coff} 2 _machine)
math(EXPR _at "${_coff} + 2")
read_le(${_at} 2 _sections)
math(EXPR _at "${_coff} + 16")
read_le(${_at} 2 _optional_size)
math(EXPR _at "${_coff} + 18")
read_le(${_at} 2 _characteristics)
math(EXPR _optional "${_coff} + 20")
read_le(${_optional} 2 _magic)
if(_magic EQUAL 0x10b)
  set(_pe32 TRUE)
  math(EXPR _dirs "${_optional} + 96")
  set(_flags_field 0x36)  # DependentLoadFlags in IMAGE_LOAD_CONFIG_DIRECTORY32
elseif(_magic EQUAL 0x20b)
  set(_pe32 FALSE)
  math(EXPR _dirs "${_optional} + 112")
  set(_flags_field 0x4e)  # DependentLoadFlags in IMAGE_LOAD_CONFIG_DIRECTORY64
else()
  message(FATAL_ERROR "${PROGRAM}: unknown optional header magic ${_magic}")
endif()

# Data directory 10: the load configuration.
math(EXPR _at "${_dirs} + 80")
read_le(${_at} 4 _config_rva)
math(EXPR _at "${_dirs} + 84")
read_le(${_at} 4 _config_size)
if(_config_rva EQUAL 0 OR _config_size EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} has no load configuration directory: the loader searches the "
                      "program's own folder for its DLLs")
endif()

# The directory's file offset, from the section that holds it.
math(EXPR _table "${_optional} + ${_optional_size}")
math(EXPR _last "${_sections} - 1")
set(_config_offset "")
foreach(_i RANGE 0 ${_last})
  math(EXPR _section "${_table} + 40 * ${_i}")
  math(EXPR _at "${_section} + 12")
  read_le(${_at} 4 _va)
  math(EXPR _at "${_section} + 16")
  read_le(${_at} 4 _raw_size)
  math(EXPR _at "${_section} + 20")
  read_le(${_at} 4 _raw)
  if(_config_rva GREATER_EQUAL _va)
    math(EXPR _end "${_va} + ${_raw_size}")
    math(EXPR _config_end "${_config_rva} + ${_config_size}")
    if(_config_end LESS_EQUAL _end)
      math(EXPR _config_offset "${_raw} + ${_config_rva} - ${_va}")
      break()
    endif()
  endif()
endforeach()
if(_config_offset STREQUAL "")
  message(FATAL_ERROR "${PROGRAM}: the load configuration directory lies in no section's data")
endif()

# The structure's own size must cover the field, and the field must name the system folder only.
read_le(${_config_offset} 4 _struct_size)
math(EXPR _needed "${_flags_field} + 2")
if(_struct_size LESS _needed)
  message(FATAL_ERROR "${PROGRAM}: load configuration of ${_struct_size} bytes has no "
                      "DependentLoadFlags field")
endif()
# The loader takes the structure only when the directory's size matches its own Size field (a
# 32-bit program's may also say 0x40, the oldest structure).
if(NOT _config_size EQUAL _struct_size AND NOT (_pe32 AND _config_size EQUAL 0x40))
  message(FATAL_ERROR "${PROGRAM}: load configuration directory of ${_config_size} bytes, the "
                      "structure says ${_struct_size}")
endif()
math(EXPR _at "${_config_offset} + ${_flags_field}")
read_le(${_at} 2 _dependent_flags)
if(NOT _dependent_flags EQUAL 0x800)
  math(EXPR _shown "${_dependent_flags}" OUTPUT_FORMAT HEXADECIMAL)
  message(FATAL_ERROR "${PROGRAM}: DependentLoadFlags is ${_shown}, not "
                      "LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)")
endif()

if(_pe32)
  math(EXPR _aware "${_characteristics} & 0x20")
  if(_aware EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}: the 32-bit program is not large-address-aware")
  endif()
endif()
math(EXPR _shown_machine "${_machine}" OUTPUT_FORMAT HEXADECIMAL)
message(STATUS "${PROGRAM} (machine ${_shown_machine}): DependentLoadFlags 0x800, "
               "characteristics ${_characteristics}")
