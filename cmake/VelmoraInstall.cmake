# cmake --install lays the suite out as the build tree runs it: one program
# folder, <prefix>/lib/velmora-studio, with the programs and shared
# libraries, plugins/, the data packages, language files and the guide;
# links to the programs in <prefix>/bin; desktop entries and icons under
# <prefix>/share. Test fixtures and build tools stay out.
set(VELMORA_INSTALL_DIR lib/velmora-studio CACHE STRING "Program folder below the install prefix")

# Every target defined in the folder and the folders below it.
function(velmora_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velmora_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every program, library and plug-in the build tree keeps in bin/ or
# bin/plugins/, except those of the fixtures, tools and benchmarks.
function(velmora_collect_shipped dir out)
  set(found "")
  velmora_targets_below(${dir} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(source ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    if(rel MATCHES "^(testing|tools|bench)(/|$)" OR rel MATCHES "(^|/)(tests|fuzz)(/|$)")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      get_target_property(where ${t} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(where ${t} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT where)
      set(where ${VELMORA_BIN_DIR})
    endif()
    if(where STREQUAL VELMORA_BIN_DIR OR where STREQUAL VELMORA_PLUGIN_DIR)
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Packers of test data live beside their module; they are not the suite's.
# The product recorder stands in for the installation in a build tree.
set(VELMORA_NOT_SHIPPED ezcfgpack velmora-register-products)

# The data packages and the guide: the targets that make them in bin/.
function(velmora_collect_data dir out)
  set(found "")
  velmora_targets_below(${dir} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(optional ${t} EXCLUDE_FROM_ALL)
    if(type STREQUAL "UTILITY" AND NOT optional)
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

velmora_collect_shipped(${CMAKE_SOURCE_DIR} shipped)
# What an install copies, as one target: the installed-layout test builds it.
add_custom_target(velmora_shipped)
get_property(top_folders DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(folder data doc)
  if(${CMAKE_SOURCE_DIR}/${folder} IN_LIST top_folders)
    velmora_collect_data(${CMAKE_SOURCE_DIR}/${folder} made)
    if(made)
      add_dependencies(velmora_shipped ${made})
    endif()
  endif()
endforeach()
# Data the program folder takes from other folders: the update program's
# skin and image packs, the user-configuration packages.
foreach(t update_data usertool_packages)
  if(TARGET ${t})
    add_dependencies(velmora_shipped ${t})
  endif()
endforeach()
foreach(t IN LISTS shipped)
  if(t IN_LIST VELMORA_NOT_SHIPPED)
    continue()
  endif()
  add_dependencies(velmora_shipped ${t})
  get_target_property(type ${t} TYPE)
  get_target_property(where ${t} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT type STREQUAL "EXECUTABLE" AND where STREQUAL VELMORA_PLUGIN_DIR)
    install(TARGETS ${t} LIBRARY DESTINATION ${VELMORA_INSTALL_DIR}/plugins)
  else()
    install(TARGETS ${t} RUNTIME DESTINATION ${VELMORA_INSTALL_DIR} LIBRARY DESTINATION ${VELMORA_INSTALL_DIR})
  endif()
endforeach()

# Data beside the programs, as the build tree holds it.
install(DIRECTORY ${VELMORA_BIN_DIR}/ DESTINATION ${VELMORA_INSTALL_DIR}
  FILES_MATCHING
  PATTERN "*.tpf" PATTERN "*_LANG.ini" PATTERN "Driver.lib" PATTERN "*.rs" PATTERN "*.ezcfg"
  REGEX "/skin/[^/]+/[^/]+$" REGEX "/guide/.+")

# Files a folder made for the program folder alone (the installation's
# product records).
get_property(velmora_folder_files GLOBAL PROPERTY VELMORA_PROGRAM_FOLDER_FILES)
if(velmora_folder_files)
  install(FILES ${velmora_folder_files} DESTINATION ${VELMORA_INSTALL_DIR})
endif()

# The firmware module starts the programmer from plugins/Programmer/, and
# the desktop finds the programs in <prefix>/bin.
string(CONFIGURE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/@VELMORA_INSTALL_DIR@/plugins/Programmer" "${root}/bin")
  file(CREATE_LINK ../../flashtool "${root}/@VELMORA_INSTALL_DIR@/plugins/Programmer/flashtool" SYMBOLIC)
  foreach(p VEL2 velmora-update flashtool velmora-passwords)
    if(EXISTS "${root}/@VELMORA_INSTALL_DIR@/${p}")
      file(CREATE_LINK "../@VELMORA_INSTALL_DIR@/${p}" "${root}/bin/${p}" SYMBOLIC)
    endif()
  endforeach()
]] velmora_install_links @ONLY)
install(CODE "${velmora_install_links}")

# The machine's state folder, where velmora-passwords run as root keeps the
# installation's one password file, worked out for the prefix the install
# is given (GNUInstallDirs: /var for /usr, /var/opt/... for /opt/...,
# <prefix>/var otherwise) and named in the program folder for the
# programs to find.
include(GNUInstallDirs)
set(VELMORA_STATE_SUBDIR lib/velmora-studio)
set(kInstallFile velmora-install.ini)
string(CONFIGURE [[
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(localstate "@CMAKE_INSTALL_LOCALSTATEDIR@")
  if(NOT IS_ABSOLUTE "${localstate}")
    if(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
      set(localstate "/${localstate}")
    elseif(prefix MATCHES "^/opt(/|$)")
      set(localstate "/${localstate}${prefix}")
    else()
      set(localstate "${prefix}/${localstate}")
    endif()
  endif()
  file(WRITE "$ENV{DESTDIR}${prefix}/@VELMORA_INSTALL_DIR@/@kInstallFile@"
       "[install]\r\nStateFolder=${localstate}/@VELMORA_STATE_SUBDIR@\r\n")
]] velmora_install_state @ONLY)
install(CODE "${velmora_install_state}")

# The rule that lets the user at the seat open the USB instruments; the
# administrator copies it into /etc/udev/rules.d.
install(FILES ${CMAKE_SOURCE_DIR}/linkhelp/udev/60-velmora-linkhelp.rules DESTINATION ${VELMORA_INSTALL_DIR}/udev)

# Desktop entries and their icons.
install(FILES ${CMAKE_SOURCE_DIR}/host/app/velmora-vel2.desktop
              ${CMAKE_SOURCE_DIR}/update/ui/velmora-update.desktop
        DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/host/app/velmora-vel2.svg
              ${CMAKE_SOURCE_DIR}/update/ui/velmora-update.svg
              ${CMAKE_SOURCE_DIR}/flashtool/ui/flashtool.svg
        DESTINATION share/icons/hicolor/scalable/apps)
