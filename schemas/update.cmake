# velschemas_update: the two extra schemas only the update program carries.
# Generated beside velschemas' files (so their imports resolve by bare name)
# into a small static library that links velschemas; only the update program
# links it, so each descriptor is registered once per process.
set(VELSCHEMAS_UPDATE_PROTO_NAMES activity dbExtendedInfo)
set(velschemas_update_protos "")
set(velschemas_update_generated "")
foreach(name IN LISTS VELSCHEMAS_UPDATE_PROTO_NAMES)
  list(APPEND velschemas_update_protos ${CMAKE_CURRENT_SOURCE_DIR}/${name}.proto)
  list(APPEND velschemas_update_generated ${VELSCHEMAS_GEN_DIR}/${name}.pb.cc ${VELSCHEMAS_GEN_DIR}/${name}.pb.h)
endforeach()

add_custom_command(
  OUTPUT ${velschemas_update_generated}
  COMMAND ${CMAKE_COMMAND}
    -DPROTOC=$<TARGET_FILE:protobuf::protoc>
    -DPROTO_DIR=${CMAKE_CURRENT_SOURCE_DIR}
    -DOUT_DIR=${VELSCHEMAS_GEN_DIR}
    "-DPROTOS=${VELSCHEMAS_UPDATE_PROTO_NAMES}"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/run_protoc.cmake
  DEPENDS ${velschemas_update_protos} ${velschemas_protos} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/run_protoc.cmake
          protobuf::protoc
  COMMENT "Generating the update program's extra message classes"
  VERBATIM)

add_library(velschemas_update STATIC ${velschemas_update_generated})
set_target_properties(velschemas_update PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(velschemas_update PUBLIC ${VELSCHEMAS_GEN_ROOT})
target_link_libraries(velschemas_update PUBLIC velschemas)
# Each generated file needs the headers of the files it imports.
add_dependencies(velschemas_update velschemas)
set(VELSCHEMAS_UPDATE_PROTO_NAMES ${VELSCHEMAS_UPDATE_PROTO_NAMES} CACHE INTERNAL "")

if(COMMAND velmora_add_test AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/update_schemas_test.cpp)
  velmora_add_test(schemas_update_tests
    SOURCES tests/update_schemas_test.cpp
    LIBS velschemas_update platform)
  target_compile_definitions(schemas_update_tests PRIVATE
    VELMORA_PROTOC="$<TARGET_FILE:protobuf::protoc>" VELMORA_PROTO_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endif()
