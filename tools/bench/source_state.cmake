# Writes OUT, a header with the commit checked out in SOURCE and whether its
# tracked files have changes that are not committed, at every build: edits
# made after the build was configured count too. OUT is written only when
# its text changes, so that nothing is compiled again for nothing.
set(commit "")
set(changed 0)
find_program(gitProgram git)
if(gitProgram)
    execute_process(COMMAND ${gitProgram} rev-parse HEAD WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE commit
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0)
        execute_process(COMMAND ${gitProgram} status --porcelain --untracked-files=no WORKING_DIRECTORY ${SOURCE}
                        OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(changes)
            set(changed 1)
        endif()
    else()
        set(commit "")
    endif()
endif()
set(text "#define KESTRIX_SOURCE_COMMIT \"${commit}\"\n#define KESTRIX_SOURCE_CHANGED \"${changed}\"\n")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE "${OUT}" "${text}")
endif()
