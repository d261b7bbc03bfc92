# Builds one installer from binit.wxs with wixl, as a build step:
#   cmake -DWIXL=... -DWXS=... -DEXE=... -DICON=... -DLICENSE=... -DARCH=x86|x64
#         -DVERSION=1.2.3 -DOUTPUT=.../binit-1.2.3-x86.msi -P make_msi.cmake
# wixl finds sources only relative to its working directory, so the program,
# the icon and the licence are staged in a folder of their own beside OUTPUT. The size
# that Apps shows is the program's, known only once it is linked.
foreach(name WIXL WXS EXE ICON LICENSE ARCH VERSION OUTPUT)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "make_msi.cmake: ${name} is not set")
    endif()
endforeach()

get_filename_component(stage "${OUTPUT}" NAME)
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
set(stage "${out_dir}/${stage}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
configure_file("${EXE}" "${stage}/binit.exe" COPYONLY)
configure_file("${ICON}" "${stage}/binit.ico" COPYONLY)
# Notepad opens a .txt file; a file without an extension asks what with.
configure_file("${LICENSE}" "${stage}/LICENSE.txt" COPYONLY)

file(SIZE "${EXE}" bytes)
math(EXPR kilobytes "(${bytes} + 1023) / 1024")

if(ARCH STREQUAL "x64")
    set(win64 yes)
else()
    set(win64 no)
endif()

file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND "${WIXL}" --arch "${ARCH}" -D "Version=${VERSION}"
        -D "ProgramKilobytes=${kilobytes}" -D "Win64=${win64}" -o "${OUTPUT}" "${WXS}"
    WORKING_DIRECTORY "${stage}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
# Its output is kept for a failure only: every successful run prints that a
# non-advertised shortcut is "unimplemented", though it builds it.
if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT}")
    message(FATAL_ERROR "wixl failed for ${OUTPUT}:\n${output}")
endif()
