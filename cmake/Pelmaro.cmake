# pelmaro_library(<name> DEPS <targets...>)
# Builds every .cpp/.h of the calling folder (and its sub-folders) into one static library.
function(pelmaro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources MATCHES "\\.cpp")
    return() # nothing built here yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pelmaro_tests(<folder> DEPS <targets...>)
# One test executable per tst_*.cpp in tests/<folder>, registered with CTest, run headless.
function(pelmaro_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} testsupport Qt6::Test)
    add_test(NAME ${folder}/${base} COMMAND ${target})
    set_tests_properties(${folder}/${base} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELMARO_SOURCE_DIR=${PROJECT_SOURCE_DIR};PELMARO_BINARY_DIR=${PROJECT_BINARY_DIR};PELMARO_PROTOCOL_PAUSES=0"
      TIMEOUT 300)
  endforeach()
endfunction()
