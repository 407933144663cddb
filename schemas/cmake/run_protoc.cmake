# Runs protoc over the schema files. realtime.proto and commondatabase.proto
# import files none of their fields use; the imports are part of what the
# files are, so protoc's notice about them is dropped and everything else is
# shown.
file(MAKE_DIRECTORY ${OUT_DIR})
set(files "")
foreach(name IN LISTS PROTOS)
  list(APPEND files ${name}.proto)
endforeach()
execute_process(
  COMMAND ${PROTOC} --proto_path=${PROTO_DIR} --cpp_out=${OUT_DIR} ${files}
  WORKING_DIRECTORY ${PROTO_DIR}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REGEX REPLACE "[^\n]*warning: Import [^\n]* is unused\\.\n?" "" err "${err}")
if(out OR err)
  message("${out}${err}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "protoc failed (${rc})")
endif()
