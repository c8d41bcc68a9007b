# qb_module(<target> <folder> DEPS ...): a static library of the sources in <folder>
# (recursively, but not its main/ or sub-deliverable folders).
function(qb_module target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h
       ${CMAKE_SOURCE_DIR}/${folder}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/${folder}/main/")
  list(FILTER srcs EXCLUDE REGEX "/setup/")
  set(use_pch ON)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    set(use_pch OFF)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(use_pch)
    # The core's folders take the standard headers alone, the others Qt's bases too.
    if(folder MATCHES "^(platform|base|server|data)$")
      qb_shared_pch(${target} qb_pch_core ${CMAKE_SOURCE_DIR}/cmake/pch.h)
    else()
      qb_shared_pch(${target} qb_pch_ui ${CMAKE_SOURCE_DIR}/cmake/pch_ui.h)
    endif()
  endif()
endfunction()

# qb_shared_pch(<target> <donor> <header>): <target> uses the precompiled <header> that <donor>,
# an empty library made on first use, builds once for all its users. Each of them built its own
# before, some 150 MB and a dozen seconds apiece. The users' compile options must match the
# donor's (the libraries' defaults here); definitions the header does not read may differ.
function(qb_shared_pch target donor header)
  if(NOT TARGET ${donor})
    add_library(${donor} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(${donor} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    target_precompile_headers(${donor} PRIVATE ${header})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Test and benchmark code: their own sources are built without debug data (tests also with
# less optimisation) and their programs carry none. Each program links most of the tree, whose
# debug data would otherwise be copied into every one of them, 230 MB a program.
function(qb_light_build target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g0>")
  else()
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g0>")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:LINKER:--strip-debug>")
  endif()
endfunction()

# Static libraries that call each other: CMake repeats them on the link line.
function(qb_link_cycle)
  foreach(a ${ARGV})
    foreach(b ${ARGV})
      if(NOT a STREQUAL b)
        target_link_libraries(${a} PUBLIC ${b})
      endif()
    endforeach()
    # A call can pass through several libraries of the cycle before it resolves.
    set_property(TARGET ${a} PROPERTY LINK_INTERFACE_MULTIPLICITY 5)
  endforeach()
endfunction()
