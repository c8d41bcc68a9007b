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
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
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
