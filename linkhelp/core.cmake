# The Device object, its serial and USB links and the dump log. The TCP
# links add themselves from tcp/sources.cmake.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

# The COM-number map is also linked into the stand-alone programmer, which
# drives its own port without the transport server.
add_library(linkhelp_portmap OBJECT ${CMAKE_CURRENT_LIST_DIR}/src/serial_port_map.cpp)
target_include_directories(linkhelp_portmap PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(linkhelp_portmap PUBLIC platform)

list(APPEND LINKHELP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dump_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/serial_port.cpp
  $<TARGET_OBJECTS:linkhelp_portmap>
  ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/usb_bulk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/usb_libusb.cpp
)
list(APPEND LINKHELP_PRIVATE_LIBS PkgConfig::LIBUSB)

# USB reads ask our packet library whether a whole packet has come; without
# it every read counts as whole.
if(TARGET nodrel)
  list(APPEND LINKHELP_PRIVATE_LIBS nodrel)
  # The dump log checks frame heads with it before it hides a secret's payload.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/usb_bulk.cpp ${CMAKE_CURRENT_LIST_DIR}/src/dump_log.cpp
    PROPERTIES COMPILE_DEFINITIONS LINKHELP_HAVE_NODREL=1)
endif()

# What a client links to make Device objects by ProgID: it loads
# liblinkhelp.so at run time and needs only the interface headers. The dump
# log comes along so that a client can add its own lines to a link's dump.
add_library(linkhelp_client STATIC ${CMAKE_CURRENT_LIST_DIR}/src/client/device_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dump_log.cpp)
target_include_directories(linkhelp_client PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(linkhelp_client PUBLIC platform ${CMAKE_DL_LIBS})
if(TARGET nodrel)
  target_link_libraries(linkhelp_client PRIVATE nodrel)
endif()
