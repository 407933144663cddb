# Layers beyond the skeleton: text conversion, atomic files, INI files.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ini_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base64.cpp
)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/registry_store.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/src/installed_products.cpp)

# Compound files go through libgsf; nothing above the platform library sees it.
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/compound_file.cpp)
target_link_libraries(platform PRIVATE PkgConfig::GSF)
