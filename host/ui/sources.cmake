# The main window, its dialogs and the host's settings.
list(APPEND HOSTUI_SOURCES
  src/host_settings.cpp
  src/host_context.cpp
  src/frame_art.cpp
  src/instrument_images.cpp
  src/main_window.cpp
  src/about_dialog.cpp
  src/setup_services.cpp
  src/detection_dialog.cpp
  src/port_label.cpp
  src/fleet_dialog.cpp
)
