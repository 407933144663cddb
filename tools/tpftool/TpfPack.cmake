# velmora_pack_tpf(TARGET OUTPUT DIR)
# Packs every regular file of DIR (not its subfolders) into the TPF package
# OUTPUT, one entry per file named after it, with tpftool. TARGET is a target
# built by default that makes OUTPUT; the package is remade when a file of
# DIR changes or files come and go.
function(velmora_pack_tpf target output dir)
  file(GLOB inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dir}/*")
  add_custom_command(
    OUTPUT ${output}
    COMMAND tpftool pack ${dir} ${output}
    DEPENDS tpftool ${inputs}
    COMMENT "Packing ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
