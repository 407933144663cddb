# corehelp's web-service clients: the update web service (Vel2Register_*)
# and the fleet database sender (CommonDatabaseService_*), on gSOAP with
# OpenSSL. Each service's generated code lives in its own C++ namespace and
# stays hidden inside corehelp. The engine library (libgsoapssl++) calls a few
# global hooks (fault and header serializers, the namespace table); corehelp
# defines and exports them once for the whole process, so any other gSOAP
# code loaded beside it (the loopback services of the tests) links the same
# engine library and uses these hooks instead of bringing its own.
set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WEB_GEN ${CMAKE_CURRENT_BINARY_DIR}/web-gen)

find_program(SOAPCPP2 soapcpp2 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(GSOAPSSL REQUIRED gsoapssl++)

# web_soapcpp2(prefix namespace header [options...]); an empty namespace
# generates global code.
function(web_soapcpp2 prefix ns header)
  set(nsopt "")
  if(ns)
    set(nsopt -q${ns})
  endif()
  set(outputs ${WEB_GEN}/${prefix}C.cpp ${WEB_GEN}/${prefix}H.h ${WEB_GEN}/${prefix}Stub.h)
  # A header without service operations gets no client code; an output
  # named but never written would run the generator at every build.
  if(ns)
    list(APPEND outputs ${WEB_GEN}/${prefix}Client.cpp)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_GEN}
    COMMAND ${SOAPCPP2} -1 -C -x -w -L ${ARGN} ${nsopt} -p${prefix} -d${WEB_GEN} ${header}
    DEPENDS ${header}
    COMMENT "soapcpp2 ${prefix}"
    VERBATIM)
endfunction()
web_soapcpp2(Vel2Reg Vel2Reg ${WEB_DIR}/gsoap/vel2reg.h -e -t)
web_soapcpp2(CommonDb CommonDb ${WEB_DIR}/gsoap/commondb.h)
# The global serializer hooks the engine library calls (faults, headers).
web_soapcpp2(WebEnv "" ${WEB_DIR}/gsoap/env.h)

set(WEB_GENERATED
  ${WEB_GEN}/Vel2RegC.cpp ${WEB_GEN}/Vel2RegClient.cpp
  ${WEB_GEN}/CommonDbC.cpp ${WEB_GEN}/CommonDbClient.cpp
  ${WEB_GEN}/WebEnvC.cpp)
set(WEB_SOURCES
  ${WEB_DIR}/bstr.cpp
  ${WEB_DIR}/settings.cpp
  ${WEB_DIR}/soap_support.cpp
  ${WEB_DIR}/vel2register.cpp
  ${WEB_DIR}/proxy_dialog.cpp
  ${WEB_DIR}/pbmsg_sender.cpp
  ${WEB_DIR}/commondb.cpp)

set_source_files_properties(${WEB_GENERATED} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")
set_source_files_properties(${WEB_GENERATED} ${WEB_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${WEB_GEN};${WEB_DIR}")
# The engine's structures depend on these switches; they must match the
# library's build.
set_property(SOURCE ${WEB_GENERATED} ${WEB_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${GSOAPSSL_CFLAGS_OTHER})
list(REMOVE_ITEM WEB_GENERATED ${WEB_GEN}/WebEnvC.cpp)
set_property(SOURCE ${WEB_GENERATED} ${WEB_SOURCES} APPEND PROPERTY COMPILE_OPTIONS "-fvisibility=hidden")
list(APPEND WEB_GENERATED ${WEB_GEN}/WebEnvC.cpp)

list(APPEND COREHELP_SOURCES ${WEB_SOURCES} ${WEB_GENERATED})
list(APPEND COREHELP_PRIVATE_LIBS ${GSOAPSSL_LINK_LIBRARIES} OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
