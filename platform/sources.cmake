# Layers beyond the skeleton: text conversion, atomic files, INI files.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ini_file.cpp
)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/registry_store.cpp)
