# The page description, its loader and the command and control registries.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/command_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/control_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lang_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/page_loader.cpp)
