# Compiles the deployment profile (a JSON object of strings) into the program. Each value becomes a
# scrambled literal in a generated include file, so no address or token is stored in plain text.
set(TELVANE_PROFILE_KEYS
  skin_url_template skin_url_template_test
  dictionary_url dictionary_token dictionary_url_test dictionary_token_test
  appinfo_url appinfo_token appinfo_url_test appinfo_token_test
  report_url report_token report_url_test report_token_test
  icon_url_format image_url_format manifest_base_url manifest_path config_host
  analytics_server_url analytics_app_id analytics_app_id_test
  web_address_1 web_address_2 ca_bundle package_key_1 package_key_2)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TELVANE_PROFILE_FILE}")
file(READ "${TELVANE_PROFILE_FILE}" _profile_json)
string(JSON _type ERROR_VARIABLE _err TYPE "${_profile_json}")
if(_err OR NOT _type STREQUAL "OBJECT")
  message(FATAL_ERROR "Deployment profile ${TELVANE_PROFILE_FILE} is not a JSON object")
endif()

set(_inc "// Generated from ${TELVANE_PROFILE_FILE}; do not edit.\n")
foreach(_key IN LISTS TELVANE_PROFILE_KEYS)
  string(JSON _value ERROR_VARIABLE _err GET "${_profile_json}" ${_key})
  if(_err)
    continue()
  endif()
  # Escape the value as a C++ string literal, byte by byte for anything unusual.
  string(REPLACE "\\" "\\\\" _value "${_value}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  string(REPLACE "\n" "\\n" _value "${_value}")
  string(APPEND _inc "TELVANE_PROFILE_VALUE(${_key}, \"${_value}\")\n")
endforeach()
set(TELVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${TELVANE_GENERATED_DIR}/CompiledProfile.inc" CONTENT "${_inc}")
