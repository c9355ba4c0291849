# Each file a core lists, when missing, stops configuring with its name, on
# any processor (a unit of another processor's set too), so that no engine
# drops out of a build unnoticed.
#   cmake -DREPOSITORY=DIR -DWORK=DIR -DCXX=COMPILER -P check.cmake
set(files shapelut/engine_avx512.cpp shapelut/engine_avx2.cpp shapelut/engine_neon.cpp
  shapelut/engine_portable.cpp rastercalc/kernel_loops_vector.cpp rastercalc/kernel_table.cpp)

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${tree})
file(COPY ${REPOSITORY}/cmake ${REPOSITORY}/host ${REPOSITORY}/shapelut ${REPOSITORY}/rastercalc DESTINATION ${tree})

function(configure result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build
    -DCMAKE_CXX_COMPILER=${CXX} -DPIXTRA_TREE=${tree}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# The whole copy configures (and its checks are cached for the runs below).
configure(status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the complete copy did not configure:\n${output}")
endif()

set(failures)
foreach(file IN LISTS files)
  file(RENAME ${tree}/${file} ${tree}/${file}.away)
  configure(status output)
  file(RENAME ${tree}/${file}.away ${tree}/${file})
  string(FIND "${output}" "${tree}/${file}" named)
  if(status EQUAL 0)
    list(APPEND failures "without ${file}, configuring succeeded")
  elseif(named EQUAL -1)
    list(APPEND failures "without ${file}, configuring failed without naming it:\n${output}")
  else()
    message(STATUS "without ${file}: configuring stops and names it")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
