# The path by which a test or the build runs a program of this build, as a
# user's shell does. A cross build's programs run under its emulator, through a script
# that gives the program the script's path as its name.
function(kestrix_program_path variable target)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        set(script ${PROJECT_BINARY_DIR}/emulated/${target})
        get_property(made GLOBAL PROPERTY kestrix_emulated_${target})
        if(NOT made)
            file(GENERATE OUTPUT ${script}
                 CONTENT "#!/bin/sh\nexec ${emulator} -0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
            set_property(GLOBAL PROPERTY kestrix_emulated_${target} TRUE)
        endif()
        set(${variable} ${script} PARENT_SCOPE)
    else()
        set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
    endif()
endfunction()
