# What the module's windows decide, kept apart from the widgets: the host
# entry rules, the command buttons, the summary export name and the texts of
# the user messages.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/module_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/user_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/sensor_tree.cpp)
