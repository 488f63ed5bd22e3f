# Bare-name exports for the Win32 DLLs of this system, and the release of
# what their static runtime keeps (platform/win32/unload).
#
# The .def lists the decorated stdcall names (GetString@8); --kill-at drops
# the decoration from the export table. The import library that ld writes
# then no longer resolves the decorated names callers reference, so it is
# made again with dlltool -k from the same .def.
function(seclayer_win32_exports target def_file)
  if(NOT WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_sources(${target} PRIVATE ${def_file})
  # What the static MinGW runtime keeps is given back at unload (see the file).
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32/unload/runtime_release.cpp)
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND i686-w64-mingw32-dlltool -k -d ${def_file} -D $<TARGET_FILE_NAME:${target}>
            -l $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()
