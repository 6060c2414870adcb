# Configures (and with STEP "build" builds) the fixture with BREAK=CASE. With EXPECT empty the run
# must succeed; otherwise it must fail and say EXPECT.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -G ${GENERATOR}
                        -DVEXO_ROOT=${ROOT} -DBREAK=${CASE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 AND STEP STREQUAL "build")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE built ERROR_VARIABLE builtErr)
    string(APPEND out "${built}")
    string(APPEND err "${builtErr}")
endif()
# CMake wraps long messages; compare with the white space folded.
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
if(EXPECT STREQUAL "")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the sound fixture failed to ${STEP}:\n${out}\n${err}")
    endif()
elseif(rc EQUAL 0)
    message(FATAL_ERROR "the ${STEP} passed although '${CASE}' breaks a rule")
else()
    string(FIND "${said}" "${EXPECT}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the ${STEP} of '${CASE}' failed without saying '${EXPECT}':\n${out}\n${err}")
    endif()
endif()
file(REMOVE_RECURSE ${WORK})
