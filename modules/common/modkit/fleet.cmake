# The fleet database client and the upload queue.
list(APPEND MODKIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/fleet_client.cpp)
list(APPEND MODKIT_LIBS velschemas)
