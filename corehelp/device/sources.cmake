# The device road: link header, channel and exchange, open and identity,
# relay, cradles and station discovery, and the record helpers.
set(_dev ${CMAKE_CURRENT_LIST_DIR}/src)
list(APPEND COREHELP_SOURCES
  ${_dev}/dxb_header.cpp
  ${_dev}/channel.cpp
  ${_dev}/device_factory.cpp
  ${_dev}/exchange_exports.cpp
  ${_dev}/open.cpp
  ${_dev}/identity.cpp
  ${_dev}/relay.cpp
  ${_dev}/discovery.cpp
  ${_dev}/input_parameters.cpp
  ${_dev}/input_module_data.cpp
  ${_dev}/picture_format.cpp
  ${_dev}/dump_text.cpp
)
# The transport server is reached through its object layer: the client
# library loads liblinkhelp.so by ProgID at run time, and callers of the
# channel see linkhelp's record headers.
if(NOT TARGET corehelp_linkhelp_headers)
  add_library(corehelp_linkhelp_headers INTERFACE)
  target_include_directories(corehelp_linkhelp_headers INTERFACE ${CMAKE_SOURCE_DIR}/linkhelp/include)
endif()
list(APPEND COREHELP_LIBS corehelp_linkhelp_headers)
list(APPEND COREHELP_PRIVATE_LIBS nodrel ${CMAKE_DL_LIBS})
if(TARGET linkhelp_client)
  list(APPEND COREHELP_PRIVATE_LIBS linkhelp_client)
  set_source_files_properties(${_dev}/device_factory.cpp ${_dev}/dump_text.cpp
    PROPERTIES COMPILE_DEFINITIONS COREHELP_HAVE_LINKHELP_CLIENT=1)
endif()
