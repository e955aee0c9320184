# A user's plain build must survive a newer compiler's new warning: the default
# configuration keeps the warning flags but never turns them into errors.
# Run as: cmake -DSOURCE=... -DBUILD=... -DGENERATOR=... -DCXX=... -P DefaultBuildFlags.cmake
file(REMOVE_RECURSE "${BUILD}")
# The user's environment may carry flags of its own; this is about ours.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=LDFLAGS
            ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}"
            -DCMAKE_CXX_COMPILER=${CXX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The default configuration failed:\n${output}")
endif()

# One line per compile command.
file(STRINGS "${BUILD}/compile_commands.json" commands REGEX "\"command\":")
list(LENGTH commands unitCount)
set(errors ${commands})
list(FILTER errors INCLUDE REGEX "-Werror")
set(warned ${commands})
list(FILTER warned INCLUDE REGEX "-Wall -Wextra -Wpedantic")
list(LENGTH warned warnedCount)
file(REMOVE_RECURSE "${BUILD}")

if(unitCount LESS 20)
    message(FATAL_ERROR "Only ${unitCount} compile commands: the check would prove nothing")
endif()
if(errors)
    list(LENGTH errors errorCount)
    list(GET errors 0 example)
    message(FATAL_ERROR "${errorCount} of ${unitCount} compile commands of a default build "
                        "treat warnings as errors, e.g.:\n${example}")
endif()
if(NOT warnedCount EQUAL unitCount)
    message(FATAL_ERROR "Only ${warnedCount} of ${unitCount} compile commands of a default "
                        "build carry -Wall -Wextra -Wpedantic")
endif()
message(STATUS "${unitCount} compile commands: warnings on, none of them an error")
