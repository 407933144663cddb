# velmora_file_version(<target> [<version>]): the target's file carries the
# text "VelmoraFileVersion:<version>" (default: the suite's version), which
# the About dialog reads back as the file's version.
function(velmora_file_version target)
  set(version ${VELMORA_VERSION})
  if(ARGC GREATER 1)
    set(version ${ARGV1})
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.c)
  file(CONFIGURE OUTPUT ${src} CONTENT
"/* Generated: the version the About dialog shows for this file. */
__attribute__((used)) static const char velmora_file_version[] = \"VelmoraFileVersion:${version}\";
")
  target_sources(${target} PRIVATE ${src})
endfunction()
