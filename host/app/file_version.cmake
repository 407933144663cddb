# velmora_file_version(<target> <version>): the target's file carries the text
# "VelmoraFileVersion:<version>", which the About dialog reads back.
function(velmora_file_version target version)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.c)
  file(CONFIGURE OUTPUT ${src} CONTENT
"/* Generated: the version the About dialog shows for this file. */
__attribute__((used)) static const char velmora_file_version[] = \"VelmoraFileVersion:${version}\";
")
  target_sources(${target} PRIVATE ${src})
endfunction()
